"""The kit used from several threads at once, each on objects of its own: the form, the views, the
REST client, the soil layouts, the readers and the model modules; and the first use of the kit's
once-made objects from several threads at the same moment, which must not deadlock."""

import importlib.util
import io
import json
import os
import re
import subprocess
import sys
import threading
from enum import Enum
from pathlib import Path

import pytest
from munch import Munch
from werkzeug import Response

TESTS = Path(__file__).resolve().parents[1]
THREADS = 6
ROUNDS = 3


def helper(path):
    """A helper module of another test folder, loaded by its path."""
    spec = importlib.util.spec_from_file_location(f"threads_{path.stem}", TESTS / path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_together(work, threads=THREADS, rounds=ROUNDS):
    """Runs work(k) in `threads` threads started together, `rounds` times, short threads started
    between the rounds; returns the results of every call by thread and round, or raises the first
    error a thread met."""
    results, errors = {}, []
    for r in range(rounds):
        barrier = threading.Barrier(threads)

        def run(k):
            try:
                barrier.wait()
                results[k, r] = work(k)
            except BaseException as e:  # handed to the test's thread
                errors.append(e)

        pool = [threading.Thread(target=run, args=(k,)) for k in range(threads)]
        for t in pool:
            t.start()
        for t in pool:
            t.join()
        for _ in range(3):  # threads that come and go take over the stacks of finished ones
            t = threading.Thread(target=lambda: None)
            t.start()
            t.join()
        if errors:
            raise errors[0]
    return results


@pytest.fixture
def switching():
    """Threads switch every few microseconds, so that they interleave inside the kit's calls."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


# ---- the modules' main entry points ----------------------------------------------------------


def soil_split(k):
    from quenyx.core import Color
    from quenyx.geo import Soil, SoilLayer2D, SoilLayout2D
    from quenyx.geometry import Point, Polyline

    def line(*xy):
        return Polyline([Point(x, y) for x, y in xy])

    n = 40 + k  # a layout of its own in each thread
    levels = [0, 2, 4, 6]
    soils = [Soil(f"soil {i}", Color(10 * i, 20, 30), {"n": i}) for i in range(3)]

    def profile(level):
        return line(*[(10 * i / n, level + 0.3 * ((i * 7) % 5) / 5) for i in range(n + 1)])

    layout = SoilLayout2D([SoilLayer2D(s, profile(top), profile(bottom))
                           for s, bottom, top in zip(soils, levels, levels[1:])])
    shapes = []
    for _ in range(2):
        below, above = layout._split_into_top_and_bottom(line((2, -1), (5 + k * 0.1, 8), (8, -1)))
        shapes.append([[(p.x, p.y) for layer in piece.layers for p in layer.top_profile.points]
                       for piece in (below, above)])
        SoilLayer2D(soils[0], profile(9), profile(8))  # a layer of its own, outside any split
    assert all(shape == shapes[0] for shape in shapes)
    return k, len(shapes[0][0]), len(shapes[0][1])


def form(k):
    from quenyx.parametrization import (NumberField, OptionField, Parametrization, Section, Tab, TextField,
                                        BooleanField, IsEqual, Lookup)

    class Form(Parametrization):
        tab = Tab("Tab")
        tab.section = Section("Section")
        tab.section.length = NumberField("Length", default=k, min=0, max=100)
        tab.section.name = TextField("Name", default=f"beam {k}")
        tab.section.kind = OptionField("Kind", options=["a", "b"], default="a")
        tab.section.on = BooleanField("On", visible=IsEqual(Lookup("tab.section.kind"), "a"))

    description = Form()._generate_entity_type()
    params = Munch(tab=Munch(section=Munch(length=k, name="x", kind="b", on=True)))
    state = Form()._generate(params, entity_id=k, entity_name="e", workspace_id=1)
    return json.dumps(description).replace(f"beam {k}", "beam").replace(f'"default": {k}', '"default": 0'), \
        json.dumps(state).replace(f'"value": {k}', '"value": 0')


def views(k):
    from quenyx.views import DataGroup, DataItem, DataResult, TableResult

    data = DataGroup(DataItem("a", k), DataItem("b", 2, subgroup=DataGroup(DataItem("c", 3))), x=DataItem("x", k))
    table = TableResult([[k, "a", 1.5], [2, "b", None]], column_headers=["n", "s", "f"])
    out = DataResult(data)._serialize(), table._serialize()
    return json.dumps(out).replace(str(k), "K")


def readers(k):
    from quenyx.external.korvath.korvath import OutputFileParser as KorvathParser
    from quenyx.external.olvinder.olvinder import OlvinderOutputFileParser
    from quenyx.external.pellamor import OutputFileParser as PellamorParser
    from quenyx.external.tovrel import OutputFileParser as TovrelParser

    ns = KorvathParser._NS["korvath"]
    output = (f'<project xmlns:k="{ns}"><container><table name="Reactions" id="1" t="x"><k:obj><k:p0 h="Support">'
              f'<k:h><k:h0 t="Node"/><k:h1 t="Rz"/></k:h><k:row><k:p0 v="N{k}"/><k:p1 v="12.5"/></k:row></k:p0>'
              f'</k:obj></table></container></project>')
    korvath = [KorvathParser.get_result(io.BytesIO(output.encode()), "Reactions")]
    # A declared encoding read with the runtime's codecs (the GIL taken in the middle of the read).
    for encoding in ("windows-1252", "Shift_JIS"):
        declared = f'<?xml version="1.0" encoding="{encoding}"?>' + output.replace(f"N{k}", f"N\u0153ud {k}")
        try:
            korvath.append(KorvathParser.get_result(io.BytesIO(declared.encode("windows-1252")), "Reactions"))
        except ValueError as e:
            korvath.append(str(e))
    sld = TovrelParser(io.StringIO(SLD.sld_text(verticals=2 + k % 2)))
    olvinder = [r.capacity() for r in OlvinderOutputFileParser(
        io.BytesIO(OLVINDER.utf16(OLVINDER.document(OLVINDER.section(k, OLVINDER.full_extreme()))))).section_results()]
    pellamor = PellamorParser(io.StringIO(PELLAMOR.head() + PELLAMOR.dump(f"dump {k}"))).raw_results
    return korvath, len(sld.vertical_results), json.dumps(olvinder, default=str), pellamor.replace(str(k), "K")


def models(k):
    from quenyx.external.brennix import Model as BrennixModel
    from quenyx.external.korvath import object as ko
    from quenyx.external.olvinder.objects import CrossSectionParameter, CrossSectionType, _ReferenceElement
    from quenyx.external.tovrel import CalculationModel, ConsolidationModel, Model1D

    brennix = BrennixModel()
    n1, n2 = brennix.nodes.create(0, 0, 0), brennix.nodes.create(5 + k, 0, 0)
    brennix.lines.create(n1, n2)
    css = CrossSectionParameter(2, "R", CrossSectionType.RECT, _ReferenceElement(1, "MatConcrete"), Width=0.3)
    tovrel = Model1D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.TERZAGHI)
    material = ko.Material(1, "C30/37")
    beam = ko.Beam(2, f"B{k}", ko.Node(1, "K1", 0.0, 0.0, 0.0), ko.Node(3, "K3", 5.0, 0.0, 0.0),
                   ko.CircularCrossSection(1, "CS", material, 0.3))
    out = [json.dumps(beam._serialize(), default=lambda value: value._serialize()).replace(f"B{k}", "B"),
           json.dumps(brennix._serialize(), default=str).replace(f"{5 + k}", "X"), json.dumps(css._serialize(), default=lambda o: o.value if isinstance(o, Enum) else o._serialize()),
           json.dumps(tovrel._serialize(), default=str)]
    return out


SLD = helper(Path("external/tovrel/sld_sample.py"))
OLVINDER = helper(Path("external/olvinder/olvinder/documents.py"))
PELLAMOR = helper(Path("external/pellamor/texts.py"))


@pytest.mark.parametrize("work", [soil_split, form, views, readers, models])
def test_entry_points_from_several_threads(switching, work):
    alone = {k: work(k) for k in range(THREADS)}
    results = run_together(work)
    assert results == {(k, r): alone[k] for k in range(THREADS) for r in range(ROUNDS)}


def test_every_module_at_once(switching):
    works = [soil_split, form, views, readers, models]
    alone = {k: works[k % len(works)](k) for k in range(2 * len(works))}
    results = run_together(lambda k: works[k % len(works)](k), threads=2 * len(works))
    assert results == {(k, r): alone[k] for k in range(2 * len(works)) for r in range(ROUNDS)}


def test_rest_client_from_several_threads(platform):
    from quenyx.corvane import API

    def entity(request):
        id_ = int(request.path.rstrip("/").split("/")[-1])
        return Response(json.dumps({"id": id_, "name": f"e{id_}", "entity_type": 3, "entity_type_name": "Beam"}),
                        content_type="application/json")

    platform.expect_request(re.compile(r"/api/workspaces/1/entities/\d+/")).respond_with_handler(entity)

    def work(k):
        api = API()
        return [api.get_entity(k * 10 + i).name for i in range(3)] + [api.get_entity(k * 10).name]

    results = run_together(work, rounds=2)
    assert results == {(k, r): [f"e{k * 10}", f"e{k * 10 + 1}", f"e{k * 10 + 2}", f"e{k * 10}"]
                       for k in range(THREADS) for r in range(2)}


# ---- first uses from several threads at once -------------------------------------------------

FIRST_USES = """
import sys, threading
sys.setswitchinterval(1e-6)
from quenyx.core import _Context
from quenyx.corvane import API
from quenyx.views import DataGroup, DataItem
_Context.job_token, _Context.workspace_id, _Context.entity_id = "job-token-123", 1, 10
api = API()  # one client, shared by both threads
CALLS = [
    lambda k: len(DataGroup(DataItem("a", k), x=DataItem("x", 1))._serialize()),
    lambda k: api.get_entity(5 + k).name,
]
barriers = [threading.Barrier(4) for _ in CALLS]
out = []
def run(k):
    for barrier, call in zip(barriers, CALLS):
        barrier.wait()
        try:
            out.append(call(k))
        except Exception as e:
            out.append(repr(e))
threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
for t in threads: t.start()
for t in threads: t.join()
print(sorted(map(str, out)))
"""


def test_first_uses_in_several_threads_at_once(httpserver):
    """A new interpreter, where nothing is made yet: four threads make their first DataGroup at the
    same moment, then their first memoized read on one client. Each try has a timing of its own; a deadlock
    fails within the timeout."""
    httpserver.expect_request(re.compile(r"/api/workspaces/1/entities/\d+/")).respond_with_handler(
        lambda request: Response(json.dumps({"id": 5, "name": "Beam 1", "entity_type": 3, "entity_type_name": "Beam"}),
                                 content_type="application/json"))
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path), "QUENYX_API_ENDPOINT": httpserver.url_for("/api/")}
    for _ in range(3):
        try:
            done = subprocess.run([sys.executable, "-c", FIRST_USES], capture_output=True, text=True, timeout=30,
                                  env=env)
        except subprocess.TimeoutExpired:
            pytest.fail("threads making their first DataGroup or memoized read deadlocked")
        assert done.returncode == 0, done.stderr
        assert done.stdout.strip() == str(["2"] * 4 + ["Beam 1"] * 4)


# ---- a thread's first call into each module, its thread-locals in dynamic TLS ------------------


def data_item(k):
    from quenyx.views import DataItem, DataStatus

    item = DataItem("a", k, suffix="m", status=DataStatus.WARNING, status_message=f"check {k}",
                    explanation_label="why")
    return item._serialize()


def envelope(k):
    from quenyx.geometry import Point, Polyline

    a = Polyline([Point(x, ((x * 7 + k) % 5) / 5) for x in range(30)])
    b = Polyline([Point(x + 0.5, ((x * 3 + k) % 4) / 4) for x in range(30)])
    return [[(p.x, p.y) for p in Polyline.get_lowest_or_highest_profile_x(a, b, lowest).points]
            for lowest in (True, False)]


def constraint(k):
    from quenyx.parametrization import IsTrue, Lookup, Not, _deserialize_params, _serialize_params

    chain = IsTrue(Lookup("on"))
    for _ in range(20 + k):
        chain = Not(chain)
    nested = {"leaf": 1.5}
    for _ in range(50):
        nested = {"a": nested, "n": float("nan")}
    serialized = _serialize_params(nested)  # a NaN written as None
    return chain._evaluate(Munch(on=True)), serialized, _deserialize_params(None, serialized)


FIRST_CALLS = """
import importlib, importlib.util, sys, threading
names = sys.argv[2:]
# Threads made before the modules load: the loader gave them room for the thread-locals of the
# modules loaded then, so their first access to each module's grows their tables.
gate = threading.Event()
out = {}
def run(name):
    gate.wait()
    out[name] = getattr(threads, name)(1)
pool = [threading.Thread(target=run, args=(name,)) for name in names]
for t in pool: t.start()
spec = importlib.util.spec_from_file_location("threads", sys.argv[1])
threads = importlib.util.module_from_spec(spec)
spec.loader.exec_module(threads)
for module in ("views", "parametrization", "geo", "corvane", "external.korvath.korvath", "external.olvinder.olvinder",
               "external.tovrel", "external.pellamor", "external.brennix", "external.dasquel", "external.excel",
               "external.dynamo", "external.word"):
    importlib.import_module("quenyx." + module)
alone = {name: getattr(threads, name)(1) for name in names}  # the main thread's first calls
gate.set()
for t in pool: t.join()
for name in names:
    assert out.get(name) == alone[name], (name, out.get(name), alone[name])
print("same")
"""


def test_first_calls_of_threads_into_modules_loaded_after_them():
    """Each module's first use on a thread finds its thread-locals where the loader has not placed
    them yet: the main thread's, after many modules loaded, and those of threads made before the
    modules loaded, in glibc's slow path of the loader (with the tunable below, no module that
    Python loads has its block in static TLS). What the threads give is what the main thread gave."""
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path), "GLIBC_TUNABLES": "glibc.rtld.optional_static_tls=0"}
    works = ["data_item", "envelope", "soil_split", "form", "constraint", "views"]
    done = subprocess.run([sys.executable, "-c", FIRST_CALLS, __file__, *works], capture_output=True, text=True,
                          timeout=120, env=env)
    assert (done.returncode, done.stdout.strip()) == (0, "same"), done.stderr[-3000:]
