"""CONTRIBUTING.md's sample module, as the text shows it: the file it names, built and used."""

import inspect
import re
from pathlib import Path

import pytest

from quenyx.core import File
from quenyx.errors import UserError
from quenyx.external import example
from quenyx.external.example import Widget

ROOT = Path(__file__).resolve().parents[3]


def test_the_text_shows_the_file_it_names():
    text = (ROOT / "CONTRIBUTING.md").read_text()
    blocks = re.findall(r"^```cpp\n(// (src/external/example/\S+)\n.*?)^```$", text, re.DOTALL | re.MULTILINE)
    assert [path for _, path in blocks] == ["src/external/example/module.cpp"]
    assert blocks[0][0] == (ROOT / blocks[0][1]).read_text()


def test_module_surface():
    assert example.__all__ == ["Widget"]
    assert example.File is File
    assert Widget.__module__ == "quenyx.external.example" and Widget.__doc__ == "A widget."
    assert str(inspect.signature(Widget)) == "(name: 'str', size: 'int' = 0, *, default: 'str' = None) -> 'None'"
    assert Widget.size.fget.__annotations__ == {"return": "int"}
    assert str(inspect.signature(Widget.load)) == "(path: 'str') -> \"'Widget'\""
    assert Widget.load.__doc__ == "Reads a widget."


@pytest.mark.parametrize("args, kwargs, size", [
    (("w",), {}, 0),
    (("w", 3), {}, 3),
    ((), {"name": "w", "size": 2, "default": "d"}, 2),
])
def test_a_widget_keeps_its_name_and_size(args, kwargs, size):
    widget = Widget(*args, **kwargs)
    assert (widget.name, widget.size, vars(widget)) == ("w", size, {"name": "w", "_size": size})


def test_a_subclass_is_made_by_the_base_constructor():
    class Big(Widget):
        def __init__(self, name):
            super().__init__(name, size=100)

    assert Big("b").size == 100


@pytest.mark.parametrize("args, error, message", [
    (("w", -1), ValueError, "size must not be negative"),
    ((), TypeError, r"missing 1 required positional argument: 'name'"),
    (("w", 1, "d"), TypeError, "takes from 2 to 3 positional arguments but 4 were given"),
])
def test_refused_arguments(args, error, message):
    with pytest.raises(error, match=message):
        Widget(*args)


def test_load_reads_through_the_modules_global(monkeypatch):
    monkeypatch.setattr(example, "_read", lambda path: ("read", path), raising=False)
    assert Widget.load("widget.txt") == ("read", "widget.txt")
    with pytest.raises(UserError, match="^no path$"):
        Widget.load("")
