"""Calling DataItem with app code around it: the class's construction changed by the app (its
__init__, that function's defaults, code or closure, __new__, abstract methods), subclasses, and
calls that the signature refuses, each as Python's own `type.__call__` gives it."""

import os
import subprocess
import sys

import pytest

from quenyx.views import DataGroup, DataItem, DataStatus

STORED = ["label", "value", "_subgroup", "prefix", "suffix", "_display_value", "status", "status_message",
          "explanation_label"]


def plain(cls, *args, **kwargs):
    """What `cls(*args, **kwargs)` gives through object.__new__ and __init__, step by step."""
    item = cls.__new__(cls)
    cls.__init__(item, *args, **kwargs)
    return item


def state(item):
    return {name: getattr(item, name) for name in STORED}


@pytest.mark.parametrize("args, kwargs", [
    (("a",), {}),
    (("a", 1.25), {"number_of_decimals": 1, "suffix": "m"}),
    (("a", 2, DataGroup(DataItem("b"))), {"prefix": "$", "status": DataStatus.ERROR}),
    ((), {"label": "a", "value": "x", "subgroup": None, "prefix": "p", "suffix": "s", "number_of_decimals": None,
          "status": DataStatus.WARNING, "status_message": "m", "explanation_label": "e"}),
    (("a",), {"subgroup": DataGroup(), "value": 3}),
    (("a",), {str.__new__(type("Name", (str,), {}), "suffix"): "m"}),
], ids=["label", "keywords", "positional", "all by keyword", "empty subgroup", "str subclass keyword"])
def test_a_call_gives_what_new_and_init_give(args, kwargs):
    item = DataItem(*args, **kwargs)
    assert type(item) is DataItem
    assert state(item) == state(plain(DataItem, *args, **kwargs))
    assert item._serialize() == plain(DataItem, *args, **kwargs)._serialize()


@pytest.mark.parametrize("args, kwargs", [
    ((), {}),
    (("a", 1, None, "p"), {}),
    (("a",), {"label": "b"}),
    (("a",), {"colour": "red"}),
    ((), {"value": 1}),
    (("a", 1), {"value": 2}),
], ids=["no label", "too many positional", "label twice", "unknown keyword", "label missing", "value twice"])
def test_refused_calls_raise_the_signatures_errors(args, kwargs):
    with pytest.raises(TypeError) as plain_error:
        DataItem.__init__(DataItem.__new__(DataItem), *args, **kwargs)
    with pytest.raises(TypeError) as error:
        DataItem(*args, **kwargs)
    assert str(error.value) == str(plain_error.value)


def test_the_bodys_errors_leave_nothing_behind():
    with pytest.raises(TypeError, match="^number_of_decimals can only be used on numeric values$"):
        DataItem("a", "text", number_of_decimals=2)


@pytest.fixture
def restore_init():
    init = DataItem.__init__
    saved = init.__defaults__, init.__kwdefaults__, init.__code__, init.__closure__[0].cell_contents
    yield init
    init.__defaults__, init.__kwdefaults__, init.__code__ = saved[:3]
    init.__closure__[0].cell_contents = saved[3]


def test_changed_defaults_of_init_are_the_ones_applied(restore_init):
    restore_init.__kwdefaults__ = dict(restore_init.__kwdefaults__, suffix="kN", status=DataStatus.SUCCESS)
    restore_init.__defaults__ = (7, None)
    item = DataItem("a")
    assert (item.value, item.suffix, item.status) == (7, "kN", DataStatus.SUCCESS)
    restore_init.__defaults__ = (None,)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'value'"):
        DataItem("a")
    restore_init.__kwdefaults__ = {}
    with pytest.raises(TypeError, match="missing 6 required keyword-only arguments"):
        DataItem("a", 1)


def test_replaced_code_and_body_of_init_are_what_runs(restore_init):
    def other(self, label, value=None, subgroup=None, *, prefix="", suffix="", number_of_decimals=None,
              status=None, status_message="", explanation_label=""):
        self.seen = ("code", label)

    restore_init.__code__ = other.__code__.replace(co_freevars=restore_init.__code__.co_freevars)
    assert DataItem("a").seen == ("code", "a")


def test_a_replaced_closure_cell_is_what_the_init_calls(restore_init):
    calls = []
    restore_init.__closure__[0].cell_contents = lambda *args: calls.append(args[1:3])
    item = DataItem("a", 2)
    assert calls == [("a", 2)] and not hasattr(item, "label")


def test_class_level_changes_of_construction_are_called(monkeypatch):
    made = []
    monkeypatch.setattr(DataItem, "__init__", lambda self, label, **kwargs: made.append(label))
    DataItem("a", suffix="m")
    monkeypatch.undo()
    monkeypatch.setattr(DataItem, "__abstractmethods__", frozenset({"shape"}), raising=False)
    with pytest.raises(TypeError, match="abstract"):
        DataItem("c")
    monkeypatch.undo()
    assert made == ["a"] and DataItem("d").label == "d"


def test_a_new_set_on_the_class_is_called():
    # in an interpreter of its own: Python cannot give the class object's __new__ back once replaced
    code = (
        "from quenyx.views import DataItem\n"
        "made = []\n"
        "def new(cls, *args, **kwargs):\n"
        "    made.append(args)\n"
        "    return object.__new__(cls)\n"
        "DataItem.__new__ = new\n"
        "assert DataItem('b', 2).label == 'b' and made == [('b', 2)], made\n"
    )
    subprocess.run([sys.executable, "-c", code], check=True, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))


def test_stores_go_through_the_classes_setattr_in_order(monkeypatch):
    stored = []

    def setattr_(self, name, value):
        stored.append(name)
        object.__setattr__(self, name, value)

    monkeypatch.setattr(DataItem, "__setattr__", setattr_)
    DataItem("a", 1)
    assert stored == STORED


def test_subclasses_construct_as_their_class_says():
    class Plain(DataItem):
        pass

    class Own(DataItem):
        def __init__(self, label, extra):
            super().__init__(label, suffix="m")
            self.extra = extra

    assert type(Plain("a", 1)) is Plain and state(Plain("a", 1)) == state(DataItem("a", 1))
    own = Own("a", 5)
    assert (own.label, own.suffix, own.extra) == ("a", "m", 5)
    with pytest.raises(TypeError):
        Own("a")


def test_defaults_dropped_by_app_code_during_the_call_stay_the_calls(monkeypatch, restore_init):
    dropped = []

    class Marker:
        def __del__(self):
            dropped.append(self)

    def display(value, decimals):
        restore_init.__kwdefaults__ = dict(restore_init.__kwdefaults__, status_message="later")
        return "shown"

    restore_init.__kwdefaults__ = dict(restore_init.__kwdefaults__, status_message=Marker())
    monkeypatch.setattr(DataItem, "_construct_display_value", staticmethod(display))
    item = DataItem("a", 1)
    assert isinstance(item.status_message, Marker) and dropped == []
    assert DataItem("b").status_message == "later"


def test_defaults_replaced_while_the_call_reads_them_stay_the_calls(restore_init, planted_key):
    # The call reads the default of prefix, then compares a planted key with suffix, whose __eq__
    # replaces the defaults: the dictionary searched and the prefix taken from it are held by nothing else.
    key = planted_key("suffix")
    later = dict(restore_init.__kwdefaults__, prefix="later")
    restore_init.__kwdefaults__ = {key: None, **restore_init.__kwdefaults__, "prefix": "".join(["ear", "lier"])}
    key.step = lambda: setattr(restore_init, "__kwdefaults__", later)
    assert DataItem("a", 1).prefix == "earlier" and "step" not in vars(key)
    assert DataItem("b").prefix == "later"


def setattr_recorder(stored):
    def setattr_(self, name, value):
        stored.append(name)
        object.__setattr__(self, name, value)
    return setattr_


@pytest.mark.parametrize("during", ["subgroup", "display"])
def test_a_class_changed_by_app_code_during_the_call_takes_the_later_stores(monkeypatch, during):
    stored = []

    def change():
        monkeypatch.setattr(DataItem, "__setattr__", setattr_recorder(stored))

    class Value:
        def __str__(self):
            if during == "display":
                change()
            return "shown"

    def init(self, *args, **kwargs):
        if during == "subgroup":
            change()

    monkeypatch.setattr(DataGroup, "__init__", init)
    item = DataItem("a", Value())
    after = STORED[STORED.index("_subgroup" if during == "subgroup" else "_display_value"):]
    assert stored == after
    assert state(item) == dict(state(plain(DataItem, "a", item.value)), _subgroup=item._subgroup)


def test_a_property_set_on_the_class_during_the_call_refuses_the_store(monkeypatch):
    class Value:
        def __str__(self):
            monkeypatch.setattr(DataItem, "status", property(lambda self: "read only"), raising=False)
            return "shown"

    with pytest.raises(AttributeError, match="has no setter"):
        DataItem("a", Value())


def test_an_item_made_by_app_code_inside_the_call_is_made_alike():
    inner = []

    class Value:
        def __str__(self):
            inner.append(DataItem("inner", 2, suffix="m"))
            return "outer"

    item = DataItem("a", Value(), prefix="p")
    assert state(item) == dict(state(plain(DataItem, "a", item.value, prefix="p")), _subgroup=item._subgroup)
    assert state(inner[0]) == dict(state(plain(DataItem, "inner", 2, suffix="m")), _subgroup=inner[0]._subgroup)
    assert list(vars(item)) == STORED
