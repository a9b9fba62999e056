"""Parameter sets with a dynamic array of 10,000 rows of five fields, to JSON and back.

The kit's `_serialize_params` and `_deserialize_params` (with the form's type description, as the
platform sends it) against `json.dumps` and `json.loads` of the same document, in the same run. The
rows hold a number, an integer, a text, a toggle and a date; the date is the one value that the codecs
turn into an object and back. The target is at most 2x the anchor. Peak memory is traced for one call.
"""

import datetime
import json


from quenyx import parametrization as p

from timing import best, peak_kib

ROWS = 10_000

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


def main():
    wire = wire_rows()
    text = json.dumps(wire)
    params = p._deserialize_params(PARAM_TYPES, json.loads(text))
    assert isinstance(params.layers[3].placed, datetime.date)
    assert json.dumps(p._serialize_params(params)) == text

    def serialize():
        return p._serialize_params(params)

    def dumps():
        return json.dumps(wire)

    def deserialize():
        return p._deserialize_params(PARAM_TYPES, wire)

    def loads():
        return json.loads(text)

    print(f"{'workload (10,000 rows x 5 fields)':44} {'kit ms':>8} {'anchor ms':>10} {'ratio':>6} "
          f"{'kit KiB':>9} {'anchor KiB':>10}")
    for label, kit, anchor in [("_serialize_params vs json.dumps", serialize, dumps),
                               ("_deserialize_params vs json.loads", deserialize, loads)]:
        t_kit, t_anchor = best(kit, 3), best(anchor, 3)
        print(f"{label:44} {t_kit * 1e3:8.1f} {t_anchor * 1e3:10.1f} {t_kit / t_anchor:6.2f} "
              f"{peak_kib(kit):9.0f} {peak_kib(anchor):10.0f}")


if __name__ == "__main__":
    main()
