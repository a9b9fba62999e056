"""Soil materials, tests, layers and profiles; pile shapes, pile-type configurations, pile types and piles."""

import datetime
import math

import pytest

from quenyx.core import Color
from quenyx.errors import ModelError
from quenyx.external import pellamor as p
from quenyx.external.pellamor import PileType as T, PileTypeClayLoamPeat as Clay, PileMaterial, PileSlipLayer


def test_material_defaults_and_document():
    material = p._Material(p.SoilType.SAND, 18.0, 20.0)
    assert material.color == Color.white()
    assert material.serialize() == {
        "color": 16777215, "soil_type": 1, "gam_dry": 18.0, "gam_wet": 20.0, "e0": 0.001001, "diameter_d50": 0.2,
        "min_void_ratio": 0.4, "max_void_ratio": 0.8, "cohesion": 0.0, "phi": 20.0, "cu": 0.0,
        "max_cone_resist_type": 0, "max_cone_resist": 0.0, "use_tension": True, "ca": 1.0, "cc": 1.0}
    assert list(material.serialize())[0] == "color"
    red = Color(255, 0, 0)
    assert p._Material(p.SoilType.PEAT, 1, 2, red).color is red
    assert p._Material(p.SoilType.PEAT, 1, 2, False).color == Color.white()
    with pytest.raises(TypeError):
        p._Material(p.SoilType.SAND, 18.0, 20.0, None, 0.1)
    with pytest.raises(AttributeError):
        material.color = red
    assert p._Material(p.SoilType.GRAVEL, 1, 2, max_cone_resist_type=p.MaxConeResistType.MANUAL).serialize()[
        "max_cone_resist_type"] == 1


def test_material_stores_unit_weights_and_colour_first():
    assert list(vars(p._Material(p.SoilType.SAND, 18.0, 20.0))) == [
        "_gam_dry", "_gam_wet", "_color", "_soil_type", "_e0", "_diameter_d50", "_min_void_ratio", "_max_void_ratio",
        "_cohesion", "_phi", "_cu", "_max_cone_resist_type", "_max_cone_resist", "_use_tension", "_ca", "_cc"]


def test_cpt_limits_and_document():
    rows = [[0.0, 1.0]] * 5000
    cpt = p._CPT(rows, 0.5, imported=False)
    s = cpt.serialize()
    assert s["measurements"] is rows and s["file_date"] == "1900-01-01" and s["x"] == s["y"] == 987000000.0
    assert [s[k] for k in ("project_name", "project_id", "client_name", "gef_version", "excavation_depth")] == [
        "Unknown", "", "Unknown", "Unknown", 0.0]
    with pytest.raises(ModelError, match=r"^Maximum number of rows in measurement data is 5000 \(5001\)$"):
        p._CPT(rows + [[1, 2]], 0.5, imported=False)
    with pytest.raises(TypeError):
        p._CPT(rows, 0.5)
    stamped = p._CPT([], 0, p.CPTRule.NEN_STRESS, imported=True, file_date=datetime.datetime(2020, 5, 17, 13, 5))
    assert stamped.serialize()["file_date"] == "2020-05-17" and stamped.serialize()["rule"] == 0


def test_layers_and_profiles():
    layer = p.ProfileLayer(-1.5, "Sand, clean, loose")
    assert layer._serialize() == {"top_level": -1.5, "material": "Sand, clean, loose",
                                  "ad_pore_pressure_at_top": 0.0, "ad_pore_pressure_at_bottom": 0.0, "ocr": 1.0}
    with pytest.raises(TypeError):
        p.ProfileLayer(1, "a", 1, 2, 3, 4)
    layers = [layer] * 100
    profile = p._Profile(p._CPT([], 0, imported=False), layers, 1, 2, -1, overconsolidation_ratio=0.0)
    assert profile.layers is layers
    s = profile.serialize("P")
    assert list(s) == ["name", "cpt", "layers", "x", "y", "phreatic_level", "pile_tip_level",
                       "overconsolidation_ratio", "top_positive_skin_friction", "bottom_negative_skin_friction",
                       "expected_ground_level_settlement", "top_tension_zone"]
    assert (s["overconsolidation_ratio"], s["expected_ground_level_settlement"], s["top_tension_zone"]) == (0.0, 0.11, 0.0)
    with pytest.raises(ModelError, match=r"^Maximum number of layers in profile is 100 \(101\)$"):
        p._Profile(p._CPT([], 0, imported=False), layers + [layer], 1, 2, -1)


@pytest.mark.parametrize("shape, message", [
    (lambda: p.LostTipPile(0.6, 0.6), "'pile_diameter' must be smaller than 'base_diameter' (currently 0.6 >= 0.6)"),
    (lambda: p.HollowPile(0.5, 250), "'wall_thickness' must be smaller than half of 'external_diameter' (currently 0.25 >= 0.25)"),
    (lambda: p.HollowPile(1, 500), "'wall_thickness' must be smaller than half of 'external_diameter' (currently 0.5 >= 0.5)"),
    (lambda: p.HShapedPile(0.4, 0.3, 300, 200), "'thickness_web' must be smaller than 'width' (currently 0.3 >= 0.3)"),
    (lambda: p.HShapedPile(0.4, 0.3, 12, 200), "'thickness_flange' must be smaller than half of 'height' (currently 0.2 >= 0.2)"),
    (lambda: p.RectEnlPile(1, 1, 1, 2, 2), "'shaft_width' must be smaller than 'base_width' (currently 2 >= 1)"),
    (lambda: p.DrivenBasePile(0.6, 1.2, 0.8), "'pile_diameter' must be smaller than 'base_diameter' (currently 1.2 >= 0.6)"),
])
def test_shape_checks(shape, message):
    with pytest.raises(ModelError) as info:
        shape()
    assert str(info.value) == message


def test_shapes_serialize():
    assert p.RectPile(0.3, 0.4)._serialize() == {"num": 1, "name": "Rectangular pile",
                                                  "data": [(0.3, "Width [m)"), (0.4, "Length [m)")]}
    assert p.SectionPile(0.3, 0.4)._serialize()["num"] == 8
    hollow = p.HollowPile(0.5, 10)
    assert hollow.wall_thickness == 10 and hollow.internal_diameter == 0.48
    assert p.HShapedPile(0.4, 0.3, 12, 20)._data[2:] == [(0.012, "Thickness web [m)"), (0.02, "Thickness flange [m)")]
    assert p.DrivenBasePile(1.2, 0.6, 0.8)._serialize() == {
        "num": 7, "name": "Round pile with in situ formed base",
        "data": [(1.2, "Base diameter [m)"), (0.6, "Pile diameter [m)"), (0.8, "Base height [m)")]}
    assert len(p.RectEnlPile(2, 2, 1, 1, 1)._data) == 5
    hollow.wall_thickness = 400
    assert math.isclose(hollow.internal_diameter, -0.3)
    assert not hasattr(p.RoundPile(1), "internal_diameter")
    for abstract in (p._PileShape, p._PileTypeConfig, p._Model):
        with pytest.raises(TypeError):
            abstract()


def test_valid_types_table_is_exact_and_unchanged():
    table = p._PileTypeConfig._VALID_TYPES
    assert list(table) == [p.RectPile, p.RectEnlPile, p.UserPile, p.SectionPile, p.RoundPile, p.TaperPile,
                           p.HollowPile, p.HollowOpenPile, p.RoundEnlPile, p.LostTipPile, p.DrivenBasePile,
                           p.HShapedPile]
    config = p._BearingPileTypeConfig(T.BORED_DRILLING, PileSlipLayer.NONE)
    for _ in range(3):
        config.validate(p.RectPile)
    assert table[p.RectPile] == [T.PREFAB_CONCRETE, T.BORED_DRILLING]


def test_bearing_config_messages():
    vibrating = "(<PileType.USER_DEFINED_VIBRATING: 25>, <PileType.USER_DEFINED_LOW_VIBRATING: 26>)"
    cases = [
        (dict(pile_type=T.STEEL, slip_layer=PileSlipLayer.NONE, type_sand_gravel=T.USER_DEFINED),
         "'factor_sand_gravel' must be set if 'type_sand_gravel' is one of (<PileType.USER_DEFINED_VIBRATING: 25>, "
         "<PileType.USER_DEFINED_LOW_VIBRATING: 26>, <PileType.USER_DEFINED: 27>)"),
        (dict(pile_type=T.STEEL, slip_layer=PileSlipLayer.NONE, type_sand_gravel=T.USER_DEFINED, factor_sand_gravel=9.01),
         "'factor_sand_gravel' must be between 0 and 9 (currently 9.01)"),
        (dict(pile_type=T.STEEL, slip_layer=PileSlipLayer.NONE, type_clay_loam_peat=Clay.USER_DEFINED),
         "'factor_clay_loam_peat' must be set if 'type_clay_loam_peat' is PileTypeClayLoamPeat.USER_DEFINED"),
        (dict(pile_type=T.STEEL, slip_layer=PileSlipLayer.NONE, material=PileMaterial.USER_DEFINED),
         "'unit_weight_material/e_modulus_material' must be set if 'material' is PileMaterial.USER_DEFINED"),
        (dict(pile_type=T.STEEL, slip_layer=PileSlipLayer.NONE, type_sand_gravel=T.USER_DEFINED_LOW_VIBRATING,
              factor_sand_gravel=1),
         "'PileType.USER_DEFINED_LOW_VIBRATING' is not a valid 'type_sand_gravel' option for Bearing Piles (EC7-NL) model"),
        (dict(pile_type=T.STEEL, slip_layer=PileSlipLayer.NONE, type_p=T.USER_DEFINED_VIBRATING),
         "'PileType.USER_DEFINED_VIBRATING' is not a valid 'type_p' option for Bearing Piles (EC7-NL) model"),
        (dict(pile_type=T.USER_DEFINED_LOW_VIBRATING, slip_layer=PileSlipLayer.NONE),
         "'type_sand_gravel' must be set if 'pile_type' is one of " + vibrating),
        (dict(pile_type=T.USER_DEFINED_LOW_VIBRATING, slip_layer=PileSlipLayer.NONE, type_sand_gravel=T.STEEL,
              type_clay_loam_peat=Clay.ACCORDING_TO_STANDARD, material=PileMaterial.STEEL, type_p=T.STEEL),
         "'load_settlement_curve' must be set if 'pile_type' is one of " + vibrating),
        (dict(pile_type=T.STEEL, slip_layer=PileSlipLayer.NONE, type_p=T.USER_DEFINED, factor_pile_class=9.5),
         "'factor_pile_class' must be between 0 and 9 (currently 9.5)"),
        (dict(pile_type=T.STEEL, slip_layer=PileSlipLayer.NONE, type_p=T.USER_DEFINED, factor_pile_class=math.nan),
         "'factor_pile_class' must be between 0 and 9 (currently nan)"),
        (dict(pile_type=T.STEEL, slip_layer=PileSlipLayer.USER_DEFINED),
         "'slip_layer_adhesion' must be set if 'slip_layer' is PileSlipLayer.USER_DEFINED"),
        (dict(pile_type=T.STEEL, slip_layer=PileSlipLayer.NONE, overrule_tip_section_factor=10.5,
              overrule_tip_shape_factor=11), "'overrule_tip_section_factor' must be between 0 and 10 (currently 10.5)"),
    ]
    for kwargs, message in cases:
        with pytest.raises(ModelError) as info:
            p._BearingPileTypeConfig(**kwargs)
        assert str(info.value) == message
    ok = p._BearingPileTypeConfig(T.STEEL, PileSlipLayer.USER_DEFINED, type_p=T.MV, factor_pile_class=50,
                                  slip_layer_adhesion=0, overrule_tip_section_factor=0, overrule_tip_shape_factor=10)
    s = ok.serialize()
    assert len(s) == 17 and list(s)[11] == "type_sand_gravel"
    assert s["type_p"] == (15, "MV pile") and s["factor_pile_class"] == 50 and s["slip_layer"] == (4, "User defined")
    with pytest.raises(ModelError) as info:
        p._BearingPileTypeConfig(T.USER_DEFINED, PileSlipLayer.NONE).validate(p.RectPile)
    assert str(info.value) == (
        "'pile_type' for Bearing Piles (EC7-NL) model must be one of [<PileType.PREFAB_CONCRETE: 0>, "
        "<PileType.BORED_DRILLING: 12>, <PileType.USER_DEFINED_VIBRATING: 25>, "
        "<PileType.USER_DEFINED_LOW_VIBRATING: 26>] (currently: PileType.USER_DEFINED)")
    with pytest.raises(ModelError, match=r"^Shape 'UserPile' is not a valid option for Bearing Piles \(EC7-NL\) model$"):
        p._BearingPileTypeConfig(T.USER_DEFINED_VIBRATING, PileSlipLayer.NONE, T.STEEL, Clay.USER_DEFINED, T.STEEL,
                                 p.PileLoavOredodevazCurve.ONE, PileMaterial.STEEL, 1, 1).validate(p.UserPile)


def test_tension_config():
    config = p._TensionPileTypeConfig(T.STEEL, Clay.ACCORDING_TO_STANDARD, PileMaterial.WOOD, unit_weight_material=5)
    assert config.serialize() == {"type_sand_gravel": (10, "Steel section"), "factor_sand_gravel": None,
                                  "type_clay_loam_peat": (0, "According to standard"), "factor_clay_loam_peat": None,
                                  "material": (2, "Timber"), "material_property": 5}
    with pytest.raises(ModelError) as info:
        config.validate(p.RectPile)
    assert str(info.value).endswith("(currently: PileType.STEEL)")
    with pytest.raises(ModelError, match="Shape 'SectionPile' is not a valid option for Tension Piles"):
        config.validate(p.SectionPile)
    with pytest.raises(ModelError, match=r"\(currently: None\)$"):
        p._TensionPileTypeConfig(None, None, None).validate(p.RoundPile)
    p._TensionPileTypeConfig(T.OPEN_STEEL, Clay.USER_DEFINED, PileMaterial.STEEL, None, 1.5).validate(p.HollowOpenPile)
    naming = p._TensionPileTypeConfig(T.STEEL, None, None)._type_clay_naming
    naming.clear()
    assert len(config._type_clay_naming) == 2


Curve = p.PileLoavOredodevazCurve
STANDARD_CLAY = "alpha_s clay/loam/peat according to table 7.f, art. 7.6.2.3 NEN 9997-1:2016 (i)"


def bearing_dict(**written):
    """The seventeen keys of a bearing configuration in their order, None and False unless written."""
    keys = ["pile_type", "slip_layer", "slip_layer_adhesion", "type_p", "factor_pile_class", "load_settlement_curve",
            "use_pre_2016", "as_prefab", "qciii_reduction", "overrule_tip_section_factor", "overrule_tip_shape_factor",
            "type_sand_gravel", "factor_sand_gravel", "type_clay_loam_peat", "factor_clay_loam_peat", "material",
            "material_property"]
    out = {key: False if key in ("use_pre_2016", "as_prefab") else None for key in keys}
    out.update(written)
    return out


def tension_dict(**written):
    out = dict.fromkeys(["type_sand_gravel", "factor_sand_gravel", "type_clay_loam_peat", "factor_clay_loam_peat",
                         "material", "material_property"])
    out.update(written)
    return out


@pytest.mark.parametrize("build, expected", [
    # a catalogue pile type with only the two required settings
    (lambda: p._BearingPileTypeConfig(T.PREFAB_CONCRETE, PileSlipLayer.NONE),
     bearing_dict(pile_type=(0, "Prefabricated concrete pile"), slip_layer=(0, "None"))),
    # the user-defined vibrating pair with the five settings it requires, the curve among them
    (lambda: p._BearingPileTypeConfig(T.USER_DEFINED_VIBRATING, PileSlipLayer.NONE, T.STEEL, Clay.USER_DEFINED,
                                      T.STEEL, Curve.ONE, PileMaterial.STEEL, None, 1),
     bearing_dict(pile_type=(25, "User defined (vibrating)"), slip_layer=(0, "None"), type_p=(10, "Steel section"),
                  load_settlement_curve=0, type_sand_gravel=(10, "Steel section"),
                  type_clay_loam_peat=(1, "User defined"), factor_clay_loam_peat=1, material=(1, "Steel"))),
    (lambda: p._BearingPileTypeConfig(T.USER_DEFINED_LOW_VIBRATING, PileSlipLayer.BENTONITE, T.MV,
                                      Clay.ACCORDING_TO_STANDARD, T.PREFAB_CONCRETE, Curve.THREE,
                                      PileMaterial.USER_DEFINED, e_modulus_material=2.1e8),
     bearing_dict(pile_type=(26, "User defined (low vibrating)"), slip_layer=(2, "Bentonite"),
                  type_p=(0, "Prefabricated concrete pile"), load_settlement_curve=2, type_sand_gravel=(15, "MV pile"),
                  type_clay_loam_peat=(0, STANDARD_CLAY), material=(3, "User defined material type"),
                  material_property=2.1e8)),
    # a curve given with a catalogue pile type is written as well
    (lambda: p._BearingPileTypeConfig(T.BORED_DRILLING, PileSlipLayer.BITUMEN, load_settlement_curve=Curve.TWO),
     bearing_dict(pile_type=(12, "Bored pile (drilling mud, uncased borehole)"), slip_layer=(3, "Bitumen"),
                  load_settlement_curve=1)),
    # user-defined factors: alpha_p and alpha_s given by the user
    (lambda: p._BearingPileTypeConfig(T.STEEL, PileSlipLayer.SYNTHETIC, T.USER_DEFINED, type_p=T.USER_DEFINED,
                                      factor_sand_gravel=0, factor_pile_class=9),
     bearing_dict(pile_type=(10, "Steel section"), slip_layer=(1, "Synthetic"), type_p=(27, "User defined"),
                  factor_pile_class=9, type_sand_gravel=(27, "User defined"), factor_sand_gravel=0)),
    (lambda: p._BearingPileTypeConfig(T.STEEL, PileSlipLayer.USER_DEFINED, type_p=T.MV, factor_pile_class=50,
                                      slip_layer_adhesion=0, overrule_tip_section_factor=0,
                                      overrule_tip_shape_factor=10),
     bearing_dict(pile_type=(10, "Steel section"), slip_layer=(4, "User defined"), slip_layer_adhesion=0,
                  type_p=(15, "MV pile"), factor_pile_class=50, overrule_tip_section_factor=0,
                  overrule_tip_shape_factor=10)),
    (lambda: p._BearingPileTypeConfig(T.STRAIGHT_TIMBER, PileSlipLayer.NONE, material=PileMaterial.WOOD,
                                      use_pre_2016=True, as_prefab=True, qciii_reduction=25),
     bearing_dict(pile_type=(5, "Straight timber pile"), slip_layer=(0, "None"), use_pre_2016=True, as_prefab=True,
                  qciii_reduction=25, material=(2, "Timber"))),
    (lambda: p._TensionPileTypeConfig(T.STEEL, Clay.ACCORDING_TO_STANDARD, PileMaterial.WOOD, unit_weight_material=5),
     tension_dict(type_sand_gravel=(10, "Steel section"), type_clay_loam_peat=(0, "According to standard"),
                  material=(2, "Timber"), material_property=5)),
    (lambda: p._TensionPileTypeConfig(T.OPEN_STEEL, Clay.USER_DEFINED, PileMaterial.STEEL, None, 1.5),
     tension_dict(type_sand_gravel=(14, "Open-ended steel pipe pile"), type_clay_loam_peat=(1, "User defined"),
                  factor_clay_loam_peat=1.5, material=(1, "Steel"))),
    (lambda: p._TensionPileTypeConfig(T.USER_DEFINED_VIBRATING, None, PileMaterial.USER_DEFINED, 9, None, 20),
     tension_dict(type_sand_gravel=(25, "User defined (vibrating)"), factor_sand_gravel=9,
                  material=(3, "User defined material type"), material_property=20)),
    (lambda: p._TensionPileTypeConfig(T.MV, None, None), tension_dict(type_sand_gravel=(15, "MV pile"))),
])
def test_configurations_serialize_as_documented(build, expected):
    written = build().serialize()
    assert list(written.items()) == list(expected.items())


def test_pile_types_and_piles():
    seen = []

    class Recording(p._TensionPileTypeConfig):
        def validate(self, shape):
            seen.append(shape)

    p._PileType(p.SectionPile(1, 2), Recording(T.STEEL, None, None))
    p._PileType(p.DrivenBasePile(2, 1, 1), Recording(T.STEEL, None, None))
    assert seen == [p.SectionPile, p.DrivenBasePile]
    pile = p._Pile(1, 2.0)
    assert pile.serialize("A") == {"name": "A", "x": 1, "y": 2.0, "pile_head_level": 0.0, "surcharge": 0.0,
                                   "limit_state_str_geo": 0.0, "serviceability_limit_state": 0.0, "load_max_min": None}
    with pytest.raises(TypeError):
        p._Pile(1, 2, 3)
    pile_type = p._PileType(p.RoundPile(0.4), p._TensionPileTypeConfig(T.MICRO_VIBRATED, None, None))
    first, second = pile_type.serialize("T"), pile_type.serialize("T")
    assert first == second and first["shape"] is not second["shape"] and list(first) == ["name", "shape", "config"]
