"""Module frame, enumerations and naming tables of the pile program's module."""

import inspect
import os
import subprocess
import sys
import textwrap

import pytest

import quenyx.external.pellamor as pellamor
from quenyx.external.pellamor import (
    CPTRule,
    CalculationType,
    ConstructionSequence,
    PileMaterial,
    PileSlipLayer,
    PileType,
    SoilType,
)

import quenyx

PACKAGE_ROOT = os.path.dirname(os.path.dirname(quenyx.__file__))
PUBLIC = [
    "BearingPilesCalculationOptions", "BearingPilesModel", "CPTRule", "CalculationType", "ConstructionSequence",
    "PellamorAnalysis", "DrivenBasePile", "HShapedPile", "HollowOpenPile", "HollowPile", "LostTipPile",
    "MaxConeResistType", "Metadata", "OutputFileParser", "PileLoavOredodevazCurve", "PileMaterial",
    "PileSlipLayer", "PileType", "PileTypeClayLoamPeat", "ProfileLayer", "RectEnlPile", "RectPile",
    "RoundEnlPile", "RoundPile", "SectionPile", "SoilType", "TaperPile", "TensionPilesCalculationOptions",
    "TensionPilesModel", "UserPile",
]


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": PACKAGE_ROOT})


def test_public_names_are_the_thirty_in_order():
    assert pellamor.__all__ == PUBLIC
    namespace = {}
    exec("from quenyx.external.pellamor import *", namespace)
    assert sorted(k for k in namespace if k != "__builtins__") == sorted(PUBLIC)
    for imported in ("json", "pd", "API", "Farwork", "File", "Color", "ModelError", "_post_on_addon_endpoint"):
        assert hasattr(pellamor, imported) and imported not in namespace


def test_import_loads_no_geo_and_binds_no_gefdata():
    result = run_python("""
        import sys, warnings
        import quenyx.external.farwork, quenyx.corvane  # their own imports may add filters
        warnings.simplefilter("error")
        before = list(warnings.filters)
        import quenyx.external.pellamor as p
        assert "quenyx.geo" not in sys.modules
        assert not hasattr(p, "GEFData")
        assert warnings.filters == before
        print("ok")
    """)
    assert result.stdout.strip() == "ok", result.stderr


def test_pandas_warnings_are_discarded_and_filters_restored(tmp_path):
    # A stand-in pandas that warns while it is imported.
    (tmp_path / "pandas").mkdir()
    (tmp_path / "pandas" / "__init__.py").write_text("import warnings\nwarnings.warn('noisy', FutureWarning)\n")
    result = subprocess.run(
        [sys.executable, "-W", "error", "-c",
         "import sys, warnings, quenyx.external.farwork, quenyx.corvane; before = list(warnings.filters)\n"
         "import quenyx.external.pellamor as p\n"
         "assert 'pandas' not in sys.modules and warnings.filters == before\n"
         "path = p.pd.__file__  # pandas is imported when first read\n"
         "assert warnings.filters == before\nprint(path)"],
        capture_output=True, text=True, env={**os.environ, "PYTHONPATH": f"{tmp_path}{os.pathsep}{PACKAGE_ROOT}"})
    assert str(tmp_path) in result.stdout, result.stderr


@pytest.mark.parametrize("enum, count", [(SoilType, 5), (CPTRule, 4), (ConstructionSequence, 7), (PileType, 28),
                                         (PileMaterial, 4), (PileSlipLayer, 5), (CalculationType, 5)])
def test_enumerations_are_plain_with_their_members(enum, count):
    assert len(list(enum)) == count
    first = list(enum)[0]
    assert first != first.value and type(first.value) is int
    assert enum.__annotations__ == {name: f"'{enum.__name__}'" for name in enum.__members__}


def test_aliases_and_text_forms():
    assert CPTRule.NEN_STRESS is CPTRule.NEN and CPTRule.NEN_STRESS.name == "NEN"
    assert PileMaterial.WOOD is PileMaterial.TIMBER
    assert SoilType(0) is SoilType.GRAVEL
    with pytest.raises(ValueError):
        SoilType(5)
    with pytest.raises(ValueError):
        ConstructionSequence(0)
    assert str(PileType.USER_DEFINED) == "PileType.USER_DEFINED"
    assert repr(PileType.USER_DEFINED) == "<PileType.USER_DEFINED: 27>"
    assert PileType.USER_DEFINED is not PileSlipLayer.USER_DEFINED


def test_naming_tables():
    assert len(pellamor._TYPE_NAMING) == 28
    assert pellamor._TYPE_NAMING[PileType.STEEL] == "Steel section"
    assert pellamor._TYPE_NAMING[PileType.PREFAB_WITH_GROUT].endswith("*")
    with pytest.raises(KeyError):
        pellamor._TYPE_NAMING[10]
    assert len(pellamor._MATERIAL_NAMING) == 4 and pellamor._MATERIAL_NAMING[PileMaterial.WOOD] == "Timber"
    assert pellamor._SLIP_LAYER_NAMING[PileSlipLayer.NONE] == "None"


def test_declared_types_stay_text():
    sig = inspect.signature(pellamor.BearingPilesModel.import_profile)
    assert sig.parameters["cpt"].annotation == "'GEFData'"
    assert pellamor.BearingPilesModel.import_profile.__annotations__["return"] == "None"
    assert "return" not in pellamor.BearingPilesModel.__init__.__annotations__
    assert pellamor._Model._cpt_from_gef_data.__annotations__["gef_data"] == "'GEFData'"
    defaults = [inspect.signature(f).parameters["cpt_rule"].default
                for f in (pellamor.BearingPilesModel.create_profile, pellamor.TensionPilesModel.import_profile,
                          pellamor._Model._cpt_from_gef_data)]
    assert all(d is CPTRule.NEN for d in defaults)
    assert pellamor._PileShape._Shape.__annotations__["ROUND"] == "'_PileShape._Shape'"
    assert pellamor._PileShape._Shape.H.value == (10, "H-shaped profile")
