"""The evaluated state of a form as the form's own members give it, written in plain Python.

The members of the kit's form (a form root, tabs, sections, dynamic arrays and the number, integer,
text, toggle, option and date fields, with visibility given as True, an `IsEqual` of a `Lookup` and a
constant, or an app callback) are mirrored by classes whose `_generate` and the members that it calls
(`_generate_entity_type`, `_default_generate`, `_handle_visible_constraint`, `_get_visibility`,
`_get_valid_visible_evaluation`, the limit handlers and `_get_min_max`, the option handlers, the
constraints' `_evaluate`) do what the kit's members do, step by step, for the kinds of member and
operand that such a form holds: a container's state is its children's states and its own static
description (which describes the children once more), each field's state is a fresh static
description with the evaluated entries put in, callbacks are called with the keywords that the kit
passes. Failures are reported as the kit reports them (a logged error and a callback exception
entry). `mirror(form)` builds the mirror from a form instance of the kit; its `_generate` gives the
kit's result for the same parameter set.
"""

import inspect
import logging
import numbers
import warnings

from quenyx import parametrization as p
from quenyx.errors import UserError, _ParamNotFoundError

logger = logging.getLogger("form_members_anchor")


def _get_key_recursive(params, key):
    current = params
    try:
        for part in key.split("."):
            current = current[part]
    except KeyError:
        if key in params:
            return params[key]
        raise _ParamNotFoundError(key) from None
    return current


def _check_string_in_params(params, *operands):
    for operand in operands:
        if not isinstance(operand, str):
            continue
        try:
            _get_key_recursive(params, operand)
        except _ParamNotFoundError:
            continue
        warnings.warn(f"Operand '{operand}' is found in the params. Did you mean to use Lookup('{operand}') instead?")


# ---- constraints ----------------------------------------------------------------------------------


class Lookup:
    def __init__(self, target):
        if not isinstance(target, str):
            raise NotImplementedError("Can only lookup string")
        self._target = target

    def __repr__(self):
        return f"Lookup('{self._target}')"

    def _evaluate(self, params):
        return _get_key_recursive(params, self._target)


class BoolOperator:
    pass


class IsEqual(BoolOperator):
    def __init__(self, operand1, operand2):
        self._operand1 = operand1
        self._operand2 = operand2

    def _evaluate(self, params):
        _check_string_in_params(params, self._operand1, self._operand2)
        first, second = self._operand1, self._operand2
        if isinstance(first, (Lookup, BoolOperator)):
            first = first._evaluate(params)
        if isinstance(second, (Lookup, BoolOperator)):
            second = second._evaluate(params)
        if type(first) is not type(second):
            return False
        if type(first) is float:
            # numpy's allclose with its default tolerances, for two floats
            return first == second or abs(first - second) <= 1e-08 + 1e-05 * abs(second)
        return first == second


# ---- fields -----------------------------------------------------------------------------------------


class Field:
    def __init__(self, kit):
        self.__dict__.update(vars(kit))
        self._visible = operand(self._visible)

    @classmethod
    def _handle_visible_constraint(cls, constraint, params, dynamic_array_name=None, *, entity_id, entity_name,
                                   workspace_id):
        visible, exception = None, None
        try:
            visible = cls._get_visibility(constraint, params, dynamic_array_name, entity_id=entity_id,
                                          entity_name=entity_name, workspace_id=workspace_id)
        except Exception as e:
            exception = {"origin": "visible", "message": str(e) if isinstance(e, UserError) else None}
            logger.error("", exc_info=e)
        return visible, exception

    @classmethod
    def _get_visibility(cls, visible, params, dynamic_array_name, *, entity_id, entity_name, workspace_id):
        if dynamic_array_name is None:
            return cls._get_valid_visible_evaluation(visible, params, entity_id=entity_id, entity_name=entity_name,
                                                     workspace_id=workspace_id)
        array = _get_key_recursive(params, dynamic_array_name)
        if array is None:
            return []
        visibility = cls._get_valid_visible_evaluation(visible, params, entity_id=entity_id, entity_name=entity_name,
                                                       workspace_id=workspace_id)
        if isinstance(visibility, bool):
            return [visibility] * len(array)
        if len(visibility) != len(array):
            warnings.warn(f"Operand {visible} that is used to set the visibility of a field within a dynamic array "
                          "does not evaluate to the correct amount of rows. Constraint is ignored and will be set to "
                          "True for each row.")
            return [True] * len(array)
        return visibility

    @staticmethod
    def _get_valid_visible_evaluation(operand, params, *, entity_id, entity_name, workspace_id):
        if isinstance(operand, bool):
            return operand
        try:
            if callable(operand):
                visibility = operand(params=params, entity_id=entity_id, entity_name=entity_name,
                                     workspace_id=workspace_id)
            else:
                visibility = operand._evaluate(params)
        except TypeError:
            visibility = None
        except _ParamNotFoundError as e:
            warnings.warn(f"Operand 'Lookup({e._key})' that is used to set visibility of an input field points to a "
                          "target which cannot be found in the parametrization, please check your logic. Visibility "
                          "will be set to True.")
            visibility = True
        if isinstance(visibility, list):
            if not all(isinstance(v, bool) for v in visibility):
                warnings.warn(f"Operand '{operand}' that is used to set visibility of an input field does not evaluate "
                              "to a list of booleans, please check your logic. Visibility will be set to True.")
                visibility = [True] * len(visibility)
        elif not isinstance(visibility, bool):
            warnings.warn(f"Operand '{operand}' that is used to set visibility of an input field does not evaluate "
                          "to a boolean, please check your logic. Visibility will be set to True.")
            visibility = True
        return visibility

    @classmethod
    def _get_min_max(cls, constraint, params, dynamic_array_name=None, *, entity_id, entity_name, workspace_id):
        if constraint is None:
            return None
        if isinstance(constraint, Lookup) or callable(constraint):
            return cls._get_valid_min_max_evaluation(constraint, params, entity_id=entity_id, entity_name=entity_name,
                                                     workspace_id=workspace_id)
        return constraint  # a plain number (the only other limit this form holds)

    @staticmethod
    def _get_valid_min_max_evaluation(operand, params, *, entity_id, entity_name, workspace_id):
        if callable(operand):
            min_max = operand(params=params, entity_id=entity_id, entity_name=entity_name, workspace_id=workspace_id)
        else:
            min_max = operand._evaluate(params)
        if min_max is None or type(min_max) in (int, float):
            return min_max
        warnings.warn(f"Operand '{operand}' that is used to set the min / max of an input field does not evaluate to a "
                      "number, please check your logic. Boundary will be set to None.")
        return None

    def _default_generate(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None):
        entity_spec = self._generate_entity_type(name)
        callback_exceptions = []
        visible, exception = self._handle_visible_constraint(self._visible, params, dynamic_array_name,
                                                             entity_id=entity_id, entity_name=entity_name,
                                                             workspace_id=workspace_id)
        if exception:
            callback_exceptions.append(exception)
        entity_spec["visible"] = visible
        entity_spec["callback_exceptions"] = callback_exceptions
        summary = []
        if dynamic_array_name is None:
            for entry in callback_exceptions:
                summary.append({"label": self._ui_name, "parametrization_path": name, "message": entry["message"]})
        return {"parametrization": entity_spec, "callback_exceptions": summary}

    def _generate(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None):
        return self._default_generate(name, params, entity_id=entity_id, entity_name=entity_name,
                                      workspace_id=workspace_id, dynamic_array_name=dynamic_array_name)


class NumberField(Field):
    _type = "number"

    def __init__(self, kit):
        super().__init__(kit)
        self._min, self._max = operand(self._min), operand(self._max)

    def _validate_parameters(self):
        if isinstance(self._min, str) or isinstance(self._max, str):
            raise ValueError("Min or max is of type str!")
        if isinstance(self._min, numbers.Number) and isinstance(self._max, numbers.Number):
            if self._min > self._max:
                raise ValueError("min is larger than max")

    def _generate_entity_type(self, name, **__):
        self._validate_parameters()
        options = {}
        if isinstance(self._min, (int, float)):
            options["min"] = self._min
        if isinstance(self._max, (int, float)):
            options["max"] = self._max
        d = {"name": self._name or name, "description": self._description, "parametrization_path": name,
             "type": self._type, "ui_name": self._ui_name, "prefix": self._prefix, "suffix": self._suffix,
             "options": options, "default": self._default, "num_decimals": self._num_decimals, "flex": self._flex,
             "visible": None, "callback_exceptions": []}
        if self._step is not None:
            d["step"] = self._step
        if self._variant is not None:
            d["variant"] = self._variant
        return d

    def _handle_min_max_constraint(self, params, dynamic_array_name=None, *, origin, entity_id, entity_name,
                                   workspace_id):
        if origin == "min":
            constraint = self._min
        elif origin == "max":
            constraint = self._max
        else:
            raise ValueError("'origin' should be 'min' or 'max'")
        try:
            return self._get_min_max(constraint, params, dynamic_array_name, entity_id=entity_id,
                                     entity_name=entity_name, workspace_id=workspace_id), None
        except BaseException as e:
            logger.exception("", exc_info=e)
            return None, {"origin": origin, "message": str(e) if isinstance(e, UserError) else None}

    def _handle_min_constraint(self, params, dynamic_array_name=None, *, entity_id, entity_name, workspace_id):
        return self._handle_min_max_constraint(params, dynamic_array_name, origin="min", entity_id=entity_id,
                                               entity_name=entity_name, workspace_id=workspace_id)

    def _handle_max_constraint(self, params, dynamic_array_name=None, *, entity_id, entity_name, workspace_id):
        return self._handle_min_max_constraint(params, dynamic_array_name, origin="max", entity_id=entity_id,
                                               entity_name=entity_name, workspace_id=workspace_id)

    def _generate(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None):
        spec = self._generate_entity_type(name)
        failures = []
        visible, failure = self._handle_visible_constraint(self._visible, params, dynamic_array_name,
                                                           entity_id=entity_id, entity_name=entity_name,
                                                           workspace_id=workspace_id)
        if failure:
            failures.append(failure)
        limits = {}
        if visible:
            low, failure = self._handle_min_constraint(params, dynamic_array_name, entity_id=entity_id,
                                                       entity_name=entity_name, workspace_id=workspace_id)
            if failure:
                failures.append(failure)
            high, failure = self._handle_max_constraint(params, dynamic_array_name, entity_id=entity_id,
                                                        entity_name=entity_name, workspace_id=workspace_id)
            if failure:
                failures.append(failure)
            if low is not None:
                limits["min"] = low
            if high is not None:
                limits["max"] = high
        spec["visible"] = visible
        spec["options"] = limits
        spec["callback_exceptions"] = failures
        entries = [] if dynamic_array_name is not None else [
            {"label": self._ui_name, "parametrization_path": name, "message": f["message"]} for f in failures]
        return {"parametrization": spec, "callback_exceptions": entries}


class IntegerField(NumberField):
    _type = "integer"


class TextField(Field):
    _type = "text"

    def _generate_entity_type(self, name, **__):
        return {"name": self._name or name, "description": self._description, "parametrization_path": name,
                "type": self._type, "ui_name": self._ui_name, "prefix": self._prefix, "suffix": self._suffix,
                "options": [], "default": self._default, "flex": self._flex, "visible": None,
                "callback_exceptions": []}


class BooleanField(Field):
    _type = "toggle"

    def _generate_entity_type(self, name, **__):
        return {"name": self._name or name, "description": self._description, "parametrization_path": name,
                "type": self._type, "ui_name": self._ui_name, "options": [], "default": self._default,
                "flex": self._flex, "alwaysAvailable": False, "visible": None, "callback_exceptions": []}


class DateField(Field):
    _type = "date"

    def _generate_entity_type(self, name, **__):
        return {"name": self._name or name, "description": self._description, "parametrization_path": name,
                "type": self._type, "ui_name": self._ui_name, "prefix": None, "suffix": None, "options": [],
                "default": None if self._default is None else self._default.isoformat(), "flex": self._flex,
                "visible": None, "callback_exceptions": []}


class OptionListElement:
    def __init__(self, kit):
        self._value, self._label, self._visible = kit._value, kit._label, operand(kit._visible)

    def _is_visible(self, params):
        return Field._get_valid_visible_evaluation(self._visible, params, entity_id=1, entity_name="entity",
                                                   workspace_id=1)

    def _serialize(self, params):
        return {"label": self._label, "value": self._value, "visible": self._is_visible(params)}


class OptionField(Field):
    _type = "select"

    def __init__(self, kit):
        super().__init__(kit)
        self._options = [OptionListElement(o) for o in kit._options]

    @staticmethod
    def _sanitize_and_check_options(options, field_name=""):
        result, seen, kinds = [], set(), []
        for option in options:
            if option._value in seen:
                warnings.warn(f"There is a duplicate option in selection field {field_name}: {option._value}, only "
                              "the first option is used.")
                continue
            kinds.append(float if isinstance(option._value, (int, float)) else type(option._value))
            seen.add(option._value)
            result.append(option)
        if len(set(kinds)) > 1:
            warnings.warn(f"Mixed types are used in selection field {field_name}: {set(kinds)}")
        return result

    def _handle_options_constraint(self, params, dynamic_array_name=None, *, entity_id, entity_name, workspace_id):
        options, exception = self._options, None  # fixed options only in this form
        return [option._serialize(params) for option in self._sanitize_and_check_options(options, self._ui_name)], \
            exception

    def _generate_entity_type(self, name, **__):
        return {"name": self._name or name, "description": self._description, "parametrization_path": name,
                "type": self._type, "ui_name": self._ui_name, "prefix": self._prefix, "suffix": self._suffix,
                "options": [], "default": self._default, "multiple": self._multiple, "flex": self._flex,
                "visible": None, "callback_exceptions": [], "variant": self._variant,
                "autoselect_single_option": self._autoselect_single_option}

    def _generate(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None):
        spec = self._generate_entity_type(name)
        failures = []
        options, failure = self._handle_options_constraint(params, entity_id=entity_id, entity_name=entity_name,
                                                           workspace_id=workspace_id,
                                                           dynamic_array_name=dynamic_array_name)
        if failure:
            failures.append(failure)
        visible, failure = self._handle_visible_constraint(self._visible, params, dynamic_array_name,
                                                           entity_id=entity_id, entity_name=entity_name,
                                                           workspace_id=workspace_id)
        if failure:
            failures.append(failure)
        spec["options"] = options
        spec["visible"] = visible
        spec["callback_exceptions"] = failures
        entries = [] if dynamic_array_name is not None else [
            {"label": self._ui_name, "parametrization_path": name, "message": f["message"]} for f in failures]
        return {"parametrization": spec, "callback_exceptions": entries}


# ---- containers ---------------------------------------------------------------------------------------


class DynamicArray:
    def __init__(self, kit):
        self._attrs = {key: (value if key.startswith("_") else member(value)) for key, value in kit._attrs.items()}

    def __getattr__(self, name):
        try:
            return self.__dict__["_attrs"][name]
        except KeyError:
            raise AttributeError(name) from None

    def _generate_entity_type(self, name, *, view_methods=None, settings=None):
        items = []
        for key, child in self._attrs.items():
            if key.startswith("_"):
                continue
            items.append(child._generate_entity_type(key, view_methods=view_methods, settings=settings))
        options = {} if self._copylast is None else {"copylast": self._copylast}
        return {"ui_name": self._ui_name, "name": self._name or name, "description": self._description,
                "row_label": self._row_label, "parametrization_path": name, "type": "DynamicArray", "dynamic": True,
                "options": options, "arrayItems": items, "default": self._default, "visible": None,
                "callback_exceptions": []}

    def _handle_min_max_constraint(self, params, *, origin, entity_id, entity_name, workspace_id):
        constraint = self._min if origin == "min" else self._max
        try:
            return Field._get_min_max(constraint, params, entity_id=entity_id, entity_name=entity_name,
                                      workspace_id=workspace_id), None
        except Exception as e:
            logger.error("", exc_info=e)
            return None, {"origin": origin, "message": str(e) if isinstance(e, UserError) else None}

    def _generate(self, name, params, *, entity_id, entity_name, workspace_id):
        spec = self._generate_entity_type(name)
        failures, rows = [], []
        for key, child in self._attrs.items():
            if key.startswith("_"):
                continue
            state = child._generate(key, params, dynamic_array_name=self._name or name, entity_id=entity_id,
                                    entity_name=entity_name, workspace_id=workspace_id)["parametrization"]
            rows.append(state)
            for entry in state.get("callback_exceptions", []):
                failures.append({"label": spec["ui_name"], "parametrization_path": name, "message": entry["message"]})
        low, failure = self._handle_min_max_constraint(params, origin="min", entity_id=entity_id,
                                                       entity_name=entity_name, workspace_id=workspace_id)
        if failure:
            failures.append(failure)
        high, failure = self._handle_min_max_constraint(params, origin="max", entity_id=entity_id,
                                                        entity_name=entity_name, workspace_id=workspace_id)
        if failure:
            failures.append(failure)
        visible, failure = Field._handle_visible_constraint(self._visible, params, entity_id=entity_id,
                                                            entity_name=entity_name, workspace_id=workspace_id)
        if failure:
            failures.append(failure)
        options = dict(spec.get("options", {}))
        if low is not None:
            options["min"] = low
        if high is not None:
            options["max"] = high
        spec["arrayItems"] = rows
        spec["visible"] = visible
        spec["options"] = options
        spec["callback_exceptions"] = failures
        return {"parametrization": spec, "callback_exceptions": [
            {"label": self._ui_name, "parametrization_path": name, "message": f["message"]} for f in failures]}


class Group(DynamicArray):
    _type = None

    def _generate_entity_type(self, name, *, view_methods=None, settings=None):
        content = []
        for key, child in self._attrs.items():
            if key.startswith("_"):
                continue
            content.append(child._generate_entity_type(name + "." + key, view_methods=view_methods, settings=settings))
        return {"title": self._title, "type": self._type, "name": name, "description": self._description,
                "parametrization_path": name, "content": content, "visible": None}

    def _generate(self, name, params, *, entity_id, entity_name, workspace_id):
        content, entries = [], []
        for key, child in self._attrs.items():
            if key.startswith("_"):
                continue
            state = child._generate(name + "." + key, params, entity_id=entity_id, entity_name=entity_name,
                                    workspace_id=workspace_id)
            content.append(state["parametrization"])
            entries.extend(state["callback_exceptions"])
        d = type(self)._generate_entity_type(self, name)
        d["content"] = content
        visible, failure = Field._handle_visible_constraint(self._visible, params, entity_id=entity_id,
                                                            entity_name=entity_name, workspace_id=workspace_id)
        d["callback_exceptions"] = [failure] if failure is not None else []
        d["visible"] = visible
        if failure is not None:
            entries.append({"label": self._title, "parametrization_path": name, "message": failure["message"]})
        return {"parametrization": d, "callback_exceptions": entries}


class Tab(Group):
    _type = "tab"


class Section(Group):
    _type = "section"

    def _generate_entity_type(self, name, *, view_methods=None, settings=None):
        d = super()._generate_entity_type(name, view_methods=view_methods, settings=settings)
        d["initially_expanded"] = self._initially_expanded
        if settings and self._initially_expanded is not None:
            settings.section_expansion_setting = "local-per-section"
        return d


class Form:
    def __init__(self, kit):
        self.__fields__ = type(kit).__fields__
        for name in self.__fields__:
            if not name.startswith("_"):
                setattr(self, name, member(getattr(kit, name)))

    def _generate(self, params, entity_id, entity_name, workspace_id):
        states, entries = [], []
        for name in self.__fields__:
            if name.startswith("_"):
                continue
            state = getattr(self, name)._generate(name, params, entity_id=entity_id, entity_name=entity_name,
                                                  workspace_id=workspace_id)
            states.append(state["parametrization"])
            for entry in state["callback_exceptions"]:
                entries.append({"source": "parametrization", **entry})
        return states, entries


# ---- the mirror of a kit form -------------------------------------------------------------------------

KINDS = {p.NumberField: NumberField, p.IntegerField: IntegerField, p.TextField: TextField,
         p.BooleanField: BooleanField, p.DateField: DateField, p.OptionField: OptionField, p.Tab: Tab,
         p.Section: Section, p.DynamicArray: DynamicArray}


def member(kit):
    return KINDS[type(kit)](kit)


def operand(kit):
    """The mirror of a visibility or limit operand: constraints mirrored, the rest (booleans, callbacks) itself."""
    if isinstance(kit, p.Lookup):
        return Lookup(kit._target)
    if isinstance(kit, p.IsEqual):
        return IsEqual(operand(kit._operand1), operand(kit._operand2))
    if isinstance(kit, p.BoolOperator) or (not callable(kit) and hasattr(kit, "_evaluate")):
        raise TypeError(f"no mirror for the operand {kit!r}")
    if callable(kit):
        inspect.signature(kit)  # an app callback: called as it is
    return kit


def mirror(form):
    return Form(form)
