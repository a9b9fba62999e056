"""The form tree: the form root, the attribute store of containers, pages, steps, tabs and sections."""

import abc
import inspect
import logging
import re
import warnings
from collections import OrderedDict

import pytest
from munch import Munch

from quenyx import parametrization as qp
from quenyx.core import _EntityTypeSettings, _OrderedClass
from quenyx.errors import UserError
from quenyx.parametrization import (
    And,
    BooleanField,
    FunctionLookup,
    IsEqual,
    Lookup,
    NumberField,
    Page,
    Parametrization,
    QuenyxParametrization,
    Section,
    Step,
    Tab,
)

from .documents import same_document

IDS = {"entity_id": 7, "entity_name": "Bridge", "workspace_id": 3}


def describe(form_class, **kwargs):
    return form_class()._generate_entity_type(**kwargs)


def evaluate(form_class, params=None):
    return form_class()._generate(Munch(params or {}), **IDS)


def group(type_, name, title, *, description=None, content=(), **extra):
    """A container's static description."""
    doc = {"title": title, "type": type_, "name": name, "description": description,
           "parametrization_path": name, "content": list(content), "visible": None}
    doc.update(extra)
    return doc


def step_doc(name, title, *, content=(), views=(), width=None, previous_label=None, next_label=None,
             has_on_next=False, enabled=None, description=None):
    return {"title": title, "type": "step", "name": name, "description": description,
            "parametrization_path": name, "content": list(content), "views": list(views), "width": width,
            "previous_label": previous_label, "next_label": next_label, "has_on_next": has_on_next,
            "enabled": enabled}


def raising(error):
    """A callback of the form that raises `error`."""

    def callback(params, **kwargs):
        raise error

    return callback


def state(doc, *, visible=True, failures=()):
    """A container's member state from its static description."""
    out = dict(doc)
    out["visible"] = visible
    out["callback_exceptions"] = list(failures)
    return out


@pytest.fixture
def no_warnings():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        yield


# ---- declarations --------------------------------------------------------------------------------


class TestDeclarations:
    @pytest.mark.parametrize(
        "cls, bases, metaclass",
        [
            ("_AttrGroup", (object,), type),
            ("Parametrization", (object,), _OrderedClass),
            ("_Group", ("_AttrGroup",), type),
            ("Page", ("_Group",), type),
            ("Step", ("Page",), type),
            ("Tab", ("_Group",), type),
            ("Section", ("_Group",), type),
        ],
    )
    def test_bases_and_metaclass(self, cls, bases, metaclass):
        cls = getattr(qp, cls)
        assert cls.__bases__ == tuple(getattr(qp, b) if isinstance(b, str) else b for b in bases)
        assert type(cls) is metaclass
        assert cls.__module__ == "quenyx.parametrization"

    def test_alias_is_the_form_root_itself(self):
        assert QuenyxParametrization is Parametrization
        assert "QuenyxParametrization" in qp.__all__

        class Form(QuenyxParametrization):
            field = Tab("Tab")

        assert isinstance(Form(), Parametrization) and Form.__fields__ == ("field",)

    @pytest.mark.parametrize(
        "member, text",
        [
            ("_AttrGroup.__init__", "(self) -> 'None'"),
            ("_AttrGroup.__getattr__", "(self, name: 'str') -> 'Any'"),
            ("_AttrGroup.__setattr__", "(self, name: 'str', value: 'Any') -> 'None'"),
            ("Parametrization.__init__", "(self, *, width: 'int' = None) -> 'None'"),
            ("Parametrization._validate_field_name", "(self, parametrization: 'list') -> 'None'"),
            ("Parametrization._generate_entity_type",
             "(self, *, view_methods: 'Optional[OrderedDict]' = None, settings: 'Optional[_EntityTypeSettings]' = "
             "None) -> 'list'"),
            ("Parametrization._generate",
             "(self, params: 'Munch', entity_id: 'int', entity_name: 'str', workspace_id: 'int') "
             "-> 'tuple[list, list]'"),
            ("_Group.__init__",
             "(self, title: 'str', description: 'str' = None, "
             "visible: 'Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]' = True) -> 'None'"),
            ("_Group._validate", "(self, name: 'str', *, view_methods: 'OrderedDict') -> 'None'"),
            ("_Group._generate_entity_type",
             "(self, name: 'str', *, view_methods: 'Optional[OrderedDict]' = None, "
             "settings: 'Optional[_EntityTypeSettings]' = None) -> 'dict'"),
            ("_Group._generate",
             "(self, name: 'str', params: 'Munch', *, entity_id: 'int', entity_name: 'str', workspace_id: 'int') "
             "-> 'Dict[str, Union[dict, list]]'"),
            ("Page.__init__",
             "(self, title: 'str', *, views: 'Union[str, Sequence[str]]' = None, description: 'str' = None, "
             "visible: 'Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]' = True, width: 'int' = None) "
             "-> 'None'"),
            ("Step.__init__",
             "(self, title: 'str', *, views: 'Union[str, Sequence[str]]' = None, description: 'str' = None, "
             "enabled: 'Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]' = True, "
             "previous_label: 'str' = None, next_label: 'str' = None, on_next: 'Callable' = None, "
             "width: 'int' = None) -> 'None'"),
            ("Step._handle_step_enabled_constraint",
             "(constraint: 'Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]', params: 'Munch', *, "
             "entity_id: 'int', entity_name: 'str', workspace_id: 'int') -> 'Tuple[Optional[bool], Optional[dict]]'"),
            ("Step._get_step_enabled",
             "(operand: 'Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]', params: 'Munch', *, "
             "entity_id: 'int', entity_name: 'str', workspace_id: 'int') -> 'bool'"),
            ("Tab.__init__",
             "(self, title: 'str', *, description: 'str' = None, "
             "visible: 'Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]' = True) -> 'None'"),
            ("Tab._validate", "(self, name: 'str', **__: 'Any') -> 'None'"),
            ("Section.__init__",
             "(self, title: 'str', *, description: 'str' = None, initially_expanded: 'Optional[bool]' = None, "
             "visible: 'Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]' = True) -> 'None'"),
            ("Section._validate", "(self, name: 'str', **__: 'Any') -> 'None'"),
        ],
    )
    def test_signatures(self, member, text):
        owner, name = member.split(".")
        assert str(inspect.signature(getattr(getattr(qp, owner), name))) == text

    @pytest.mark.parametrize(
        "owner, own_members",
        [
            ("_AttrGroup", ["__init__", "__getattr__", "__setattr__"]),
            ("Parametrization", ["__init__", "_validate_field_name", "_generate_entity_type", "_generate"]),
            ("_Group", ["__init__", "_type", "_validate", "_generate_entity_type", "_generate"]),
            ("Page", ["__init__", "_type", "_validate", "_generate_entity_type"]),
            ("Step", ["__init__", "_type", "_generate_entity_type", "_generate", "_handle_step_enabled_constraint",
                      "_get_step_enabled"]),
            ("Tab", ["__init__", "_type", "_validate"]),
            ("Section", ["__init__", "_type", "_validate", "_generate_entity_type"]),
        ],
    )
    def test_own_members_in_source_order(self, owner, own_members):
        names = [n for n in vars(getattr(qp, owner)) if n not in ("__module__", "__qualname__", "__doc__",
                                                                  "__dict__", "__weakref__", "__fields__",
                                                                  "__abstractmethods__", "_abc_impl")]
        assert names == own_members

    def test_member_kinds(self):
        assert isinstance(vars(Step)["_handle_step_enabled_constraint"], classmethod)
        assert isinstance(vars(Step)["_get_step_enabled"], staticmethod)
        assert isinstance(vars(qp._Group)["_type"], property)
        assert vars(qp._Group)["_type"].fget.__isabstractmethod__
        assert vars(qp._Group)["_validate"].__isabstractmethod__
        assert Step._validate is Page._validate
        assert Tab._generate_entity_type is qp._Group._generate_entity_type
        assert Section._generate is Page._generate is qp._Group._generate

    @pytest.mark.parametrize("cls, type_", [(Page, "page"), (Step, "step"), (Tab, "tab"), (Section, "section")])
    def test_type_is_a_class_attribute(self, cls, type_):
        assert vars(cls)["_type"] == type_ and cls._type == type_

    def test_group_base_leaves_type_and_validate_unimplemented(self):
        class Plain(qp._Group):
            pass

        plain = Plain("Title")
        with pytest.raises(NotImplementedError) as info:
            plain._type
        assert info.value.args == ()
        with pytest.raises(NotImplementedError):
            plain._validate("plain", view_methods=[])
        with pytest.raises(NotImplementedError):
            Plain("Title", description="x" * 201)

    def test_documentation(self):
        for cls in (Parametrization, Page, Step):
            assert cls.__doc__ and "::" in cls.__doc__
        for cls in (qp._Group, Tab, Section, qp._AttrGroup):
            assert cls.__doc__ is None
        assert "::version(v14.7.0)" in Page.__init__.__doc__
        assert "::version(v14.11.0)" in Step.__init__.__doc__ and "::version(v13.7.0)" in Step.__init__.__doc__
        assert "::version(v14.21.0)" in Section.__init__.__doc__
        for member in (Parametrization._generate, Step._handle_step_enabled_constraint, Step._get_step_enabled):
            assert member.__doc__

    @pytest.mark.parametrize(
        "make, message",
        [
            (lambda: Parametrization(50), "takes 1 positional argument but 2 were given"),
            (lambda: Page("P", "view"), "takes 2 positional arguments but 3 were given"),
            (lambda: Step("S", "view"), "takes 2 positional arguments but 3 were given"),
            (lambda: Tab("T", "description"), "takes 2 positional arguments but 3 were given"),
            (lambda: Section("S", "description"), "takes 2 positional arguments but 3 were given"),
            (lambda: Step("S", visible=False), "got an unexpected keyword argument 'visible'"),
            (lambda: qp._AttrGroup(1), "takes 1 positional argument but 2 were given"),
            (lambda: Page(), "missing 1 required positional argument: 'title'"),
        ],
    )
    def test_argument_rules(self, make, message):
        with pytest.raises(TypeError, match=re.escape(message)):
            make()

    def test_group_takes_description_and_visible_by_position(self):
        class Plain(qp._Group):
            _type = "plain"

        plain = Plain("Title", "Help", False)
        assert (plain._title, plain._description, plain._visible) == ("Title", "Help", False)


# ---- _AttrGroup --------------------------------------------------------------------------------


class TestAttrGroup:
    def test_attributes_live_in_one_ordered_dict_in_first_assignment_order(self):
        tab = Tab("Tab")
        tab.b = Section("B")
        tab.a = Section("A")
        replacement = Section("B2")
        tab.b = replacement
        assert type(tab._attrs) is OrderedDict
        assert list(tab._attrs) == ["_title", "_description", "_visible", "b", "a"]
        assert tab.b is replacement and tab._attrs["b"] is replacement
        assert vars(tab) == {"_attrs": tab._attrs}

    def test_missing_name_is_an_attribute_error_with_the_name_and_no_context(self):
        tab = Tab("Tab")
        with pytest.raises(AttributeError) as info:
            tab.input_1
        assert info.value.args == ("input_1",)
        assert info.value.__context__ is None
        assert getattr(tab, "input_1", "fallback") == "fallback"

    def test_class_attributes_are_found_without_the_store(self):
        tab = Tab("Tab")
        assert tab._type == "tab" and "_type" not in tab._attrs

    def test_object_without_store_raises_instead_of_recursing(self):
        raw = Tab.__new__(Tab)
        with pytest.raises(AttributeError, match="_attrs"):
            raw._attrs
        with pytest.raises(AttributeError, match="_attrs"):
            raw.anything

    def test_store_can_be_replaced_through_setattr(self):
        group = qp._AttrGroup()
        group._attrs = OrderedDict(x=1)
        assert group.x == 1 and vars(group) == {"_attrs": {"x": 1}}

    def test_container_holding_itself_fails_cleanly(self):
        class Form(Parametrization):
            tab = Tab("Tab")

        Form.tab.again = Form.tab
        with pytest.raises(RecursionError):
            describe(Form)
        with pytest.raises(RecursionError):
            evaluate(Form)

    def test_copy_keeps_the_members(self):
        import copy

        tab = Tab("Tab")
        tab.section = Section("Section")
        clone = copy.deepcopy(tab)
        assert list(clone._attrs) == list(tab._attrs) and clone.section._title == "Section"


# ---- form root ---------------------------------------------------------------------------------


class TestParametrizationWidth:
    @pytest.mark.parametrize("width", [20, 50, 80])
    def test_accepted(self, width):
        assert Parametrization(width=width)._width == width

    def test_absent(self):
        assert Parametrization()._width is None

    @pytest.mark.parametrize("width", [True, 50.0, "50", 10**30 * 1.0])
    def test_wrong_type(self, width):
        with pytest.raises(TypeError) as info:
            Parametrization(width=width)
        assert str(info.value) == "Parametrization input argument 'width' should be of type 'int'."

    @pytest.mark.parametrize("width", [19, 81, -50, 10**30])
    def test_out_of_range(self, width):
        with pytest.raises(ValueError) as info:
            Parametrization(width=width)
        assert str(info.value) == "Parametrization input argument 'width' should be between 20 and 80."


class TestParametrizationRoot:
    def test_empty_form(self):
        class Form(Parametrization):
            _options = ["a", "b"]

        assert describe(Form) == []
        assert evaluate(Form) == ([], [])

    def test_private_attributes_are_no_members(self):
        class Form(Parametrization):
            _hidden_tab = Tab("Hidden")
            tab = Tab("Shown")

        assert [d["name"] for d in describe(Form)] == ["tab"]
        members, entries = evaluate(Form)
        assert [m["name"] for m in members] == ["tab"]

    def test_description_of_a_nested_form_in_declaration_order(self):
        class Form(Parametrization):
            tab_2 = Tab("Second", description="Help")
            tab_2.section_1 = Section("Inner", initially_expanded=True)
            tab_1 = Tab("First")

        expected = [
            group("tab", "tab_2", "Second", description="Help", content=[
                group("section", "tab_2.section_1", "Inner", initially_expanded=True),
            ]),
            group("tab", "tab_1", "First"),
        ]
        assert same_document(describe(Form), expected)

    def test_evaluated_state_of_a_nested_form(self):
        class Form(Parametrization):
            tab = Tab("Tab", visible=IsEqual(Lookup("tab.x"), 5))
            tab.section = Section("Section", visible=False)

        result = evaluate(Form, {"tab": {"x": 5}})
        section = state(group("section", "tab.section", "Section", initially_expanded=None), visible=False)
        expected = state(group("tab", "tab", "Tab", content=[section]))
        assert isinstance(result, tuple)
        assert same_document(result, ([expected], []))

    def test_members_and_form_share_the_class_objects(self):
        class Form(Parametrization):
            tab = Tab("Tab")

        assert Form().tab is Form.tab is Form(width=30).tab

    def test_repeated_calls_give_equal_documents(self):
        class Form(Parametrization):
            page = Page("Page", views=["a", "b"])
            page.tab = Tab("Tab")

        form = Form()
        first = form._generate_entity_type()
        form._generate(Munch(), **IDS)
        assert form._generate_entity_type() == first
        assert form._generate(Munch(), **IDS) == form._generate(Munch(), **IDS)

    def test_generate_takes_its_arguments_by_position_too(self):
        class Form(Parametrization):
            tab = Tab("Tab")

        assert Form()._generate(Munch(), 1, "name", 2) == Form()._generate(
            params=Munch(), entity_id=1, entity_name="name", workspace_id=2)


class TestForbiddenNames:
    @pytest.mark.parametrize("forbidden", ["name", "filename"])
    def test_top_level_member_under_a_forbidden_name(self, forbidden):
        Form = _OrderedClass("Form", (Parametrization,), {forbidden: Tab("Tab")})
        with pytest.raises(ValueError) as info:
            describe(Form)
        assert str(info.value) == f"Not allowed to use '{forbidden}' as field name."
        assert evaluate(Form)[0][0]["name"] == forbidden

    def test_dotted_child_name_passes(self):
        class Form(Parametrization):
            tab_1 = Tab("Tab")

        Form.tab_1.name = Section("Section")
        assert describe(Form)[0]["content"][0]["name"] == "tab_1.name"

    @pytest.mark.parametrize(
        "descriptions, message",
        [
            ([{"name": "a"}, {"name": "b", "content": [{"name": "c", "content": [{"name": "filename"}]}]}],
             "Not allowed to use 'filename' as field name."),
            ([{"name": "a", "content": [{"name": "name"}]}, {"name": "filename"}],
             "Not allowed to use 'name' as field name."),
            ([{"type": "lineBreak"}, {"name": "ok", "arrayItems": [{"name": "name"}],
                                      "column_fields": [{"name": "filename"}]}], None),
            ([], None),
        ],
    )
    def test_walk_goes_depth_first_through_content_only(self, descriptions, message):
        form = Parametrization()
        if message is None:
            assert form._validate_field_name(descriptions) is None
        else:
            with pytest.raises(ValueError, match=re.escape(message)):
                form._validate_field_name(descriptions)

    def test_cyclic_content_fails_cleanly(self):
        node = {"name": "loop"}
        node["content"] = [node]
        with pytest.raises(RecursionError):
            Parametrization()._validate_field_name([node])

    def test_nesting_error_comes_before_a_forbidden_name(self):
        tab = Tab("Tab")
        tab.inner = Tab("Inner")
        Form = _OrderedClass("Form", (Parametrization,), {"tab": tab, "filename": Tab("File")})
        with pytest.raises(TypeError, match=re.escape("Not allowed to add a Tab as attribute of a Tab ('tab.inner')")):
            describe(Form, view_methods=[])
        with pytest.raises(ValueError, match="filename"):
            describe(Form)

    def test_evaluation_never_checks_names(self):
        Form = _OrderedClass("Form", (Parametrization,), {"filename": Tab("File")})
        assert evaluate(Form)[0][0]["name"] == "filename"


class FixedMember:
    """A member of an app's own making that answers the member protocol with fixed entries."""

    def __init__(self, entries):
        self.entries = entries

    def _generate_entity_type(self, name, **kwargs):
        return {"name": name, "type": "custom"}

    def _generate(self, name, params, **kwargs):
        return {"parametrization": {"name": name}, "callback_exceptions": self.entries}


class TestCallbackEntries:
    def test_entries_are_tagged_with_their_source_in_member_order(self):
        def fails(params, **kwargs):
            raise UserError(f"hidden for {kwargs['entity_name']}")

        class Form(Parametrization):
            first = Tab("First", visible=fails)
            second = Tab("Second")
            second.section_a = Section("A", visible=raising(RuntimeError("bug")))
            second.section_b = Section("B", visible=fails)

        members, entries = evaluate(Form)
        assert [list(e.items()) for e in entries] == [
            [("source", "parametrization"), ("label", "First"), ("parametrization_path", "first"),
             ("message", "hidden for Bridge")],
            [("source", "parametrization"), ("label", "A"), ("parametrization_path", "second.section_a"),
             ("message", None)],
            [("source", "parametrization"), ("label", "B"), ("parametrization_path", "second.section_b"),
             ("message", "hidden for Bridge")],
        ]

    def test_a_members_own_source_replaces_the_default_in_first_place(self):
        own = {"label": "L", "source": "mine", "parametrization_path": "p", "message": "m"}

        class Form(Parametrization):
            custom = FixedMember([own])

        members, entries = evaluate(Form)
        assert [list(e.items()) for e in entries] == [
            [("source", "mine"), ("label", "L"), ("parametrization_path", "p"), ("message", "m")]]
        assert own == {"label": "L", "source": "mine", "parametrization_path": "p", "message": "m"}
        assert list(own) == ["label", "source", "parametrization_path", "message"]

    def test_any_member_of_the_protocol_takes_part(self):
        class Form(Parametrization):
            custom = FixedMember([])

        assert describe(Form) == [{"name": "custom", "type": "custom"}]
        assert evaluate(Form) == ([{"name": "custom"}], [])


# ---- containers ----------------------------------------------------------------------------------


CONTAINERS = [
    pytest.param(lambda **kw: Page("Box", **kw), "page", id="page"),
    pytest.param(lambda **kw: Tab("Box", **kw), "tab", id="tab"),
    pytest.param(lambda **kw: Section("Box", **kw), "section", id="section"),
]


class TestContainerConstruction:
    @pytest.mark.parametrize("make, type_", CONTAINERS)
    def test_description_limit(self, make, type_):
        assert make(description="x" * 200)._description == "x" * 200
        with pytest.raises(ValueError) as info:
            make(description="x" * 201)
        assert str(info.value) == (
            f"The 'description' in {type_} 'Box' exceeds the maximum number of characters (201 / 200)")

    @pytest.mark.parametrize("make, type_", CONTAINERS)
    def test_visibility_callback_must_take_kwargs(self, make, type_):
        def with_kwargs(params, **kwargs):
            return True

        def with_kw(params, **kw):
            return True

        def plain(params):
            return True

        assert make(visible=with_kwargs)._visible is with_kwargs
        for callback in (with_kw, plain):
            with pytest.raises(TypeError) as info:
                make(visible=callback)
            assert str(info.value) == (
                f"Signature of callback function '{callback.__name__}' in field 'Box' should be of format "
                "func(..., **kwargs)")

    @pytest.mark.parametrize("make, type_", CONTAINERS)
    def test_settings_are_the_first_private_entries(self, make, type_):
        visible = Lookup("toggle")
        box = make(description="Help", visible=visible)
        assert list(box._attrs.items())[:3] == [("_title", "Box"), ("_description", "Help"), ("_visible", visible)]

    def test_constructor_order_of_settings(self):
        assert list(Page("P")._attrs) == ["_title", "_description", "_visible", "_width", "_views"]
        assert list(Step("S")._attrs) == ["_title", "_description", "_visible", "_width", "_views",
                                          "_previous_label", "_next_label", "_on_next", "_enabled"]
        assert list(Section("S")._attrs) == ["_title", "_description", "_visible", "_initially_expanded"]
        assert list(Tab("T")._attrs) == ["_title", "_description", "_visible"]


class TestContainerEvaluation:
    def test_hidden_container_still_evaluates_its_children(self):
        class Form(Parametrization):
            tab = Tab("Tab", visible=False)
            tab.section = Section("Section", visible=raising(UserError("inner failed")))

        members, entries = evaluate(Form)
        section = state(group("section", "tab.section", "Section", initially_expanded=None), visible=None,
                        failures=[{"origin": "visible", "message": "inner failed"}])
        assert same_document(members, [state(group("tab", "tab", "Tab", content=[section]), visible=False)])
        assert [e["parametrization_path"] for e in entries] == ["tab.section"]

    @pytest.mark.parametrize(
        "error, message",
        [(UserError("Not now"), "Not now"), (ValueError("internal"), None), (KeyError("x"), None)],
    )
    def test_failing_visibility_callback(self, error, message, caplog):
        received = []

        def visible(**kwargs):
            received.append(kwargs)
            raise error

        class Form(Parametrization):
            tab = Tab("Tab", visible=visible)

        params = Munch(a=1)
        with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
            members, entries = Form()._generate(params, **IDS)
        assert received == [{"params": params, **IDS}]
        assert same_document(members, [state(group("tab", "tab", "Tab"), visible=None,
                                             failures=[{"origin": "visible", "message": message}])])
        assert same_document(entries, [{"source": "parametrization", "label": "Tab", "parametrization_path": "tab",
                                        "message": message}])
        [record] = caplog.records
        assert record.name == "quenyx.parametrization" and record.getMessage() == ""
        assert record.exc_info[1] is error

    def test_an_apps_own_descriptions_run_as_often_inside_the_evaluated_state(self):
        calls = []

        class Counted(FixedMember):
            def _generate_entity_type(self, name, **kwargs):
                calls.append(name)
                return super()._generate_entity_type(name, **kwargs)

        class Form(Parametrization):
            tab = Tab("Tab")
            tab.section = Section("Section")
            tab.section.custom = Counted([])

        evaluate(Form)
        # Once in the tab's own description, once in the section's; never by the member itself.
        assert calls == ["tab.section.custom", "tab.section.custom"]

    def test_an_apps_container_description_sees_its_childrens_descriptions(self):
        seen = []

        class CountingSection(Section):
            def _generate_entity_type(self, name, **kwargs):
                description = super()._generate_entity_type(name, **kwargs)
                seen.append([child["type"] for child in description["content"]])
                return description

        class Form(Parametrization):
            tab = Tab("Tab")
            tab.section = CountingSection("Section")
            tab.section.length = NumberField("Length")
            tab.section.flag = BooleanField("Flag")

        members, _ = evaluate(Form, {"tab": {"section": {"length": 1, "flag": True}}})
        assert seen == [["number", "toggle"], ["number", "toggle"]]
        section = members[0]["content"][0]
        assert [child["visible"] for child in section["content"]] == [True, True]

    def test_a_keyboard_interrupt_is_not_swallowed(self):
        def visible(**kwargs):
            raise KeyboardInterrupt

        class Form(Parametrization):
            tab = Tab("Tab", visible=visible)

        with pytest.raises(KeyboardInterrupt):
            evaluate(Form)

    @pytest.mark.parametrize(
        "visible, params, expected",
        [
            (True, {}, True),
            (Lookup("flag"), {"flag": False}, False),
            (And(Lookup("a"), Lookup("b")), {"a": True, "b": True}, True),
            (FunctionLookup(lambda x: x > 2, Lookup("n")), {"n": 3}, True),
            (lambda params, **kwargs: params.n == 1, {"n": 1}, True),
        ],
    )
    def test_visibility_operands(self, visible, params, expected, no_warnings):
        class Form(Parametrization):
            tab = Tab("Tab", visible=visible)

        members, entries = evaluate(Form, params)
        assert members[0]["visible"] is expected and entries == []

    @pytest.mark.parametrize(
        "visible, message",
        [
            (Lookup("missing"), "Operand 'Lookup(missing)' that is used to set visibility of an input field points "
                                "to a target which cannot be found in the parametrization"),
            (Lookup("number"), "Operand 'Lookup('number')' that is used to set visibility of an input field does "
                               "not evaluate to a boolean"),
        ],
    )
    def test_doubtful_visibility_warns_and_shows(self, visible, message):
        class Form(Parametrization):
            section = Section("Section", visible=visible)

        with pytest.warns(UserWarning, match=re.escape(message)):
            members, entries = evaluate(Form, {"number": 3})
        assert members[0]["visible"] is True and entries == []


# ---- pages and steps -----------------------------------------------------------------------------


class TestPageConstruction:
    @pytest.mark.parametrize("cls", [Page, Step])
    @pytest.mark.parametrize(
        "views, expected",
        [
            (lambda: None, []),
            (lambda: "view_data", ["view_data"]),
            (lambda: ("a", "b"), ["a", "b"]),
            (lambda: ["b", "a"], ["b", "a"]),
            (lambda: (name for name in ["x", "y"]), ["x", "y"]),
            (lambda: [], []),
        ],
    )
    def test_views(self, cls, views, expected):
        assert cls("P", views=views())._views == expected

    def test_views_list_is_a_new_list(self):
        views = ["a"]
        page = Page("P", views=views)
        assert page._views == views and page._views is not views

    @pytest.mark.parametrize("cls", [Page, Step])
    @pytest.mark.parametrize("views, type_text", [(5, "<class 'int'>"), (2.5, "<class 'float'>")])
    def test_views_of_another_type(self, cls, views, type_text):
        with pytest.raises(TypeError) as info:
            cls("P", views=views)
        assert str(info.value) == (
            f"Page/Step input 'views' should be of type 'str' or 'Sequence[str]', got {type_text}")

    @pytest.mark.parametrize("cls", [Page, Step])
    @pytest.mark.parametrize(
        "width, error, message",
        [
            (True, TypeError, "Page/Step input argument 'width' should be of type 'int'."),
            (50.0, TypeError, "Page/Step input argument 'width' should be of type 'int'."),
            (19, ValueError, "Page/Step input argument 'width' should be between 20 and 80."),
            (81, ValueError, "Page/Step input argument 'width' should be between 20 and 80."),
        ],
    )
    def test_refused_width(self, cls, width, error, message):
        with pytest.raises(error) as info:
            cls("P", width=width)
        assert str(info.value) == message

    @pytest.mark.parametrize("cls", [Page, Step])
    @pytest.mark.parametrize("width", [20, 80, None])
    def test_accepted_width(self, cls, width):
        assert cls("P", width=width)._width == width


class TestStepConstruction:
    @pytest.mark.parametrize("label", ["previous_label", "next_label"])
    def test_label_limit(self, label):
        assert getattr(Step("S", **{label: "x" * 30}), "_" + label) == "x" * 30
        assert getattr(Step("S", **{label: ""}), "_" + label) == ""
        with pytest.raises(ValueError) as info:
            Step("Step one", **{label: "x" * 31})
        assert str(info.value) == (
            f"The '{label}' in step 'Step one' exceeds the maximum number of characters (31 / 30)")

    def test_description_limit_names_the_step(self):
        with pytest.raises(ValueError, match=re.escape("The 'description' in step 'S' exceeds")):
            Step("S", description="x" * 201)

    @pytest.mark.parametrize("argument", ["on_next", "enabled"])
    def test_callbacks_must_take_kwargs(self, argument):
        def check(params):
            return True

        with pytest.raises(TypeError) as info:
            Step("Step one", **{argument: check})
        assert str(info.value) == (
            f"Signature of `{argument}` callback 'check' in Step 'Step one' should be of format func(..., **kwargs)")

    def test_callbacks_with_kwargs_and_constants_are_stored(self):
        def check(params, **kwargs):
            return True

        step = Step("S", on_next=check, enabled=check)
        assert step._on_next is check and step._enabled is check
        constraint = IsEqual(Lookup("x"), 1)
        assert Step("S", enabled=constraint)._enabled is constraint
        assert Step("S", enabled=False)._enabled is False
        assert Step("S")._visible is True

    def test_truthy_on_next_that_is_no_callable_is_refused(self):
        with pytest.raises(TypeError, match="is not a callable object"):
            Step("S", on_next="next")


class TestPageDescriptions:
    def test_page_and_step_documents(self):
        def on_next(params, **kwargs):
            pass

        class Form(Parametrization):
            page = Page("Input", views="view_data", description="Help", width=30)
            page.tab = Tab("Tab")
            step = Step("Step", views=("a", "b"), previous_label="Back", next_label="On", on_next=on_next,
                        enabled=Lookup("go"), width=80)
            step.section = Section("Section")

        expected = [
            group("page", "page", "Input", description="Help", content=[group("tab", "page.tab", "Tab")],
                  views=["view_data"], width=30),
            step_doc("step", "Step", views=["a", "b"], width=80, previous_label="Back", next_label="On",
                     has_on_next=True,
                     content=[group("section", "step.section", "Section", initially_expanded=None)]),
        ]
        assert same_document(describe(Form), expected)
        assert describe(Form)[0]["views"] is Form.page._views

    def test_page_and_step_states(self, no_warnings):
        class Form(Parametrization):
            page = Page("Input", visible=Lookup("show"))
            step = Step("Step", enabled=Lookup("go"))
            step.tab = Tab("Tab")
            off = Step("Off", enabled=False)

        members, entries = evaluate(Form, {"show": False, "go": True})
        expected = [
            state(group("page", "page", "Input", views=[], width=None), visible=False),
            step_doc("step", "Step", content=[state(group("tab", "step.tab", "Tab"))], enabled=True),
            step_doc("off", "Off", enabled=False),
        ]
        assert same_document(members, expected) and entries == []

    def test_step_never_shows_visible_or_its_own_callback_exceptions(self):
        class Form(Parametrization):
            step = Step("Step")

        assert "visible" not in describe(Form)[0] and "callback_exceptions" not in describe(Form)[0]
        member = evaluate(Form)[0][0]
        assert "visible" not in member and "callback_exceptions" not in member


class TestStepEnabled:
    @pytest.mark.parametrize(
        "error, message",
        [(UserError("Complete step 1 first"), "Complete step 1 first"), (ValueError("bug"), None)],
    )
    def test_failing_enabled_callback(self, error, message, caplog):
        received = []

        def enabled(params, **kwargs):
            received.append(kwargs)
            raise error

        class Form(Parametrization):
            step_1 = Step("One")
            step_1.tab = Tab("Tab", visible=enabled)
            step_2 = Step("Two", enabled=enabled)

        with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
            members, entries = evaluate(Form)
        assert received == [IDS, IDS]
        assert members[1]["enabled"] is None
        assert list(members[1]) == list(step_doc("step_2", "Two"))
        assert same_document(entries, [
            {"source": "parametrization", "label": "Tab", "parametrization_path": "step_1.tab", "message": message},
            {"source": "parametrization", "label": "Two", "parametrization_path": "step_2", "message": message},
        ])
        assert [r.exc_info[1] for r in caplog.records] == [error, error]
        assert all(r.getMessage() == "" and r.levelno == logging.ERROR for r in caplog.records)

    def test_entries_of_children_come_before_the_steps_own(self):
        class Form(Parametrization):
            step = Step("Step", enabled=raising(UserError("step")))
            step.tab = Tab("Tab", visible=raising(UserError("child")))

        _, entries = evaluate(Form)
        assert [e["message"] for e in entries] == ["child", "step"]

    @pytest.mark.parametrize(
        "operand, message",
        [
            (lambda params, **kwargs: 1, "' that is used to set step enabled property does not evaluate to a "
                                         "boolean, please check your logic. Step will be enabled."),
            (lambda params, **kwargs: None, "does not evaluate to a boolean"),
            (Lookup("number"), "Operand 'Lookup('number')' that is used to set step enabled property does not "
                               "evaluate to a boolean, please check your logic. Step will be enabled."),
            (And(Lookup("number"), True), "Operand '"),
            (Lookup("tab.missing"), "Operand 'Lookup(tab.missing)' that is used to set set step enabled property "
                                    "points to a target which cannot be found in the parametrization, please check "
                                    "your logic. Step will be enabled."),
        ],
    )
    def test_doubtful_enabled_warns_and_enables(self, operand, message, caplog):
        class Form(Parametrization):
            step = Step("Step", enabled=operand)

        with pytest.warns(UserWarning, match=re.escape(message)):
            members, entries = evaluate(Form, {"number": 1, "tab": {}})
        assert members[0]["enabled"] is True and entries == [] and caplog.records == []

    def test_callback_text_form_in_the_warning(self):
        def one(params, **kwargs):
            return 1

        with pytest.warns(UserWarning) as record:
            assert Step._get_step_enabled(one, Munch(), **IDS) is True
        assert str(record[0].message).startswith(f"Operand '{one}' that is used")

    @pytest.mark.parametrize("operand", [True, False])
    def test_booleans_pass_unchanged(self, operand, no_warnings):
        assert Step._get_step_enabled(operand, Munch(), **IDS) is operand

    def test_an_operand_without_evaluation_is_a_failure(self, caplog):
        with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
            outcome = Step._handle_step_enabled_constraint("yes", Munch(), **IDS)
        assert outcome == (None, {"origin": "enabled", "message": None})
        assert isinstance(caplog.records[0].exc_info[1], AttributeError)

    def test_handler_goes_through_the_class_it_is_called_on(self):
        class AlwaysOff(Step):
            @staticmethod
            def _get_step_enabled(operand, params, **kwargs):
                return False

        assert AlwaysOff._handle_step_enabled_constraint(True, Munch(), **IDS) == (False, None)
        assert Step._handle_step_enabled_constraint(True, Munch(), **IDS) == (True, None)


class TestPageValidation:
    def test_views_are_checked_only_with_view_methods(self):
        class Form(Parametrization):
            page = Page("Page", views=["view_data", "view_map"])

        assert describe(Form, view_methods=OrderedDict(view_data=1, view_map=2))[0]["views"] == ["view_data",
                                                                                              "view_map"]
        assert describe(Form)[0]["views"] == ["view_data", "view_map"]
        assert evaluate(Form)[1] == []
        with pytest.raises(ValueError) as info:
            describe(Form, view_methods={"view_data": 1})
        assert str(info.value) == (
            "View method 'view_map' is defined in Page 'page', but could not be found in controller.")

    def test_message_names_the_app_subclass(self):
        class Wizard(Step):
            pass

        class Form(Parametrization):
            step = Wizard("Step", views="missing")

        with pytest.raises(ValueError, match=re.escape("View method 'missing' is defined in Wizard 'step', but")):
            describe(Form, view_methods=[])

    @pytest.mark.parametrize(
        "outer, inner, message",
        [
            (Page, Step, "Not allowed to add a Page/Step as attribute of Page ('outer.inner')"),
            (Step, Page, "Not allowed to add a Page/Step as attribute of Step ('outer.inner')"),
            (Page, Page, "Not allowed to add a Page/Step as attribute of Page ('outer.inner')"),
        ],
    )
    def test_pages_do_not_nest(self, outer, inner, message):
        container = outer("Outer")

        class Form(Parametrization):
            outer = container

        Form.outer.inner = inner("Inner")
        with pytest.raises(TypeError) as info:
            describe(Form, view_methods=[])
        assert str(info.value) == message
        assert describe(Form)[0]["content"][0]["type"] == inner._type
        assert evaluate(Form)[1] == []

    def test_view_error_comes_before_the_nesting_error(self):
        class Form(Parametrization):
            page = Page("Page", views="nowhere")

        Form.page.inner = Page("Inner")
        with pytest.raises(ValueError, match="nowhere"):
            describe(Form, view_methods=[])

    def test_validation_reaches_containers_at_every_depth(self):
        class Form(Parametrization):
            page = Page("Page")
            page.tab = Tab("Tab")

        Form.page.tab.section = Section("Section")
        Form.page.tab.section.deep = Section("Deep")
        with pytest.raises(TypeError, match=re.escape("Section ('page.tab.section.deep')")):
            describe(Form, view_methods=[])


# ---- tabs and sections -------------------------------------------------------------------------


class TestNesting:
    @pytest.mark.parametrize(
        "outer, inner, opening",
        [
            (Tab, Page, "Not allowed to add a Page/Step as attribute of a Tab ('"),
            (Tab, Step, "Not allowed to add a Page/Step as attribute of a Tab ('"),
            (Tab, Tab, "Not allowed to add a Tab as attribute of a Tab ('"),
            (Section, Page, "Not allowed to add a Page/Step as attribute of a Section ('"),
            (Section, Step, "Not allowed to add a Page/Step as attribute of a Section ('"),
            (Section, Tab, "Not allowed to add a Tab as attribute of a Section ('"),
            (Section, Section, "Not allowed to add a Section as attribute of a Section ('"),
        ],
    )
    def test_refused_children(self, outer, inner, opening):
        class Form(Parametrization):
            outer_1 = outer("Outer")

        Form.outer_1.inner = inner("Inner")
        with pytest.raises(TypeError) as info:
            describe(Form, view_methods=[])
        assert str(info.value) == opening + "outer_1.inner')"
        assert evaluate(Form)[1] == []

    @pytest.mark.parametrize("outer, inner", [(Page, Tab), (Page, Section), (Step, Tab), (Tab, Section)])
    def test_allowed_children(self, outer, inner):
        class Form(Parametrization):
            outer_1 = outer("Outer")

        Form.outer_1.inner = inner("Inner")
        assert describe(Form, view_methods=[])[0]["content"][0]["name"] == "outer_1.inner"

    def test_first_refused_child_wins_and_private_entries_are_ignored(self):
        section = Section("Section")
        section._helper = Tab("Private")
        section.a = Tab("A")
        section.b = Section("B")
        with pytest.raises(TypeError, match=re.escape("a Tab as attribute of a Section ('s.a')")):
            section._validate("s", view_methods=[])
        assert Tab("T")._validate("t", view_methods=None, anything=1) is None

    def test_private_child_is_neither_described_nor_evaluated(self):
        class Form(Parametrization):
            tab = Tab("Tab")

        Form.tab._extra = Section("Extra", visible=raising(UserError("never")))
        assert describe(Form, view_methods=[])[0]["content"] == []
        members, entries = evaluate(Form)
        assert members[0]["content"] == [] and entries == []


class TestSectionExpansion:
    def test_explicit_expansion_sets_the_form_wide_setting(self):
        class Form(Parametrization):
            tab = Tab("Tab")
            tab.closed = Section("Closed", initially_expanded=False)
            tab.plain = Section("Plain")
            open_ = Section("Open", initially_expanded=True)

        settings = _EntityTypeSettings()
        descriptions = describe(Form, settings=settings)
        assert settings.section_expansion_setting == "local-per-section"
        assert [s["initially_expanded"] for s in descriptions[0]["content"]] == [False, None]
        assert descriptions[1]["initially_expanded"] is True
        assert list(descriptions[1]) == ["title", "type", "name", "description", "parametrization_path",
                                         "content", "visible", "initially_expanded"]

    def test_sections_without_expansion_leave_the_setting_alone(self):
        class Form(Parametrization):
            section = Section("Plain")

        settings = _EntityTypeSettings()
        settings.section_expansion_setting = "all-collapsed"
        describe(Form, settings=settings)
        assert settings.section_expansion_setting == "all-collapsed"

    def test_without_settings_the_description_is_the_same(self):
        class Form(Parametrization):
            section = Section("Closed", initially_expanded=False)

        settings = _EntityTypeSettings()
        assert describe(Form) == describe(Form, settings=settings)

    def test_evaluation_never_touches_settings(self):
        class Form(Parametrization):
            section = Section("Closed", initially_expanded=False)

        members, _ = evaluate(Form)
        assert same_document(members, [state(group("section", "section", "Closed", initially_expanded=False))])
