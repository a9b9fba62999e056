"""Comparison of JSON documents for the form tests, and the form classes' descriptions of the wire reference."""

import copy
import functools
import json
from pathlib import Path

REFERENCE = Path(__file__).resolve().parent.parent / "wire_reference.json"


def same_document(actual, expected):
    """Equal JSON documents, key order included."""
    return json.dumps(actual) == json.dumps(expected) and actual == expected


@functools.cache
def _reference_fields():
    return json.loads(REFERENCE.read_text(encoding="utf-8"))["fields"]


def reference_description(class_name, path, ui_name, **members):
    """The static description of a field of the class made with its defaults (the row of
    tests/wire_reference.json) for `path` and `ui_name`, named `path` unless `members` give a
    name, with the other `members` changed in place (each a member of the description)."""
    out = copy.deepcopy(_reference_fields()[class_name]["description"])
    unknown = sorted(set(members) - set(out))
    assert not unknown, f"{class_name}'s description has no {', '.join(unknown)}"
    out.update(name=path, parametrization_path=path, ui_name=ui_name)
    out.update(members)
    return out
