"""The wire form of Korvath model objects, as the model builder writes it, and a few small objects
to build on."""

import json

from quenyx.external.korvath import object as ko


def wire(obj):
    """The JSON document of one object: its `_serialize()` encoded with the builder's default hook."""
    return json.loads(json.dumps(obj._serialize(), default=lambda value: value._serialize()))


def own(obj):
    """The record's inner dictionary without "object_id" and "name"."""
    (inner,) = wire(obj).values()
    return {key: value for key, value in inner.items() if key not in ("object_id", "name")}


MAT = ko.Material(1, "C30/37")


def nodes(count):
    """Nodes 1 .. count, on the X axis."""
    return [ko.Node(i, f"K{i}", float(i), 0.0, 0.0) for i in range(1, count + 1)]


def beam(object_id=2):
    n1, n2 = nodes(2)
    return ko.Beam(object_id, "B", n1, n2, ko.CircularCrossSection(1, "CS", MAT, 0.3))


def plane(object_id=3, corners=4):
    return ko.Plane(object_id, "P", 0.2, MAT, corner_nodes=nodes(corners))
