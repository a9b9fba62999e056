"""Text labels of geometry views."""

import inspect
import math
import warnings

import pytest

from quenyx.core import Color
from quenyx.geometry import Point
from quenyx.views import Label


@pytest.mark.parametrize("size_factor", [10, 0.001, 1, 5.5])
def test_size_factor_in_range_is_kept(size_factor):
    assert Label(Point(0, 0, 0), "a", size_factor=size_factor).size_factor == size_factor


@pytest.mark.parametrize("size_factor", [0, -1, 10.5, math.nan])
def test_size_factor_out_of_range(size_factor):
    with pytest.raises(ValueError, match=r"^Size factor must be in range 0 < factor <= 10$"):
        Label(Point(0, 0, 0), "a", size_factor=size_factor)


def test_size_factor_that_cannot_be_compared():
    with pytest.raises(TypeError):
        Label(Point(0, 0, 0), "a", size_factor="big")


@pytest.mark.parametrize(
    "parts, text, html",
    [(("a",), "a", "a"), (("a", "b"), ("a", "b"), "a, b"), ((), (), "")],
)
def test_serialize_text_parts(parts, text, html):
    label = Label(Point(1, 2, 3), *parts, size_factor=2, color=Color(255, 0, 0))
    assert label.text == text
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert label.serialize() == {
            "x": 1, "y": 2, "z": 3, "text": parts, "html": html, "size_factor": 2, "color": "#ff0000",
        }


def test_defaults_are_one_shared_black_and_the_integer_one():
    sig = inspect.signature(Label)
    assert list(sig.parameters) == ["point", "text", "size_factor", "color"]
    first, second = Label(Point(0, 0, 0)), Label(Point(0, 0, 0))
    assert first.color is second.color is sig.parameters["color"].default
    data = first.serialize()
    assert data["size_factor"] == 1 and type(data["size_factor"]) is int
    assert data["color"] == Color.black().hex
    assert Label.__init__.__doc__.startswith("Text label")


def test_html_warning_once_per_call():
    label = Label(Point(0, 0, 0), "<b>x</b>", "<i>y</i>", "plain")
    with pytest.warns(UserWarning) as record:
        label.serialize()
    assert [str(w.message) for w in record] == [
        "Label text seems to be HTML code, will be shown as a plain string."]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        Label(Point(0, 0, 0), "<b>open only").serialize()


def test_text_part_that_is_no_string_fails_serialization():
    with pytest.raises(TypeError):
        Label(Point(0, 0, 0), 5).serialize()


def test_round_trip():
    label = Label(Point(1.5, -2, 3), "one", "two", size_factor=0.5, color=Color(1, 2, 3))
    back = Label._deserialize(label.serialize())
    assert isinstance(back, Label)
    assert (back.point.x, back.point.y, back.point.z) == (1.5, -2, 3)
    assert back.text == ("one", "two")
    assert back.size_factor == 0.5
    assert back.color.hex == label.color.hex


def test_deserialize_checks_size_factor_and_keys():
    data = Label(Point(0, 0, 0), "a").serialize()
    with pytest.raises(ValueError):
        Label._deserialize(dict(data, size_factor=11))
    del data["color"]
    with pytest.raises(KeyError):
        Label._deserialize(data)
