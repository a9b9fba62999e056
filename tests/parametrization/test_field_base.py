"""The field base `_Field` / `Field`, its evaluated state, and the map-selection interaction."""

import inspect
import json
import logging

import pytest
from munch import Munch

from quenyx import parametrization as qp
from quenyx.errors import UserError

CTX = {"entity_id": 7, "entity_name": "My entity", "workspace_id": 3}


class NoteField(qp.Field):
    """A minimal concrete field, written the way the kit's simple fields are."""

    _type = "note"

    def _generate_entity_type(self, name, **__):
        return {
            "name": self._name or name,
            "description": self._description,
            "parametrization_path": name,
            "type": self._type,
            "ui_name": self._ui_name,
            "prefix": self._prefix,
            "suffix": self._suffix,
            "default": self._default,
            "flex": self._flex,
            "visible": None,
            "callback_exceptions": [],
        }

    def _generate(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None):
        return self._default_generate(
            name, params, entity_id=entity_id, entity_name=entity_name, workspace_id=workspace_id,
            dynamic_array_name=dynamic_array_name,
        )


def as_json(value):
    """JSON text keeps the key order, so equal texts mean equal documents in equal order."""
    return json.dumps(value)


def static_description(name, ui_name, **overrides):
    description = {
        "name": name, "description": None, "parametrization_path": name, "type": "note", "ui_name": ui_name,
        "prefix": None, "suffix": None, "default": None, "flex": None, "visible": None, "callback_exceptions": [],
    }
    description.update(overrides)
    return description


# ---- declarations ------------------------------------------------------------------------------


def test_abstract_bases_cannot_be_instantiated():
    with pytest.raises(TypeError, match="abstract"):
        qp.Interaction("my_view")
    with pytest.raises(TypeError, match="abstract"):
        qp._Field("Label", True, None, None)
    with pytest.raises(TypeError, match="abstract"):
        qp.Field(ui_name="Label")


@pytest.mark.parametrize("defined", [("_generate_entity_type",), ("_generate",), ("_generate_entity_type", "_generate")])
def test_field_subclass_must_define_every_abstract_member(defined):
    members = {name: (lambda self, *a, **k: {}) for name in defined}
    members["_type"] = "partial"
    Partial = type("Partial", (qp.Field,), members)
    if len(defined) == 2:
        assert Partial(ui_name="Label")._type == "partial"
    else:
        with pytest.raises(TypeError, match="abstract"):
            Partial(ui_name="Label")


def test_field_without_type_cannot_be_instantiated():
    class Untyped(qp.Field):
        def _generate_entity_type(self, name, **__):
            return {}

        def _generate(self, name, params, **__):
            return {}

    with pytest.raises(TypeError, match="abstract"):
        Untyped(ui_name="Label")


def test_abstract_members_and_bases():
    assert qp._Field.__bases__ == (qp.ABC,)
    assert qp.Field.__bases__ == (qp._Field,)
    assert qp.Interaction.__bases__ == (qp.ABC,)
    assert qp.MapSelectInteraction.__bases__ == (qp.Interaction,)
    assert qp._Field.__abstractmethods__ == {"_type"}
    assert qp.Field.__abstractmethods__ == {"_type", "_generate_entity_type", "_generate"}
    assert qp.Interaction.__abstractmethods__ == {"__init__", "_type", "_serialize"}
    assert qp.MapSelectInteraction.__abstractmethods__ == frozenset()
    for cls in (qp._Field, qp.Field, qp.Interaction):
        prop = inspect.getattr_static(cls, "_type")
        assert isinstance(prop, property) and prop.fset is None
        assert str(inspect.signature(prop.fget)) == "(self) -> 'str'"
    assert qp.MapSelectInteraction._type == "map_select"
    assert qp._Field.__doc__ and qp.Field.__doc__ is None


def test_field_members_keep_their_order_and_kinds():
    own = [name for name in vars(qp.Field) if name == "__init__" or not name.startswith(("__", "_abc"))]
    assert own == [
        "__init__", "_type", "_handle_visible_constraint", "_get_visibility", "_get_valid_visible_evaluation",
        "_get_min_max", "_get_valid_min_max_evaluation", "_generate_entity_type", "_generate", "_default_generate",
    ]
    kinds = {name: type(inspect.getattr_static(qp.Field, name)).__name__ for name in own}
    assert kinds == {
        "__init__": "function", "_type": "property", "_handle_visible_constraint": "classmethod",
        "_get_visibility": "classmethod", "_get_valid_visible_evaluation": "staticmethod",
        "_get_min_max": "classmethod", "_get_valid_min_max_evaluation": "staticmethod",
        "_generate_entity_type": "function", "_generate": "function", "_default_generate": "function",
    }


@pytest.mark.parametrize(
    "function, text",
    [
        (qp._Field.__init__,
         "(self, ui_name: 'str', visible: 'VisibleType', flex: 'Optional[int]', description: 'Optional[str]')"),
        (qp.Field.__init__,
         "(self, *, ui_name: 'str', name: 'str' = None, prefix: 'str' = None, suffix: 'str' = None, "
         "default: 'Any' = None, flex: 'int' = None, visible: 'VisibleType' = True, description: 'str' = None)"),
        (qp.Field._handle_visible_constraint,
         "(constraint: 'VisibleType', params: 'Munch', dynamic_array_name: 'str' = None, *, entity_id: 'int', "
         "entity_name: 'str', workspace_id: 'int') -> 'Tuple[Optional[Union[bool, List[bool]]], Optional[dict]]'"),
        (qp.Field._get_visibility,
         "(visible: 'VisibleType', params: 'Munch', dynamic_array_name: 'Optional[str]', *, entity_id: 'int', "
         "entity_name: 'str', workspace_id: 'int') -> 'Union[bool, List[bool]]'"),
        (qp.Field._get_valid_visible_evaluation,
         "(operand: 'VisibleType', params: 'Munch', *, entity_id: 'int', entity_name: 'str', "
         "workspace_id: 'int') -> 'Union[bool, List[bool]]'"),
        (qp.Field._get_min_max,
         "(constraint: 'Optional[MinMaxType]', params: 'Munch', dynamic_array_name: 'str' = None, *, "
         "entity_id: 'int', entity_name: 'str', workspace_id: 'int') -> 'Optional[Union[float, list]]'"),
        (qp.Field._get_valid_min_max_evaluation,
         "(operand: 'Union[Lookup, FunctionLookup, RowLookup, Callable]', params: 'Munch', *, entity_id: 'int', "
         "entity_name: 'str', workspace_id: 'int') -> 'Optional[float]'"),
        (qp.Field._generate_entity_type,
         "(self, name: 'str', *, view_methods: 'Optional[OrderedDict]' = None, "
         "settings: 'Optional[_EntityTypeSettings]' = None) -> 'dict'"),
        (qp.Field._generate,
         "(self, name: 'str', params: 'Munch', *, entity_id: 'int', entity_name: 'str', workspace_id: 'int', "
         "dynamic_array_name: 'str' = None) -> 'Dict[str, Union[dict, list]]'"),
        (qp.Field._default_generate,
         "(self, name: 'str', params: 'Munch', *, entity_id: 'int', entity_name: 'str', workspace_id: 'int', "
         "dynamic_array_name: 'str' = None) -> 'dict'"),
        (qp.Interaction.__init__, "(self, view: 'str', selection: 'Sequence[str]' = None)"),
        (qp.Interaction._serialize, "(self) -> 'dict'"),
        (qp.MapSelectInteraction.__init__,
         "(self, view: 'str', *, selection: 'Sequence[str]' = None, min_select: 'int' = 1, max_select: 'int' = None)"),
    ],
)
def test_signatures(function, text):
    assert str(inspect.signature(function)) == text


def test_evaluation_methods_are_called_on_the_class_or_statically():
    field = NoteField(ui_name="Label")
    # Static: no object or class is bound; class methods bind the class, also through an instance.
    assert field._get_valid_visible_evaluation(False, Munch(), **CTX) is False
    assert field._get_visibility.__self__ is NoteField
    assert qp.Field._handle_visible_constraint.__self__ is qp.Field
    with pytest.raises(TypeError):
        qp.Field._get_visibility(True, Munch(), **CTX)  # dynamic_array_name has no default


def test_field_arguments_are_keyword_only():
    with pytest.raises(TypeError, match="positional"):
        NoteField("Label")
    with pytest.raises(TypeError, match="ui_name"):
        NoteField()
    with pytest.raises(TypeError, match="unexpected keyword"):
        NoteField(ui_name="Label", min=3)


# ---- construction ------------------------------------------------------------------------------


def test_constructor_stores_every_argument_unchanged():
    visible = qp.Lookup("toggle")
    field = NoteField(ui_name="Length", name="stored.length", prefix="~", suffix="mm", default=4.5, flex=50,
                      visible=visible, description="The length")
    assert (field._ui_name, field._name, field._prefix, field._suffix, field._default, field._flex,
            field._description) == ("Length", "stored.length", "~", "mm", 4.5, 50, "The length")
    assert field._visible is visible
    assert list(vars(field)) == ["_ui_name", "_visible", "_description", "_flex", "_name", "_prefix", "_suffix",
                                 "_default"]


def test_description_length_limit():
    assert NoteField(ui_name="Label", description="x" * 200)._description == "x" * 200
    assert NoteField(ui_name="Label", description="")._description == ""
    with pytest.raises(ValueError) as error:
        NoteField(ui_name="Label", description="x" * 201)
    assert str(error.value) == "The 'description' in field 'Label' exceeds the maximum number of characters (201 / 200)"


def visible_with_kwargs(params, **kwargs):
    return True


def visible_with_kw(params, **kw):
    return True


def visible_without_catch_all(params, entity_id, entity_name, workspace_id):
    return True


def test_visibility_callback_must_take_kwargs():
    assert NoteField(ui_name="Label", visible=visible_with_kwargs)._visible is visible_with_kwargs
    for callback in (visible_with_kw, visible_without_catch_all):
        with pytest.raises(TypeError) as error:
            NoteField(ui_name="Width", visible=callback)
        assert str(error.value) == (
            f"Signature of callback function '{callback.__name__}' in field 'Width' should be of format "
            "func(..., **kwargs)"
        )


def test_description_is_checked_before_the_callback():
    with pytest.raises(ValueError, match="description"):
        NoteField(ui_name="Label", description="x" * 300, visible=visible_with_kw)


@pytest.mark.parametrize("visible", [False, qp.Lookup("toggle"), qp.IsTrue(qp.Lookup("toggle"))])
def test_non_callable_visibility_is_not_examined(visible):
    assert NoteField(ui_name="Label", visible=visible)._visible is visible


# ---- evaluated state ---------------------------------------------------------------------------


def test_evaluated_state_of_a_visible_field():
    field = NoteField(ui_name="Length", suffix="mm", default=3)
    result = field._generate("section.length", Munch(section=Munch(length=3)), **CTX)
    expected = {
        "parametrization": static_description("section.length", "Length", suffix="mm", default=3, visible=True),
        "callback_exceptions": [],
    }
    assert as_json(result) == as_json(expected)


def test_explicit_name_replaces_the_path_as_name():
    assert NoteField(ui_name="A", name="db_name")._generate_entity_type("tab.a")["name"] == "db_name"
    assert NoteField(ui_name="A", name="")._generate_entity_type("tab.a")["name"] == "tab.a"
    result = NoteField(ui_name="A", name="db_name")._generate("tab.a", Munch(), **CTX)
    assert (result["parametrization"]["name"], result["parametrization"]["parametrization_path"]) == ("db_name", "tab.a")


def test_evaluated_description_is_the_static_description_object():
    class Recording(NoteField):
        made = []

        def _generate_entity_type(self, name, **kwargs):
            description = super()._generate_entity_type(name, **kwargs)
            self.made.append((kwargs, description))
            return description

    field = Recording(ui_name="A")
    result = field._generate("a", Munch(), **CTX)
    (kwargs, description), = Recording.made
    assert kwargs == {} and result["parametrization"] is description


def failing_with(exception):
    def callback(params, **kwargs):
        raise exception

    return callback


@pytest.mark.parametrize(
    "exception, message",
    [(UserError("Thickness must be set first"), "Thickness must be set first"), (ValueError("internal"), None)],
)
def test_failing_visibility_callback_is_reported(exception, message, caplog):
    field = NoteField(ui_name="Thickness", visible=failing_with(exception))
    with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
        result = field._generate("page.thickness", Munch(), **CTX)
    expected = {
        "parametrization": static_description(
            "page.thickness", "Thickness", visible=None,
            callback_exceptions=[{"origin": "visible", "message": message}],
        ),
        "callback_exceptions": [{"label": "Thickness", "parametrization_path": "page.thickness", "message": message}],
    }
    assert as_json(result) == as_json(expected)
    record, = caplog.records
    assert (record.name, record.levelno, record.getMessage()) == ("quenyx.parametrization", logging.ERROR, "")
    assert record.exc_info[1] is exception
    # The traceback reaches the log and ends in the app's callback.
    assert record.exc_text.startswith("Traceback (most recent call last):")
    assert "in callback\n    raise exception" in record.exc_text


@pytest.mark.parametrize("operand", [5, "flag", object()])
def test_failure_raised_inside_the_kit_is_logged_with_a_traceback(operand, caplog):
    # An operand without `_evaluate` fails in the kit's own code, which catches and logs it.
    field = NoteField(ui_name="Flag", visible=operand)
    with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
        result = field._generate("flag", Munch(), **CTX)
    assert result["callback_exceptions"] == [{"label": "Flag", "parametrization_path": "flag", "message": None}]
    record, = caplog.records
    error = record.exc_info[1]
    assert isinstance(error, AttributeError) and record.exc_info[2] is error.__traceback__ is not None
    assert record.exc_text.startswith("Traceback (most recent call last):")
    assert record.exc_text.rstrip().endswith("AttributeError: " + str(error))
    assert ", in _default_generate" in record.exc_text


def test_failure_inside_a_dynamic_array_stays_in_the_member_state():
    field = NoteField(ui_name="Row value", visible=failing_with(UserError("no rows")))
    result = field._generate("value", Munch(rows=[{"value": 1}]), dynamic_array_name="rows", **CTX)
    assert result["parametrization"]["visible"] is None
    assert result["parametrization"]["callback_exceptions"] == [{"origin": "visible", "message": "no rows"}]
    assert result["callback_exceptions"] == []


def test_base_exceptions_are_not_swallowed():
    field = NoteField(ui_name="A", visible=failing_with(KeyboardInterrupt()))
    with pytest.raises(KeyboardInterrupt):
        field._generate("a", Munch(), **CTX)


def test_errors_of_the_static_description_reach_the_caller():
    class Broken(NoteField):
        def _generate_entity_type(self, name, **__):
            raise RuntimeError("bad settings")

    with pytest.raises(RuntimeError, match="bad settings"):
        Broken(ui_name="A")._generate("a", Munch(), **CTX)


def test_evaluation_leaves_the_field_unchanged():
    field = NoteField(ui_name="A", visible=qp.Lookup("flag"))
    before = field._generate_entity_type("a")
    assert field._generate("a", Munch(flag=False), **CTX)["parametrization"]["visible"] is False
    assert field._generate_entity_type("a") == before == static_description("a", "A")


def test_subclass_override_of_visibility_handling_is_used():
    class Always(NoteField):
        @classmethod
        def _handle_visible_constraint(cls, constraint, params, dynamic_array_name=None, **kwargs):
            return "shown", {"origin": "visible", "message": cls.__name__}

    result = Always(ui_name="A", visible=False)._generate("a", Munch(), **CTX)
    assert result["parametrization"]["visible"] == "shown"
    assert result["callback_exceptions"] == [{"label": "A", "parametrization_path": "a", "message": "Always"}]


# ---- interactions ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        ({}, {"type": "map_select", "view": "my_map_view", "include": None, "min_select": 1, "max_select": None}),
        ({"selection": ["points"], "min_select": 2, "max_select": 2},
         {"type": "map_select", "view": "my_map_view", "include": ["points"], "min_select": 2, "max_select": 2}),
        ({"selection": []},
         {"type": "map_select", "view": "my_map_view", "include": None, "min_select": 1, "max_select": None}),
    ],
)
def test_map_select_interaction_json(kwargs, expected):
    interaction = qp.MapSelectInteraction("my_map_view", **kwargs)
    assert as_json(interaction._serialize()) == as_json(expected)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"min_select": 0}, "min_select must be >= 1"),
        ({"min_select": 3, "max_select": 2}, "max_select must be >= min_select"),
        ({"min_select": 0, "max_select": -1}, "min_select must be >= 1"),
    ],
)
def test_map_select_interaction_limits(kwargs, message):
    with pytest.raises(ValueError) as error:
        qp.MapSelectInteraction("my_map_view", **kwargs)
    assert str(error.value) == message


def test_map_select_interaction_takes_selection_by_keyword_only():
    with pytest.raises(TypeError, match="positional"):
        qp.MapSelectInteraction("my_map_view", ["points"])


def test_app_interaction_builds_on_the_base():
    class LassoInteraction(qp.Interaction):
        _type = "lasso"

        def __init__(self, view, selection=None, *, colour="red"):
            super().__init__(view, selection)
            self.colour = colour

        def _serialize(self):
            return {**super()._serialize(), "colour": self.colour}

    interaction = LassoInteraction("plan_view", ("walls",))
    assert as_json(interaction._serialize()) == as_json(
        {"type": "lasso", "view": "plan_view", "include": ["walls"], "colour": "red"}
    )


def test_map_select_description_is_a_copy_of_the_base_description():
    class Described(qp.Interaction):
        description = {"type": "map_select", "view": "site_map", "include": ["piles"]}

        def _serialize(self):
            return self.description

    class PileSelection(qp.MapSelectInteraction, Described):
        pass

    result = PileSelection("site_map", max_select=4)._serialize()
    assert as_json(result) == as_json(
        {"type": "map_select", "view": "site_map", "include": ["piles"], "min_select": 1, "max_select": 4}
    )
    assert Described.description == {"type": "map_select", "view": "site_map", "include": ["piles"]}
