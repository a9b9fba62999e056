"""The two pile models: registries, factories, serialization and input-file generation."""

import io
import json

import pytest

import quenyx.core
from quenyx.core import File
from quenyx.errors import InternalError, ModelError
from quenyx.external import pellamor as p
from quenyx.external.pellamor import CalculationType as CT, ConstructionSequence as CS, PileType as T

SEQ = CS.CPT_EXCAVATION_INSTALL


def bearing(calculation=CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, **kwargs):
    options = p.BearingPilesCalculationOptions(calculation, True, trajectory_begin_end_interval=(0, -1, 1),
                                               cpt_test_level=-1.0)
    return p.BearingPilesModel(SEQ, options, -2.0, **kwargs)


def tension(**kwargs):
    return p.TensionPilesModel(SEQ, p.TensionPilesCalculationOptions(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True),
                               -2.0, **kwargs)


def complete(model):
    layers, rows = [p.ProfileLayer(0.0, "Undetermined")], [(0.0, 1.0), (-1.0, 2.0)]
    if isinstance(model, p.BearingPilesModel):
        model.create_profile("P1", layers, 1.0, 2.0, rows, -1.0, -10.0, 1.0, 0.0, -1.0, 0.1)
        model.create_pile_type("T1", p.RoundPile(0.4), T.BORED_DRILLING, p.PileSlipLayer.NONE)
        model.create_pile("A", 1.0, 2.0, 0.0, 0.0, 100.0, 50.0)
    else:
        model.create_profile("P1", layers, 1.0, 2.0, rows, -1.0, -10.0, -3.0)
        model.create_pile_type("T1", p.RoundPile(0.4), T.BORED_DRILLING, p.PileTypeClayLoamPeat.ACCORDING_TO_STANDARD,
                               p.PileMaterial.CONCRETE)
        model.create_pile("A", 1.0, 2.0, 0.0, (100.0, -20.0))
    return model


def test_default_materials():
    b, t = bearing(), tension()
    assert list(b.materials) == list(t.materials) and len(b.materials) == 56
    assert list(b.materials)[0] == "BClay, clean, moderate" and list(b.materials)[-1] == "Undetermined"
    assert b.materials["BClay, clean, moderate"]["gam_dry"] == 18.0
    assert t.materials["BClay, clean, moderate"]["gam_dry"] == 17.0
    assert b.materials["Gravel, ve sil, stiff"]["e0"] == 0.180505 and t.materials["Gravel, ve sil, stiff"]["e0"] == 0.256082
    rows = b._default_materials
    assert rows is not b._default_materials and all(len(r) == 11 and isinstance(r[4], float) for r in rows)
    assert rows[-1][10].rizoruvi == 16777215 and rows[0][10] is not b._default_materials[0][10]
    assert p._Model._default_materials.fget(b) is None
    assert tension(create_default_materials=False).materials == {}
    with pytest.raises(ModelError, match="^Material with name 'BClay, clean, moderate' already exists$"):
        b._create_default_materials()
    with pytest.raises(TypeError):
        p.BearingPilesModel(SEQ, None, 0, None, True)


def test_material_registry():
    model = bearing(create_default_materials=False)
    model.create_material("Sand", p.SoilType.SAND, 18, 20, 30, 0.3, p.Color(1, 0, 0))
    model.create_material("clay", p.SoilType.CLAY, 18, 20, 30)
    model.create_material("Clay", p.SoilType.CLAY, 18, 20, 30)
    model.create_material("x" * 25, p.SoilType.CLAY, 18, 20, 30)
    assert model._serialize()["soil_names"] == ["Clay", "Sand", "clay", "x" * 25]
    assert list(model.materials)[:3] == ["Sand", "clay", "Clay"]
    assert model.materials["Sand"]["color"] == 1 and model.materials["Sand"]["phi"] == 30
    for name, message in [("Sand", "Material with name 'Sand' already exists"),
                          ("y" * 26, "Name of material can be max. 25 characters long")]:
        with pytest.raises(ModelError) as info:
            model.create_material(name, p.SoilType.CLAY, 1, 2, 3)
        assert str(info.value) == message
    t = tension(create_default_materials=False)
    t.create_material("S", p.SoilType.SAND, 1, 2, 3, 0.2, p.MaxConeResistType.MANUAL, 5.0, False, 0.3, 0.9)
    assert [t.materials["S"][k] for k in ("max_cone_resist_type", "max_cone_resist", "use_tension",
                                          "min_void_ratio", "max_void_ratio")] == [1, 5.0, False, 0.3, 0.9]


def test_profiles():
    model = bearing()
    rows = [(0.0, 1.0), (-1.0, 2.0)]
    model.create_profile("P2", [], 1, 2, rows, -1, -10, 1, 0, -1, 0.1, cpt_rule=p.CPTRule.CUR)
    profile = model.profiles[0]
    assert profile["name"] == "P2" and profile["cpt"]["measurements"] == [[0.0, 1.0], [-1.0, 2.0]]
    assert profile["cpt"]["ground_level"] == 0.0 and profile["cpt"]["rule"] == 1 and profile["top_tension_zone"] == 0.0
    rows[0] = (5, 5)
    assert model.profiles[0]["cpt"]["measurements"][0] == [0.0, 1.0]
    with pytest.raises(IndexError):
        model.create_profile("P3", [], 1, 2, [], -1, -10, 1, 0, -1, 0.1)
    layers = [p.ProfileLayer(0, "Undetermined"), p.ProfileLayer(-1, "Undetermined"), p.ProfileLayer(-2, "nope")]
    with pytest.raises(ModelError, match=r"^Material with name 'nope' does not exist \(layer 3\)\.$"):
        model.create_profile("P3", layers, 1, 2, [(0, 1)], -1, -10, 1, 0, -1, 0.1)
    with pytest.raises(ModelError, match="^Profile with name 'P2' already exists$"):
        model.create_profile("P2", [], 1, 2, [(0, 1)], -1, -10, 1, 0, -1, 0.1)
    assert len(model.profiles) == 1
    t = tension()
    t.create_profile("T", [], 0, 0, [(0, 1)], -1, -5, -2)
    s = t.profiles[0]
    assert (s["top_tension_zone"], s["overconsolidation_ratio"], s["expected_ground_level_settlement"]) == (-2, 1.0, 0.11)


def test_profile_limit_comes_first():
    model = bearing()
    model._profiles.update({f"P{i}": None for i in range(350)})
    with pytest.raises(ModelError, match=r"^Maximum number of profiles is 350 \(currently: 350\)$"):
        model.create_profile("P1", [p.ProfileLayer(0, "nope")], 1, 2, [(0, 1)], -1, -10, 1, 0, -1, 0.1)



class Forgetting:
    """A registry entry whose serialization empties its registry."""

    def __init__(self, registry, value):
        self.registry, self.value = registry, value

    def serialize(self, *name):
        self.registry.clear()
        return self.value


@pytest.mark.parametrize("registry, read, expected", [
    ("_materials", lambda m: m.materials, {"m1": 1, "m2": 2}),
    ("_profiles", lambda m: m._serialize_profiles(), [1, 2]),
])
def test_serializing_survives_an_entry_that_empties_its_registry(registry, read, expected):
    model = bearing(create_default_materials=False)
    entries = getattr(model, registry)
    for i in (1, 2):
        entries["".join(["m", str(i)])] = Forgetting(entries, i)  # names held by the registry alone
    assert read(model) == expected and entries == {}

class GEF:
    name = "CPT-1"
    elevation = [-1500, -2000, -2500]
    qc = [1.2, 3.4, None]
    ground_level_wrt_reference = 500

    def __init__(self, **attrs):
        self.__dict__.update(attrs)


@pytest.mark.parametrize("attrs, rows", [
    ({}, [[-1.5, 1.2], [-2.0, 3.4]]),
    ({"Rf": [0.02, 0.03, 0.01]}, [[-1.5, 1.2, 987000000.0, 2.0], [-2.0, 3.4, 987000000.0, 3.0]]),
    ({"fs": [0.05, 0.06, 0.07], "Rf": [0.02, None, 0.01]}, [[-1.5, 1.2, 0.05, 987000000.0, 2.0]]),
    ({"qc": [1.0]}, [[-1.5, 1.0]]),
])
def test_cpt_from_gef_rows(attrs, rows):
    name, cpt = p._Model._cpt_from_gef_data(GEF(**attrs))
    assert name == "CPT-1" and cpt.serialize()["measurements"] == rows and cpt.serialize()["imported"] is True
    assert cpt.serialize()["ground_level"] == 0.5


def test_cpt_from_gef_ground_level_and_header():
    # A manual ground level counts as given unless it is None: 0 m is used.
    assert p._Model._cpt_from_gef_data(GEF(), 0.0)[1].serialize()["ground_level"] == 0.0
    assert p._Model._cpt_from_gef_data(GEF(ground_level_wrt_reference=None), 0)[1].serialize()["ground_level"] == 0
    for reference in (None, "500"):
        with pytest.raises(ModelError, match="^Could not read ground level from cpt. Please provide a manual ground level.$"):
            p._Model._cpt_from_gef_data(GEF(ground_level_wrt_reference=reference))
    header = GEF(project_name="Proj", project_id="", client="Client", x_y_coordinates=[0, 0], excavation_depth=0,
                 gef_version_number="1.1", gef_file_date="2020-05-17")
    s = p._Model._cpt_from_gef_data(header, cpt_rule=p.CPTRule.TYPE_3, min_layer_thickness=0.2)[1].serialize()
    assert [s[k] for k in ("project_name", "project_id", "client_name", "x", "y", "excavation_depth", "gef_version",
                           "file_date", "rule", "min_layer_thickness")] == [
        "Proj", "", "Client", 0, 0, 0.0, "1.1", "2020-05-17", 2, 0.2]
    assert p._Model._cpt_from_gef_data(GEF(gef_file_date="17-05-2020"))[1].serialize()["file_date"] == "1900-01-01"
    with pytest.raises(IndexError):
        p._Model._cpt_from_gef_data(GEF(fs=[1.0]))
    with pytest.raises(AttributeError):
        p._Model._cpt_from_gef_data(type("Bare", (), {"name": "x", "qc": []})())

def test_import_profile_names():
    model = tension()
    model.import_profile(GEF(), [], 1, 2, -1, -10, -3)
    model.import_profile(GEF(), [], 1, 2, -1, -10, -3, "Own")
    assert [s["name"] for s in model.profiles] == ["CPT-1", "Own"]
    with pytest.raises(ModelError, match="^Profile with name 'CPT-1' already exists$"):
        model.import_profile(GEF(), [], 1, 2, -1, -10, -3, "")
    b = bearing()
    b.import_profile(GEF(x_y_coordinates=(7, 8)), [], 1, 2, -1, -10, 1.5, 0, -1, 0.1, manual_ground_level=2.0)
    s = b.profiles[0]
    assert (s["x"], s["y"], s["cpt"]["x"], s["cpt"]["ground_level"], s["overconsolidation_ratio"]) == (1, 2, 7, 2.0, 1.5)


def test_pile_types_and_piles():
    model = bearing(CT.COMPLETE_CALCULATION)
    with pytest.raises(ModelError, match="is not a valid option for Bearing Piles"):
        model.create_pile_type("U", p.UserPile(1, 1), T.STEEL, p.PileSlipLayer.NONE)
    model.create_pile_type("T" * 11, p.RoundPile(0.4), T.BORED_DRILLING, p.PileSlipLayer.NONE)
    for name in ("T" * 11, "other"):
        with pytest.raises(ModelError) as info:
            model.create_pile_type(name, p.RoundPile(0.4), T.BORED_DRILLING, p.PileSlipLayer.NONE)
        assert str(info.value) == "Cannot create more than 1 pile type in combination with calculation of type 'Verification'"
    with pytest.raises(ModelError, match="^'factor_pile_class' must be set"):
        model.create_pile_type("x", p.RoundPile(0.4), T.BORED_DRILLING, p.PileSlipLayer.NONE, type_p=T.USER_DEFINED)
    with pytest.raises(TypeError):
        model.create_pile_type("x", p.RoundPile(0.4), T.BORED_DRILLING, p.PileSlipLayer.NONE, *[None] * 10, False)
    preliminary = bearing()
    preliminary.create_pile_type("A", p.RoundPile(0.4), T.BORED_DRILLING, p.PileSlipLayer.NONE)
    with pytest.raises(ModelError, match="^Pile type with name 'A' already exists$"):
        preliminary.create_pile_type("A", p.RoundPile(0.4), T.BORED_DRILLING, p.PileSlipLayer.NONE)
    t = tension()
    with pytest.raises(ModelError, match="Shape 'SectionPile' is not a valid option for Tension Piles"):
        t.create_pile_type("S", p.SectionPile(1, 1), T.STEEL, p.PileTypeClayLoamPeat.ACCORDING_TO_STANDARD,
                           p.PileMaterial.STEEL)
    t.create_pile_type("S", p.UserPile(1, 1), T.MV, p.PileTypeClayLoamPeat.USER_DEFINED, p.PileMaterial.STEEL, None, 2.0)
    assert t.pile_types[0]["config"]["type_clay_loam_peat"] == (1, "User defined")
    t.create_pile("1234567890", 1, 2, 0)
    assert t.piles[0]["load_max_min"] is None and t.piles[0]["surcharge"] == 0.0
    with pytest.raises(ModelError, match="^Name of pile can be max. 10 characters long$"):
        t.create_pile("12345678901", 1, 2, 0)
    t._piles.update({f"p{i}": None for i in range(199)})
    with pytest.raises(ModelError, match="^Pile with name '1234567890' already exists$"):
        t.create_pile("1234567890", 1, 2, 0)
    with pytest.raises(ModelError, match=r"^Maximum number of piles reached \(200\)$"):
        t.create_pile("new", 1, 2, 0)


def test_user_defined_pile_type_is_written():
    model = bearing()
    model.create_pile_type("UD", p.RoundPile(0.4), T.USER_DEFINED_LOW_VIBRATING, p.PileSlipLayer.NONE, T.STEEL,
                           p.PileTypeClayLoamPeat.ACCORDING_TO_STANDARD, T.PREFAB_CONCRETE,
                           p.PileLoavOredodevazCurve.TWO, p.PileMaterial.CONCRETE)
    config = model.pile_types[0]["config"]
    assert config["pile_type"] == (26, "User defined (low vibrating)") and config["load_settlement_curve"] == 1
    written = json.loads(json.dumps(model._serialize()))["pile_types"]
    assert [(t["name"], t["config"]["load_settlement_curve"], t["config"]["pile_type"]) for t in written] == [
        ("UD", 1, [26, "User defined (low vibrating)"])]


@pytest.mark.parametrize("reduction, kind, written", [(None, 0, 0), (0, 1, 0), (2.5, 1, 2.5), (True, 1, True),
                                                      ("x", 2, "x")])
def test_reduction(reduction, kind, written):
    s = bearing(reduction_cone_resistance=reduction)._serialize()
    assert (s["cone_resistance_reduction_type"], s["reduction_cone_resistance"]) == (kind, written)


def test_validation_order():
    model = bearing()
    with pytest.raises(ModelError, match="^Invalid model: create or import at least 1 profile.$"):
        model._validate()
    model.create_profile("P", [], 1, 2, [(0, 1)], -1, -10, 1, 0, -1, 0.1)
    model.create_pile("A", 1, 2, 0, 0, 0, 0)
    with pytest.raises(ModelError, match="^Invalid model: create at least 1 pile type.$"):
        model._validate()


def test_document():
    model = complete(tension())
    document = model._generate_input(p.Metadata(title_1="T"))
    assert list(document) == ["model_type", "construction_sequence", "calculation_options", "excavation_level",
                              "cone_resistance_reduction_type", "reduction_cone_resistance", "soil_names", "soils",
                              "profiles", "pile_types", "piles", "metadata"]
    assert document["model_type"] == 1 and document["metadata"]["title_1"] == "T"
    assert complete(bearing())._serialize()["model_type"] == 0
    assert model._serialize() == model._serialize()
    listed = model.piles
    listed.clear()
    assert len(model.piles) == 1


@pytest.fixture
def addon(monkeypatch):
    calls = []

    def record(endpoint, body, timeout=None, error_mapping=None):
        calls.append((endpoint, body, timeout, error_mapping))
        return {}

    monkeypatch.setattr(quenyx.core, "_post_on_addon_endpoint", record)
    return calls


def serve_temporary_files(platform, generated=b"generated input"):
    answers = iter([("in", "/upload/in"), ("out", "/upload/out")])

    def reserve(request):
        from werkzeug import Response
        name, upload = next(answers)
        body = {"temporary_upload_url": platform.url_for(upload), "temporary_upload_kwargs": {"data": {"key": name}},
                "temporary_download_url": platform.url_for(f"/download/{name}")}
        return Response(json.dumps(body), content_type="application/json")

    platform.expect_request("/api/storage/temporary_file/", method="POST").respond_with_handler(reserve)
    platform.expect_request("/upload/in", method="POST").respond_with_data("", status=204)
    platform.expect_request("/download/out", method="GET").respond_with_data(generated)


def test_generate_input_file(platform, addon, sent_requests):
    serve_temporary_files(platform)
    model = complete(bearing())
    result = model.generate_input_file()
    assert isinstance(result, io.BytesIO) and result.read() == b"generated input"
    (endpoint, body, timeout, mapping), = addon
    assert endpoint == "fillpellamortemplate/v2/jobs/" and timeout == 60 and mapping is None
    assert body == {"input_url": platform.url_for("/download/in"), "upload_url": platform.url_for("/upload/out"),
                    "upload_data": {"key": "out"}}
    requests = sent_requests()
    assert [r.path for r in requests] == ["/api/storage/temporary_file/", "/upload/in", "/api/storage/temporary_file/",
                                          "/download/out"]
    uploaded = requests[1].files["file"].read()
    assert uploaded == json.dumps(model._generate_input()).encode()


def test_generate_input_file_as_file_and_errors(platform, addon, monkeypatch, sent_requests):
    serve_temporary_files(platform)
    file = complete(tension()).generate_input_file(as_file=True)
    assert isinstance(file, File) and file.getvalue_binary() == b"generated input"
    with pytest.raises(ModelError, match="^Invalid model: create or import at least 1 profile.$"):
        tension().generate_input_file()
    assert len(sent_requests()) == 4  # nothing more sent for the incomplete model

    failure = InternalError("template")

    def fail(*args, **kwargs):
        raise failure

    platform.clear()
    serve_temporary_files(platform)
    monkeypatch.setattr(quenyx.core, "_post_on_addon_endpoint", fail)
    with pytest.raises(Exception) as info:
        complete(tension()).generate_input_file()
    assert type(info.value) is Exception
    assert str(info.value) == "Input file could not be generated, please check your model"
    assert info.value.__cause__ is failure


# Two faults at once: each case fills a registry so that the call fails two of its tests; the
# earlier test is reported.
LONG_PILE = "X" * 11


@pytest.mark.parametrize("registry, names, call, message", [
    ("_materials", ["M" * 26], lambda m: m.create_material("M" * 26, p.SoilType.CLAY, 1, 2, 3),
     f"Material with name '{'M' * 26}' already exists"),
    ("_profiles", ["P"], lambda m: m.create_profile("P", [p.ProfileLayer(0, "nope")], 1, 2, [(0, 1)], -1, -10, 1, 0,
                                                    -1, 0.1),
     "Profile with name 'P' already exists"),
    ("_piles", [LONG_PILE], lambda m: m.create_pile(LONG_PILE, 1, 2, 0, 0, 1, 1),
     f"Pile with name '{LONG_PILE}' already exists"),
    ("_piles", [f"p{i}" for i in range(200)], lambda m: m.create_pile(LONG_PILE, 1, 2, 0, 0, 1, 1),
     "Name of pile can be max. 10 characters long"),
    ("_pile_types", ["T"], lambda m: m.create_pile_type("T", p.UserPile(1, 1), T.BORED_DRILLING, p.PileSlipLayer.NONE,
                                                        type_p=T.USER_DEFINED),
     "'factor_pile_class' must be set if 'type_p' is PileType.USER_DEFINED"),
    ("_pile_types", ["T"], lambda m: m.create_pile_type("T", p.UserPile(1, 1), T.BORED_DRILLING, p.PileSlipLayer.NONE),
     "Shape 'UserPile' is not a valid option for Bearing Piles (EC7-NL) model"),
])
def test_registration_reports_its_first_failing_test(registry, names, call, message):
    model = bearing()
    getattr(model, registry).update(dict.fromkeys(names))
    with pytest.raises(ModelError) as info:
        call(model)
    assert str(info.value) == message
