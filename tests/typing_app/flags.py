"""An app's calls whose flag decides the result's type, as the type checkers read them with the
kit's stubs (tests/test_stubs.py): each result has the type of the flag's value, so that the app
narrows only where the result may be None."""

from io import BytesIO
from typing import Any, Optional, Union, assert_type

from quenyx.core import File
from quenyx.external.generic import GenericAnalysis
from quenyx.external.hostrum import HostrumAnalysis
from quenyx.external.olvinder.olvinder import OlvinderAnalysis
from quenyx.external.pellamor import PellamorAnalysis
from quenyx.external.tovrel import TovrelAnalysis
from quenyx.geo import GEFData, GEFFile, SoilLayout, gef_visualization


def output_text(analysis: GenericAnalysis) -> str:
    output = analysis.get_output_file("out.txt")
    assert_type(output, Optional[BytesIO])
    return output.getvalue().decode() if output is not None else ""


def output_files(analysis: GenericAnalysis, pellamor: PellamorAnalysis, tovrel: TovrelAnalysis,
                 hostrum: HostrumAnalysis, olvinder: OlvinderAnalysis) -> list[Optional[File]]:
    files = [analysis.get_output_file("out.txt", as_file=True), pellamor.get_output_file(".fos", as_file=True),
             tovrel.get_output_file(as_file=True), hostrum.get_output_file(as_file=True),
             olvinder.get_output_file(as_file=True)]
    assert_type(files, list[Optional[File]])
    return files


def output_streams(pellamor: PellamorAnalysis, tovrel: TovrelAnalysis, olvinder: OlvinderAnalysis) -> list[bytes]:
    streams = [pellamor.get_output_file(), tovrel.get_output_file(".slo", as_file=False), olvinder.get_output_file()]
    assert_type(streams, list[Optional[BytesIO]])
    return [stream.getvalue() for stream in streams if stream is not None]


def output_as_asked(analysis: GenericAnalysis, as_file: bool) -> Optional[Union[BytesIO, File]]:
    output = analysis.get_output_file("out.txt", as_file=as_file)  # a flag known at run time only: either
    assert_type(output, Optional[Union[BytesIO, File]])
    return output


def parsed(gef: GEFFile) -> list[GEFData]:
    data = [gef.parse(), gef.parse(["fs"]), gef.parse(["fs"], True, True), gef.parse(return_gef_data_obj=True)]
    assert_type(data, list[GEFData])
    return data


def dictionaries(gef: GEFFile) -> list[dict[Any, Any]]:
    tables = [gef.parse(return_gef_data_obj=False), gef.parse(["u2"], False, False),
              gef.parse(None, verbose=False, return_gef_data_obj=False)]
    assert_type(tables, list[dict[Any, Any]])
    return tables


def figures(data: GEFData, original: SoilLayout, user: SoilLayout) -> tuple[str, File]:
    svg, file = gef_visualization(data, original, user), gef_visualization(data, original, user, as_file=True)
    assert_type(svg, str)
    assert_type(file, File)
    return svg, file
