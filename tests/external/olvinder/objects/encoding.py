"""What the model document does with an open-model object: enumeration members become their
values, every other object its own ``_serialize()``, at every depth."""

import json
from enum import Enum


def encode(value):
    if isinstance(value, Enum):
        return value.value
    if hasattr(value, "_serialize"):
        return {key: encode(item) for key, item in value._serialize().items()}
    if isinstance(value, dict):
        return {key: encode(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [encode(item) for item in value]
    return value


def to_json(value):
    return json.loads(json.dumps(encode(value)))
