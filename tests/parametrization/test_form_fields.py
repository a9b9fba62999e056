"""Forms as apps write them: fields in pages, steps, tabs and sections, described and evaluated."""

import logging
import re

import pytest
from munch import Munch

from quenyx.core import _OrderedClass
from quenyx.errors import UserError
from quenyx.parametrization import (
    BooleanField,
    IsTrue,
    LineBreak,
    Lookup,
    NumberField,
    Page,
    Parametrization,
    Section,
    Step,
    Tab,
)

from .documents import same_document

IDS = {"entity_id": 12, "entity_name": "Beam", "workspace_id": 4}


def number(path, ui_name, *, name=None, suffix=None, options=None, visible=None, failures=()):
    return {"name": name or path, "description": None, "parametrization_path": path, "type": "number",
            "ui_name": ui_name, "prefix": None, "suffix": suffix, "options": options or {}, "default": None,
            "num_decimals": None, "flex": None, "visible": visible, "callback_exceptions": list(failures),
            "variant": "standard"}


def toggle(path, ui_name, *, visible=None):
    return {"name": path, "description": None, "parametrization_path": path, "type": "toggle", "ui_name": ui_name,
            "options": [], "default": False, "flex": None, "alwaysAvailable": False, "visible": visible,
            "callback_exceptions": []}


class BeamForm(Parametrization):
    """Two steps: the geometry with a nested section, then loads that show when asked for."""

    geometry = Step("Geometry", views="view_beam", next_label="Loads")
    geometry.span = NumberField("Span", suffix="m", min=1)
    geometry.details = Section("Details", initially_expanded=False)
    geometry.details.height = NumberField("Height", suffix="mm", max=Lookup("geometry.span"))
    geometry.with_loads = BooleanField("Add loads")

    loads = Step("Loads", enabled=IsTrue(Lookup("geometry.with_loads")))
    loads.tab = Tab("Point loads")
    loads.tab.force = NumberField("Force", name="point_force", suffix="kN", visible=Lookup("geometry.with_loads"))
    break_ = LineBreak()


BEAM_DESCRIPTION = [
    {"title": "Geometry", "type": "step", "name": "geometry", "description": None,
     "parametrization_path": "geometry", "content": [
         number("geometry.span", "Span", suffix="m", options={"min": 1}),
         {"title": "Details", "type": "section", "name": "geometry.details", "description": None,
          "parametrization_path": "geometry.details", "content": [
              number("geometry.details.height", "Height", suffix="mm")],
          "visible": None, "initially_expanded": False},
         toggle("geometry.with_loads", "Add loads"),
     ], "views": ["view_beam"], "width": None, "previous_label": None, "next_label": "Loads", "has_on_next": False,
     "enabled": None},
    {"title": "Loads", "type": "step", "name": "loads", "description": None, "parametrization_path": "loads",
     "content": [
         {"title": "Point loads", "type": "tab", "name": "loads.tab", "description": None,
          "parametrization_path": "loads.tab", "content": [
              number("loads.tab.force", "Force", name="point_force", suffix="kN")],
          "visible": None},
     ], "views": [], "width": None, "previous_label": None, "next_label": None, "has_on_next": False,
     "enabled": None},
    {"type": "lineBreak"},
]


class TestAppForm:
    def test_static_description(self):
        assert same_document(BeamForm()._generate_entity_type(view_methods={"view_beam": object()}),
                             BEAM_DESCRIPTION)

    @pytest.mark.parametrize("with_loads", [True, False])
    def test_evaluated_state(self, with_loads):
        params = Munch(geometry=Munch(span=5, details=Munch(height=300), with_loads=with_loads),
                       loads=Munch(tab=Munch(point_force=10)))
        members, entries = BeamForm()._generate(params, **IDS)
        expected = [
            {"title": "Geometry", "type": "step", "name": "geometry", "description": None,
             "parametrization_path": "geometry", "content": [
                 number("geometry.span", "Span", suffix="m", options={"min": 1}, visible=True),
                 {"title": "Details", "type": "section", "name": "geometry.details", "description": None,
                  "parametrization_path": "geometry.details", "content": [
                      number("geometry.details.height", "Height", suffix="mm", options={"max": 5}, visible=True)],
                  "visible": True, "initially_expanded": False, "callback_exceptions": []},
                 toggle("geometry.with_loads", "Add loads", visible=True),
             ], "views": ["view_beam"], "width": None, "previous_label": None, "next_label": "Loads",
             "has_on_next": False, "enabled": True},
            {"title": "Loads", "type": "step", "name": "loads", "description": None, "parametrization_path": "loads",
             "content": [
                 {"title": "Point loads", "type": "tab", "name": "loads.tab", "description": None,
                  "parametrization_path": "loads.tab", "content": [
                      number("loads.tab.force", "Force", name="point_force", suffix="kN", visible=with_loads)],
                  "visible": True, "callback_exceptions": []},
             ], "views": [], "width": None, "previous_label": None, "next_label": None, "has_on_next": False,
             "enabled": with_loads},
            {"type": "lineBreak"},
        ]
        assert same_document(members, expected) and entries == []

    def test_description_does_not_depend_on_evaluations(self):
        form = BeamForm()
        form._generate(Munch(geometry=Munch(span=1, with_loads=True)), **IDS)
        assert same_document(form._generate_entity_type(), BEAM_DESCRIPTION)


class TestFieldNames:
    @pytest.mark.parametrize(
        "build",
        [
            pytest.param(lambda: {"name": NumberField("Top")}, id="top-level attribute"),
            pytest.param(lambda: {"length": NumberField("Length", name="filename")}, id="explicit top-level"),
            pytest.param(lambda: {"page": _holding(Page("P"), tab=_holding(Tab("T"), section=_holding(
                Section("S"), field=NumberField("Deep", name="filename"))))}, id="under page, tab and section"),
            pytest.param(lambda: {"step": _holding(Step("S"), toggle=BooleanField("T", name="name"))},
                         id="explicit in a step"),
        ],
    )
    def test_forbidden_names_fail_the_description(self, build):
        Form = _OrderedClass("Form", (Parametrization,), build())
        with pytest.raises(ValueError, match=re.escape("' as field name.")):
            Form()._generate_entity_type()
        Form()._generate(Munch(), **IDS)

    def test_child_attribute_called_name_reports_its_dotted_path(self):
        class Form(Parametrization):
            tab = Tab("Tab")
            tab.name = NumberField("Name")

        [tab] = Form()._generate_entity_type()
        assert tab["content"][0]["name"] == "tab.name"

    def test_explicit_name_is_reported_beside_the_dotted_path(self):
        class Form(Parametrization):
            tab = Tab("Tab")
            tab.section = Section("Section")
            tab.section.field = NumberField("Field", name="stored.elsewhere")

        field = Form()._generate_entity_type()[0]["content"][0]["content"][0]
        assert (field["name"], field["parametrization_path"]) == ("stored.elsewhere", "tab.section.field")


def _holding(container, **children):
    for key, child in children.items():
        setattr(container, key, child)
    return container


class TestCallbackExceptions:
    def test_entries_of_fields_and_containers_in_tree_order(self, caplog):
        def hidden_field(params, **kwargs):
            raise UserError(f"field of {kwargs['entity_name']}")

        def hidden_tab(params, **kwargs):
            raise UserError("tab")

        def limit(params, **kwargs):
            raise ZeroDivisionError

        class Form(Parametrization):
            tab = Tab("Tab", visible=hidden_tab)
            tab.section = Section("Section")
            tab.section.a = NumberField("A", visible=hidden_field)
            tab.section.b = NumberField("B", max=limit)
            c = NumberField("C", visible=hidden_field)

        with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
            members, entries = Form()._generate(Munch(), **IDS)
        assert [list(e.items()) for e in entries] == [
            [("source", "parametrization"), ("label", "A"), ("parametrization_path", "tab.section.a"),
             ("message", "field of Beam")],
            [("source", "parametrization"), ("label", "B"), ("parametrization_path", "tab.section.b"),
             ("message", None)],
            [("source", "parametrization"), ("label", "Tab"), ("parametrization_path", "tab"), ("message", "tab")],
            [("source", "parametrization"), ("label", "C"), ("parametrization_path", "c"),
             ("message", "field of Beam")],
        ]
        tab = members[0]
        assert tab["visible"] is None and tab["callback_exceptions"] == [{"origin": "visible", "message": "tab"}]
        section = tab["content"][0]
        assert section["visible"] is True and section["callback_exceptions"] == []
        assert section["content"][0]["callback_exceptions"] == [{"origin": "visible", "message": "field of Beam"}]
        assert len(caplog.records) == 4

    def test_callbacks_receive_the_parameter_set_and_the_entity(self):
        seen = []

        def visible(**kwargs):
            seen.append(kwargs)
            return kwargs["params"].page.toggle

        class Form(Parametrization):
            page = Page("Page", visible=visible)
            page.toggle = BooleanField("Toggle")
            page.value = NumberField("Value", visible=visible)

        params = Munch(page=Munch(toggle=False, value=1))
        members, _ = Form()._generate(params, **IDS)
        assert [m["visible"] for m in [members[0], *members[0]["content"]]] == [False, True, False]
        assert seen == [{"params": params, **IDS}] * 2
