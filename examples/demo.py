"""What the kit does so far, as a small app uses it.

1. An input form: its static description, its evaluated state (rows of a dynamic array and a table
   included), and a parameter set sent to JSON and back.
2. The REST client against a small stand-in of the platform on loopback: an entity read, its stored
   parameters decoded through the form's codecs, and the answer cache; then, with a personal access
   token, the workspaces of the environment and the root entities of one of them, read page by page.
3. Views of a controller: a geometry view (converted to glTF and uploaded to a stand-in of the temporary
   storage), an image, a data view checked against the summary, and a table view from a data frame.

Run with ``python examples/demo.py`` against an installed quenyx.
"""

import datetime
import http.server
import json
import logging
import os
import threading
import typing

import numpy as np
from munch import Munch

from quenyx.core import Color, _Context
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
    _deserialize_params,
    _serialize_params,
)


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
    # Wood is offered only for beams up to 10 m. (The declared types of an option's visibility name
    # no callback, though one is evaluated as for any other member.)
    finish.material = OptionField(
        "Material",
        options=[
            OptionListElement("steel", "Steel"),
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
        elif member.get("type") in ("DynamicArray", "table"):
            rows = member.get("arrayItems") or member.get("column_fields")
            types[member["parametrization_path"]] = {
                "type": member["type"], "sub_types": {row["parametrization_path"]: {"type": row["type"]} for row in rows}}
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
        finish=Munch(colour=Color(200, 40, 40), ready=datetime.date(2024, 6, 1), labels=True, material="steel"),
        loads=Munch(
            points=[Munch(position=2.0, force=10.0, special=False, note=""),
                    Munch(position=5.5, force=4.0, special=True, note="crane")],
            cases=[Munch(case="dead", factor=1.2), Munch(case="live", factor=1.5)],
        ),
    )
    members, callback_exceptions = form._generate(params, entity_id=1, entity_name="Beam", workspace_id=1)
    show("evaluated state", {"members": members, "callback_exceptions": callback_exceptions})
    loads = members[-1]["content"]
    print("--- evaluated rows of the loads tab")
    print(f"point loads: options {loads[0]['options']}, note visible per row "
          f"{loads[0]['arrayItems'][3]['visible']}, position limits per row {loads[0]['arrayItems'][0]['options']}")
    print(f"load cases: columns {[column['ui_name'] for column in loads[1]['column_fields']]}, "
          f"default rows {loads[1]['default']}")
    print()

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
    print(f"point loads: {back.loads.points!r}")


class PlatformStandIn(http.server.BaseHTTPRequestHandler):
    """Answers the reads of the client demo, as the platform would."""

    requests_seen: list[str] = []
    ENTITY = {
        "id": 7,
        "name": "Beam 7",
        "entity_type": 3,
        "entity_type_name": "Beam",
        "properties": {"finish": {"colour": {"r": 20, "g": 90, "b": 200}, "ready": "2024-07-15"}},
        "param_types": {"finish.colour": {"type": "color"}, "finish.ready": {"type": "date"}},
        "summary": {},
    }
    WORKSPACES = [
        {"id": 1, "name": "Bridges", "description": "Bridge designs", "visibility": "INTERNAL",
         "created_at": "2024-03-01T10:15:30Z", "updated_at": "2024-03-02T09:00:00Z", "is_archived": False,
         "app": {"id": 4, "name": "beam-app"}, "app_version": None,
         "labels": [{"id": 2, "name": "steel", "description": "Steel structures", "color": "#1E90FF"}]},
        {"id": 2, "name": "Tunnels", "description": "", "visibility": "PRIVATE",
         "created_at": "2024-04-01T08:00:00Z", "updated_at": "2024-04-01T08:00:00Z", "is_archived": True,
         "app": None, "app_version": None, "labels": None},
    ]
    ROOTS = [{"id": 7, "name": "Beam 7", "entity_type": 3, "entity_type_name": "Beam"},
             {"id": 8, "name": "Beam 8", "entity_type": 3, "entity_type_name": "Beam"}]

    def page(self, items):
        query = dict(part.split("=", 1) for part in self.path.split("?", 1)[1].split("&"))
        offset, limit = int(query["offset"]), int(query["limit"])
        return {"count": len(items), "results": items[offset:offset + limit]}

    def do_GET(self):
        self.requests_seen.append(self.path)
        path = self.path.split("?", 1)[0]
        if path == "/api/workspaces/":
            body, status = json.dumps(self.page(self.WORKSPACES)).encode(), 200
        elif path == "/api/workspaces/1/entities/":
            body, status = json.dumps(self.page(self.ROOTS)).encode(), 200
        elif path == "/api/workspaces/1/entities/7/":
            entity = dict(self.ENTITY)
            if "properties=false" in self.path:
                del entity["properties"], entity["param_types"]
            body, status = json.dumps(entity).encode(), 200
        else:
            body, status = b"{}", 404
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format: str, *args: object) -> None:
        pass


def client_demo():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PlatformStandIn)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        # Inside a job the runtime gives the base URL, the job token and the workspace.
        os.environ["QUENYX_API_ENDPOINT"] = f"http://127.0.0.1:{server.server_port}/api/"
        _Context.job_token, _Context.workspace_id = "job-token", 1

        api = API()
        entity = api.get_entity(7)  # a lazy handle: nothing is sent yet
        print("--- entity read through the REST client")
        print(f"requests before the first read: {len(PlatformStandIn.requests_seen)}")
        print(f"name: {entity.name!r}")
        params = entity.last_saved_params
        print(f"stored colour: {params.finish.colour!r}, ready by: {params.finish.ready!r}")
        API().get_entity(7).name  # another client, same answer: served from the answer cache
        print("requests sent (the third read was answered by the cache):")
        for path in PlatformStandIn.requests_seen:
            print(f"  GET {path}")
        print()

        # A personal access token reaches every workspace that its user may see.
        PlatformStandIn.requests_seen.clear()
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
        for path in PlatformStandIn.requests_seen:
            print(f"  GET {path}")
    finally:
        server.shutdown()
        server.server_close()


class StorageStandIn(http.server.BaseHTTPRequestHandler):
    """The platform's temporary storage: a URL pair per file, then the upload."""

    uploads: list[tuple[str, int | None]] = []

    def do_POST(self):
        length = int(self.headers.get("Content-Length", 0))
        content = self.rfile.read(length)
        if self.path.startswith("/api/storage/temporary_file/"):
            n = len(self.uploads) + 1
            port = typing.cast(http.server.HTTPServer, self.server).server_port
            self.uploads.append((json.loads(content)["file_name"], None))
            body = json.dumps({"temporary_upload_url": f"http://127.0.0.1:{port}/upload/{n}",
                               "temporary_download_url": f"https://storage.example/slot-{n}"}).encode()
        else:
            name, _ = self.uploads[-1]
            self.uploads[-1] = (name, length)
            body = b""
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format: str, *args: object) -> None:
        pass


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

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), StorageStandIn)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        os.environ["QUENYX_API_ENDPOINT"] = f"http://127.0.0.1:{server.server_port}/api/"
        _Context.job_token, _Context.workspace_id = "job-token", 1
        controller, params = BeamController(), Munch(length=6.0)
        for name in ("model", "sketch", "results", "sections"):
            view = getattr(BeamController, name)  # the decorator's wrapper took the method's place
            result = view(controller, params=params)
            result._validate(BeamController.summary, name)
            show(f"view {name}: definition", view.__self__._serialize())
            show(f"view {name}: result", result._serialize())
        show("summary", BeamController.summary._serialize())
        print("temporary files uploaded (name, bytes):", StorageStandIn.uploads)
    finally:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    form_demo()
    client_demo()
    views_demo()
