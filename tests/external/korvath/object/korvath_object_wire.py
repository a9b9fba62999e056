"""The wire form of Korvath model objects, as the model builder writes it."""

import json


def wire(obj):
    """The JSON document of one object: its `_serialize()` encoded with the builder's default hook."""
    return json.loads(json.dumps(obj._serialize(), default=lambda value: value._serialize()))


def own(obj):
    """The record's inner dictionary without "object_id" and "name"."""
    (inner,) = wire(obj).values()
    return {key: value for key, value in inner.items() if key not in ("object_id", "name")}
