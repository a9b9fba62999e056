"""Data items and groups, summaries and the data part's cross-check against a summary."""

import inspect
import warnings

import pytest

from quenyx.errors import SummaryError
from quenyx.views import (
    DataGroup, DataItem, DataResult, DataStatus, GeoJSONAndDataResult, MapAndDataResult, Summary, SummaryItem,
    _DataSubResult,
)


def item_json(label, value=None, display="", key=None, children=(), **extra):
    data = {"label": label, "value": value, "display_value": display, "prefix": "", "suffix": "",
            "children": list(children), "status": "info", "status_message": "", "explanation_label": ""}
    data.update(extra)
    if key is not None:
        data["key"] = key
    return data


def test_status_members():
    assert [(m.name, m.value) for m in DataStatus] == [
        ("INFO", "info"), ("SUCCESS", "success"), ("WARNING", "warning"), ("ERROR", "error")]


def test_item_defaults_and_wire_form():
    item = DataItem("Length")
    assert (item.value, item.subgroup, item.status) == (None, {}, DataStatus.INFO)
    assert isinstance(item.subgroup, DataGroup)
    assert item._serialize() == item_json("Length")
    assert list(item._serialize()) == ["label", "value", "display_value", "prefix", "suffix", "children",
                                       "status", "status_message", "explanation_label"]
    params = inspect.signature(DataItem).parameters
    assert params["status"].default is DataStatus.INFO and params["prefix"].default == ""


@pytest.mark.parametrize(
    "value, decimals, shown",
    [(None, 2, ""), (3, 2, "3.00"), (True, 1, "1.0"), (2.675, 2, "2.67"), (0.5, 0, "0"), (2.5, 0, "2"),
     (1.5, 0, "2"), ("12", None, "12"), (True, None, "True"), (1e-05, None, "1e-05"), (0.1, None, "0.1")],
)
def test_display_value(value, decimals, shown):
    assert DataItem("x", value, number_of_decimals=decimals)._display_value == shown


class Three(int):
    """An integer whose text is another number: the format text takes the text."""

    def __str__(self):
        return "3"


def outcome(fn):
    try:
        return fn()
    except Exception as exc:  # noqa: BLE001 - the outcome compared is the error itself
        return type(exc), str(exc)


@pytest.mark.parametrize("decimals", [0, 3, -1, True, 1.5, "2", "x}", Three(1), 10**30])
@pytest.mark.parametrize("value", [2.5, -0.0, 7, float("nan"), 1e300])
def test_display_value_is_the_format_texts_own(value, decimals):
    expected = outcome(lambda: ("{:." + str(decimals) + "f}").format(value))
    assert outcome(lambda: DataItem._construct_display_value(value, decimals)) == expected


def test_display_value_errors():
    with pytest.raises(TypeError, match="^number_of_decimals can only be used on numeric values$"):
        DataItem("x", "12", number_of_decimals=0)
    for decimals in (-1, 1.5):
        with pytest.raises(ValueError):
            DataItem("x", 1.0, number_of_decimals=decimals)


def test_item_subgroup_and_later_value():
    empty = DataGroup()
    assert DataItem("x", subgroup=empty).subgroup is not empty
    sub = DataGroup(DataItem("y", 1))
    item = DataItem("x", 4, sub, prefix="€", status=DataStatus.ERROR, status_message="bad")
    assert item.subgroup is sub
    item.value = 5
    assert item._serialize() == item_json("x", 5, "4", children=[item_json("y", 1, "1", key="pos0")], prefix="€",
                                          status="error", status_message="bad")


def test_group_keys_and_serialization():
    a, b, x = DataItem("a"), DataItem("b"), DataItem("x")
    group = DataGroup(a, b, x=x)
    assert list(group) == ["pos0", "pos1", "x"]
    assert [d["key"] for d in group._serialize()] == ["pos0", "pos1", "x"]
    group.add(DataItem("c"), DataItem("d"))
    assert list(group) == ["pos0", "pos1", "x", "pos2", "pos3"]
    assert DataGroup()._serialize() == []


@pytest.mark.parametrize("keyword", ["pos1", "pos0", "pos12"])
def test_positional_keywords_are_refused(keyword):
    with pytest.raises(ValueError, match="^DataGroup cannot contain keyworded DataItem entries that start with 'pos'$"):
        DataGroup(**{keyword: DataItem("a")})


def test_keywords_beginning_with_pos_are_accepted():
    group = DataGroup(pos=DataItem("a"), position=DataItem("b"))
    group.add(DataItem("c"))
    assert list(group) == ["pos", "position", "pos2"]


def test_add_after_a_deletion_keeps_every_item():
    first, second, third = DataItem("1"), DataItem("2"), DataItem("3")
    group = DataGroup(first, second, third)
    del group["pos0"]
    new = DataItem("new")
    group.add(new)
    assert group["pos1"] is second and group["pos2"] is third
    assert new in group.values() and len(group) == 3
    assert len({*group}) == 3


def test_from_data_groups():
    g1 = DataGroup(DataItem("1"), DataItem("2"), x=DataItem("x"))
    g2 = DataGroup(DataItem("3"), y=DataItem("y"))
    combined = DataGroup.from_data_groups([g1, g2])
    assert list(combined) == ["pos0", "pos1", "pos2", "x", "y"]
    assert [combined[k].label for k in combined] == ["1", "2", "3", "x", "y"]
    assert DataGroup.from_data_groups([]) == {}
    with pytest.raises(KeyError, match="Key 'x' is already present in another DataGroup."):
        DataGroup.from_data_groups([g1, DataGroup(x=DataItem("x2"))])
    with_position = DataGroup(position=DataItem("p"))
    assert list(DataGroup.from_data_groups([with_position])) == ["pos0"]


def test_group_limits():
    items = [DataItem(str(i)) for i in range(101)]
    with pytest.raises(AttributeError, match="^Too many DataItems in DataGroup, maximum is 100$"):
        DataGroup(*items)
    with pytest.raises(AttributeError, match="^Too many DataItems in DataGroup, maximum is 100$"):
        DataGroup(**{f"k{i}": item for i, item in enumerate(items)})
    big = DataGroup(*items[:100], **{f"k{i}": item for i, item in enumerate(items[:100])})
    with pytest.raises(ValueError, match="^Too many DataItems in DataGroup, maximum is 100$"):
        big._serialize()
    grown = DataGroup(*items[:100])
    grown.add(items[100])
    with pytest.raises(ValueError, match="^Too many DataItems"):
        DataGroup(DataItem("top", subgroup=grown))._serialize()


def test_key_in_item_wire_form_is_refused():
    class Keyed:
        def _serialize(self):
            return {"key": 1}

    with pytest.raises(KeyError, match='Not allowed to have a key named "key" in the serialized DataItem'):
        DataGroup(Keyed())._serialize()


# ---- summaries -----------------------------------------------------------------------------


def test_summary_item():
    item = SummaryItem("Length", float, "parametrization", "geometry.input.length", suffix="m")
    assert item._serialize() == {"label": "Length", "type": "number", "source": "parametrization",
                                 "value_path": "geometry.input.length", "suffix": "m", "prefix": ""}
    item._validate("length", {})
    with pytest.warns(UserWarning, match=r"^SummaryItem type 'int' will be treated as floating type, please use "
                                         r"'float' instead\.$"):
        assert SummaryItem("n", int, "parametrization", "n")._serialize()["type"] == "number"


@pytest.mark.parametrize("item_type", [bool, "str", list])
def test_summary_item_types(item_type):
    with pytest.raises(SummaryError, match=r"^Invalid summary item type: .*, should be one of: \[<class 'str'>, "
                                           r"<class 'float'>, <class 'int'>\]\. E\.g\. item_type=str\.$"):
        SummaryItem("x", item_type, "parametrization", "x")


def test_summary_sources_and_limits():
    item = SummaryItem("x", str, "data_view", "a")
    item._validate("k", {"data_view": object()})
    with pytest.raises(SummaryError, match="^Source 'data_view' of summary item 'k' is not defined in controller.$"):
        Summary(k=item)._validate({"other": 1})
    items = {f"i{n}": SummaryItem("x", str, "parametrization", "x") for n in range(7)}
    with pytest.raises(SummaryError, match="^Maximum 6 items in a summary$"):
        Summary(**items)
    del items["i6"]
    Summary(**items)
    summary = Summary(item_2=item, item_1=SummaryItem("y", float, "parametrization", "y"))
    assert [d["key"] for d in summary._serialize()] == ["item_2", "item_1"]
    assert list(summary._serialize()[0]) == ["key", "label", "type", "source", "value_path", "suffix", "prefix"]
    assert Summary()._serialize() == []


# ---- cross-check ---------------------------------------------------------------------------


DATA = DataGroup(a=DataItem("a", 2.0, DataGroup(b=DataItem("b", "text")), suffix="m"))


def check(path, item_type=float, source="view", **kwargs):
    summary = Summary(s=SummaryItem("S", item_type, source, path, **kwargs))
    DataResult(DATA)._validate(summary, "view")


def test_cross_check_passes():
    check("a", suffix="m")
    check("a.b", str)
    check("x.y", source="parametrization")
    check("x.y", source="other_view")
    DataResult(DATA)._validate(None, "view")


@pytest.mark.parametrize("path, message", [("a.c", "^Missing key `a.c` for summary$"),
                                           ("c", "^Missing key `c` for summary$")])
def test_missing_keys(path, message):
    with pytest.raises(ValueError, match=message):
        check(path, suffix="m")


@pytest.mark.parametrize(
    "path, kwargs, message",
    [("a", {}, "^SummaryItem 's' should define suffix, since corresponding DataItem defines 'm'.$"),
     ("a", {"suffix": "mm"}, "^DataItem suffix does not match SummaryItem. DataItem path: a$"),
     ("a", {"suffix": "m", "item_type": str}, r"^DataItem 'a' has a different type than the the corresponding "
                                              r"SummaryItem\. DataItem type: <class 'float'>, SummaryItem type: str$"),
     ("a.b", {}, "^DataItem 'a.b' has a different type than the the corresponding SummaryItem"),
     ("a.b", {"item_type": str, "prefix": "€", "suffix": "x"}, None)],
)
def test_item_disagreements(path, kwargs, message):
    if message is None:
        with pytest.warns(UserWarning) as record:
            check(path, **kwargs)
        assert [str(w.message) for w in record] == [
            "DataItem 'a.b' has no prefix, but the corresponding summary defines '€'. This is probably confusing "
            "for the user.",
            "DataItem 'a.b' has no suffix, but the corresponding SummaryItem defines 'x'. This is probably confusing "
            "for the user."]
        return
    with pytest.raises(ValueError, match=message):
        check(path, **kwargs)


def test_prefix_defined_only_on_the_item():
    data = DataGroup(p=DataItem("p", 1, prefix="€"))
    with pytest.raises(ValueError, match="^SummaryItem 's' should define prefix, since corresponding DataItem "
                                         "defines '€'.$"):
        DataResult(data)._validate(Summary(s=SummaryItem("S", float, "v", "p")), "v")
    with pytest.raises(ValueError, match="^DataItem prefix does not match prefix on SummaryItem. DataItem path: p$"):
        DataResult(data)._validate(Summary(s=SummaryItem("S", float, "v", "p", prefix="$")), "v")


@pytest.mark.parametrize("value, ok", [(None, True), (1, True), (True, True), (1.5, True), ("1", False)])
def test_number_items(value, ok):
    result = DataResult(DataGroup(v=DataItem("v", value)))
    summary = Summary(s=SummaryItem("S", float, "view", "v"))
    if ok:
        result._validate(summary, "view")
    else:
        with pytest.raises(ValueError):
            result._validate(summary, "view")


@pytest.mark.parametrize("result", [DataResult(None), GeoJSONAndDataResult({}, None),
                                    MapAndDataResult([], None)])
def test_results_without_data_validate_against_any_summary(result):
    result._validate(Summary(s=SummaryItem("S", float, "view", "a.b")), "view")


def test_depth():
    assert _DataSubResult._get_maximum_data_depth(DataGroup()) == 1
    three = DataGroup(DataItem("1", subgroup=DataGroup(DataItem("2", subgroup=DataGroup(DataItem("3"))))))
    assert _DataSubResult._get_maximum_data_depth(three) == 3
    assert _DataSubResult(three)._serialize()[0]["children"][0]["children"][0]["label"] == "3"
    stored = [1]
    assert _DataSubResult._deserialize(stored, api=None, workspace_id=1) is stored


# ---- the hooks an app may override are called through the objects ----------------------------


class Item(DataItem):
    def _serialize(self):
        return {"label": "own " + self.label}


class Shown(DataItem):
    @staticmethod
    def _construct_display_value(value, number_of_decimals):
        return f"<{value}>"


class Reversed(DataGroup):
    def items(self):
        return list(super().items())[::-1]


class Ungrouped(DataGroup):
    def items(self):
        return [("extra", DataItem("x"))]


def shadow(obj, name, value):
    setattr(obj, name, value)
    return obj


@pytest.mark.parametrize("make, expected", [
    (lambda: DataGroup(Item("a"), DataItem("b")), [{"label": "own a", "key": "pos0"}, item_json("b", key="pos1")]),
    (lambda: DataGroup(shadow(DataItem("a"), "_serialize", lambda: {"label": "mine"})),
     [{"label": "mine", "key": "pos0"}]),
    (lambda: DataGroup(Shown("a", 2)), [item_json("a", 2, "<2>", key="pos0")]),
    (lambda: Reversed(DataItem("a"), DataItem("b")), [item_json("b", key="pos1"), item_json("a", key="pos0")]),
    (lambda: Ungrouped(), [item_json("x", key="extra")]),
    (lambda: DataGroup(DataItem("a", subgroup=Ungrouped(DataItem("hidden")))),
     [item_json("a", key="pos0", children=[item_json("x", key="extra")])]),
    (lambda: DataGroup(DataItem("a", subgroup=shadow(DataGroup(DataItem("hidden")), "_serialize", lambda: ["mine"]))),
     [item_json("a", key="pos0", children=["mine"])]),
], ids=["item subclass", "item instance attribute", "display value hook", "group items", "empty group items",
        "subgroup items", "subgroup instance attribute"])
def test_overridden_hooks_are_called(make, expected):
    assert make()._serialize() == expected


def test_replaced_class_attributes_are_called(monkeypatch):
    import quenyx.views as views

    monkeypatch.setattr(DataItem, "_construct_display_value", staticmethod(lambda value, decimals: "shown"))
    monkeypatch.setattr(DataGroup, "_serialize", lambda self: ["group"])
    monkeypatch.setattr(DataStatus, "value", property(lambda self: "status " + self.name), raising=False)
    assert DataItem("a", 1)._serialize() == item_json("a", 1, "shown", children=["group"], status="status INFO")
    monkeypatch.setattr(DataItem, "_serialize", lambda self: {"label": "patched"})
    assert DataResult(DataGroup(DataItem("a")))._serialize() == {"data": ["group"]}
    monkeypatch.undo()

    made = []
    monkeypatch.setattr(DataGroup, "__init__", lambda self, *args, **kwargs: made.append(args))
    DataItem("a")
    assert made == [()]
    monkeypatch.undo()

    class Group(DataGroup):
        pass

    monkeypatch.setattr(views, "DataGroup", Group)
    assert type(DataItem("a").subgroup) is Group


def test_depth_reads_an_overridden_subgroup():
    deep = DataGroup(DataItem("2", subgroup=DataGroup(DataItem("3", subgroup=DataGroup(DataItem("4"))))))

    class Deep(DataItem):
        @property
        def subgroup(self):
            return deep

    assert _DataSubResult._get_maximum_data_depth(DataGroup(Deep("1"))) == 4
    with pytest.raises(ValueError, match="^Data is not allowed to have more than 3 levels of depth. Currently: 4$"):
        DataResult(DataGroup(Deep("1")))._serialize()


def test_group_serialization_of_another_object():
    class Items:
        def __len__(self):
            return 1

        def items(self):
            return [("k", DataItem("a"))]

    assert DataGroup._serialize(Items()) == [item_json("a", key="k")]


def test_group_whose_length_fails_reports_that_error():
    class Broken(DataGroup):
        def __len__(self):
            raise RuntimeError("no length")

    with pytest.raises(RuntimeError, match="^no length$"):
        Broken(DataItem("a"))._serialize()
