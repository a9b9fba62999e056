"""A small app: a beam form, data, table and geometry views, and a check that runs on a worker.

Its tests (test_app.py) run it as the platform does, with the stand-ins of quenyx.testing.
"""

import json

import pandas as pd

from quenyx.core import Color, File
from quenyx.errors import UserError
from quenyx.external.python import PythonAnalysis
from quenyx.geometry import CircularExtrusion, Line, Material, Point
from quenyx.parametrization import ActionButton, DynamicArray, Lookup, NumberField, Parametrization, Tab
from quenyx.views import (
    DataGroup,
    DataItem,
    DataResult,
    DataView,
    GeometryResult,
    GeometryView,
    Label,
    Summary,
    SummaryItem,
    TableResult,
    TableView,
)

STEEL_WEIGHT = 7850 * 0.01  # kg per metre of a 100 cm2 section

# Runs on the worker: reads the loads, writes the mid-span deflection (mm) of a simply supported beam.
DEFLECTION_SCRIPT = b"""
import json
loads = json.load(open("loads.json"))
length = loads["length"]
e_i = 210e9 * 8.36e-5
w = sum(f * 1e3 * a * (3 * length ** 2 - 4 * a ** 2) / (48 * e_i) for a, f in
        ((min(p, length - p), f) for p, f in loads["points"]))
open("deflection.txt", "w").write(str(round(w * 1e3, 3)))
"""


class BeamForm(Parametrization):
    geometry = Tab("Geometry")
    geometry.length = NumberField("Length", suffix="m", min=1, max=20, default=6)
    loads = Tab("Loads")
    loads.points = DynamicArray("Point loads", min=1, default=[{"position": 2.0, "force": 10.0}])
    loads.points.position = NumberField("Position", suffix="m", min=0, max=Lookup("geometry.length"))
    loads.points.force = NumberField("Force", suffix="kN", default=0)
    loads.check = ActionButton("Check the deflection", method="check_deflection")


def moments(params):
    """Positions (m) and bending moments (kNm) of the simply supported beam: its ends, quarter
    points and loads."""
    length = params.geometry.length
    positions = sorted({length * i / 4 for i in range(5)} | {load.position for load in params.loads.points})
    values = []
    for x in positions:
        moment = 0.0
        for load in params.loads.points:
            a, force = load.position, load.force
            moment += force * (x * (length - a) / length if x <= a else a * (length - x) / length)
        values.append(round(moment, 3))
    return positions, values


class BeamController:
    parametrization = BeamForm
    summary = Summary(weight=SummaryItem("Weight", float, "results", "weight", suffix="kg"))

    @DataView("Results")
    def results(self, params, **kwargs):
        _, values = moments(params)
        weight = DataItem("Weight", params.geometry.length * STEEL_WEIGHT, suffix="kg", number_of_decimals=1)
        return DataResult(DataGroup(weight=weight, moment=DataItem("Largest moment", max(values), suffix="kNm")))

    @TableView("Moments")
    def moments(self, params, **kwargs):
        positions, values = moments(params)
        return TableResult(pd.DataFrame({"position (m)": positions, "moment (kNm)": values}))

    @GeometryView("3D model", x_axis_to_right=True)
    def model(self, params, **kwargs):
        length = params.geometry.length
        beam = CircularExtrusion(0.2, Line(Point(0, 0, 0), Point(length, 0, 0)),
                                 material=Material("steel", Color(120, 120, 140)))
        labels = [Label(Point(load.position, 0, 0.5), f"{load.force} kN") for load in params.loads.points]
        return GeometryResult(beam, labels=labels)

    def check_deflection(self, params, **kwargs):
        """The action button's calculation: the mid-span deflection, from a worker, against span / 250.
        It returns no result; a deflection past the limit is the user's message (UserError)."""
        loads = {"length": params.geometry.length,
                 "points": [[load.position, load.force] for load in params.loads.points]}
        analysis = PythonAnalysis(script=File.from_data(DEFLECTION_SCRIPT),
                                  files=[("loads.json", File.from_data(json.dumps(loads).encode()))],
                                  output_filenames=["deflection.txt"])
        analysis.execute(timeout=120)
        output = analysis.get_output_file("deflection.txt")
        if output is None:  # the worker wrote no such file
            raise UserError("The deflection analysis gave no result")
        deflection = float(output.getvalue())
        limit = params.geometry.length * 1000 / 250
        if deflection > limit:
            raise UserError(f"The deflection of {deflection} mm exceeds the limit of {limit:.1f} mm (span / 250)")
