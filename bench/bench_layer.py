"""Cost of a C++-bodied method reached through the layer, against the same method in Python.

The workload is a typical small kit method (read a few attributes, build a dict). Prints the
time per call of both and their ratio; the target is a ratio of at most 1.2.
"""

import timeit

from quenyx import _layercheck as lc


class PyCounter:
    def __init__(self, value, unit="m", label=None):
        self.value = value
        self.unit = unit
        self.label = label

    def serialize(self, factor=2):
        return {"value": self.value, "unit": self.unit, "label": self.label, "scaled": self.value * factor}


class PyShape:
    @staticmethod
    def unit():
        return "m2"


def per_call(fn, number=200_000, repeat=7):
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number * 1e9


def main():
    cases = [
        ("method building a dict", lc.Counter(3).serialize, PyCounter(3).serialize),
        ("method with keyword", lambda: lc.Counter(3).serialize(factor=3), lambda: PyCounter(3).serialize(factor=3)),
        ("trivial static method", lc.Shape.unit, PyShape.unit),
    ]
    assert lc.Counter(3).serialize() == PyCounter(3).serialize()
    print(f"{'workload':28} {'layer ns':>9} {'python ns':>10} {'ratio':>6}")
    for name, kit, anchor in cases:
        a, b = per_call(kit), per_call(anchor)
        print(f"{name:28} {a:9.0f} {b:10.0f} {a / b:6.2f}")


if __name__ == "__main__":
    main()
