"""Serializing data items and groups with app code around them: class attributes set, replaced or
removed at run time, instance attributes, subclasses and hooks that change the item while it is
serialized, each as reading the attributes one by one in the documented order gives it."""

import pytest

from quenyx.views import DataGroup, DataItem, DataResult, DataStatus, _DataSubResult

KEYS = ["label", "value", "display_value", "prefix", "suffix", "children", "status", "status_message",
        "explanation_label"]


def reference(item):
    """An item's wire form read attribute by attribute, as the plain reading does."""
    out = {}
    out["label"] = item.label
    out["value"] = item.value
    out["display_value"] = item._display_value
    out["prefix"] = item.prefix
    out["suffix"] = item.suffix
    out["children"] = item._subgroup._serialize()
    out["status"] = item.status.value
    out["status_message"] = item.status_message
    out["explanation_label"] = item.explanation_label
    return out


def group_reference(group):
    out = []
    for key, item in group.items():
        data = item._serialize()
        assert "key" not in data
        data["key"] = key
        out.append(data)
    return out


def sample():
    return DataItem("Length", 2.5, prefix="~", suffix="m", number_of_decimals=2, status=DataStatus.WARNING,
                    status_message="check", explanation_label="a + b")


class Weird(str):
    pass


def on_class(name, value):
    return lambda monkeypatch, item: monkeypatch.setattr(DataItem, name, value, raising=False)


def removed(name, class_value):
    def change(monkeypatch, item):
        monkeypatch.setattr(DataItem, name, class_value, raising=False)
        delattr(item, name)
    return change


def rekeyed(monkeypatch, item):
    value = item.label
    del item.label
    vars(item)["".join(["la", "bel"])] = value + " again"  # an equal text, not the interned one


@pytest.mark.parametrize("change", [
    lambda monkeypatch, item: None,
    on_class("label", property(lambda self: "from a property")),
    on_class("_display_value", property(lambda self: "shown " + self.label)),
    removed("explanation_label", "from the class"),
    on_class("status_message", "shadowed by the instance"),
    on_class("__getattr__", lambda self, name: "missing " + name),
    on_class("__getattribute__",
             lambda self, name: "read " + name if name == "prefix" else object.__getattribute__(self, name)),
    lambda monkeypatch, item: (delattr(item, "suffix"), setattr(item, "suffix", "moved to the end")),
    lambda monkeypatch, item: setattr(item, "extra", 1),
    rekeyed,
    lambda monkeypatch, item: vars(item).__setitem__(Weird("odd"), 1),
    lambda monkeypatch, item: setattr(item, "__dict__", dict(reversed(list(vars(item).items())))),
], ids=["unchanged", "class property", "display property", "class value of a removed attribute",
        "class value shadowed", "class __getattr__", "class __getattribute__", "attribute stored anew",
        "extra attribute", "equal key", "text subclass key", "dictionary replaced"])
def test_an_items_wire_form_is_what_reading_its_attributes_gives(monkeypatch, change):
    item = sample()
    change(monkeypatch, item)
    expected = reference(item)
    assert item._serialize() == expected and list(item._serialize()) == KEYS
    assert DataGroup(item)._serialize() == [dict(expected, key="pos0")]


def test_a_class_changed_after_a_serialization_is_read_anew(monkeypatch):
    item = sample()
    assert item._serialize()["prefix"] == "~"
    monkeypatch.setattr(DataItem, "prefix", property(lambda self: "class"), raising=False)
    assert item._serialize()["prefix"] == "class"
    monkeypatch.undo()
    assert item._serialize()["prefix"] == "~"
    monkeypatch.setattr(DataStatus, "value", property(lambda self: "status " + self.name), raising=False)
    assert item._serialize()["status"] == "status WARNING"
    monkeypatch.undo()
    assert item._serialize()["status"] == "warning"


@pytest.mark.parametrize("name", ["status", "status_message", "label"])
def test_a_missing_attribute_raises_the_readings_error(name):
    item = sample()
    delattr(item, name)
    with pytest.raises(AttributeError) as plain:
        reference(item)
    with pytest.raises(AttributeError) as kit:
        item._serialize()
    assert str(kit.value) == str(plain.value)


def test_a_status_that_is_no_member_raises_the_readings_error():
    item = DataItem("a", status="info")
    with pytest.raises(AttributeError, match="^'str' object has no attribute 'value'$"):
        item._serialize()


def test_a_changed_member_value_is_read(monkeypatch):
    monkeypatch.setattr(DataStatus.SUCCESS, "_value_", "changed")
    assert DataItem("a", status=DataStatus.SUCCESS)._serialize()["status"] == "changed"


class Changer:
    """A subgroup or status whose hook changes the item that holds it."""

    def __init__(self, item, value="x"):
        self.item, self.value_ = item, value

    def _serialize(self):
        self.item.status_message = "changed by the children"
        self.item.explanation_label = "also"
        return ["child"]

    @property
    def value(self):
        self.item.explanation_label = "changed by the status"
        self.item.status_message = "too late"
        return self.value_


def test_attributes_changed_by_the_subgroups_hook_are_read_after_it():
    item = sample()
    item._subgroup = Changer(item)
    assert item._serialize() == dict(reference(sample()), children=["child"],
                                     status_message="changed by the children", explanation_label="also")


def test_attributes_changed_by_the_statuss_value_are_read_after_it():
    item = sample()
    item.status = Changer(item, "own")
    expected = dict(reference(sample()), status="own", status_message="too late",
                    explanation_label="changed by the status")
    assert item._serialize() == expected


def test_a_subgroup_that_is_no_group_raises_the_readings_error():
    item = DataItem("a", subgroup=[1])
    with pytest.raises(AttributeError, match="^'list' object has no attribute '_serialize'$"):
        item._serialize()


def shadowed(name, value):
    def change(monkeypatch, group):
        setattr(group, name, value)
    return change


def on_group_class(name, value):
    return lambda monkeypatch, group: monkeypatch.setattr(DataGroup, name, value)


class Entry:
    def _serialize(self):
        return {"label": "entry"}


@pytest.mark.parametrize("change, expected", [
    (lambda monkeypatch, group: None, []),
    (shadowed("_serialize", lambda: ["instance"]), ["instance"]),
    (shadowed("items", lambda: [("k", DataItem("z"))]), [dict(reference(DataItem("z")), key="k")]),
    (shadowed("other", 1), []),
    (on_group_class("_serialize", lambda self: ["class"]), ["class"]),
    (on_group_class("items", lambda self: [("k", Entry())]), [{"label": "entry", "key": "k"}]),
], ids=["empty", "instance _serialize", "instance items", "other instance attribute", "class _serialize",
        "class items"])
def test_an_empty_subgroup_serializes_as_its_class_and_attributes_say(monkeypatch, change, expected):
    item = DataItem("a")
    change(monkeypatch, item.subgroup)
    assert item._serialize()["children"] == expected == item.subgroup._serialize()


def test_an_empty_subgroup_whose_class_has_a_length_is_measured(monkeypatch):
    item = DataItem("a")
    monkeypatch.setattr(DataGroup, "__len__", lambda self: 101)
    with pytest.raises(ValueError, match="^Too many DataItems in DataGroup, maximum is 100$"):
        item._serialize()


@pytest.mark.parametrize("change", [
    lambda monkeypatch, item: setattr(item, "_serialize", lambda: {"label": "instance"}),
    lambda monkeypatch, item: monkeypatch.setattr(DataItem, "_serialize", lambda self: {"label": "class"}),
    lambda monkeypatch, item: setattr(item, "__class__", type("Sub", (DataItem,), {})),
    lambda monkeypatch, item: monkeypatch.setattr(DataItem, "suffix", property(lambda self: "class"), raising=False),
], ids=["instance _serialize", "class _serialize", "subclass", "class property"])
def test_a_groups_items_serialize_as_their_hooks_say(monkeypatch, change):
    first, second = sample(), DataItem("b", 1)
    change(monkeypatch, first)
    group = DataGroup(first, named=second)
    assert group._serialize() == group_reference(group)


def test_items_changed_by_an_earlier_items_hook_are_read_after_it():
    later = DataItem("later")

    class Early(DataItem):
        def _serialize(self):
            later.label = "changed"
            return super()._serialize()

    group = DataGroup(Early("a"), later)
    assert [entry["label"] for entry in group._serialize()] == ["a", "changed"]


def test_the_depth_follows_the_subgroups_as_read(monkeypatch):
    deep = DataGroup(DataItem("2", subgroup=DataGroup(DataItem("3", subgroup=DataGroup(DataItem("4"))))))
    flat = DataGroup(DataItem("1"))
    assert _DataSubResult._get_maximum_data_depth(flat) == 1
    flat["pos0"]._subgroup = deep
    assert _DataSubResult._get_maximum_data_depth(flat) == 4
    flat["pos0"]._subgroup = DataGroup()
    monkeypatch.setattr(DataItem, "subgroup", property(lambda self: deep if self.label == "1" else self._subgroup))
    assert _DataSubResult._get_maximum_data_depth(flat) == 4
    with pytest.raises(ValueError, match="^Data is not allowed to have more than 3 levels of depth. Currently: 4$"):
        DataResult(flat)._serialize()


def test_an_item_made_without_a_subgroup_gets_a_group_as_the_class_makes_it(monkeypatch):
    assert type(DataItem("a").subgroup) is DataGroup
    made = []

    def init(self, *args, **kwargs):
        made.append(args)
        self["made"] = "by the app"

    monkeypatch.setattr(DataGroup, "__init__", init)
    item = DataItem("a")
    assert made == [()] and list(item.subgroup) == ["made"]
    monkeypatch.undo()
    assert DataItem("b").subgroup == {}


class Group(DataGroup):
    pass


@pytest.mark.parametrize("group", [DataGroup, Group])
@pytest.mark.parametrize("serialize", [lambda item: item._serialize(), lambda item: DataGroup(item)._serialize()],
                         ids=["item", "group"])
def test_an_item_in_its_own_subgroup_raises_recursion_error(serialize, group):
    item = DataItem("a")
    item._subgroup = group(item)
    with pytest.raises(RecursionError):
        serialize(item)
