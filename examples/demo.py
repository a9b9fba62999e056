"""A small app form: its static description, its evaluated state, and a parameter set sent to JSON and back.

Run with ``python examples/demo.py`` against an installed quenyx.
"""

import datetime
import json
import logging

import numpy as np
from munch import Munch

from quenyx.core import Color
from quenyx.errors import UserError
from quenyx.parametrization import (
    BooleanField,
    ColorField,
    DateField,
    IntegerField,
    LineBreak,
    Lookup,
    NumberField,
    Parametrization,
    Section,
    Tab,
    _deserialize_params,
    _serialize_params,
)


def max_layers(params, **kwargs):
    """At most one layer per 10 cm of beam height."""
    height = params.geometry.dimensions.height
    if height is None:
        raise UserError("Enter the height first")
    return int(height * 10)


class BeamForm(Parametrization):
    geometry = Tab("Geometry")
    geometry.dimensions = Section("Dimensions")
    geometry.dimensions.length = NumberField("Length", suffix="m", min=1, max=20, step=0.5, default=6)
    geometry.dimensions.height = NumberField("Height", suffix="m", min=0.1, max=Lookup("geometry.dimensions.length"))
    geometry.dimensions.layers = IntegerField("Layers", min=1, max=max_layers)

    finish = Tab("Finish")
    finish.colour = ColorField("Colour", default=Color(200, 40, 40))
    finish.ready = DateField("Ready by", default=datetime.date(2024, 6, 1))
    finish.line = LineBreak()
    finish.labels = BooleanField("Show labels", default=True)


def show(title, value):
    print(f"--- {title}")
    print(json.dumps(value, indent=2, allow_nan=False))
    print()


def param_types(description, types=None):
    """The type of each field by dotted key, as the platform sends it beside a parameter set."""
    types = {} if types is None else types
    for member in description:
        if "content" in member:
            param_types(member["content"], types)
        elif "parametrization_path" in member and "type" in member:
            types[member["parametrization_path"]] = {"type": member["type"]}
    return types


def form_demo():
    # The form logs every failing callback with its traceback; here only its report is shown.
    logging.getLogger("quenyx.parametrization").setLevel(logging.CRITICAL)
    form = BeamForm()
    description = form._generate_entity_type()
    show("static description", description)

    # The user made the beam 0.4 m high: the layers are limited to 4, the height to the length.
    params = Munch(
        geometry=Munch(dimensions=Munch(length=8.0, height=0.4, layers=2)),
        finish=Munch(colour=Color(200, 40, 40), ready=datetime.date(2024, 6, 1), labels=True),
    )
    members, callback_exceptions = form._generate(params, entity_id=1, entity_name="Beam", workspace_id=1)
    show("evaluated state", {"members": members, "callback_exceptions": callback_exceptions})

    # Without a height the layer callback fails; the form still evaluates and reports it.
    params.geometry.dimensions.height = None
    _, callback_exceptions = form._generate(params, entity_id=1, entity_name="Beam", workspace_id=1)
    show("callback exceptions without a height", callback_exceptions)

    # An app's results go back to the platform as JSON: numpy values, dates and colours included.
    params.geometry.dimensions.height = np.float64(0.45)
    params.geometry.dimensions.layers = np.int64(4)
    params.finish.deflections = np.array([0.0, 1.5, np.nan])
    wire = json.dumps(_serialize_params(params), allow_nan=False)
    print("--- parameter set as JSON")
    print(wire)
    print()

    back = _deserialize_params(param_types(description), json.loads(wire), workspace_id=1, entity_id=1)
    print("--- back from JSON")
    print(f"colour: {back.finish.colour!r}")
    print(f"ready by: {back.finish.ready!r}")
    print(f"height: {back.geometry.dimensions.height!r}, layers: {back.geometry.dimensions.layers!r}")
    print(f"deflections: {back.finish.deflections!r}")


if __name__ == "__main__":
    form_demo()
