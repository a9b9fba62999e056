"""The open-model container, its document and input file, and OpenModel."""

import base64
import binascii
import gzip
import io
import json

import pytest

import quenyx.core
from quenyx.errors import InternalError
from quenyx.external.olvinder.objects import (
    BarSurface, CodeSettings, ConcAggregateType, ConcCementClass, ConcDependentParams, ConcDiagramType,
    ConcreteMaterial, CrossSectionType, LoadingSLS, LoadingULS, MemberType, NationalAnnex, ProjectData,
    ReinfClass, ReinfDiagramType, ReinfFabrication, ReinfType, ReinforcementMaterial, ResultOfInternalForces,
    ThermalState, ThermalStateType, TwoWaySlabType,
)
from quenyx.external.olvinder.olvinder import Model, OpenModel, _EnumEncoder, _Model

EMPTY = ('{"mat_concrete_list": [], "mat_reinforcement_list": [], "cross_section_list": [], '
         '"reinforced_cross_section_list": [], "check_member_list": [], "check_section_list": [], '
         '"attribute_list": [], "project_data": {"fatigue_check": false}, "code_settings": {}}')


@pytest.mark.parametrize("make", [_Model, lambda: _Model(None, None), OpenModel, Model])
def test_empty_model_document(make):
    model = make()
    assert json.dumps(model._serialize()) == EMPTY
    assert model.project_data is model.project_data
    assert isinstance(model.project_data, ProjectData) and isinstance(model.code_settings, CodeSettings)


def test_given_settings_are_held_not_copied():
    data, settings = ProjectData(name="P"), CodeSettings(theta=45)
    model = OpenModel(project_data=data, code_settings=settings)
    assert model.project_data is data and model.code_settings is settings
    data.national_annex = NationalAnnex.DUTCH
    doc = model._serialize()
    assert doc["project_data"] == {"name": "P", "national_annex": "Dutch", "fatigue_check": False}
    assert doc["code_settings"] == {"theta": 0.7853981633974483}
    with pytest.raises(TypeError):
        OpenModel(data)
    with pytest.raises(TypeError):
        _Model(None, None, None)


def test_concrete_material_from_the_grade():
    model = OpenModel()
    mat = model.create_matconcrete_ec2(ConcreteMaterial.C30_37)
    doc = model._serialize()["mat_concrete_list"]
    assert doc == [["MatConcreteEc2", {
        "id": 1, "name": "C30/37", "e_modulus": 32800 * 1e6, "g_modulus": 13667 * 1e6, "poisson": 0.2,
        "unit_mass": 2500, "specific_heat": 0.6, "thermal_expansion": 1e-05, "thermal_conductivity": 45,
        "is_default": False, "order_in_code": 1,
        "thermal_state": {"expansion": 0, "conductivity": 0, "specific_heat": 0, "stress_strain": 0, "strain": 0},
        "fck": 30.0 * 1e6, "stone_diameter": 0.016, "cement_class": 1, "aggregate_type": 0, "diagram_type": 1,
        "silica_fume": False, "plain_concrete_diagram": False, "dep_params": None}]]
    assert type(doc[0][1]["e_modulus"]) is float and type(doc[0][1]["unit_mass"]) is int
    assert mat.id == 1 and model._mat_concrete_list == [mat]


def test_reinforcement_material_from_the_grade():
    model = OpenModel()
    model.create_matreinforcement_ec2(ReinforcementMaterial.B_500B)
    [[name, d]] = model._serialize()["mat_reinforcement_list"]
    assert name == "MatReinforcementEc2"
    assert (d["id"], d["name"], d["e_modulus"], d["g_modulus"], d["unit_mass"]) == (
        1, "B 500B", 200000 * 1e6, 83333 * 1e6, 7850)
    assert (d["bar_surface"], d["fyk"], d["ftk_by_fyk"], d["epsuk"], d["ftk"]) == (
        1, 500 * 1e6, 1.08, 500 * 1e-4, (500 * 1.08) * 1e6)
    assert (d["class"], d["type"], d["fabrication"], d["diagram_type"]) == (1, 0, 0, 0)


def test_reinforcement_tabulated_tensile_strength():
    model = OpenModel()
    c = model.create_matreinforcement_ec2(ReinforcementMaterial.B_400C)._serialize()
    assert c["ftk"] == (400 * 1.15) * 1e6 and c["ftk"] != 460e6
    assert c["epsuk"] == 750 * 1e-4
    b = model.create_matreinforcement_ec2(ReinforcementMaterial.B_500B, fyk=450)._serialize()
    assert (b["id"], b["fyk"], b["ftk"]) == (2, 450 * 1e6, (500 * 1.08) * 1e6)
    a = model.create_matreinforcement_ec2(ReinforcementMaterial.B_400A)._serialize()
    assert a["class"] is ReinfClass.B


def test_materials_number_per_kind_and_failures_use_no_number():
    model = OpenModel()
    first = model.create_matconcrete_ec2(ConcreteMaterial.C20_25)
    with pytest.raises(KeyError, match="fck"):
        model.create_matconcrete_ec2(ReinforcementMaterial.B_500A)
    second = model.create_matconcrete_ec2(ReinforcementMaterial.B_500A, fck_28=30)
    steel = model.create_matreinforcement_ec2(ReinforcementMaterial.B_500A)
    with pytest.raises(KeyError, match="fyk"):
        model.create_matreinforcement_ec2(ConcreteMaterial.C30_37)
    with pytest.raises(TypeError):
        model.create_matconcrete_ec2(ConcreteMaterial.C30_37, e_modulus=None)
    assert [first.id, second.id, steel.id] == [1, 2, 1]
    assert second._serialize()["name"] == "B 500A" and second._serialize()["fck"] == 30 * 1e6
    assert len(model._mat_concrete_list) == 2 and len(model._mat_reinforcement_list) == 1


def test_false_values_count_as_not_given():
    model = OpenModel()
    mat = model.create_matconcrete_ec2(ConcreteMaterial.C12_15, "", fck_28=0, thermal_state=0)
    d = mat._serialize()
    assert (d["name"], d["fck"]) == ("C12/15", 12.0 * 1e6)
    assert isinstance(d["thermal_state"], ThermalState)
    own = model._create_matconcrete_ec2(None, "mine", fck_28=35)
    assert own._serialize()["fck"] == 35 * 1e6
    state, params = ThermalState(ThermalStateType.USER), ConcDependentParams(*range(12))
    held = model.create_matconcrete_ec2(ConcreteMaterial.C12_15, thermal_state=state, dep_params=params)
    assert held._serialize()["thermal_state"] is state and held._serialize()["dep_params"] is params
    assert model._create_matconcrete_ec2(ConcreteMaterial.C12_15)._serialize()["thermal_state"] is not state


class Recording(OpenModel):
    def __init__(self):
        super().__init__()
        self.calls = []

    def _create_matconcrete_ec2(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return "concrete"

    def _create_matreinforcement_ec2(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return "steel"

    def _add_member_data_ec2(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return "data"

    def _create_check_member1d(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return "member"


def test_open_model_forwards_every_value_by_position_through_the_instance():
    model = Recording()
    assert model.create_matconcrete_ec2(ConcreteMaterial.C12_15) == "concrete"
    assert model.create_matreinforcement_ec2(ReinforcementMaterial.B_400A) == "steel"
    assert model.add_member_data_ec2("m", MemberType.BEAM, TwoWaySlabType.SLAB, relative_humidity=70) is None
    assert model.create_check_member1d(name="x") == "member" and model.create_check_member1d("y") == "member"
    (concrete, kw1), (steel, kw2), (data, kw3), (m1, _), (m2, _) = model.calls
    assert kw1 == kw2 == kw3 == {}
    assert concrete == (ConcreteMaterial.C12_15, None, 32800, 13667, 0.2, 2500, 0.6, 1e-05, 45, False, 1, None, None,
                        0.016, ConcCementClass.R, ConcAggregateType.QUARTZITE, ConcDiagramType.PARABOLIC, False, False,
                        None)
    assert [type(v) for v in concrete[2:4]] == [int, int] and type(concrete[5]) is int
    assert steel == (ReinforcementMaterial.B_400A, None, 200000, 83333, 0.2, 7850, 0.6, 1e-05, 45, False, 1, None,
                     BarSurface.RIBBED, None, None, None, None, ReinfClass.B, ReinfType.BARS,
                     ReinfFabrication.HOT_ROLLED, ReinfDiagramType.BILINEAR_INCLINED)
    assert data == ("m", MemberType.BEAM, TwoWaySlabType.SLAB, None, None, None, None, 70)
    assert (m1, m2) == (("x",), ("y",))


def test_enumeration_defaults_are_shared_members():
    import inspect

    for method in (OpenModel.create_matconcrete_ec2, _Model._create_matconcrete_ec2, Model.create_concrete_material):
        assert inspect.signature(method).parameters["cement_class"].default is ConcCementClass.R
    for method in (OpenModel.create_matreinforcement_ec2, _Model._create_matreinforcement_ec2,
                   Model.create_reinforcement_material):
        assert inspect.signature(method).parameters["diagram_type"].default is ReinfDiagramType.BILINEAR_INCLINED
    with pytest.raises(TypeError):
        OpenModel().create_matconcrete_ec2(ConcreteMaterial.C12_15, None, 32800)
    with pytest.raises(TypeError):
        OpenModel().create_matreinforcement_ec2(ReinforcementMaterial.B_400A, None, 1)


def test_cross_sections_share_one_numbering():
    model = OpenModel()
    concrete = model.create_matconcrete_ec2(ConcreteMaterial.C12_15)
    first = model.create_cross_section_component()
    second = model.create_cross_section_parameter(CrossSectionType.RECT, concrete, Width=0.5, Height=1.0)
    third = model.create_cross_section_component("cs")
    assert [first.id, second.id, third.id] == [1, 2, 3]
    doc = model._serialize()["cross_section_list"]
    assert [pair[0] for pair in doc] == ["CrossSectionComponent", "CrossSectionParameter", "CrossSectionComponent"]
    assert doc[1][1] == {"id": 2, "name": "", "cross_section_type": 27,
                         "material": {"type_name": "MatConcrete", "id": 1},
                         "parameters": {"Width": 0.5, "Height": 1.0}}
    assert list(doc[1][1]["parameters"]) == ["Width", "Height"]
    assert doc[2][1]["name"] == "cs"
    reinforced = model.create_reinforced_cross_section(third)
    assert reinforced._serialize()["name"] == "R1"
    assert model._serialize()["reinforced_cross_section_list"][0][1]["cross_section"] == {
        "type_name": "CrossSection", "id": 3}


def test_reinforced_cross_section_names():
    model = OpenModel()
    css = model.create_cross_section_component()
    names = [model.create_reinforced_cross_section(css, "" if i == 3 else None)._serialize()["name"]
             for i in range(10)]
    assert names[0] == "R1" and names[3] == "R4" and names[-1] == "R10"
    assert model.create_reinforced_cross_section(css, "x")._serialize()["name"] == "x"


def test_parameter_keywords_pass_unchecked_and_own_names_collide():
    model = OpenModel()
    concrete = model.create_matconcrete_ec2(ConcreteMaterial.C12_15)
    css = model.create_cross_section_parameter(CrossSectionType.RECT, concrete, width=1)
    assert css._serialize()["parameters"] == {"width": 1}
    with pytest.raises(TypeError):
        model.create_cross_section_parameter(CrossSectionType.RECT, concrete, id_=5)
    with pytest.raises(AttributeError):
        model.create_cross_section_parameter(CrossSectionType.RECT, None)
    assert len(model._cross_section_list) == 1


def test_members_sections_and_member_data():
    model = OpenModel()
    css = model.create_cross_section_component()
    rcs = model.create_reinforced_cross_section(css)
    member = model.create_check_member1d()
    section = model.add_check_section(member, rcs)
    assert model.add_member_data_ec2(member, MemberType.BEAM_SLAB, TwoWaySlabType.SHELL_AS_PLATE) is None
    doc = model._serialize()
    assert doc["check_member_list"] == [["CheckMember1D", {"id": 1, "name": "M 1"}]]
    assert doc["check_section_list"] == [["StandardCheckSection", {
        "id": 1, "description": "S1", "check_member": {"type_name": "CheckMember", "id": 1},
        "reinf_section": {"type_name": "ReinforcedCrossSection", "id": 1}}]]
    assert doc["attribute_list"] == [["ConcreteMemberDataEc2", {
        "element": {"type_name": "CheckMember", "id": 1}, "member_type": 4, "two_way_slab_type": 3,
        "calculation_setup": {}, "exposure_class_data": {}}]]
    assert model._check_section_list == [section]


def test_default_names_and_numbers():
    model = OpenModel()
    names = [model.create_check_member1d(n).name for n in (None, "", None, "M 7")]
    assert names == ["M 1", "M 2", "M 3", "M 7"]
    member = model._check_member_list[0]
    with pytest.raises(AttributeError):
        model.add_check_section(member, None)
    with pytest.raises(AttributeError):
        model.add_check_section(None, member)

    class AnyId:
        id = 9

    first = model.add_check_section(member, AnyId())
    second = model.add_check_section(AnyId(), AnyId(), "")
    third = model.add_check_section(member, AnyId(), "own")
    assert [s._serialize()["description"] for s in (first, second, third)] == ["S1", "S2", "own"]
    assert second._serialize()["check_member"]._serialize() == {"type_name": "CheckMember", "id": 9}
    model.add_member_data_ec2(member, MemberType.BEAM, TwoWaySlabType.SLAB)
    model.add_member_data_ec2(member, MemberType.BEAM, TwoWaySlabType.SLAB, creep_coefficient=2.0)
    assert [d[1].get("creep_coefficient") for d in model._serialize()["attribute_list"]] == [None, 2.0]
    with pytest.raises(TypeError):
        model.add_member_data_ec2(member, MemberType.BEAM)


def test_later_changes_reach_the_next_document_but_not_a_made_one():
    model = OpenModel()
    concrete = model.create_matconcrete_ec2(ConcreteMaterial.C12_15)
    steel = model.create_matreinforcement_ec2(ReinforcementMaterial.B_400A)
    css = model.create_cross_section_parameter(CrossSectionType.RECT, concrete, "cs", Width=2.0, Height=2.0)
    rcs = model.create_reinforced_cross_section(css, "rcs")
    member = model.create_check_member1d()
    section = model.add_check_section(member, rcs, "S 1")
    before = model._serialize()
    for y, z in [(-0.101, -0.175), (0.101, -0.175), (0.101, 0.175), (-0.101, 0.175)]:
        rcs.create_bar((y, z), 0.016, steel)
    section.create_extreme(frequent=LoadingSLS(ResultOfInternalForces(N=-100000, My=210000)),
                           fundamental=LoadingULS(ResultOfInternalForces(N=-99999, My=200000)))
    after = model._serialize()
    assert "bars" not in before["reinforced_cross_section_list"][0][1]
    assert len(after["reinforced_cross_section_list"][0][1]["bars"]) == 4
    [[name, extreme]] = after["check_section_list"][0][1]["extremes"]
    assert name == "StandardCheckSectionExtreme" and extreme["description"] == "S 1 - E 1"
    assert extreme["frequent"]["internal_forces"]["My"] == 210000
    after["check_section_list"].clear()
    assert model._serialize() == model._serialize() and len(model._serialize()["check_section_list"]) == 1


def test_document_text_rules():
    model = OpenModel(project_data=ProjectData(name="Bürø", national_annex=NationalAnnex.BELGIUM))
    model.create_matconcrete_ec2(ConcreteMaterial.C12_15, stone_diameter=2.0, thermal_expansion=1e-05)
    text = json.dumps(model._serialize())
    assert '"name": "B\\u00fcr\\u00f8"' in text and '"national_annex": "Belgian"' in text
    assert '"stone_diameter": 2.0' in text and '"thermal_expansion": 1e-05' in text
    assert '"e_modulus": 32800000000.0' in text


def test_encoder():
    nested = {"a": [MemberType.COLUMN, {"b": NationalAnnex.DUTCH}], "c": (ThermalState(),)}
    assert json.dumps(nested, cls=_EnumEncoder) == (
        '{"a": [2, {"b": "Dutch"}], "c": [{"expansion": 0, "conductivity": 0, "specific_heat": 0, '
        '"stress_strain": 0, "strain": 0}]}')
    with pytest.raises(AttributeError, match="_serialize"):
        json.dumps({"x": object()}, cls=_EnumEncoder)
    assert _EnumEncoder.__doc__ == "To auto-serialize Enum type."


def test_unwritable_value_fails_the_document_and_nothing_is_sent(monkeypatch):
    sent = []
    monkeypatch.setattr(quenyx.core, "_post_on_addon_endpoint", lambda *a, **k: sent.append(a))
    model = OpenModel(project_data=ProjectData(name=object()))
    for call in (model._serialize, model.generate_xml_input):
        with pytest.raises(AttributeError):
            call()
    assert sent == []


def packed(data):
    return base64.b64encode(gzip.compress(data)).decode()


XML = b'<?xml version="1.0"?><model/>'


@pytest.fixture
def addon(monkeypatch):
    calls = []

    def post(*args, **kwargs):
        calls.append((args, kwargs))
        return {"input_file": packed(XML)}

    monkeypatch.setattr(quenyx.core, "_post_on_addon_endpoint", post)
    return calls


def test_generate_xml_input_posts_the_compressed_document(addon):
    model = OpenModel()
    model.create_check_member1d()
    stream = model.generate_xml_input()
    assert isinstance(stream, io.BytesIO) and stream.tell() == 0 and stream.read() == XML
    [(args, kwargs)] = addon
    assert kwargs == {"timeout": 60}
    endpoint, body = args
    assert endpoint == "fillolvindertemplate/v3/jobs/" and list(body) == ["input"]
    raw = base64.b64decode(body["input"], validate=True)
    assert raw[:4] == b"\x1f\x8b\x08\x00" and raw[8] == 2  # gzip, no file name, best compression
    assert gzip.decompress(raw).decode("utf-8") == json.dumps(model._serialize())


@pytest.mark.parametrize("as_file", [True, 1, "yes"])
def test_generate_xml_input_as_file(addon, as_file):
    result = OpenModel().generate_xml_input(as_file=as_file)
    assert isinstance(result, quenyx.core.File) and result.getvalue_binary() == XML
    assert isinstance(OpenModel().generate_xml_input(as_file=0), io.BytesIO)
    with pytest.raises(TypeError):
        OpenModel().generate_xml_input(True)


@pytest.mark.parametrize("reply,error", [
    ({}, KeyError),
    ({"input_file": "abc"}, binascii.Error),
    ({"input_file": base64.b64encode(b"not gzip").decode()}, gzip.BadGzipFile),
])
def test_bad_replies_are_not_translated(monkeypatch, reply, error):
    monkeypatch.setattr(quenyx.core, "_post_on_addon_endpoint", lambda *a, **k: reply)
    with pytest.raises(error):
        OpenModel().generate_xml_input()


def test_addon_errors(monkeypatch):
    failure = InternalError("job failed")

    def fail(*args, **kwargs):
        raise failure

    monkeypatch.setattr(quenyx.core, "_post_on_addon_endpoint", fail)
    with pytest.raises(Exception) as caught:
        Model().generate_xml_input()
    assert type(caught.value) is Exception
    assert str(caught.value) == "Input file could not be generated, please check your model"
    assert caught.value.__cause__ is failure

    def other(*args, **kwargs):
        raise TimeoutError("late")

    monkeypatch.setattr(quenyx.core, "_post_on_addon_endpoint", other)
    with pytest.raises(TimeoutError, match="late"):
        Model().generate_xml_input()


def test_generate_xml_input_through_the_platform_addon_service(platform):
    path = "/api/addons/fillolvindertemplate/v3/jobs/"
    platform.expect_request(path, method="POST").respond_with_json(
        {"id": 3, "status": "success", "result": {"input_file": packed(XML)}})
    assert OpenModel().generate_xml_input().getvalue() == XML
    [(request, _)] = platform.log
    body = json.loads(request.get_data())
    assert gzip.decompress(base64.b64decode(body["input"])).decode() == EMPTY


def test_platform_addon_failure_is_reported(platform):
    platform.expect_request("/api/addons/fillolvindertemplate/v3/jobs/", method="POST").respond_with_json(
        {"id": 3, "status": "error", "error": {"type": "Bad", "message": "broken"}})
    with pytest.raises(Exception, match="^Input file could not be generated, please check your model$") as caught:
        OpenModel().generate_xml_input()
    assert isinstance(caught.value.__cause__, InternalError)
