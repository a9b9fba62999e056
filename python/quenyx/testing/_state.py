"""The evaluated state of a form, whose members are found by the dotted names the form declares."""

import re
from collections.abc import Mapping
from typing import Any, SupportsIndex, Union, overload

_Member = dict[str, Any]

# The containers with rows, and the key of their row fields' states.
_ROWS = {"DynamicArray": "arrayItems", "table": "column_fields"}
# What a row field's state holds per row (a list of one value per row) where it is evaluated per row.
_PER_ROW = ("visible", "value")
_PER_ROW_OPTIONS = ("min", "max")
_ROW = re.compile(r"(.+?)\.(\d+)\.(.+)")


def _names(members: list[_Member]) -> dict[str, _Member]:
    """Every named member state by its dotted name; a row field under its array's name."""
    found: dict[str, _Member] = {}

    def walk(states: list[_Member], prefix: str) -> None:
        for state in states:
            name = state.get("name")
            if not isinstance(name, str):
                continue
            name = prefix + name
            found[name] = state
            walk(state.get("content") or [], "")  # the names of a container's members are whole
            kind = state.get("type")
            rows = _ROWS.get(kind) if isinstance(kind, str) else None
            if rows is not None:
                walk(state.get(rows) or [], name + ".")

    walk(members, "")
    return found


def _row_counts(members: list[_Member], params: Mapping[str, Any]) -> dict[str, int]:
    """The number of rows of every dynamic array and table in ``params``."""
    counts = {}
    for name, state in _names(members).items():
        if state.get("type") in _ROWS:
            value: Any = params
            for key in name.split("."):
                value = value.get(key) if isinstance(value, Mapping) else None
            counts[name] = len(value) if isinstance(value, list) else 0
    return counts


def _row_state(state: _Member, row: int, count: int) -> _Member:
    """A row field's state in one row: the values that it holds per row taken at ``row``."""

    def at_row(value: Any) -> Any:
        return value[row] if isinstance(value, list) and len(value) == count else value

    picked = dict(state)
    for key in _PER_ROW:
        if key in picked:
            picked[key] = at_row(picked[key])
    options = picked.get("options")
    if isinstance(options, dict):
        picked["options"] = {key: at_row(value) if key in _PER_ROW_OPTIONS else value for key, value in options.items()}
    return picked


class EvaluatedState(tuple[list[_Member], ...]):
    """The evaluated state of a form, as :func:`evaluate` gives it: the pair (member states,
    callback failures) that the platform shows, whose member states are also found by the dotted
    names that the form declares::

        state = evaluate(BeamForm, params)
        members, failures = state                       # the pair
        state["geometry.length"]["options"]["max"]      # a field, tab, section, page, step or array
        state["loads.points.position"]["visible"]       # a field of an array's rows: one value per row
        state["loads.points.1.position"]["visible"]     # ... in its second row

    In a row (``"<array>.<index>.<field>"``, from 0) the values that the field holds per row
    ("visible", "value", the options' "min" and "max") are the row's. The member states are the
    platform's JSON (dicts); an unknown name or row raises KeyError naming what there is, and is
    not ``in`` the state (``"geometry.length" in state`` is True where indexing finds it). As a
    tuple it stays the pair: its length is 2, it unpacks, compares and indexes by position as the
    pair does.
    """

    _rows: dict[str, int]
    _by_name: dict[str, _Member]

    def __new__(cls, members: list[_Member], failures: list[_Member], rows: Mapping[str, int]) -> "EvaluatedState":
        state = super().__new__(cls, (members, failures))
        state._rows = dict(rows)
        state._by_name = _names(members)
        return state

    def __reduce__(self) -> tuple[Any, ...]:
        return type(self), (self[0], self[1], self._rows)

    @property
    def members(self) -> list[_Member]:
        """The member states, in the form's order (nested in their containers)."""
        return self[0]

    @property
    def failures(self) -> list[_Member]:
        """The failures of the app's callbacks: {"source", "label", "parametrization_path", "message"}."""
        return self[1]

    @overload
    def __getitem__(self, key: SupportsIndex) -> list[_Member]: ...

    @overload
    def __getitem__(self, key: slice) -> tuple[list[_Member], ...]: ...

    @overload
    def __getitem__(self, key: str) -> _Member: ...

    def __getitem__(self, key: Union[SupportsIndex, slice, str]) -> Any:
        """``state[0]``, ``state[1]``: the member states and the failures; ``state["a.b.c"]``: the
        state of the member of that dotted name (see the class)."""
        if not isinstance(key, str):
            return super().__getitem__(key)
        found = self._by_name.get(key)
        if found is not None:
            return found
        row = _ROW.fullmatch(key)
        if row is not None and row[1] in self._rows and f"{row[1]}.{row[3]}" in self._by_name:
            array, index, count = row[1], int(row[2]), self._rows[row[1]]
            if index >= count:
                raise KeyError(f"{key!r}: {array!r} has {count} row{'' if count == 1 else 's'} in the evaluated params")
            return _row_state(self._by_name[f"{array}.{row[3]}"], index, count)
        raise KeyError(self._unknown(key))

    def __contains__(self, key: object) -> bool:
        """``"a.b.c" in state``: whether indexing finds a member state of that dotted name (a row's
        too, within the rows the params hold). Anything but a name is looked for among the pair's
        two lists, as in a tuple."""
        if not isinstance(key, str):
            return super().__contains__(key)
        try:
            self[key]
        except KeyError:
            return False
        return True

    def _unknown(self, key: str) -> str:
        parts = key.split(".")
        parent = next((".".join(parts[:end]) for end in range(len(parts) - 1, 0, -1)
                       if ".".join(parts[:end]) in self._by_name), "")
        known = [name for name in self._by_name if name.rpartition(".")[0] == parent]
        where = f"the members of {parent!r}" if parent else "the form's members"
        return f"{key!r} is no member of the form's evaluated state; {where}: {', '.join(map(repr, known))}"
