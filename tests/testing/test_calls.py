"""The platform's calls as functions: default parameter sets, descriptions, evaluated states and
views and buttons run as the platform runs them."""

import copy
import datetime
import pickle

import numpy as np
import pytest
from munch import Munch

from quenyx.core import Color, File
from quenyx.corvane import FileResource
from quenyx.errors import UserError, ViewError
from quenyx.geometry import GeoPoint, Line, Point
from quenyx.parametrization import (
    ActionButton,
    AutocompleteField,
    BooleanField,
    Chat,
    ChildEntityManager,
    ChildEntityMultiSelectField,
    ChildEntityOptionField,
    ColorField,
    DateField,
    DownloadButton,
    DynamicArray,
    DynamicArrayConstraint,
    EntityMultiSelectField,
    EntityOptionField,
    FileField,
    GeometryMultiSelectField,
    GeometrySelectField,
    GeoPointField,
    GeoPolygonField,
    GeoPolylineField,
    HexmoorFileField,
    HiddenField,
    Image,
    IntegerField,
    LineBreak,
    Lookup,
    MultiFileField,
    MultiSelectField,
    NumberField,
    OptimizationButton,
    OptionField,
    OutputField,
    Page,
    Parametrization,
    RowLookup,
    Section,
    SetParamsButton,
    SiblingEntityMultiSelectField,
    SiblingEntityOptionField,
    Step,
    Tab,
    Table,
    Text,
    TextAreaField,
    TextField,
    _GeoMultiPointField,
    _GeoMultiPolygonField,
    _GeoMultiPolylineField,
)
from quenyx.testing import EvaluatedState, default_params, describe, evaluate, run_button, run_view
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


ABSENT = object()  # the member has no place in the parameter set

# Each kind of member alone in a form, and its value in the parameter set of the form's defaults.
MEMBER_VALUES = [
    ("number", lambda: NumberField("N"), None),
    ("number with a default", lambda: NumberField("N", default=2.5), 2.5),
    ("integer", lambda: IntegerField("I"), None),
    ("text", lambda: TextField("T"), ""),
    ("text area", lambda: TextAreaField("T"), ""),
    ("date", lambda: DateField("D"), None),
    ("colour", lambda: ColorField("C"), None),
    ("toggle", lambda: BooleanField("B"), False),
    ("option", lambda: OptionField("O", options=["a", "b"]), None),
    ("multi-select", lambda: MultiSelectField("M", options=["a", "b"]), []),
    ("autocomplete", lambda: AutocompleteField("A", options=["a", "b"]), None),
    ("entity", lambda: EntityOptionField("E", entity_type_names=["Support"]), None),
    ("child entity", lambda: ChildEntityOptionField("E"), None),
    ("sibling entity", lambda: SiblingEntityOptionField("E"), None),
    ("entities", lambda: EntityMultiSelectField("E", entity_type_names=["Support"]), []),
    ("child entities", lambda: ChildEntityMultiSelectField("E"), []),
    ("sibling entities", lambda: SiblingEntityMultiSelectField("E"), []),
    ("file", lambda: FileField("F"), None),
    ("files", lambda: MultiFileField("F"), []),
    ("geo point", lambda: GeoPointField("G"), None),
    ("geo polyline", lambda: GeoPolylineField("G"), None),
    ("geo polygon", lambda: GeoPolygonField("G"), None),
    ("geo points", lambda: _GeoMultiPointField("G"), []),
    ("geo polylines", lambda: _GeoMultiPolylineField("G"), []),
    ("geo polygons", lambda: _GeoMultiPolygonField("G"), []),
    ("geometry", lambda: GeometrySelectField("G"), None),
    ("geometries", lambda: GeometryMultiSelectField("G"), []),
    ("cloud file", lambda: HexmoorFileField("H", oauth2_integration="cad"), None),
    ("hidden", lambda: HiddenField("H"), None),
    ("chat", lambda: Chat("Chat", method="answer"), None),
    ("dynamic array", lambda: with_row_field(DynamicArray("Rows")), []),
    ("table", lambda: with_row_field(Table("Rows")), []),
    ("output", lambda: OutputField("O", value=1), ABSENT),
    ("text output", lambda: Text("A note"), ABSENT),
    ("image", lambda: Image("beam.png"), ABSENT),
    ("line break", lambda: LineBreak(), ABSENT),
    ("child entity manager", lambda: ChildEntityManager("Support"), ABSENT),
    ("action button", lambda: ActionButton("Go", method="go"), ABSENT),
    ("download button", lambda: DownloadButton("Go", method="go"), ABSENT),
    ("optimization button", lambda: OptimizationButton("Go", method="go"), ABSENT),
    ("set-params button", lambda: SetParamsButton("Go", method="go"), ABSENT),
]


def with_row_field(rows):
    rows.case = TextField("Case")
    return rows


def form_with(member):
    return type("OneMemberForm", (Parametrization,), {"member": member})


def controller_of(form):
    class ReceivedController:
        parametrization = form

        @DataView("Received")
        def received(self, params, **kwargs):
            return DataResult(DataGroup(keys=DataItem("Keys", ",".join(sorted(params)))))

    return ReceivedController


@pytest.mark.parametrize("make, value", [case[1:] for case in MEMBER_VALUES], ids=[case[0] for case in MEMBER_VALUES])
def test_the_default_params_hold_the_members_whose_values_the_platform_sends(make, value):
    form = form_with(make())
    params = default_params(form)
    assert params == ({} if value is ABSENT else {"member": value})
    received = run_view(controller_of(form), "received", params)["data"][0]["value"]
    assert received == ("" if value is ABSENT else "member")


# Each field kind that a row may hold, left empty in the one row of a dynamic array; those that a
# table takes as columns, in the one row of a table, where the column's default is ignored.
ROW_CASES = [(f"{name} in an array", DynamicArray, make, value) for name, make, value in MEMBER_VALUES
             if value is not ABSENT and name not in {"dynamic array", "table", "chat", "hidden"}]
ROW_CASES += [(f"{name} in a table", Table, make, value) for name, make, value in MEMBER_VALUES
              if name in {"number", "integer", "text", "toggle", "option", "autocomplete"}]
ROW_CASES += [("number with a default in a table", Table, lambda: NumberField("N", default=2.5), None),
              ("text with a default in a table", Table, lambda: TextField("T", default="a"), ""),
              ("toggle with a default in a table", Table, lambda: BooleanField("B", default=True), False)]


@pytest.mark.filterwarnings("ignore:Setting default values of a field within a table")
@pytest.mark.parametrize("rows, make, value", [case[1:] for case in ROW_CASES], ids=[case[0] for case in ROW_CASES])
def test_a_row_field_left_empty_holds_what_the_platform_sends(rows, make, value):
    member = rows("Rows", default=[{}])
    member.field = make()
    assert default_params(form_with(member)) == {"member": [{"field": value}]}


class ContainedForm(Parametrization):
    page = Page("Page")
    page.tab = Tab("Tab")
    page.tab.section = Section("Section")
    page.tab.section.length = NumberField("Length", default=6)
    page.tab.section.area = OutputField("Area", value=Lookup("page.tab.section.length"))
    page.tab.section.run = ActionButton("Run", method="run")
    page.rows = DynamicArray("Rows", default=[{"x": 1.0}, {}])
    page.rows.x = NumberField("X")
    page.rows.supports = EntityMultiSelectField("Supports", entity_type_names=["Support"])
    page.rows.shown = OutputField("Shown", value=RowLookup("x"))
    page.rows.gap = LineBreak()


class SteppedForm(Parametrization):
    step = Step("Step")
    step.section = Section("Section")
    step.section.height = NumberField("Height")
    step.section.shown = OutputField("Shown", value=1)


def test_the_members_of_containers_and_rows_are_those_the_platform_sends():
    assert default_params(ContainedForm) == {"page": {
        "tab": {"section": {"length": 6}},
        "rows": [{"x": 1.0, "supports": []}, {"x": None, "supports": []}]}}
    assert default_params(SteppedForm) == {"step": {"section": {"height": None}}}
    state = evaluate(ContainedForm, default_params(ContainedForm))
    assert state.failures == [] and state["page.tab.section.area"]["value"] == 6
    assert state["page.rows.shown"]["value"] == [1.0, None]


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


def heavy(params, **kwargs):
    return [row.force > 5 for row in params.loads]


class RowsForm(Parametrization):
    beam = Tab("Beam")
    beam.size = Section("Size")
    beam.size.length = NumberField("Length", default=6)
    loads = DynamicArray("Loads", default=[{"force": 2.0}, {"force": 8.0}, {"force": 4.0}])
    loads.force = NumberField("Force", max=RowLookup("force"))
    loads.note = TextField("Note", visible=heavy)
    loads.shown = OutputField("Shown", value=RowLookup("force"))
    loads.limit = NumberField("Limit", max=Lookup("beam.size.length"))
    cases = Table("Cases", default=[{"case": "dead"}])
    cases.case = TextField("Case")


def test_evaluated_members_by_their_dotted_names():
    state = evaluate(RowsForm, default_params(RowsForm))
    assert isinstance(state, EvaluatedState)
    assert state["beam"] is state.members[0] and state["beam.size"] is state.members[0]["content"][0]
    assert state["beam.size.length"]["default"] == 6
    assert state["loads"]["type"] == "DynamicArray" and state["cases.case"]["type"] == "text"
    # a row field: its state over all rows, or in one row
    assert state["loads.note"]["visible"] == [False, True, False]
    assert state["loads.force"]["options"]["max"] == [2.0, 8.0, 4.0]
    assert [state[f"loads.{row}.note"]["visible"] for row in range(3)] == [False, True, False]
    assert [state[f"loads.{row}.force"]["options"]["max"] for row in range(3)] == [2.0, 8.0, 4.0]
    assert [state[f"loads.{row}.shown"]["value"] for row in range(3)] == [2.0, 8.0, 4.0]
    assert state["loads.2.limit"]["options"]["max"] == 6  # one value for all rows stays as it is
    assert state["loads.force"]["visible"] == [True, True, True]  # the row's pick leaves the state as it was


def test_the_evaluated_state_is_still_the_pair():
    params = default_params(RowsForm)
    state = evaluate(RowsForm, params)
    members, failures = state
    assert (state[0], state[1]) == (members, failures) == (state.members, state.failures)
    assert state == RowsForm()._generate(params, entity_id=1, entity_name="Entity 1", workspace_id=1)
    for copied in (copy.copy(state), copy.deepcopy(state), pickle.loads(pickle.dumps(state))):
        assert isinstance(copied, EvaluatedState) and copied == state
        assert copied["loads.1.note"]["visible"] is True


@pytest.mark.parametrize("name, message", [
    ("beam.size.lenght", "'beam.size.lenght' is no member of the form's evaluated state; the members of 'beam.size': "
                         "'beam.size.length'"),
    ("load", "'load' is no member of the form's evaluated state; the form's members: 'beam', 'loads', 'cases'"),
    ("loads.0.forse", "'loads.0.forse' is no member of the form's evaluated state; the members of 'loads': "
                      "'loads.force', 'loads.note', 'loads.shown', 'loads.limit'"),
    ("loads.3.force", "'loads.3.force': 'loads' has 3 rows in the evaluated params"),
    ("cases.1.case", "'cases.1.case': 'cases' has 1 row in the evaluated params"),
])
def test_an_unknown_name_or_row_says_what_there_is(name, message):
    state = evaluate(RowsForm, default_params(RowsForm))
    with pytest.raises(KeyError) as caught:
        state[name]
    assert caught.value.args == (message,)


@pytest.mark.parametrize("name, found", [
    ("beam", True), ("beam.size", True), ("beam.size.length", True), ("loads.force", True), ("cases.case", True),
    ("loads.0.note", True), ("loads.2.force", True), ("cases.0.case", True),
    ("beam.size.lenght", False), ("size.length", False), ("loads.3.force", False), ("cases.1.case", False),
    ("loads.0.forse", False), ("beam.0.size", False), ("loads.-1.force", False), ("", False),
])
def test_a_name_is_in_the_state_where_indexing_finds_it(name, found):
    state = evaluate(RowsForm, default_params(RowsForm))
    assert (name in state) is found
    if found:
        state[name]
    else:
        with pytest.raises(KeyError):
            state[name]


def test_anything_but_a_name_is_in_the_state_as_in_its_pair():
    state = evaluate(RowsForm, default_params(RowsForm))
    assert state.members in state and state.failures in state  # the pair's two lists, as a tuple has them
    assert [] in state and 0 not in state and ("beam",) not in state


def seen(params, **kwargs):
    row = params.points[-1]
    return f"{type(row).__name__} {type(row.location).__name__} {params.drawing._workspace_id}"


class SeenForm(Parametrization):
    points = DynamicArray("Points", default=[{"location": GeoPoint(52.0, 4.0)}])
    points.location = GeoPointField("Location")
    drawing = FileField("Drawing")
    seen = OutputField("Seen", value=seen)


def test_the_form_is_evaluated_on_the_params_as_the_platform_receives_them():
    params = default_params(SeenForm)
    params.points.append({"location": {"lat": 51.0, "lon": 5.25}})  # a row as a plain dict, the point as JSON holds it
    params.drawing = 12
    state = evaluate(SeenForm, params, workspace_id=5)
    assert state.failures == [] and state["seen"]["value"] == "Munch GeoPoint 5"
    assert type(params.points[1]) is dict  # the test's set as it was


class DrawingForm(Parametrization):
    drawing = FileField("Drawing")
    appendices = MultiFileField("Appendices")


class DrawingController:
    parametrization = DrawingForm

    @DataView("Drawing")
    def drawing(self, params, **kwargs):
        read = [(file.filename, file.file.getvalue_binary()) for file in [params.drawing, *params.appendices]]
        return DataResult(DataGroup(*(DataItem(name, len(content)) for name, content in read)))


def test_a_file_field_takes_the_source_id_of_a_file_of_the_platforms_file_manager(quenyx_platform):
    quenyx_platform.seed(files=[{"id": 12, "filename": "beam.dxf", "content": b"0\nSECTION\n"},
                                {"id": 13, "filename": "notes.txt", "content": b"notes"}])
    params = default_params(DrawingForm)
    params.drawing, params.appendices = 12, [13, 12]
    result = run_view(DrawingController, "drawing", params)
    assert [(item["label"], item["value"]) for item in result["data"]] == [
        ("beam.dxf", 10), ("notes.txt", 5), ("beam.dxf", 10)]


def test_rows_are_counted_in_the_evaluated_params():
    params = default_params(RowsForm)
    params.loads = []  # no rows
    state = evaluate(RowsForm, params)
    assert state["loads.note"]["visible"] == []
    with pytest.raises(KeyError, match="'loads' has 0 rows"):
        state["loads.0.note"]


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
    step = Step("Step")
    step.section = Section("Section")
    step.section.check = ActionButton("Check", method="check")
    step.count = DownloadButton("Count", method="count")
    step.reset = SetParamsButton("Reset", method="reset")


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

    def reset(self, params, **kwargs):
        return "reset"

    def helper(self, params, **kwargs):
        return "no button names it"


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


def test_run_button_finds_the_buttons_in_the_containers():
    assert run_button(Controller, "reset", {}) == "reset"


class NoFormController:
    @DataView("Results")
    def results(self, params, **kwargs):
        return DataResult(DataGroup(**{row.name: DataItem(row.name, f"{type(row).__name__} {type(row.at).__name__} "
                                                                    f"{row.pair}") for row in params.rows}))

    def check(self, params, **kwargs):
        return 1


class ButtonlessController:
    parametrization = PagedForm

    def check(self, params, **kwargs):
        return 1


class LackingController:
    parametrization = ButtonForm


@pytest.mark.parametrize("controller, method, error, message", [
    (Controller, "results", ValueError, "^no button of ButtonForm names the method 'results' (its buttons name 'check', "
                                        "'count', 'reset'); a view method runs with run_view$"),
    (Controller(), "helper", ValueError, "^no button of ButtonForm names the method 'helper' (its buttons name "
                                         "'check', 'count', 'reset')$"),
    (Controller, "missing", ValueError, "^no button of ButtonForm names the method 'missing' (its buttons name "
                                        "'check', 'count', 'reset')$"),
    (ButtonlessController, "check", ValueError, "^no button of PagedForm names the method 'check' (it has no button)$"),
    (NoFormController, "check", TypeError, "^NoFormController has no parametrization: the platform runs the method "
                                           "that a button of the controller's form names"),
    (NoFormController, "missing", TypeError, "^NoFormController has no parametrization"),
    (LackingController, "check", AttributeError, "^LackingController has no method 'check'$"),  # a button names it
])
def test_run_button_runs_only_what_a_button_names(controller, method, error, message):
    with pytest.raises(error, match=message.replace("(", "\\(").replace(")", "\\)")):
        run_button(controller, method, {"length": 1.0})


def test_a_view_of_a_controller_without_a_form_gets_the_params_decoded_with_no_field_types():
    params = {"rows": [{"name": "a", "at": GeoPoint(52.0, 4.0), "pair": (1, 2)}]}
    result = run_view(NoFormController, "results", params)
    # Sent as JSON (the point as its codec writes it, the tuple as a list), decoded into a Munch throughout.
    assert [(item["key"], item["value"]) for item in result["data"]] == [("a", "Munch Munch [1, 2]")]


# ---- the parameter set as the platform sends it ----------------------------------------------


class SiteForm(Parametrization):
    site = Tab("Site")
    site.where = Section("Where")
    site.where.centre = GeoPointField("Centre")
    site.where.colour = ColorField("Colour", default=Color(200, 40, 40))
    site.where.start = DateField("Start", default=datetime.date(2024, 6, 1))
    points = DynamicArray("Points", default=[{"name": "first", "location": GeoPoint(52.0, 4.0)}])
    points.name = TextField("Name")
    points.location = GeoPointField("Location")
    points.special = BooleanField("Special")
    drawing = FileField("Drawing")
    support = EntityOptionField("Support", entity_type_names=["Support"])
    stored = HiddenField("Stored")
    echo = ActionButton("Echo", method="echo")


class SiteController:
    parametrization = SiteForm

    @DataView("Points")
    def where(self, params, **kwargs):
        return DataResult(DataGroup(**{point.name: DataItem(point.name, f"{point.location.lat} {point.location.lon}")
                                       for point in params.points}))

    def echo(self, params, **kwargs):
        return params


def test_a_view_reads_a_row_appended_as_a_dict_as_the_platform_sends_it():
    params = default_params(SiteForm)
    params.points.append({"name": "object", "location": GeoPoint(52.5, 4.5)})
    params.points.append({"name": "json", "location": {"lat": 51.0, "lon": 5.25}})  # as the platform's JSON holds it
    result = run_view(SiteController, "where", params)
    assert [(item["key"], item["value"]) for item in result["data"]] == [
        ("first", "52.0 4.0"), ("object", "52.5 4.5"), ("json", "51.0 5.25")]


def test_the_method_gets_munch_throughout_and_the_codecs_objects():
    params = default_params(SiteForm)
    row = {"name": "new", "location": GeoPoint(52.5, 4.5)}
    params.points.append(row)
    params.site.where.centre = {"lat": 52.25, "lon": 4.75}
    params.stored = (1, {"inner": (2, 3)})
    params.extra = {"not": {"in the form": True}}
    params.drawing = 12  # a stored file as the platform sends it: its id
    sent = run_button(SiteController, "echo", params, workspace_id=5, entity_id=8)

    assert type(sent) is Munch and type(sent.site.where) is Munch
    assert [type(point) for point in sent.points] == [Munch, Munch]
    assert [(point.location.lat, point.location.lon) for point in sent.points] == [(52.0, 4.0), (52.5, 4.5)]
    assert all(isinstance(point.location, GeoPoint) for point in sent.points)
    assert "special" not in sent.points[1]  # a row holds what it was given
    assert isinstance(sent.site.where.centre, GeoPoint) and sent.site.where.centre.lat == 52.25
    assert sent.site.where.colour == Color(200, 40, 40) and sent.site.where.start == datetime.date(2024, 6, 1)
    assert sent.stored == [1, {"inner": [2, 3]}] and sent.stored[1].inner == [2, 3]  # JSON has lists, no tuples
    assert sent.extra["not"]["in the form"] is True and type(sent.extra["not"]) is Munch
    assert isinstance(sent.drawing, FileResource)
    assert (sent.drawing._workspace_id, sent.drawing._source_id) == (5, 12)  # bound to the kwargs' workspace
    # The test's own set is as it was.
    assert params.points[1] is row and type(row) is dict and isinstance(row["location"], GeoPoint)
    assert params.stored == (1, {"inner": (2, 3)}) and params.site.where.centre == {"lat": 52.25, "lon": 4.75}


def test_an_entity_goes_as_its_id_and_comes_back_as_a_handle_of_the_platform(quenyx_platform):
    quenyx_platform.seed(entities=[{"id": 7, "name": "Support 7", "entity_type": 3}])
    params = default_params(SiteForm)
    params.support = 7
    assert run_button(SiteController, "echo", params).support.name == "Support 7"


def test_the_ids_default_to_those_of_default_params():
    params = default_params(SiteForm)
    params.drawing = 3
    assert run_button(SiteController, "echo", params).drawing._workspace_id == 1


@pytest.mark.parametrize("call", [lambda params: run_button(SiteController, "echo", params),
                                  lambda params: evaluate(SiteForm, params)])
@pytest.mark.parametrize("where, value, error, message", [
    ("stored", File.from_data(b"x"), TypeError, "params['stored'] holds a value of type File"),
    ("stored", {"deep": [1, object()]}, TypeError, "params['stored']['deep'][1] holds a value of type object"),
    ("stored", {(1, 2): "pair"}, TypeError, "params['stored'] has the key (1, 2)"),
    ("stored", float("inf"), ValueError, "params['stored'] holds inf"),
    ("stored", [1.0, np.float32("-inf")], ValueError, "params['stored'][1] holds -inf"),
    ("stored", {"a": {float("nan"): 1.0}}, ValueError, "params['stored']['a'] has the key nan"),
    ("stored", [{1: "one", float("-inf"): "low"}], ValueError, "params['stored'][0] has the key -inf"),
    ("points", [{"name": "a", "location": GeoPoint(1, 2), "when": datetime.time(12)}], TypeError,
     "params['points'][0]['when'] holds a value of type time"),
])
def test_what_json_cannot_carry_is_refused_where_it_is(call, where, value, error, message):
    params = default_params(SiteForm)
    params[where] = value
    with pytest.raises(error) as caught:
        call(params)
    assert str(caught.value) == (message + ", which the platform cannot send: it sends a parameter set as JSON, each "
                                           "value as its field's codec writes it")


def test_a_nan_is_sent_as_null():
    params = default_params(SiteForm)
    params.stored = [float("nan"), 1.5, np.array([np.nan, 2.0])]
    assert run_button(SiteController, "echo", params).stored == [None, 1.5, [None, 2.0]]


@pytest.mark.parametrize("params", [None, [("stored", 1)], "stored"])
def test_params_must_be_a_mapping(params):
    with pytest.raises(TypeError, match="^params must be a parameter set, a mapping such as default_params gives, not "):
        run_button(SiteController, "echo", params)


# ---- notes on the errors of an app's method run outside a platform ---------------------------


class ExternalForm(Parametrization):
    check = ActionButton("Check", method="check")
    parse = ActionButton("Parse", method="parse")
    client = ActionButton("Client", method="client")


class ExternalController:
    parametrization = ExternalForm

    @GeometryView("Model", x_axis_to_right=True)
    def model(self, params, **kwargs):
        return GeometryResult(Line(Point(0, 0, 0), Point(1, 0, 0)))

    def check(self, params, **kwargs):
        from quenyx.external.python import PythonAnalysis

        PythonAnalysis(script=File.from_data(b"print(1)"), output_filenames=["out.txt"]).execute(timeout=5)

    def parse(self, params, **kwargs):
        from quenyx.geo import GEFFile

        GEFFile("#GEFID= 1, 1, 0\n").parse()

    def client(self, params, **kwargs):
        from quenyx.corvane import API

        API()


@pytest.mark.parametrize("run, endpoint, message, note", [
    (lambda: run_view(ExternalController, "model", {}), None, "Environment is not set",
     "quenyx.testing: no platform is running, so the kit's REST client has no address (QUENYX_API_ENDPOINT): ask for "
     "the quenyx_platform fixture (quenyx_storage for a view whose result holds files, quenyx_addon for add-on jobs), "
     "or run inside `with Platform():`"),
    (lambda: run_button(ExternalController, "check", {}), None, "Job token is not initialized",
     "quenyx.testing: a worker analysis runs outside a platform, which gives the job its token: ask for the "
     "quenyx_worker fixture and install the analysis's queue (quenyx_worker('python').install()), or run inside "
     "`with WorkerQueue('python') as queue: queue.install()`"),
    (lambda: run_button(ExternalController, "parse", {}), None, "Token is not set",
     "quenyx.testing: an add-on job ('parsecptfile/v2/jobs/') runs outside a platform, which gives the job its "
     "token: ask for the quenyx_addon fixture and set quenyx_addon.answers['parsecptfile/v2/jobs/'], or run inside "
     "`with AddonService(answers={'parsecptfile/v2/jobs/': ...}):`"),
    # The REST client with an address but outside a job.
    (lambda: run_button(ExternalController, "client", {}), "http://127.0.0.1:1/api/", "Token is not set",
     "quenyx.testing: no platform is running, so the job has no token, which the platform gives its jobs: ask for the "
     "quenyx_addon fixture for add-on jobs (quenyx_platform for the REST interface), or run inside "
     "`with Platform():`"),
])
def test_outside_a_platform_the_kits_error_says_what_it_needs(run, endpoint, message, note, monkeypatch):
    if endpoint is not None:
        monkeypatch.setenv("QUENYX_API_ENDPOINT", endpoint)
    with pytest.raises(OSError) as caught:
        run()
    assert type(caught.value) is OSError and str(caught.value) == message
    assert caught.value.__notes__ == [note]


def test_the_add_on_note_is_the_answer_to_give(quenyx_addon):
    quenyx_addon.answers["parsecptfile/v2/jobs/"] = {"headers": {"name": "CPT 1"},
                                                    "measurement_data": {"elevation": [0.0], "qc": [1.0], "Rf": [2.0]}}
    assert run_button(ExternalController, "parse", {}) is None
    assert [job for job, _ in quenyx_addon.jobs] == ["parsecptfile/v2/jobs/"]
