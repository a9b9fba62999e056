"""The platform's calls into an app's form and controller, as plain functions."""

_CONTAINER_ROWS = {"DynamicArray": "arrayItems", "table": "column_fields"}


def _form_of(form):
    """An instance of the form: a ``Parametrization`` subclass is instantiated without arguments."""
    from quenyx.parametrization import Parametrization

    if isinstance(form, type) and issubclass(form, Parametrization):
        return form()
    if isinstance(form, Parametrization):
        return form
    raise TypeError(f"expected a Parametrization subclass or instance, not {form!r}")


def _as_munch(params):
    from munch import Munch, munchify

    return params if isinstance(params, Munch) else munchify(params)


def _holds_value(member):
    """Whether a member of a form's description is a field with a value in the parameter set:
    named, no container, no button (the chat field keeps its conversation, so it counts)."""
    kind = member.get("type")
    return "name" in member and "content" not in member and (
        not isinstance(kind, str) or not kind.endswith("-button") or kind == "chat-button")


def _collect(description, values, types):
    for member in description:
        if "content" in member:
            _collect(member["content"], values, types)
        elif _holds_value(member):
            key, kind, default = member["name"], member["type"], member.get("default")
            if kind in _CONTAINER_ROWS:
                row_fields = [field for field in member.get(_CONTAINER_ROWS[kind]) or [] if _holds_value(field)]
                sub_types = {field["name"]: {"type": field["type"]} for field in row_fields}
                types[key] = {"type": kind, "sub_types": sub_types}
                default = [_row(row, row_fields) for row in default or []]
            else:
                types[key] = {"type": kind}
            _put(values, key, default)


def _row(row, row_fields):
    filled = {field["name"]: field.get("default") for field in row_fields}
    filled.update(row)
    nested = {}
    for key, value in filled.items():
        _put(nested, key, value)
    return nested


def _put(values, key, value):
    *path, last = key.split(".")
    for name in path:
        values = values.setdefault(name, {})
    values[last] = value


def default_params(form, *, workspace_id=1, entity_id=1):
    """The parameter set of a form's defaults, as the app's methods receive it on the platform.

    ``form`` is the app's ``Parametrization`` subclass (or an instance). Every field of the form's
    description gets its default (None where it has none), each row of a dynamic array or
    table its given values and the defaults of its other fields. The values are decoded as the
    platform's runtime decodes a received parameter set (``_deserialize_params``): colours,
    dates and geographic values become objects, entity and file fields handles bound to the
    workspace. The result is a nested ``Munch``; change it to build other parameter sets.
    """
    from quenyx.parametrization import _deserialize_params

    values, types = {}, {}
    _collect(describe(form), values, types)
    return _deserialize_params(types, values, workspace_id=workspace_id, entity_id=entity_id)


def _view_methods(controller):
    from quenyx.views import View

    cls = controller if isinstance(controller, type) else type(controller)
    return {name for name in dir(cls) if isinstance(getattr(getattr(cls, name), "__self__", None), View)}


def describe(form, *, controller=None):
    """The static description of a form: the list of its members' JSON, as the platform reads it.

    With the app's ``controller`` (class or instance), its view methods are named to the form,
    which then also checks the views that its pages and steps show.
    """
    view_methods = None if controller is None else _view_methods(controller)
    return _form_of(form)._generate_entity_type(view_methods=view_methods)


def evaluate(form, params, *, entity_id=1, entity_name="Entity 1", workspace_id=1):
    """The evaluated state of a form for a parameter set: the pair (member states, callback
    exceptions) that the platform shows, with visibility, limits, options and computed values
    filled in and the failures of the app's callbacks reported (not raised).

    ``params`` is a parameter set such as :func:`default_params` gives (a plain nested dict is
    turned into a ``Munch``); the identifiers reach the app's callbacks.
    """
    return _form_of(form)._generate(_as_munch(params), entity_id=entity_id, entity_name=entity_name,
                                    workspace_id=workspace_id)


def _controller_method(controller, name):
    cls = controller if isinstance(controller, type) else type(controller)
    instance = cls() if controller is cls else controller
    if not isinstance(name, str) or not hasattr(cls, name):
        raise AttributeError(f"{cls.__name__} has no method {name!r}")
    return instance, cls, getattr(cls, name)


def run_view(controller, name, params, **kwargs):
    """Runs the view method ``name`` of the app's controller as the platform does and returns the
    serialized result (the JSON that the platform shows).

    ``controller`` is the controller class (instantiated without arguments) or an instance;
    ``params`` the parameter set (see :func:`default_params`); ``kwargs`` reach the method
    beside ``params``. The view's checks apply (the method's signature, the result type), then
    the result is checked against the controller's ``summary`` and serialized. A view whose
    result holds files uploads them to the temporary storage: run it inside a
    :class:`Platform` with its :meth:`Platform.storage`.
    """
    from quenyx.views import View

    instance, cls, wrapper = _controller_method(controller, name)
    if not isinstance(getattr(wrapper, "__self__", None), View):
        raise TypeError(f"{cls.__name__}.{name} is not a view method")
    result = wrapper(instance, params=_as_munch(params), **kwargs)
    result._validate(getattr(cls, "summary", None), name)
    return result._serialize()


def run_button(controller, method, params, **kwargs):
    """Runs the controller method that a button names (``ActionButton(..., method=...)``) as the
    platform does: with ``params`` and ``kwargs`` as keyword arguments. Returns the serialized
    result where the method returns a view result, else what it returned.
    """
    instance, _, function = _controller_method(controller, method)
    result = function(instance, params=_as_munch(params), **kwargs)
    serialize = getattr(result, "_serialize", None)
    return serialize() if callable(serialize) else result
