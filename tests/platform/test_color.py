"""Colours: components, text and integer forms."""

import json
import random

import pytest

from quenyx.core import Color


@pytest.mark.parametrize(
    "rgb, hex_text, code",
    [
        ((0, 0, 0), "#000000", 0),
        ((255, 255, 255), "#ffffff", 16777215),
        ((255, 0, 0), "#ff0000", 255),
        ((0, 255, 0), "#00ff00", 65280),
        ((0, 0, 255), "#0000ff", 16711680),
        ((30, 144, 255), "#1e90ff", 30 + 144 * 256 + 255 * 65536),
    ],
)
def test_conversions(rgb, hex_text, code):
    color = Color(*rgb)
    assert (color.r, color.g, color.b) == rgb
    assert color.rgb == rgb
    assert color.hex == hex_text
    assert color.rizoruvi == code
    assert Color.from_hex(hex_text) == color
    assert Color.from_rizoruvi(code) == color


@pytest.mark.parametrize("text", ["#1E90FF", "1E90FF", "#1e90ff", "1e90ff"])
def test_from_hex_with_or_without_hash_in_any_case(text):
    assert Color.from_hex(text).rgb == (30, 144, 255)


def test_from_hex_short_form():
    assert Color.from_hex("#f80") == Color(255, 136, 0)


@pytest.mark.parametrize("text", ["", "#", "#12345", "#1234567", "#gggggg", "##123456", " #123456", "#12 456"])
def test_from_hex_rejects_other_text(text):
    with pytest.raises(ValueError):
        Color.from_hex(text)


@pytest.mark.parametrize("rgb", [(256, 0, 0), (0, -1, 0), (0, 0, 1.5), (0, 0, "12"), (True, 0, 0), (None, 0, 0)])
def test_invalid_components(rgb):
    with pytest.raises(ValueError):
        Color(*rgb)


@pytest.mark.parametrize("code", [-1, 16777216, 1.0, "255", False])
def test_invalid_codes(code):
    with pytest.raises(ValueError):
        Color.from_rizoruvi(code)


def test_factories():
    assert Color.black().rgb == (0, 0, 0)
    assert Color.white().rgb == (255, 255, 255)
    assert Color.quenyx_black().rgb == (40, 40, 40)
    assert Color.black() is not Color.black()


def test_random_colours_use_the_random_module():
    random.seed(7)
    first = [Color.random() for _ in range(5)]
    random.seed(7)
    assert [Color.random() for _ in range(5)] == first
    assert len({color.rgb for color in first}) > 1


def test_rgb_survives_a_json_round_trip():
    color = Color(12, 34, 56)
    assert Color(*json.loads(json.dumps(color.rgb))) == color


def test_value_equality_and_text():
    assert Color(1, 2, 3) == Color(1, 2, 3)
    assert Color(1, 2, 3) != Color(3, 2, 1)
    assert Color(1, 2, 3) != (1, 2, 3)
    assert len({Color(1, 2, 3), Color(1, 2, 3)}) == 1
    assert repr(Color(1, 2, 3)) == str(Color(1, 2, 3)) == "Color(r=1, g=2, b=3)"


def test_components_are_read_only():
    color = Color(1, 2, 3)
    with pytest.raises(AttributeError):
        color.r = 5
