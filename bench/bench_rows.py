"""Parameter sets with a dynamic array of 10,000 rows of five fields, to JSON values and back.

The rows hold a number, an integer, a text, a toggle and a date; the date is the one value that the
codecs turn into an object and back. Each kit call runs against an anchor written in Python for these
fields, which gives the very same result (checked equal first), in alternating rounds of one process:

- `_deserialize_params` (with the form's type description, as the platform sends it) against a new
  `Munch` per row filled by `dict.update`, with `date.fromisoformat` of its date, in a Munch of a list;
- `_serialize_params` of the deserialized set against a comprehension that builds each row's dict from
  its five fields, with the date's `isoformat()`.

Target: the kit takes at most 0.7x the anchor's time. Peak memory is traced for one call of each.
Usage: python bench/bench_rows.py [rounds]
"""

import datetime
import sys

from munch import Munch

from quenyx import parametrization as p

from timing import alternate, peak_kib, summary

ROWS = 10_000
TARGET = 0.7

PARAM_TYPES = {
    "layers": {"type": "DynamicArray", "sub_types": {
        "depth": {"type": "number"}, "count": {"type": "integer"}, "label": {"type": "text"},
        "active": {"type": "toggle"}, "placed": {"type": "date"},
    }},
}


def wire_rows():
    return {"layers": [
        {"depth": 0.5 * i, "count": i, "label": f"layer {i}", "active": i % 2 == 0,
         "placed": f"2024-{1 + i % 12:02d}-{1 + i % 28:02d}"}
        for i in range(ROWS)
    ]}


def deserialize_anchor(wire):
    # Munch's own __init__ is Python code: a new Munch filled by dict.update is the fastest build
    fromisoformat = datetime.date.fromisoformat
    new, update = Munch.__new__, dict.update
    rows = []
    for row in wire["layers"]:
        m = new(Munch)
        update(m, row)
        m["placed"] = fromisoformat(m["placed"])
        rows.append(m)
    out = new(Munch)
    out["layers"] = rows
    return out


def serialize_anchor(params):
    return {"layers": [
        {"depth": r["depth"], "count": r["count"], "label": r["label"], "active": r["active"],
         "placed": r["placed"].isoformat()}
        for r in params["layers"]
    ]}


def same_deserialized(a, b):
    """Equal, with the same types at every level (Munch for mappings, date objects)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same_deserialized(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same_deserialized(x, y) for x, y in zip(a, b))
    return a == b


def report(label, kit, anchor, rounds):
    times = alternate(kit, anchor, rounds=rounds)
    print(summary(label, times, TARGET))
    print(f"    peak: kit {peak_kib(kit):.0f} KiB, anchor {peak_kib(anchor):.0f} KiB")


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    wire = wire_rows()
    params = p._deserialize_params(PARAM_TYPES, wire)
    assert same_deserialized(params, deserialize_anchor(wire))
    assert isinstance(params.layers[3].placed, datetime.date)
    encoded = p._serialize_params(params)
    assert encoded == serialize_anchor(params) == wire
    assert type(encoded["layers"][0]) is dict

    print(f"{ROWS:,} rows x 5 fields, {rounds} alternating rounds")
    report("_deserialize_params vs Munch.__new__ + dict.update + date.fromisoformat",
           lambda: p._deserialize_params(PARAM_TYPES, wire), lambda: deserialize_anchor(wire), rounds)
    report("_serialize_params vs a comprehension for the fields",
           lambda: p._serialize_params(params), lambda: serialize_anchor(params), rounds)


if __name__ == "__main__":
    main()
