"""The platform's calls as functions: default parameter sets, descriptions, evaluated states and
views and buttons run as the platform runs them."""

import datetime

import pytest
from munch import Munch

from quenyx.core import Color
from quenyx.errors import UserError, ViewError
from quenyx.geometry import Line, Point
from quenyx.parametrization import (
    ActionButton,
    BooleanField,
    ColorField,
    DateField,
    DynamicArray,
    EntityOptionField,
    FileField,
    HiddenField,
    IntegerField,
    LineBreak,
    NumberField,
    Page,
    Parametrization,
    Section,
    Tab,
    Table,
    Text,
    TextField,
)
from quenyx.testing import default_params, describe, evaluate, run_button, run_view
from quenyx.views import DataGroup, DataItem, DataResult, DataView, GeometryResult, GeometryView, Summary, SummaryItem


def at_most_height(params, **kwargs):
    if params.beam.size.height is None:
        raise UserError("Enter the height first")
    return params.beam.size.height * 10


class BeamForm(Parametrization):
    beam = Tab("Beam")
    beam.size = Section("Size")
    beam.size.length = NumberField("Length", default=6)
    beam.size.height = NumberField("Height")
    beam.size.layers = IntegerField("Layers", max=at_most_height)
    beam.colour = ColorField("Colour", default=Color(200, 40, 40))
    beam.ready = DateField("Ready", default=datetime.date(2024, 6, 1))
    beam.line = LineBreak()
    beam.note = Text("A note, no field")
    beam.check = ActionButton("Check", method="check")
    loads = DynamicArray("Loads", default=[{"force": 10.0}])
    loads.force = NumberField("Force")
    loads.special = BooleanField("Special")
    cases = Table("Cases", default=[{"case": "dead"}])
    cases.case = TextField("Case")
    cases.factor = NumberField("Factor")
    support = EntityOptionField("Support", entity_type_names=["Support"])
    drawing = FileField("Drawing")
    stored = HiddenField("Stored")


def test_default_params_is_the_set_the_platform_sends():
    params = default_params(BeamForm)
    assert isinstance(params, Munch) and isinstance(params.beam.size, Munch)
    assert params == {
        "beam": {"size": {"length": 6, "height": None, "layers": None}, "colour": Color(200, 40, 40),
                 "ready": datetime.date(2024, 6, 1)},
        "loads": [{"force": 10.0, "special": False}],
        "cases": [{"case": "dead", "factor": None}],
        "support": None, "drawing": None, "stored": None,
    }
    assert default_params(BeamForm()) == params  # a class or an instance


@pytest.mark.parametrize("call", [default_params, describe, lambda form: evaluate(form, {})])
@pytest.mark.parametrize("form", [object, 42, BeamForm.beam])
def test_only_forms_are_taken(call, form):
    with pytest.raises(TypeError, match="^expected a Parametrization subclass or instance, not "):
        call(form)


def test_default_params_reach_the_form():
    members, failures = evaluate(BeamForm, default_params(BeamForm))
    assert [member["name"] for member in members] == ["beam", "loads", "cases", "support", "drawing", "stored"]
    assert failures == [{"source": "parametrization", "label": "Layers", "parametrization_path": "beam.size.layers",
                         "message": "Enter the height first"}]


def test_evaluate_takes_plain_dicts_and_gives_the_limits():
    params = default_params(BeamForm)
    params.beam.size.height = 0.4
    members, failures = evaluate(BeamForm, params.toDict())
    layers = members[0]["content"][0]["content"][2]
    assert failures == [] and layers["options"]["max"] == 4.0


def test_describe_is_the_static_description():
    description = describe(BeamForm)
    assert description == BeamForm()._generate_entity_type()
    assert [member["name"] for member in description[0]["content"][0]["content"]] == [
        "beam.size.length", "beam.size.height", "beam.size.layers"]


class PagedForm(Parametrization):
    first = Page("First", views=["summary_view"])
    first.x = NumberField("X")


class PagedController:
    @DataView("Summary")
    def summary_view(self, params, **kwargs):
        return DataResult(DataGroup())


class OtherController:
    @DataView("Other")
    def other(self, params, **kwargs):
        return DataResult(DataGroup())


def test_describe_with_the_controller_checks_the_views():
    assert describe(PagedForm, controller=PagedController)[0]["views"] == ["summary_view"]
    with pytest.raises(ValueError, match="^View method 'summary_view' is defined in Page 'first', but could not"):
        describe(PagedForm, controller=OtherController())


class ButtonForm(Parametrization):
    page = Page("Page")
    page.section = Section("Section")
    page.section.check = ActionButton("Check", method="check")
    count = ActionButton("Count", method="count")


class Controller:
    parametrization = ButtonForm
    summary = Summary(weight=SummaryItem("Weight", float, "results", "weight", suffix="kg"),
                      other=SummaryItem("Other", float, "unchecked", "weight"))

    @DataView("Results")
    def results(self, params, **kwargs):
        return DataResult(DataGroup(weight=DataItem("Weight", params.length * 55.5, suffix="kg"),
                                    seen=DataItem("Seen", ", ".join(sorted(kwargs)))))

    @DataView("Wrong")
    def wrong(self, params, **kwargs):
        return GeometryResult(Line(Point(0, 0, 0), Point(1, 0, 0)))

    @DataView("Unchecked")
    def unchecked(self, params, **kwargs):
        return DataResult(DataGroup(other=DataItem("Other", 1)))

    @GeometryView("Model", x_axis_to_right=True)
    def model(self, params, **kwargs):
        return GeometryResult(Line(Point(0, 0, 0), Point(params.length, 0, 0)))

    def check(self, params, **kwargs):
        return DataResult(DataGroup(ok=DataItem("OK", params.length < 10)))

    def count(self, params, **kwargs):
        return {"length": params.length, "keys": sorted(kwargs)}


def test_run_view_gives_the_serialized_result():
    result = run_view(Controller, "results", {"length": 2.0}, entity_id=7)
    assert list(result) == ["data"]
    assert [(item["key"], item["value"], item["suffix"]) for item in result["data"]] == [
        ("weight", 111.0, "kg"), ("seen", "entity_id", "")]


@pytest.mark.parametrize("name, error, message", [
    ("wrong", ViewError, "should be of type 'DataResult'"),
    ("unchecked", ValueError, "weight"),  # the result lacks the summary's item
    ("check", TypeError, "not a view method"),
    ("missing", AttributeError, "no method 'missing'"),
])
def test_run_view_applies_the_platforms_checks(name, error, message):
    with pytest.raises(error, match=message):
        run_view(Controller(), name, Munch(length=1.0))


def test_run_view_uploads_geometry_to_the_storage(quenyx_storage):
    result = run_view(Controller, "model", Munch(length=3.0))
    assert result["geometry"]["geometry"] == quenyx_storage.download_url(1)
    assert quenyx_storage.slots[0]["body"]["file_name"] == "quenyx.gltf"
    assert quenyx_storage.uploads[0][:4] == b"glTF"


def test_run_button_serializes_a_result_or_passes_it():
    assert run_button(Controller, "check", {"length": 12.0})["data"][0]["value"] is False
    counted = run_button(Controller(), "count", {"length": 1.0}, workspace_id=1)
    assert counted == {"length": 1.0, "keys": ["workspace_id"]}
