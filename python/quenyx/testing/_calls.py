"""The platform's calls into an app's form and controller, as plain functions."""

import json
import math
from collections import OrderedDict
from collections.abc import Callable, Mapping
from typing import Any, Optional, Union

from munch import Munch  # type: ignore[import-untyped, unused-ignore]

from quenyx.parametrization import Parametrization, _deserialize_params, _serialize_params
from quenyx.views import View

from . import _notes
from ._state import _ROWS, EvaluatedState, _row_counts

# The kinds of member of a form's description that hold no value in the parameter set: shown, not
# entered (an output's value is computed when the form is evaluated), or a button that runs a
# method (the chat button, "chat-button", holds its conversation).
_NO_VALUE = frozenset({"output", "text_output", "image_output", "lineBreak", "child_entity_manager",
                       "analyse-button", "download-button", "optimise-button", "set-params-button"})
# The kinds of field that hold a list (the fields of several items): the platform sends an empty
# list where the user gave none and the description's default is absent or None. A "select" field
# holds a list where its description says "multiple".
_LISTS = frozenset({"multi_file", "multi_generic_entity", "multi_child_entity", "multi_sibling_entity",
                    "geometry_multi_select", "geo_multi_point", "geo_multi_polyline", "geo_multi_polygon"})


def _form_of(form: Any) -> Parametrization:
    """An instance of the form: a ``Parametrization`` subclass is instantiated without arguments."""
    if isinstance(form, type) and issubclass(form, Parametrization):
        return form()
    if isinstance(form, Parametrization):
        return form
    raise TypeError(f"expected a Parametrization subclass or instance, not {form!r}")


def _holds_value(member: Mapping[str, Any]) -> bool:
    """Whether a member of a form's description has a value in the parameter set: named, no
    container and of no kind of ``_NO_VALUE``."""
    return "name" in member and "content" not in member and member.get("type") not in _NO_VALUE


def _default(member: Mapping[str, Any]) -> Any:
    """A member's value in the parameter set of the form's defaults."""
    value = member.get("default")
    if value is None and (member.get("type") in _LISTS or member.get("multiple") is True):
        return []
    return value


# A table ignores a column's default, but None, False and the empty text (it warns of the others):
# a cell left empty holds its column's empty value, the empty text in a text column, False in a
# toggle column and None in the others.
_EMPTY_CELLS = {"text": "", "toggle": False}


def _cell(column: Mapping[str, Any]) -> Any:
    """A table's cell left empty."""
    value = column.get("default")
    return value if value in (None, False, "") else _EMPTY_CELLS.get(column["type"])


def _collect(description: list[dict[str, Any]], values: dict[str, Any], types: dict[str, Any]) -> None:
    for member in description:
        if "content" in member:
            _collect(member["content"], values, types)
        elif _holds_value(member):
            key, kind, default = member["name"], member["type"], _default(member)
            if kind in _ROWS:
                row_fields = [field for field in member.get(_ROWS[kind]) or [] if _holds_value(field)]
                sub_types = {field["name"]: {"type": field["type"]} for field in row_fields}
                types[key] = {"type": kind, "sub_types": sub_types}
                empty = _cell if kind == "table" else _default
                default = [_row(row, row_fields, empty) for row in default or []]
            else:
                types[key] = {"type": kind}
            _put(values, key, default)


def _row(row: Mapping[str, Any], row_fields: list[dict[str, Any]],
         empty: Callable[[Mapping[str, Any]], Any]) -> dict[str, Any]:
    filled = {field["name"]: empty(field) for field in row_fields}
    filled.update(row)
    nested: dict[str, Any] = {}
    for key, value in filled.items():
        _put(nested, key, value)
    return nested


def _put(values: dict[str, Any], key: str, value: Any) -> None:
    *path, last = key.split(".")
    for name in path:
        values = values.setdefault(name, {})
    values[last] = value


def _param_types(form: Optional[Union[Parametrization, type[Parametrization]]]) -> dict[str, Any]:
    """The type of every field of a form by its dotted name, as the platform sends it beside a
    parameter set (the record of a dynamic array or table with its rows' "sub_types"); no form,
    no types."""
    types: dict[str, Any] = {}
    if form is not None:
        _collect(describe(form), {}, types)
    return types


def default_params(form: Union[Parametrization, type[Parametrization]], *, workspace_id: int = 1,
                   entity_id: int = 1) -> Munch:
    """The parameter set of a form's defaults, as the app's methods receive it on the platform.

    ``form`` is the app's ``Parametrization`` subclass (or an instance). It holds the members
    whose values the platform sends, each with its default (where the form gives none: None, an
    empty list for a field of several items), each row of a dynamic array its given values and
    the defaults of its other fields, each row of a table its given values and the empty values
    of its other cells (a table ignores its columns' defaults). An output field, a static text or
    image, a line break, a child entity manager and a button (but the chat, which holds its
    conversation) have no place in it. The values are decoded as the platform's runtime decodes
    a received parameter set (``_deserialize_params``): colours, dates and geographic values
    become objects, entity and file fields handles bound to the workspace. The result is a
    nested ``Munch``; change it to build other parameter sets (a file field's value as the
    platform sends it, the stored file's source id: ``params.drawing = 12``).
    """
    values: dict[str, Any] = {}
    types: dict[str, Any] = {}
    _collect(describe(form), values, types)
    params: Munch = _deserialize_params(types, values, workspace_id=workspace_id, entity_id=entity_id)
    return params


def _controller_class(controller: object) -> type:
    return controller if isinstance(controller, type) else type(controller)


def _view_methods(controller: object) -> OrderedDict[str, Any]:
    """The controller's view methods by name, as the platform names them to the form."""
    cls = _controller_class(controller)
    return OrderedDict((name, getattr(cls, name)) for name in dir(cls)
                       if isinstance(getattr(getattr(cls, name), "__self__", None), View))


def describe(form: Union[Parametrization, type[Parametrization]], *,
             controller: Optional[object] = None) -> list[dict[str, Any]]:
    """The static description of a form: the list of its members' JSON, as the platform reads it.

    With the app's ``controller`` (class or instance), its view methods are named to the form,
    which then also checks the views that its pages and steps show.
    """
    view_methods = None if controller is None else _view_methods(controller)
    description: list[dict[str, Any]] = _form_of(form)._generate_entity_type(view_methods=view_methods)
    return description


def evaluate(form: Union[Parametrization, type[Parametrization]], params: Mapping[str, Any], *, entity_id: int = 1,
             entity_name: str = "Entity 1", workspace_id: int = 1) -> EvaluatedState:
    """The evaluated state of a form for a parameter set: the pair (member states, callback
    exceptions) that the platform shows, with visibility, limits, options and computed values
    filled in and the failures of the app's callbacks reported (not raised). The member states
    are also found by their dotted names (``state["tab.section.field"]``, a row of an array as
    ``state["tab.array.0.field"]``): see :class:`EvaluatedState`.

    ``params`` is a parameter set such as :func:`default_params` gives; the form is evaluated
    on it as the platform receives it, so that its callbacks get what they get there: encoded
    with the fields' codecs, sent as JSON and decoded with the form's field types into a
    ``Munch`` throughout, for ``workspace_id`` and ``entity_id`` (see :func:`run_view`). The
    identifiers reach the app's callbacks too.
    """
    instance = _form_of(form)

    def evaluated() -> EvaluatedState:
        sent = _as_sent(instance, params, {"workspace_id": workspace_id, "entity_id": entity_id})
        members, failures = instance._generate(sent, entity_id=entity_id, entity_name=entity_name,
                                               workspace_id=workspace_id)
        return EvaluatedState(members, failures, _row_counts(members, sent))

    state: EvaluatedState = _explained(evaluated)
    return state


def _controller_method(controller: object, name: str) -> tuple[object, type, Any]:
    cls = _controller_class(controller)
    instance = cls() if controller is cls else controller
    if not isinstance(name, str) or not hasattr(cls, name):
        raise AttributeError(f"{cls.__name__} has no method {name!r}")
    return instance, cls, getattr(cls, name)


def _out_of_range(value: Any) -> bool:
    """A float that JSON has no number for (infinite or NaN), as a value or a key."""
    return isinstance(value, float) and not math.isfinite(value)


def _unsendable(value: Any, path: str) -> Optional[str]:
    """Where a serialized parameter set holds what JSON cannot carry, and what it is; None if nowhere."""
    if isinstance(value, dict):
        for key, item in value.items():
            if not (key is None or isinstance(key, (str, int, float))) or _out_of_range(key):
                return f"{path} has the key {key!r}"
            found = _unsendable(item, f"{path}[{key!r}]")
            if found is not None:
                return found
        return None
    if isinstance(value, (list, tuple)):
        for index, item in enumerate(value):
            found = _unsendable(item, f"{path}[{index}]")
            if found is not None:
                return found
        return None
    if _out_of_range(value):
        return f"{path} holds {value!r}"
    if value is None or isinstance(value, (str, int, float)):
        return None
    return f"{path} holds a value of type {type(value).__qualname__}"


def _as_sent(form: Any, params: Mapping[str, Any], ids: Mapping[str, Any]) -> Munch:
    """``params`` as the platform hands them to an app's form or method: each value encoded as
    its field's codec writes it (``_serialize_params``), sent as JSON and decoded into a
    ``Munch`` throughout with the field types of ``form`` (``_deserialize_params``; without a
    form, with none), for the ``workspace_id`` and ``entity_id`` of ``ids`` (else 1, as
    :func:`default_params`). A new set: ``params`` stays as it was."""
    if not isinstance(params, Mapping):
        raise TypeError(f"params must be a parameter set, a mapping such as default_params gives, "
                        f"not {type(params).__name__}")
    serialized = _serialize_params(params)
    try:
        text = json.dumps(serialized, allow_nan=False)
    except (TypeError, ValueError) as error:
        where = _unsendable(serialized, "params")
        if where is None:
            raise
        raise type(error)(f"{where}, which the platform cannot send: it sends a parameter set as JSON, each "
                          f"value as its field's codec writes it") from error
    sent: Munch = _deserialize_params(_param_types(form), json.loads(text), workspace_id=ids.get("workspace_id", 1),
                                      entity_id=ids.get("entity_id", 1))
    return sent


def _explained(call: Callable[[], Any]) -> Any:
    """Runs one of the calls; an error that leaves it gets the notes of the platform's stand-ins
    on what they could not answer during the call."""
    since = _notes.positions()
    try:
        return call()
    except Exception as error:
        _notes.explain(error, since)
        raise
    finally:
        _notes.move_on()


def run_view(controller: object, name: str, params: Mapping[str, Any], **kwargs: Any) -> dict[str, Any]:
    """Runs the view method ``name`` of the app's controller as the platform does and returns the
    serialized result (the JSON that the platform shows).

    ``controller`` is the controller class (instantiated without arguments) or an instance;
    ``params`` the parameter set (see :func:`default_params`); ``kwargs`` reach the method
    beside ``params``. The method gets ``params`` as the platform sends them: each value encoded
    with its field's codec, sent as JSON and decoded with the field types of the controller's
    form (``parametrization``; without one, with none) into a ``Munch`` throughout (a row given
    as a dict is a ``Munch``, a geographic point given as ``{"lat": ..., "lon": ...}`` a
    ``GeoPoint``; the test's set stays unchanged), for the ``workspace_id`` and ``entity_id``
    of ``kwargs`` (else 1). A value that JSON cannot carry raises TypeError, an infinite number
    ValueError. The view's checks apply (the method's signature, the result type), then the
    result is checked against the controller's ``summary`` and serialized. A view whose result
    holds files uploads them to the temporary storage: run it inside a :class:`Platform` with
    its :meth:`Platform.storage`.
    """
    instance, cls, wrapper = _controller_method(controller, name)
    if not isinstance(getattr(wrapper, "__self__", None), View):
        raise TypeError(f"{cls.__name__}.{name} is not a view method")
    form = getattr(cls, "parametrization", None)

    def view() -> Any:
        result = wrapper(instance, params=_as_sent(form, params, kwargs), **kwargs)
        result._validate(getattr(cls, "summary", None), name)
        return result._serialize()

    serialized: dict[str, Any] = _explained(view)
    return serialized


def _button_methods(description: list[dict[str, Any]]) -> list[str]:
    """The methods that the buttons of a form's description name, in order."""
    methods = []
    for member in description:
        methods += _button_methods(member.get("content") or [])
        kind, method = member.get("type"), member.get("method")
        if isinstance(kind, str) and kind.endswith("-button") and isinstance(method, str):
            methods.append(method)
    return methods


def _check_button(cls: type, method: str) -> Any:
    """The platform calls a controller method for a button of the controller's form that names
    it; the form."""
    form = getattr(cls, "parametrization", None)
    if form is None:
        raise TypeError(f"{cls.__name__} has no parametrization: the platform runs the method that a button of "
                        f"the controller's form names (parametrization = TheForm)")
    methods = _button_methods(describe(form))
    if method not in methods:
        named = f"its buttons name {', '.join(map(repr, methods))}" if methods else "it has no button"
        view = "; a view method runs with run_view" if isinstance(method, str) and method in _view_methods(cls) else ""
        raise ValueError(f"no button of {getattr(form, '__name__', type(form).__name__)} names the method {method!r} "
                         f"({named}){view}")
    return form


def run_button(controller: object, method: str, params: Mapping[str, Any], **kwargs: Any) -> Any:
    """Runs the controller method that a button of the controller's form names
    (``ActionButton(..., method=...)``, in the form that the controller's ``parametrization``
    gives) as the platform does: with ``params`` (as the platform sends them, see
    :func:`run_view`) and ``kwargs`` as keyword arguments. A method that no button names
    raises ValueError, as the platform calls none; a controller without ``parametrization``
    TypeError. Returns the serialized result where the method returns a view result, else what
    it returned.
    """
    form = _check_button(_controller_class(controller), method)
    instance, cls, function = _controller_method(controller, method)

    def button() -> Any:
        result = function(instance, params=_as_sent(form, params, kwargs), **kwargs)
        serialize = getattr(result, "_serialize", None)
        return serialize() if callable(serialize) else result

    return _explained(button)
