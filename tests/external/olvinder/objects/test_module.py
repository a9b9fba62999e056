"""The module frame: imports, export list, definition order, class tree, enumerations and the
grade tables."""

import abc
import enum
import inspect
import subprocess
import sys
import typing

import pytest

import quenyx.external.olvinder.objects as objects
from quenyx.external.olvinder.objects import ConcreteMaterial, ReinforcementMaterial

EXPORTS = [
    "BarSurface", "CalculationSetup", "CheckMember", "CheckMember1D", "CheckSection", "CheckSectionExtreme",
    "CodeSettings", "ConcAggregateType", "ConcCementClass", "ConcDependentParams", "ConcDiagramType",
    "ConcreteMaterial", "ConcreteMemberDataEc2", "CrossSection", "CrossSectionComponent",
    "CrossSectionParameter", "CrossSectionType", "EvaluationInteractionDiagram", "ExposureClassEc2Carbonation",
    "ExposureClassEc2ChemicalAttack", "ExposureClassEc2Chlorides", "ExposureClassEc2ChloridesFromSea",
    "ExposureClassEc2FreezeAttack", "ExposureClassesDataEc2", "FatigueLoading", "LoadingSLS", "LoadingULS",
    "MatConcrete", "MatConcreteEc2", "MatReinforcement", "MatReinforcementEc2", "MemberType", "NationalAnnex",
    "NoResistanceConcreteTension1d", "ProjectData", "ReinfClass", "ReinfDiagramType", "ReinfFabrication",
    "ReinfType", "ReinforcedBar", "ReinforcedCrossSection", "ReinforcementMaterial", "ResultOfInternalForces",
    "StandardCheckSection", "StandardCheckSectionExtreme", "Stirrup", "ThermalState", "ThermalStateType",
    "TwoWaySlabType", "TypeSLSCalculation",
]

DEFINITION_ORDER = [
    "ConcreteMaterial", "ReinforcementMaterial", "_MATERIAL_NAMES", "_MATERIAL_PROPERTIES", "_OpenObject",
    "_OpenElementId", "_ReferenceElement", "NationalAnnex", "ProjectData", "EvaluationInteractionDiagram",
    "NoResistanceConcreteTension1d", "TypeSLSCalculation", "CodeSettings", "CheckMember", "CheckMember1D",
    "ThermalStateType", "ThermalState", "_Material", "ReinfClass", "ReinfType", "BarSurface", "ReinfDiagramType",
    "ReinfFabrication", "MatReinforcement", "MatReinforcementEc2", "ConcDiagramType", "ConcAggregateType",
    "ConcCementClass", "MatConcrete", "ConcDependentParams", "MatConcreteEc2", "CrossSectionType", "CrossSection",
    "CrossSectionParameter", "CrossSectionComponent", "_CssComponent", "ReinforcedBar", "Stirrup",
    "ReinforcedCrossSection", "ResultOfInternalForces", "LoadingULS", "LoadingSLS", "FatigueLoading",
    "CheckSectionExtreme", "StandardCheckSectionExtreme", "CheckSection", "StandardCheckSection", "MemberType",
    "TwoWaySlabType", "CalculationSetup", "ConcreteMemberData", "ExposureClassEc2Carbonation",
    "ExposureClassEc2Chlorides", "ExposureClassEc2ChloridesFromSea", "ExposureClassEc2FreezeAttack",
    "ExposureClassEc2ChemicalAttack", "ExposureClassesDataEc2", "ConcreteMemberDataEc2",
]


def test_export_list_names_the_fifty_public_classes_in_order():
    assert objects.__all__ == EXPORTS
    assert all(hasattr(objects, name) for name in EXPORTS)


def test_imports_then_export_list_then_definitions_in_module_order():
    names = list(vars(objects))
    imports = ["date", "radians", "ABC", "abstractmethod", "Enum",
               "List", "Tuple", "Any", "Union", "Sequence", "Optional", "Literal"]
    assert [n for n in names if n in imports] == imports
    assert names.index("Literal") < names.index("__all__") < names.index("ConcreteMaterial")
    defined = [n for n in names if n in DEFINITION_ORDER]
    assert defined == DEFINITION_ORDER
    assert names[-1] == "ConcreteMemberDataEc2"
    assert objects.__doc__ is None
    assert objects.ABC is abc.ABC and objects.Enum is enum.Enum and objects.Optional is typing.Optional
    import datetime, math
    assert objects.date is datetime.date and objects.radians is math.radians


CLASS_TREE = [
    ("_OpenObject", ["ABC"]),
    ("_OpenElementId", ["ABC"]),
    ("_ReferenceElement", ["object"]),
    ("ProjectData", ["_OpenObject"]),
    ("CodeSettings", ["_OpenObject"]),
    ("CheckMember", ["_OpenElementId", "ABC"]),
    ("CheckMember1D", ["CheckMember"]),
    ("ThermalState", ["_OpenObject"]),
    ("_Material", ["_OpenElementId", "ABC"]),
    ("MatReinforcement", ["_Material", "ABC"]),
    ("MatReinforcementEc2", ["MatReinforcement"]),
    ("MatConcrete", ["_Material", "ABC"]),
    ("ConcDependentParams", ["_OpenObject"]),
    ("MatConcreteEc2", ["MatConcrete"]),
    ("CrossSection", ["_OpenElementId", "ABC"]),
    ("CrossSectionParameter", ["CrossSection"]),
    ("CrossSectionComponent", ["CrossSection"]),
    ("_CssComponent", ["_OpenElementId"]),
    ("ReinforcedBar", ["_OpenObject"]),
    ("Stirrup", ["_OpenObject"]),
    ("ReinforcedCrossSection", ["_OpenElementId"]),
    ("ResultOfInternalForces", ["_OpenObject"]),
    ("LoadingULS", ["_OpenObject"]),
    ("LoadingSLS", ["_OpenObject"]),
    ("FatigueLoading", ["_OpenObject"]),
    ("CheckSectionExtreme", ["_OpenObject"]),
    ("StandardCheckSectionExtreme", ["CheckSectionExtreme"]),
    ("CheckSection", ["_OpenElementId", "ABC"]),
    ("StandardCheckSection", ["CheckSection"]),
    ("CalculationSetup", ["_OpenObject"]),
    ("ConcreteMemberData", ["_OpenObject", "ABC"]),
    ("ExposureClassesDataEc2", ["_OpenObject"]),
    ("ConcreteMemberDataEc2", ["ConcreteMemberData"]),
]


@pytest.mark.parametrize("name,bases", CLASS_TREE)
def test_class_tree(name, bases):
    cls = getattr(objects, name)
    assert [b.__name__ for b in cls.__bases__] == bases
    assert cls.__module__ == "quenyx.external.olvinder.objects"
    assert cls.__qualname__ == name


ABSTRACT = {
    "_OpenObject": {"__init__", "_serialize"},
    "CheckMember": {"__init__"},
    "_Material": {"__init__"},
    "MatReinforcement": {"__init__"},
    "MatConcrete": {"__init__"},
    "CrossSection": {"__init__"},
    "CheckSectionExtreme": {"__init__"},
    "CheckSection": {"__init__"},
    "ConcreteMemberData": {"__init__"},
}


@pytest.mark.parametrize("name", [n for n, _ in CLASS_TREE])
def test_abstract_classes_refuse_instantiation(name):
    cls = getattr(objects, name)
    assert set(getattr(cls, "__abstractmethods__", ())) == ABSTRACT.get(name, set())
    if name in ABSTRACT:
        with pytest.raises(TypeError, match="Can't instantiate abstract class " + name):
            cls.__new__(cls)
            cls()


def test_abstract_constructor_refused_whatever_the_arguments():
    with pytest.raises(TypeError, match="abstract"):
        objects.CrossSection(1, "name")
    with pytest.raises(TypeError, match="abstract"):
        objects.CheckMember(1)


def test_open_element_id_is_instantiable_and_the_reference_has_no_base():
    assert objects._OpenElementId(7)._serialize() == {"id": 7}
    assert objects._ReferenceElement.__bases__ == (object,)
    assert not isinstance(objects._ReferenceElement(1, "CheckMember"), (objects._OpenObject, objects._OpenElementId))
    assert not issubclass(objects._OpenElementId, objects._OpenObject)


@pytest.mark.parametrize("name,doc", [
    ("_OpenObject", "Abstract base class of all Olvinder OpenModel objects."),
    ("_Material", "Abstract base class of all materials."),
    ("MatReinforcement", "Abstract base class of all material reinforcements."),
    ("MatConcrete", "Abstract base class of all concrete materials."),
    ("CrossSection", "Abstract base class of all cross-sections."),
    ("CheckSectionExtreme", "Abstract base class of all check section extremes."),
    ("CheckMember", "Abstract base class of all check members."),
    ("CheckSection", "Abstract base class of all check sections."),
    ("ConcreteMemberData", "Abstract base class of all concrete member data."),
])
def test_class_documentation(name, doc):
    assert getattr(objects, name).__doc__.strip() == doc


@pytest.mark.parametrize("name", ["ProjectData", "ThermalState", "Stirrup", "_OpenElementId", "MatConcreteEc2"])
def test_classes_without_documentation(name):
    assert getattr(objects, name).__doc__ is None


ENUMS = {
    "ConcreteMaterial": 15, "ReinforcementMaterial": 11, "NationalAnnex": 3, "EvaluationInteractionDiagram": 3,
    "NoResistanceConcreteTension1d": 3, "TypeSLSCalculation": 3, "ThermalStateType": 3, "ReinfClass": 3,
    "ReinfType": 4, "BarSurface": 2, "ReinfDiagramType": 3, "ReinfFabrication": 2, "ConcDiagramType": 3,
    "ConcAggregateType": 4, "ConcCementClass": 3, "CrossSectionType": 91, "MemberType": 8, "TwoWaySlabType": 5,
    "ExposureClassEc2Carbonation": 4, "ExposureClassEc2Chlorides": 3, "ExposureClassEc2ChloridesFromSea": 3,
    "ExposureClassEc2FreezeAttack": 4, "ExposureClassEc2ChemicalAttack": 3,
}


@pytest.mark.parametrize("name,count", ENUMS.items())
def test_enumerations_are_plain_enums(name, count):
    cls = getattr(objects, name)
    assert cls.__bases__ == (enum.Enum,)
    assert len(cls) == count
    member = next(iter(cls))
    assert not isinstance(member, (int, str))
    kind = str if name == "NationalAnnex" else int
    assert all(type(m.value) is kind for m in cls)
    assert cls.__module__ == "quenyx.external.olvinder.objects"


@pytest.mark.parametrize("enum_name,members", [
    ("NationalAnnex", [("NO_ANNEX", "NoAnnex"), ("DUTCH", "Dutch"), ("BELGIUM", "Belgian")]),
    ("EvaluationInteractionDiagram", [("NU_MU_MU", 0), ("NU_M_M", 1), ("N_MU_MU", 2)]),
    ("NoResistanceConcreteTension1d", [("EXTREME", 0), ("SECTION", 1), ("ALWAYS", 2)]),
    ("TypeSLSCalculation", [("BOTH", 0), ("SHORT_TERM", 1), ("LONG_TERM", 2)]),
    ("ThermalStateType", [("NONE", 0), ("CODE", 1), ("USER", 5)]),
    ("ReinfClass", [("A", 0), ("B", 1), ("C", 2)]),
    ("ReinfType", [("BARS", 0), ("DECOILED_RODS", 1), ("WIRE_FABRICS", 2), ("LATTICE_GIRDERS", 3)]),
    ("BarSurface", [("SMOOTH", 0), ("RIBBED", 1)]),
    ("ReinfDiagramType", [("BILINEAR_INCLINED", 0), ("BILINEAR_NOT_INCLINED", 1), ("USER", 2)]),
    ("ReinfFabrication", [("HOT_ROLLED", 0), ("COLD_WORKED", 1)]),
    ("ConcDiagramType", [("BILINEAR", 0), ("PARABOLIC", 1), ("USER", 2)]),
    ("ConcAggregateType", [("QUARTZITE", 0), ("LIMESTONE", 1), ("SANDSTONE", 2), ("BASALT", 3)]),
    ("ConcCementClass", [("S", 0), ("R", 1), ("N", 2)]),
    ("MemberType", [("UNDEFINED", 0), ("BEAM", 1), ("COLUMN", 2), ("BEAM_SLAB", 4), ("HOLLOW_CORE_SLAB", 8),
                    ("TWO_WAY_SLAB", 16), ("PLATE", 32), ("WALL", 64)]),
    ("TwoWaySlabType", [("SLAB", 0), ("WALL", 1), ("DEEP_BEAM", 2), ("SHELL_AS_PLATE", 3), ("SHELL_AS_WALL", 4)]),
    ("ExposureClassEc2Carbonation", [("XC1", 1), ("XC2", 2), ("XC3", 3), ("XC4", 4)]),
    ("ExposureClassEc2Chlorides", [("XD1", 1), ("XD2", 2), ("XD3", 3)]),
    ("ExposureClassEc2ChloridesFromSea", [("XS1", 1), ("XS2", 2), ("XS3", 3)]),
    ("ExposureClassEc2FreezeAttack", [("XF1", 1), ("XF2", 2), ("XF3", 3), ("XF4", 4)]),
    ("ExposureClassEc2ChemicalAttack", [("XA1", 1), ("XA2", 2), ("XA3", 3)]),
])
def test_enumeration_members_in_order(enum_name, members):
    assert [(m.name, m.value) for m in getattr(objects, enum_name)] == members


def test_cross_section_types():
    cst = objects.CrossSectionType
    values = [m.value for m in cst]
    assert values == sorted(values) and len(set(values)) == 91
    assert 9 not in values
    assert values[:9] == list(range(9)) and values[9:80] == list(range(10, 81))
    assert values[-2:] == [101, 1001]
    named = {"ONE_COMPONENT_CSS": 0, "ROLLED_DOUBLE_UC": 8, "ROLLED_DOUBLE_LT": 10, "O": 26, "RECT": 27,
             "GENERAL": 38, "TRAPEZOID": 40, "GENERAL_CONCRETE": 52, "COMPOSITE_BEAM_SHAPE_T_T": 75,
             "BEAM_SHAPE_I_HAUNCH_CHAMFER": 76, "BEAM_SHAPE_L_DEGEN": 89, "CHS_PAR": 101, "UNIQUE_NAME": 1001}
    assert {name: cst[name].value for name in named} == named


CONCRETE = [("C12_15", 1, "C12/15", 12.0), ("C16_20", 2, "C16/20", 16.0), ("C20_25", 3, "C20/25", 20.0),
            ("C25_30", 4, "C25/30", 25.0), ("C30_37", 5, "C30/37", 30.0), ("C35_45", 6, "C35/45", 35.0),
            ("C40_50", 7, "C40/50", 40.0), ("C45_55", 8, "C45/55", 45.0), ("C50_60", 9, "C50/60", 50.0),
            ("C55_67", 10, "C55/67", 55.0), ("C60_75", 11, "C60/75", 60.0), ("C70_85", 12, "C70/85", 70.0),
            ("C80_95", 13, "C80/95", 80.0), ("C90_105", 14, "C90/105", 90.0), ("C100_115", 15, "C100/115", 100.0)]
REINFORCEMENT = [("B_400A", 1, 400, "A"), ("B_500A", 2, 500, "A"), ("B_600A", 3, 600, "A"),
                 ("B_400B", 4, 400, "B"), ("B_500B", 5, 500, "B"), ("B_600B", 6, 600, "B"),
                 ("B_400C", 7, 400, "C"), ("B_500C", 8, 500, "C"), ("B_600C", 9, 600, "C"),
                 ("B_550A", 10, 550, "A"), ("B_550B", 11, 550, "B")]
DUCTILITY = {"A": (1.05, 250), "B": (1.08, 500), "C": (1.15, 750)}


def test_grade_tables():
    names, properties = objects._MATERIAL_NAMES, objects._MATERIAL_PROPERTIES
    members = list(ConcreteMaterial) + list(ReinforcementMaterial)
    assert list(names) == members and list(properties) == members
    for member, value, name, fck in CONCRETE:
        grade = ConcreteMaterial[member]
        assert grade.value == value
        assert names[grade] == {"name": name}
        assert properties[grade] == {"fck": fck} and type(properties[grade]["fck"]) is float
    for member, value, fyk, letter in REINFORCEMENT:
        grade = ReinforcementMaterial[member]
        assert grade.value == value
        assert names[grade] == {"name": f"B {fyk}{letter}"}
        k, epsuk = DUCTILITY[letter]
        row = properties[grade]
        assert list(row.items()) == [("fyk", fyk), ("ftk_by_fyk", k), ("epsuk", epsuk)]
        assert [type(v) for v in row.values()] == [int, float, int]


@pytest.mark.parametrize("key", [1, "C12_15", "C12/15", objects.MemberType.BEAM])
def test_grade_tables_are_keyed_by_the_members_only(key):
    with pytest.raises(KeyError):
        objects._MATERIAL_NAMES[key]
    with pytest.raises(KeyError):
        objects._MATERIAL_PROPERTIES[key]


def test_same_value_grades_are_different_rows():
    assert objects._MATERIAL_NAMES[ConcreteMaterial.C12_15] == {"name": "C12/15"}
    assert objects._MATERIAL_NAMES[ReinforcementMaterial.B_400A] == {"name": "B 400A"}


def test_signatures_keep_their_declared_types_and_defaults():
    sig = inspect.signature(objects.MatConcreteEc2.__init__)
    assert list(sig.parameters)[:3] == ["self", "id_", "name"]
    assert len(sig.parameters) == 21
    assert sig.parameters["dep_params"].default is None
    assert sig.parameters["id_"].annotation == "int"
    assert inspect.signature(objects.ResultOfInternalForces).parameters["N"].default == 0.0
    assert inspect.signature(objects.CrossSectionParameter).parameters["parameters"].kind is inspect.Parameter.VAR_KEYWORD
    assert objects.ProjectData.__init__.__kwdefaults__["fatigue_check"] is False


def test_module_loads_in_a_fresh_interpreter():
    code = "import quenyx.external.olvinder.objects as o; print(len(o.__all__))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.split() == ["50"]


STIRRUP_POINTS = "Sequence[Union[Tuple[float, float], Tuple[Tuple[float, float], Tuple[float, float]]]]"


@pytest.mark.parametrize("prop,declared", [
    (objects._OpenElementId.id, "int"),
    (objects._ReferenceElement.id, "int"),
    (objects.ReinforcedBar.coordinates, "Tuple[float, float]"),
    (objects.ReinforcedBar.diameter, "float"),
    (objects.ReinforcedBar.material_id, "int"),
    (objects.Stirrup.points, STIRRUP_POINTS),
    (objects.Stirrup.material_id, "int"),
    (objects.Stirrup.shear_check, "bool"),
    (objects.Stirrup.torsion_check, "bool"),
    (objects.Stirrup.mandrel_diameter_factor, "float"),
    (objects.Stirrup.anchorage_length, "float"),
    (objects.ReinforcedCrossSection.bars, "List[ReinforcedBar]"),
    (objects.ReinforcedCrossSection.stirrups, "List[Stirrup]"),
    (objects.CheckSection.extremes, "List[CheckSectionExtreme]"),
])
def test_declared_property_types(prop, declared):
    assert isinstance(prop, property) and prop.fset is None
    assert prop.fget.__annotations__ == {"return": declared}
