"""What the kit does so far, as a small app uses it.

1. An input form as the platform calls it: its static description, the parameter set of its defaults,
   and its evaluated state (rows of a dynamic array and a table included) for a set changed from the
   defaults, whose changes it prints.
2. The REST client against the stand-in of the platform on loopback (``quenyx.testing.Platform``): an
   entity read, its stored parameters decoded through the form's codecs, and the answer cache; then,
   with a personal access token, the workspaces of the environment and the root entities of one of
   them, read page by page.
3. Views of a controller run as the platform runs them: a geometry view (converted to glTF and
   uploaded to the stand-in of the temporary storage, whose link lives only while the demo runs), an
   image, a data view checked against the summary, and a table view from a data frame.

Run with ``python examples/demo.py`` against an installed ``quenyx[testing]``. The screen shows a
few lines of the form's two JSON documents, its description and its evaluated state; each goes whole
to a file in build/demo/, which the screen names.
"""

import datetime
import json
import logging
import os
from pathlib import Path

from quenyx.core import Color
from quenyx.corvane import API
from quenyx.errors import UserError
from quenyx.parametrization import (
    ActionButton,
    BooleanField,
    DynamicArray,
    ColorField,
    DateField,
    IntegerField,
    LineBreak,
    Lookup,
    NumberField,
    OptionField,
    OptionListElement,
    Parametrization,
    RowLookup,
    Section,
    Tab,
    Table,
    TextField,
)
from quenyx.testing import Platform, default_params, describe, evaluate, run_view


def max_layers(params, **kwargs):
    """At most one layer per 10 cm of beam height."""
    height = params.geometry.dimensions.height
    if height is None:
        raise UserError("Enter the height first")
    return int(height * 10)


def short_beam(params, **kwargs):
    return params.geometry.dimensions.length <= 10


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
    # Wood is offered only for beams up to 10 m.
    finish.material = OptionField(
        "Material",
        options=[
            OptionListElement("steel", "Steel"),
            # a callback, which the element evaluates though its annotation names none
            OptionListElement("wood", "Wood", visible=short_beam),  # type: ignore[arg-type]
        ],
        default="steel",
    )
    finish.check = ActionButton("Check the beam", method="check_beam")

    # Point loads as rows: the position of a load may not exceed the beam; a load's note only shows when
    # the load is marked as special.
    loads = Tab("Loads")
    loads.points = DynamicArray("Point loads", min=1, max=5, default=[{"position": 2.0, "force": 10.0}])
    loads.points.position = NumberField("Position", suffix="m", min=0, max=Lookup("geometry.dimensions.length"))
    loads.points.force = NumberField("Force", suffix="kN")
    loads.points.special = BooleanField("Special")
    loads.points.note = TextField("Note", visible=RowLookup("special"))
    loads.cases = Table("Load cases", default=[{"case": "dead", "factor": 1.2}, {"case": "live", "factor": 1.5}])
    loads.cases.case = TextField("Case")
    loads.cases.factor = NumberField("Factor")


OUTPUT = Path(__file__).resolve().parent.parent / "build" / "demo"


def show(title, value):
    print(f"--- {title}")
    print(json.dumps(value, indent=2, allow_nan=False))
    print()


def document(title, value, filename, shown, part=None):
    """Writes the JSON document `value` whole to OUTPUT/filename; shows its title, its size, the
    file, and `part` of it (a value in it, else its first lines), which `shown` names."""
    text = json.dumps(value, indent=2, allow_nan=False)
    OUTPUT.mkdir(parents=True, exist_ok=True)
    path = OUTPUT / filename
    path.write_text(text + "\n")
    lines = text.splitlines()
    print(f"--- {title}: {len(lines)} lines of JSON, whole in {os.path.relpath(path)}; {shown}:")
    print(json.dumps(part, indent=2) if part is not None else "\n".join(lines[:12] + ["  ..."]))


def form_demo():
    print("=== 1. An input form: its static description, its defaults and its evaluated state")
    print()
    # The form logs every failing callback with its traceback; here only its report is shown.
    logging.getLogger("quenyx.parametrization").setLevel(logging.CRITICAL)
    document("static description", describe(BeamForm), "description.json", "its first lines")
    print()

    # The set of the form's defaults, as the platform sends it: it has no height yet, so the layer
    # callback fails; the form still evaluates and reports it.
    params = default_params(BeamForm)
    print("--- default parameter set")
    print(repr(params))
    print()
    show("failures without a height (state.failures)", evaluate(BeamForm, params).failures)

    # The user made the beam 0.4 m high and added a special load: the layers are limited to 4.
    print("--- inputs changed from the defaults")
    params.geometry.dimensions.height = 0.4
    print(f"geometry.dimensions.height: {params.geometry.dimensions.height}")
    params.loads.points.append(type(params.loads.points[0])(position=5.5, force=4.0, special=True, note="crane"))
    print(f"loads.points: a second row, {dict(params.loads.points[1])}")
    print()
    state = evaluate(BeamForm, params)
    document("evaluated state", {"members": state.members, "failures": state.failures}, "evaluated-state.json",
             'state["geometry.dimensions.layers"], limited to 4 by the height', state["geometry.dimensions.layers"])
    print(f"failures (state.failures): {state.failures}")
    print()
    loads = state.members[-1]["content"]
    print("--- evaluated rows of the loads tab")
    print(f"point loads: options {loads[0]['options']}, note visible per row "
          f"{loads[0]['arrayItems'][3]['visible']}, position limits per row {loads[0]['arrayItems'][0]['options']}")
    print(f"load cases: columns {[column['ui_name'] for column in loads[1]['column_fields']]}, "
          f"default rows {loads[1]['default']}")
    print()


WORKSPACES = [
    {"id": 1, "name": "Bridges", "description": "Bridge designs", "created_at": "2024-03-01T10:15:30Z",
     "updated_at": "2024-03-02T09:00:00Z", "app": {"id": 4, "name": "beam-app"},
     "labels": [{"id": 2, "name": "steel", "description": "Steel structures", "color": "#1E90FF"}]},
    {"id": 2, "name": "Tunnels", "visibility": "PRIVATE", "created_at": "2024-04-01T08:00:00Z",
     "updated_at": "2024-04-01T08:00:00Z", "is_archived": True},
]
ENTITY_TYPES = [{"id": 3, "class_name": "Beam", "form": BeamForm}]
ENTITIES = [
    {"id": 7, "name": "Beam 7", "entity_type": 3,
     "params": {"finish": {"colour": Color(20, 90, 200), "ready": datetime.date(2024, 7, 15)}}},
    {"id": 8, "name": "Beam 8", "entity_type": 3},
]


def client_demo():
    print("=== 2. The REST client against the platform's stand-in: an entity, the answer cache, paged lists")
    print()
    logging.getLogger("werkzeug").setLevel(logging.WARNING)  # the stand-in's request log
    # Inside a job the runtime gives the base URL, the job token and the workspace: the stand-in
    # sets them while it runs.
    with Platform(token="job-token", workspace_id=1, workspaces=WORKSPACES, entity_types=ENTITY_TYPES,
                  entities=ENTITIES) as platform:
        api = API()
        entity = api.get_entity(7)  # a lazy handle: nothing is sent yet
        print("--- entity read through the REST client")
        print(f"requests before the first read: {len(platform.requests)}")
        print(f"name: {entity.name!r}")
        params = entity.last_saved_params
        print(f"stored colour: {params.finish.colour!r}, ready by: {params.finish.ready!r}")
        API().get_entity(7).name  # another client, same answer: served from the answer cache
        print("requests sent (the third read was answered by the cache):")
        for request in platform.requests:
            print(f"  GET {request.full_path}")
        print()

        # A personal access token reaches every workspace that its user may see.
        seen = len(platform.requests)
        personal = API(token="qnx_personal-access-token")
        workspaces = personal.get_workspaces(include_archived=True)  # a lazy list: nothing is sent yet
        print("--- workspaces and root entities through the REST client")
        print(f"workspaces: {len(workspaces)}, the last one: {workspaces[-1]!r}")
        for workspace in workspaces:
            labels = ", ".join(f"{label.name} ({label.color.hex})" for label in workspace.labels)
            print(f"  {workspace!r}: app {workspace.app!r}, labels [{labels}]")
        roots = personal.get_root_entities(workspace_id=1, include_params=False)
        print(f"root entities of workspace 1: {[entity.name for entity in roots]}")
        print(f"the first by index: {roots[0]!r}")
        print("requests sent, one page each:")
        for request in platform.requests[seen:]:
            print(f"  GET {request.full_path}")


def views_demo():
    import io

    import pandas as pd

    from quenyx.geometry import CircularExtrusion, Line, Material, Point
    from quenyx.views import (
        DataGroup, DataItem, DataResult, DataStatus, DataView, GeometryResult, GeometryView, ImageResult, ImageView,
        Label, Summary, SummaryItem, TableResult, TableView,
    )

    class BeamController:
        summary = Summary(weight=SummaryItem("Weight", float, "results", "beam.weight", suffix="kg"))

        @GeometryView("3D model", x_axis_to_right=True)
        def model(self, params, **kwargs):
            axis = Line(Point(0, 0, 0), Point(params.length, 0, 0))
            beam = CircularExtrusion(0.3, axis, material=Material("steel", Color(120, 120, 140)))
            return GeometryResult(beam, labels=[Label(Point(params.length / 2, 0, 0.5), "Beam", f"{params.length} m")])

        @ImageView("Sketch")
        def sketch(self, params, **kwargs):
            svg = f'<svg xmlns="http://www.w3.org/2000/svg" width="{params.length * 10}" height="10"/>'
            return ImageResult(io.StringIO(svg))

        @DataView("Results")
        def results(self, params, **kwargs):
            weight = DataItem("Weight", params.length * 55.5, suffix="kg", number_of_decimals=1)
            check = DataItem("Deflection check", 0.82, number_of_decimals=2, status=DataStatus.SUCCESS,
                             status_message="unity check below 1")
            return DataResult(DataGroup(beam=DataItem("Beam", subgroup=DataGroup(weight=weight)), check=check))

        @TableView("Sections")
        def sections(self, params, **kwargs):
            frame = pd.DataFrame({"position (m)": [0.0, params.length / 2, params.length],
                                  "moment (kNm)": [0.0, 41.2, float("nan")]})
            return TableResult(frame)

    print()
    print("=== 3. A controller's views, run as the platform runs them: geometry, image, data and table results")
    print()
    # The geometry goes to the platform's temporary storage; its stand-in keeps the uploads.
    params = {"length": 6.0}
    print(f"--- the parameter set of each view: {params}")
    print()
    notes = {
        "model": "its link is to the stand-in storage on 127.0.0.1, which lives only while the demo runs",
        "sections": "the NaN moment at 6.0 m shows as null: the kit's serializer writes NaN as null, JSON has no NaN",
    }
    with Platform() as platform:
        storage = platform.storage()
        for name in ("model", "sketch", "results", "sections"):
            note = f"; {notes[name]}" if name in notes else ""
            show(f"view {name}: result{note}", run_view(BeamController, name, params))
        print("temporary files uploaded (name, bytes):",
              [(slot["body"]["file_name"], len(slot["content"])) for slot in storage.slots])


if __name__ == "__main__":
    print("=== quenyx demo (examples/demo.py), in three parts")
    print()
    form_demo()
    client_demo()
    views_demo()
    print()
    print(f"=== end of the demo; the form's documents are whole in {os.path.relpath(OUTPUT)}")
