# examples/column/column.py
"""A whole app: an input form, and a controller with one view."""

from quenyx.parametrization import NumberField, Parametrization
from quenyx.views import DataGroup, DataItem, DataResult, DataView


class ColumnForm(Parametrization):
    height = NumberField("Height", suffix="m", min=1, max=10, default=3)
    area = NumberField("Section area", suffix="cm2", min=10, default=100)


class ColumnController:
    parametrization = ColumnForm  # the form that the platform shows beside the views

    @DataView("Weight")
    def weight(self, params, **kwargs):
        kg = 7850 * params.height * params.area / 10_000  # a steel section: 7850 kg/m3
        return DataResult(DataGroup(weight=DataItem("Weight", kg, suffix="kg")))
