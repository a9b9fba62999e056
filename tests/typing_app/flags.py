"""An app's calls whose flag decides the result's type, as the type checkers read them with the
kit's stubs (tests/test_stubs.py): each result has the type of the flag's value, so that the app
narrows only where the result may be None."""

from io import BytesIO, StringIO
from typing import Any, Optional, Union, assert_type

from quenyx.core import File
from quenyx.external import korvath
from quenyx.external.bemrakt import BemraktAnalysis
from quenyx.external.brennix import BrennixAnalysis
from quenyx.external.dasquel import DasquelAnalysis
from quenyx.external.dynamo import DynamoAnalysis
from quenyx.external.generic import GenericAnalysis
from quenyx.external.hostrum import HostrumAnalysis
from quenyx.external.olvinder import olvinder
from quenyx.external.pellamor import BearingPilesModel, PellamorAnalysis
from quenyx.external.quostrel import QuostrelAnalysis
from quenyx.external.tovrel import Model1D, TovrelAnalysis
from quenyx.geo import GEFData, GEFFile, RobertsonMethod, SoilLayout, gef_visualization


def output_text(analysis: GenericAnalysis) -> str:
    output = analysis.get_output_file("out.txt")
    assert_type(output, Optional[BytesIO])
    return output.getvalue().decode() if output is not None else ""


def output_files(analysis: GenericAnalysis, pellamor: PellamorAnalysis, tovrel: TovrelAnalysis,
                 hostrum: HostrumAnalysis, olvinder_analysis: olvinder.OlvinderAnalysis, bemrakt: BemraktAnalysis,
                 quostrel: QuostrelAnalysis, dynamo: DynamoAnalysis, brennix: BrennixAnalysis,
                 korvath_analysis: korvath.KorvathAnalysis) -> list[Optional[File]]:
    files = [analysis.get_output_file("out.txt", as_file=True), pellamor.get_output_file(".fos", as_file=True),
             tovrel.get_output_file(as_file=True), hostrum.get_output_file(as_file=True),
             olvinder_analysis.get_output_file(as_file=True), olvinder_analysis.get_olvinder_file(as_file=True),
             bemrakt.get_output_file(as_file=True), quostrel.get_output_file(as_file=True),
             dynamo.get_output_file("geometry.json", as_file=True), brennix.get_model_file(as_file=True),
             brennix.get_result_file(as_file=True), korvath_analysis.get_xml_output_file(as_file=True),
             korvath_analysis.get_updated_esa_model(True), korvath_analysis.get_engineering_report(as_file=True)]
    assert_type(files, list[Optional[File]])
    return files


def output_streams(pellamor: PellamorAnalysis, tovrel: TovrelAnalysis, olvinder_analysis: olvinder.OlvinderAnalysis,
                   bemrakt: BemraktAnalysis, quostrel: QuostrelAnalysis, dynamo: DynamoAnalysis,
                   brennix: BrennixAnalysis, korvath_analysis: korvath.KorvathAnalysis) -> list[bytes]:
    streams = [pellamor.get_output_file(), tovrel.get_output_file(".slo", as_file=False),
               olvinder_analysis.get_output_file(), olvinder_analysis.get_olvinder_file(), bemrakt.get_output_file(),
               quostrel.get_output_file(".qsl"), dynamo.get_output_file("out.xml"), brennix.get_model_file(),
               brennix.get_result_file(as_file=False), korvath_analysis.get_xml_output_file(),
               korvath_analysis.get_updated_esa_model(False), korvath_analysis.get_engineering_report()]
    assert_type(streams, list[Optional[BytesIO]])
    return [stream.getvalue() for stream in streams if stream is not None]


def output_as_asked(analysis: GenericAnalysis, korvath_analysis: korvath.KorvathAnalysis,
                    as_file: bool) -> list[Optional[Union[BytesIO, File]]]:
    # A flag known at run time only: either.
    outputs = [analysis.get_output_file("out.txt", as_file=as_file), korvath_analysis.get_xml_output_file(as_file)]
    assert_type(outputs, list[Optional[Union[BytesIO, File]]])
    return outputs


def generated_inputs(pellamor: BearingPilesModel, tovrel: Model1D, olvinder_model: olvinder.Model,
                     korvath_model: korvath.Model) -> tuple[list[BytesIO], list[File]]:
    streams = [pellamor.generate_input_file(), tovrel.generate_input_file(as_file=False),
               olvinder_model.generate_xml_input(), *korvath_model.generate_xml_input()]
    files = [pellamor.generate_input_file(as_file=True), tovrel.generate_input_file(as_file=True),
             olvinder_model.generate_xml_input(as_file=True), *korvath_model.generate_xml_input(True)]
    assert_type(streams, list[BytesIO])
    assert_type(files, list[File])
    assert_type(korvath_model.generate_xml_input(as_file=True), tuple[File, File])
    return streams, files


def results(tovrel: TovrelAnalysis, dasquel: DasquelAnalysis) -> tuple[StringIO, File, list[BytesIO], list[File]]:
    text, sld = tovrel.get_sld_file(), tovrel.get_sld_file(as_file=True)
    assert_type(text, StringIO)
    assert_type(sld, File)
    streams, files = [dasquel.get_model(), dasquel.get_result(3)], [dasquel.get_model(as_file=True),
                                                                   dasquel.get_result(3, as_file=True)]
    assert_type(streams, list[BytesIO])
    assert_type(files, list[File])
    return text, sld, streams, files


def parsed(gef: GEFFile) -> list[GEFData]:
    data = [gef.parse(), gef.parse(["fs"]), gef.parse(["fs"], True, True), gef.parse(return_gef_data_obj=True)]
    assert_type(data, list[GEFData])
    return data


def dictionaries(gef: GEFFile, data: GEFData) -> list[dict[Any, Any]]:
    tables = [gef.parse(return_gef_data_obj=False), gef.parse(["u2"], False, False),
              gef.parse(None, verbose=False, return_gef_data_obj=False),
              data.classify(RobertsonMethod([]), return_soil_layout_obj=False),
              data.classify(RobertsonMethod([]), False)]
    assert_type(tables, list[dict[Any, Any]])
    return tables


def layouts(data: GEFData) -> list[SoilLayout]:
    found = [data.classify(RobertsonMethod([])), data.classify(RobertsonMethod([]), return_soil_layout_obj=True)]
    assert_type(found, list[SoilLayout])
    return found


def figures(data: GEFData, original: SoilLayout, user: SoilLayout) -> tuple[str, File]:
    svg, file = gef_visualization(data, original, user), gef_visualization(data, original, user, as_file=True)
    assert_type(svg, str)
    assert_type(file, File)
    return svg, file
