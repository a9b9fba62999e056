"""Parameter sets: dotted keys, serialization to JSON, deserialization, and the date and colour codecs."""

import copy
import datetime
import json
import math

import numpy as np
import pytest
from munch import Munch, munchify

from quenyx import parametrization as p
from quenyx.core import Color
from quenyx.corvane import API, ChatConversation, FileResource
from quenyx.errors import _ParamNotFoundError
from quenyx.external.hexmoor import HexmoorFile
from quenyx.geometry import GeoPoint, GeoPolygon, GeoPolyline


def needs(*classes):
    """Skip while the field classes whose codecs a case relies on are not declared."""
    missing = [name for name in classes if not hasattr(p, name)]
    return pytest.mark.skipif(bool(missing), reason=f"{', '.join(missing)} not declared yet")


# ---- dotted keys ---------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "params, key, expected",
    [
        ({"a": {"b": 1}}, "a.b", 1),
        ({"a.b": 2}, "a.b", 2),
        ({"a": {"b": 1}, "a.b": 2}, "a.b", 1),  # the nested path wins over a flat key
        ({"": 5}, "", 5),
        ({"a": {"": {"b": 3}}}, "a..b", 3),
        (Munch(tab=Munch(section=Munch(n=4.5))), "tab.section.n", 4.5),
        ({"a": {"b": {"c": None}}}, "a.b", {"c": None}),
    ],
)
def test_get_key_reads_nested_and_flat_keys(params, key, expected):
    assert p._get_key_recursive(params, key) == expected


def test_get_key_returns_the_stored_object_itself():
    inner = {"c": [1, 2]}
    assert p._get_key_recursive({"a": {"b": inner}}, key="a.b") is inner


def test_get_key_missing_raises_param_not_found_without_context():
    with pytest.raises(_ParamNotFoundError) as info:
        p._get_key_recursive({"a": {}}, "a.b")
    assert info.value._key == "a.b"
    assert info.value.args == ("a.b",)
    assert info.value.__context__ is None and info.value.__cause__ is None


@pytest.mark.parametrize(
    "params, key, error",
    [
        ({"a": None}, "a.b", TypeError),
        ({"a": [{"x": 1}]}, "a.0", TypeError),
        ({"a": 1}, 5, AttributeError),  # the key must be text
    ],
)
def test_get_key_walking_into_a_non_mapping_fails_with_the_runtime_error(params, key, error):
    with pytest.raises(error):
        p._get_key_recursive(params, key)


@pytest.mark.parametrize(
    "params, key, expected",
    [
        ({"a": {"b": 1, "c": 2}}, "a.b", {"a": {"b": 5, "c": 2}}),
        ({}, "a.b", {}),  # nothing is created
        ({"a.b": 1}, "a.b", {"a.b": 5}),  # flat key
        ({"x": {"y": {"x": 1}}, "z": 0}, "x.y.x", {"x": {"y": {"x": 5}}, "z": 0}),
        ({"a": {"b": 1}}, "a", {"a": 5}),
        ({"a": {}}, "a.b", {"a": {"b": 5}}),  # the last part may be new
    ],
)
def test_set_key_replaces_where_the_path_exists(params, key, expected):
    assert p._set_key_recursive(params, key, 5) is None
    assert params == expected


def test_set_key_into_a_list_fails_with_the_runtime_error():
    with pytest.raises(TypeError):
        p._set_key_recursive({"a": [1]}, "a.b", 5)


class KeptParts(str):
    """A key whose split parts stay with it, as a list the app may change."""

    def split(self, sep):
        self.parts = str.split(self, sep)
        return self.parts


class ForgettingParams(dict):
    """Parameters whose item lookup empties the parts list of the key being walked."""

    def __init__(self, data, key):
        super().__init__(data)
        self.key = key

    def __getitem__(self, name):
        self.key.parts.clear()
        return dict.__getitem__(self, name)


@pytest.mark.parametrize("call, result, stored", [
    (lambda params, key: p._get_key_recursive(params, key), 1, 1),
    (lambda params, key: p._set_key_recursive(params, key, 5), None, 5),
])
def test_dotted_key_walk_survives_a_lookup_that_empties_the_parts(call, result, stored):
    key = KeptParts("a.b.c")
    params = ForgettingParams({"a": {"b": {"c": 1}}}, key)
    assert call(params, key) == result
    assert key.parts == [] and dict.__getitem__(params, "a") == {"b": {"c": stored}}


@pytest.mark.parametrize(
    "dictionary, keys, expected",
    [
        ({"a": {"b": 1}}, "a.c", {"a": {"b": 1, "c": 2}}),
        ({}, ["a", "b"], {"a": {"b": 2}}),
        ({}, ("a", "b", "c"), {"a": {"b": {"c": 2}}}),
        ({"x": {"k": 1}, "z": 0}, "x.y.z", {"x": {"k": 1, "y": {"z": 2}}, "z": 0}),
        ({"a": {"b": {"c": 1}}}, "a.b", {"a": {"b": 2}}),
        ({}, "", {"": 2}),
    ],
)
def test_add_key_creates_missing_levels_and_keeps_the_rest(dictionary, keys, expected):
    assert p._add_key_recursive(dictionary, keys, 2) is dictionary
    assert dictionary == expected


def test_add_key_fills_existing_levels_in_place():
    inner = {"b": 1}
    params = {"a": inner}
    p._add_key_recursive(params, "a.c", 2)
    assert params["a"] is inner and inner == {"b": 1, "c": 2}


@pytest.mark.parametrize(
    "keys, error",
    [("a.b", TypeError), ("a.b.c", AttributeError), ([], IndexError)],
)
def test_add_key_through_a_non_mapping_fails_and_changes_nothing(keys, error):
    params = {"a": 5}
    with pytest.raises(error):
        p._add_key_recursive(params, keys, 3)
    assert params == {"a": 5}


# ---- serialization -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "value, expected",
    [
        ((1, 2), [1, 2]),
        ({"b": (1, {"c": 2})}, {"b": [1, {"c": 2}]}),
        (float("nan"), None),
        ([1.0, float("nan"), {"x": float("nan")}], [1.0, None, {"x": None}]),
        (np.float64("nan"), None),
        (np.array([1.5, np.nan]), [1.5, None]),
        (np.array([[1, 2], [3, 4]]), [[1, 2], [3, 4]]),
        (np.array(2.5), 2.5),
        (np.array([True, False]), [True, False]),
        (datetime.date(2024, 5, 1), "2024-05-01"),
        (datetime.datetime(2024, 5, 1, 13, 45), "2024-05-01T13:45:00"),
        (datetime.datetime(2024, 5, 1, 13, 45, 0, 120, tzinfo=datetime.timezone.utc), "2024-05-01T13:45:00.000120+00:00"),
        ([datetime.date(2024, 1, 2), (datetime.date(2024, 1, 3),)], ["2024-01-02", ["2024-01-03"]]),
        (Color(10, 20, 30), {"r": 10, "g": 20, "b": 30}),
        ([Color(0, 0, 0), {"c": Color(255, 255, 255)}], [{"r": 0, "g": 0, "b": 0}, {"c": {"r": 255, "g": 255, "b": 255}}]),
        ("nan", "nan"),
        (True, True),
        (None, None),
        (0, 0),
        ("", ""),
    ],
)
def test_serialize_value(value, expected):
    assert p._serialize_params({"a": value}) == {"a": expected}


@pytest.mark.parametrize(
    "value, expected, kind",
    [
        (np.int64(7), 7, int),
        (np.uint8(255), 255, int),
        (np.float32(1.5), 1.5, float),
        (np.float64(0.1), 0.1, float),
        (np.bool_(True), True, bool),
    ],
)
def test_serialize_numpy_scalars_as_plain_numbers(value, expected, kind):
    result = p._serialize_params({"a": value})["a"]
    assert result == expected and type(result) is kind


@needs("_EntityOptionField")
def test_serialize_entities_as_their_ids():
    api = API(environment="https://platform.test/api/", token="token")
    entities = [api.get_entity(7, workspace_id=3), api.get_entity(8, workspace_id=3)]
    assert p._serialize_params({"one": entities[0], "many": entities, "rows": [{"e": entities[1]}]}) == {
        "one": 7,
        "many": [7, 8],
        "rows": [{"e": 8}],
    }


@needs("FileField")
def test_serialize_stored_files_as_their_source_ids():
    files = [FileResource(3, 42), FileResource(3, 43)]
    assert p._serialize_params({"file": files[0], "files": files}) == {"file": 42, "files": [42, 43]}


@needs("Chat", "HexmoorFileField")
def test_serialize_chat_and_cloud_file():
    chat = ChatConversation(api=None, workspace_id=3, entity_id=5, latest_exchange_id=17)
    cloud = HexmoorFile("https://vendor.test/files/abc")
    assert p._serialize_params({"chat": chat, "cloud": [cloud]}) == {"chat": 17, "cloud": ["https://vendor.test/files/abc"]}


@needs("GeoPointField", "GeoPolylineField", "GeoPolygonField")
def test_serialize_geographic_shapes():
    a, b, c = GeoPoint(52.0, 4.0), GeoPoint(52.5, 4.5), GeoPoint(53.0, 4.0)
    point = {"lat": 52.0, "lon": 4.0}
    assert p._serialize_params({"p": a, "line": GeoPolyline(a, b), "area": GeoPolygon(a, b, c), "ps": [a, a]}) == {
        "p": point,
        "line": [point, {"lat": 52.5, "lon": 4.5}],
        "area": [point, {"lat": 52.5, "lon": 4.5}, {"lat": 53.0, "lon": 4.0}, point],  # a closed ring
        "ps": [point, point],
    }


def test_serialize_infinity_stays_a_number():
    assert p._serialize_params({"a": float("inf"), "b": np.float64("-inf")}) == {"a": math.inf, "b": -math.inf}


def test_serialize_whole_set_gives_plain_json_in_key_order():
    params = Munch(
        z_first=Munch(section=Munch(count=np.int32(3), ratio=np.float64("nan"), when=datetime.date(2023, 12, 31))),
        table=[Munch(x=1.5, colour=Color(1, 2, 3)), Munch(x=float("nan"), colour=None)],
        matrix=np.arange(4.0).reshape(2, 2),
        a_last=("text", True, None),
    )
    result = p._serialize_params(params)
    text = json.dumps(result, allow_nan=False)
    assert text == json.dumps(
        {
            "z_first": {"section": {"count": 3, "ratio": None, "when": "2023-12-31"}},
            "table": [{"x": 1.5, "colour": {"r": 1, "g": 2, "b": 3}}, {"x": None, "colour": None}],
            "matrix": [[0.0, 1.0], [2.0, 3.0]],
            "a_last": ["text", True, None],
        }
    )
    assert type(result) is dict and type(result["z_first"]["section"]) is dict and type(result["table"][0]) is dict


def test_serialize_leaves_the_argument_unchanged():
    row = {"d": datetime.date(2024, 5, 1), "t": (1, 2)}
    params = {"rows": [row], "n": np.array([1, 2])}
    before = copy.deepcopy(params)
    p._serialize_params(params)
    assert params["rows"][0] is row
    assert row == before["rows"][0] and type(row["t"]) is tuple
    assert (params["n"] == before["n"]).all()


def test_serialize_empty_set():
    assert p._serialize_params({}) == {}


@pytest.mark.parametrize("params", [None, [("a", 1)], 5])
def test_serialize_set_without_items_fails(params):
    with pytest.raises(AttributeError):
        p._serialize_params(params)


def test_serialize_set_that_contains_itself_is_refused():
    params = {"a": [1]}
    params["a"].append(params)
    with pytest.raises(ValueError, match="Circular reference"):
        p._serialize_params(params)


def test_serialize_shared_containers_are_written_twice():
    shared = [1, 2]
    assert p._serialize_params({"a": shared, "b": {"c": shared}}) == {"a": [1, 2], "b": {"c": [1, 2]}}


def test_serialize_list_that_a_conversion_empties():
    rows = []

    class Day(datetime.date):
        def isoformat(self):
            rows.clear()
            return super().isoformat()

    rows.extend([Day(2024, 5, 1), 1, 2])
    assert p._serialize_params({"rows": rows}) == {"rows": ["2024-05-01"]}


class Day(datetime.date):
    def isoformat(self):
        return "day " + super().isoformat()


class PretendColor:
    """With an odd `r`, claims to be a Color through `__class__`, as isinstance sees it."""

    __class__ = property(lambda self: Color if self.r % 2 else PretendColor)

    def __init__(self, r):
        self.r, self.g, self.b = r, 0, 0


class ShiftyDay(datetime.date):
    """A date that, on odd days, claims to be a Color through `__getattribute__`."""

    r, g, b = 1, 0, 0

    def __getattribute__(self, name):
        if name == "__class__" and super().__getattribute__("day") % 2:
            return Color
        return super().__getattribute__(name)


@pytest.mark.parametrize(
    "values, expected",
    [
        # Equal dates give equal texts; a subclass and a date-time keep their own isoformat.
        (
            [datetime.date(2024, 5, 1), Day(2024, 5, 1), datetime.date(2024, 5, 2), datetime.date(2024, 5, 1),
             datetime.datetime(2024, 5, 1, 10, 30), Day(2024, 5, 2)],
            ["2024-05-01", "day 2024-05-01", "2024-05-02", "2024-05-01", "2024-05-01T10:30:00", "day 2024-05-02"],
        ),
        # Each object of a class that may lie about its class is tested on its own.
        ([PretendColor(1), np.float64(2.5), PretendColor(2), PretendColor(3), np.float64("nan")],
         [{"r": 1, "g": 0, "b": 0}, 2.5, "plain", {"r": 3, "g": 0, "b": 0}, None]),
        ([Color(1, 2, 3), np.int64(4), Color(5, 6, 7), np.int64(8)],
         [{"r": 1, "g": 2, "b": 3}, 4, {"r": 5, "g": 6, "b": 7}, 8]),
        ([ShiftyDay(2024, 5, 1), ShiftyDay(2024, 5, 2), ShiftyDay(2024, 5, 3), datetime.date(2024, 5, 3)],
         [{"r": 1, "g": 0, "b": 0}, "2024-05-02", {"r": 1, "g": 0, "b": 0}, "2024-05-03"]),
    ],
    ids=["dates", "lying class", "repeated classes", "date lying through __getattribute__"],
)
def test_serialize_values_of_repeated_classes(values, expected):
    # An object that is no value of the kit's types comes back as it is.
    expected = [v if e == "plain" else e for v, e in zip(values, expected)]
    result = p._serialize_params({"rows": [{"v": v} for v in values], "flat": values})
    assert result == {"rows": [{"v": v} for v in expected], "flat": expected}


def test_serialize_mapping_that_a_conversion_changes_gives_its_entries_as_reached():
    row = {"a": 1}

    class Growing(datetime.date):
        def isoformat(self):
            row["late"] = 2
            return "grown"

    row["d"] = Growing(2024, 5, 1)
    row["z"] = float("nan")
    assert p._serialize_params({"row": row}) == {"row": {"a": 1, "d": "grown", "z": None}}
    assert row["late"] == 2


def test_serialize_very_deep_set_fails_cleanly():
    deep = []
    for _ in range(200_000):
        deep = [deep]
    with pytest.raises(RecursionError):
        p._serialize_params({"a": deep})


# ---- deserialization -----------------------------------------------------------------------------


def test_deserialize_without_types_munchifies_without_converting():
    marker = object()
    params = {"date": "2024-05-01", "tab": {"section": {"x": marker}}, "rows": [{"a": 1}], "pair": ({"b": 2},)}
    result = p._deserialize_params(None, params)
    assert isinstance(result, Munch)
    assert result.date == "2024-05-01"
    assert result.tab.section.x is marker
    assert result.rows[0].a == 1 and result.pair[0].b == 2


def test_deserialize_converts_registered_types_by_dotted_key():
    param_types = {
        "tab.section.when": {"type": "date"},
        "tab.colour": {"type": "color"},
        "count": {"type": "number"},
        "choice": {"type": "select"},
        "absent": {"type": "date"},
    }
    params = {
        "tab": {"section": {"when": "2024-03-05", "n": 1}, "colour": {"r": 10, "g": 20, "b": 30}},
        "count": "7",
        "choice": {"r": 1, "g": 2, "b": 3},
    }
    result = p._deserialize_params(param_types, params, workspace_id=3, entity_id=5)
    assert result == {
        "tab": {"section": {"when": datetime.date(2024, 3, 5), "n": 1}, "colour": Color(10, 20, 30)},
        "count": "7",
        "choice": {"r": 1, "g": 2, "b": 3},
    }
    assert "absent" not in result
    assert isinstance(result.tab.section, Munch) and result.tab.section.when.day == 5


@pytest.mark.parametrize("array_type", ["DynamicArray", "table"])
def test_deserialize_converts_inside_rows(array_type):
    param_types = {
        "arr": {
            "type": array_type,
            "sub_types": {
                "d": {"type": "date"},
                "inner.c": {"type": "color"},
                "n": {"type": "numeric"},
                "t": {},  # no type: the rows stay as they are
            },
        }
    }
    params = {
        "arr": [
            {"d": "2024-05-01", "inner": {"c": {"r": 1, "g": 2, "b": 3}}, "n": 1, "t": "2024-05-01"},
            {"x": 1},
            {"d": None, "n": 2.5},
        ]
    }
    result = p._deserialize_params(param_types, params)
    assert result.arr == [
        {"d": datetime.date(2024, 5, 1), "inner": {"c": Color(1, 2, 3)}, "n": 1, "t": "2024-05-01"},
        {"x": 1},
        {"d": None, "n": 2.5},
    ]
    assert all(isinstance(row, Munch) for row in result.arr)


def test_deserialize_leaves_the_received_set_unchanged():
    params = {"d": "2024-05-01", "arr": [{"d": "2024-05-02"}], "m": Munch(c={"r": 1, "g": 2, "b": 3})}
    before = copy.deepcopy(params)
    param_types = {
        "d": {"type": "date"},
        "arr": {"type": "DynamicArray", "sub_types": {"d": {"type": "date"}}},
        "m.c": {"type": "color"},
    }
    result = p._deserialize_params(param_types, params)
    assert result.m.c == Color(1, 2, 3)
    assert params == before
    assert type(params["arr"][0]) is dict and type(params["m"]["c"]) is dict


def test_deserialize_keeps_shared_rows_shared():
    row = {"d": "2024-05-01"}
    result = p._deserialize_params({"a": {"type": "text"}}, {"a": [row, row]})
    assert result.a[0] is result.a[1]


def shared_within_the_set():
    """A set in which one row appears twice, referred to by nothing but the set."""
    row = {"d": "2024-05-01", "n": 1}
    return {"a": [row], "b": {"c": row}, "t": (row,)}


@pytest.mark.parametrize("param_types", [None, {"a": {"type": "table", "sub_types": {"d": {"type": "date"}}}}])
def test_deserialize_keeps_rows_shared_that_only_the_set_holds(param_types):
    result = p._deserialize_params(param_types, shared_within_the_set())
    assert result.a[0] is result.b.c is result.t[0]
    assert type(result.a[0]) is Munch


@pytest.mark.parametrize("wrap", [dict, Munch])
def test_deserialize_many_rows_of_flat_values(wrap):
    rows = [wrap(d=f"2024-05-{day:02d}", n=day, label=f"row {day}", on=day % 2 == 0) for day in range(1, 29)]
    rows.insert(3, wrap(d="2024-06-01", inner={"x": [1, {"y": 2}]}))  # a row with containers among them
    params = {"rows": rows}
    before = copy.deepcopy(params)
    result = p._deserialize_params({"rows": {"type": "DynamicArray", "sub_types": {"d": {"type": "date"}}}}, params)
    assert [row.d for row in result.rows] == [datetime.date(2024, 5, day) for day in range(1, 4)] + [
        datetime.date(2024, 6, 1)] + [datetime.date(2024, 5, day) for day in range(4, 29)]
    assert all(type(row) is Munch for row in result.rows) and result.rows[3].inner.x[1].y == 2
    assert result.rows[0] == {"d": datetime.date(2024, 5, 1), "n": 1, "label": "row 1", "on": False}
    assert params == before and all(type(row) is wrap for row in params["rows"])
    assert all(row is not original for row, original in zip(result.rows, rows))


def deserialize_reference(param_types, params):
    """The deserialization written out step by step: a deep copy, each described value decoded in
    place by its field class, then munchify."""
    out = copy.deepcopy(params)

    def decode(target, key, value, type_):
        try:
            cls = p._FIELD_TYPE_MAPPING[type_]
        except KeyError:
            return
        try:
            p._set_key_recursive(target, key, cls._deserialize_param(value, workspace_id=None, entity_id=None,
                                                                      api=None))
        except AttributeError:
            pass

    for key, record in param_types.items():
        try:
            value = p._get_key_recursive(out, key)
        except _ParamNotFoundError:
            continue
        if record["type"] not in ("DynamicArray", "table"):
            decode(out, key, value, record["type"])
            continue
        for sub_key, sub_record in record["sub_types"].items():
            for row in value:
                try:
                    cell = p._get_key_recursive(row, sub_key)
                except _ParamNotFoundError:
                    continue
                if "type" in sub_record:
                    decode(row, sub_key, cell, sub_record["type"])
    return munchify(out)


def same_tree(a, b, pairs=None):
    """Equal with the same types at every level, and shared exactly where the other is shared."""
    pairs = {} if pairs is None else pairs
    if isinstance(a, (dict, list, tuple)):
        if id(a) in pairs or id(b) in pairs:
            return pairs.get(id(a)) == id(b) and pairs.get(id(b)) == id(a)
        pairs[id(a)], pairs[id(b)] = id(b), id(a)
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return list(a) == list(b) and all(same_tree(a[k], b[k], pairs) for k in a)
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(same_tree(x, y, pairs) for x, y in zip(a, b))
    if isinstance(a, np.ndarray):
        return np.array_equal(a, b)
    return a == b


def objects(tree, seen=None):
    """The ids of the objects of `tree`, but texts, numbers, booleans and None."""
    seen = set() if seen is None else seen
    if isinstance(tree, (str, int, float, type(None))) or id(tree) in seen:
        return seen
    seen.add(id(tree))
    for item in (list(tree.keys()) + list(tree.values()) if isinstance(tree, dict) else
                 tree if isinstance(tree, (list, tuple)) else ()):
        objects(item, seen)
    return seen


def outcome_of(fn):
    try:
        return fn()
    except Exception as exc:  # noqa: BLE001 - the outcome compared is the error itself
        return type(exc), str(exc)


ROW_DATES = {"rows": {"type": "DynamicArray", "sub_types": {"d": {"type": "date"}, "n": {"type": "number"}}},
             "when": {"type": "date"}, "t.n": {"type": "integer"}}


NUMBERS_FIRST = {"rows": {"type": "DynamicArray", "sub_types": {"n": {"type": "number"}, "m": {"type": "text"},
                                                                 "d": {"type": "date"}}}}


DOTTED_DATES = {"s.a": {"type": "date"}, "s.b": {"type": "number"}, "s.c": {"type": "date"},
                "s.d.e": {"type": "date"}, "t.a": {"type": "number"}, "t.b": {"type": "date"}}


def shared_row_set():
    row = {"d": "2024-05-01", "n": 1}
    return {"rows": [row, row, Munch(d="2024-5-2")], "when": "2024-02-30", "t": ({"n": 1}, row)}


@pytest.mark.parametrize(
    "param_types, make_params",
    [
        (ROW_DATES, lambda: {"rows": [{"d": f"2024-05-{d:02d}", "n": d} for d in range(1, 9)], "when": None}),
        (ROW_DATES, shared_row_set),  # shared rows, a Munch row, a text that strptime reads, a bad date
        (ROW_DATES, lambda: {"rows": [{"d": "2024-05-01", 3: [1, (2, {"x": 3})]}], "t": {"n": 1.5}}),
        (ROW_DATES, lambda: {"rows": [{"d": {"y": 2024}}]}),  # a date codec that fails on a dict
        (ROW_DATES, lambda: {"rows": [{"d": "2024-05-01", "a": np.arange(3)}]}),  # a leaf that is copied
        (ROW_DATES, lambda: {"rows": [{("k",): 1, "d": "2024-05-01"}]}),  # a key that is copied
        (ROW_DATES, lambda: {"rows": [{"d": "2024-05-01"}], "when": datetime.date(2024, 1, 1)}),
        ({"c": {"type": "color"}, "when": {"type": "date"}}, lambda: {"c": {"r": 1, "g": 2, "b": 3}, "when": "x"}),
        ({"rows": {"type": "table", "sub_types": {"c": {"type": "color"}}}},
         lambda: {"rows": [{"c": {"r": 1, "g": 2, "b": 3}}, {"c": Munch(r=1, g=2, b=3)}]}),
        ({"when": {"type": "date"}, "rows": {"type": "table", "sub_types": {"d": {}}}},
         lambda: {"when": "2024-01-01", "rows": [{"d": "2024-01-01"}]}),
        # keys of one container in a row, a key one level deeper, then another container
        (DOTTED_DATES, lambda: {"s": {"a": "2024-01-01", "b": 1, "c": "2024-01-02", "d": {"e": "2024-01-03"}},
                                "t": {"a": 1, "b": "2024-01-04"}}),
        # a key missing from the container that its neighbour was found in, held as a flat key
        (DOTTED_DATES, lambda: {"s": {"a": "2024-01-01"}, "s.b": 1, "s.c": "2024-01-02", "t.b": "2024-01-04"}),
        # a flat key beside an empty container: the decoded value goes into the container
        ({"a.b": {"type": "date"}}, lambda: {"a": {}, "a.b": "2024-01-01"}),
        # a decoded value that a later key walks into
        ({"s": {"type": "date"}, "s.x": {"type": "number"}}, lambda: {"s": "2024-01-01"}),
        ({"s.a": {"type": "number"}, "s.a.b": {"type": "date"}}, lambda: {"s": {"a": 1}}),
        # a key without a codec whose path runs into a value that is not a mapping
        ({"s.a": {"type": "number"}, "s.b.c": {"type": "text"}}, lambda: {"s": {"a": 1, "b": 5}}),
        ({"s.a": {"type": "number"}, "s.b": {"type": "text"}, "s.c": {"type": "date"}}, lambda: {"s": {"a": 1}}),
        # row cells without a codec, listed before the dates: rows that are not mappings, a record
        # without a type, one whose type is not a text, a dotted cell
        (NUMBERS_FIRST, lambda: {"rows": [{"n": 1, "d": "2024-05-01"}, [1, 2]]}),
        (NUMBERS_FIRST, lambda: {"rows": [{"n": 1, "d": "2024-05-01"}, 5]}),
        ({"rows": {"type": "DynamicArray", "sub_types": {"n": {"type": "number"}}}, "when": {"type": "date"}},
         lambda: {"rows": [{"n": 1}, [1]], "when": "2024-05-01"}),
        (NUMBERS_FIRST, lambda: {"rows": [Munch(n=1, d="2024-05-01"), {"n": 2, "m": {"x": 1}, "d": None}]}),
        ({"rows": {"type": "DynamicArray", "sub_types": {"n": {}, "m": {"type": 5}, "d": {"type": "date"}}}},
         lambda: {"rows": [{"n": 1, "m": 2, "d": "2024-05-01"}]}),
        ({"rows": {"type": "DynamicArray", "sub_types": {"m.x": {"type": "number"}, "d": {"type": "date"}}}},
         lambda: {"rows": [{"m": 5, "d": "2024-05-01"}]}),
    ],
)
def test_deserialize_is_a_deep_copy_decoded_then_munchified(param_types, make_params):
    params = make_params()
    before = copy.deepcopy(params)
    got = outcome_of(lambda: p._deserialize_params(param_types, params))
    expected = outcome_of(lambda: deserialize_reference(param_types, params))
    if isinstance(expected, tuple) and len(expected) == 2 and isinstance(expected[0], type):
        assert got == expected
    else:
        assert same_tree(got, expected)
        # a copy throughout, leaves included, but for what deep copies keep (a tuple of atoms)
        assert objects(got) & objects(params) == objects(expected) & objects(params)
    assert same_tree(params, before)


def test_deserialize_set_that_contains_itself_keeps_the_cycle():
    params = {"rows": [{"d": "2024-05-01"}]}
    params["rows"].append(params)
    result = p._deserialize_params({"rows": {"type": "table", "sub_types": {"d": {"type": "date"}}}}, params)
    assert result.rows[0].d == datetime.date(2024, 5, 1)
    assert result.rows[1] is result


@pytest.mark.parametrize("param_types", [None, {}])
def test_deserialize_very_deep_set_fails_cleanly(param_types):
    deep = {}
    for _ in range(200_000):
        deep = {"a": deep}
    with pytest.raises(RecursionError):
        p._deserialize_params(param_types, deep)


@pytest.mark.parametrize(
    "param_types, params, error",
    [
        ({"d": {}}, {"d": "2024-05-01"}, KeyError),
        ({"arr": {"type": "DynamicArray"}}, {"arr": []}, KeyError),
        ({"arr": {"type": "table", "sub_types": None}}, {"arr": []}, AttributeError),
        ({"arr": {"type": "DynamicArray", "sub_types": {"d": {"type": "date"}}}}, {"arr": None}, TypeError),
        ({"arr": {"type": "DynamicArray", "sub_types": {"d": {"type": "date"}}}}, {"arr": [5]}, TypeError),
        ({"a.b": {"type": "date"}}, {"a": [1]}, TypeError),
        ({"a.b": {"type": "number"}}, {"a": [1]}, TypeError),
        ({"d": {"type": "date"}}, {"d": 20240501}, TypeError),  # the date codec refuses a number
    ],
)
def test_deserialize_errors_reach_the_caller(param_types, params, error):
    with pytest.raises(error):
        p._deserialize_params(param_types, params)


def test_deserialize_context_is_keyword_only():
    with pytest.raises(TypeError):
        p._deserialize_params({}, {}, 1)


def test_deserialize_summary_keeps_only_values():
    result = p._deserialize_summary({"s1": {"value": 3, "x": 4}, "s2": {"x": 5}})
    assert result == {"s1": {"value": 3}, "s2": {}}
    assert isinstance(result, Munch) and result.s1["value"] == 3
    assert type(result.s1) is dict


@pytest.mark.parametrize("summary", [None, {"s": [1]}, {"s": 5}])
def test_deserialize_summary_refuses_non_mappings(summary):
    with pytest.raises(AttributeError):
        p._deserialize_summary(summary)


def test_parameter_set_travels_to_json_and_back():
    param_types = {
        "geometry.start": {"type": "date"},
        "geometry.colour": {"type": "color"},
        "rows": {"type": "DynamicArray", "sub_types": {"when": {"type": "date"}, "colour": {"type": "color"}}},
    }
    params = Munch(
        geometry=Munch(start=datetime.date(2024, 2, 29), colour=Color(12, 34, 56), length=np.float64(12.5)),
        rows=[Munch(when=datetime.date(2024, 1, 1), colour=Color(0, 0, 0), load=np.nan)],
        counts=np.array([1, 2, 3], dtype=np.int16),
    )
    wire = json.loads(json.dumps(p._serialize_params(params), allow_nan=False))
    back = p._deserialize_params(param_types, wire)
    assert back == {
        "geometry": {"start": datetime.date(2024, 2, 29), "colour": Color(12, 34, 56), "length": 12.5},
        "rows": [{"when": datetime.date(2024, 1, 1), "colour": Color(0, 0, 0), "load": None}],
        "counts": [1, 2, 3],
    }
    assert back.rows[0].colour.r == 0


# ---- date and colour codecs ----------------------------------------------------------------------


@pytest.mark.parametrize(
    "value, expected",
    [
        ("2024-03-05", datetime.date(2024, 3, 5)),
        ("2024-3-5", datetime.date(2024, 3, 5)),
        (None, None),
        ("2024-02-30", None),
        ("05-03-2024", None),
        ("2024-03-05T10:00:00", None),
        ("", None),
        ("2024-02-29", datetime.date(2024, 2, 29)),
        ("2023-02-29", None),
        ("2024-13-01", None),
        ("2024-00-10", None),
        ("0000-01-01", None),
        ("9999-12-31", datetime.date(9999, 12, 31)),
        ("\uff12\uff10\uff12\uff14-03-05", datetime.date(2024, 3, 5)),  # full-width digits, as strptime reads them
    ],
)
def test_date_decoder(value, expected):
    assert p.DateField._deserialize_param(value, workspace_id=1, entity_id=2, api=None) == expected


def test_date_decoder_refuses_a_number():
    with pytest.raises(TypeError):
        p.DateField._deserialize_param(20240305)


def test_date_codec_round_trip():
    assert p.DateField._serialize_param(value=datetime.date(2024, 3, 5)) == "2024-03-05"
    assert p.DateField._serialize_param(p.DateField._deserialize_param("2024-03-05")) == "2024-03-05"


@pytest.mark.parametrize(
    "value",
    [
        {"r": 10, "g": 20},
        {"r": 10, "g": 20, "b": 30, "a": 1},
        None,
        [10, 20, 30],
        Munch(r=10, g=20, b=30),  # only a plain dictionary is a colour
        {"r": 300, "g": 20, "b": 30},  # refused by the colour type
        {"r": "red", "g": 20, "b": 30},
    ],
)
def test_colour_decoder_gives_none_for_unusable_values(value):
    assert p.ColorField._deserialize_param(value, api=None) is None


def test_colour_codec_round_trip():
    colour = p.ColorField._deserialize_param({"b": 30, "g": 20, "r": 10})
    assert colour == Color(10, 20, 30)
    encoded = p.ColorField._serialize_param(colour)
    assert list(encoded.items()) == [("r", 10), ("g", 20), ("b", 30)]


@pytest.mark.parametrize("param_types", [{"d": {"type": "date"}},
                                         {"rows": {"type": "DynamicArray", "sub_types": {"d": {"type": "date"}}}}],
                         ids=["field", "rows"])
def test_deserialize_reads_the_date_format_at_call_time(monkeypatch, param_types):
    def wire(text):
        return {"d": text} if "d" in param_types else {"rows": [{"d": None}, {"d": text}]}

    def decoded(params):
        return params.d if "d" in param_types else [row.d for row in params.rows]

    day = datetime.date(2024, 3, 5)
    assert decoded(p._deserialize_params(param_types, wire("2024-03-05"))) in (day, [None, day])
    monkeypatch.setattr(p, "_DATE_FORMAT", "%d/%m/%Y")
    assert decoded(p._deserialize_params(param_types, wire("05/03/2024"))) in (day, [None, day])
    assert decoded(p._deserialize_params(param_types, wire("2024-03-05"))) in (None, [None, None])


@pytest.mark.parametrize("rows", [False, True], ids=["field", "rows"])
def test_deserialize_survives_a_codec_lookup_that_drops_the_record(monkeypatch, planted_key, rows):
    # The codecs' mapping compares a key of an app's with the record's type, and that key's __eq__
    # empties the types: the record, its key and its type are held by them alone.
    name = "".join(["no such ", "type"])
    key = planted_key(name)
    monkeypatch.setitem(p._FIELD_TYPE_MAPPING, key, None)
    record = {"type": name} if not rows else {"type": "DynamicArray", "sub_types": {"cell": {"type": name}}}
    param_types = {"".join(["fie", "ld"]): record}
    del name, record
    key.step = param_types.clear
    assert p._deserialize_params(param_types, {"field": [{"cell": 1}]}) == Munch(field=[Munch(cell=1)])
    assert "step" not in vars(key) and param_types == {}


def test_deserialize_survives_a_row_type_lookup_that_drops_the_row_types(planted_key):
    # A key of an app's row record shares its hash with "type": the look-up of the row's type
    # compares it, and its __eq__ empties the row types, which alone held the record and its type.
    key = planted_key("type")
    sub_types = {"d": {key: 1, "type": "".join(["da", "te"])}}
    param_types = {"arr": {"type": "DynamicArray", "sub_types": sub_types}}
    key.step = sub_types.clear
    del sub_types
    decoded = p._deserialize_params(param_types, {"arr": [{"d": "2024-05-01"}]})
    assert "step" not in vars(key) and param_types["arr"]["sub_types"] == {}
    assert decoded == Munch(arr=[Munch(d="2024-05-01")])
