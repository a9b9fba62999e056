"""A small typed app for test_typed_app.py: a form with a section and a dynamic array, a data and
a geometry view, and a button that runs an executable on a worker."""

from typing import Any

from quenyx.core import File
from quenyx.external.generic import GenericAnalysis
from quenyx.geometry import Line, Point
from quenyx.parametrization import ActionButton, DynamicArray, NumberField, Parametrization, Section, Tab
from quenyx.views import DataGroup, DataItem, DataResult, DataView, GeometryResult, GeometryView


def at_most_twice_the_length(params: Any, **kwargs: Any) -> float:
    return float(params.geometry.size.length * 2)


class TypedForm(Parametrization):
    geometry = Tab("Geometry")
    geometry.size = Section("Size")
    geometry.size.length = NumberField("Length", default=5)
    geometry.size.width = NumberField("Width", max=at_most_twice_the_length)
    geometry.loads = DynamicArray("Loads", default=[{"force": 1.0}, {"force": 2.0}])
    geometry.loads.force = NumberField("Force")
    run = ActionButton("Run", method="run")


class TypedController:
    parametrization = TypedForm

    @DataView("Results")
    def results(self, params: Any, **kwargs: Any) -> DataResult:
        return DataResult(DataGroup(area=DataItem("Area", params.geometry.size.length * 2)))

    @GeometryView("Model", x_axis_to_right=True)
    def model(self, params: Any, **kwargs: Any) -> GeometryResult:
        return GeometryResult(Line(Point(0, 0, 0), Point(params.geometry.size.length, 0, 0)))

    def run(self, params: Any, **kwargs: Any) -> DataResult:
        analysis = GenericAnalysis(files=[("in.txt", File.from_data(b"x"))], executable_key="solver",
                                   output_filenames=["out.txt"])
        analysis.execute(timeout=5)
        output = analysis.get_output_file("out.txt")  # a BytesIO, or None where the worker sent no such file
        text = output.getvalue().decode() if output is not None else ""
        return DataResult(DataGroup(out=DataItem("Out", text)))
