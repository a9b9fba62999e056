"""The wire reference: tests/wire_reference.json is what the built kit puts on the wire per form
class, field codec and worker analysis, as scripts/make_wire_reference.py writes it."""

import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
import make_wire_reference  # noqa: E402

sys.path.pop(0)


def test_committed_reference_is_what_the_built_kit_gives():
    made = make_wire_reference.text(make_wire_reference.reference())
    found = make_wire_reference.difference(make_wire_reference.PATH.read_text(encoding="utf-8"), made)
    if found:
        pytest.fail("the wire reference differs from the built kit: review the rows, and when the change is meant, "
                    "run scripts/make_wire_reference.py\n" + found, pytrace=False)


def test_a_difference_names_its_rows():
    committed = {"fields": {"TextField": {"_type": "text", "description": {"a": 1, "type": "text"}},
                            "Gone": {"_type": "g"}},
                 "workers": {"x.A": {"queue": "a", "version": 1}}}
    made = {"fields": {"TextField": {"_type": "txet", "description": {"type": "txet", "a": 1, "b": None}},
                       "New": {"_type": "n"}},
            "workers": {"x.A": {"queue": "b"}}}
    found = make_wire_reference.difference(make_wire_reference.text(committed), make_wire_reference.text(made))
    assert found.split("\n\n")[0].split("\n") == [
        "fields.Gone: row gone", "fields.New: new row", 'fields.TextField: _type "text" -> "txet"',
        'fields.TextField: description.type "text" -> "txet"', "fields.TextField: description.b (none) -> null",
        'fields.TextField: description order ["a", "type"] -> ["type", "a"]',
        'workers.x.A: queue "a" -> "b"', "workers.x.A: version 1 -> (none)"]
    assert '-      "_type": "text",' in found and '+      "_type": "txet",' in found
    assert make_wire_reference.difference(make_wire_reference.text(made), make_wire_reference.text(made)) == ""

