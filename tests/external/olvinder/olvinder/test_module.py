"""The module olvinder: imports, public names and class statements."""

import json
import subprocess
import sys

import pytest

import quenyx.external.olvinder.olvinder as olvinder

PUBLIC = ["Beam", "CompressionMember", "GeneralShape", "OlvinderAnalysis", "Model", "OneWaySlab", "OpenModel",
          "OutputFileParser", "OlvinderOutputFileParser", "RectSection", "SectionPrototype1D"]
CLASSES = ["OlvinderAnalysis", "_Model", "_EnumEncoder", "OpenModel", "_SectionPrototype", "SectionPrototype1D",
           "RectSection", "GeneralShape", "_SectionPrototype2D", "Member", "Beam", "CompressionMember", "OneWaySlab",
           "Model", "OlvinderOutputFileParser", "OutputFileParser"]
OBJECTS = ["_OpenObject", "_ReferenceElement", "CheckMember", "CheckMember1D", "MatReinforcement", "MatConcrete",
           "MatConcreteEc2", "MatReinforcementEc2", "CrossSection", "CrossSectionParameter", "ReinforcedCrossSection",
           "ReinforcedBar", "Stirrup", "CheckSection", "StandardCheckSection", "ConcreteMemberDataEc2",
           "ExposureClassesDataEc2", "ThermalState", "BarSurface", "ReinfClass", "ReinfType", "ReinfDiagramType",
           "ReinfFabrication", "ConcDiagramType", "ConcAggregateType", "ConcCementClass", "ConcDependentParams",
           "CrossSectionType", "CheckSectionExtreme", "LoadingSLS", "LoadingULS", "MemberType", "TwoWaySlabType",
           "CalculationSetup", "ConcreteMaterial", "ReinforcementMaterial", "_MATERIAL_NAMES",
           "_MATERIAL_PROPERTIES", "CodeSettings", "ProjectData", "FatigueLoading", "CrossSectionComponent"]


def test_public_names():
    assert olvinder.__all__ == PUBLIC


def test_imports_and_class_statements_in_order():
    import quenyx.external.olvinder.objects as objects

    names = list(vars(olvinder))
    assert [n for n in names if n in OBJECTS] == OBJECTS
    assert all(getattr(olvinder, n) is getattr(objects, n) for n in OBJECTS)
    assert names.index("CrossSectionComponent") < names.index("Farwork") < names.index("InternalError") \
        < names.index("_post_on_addon_endpoint") < names.index("__all__") < names.index("OlvinderAnalysis")
    assert [n for n in names if n in CLASSES] == CLASSES
    assert olvinder.__doc__ is None
    assert olvinder._EnumEncoder.__bases__ == (json.JSONEncoder,)
    assert olvinder._Model.__bases__ == (object,) and olvinder.Member.__bases__ == (object,)
    assert olvinder.OpenModel.__bases__ == (olvinder._Model,) and olvinder.Model.__bases__ == (olvinder._Model,)


def test_members_in_declaration_order():
    assert [n for n in vars(olvinder._Model) if not n.startswith("__") or n == "__init__"] == [
        "__init__", "project_data", "code_settings", "_create_matconcrete_ec2", "_create_matreinforcement_ec2",
        "_create_cross_section_component", "_create_cross_section_parameter", "_create_reinforced_cross_section",
        "_create_check_member1d", "_add_check_section", "_add_member_data_ec2", "generate_xml_input", "_serialize"]
    assert [n for n in vars(olvinder.Model) if not n.startswith("__") or n == "__init__"] == [
        "__init__", "create_concrete_material", "create_reinforcement_material", "_create_1d_section", "create_beam",
        "create_compression_member", "create_one_way_slab"]
    assert [n for n in vars(olvinder.Member) if not n.startswith("__") or n == "__init__"] == [
        "__init__", "bars", "stirrups", "extremes", "create_bar", "create_bar_layer", "create_stirrup",
        "create_extreme"]


def test_wildcard_import_through_the_package_in_a_fresh_interpreter():
    code = ("import sys\nfrom quenyx.external.olvinder.objects import *\n"
            "print('quenyx.external.olvinder.olvinder' in sys.modules)\n"
            "ns = {}\nexec('from quenyx.external.olvinder import *', ns)\n"
            "print(sorted(k for k in ns if k != '__builtins__'))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout.splitlines()
    assert out[0] == "False"
    assert out[1] == str(sorted(olvinder.__all__))


def test_documentation():
    assert olvinder.OpenModel.__doc__ is None and "OlvinderAnalysis" in olvinder.OpenModel.__init__.__doc__
    assert "The Model does not give any guarantees on this." in olvinder.Model.__init__.__doc__
    assert olvinder._Model.generate_xml_input.__doc__.startswith(
        "Generates the input file XML representation of the Olvinder model.")
    assert "::version(v13.5.0)" in olvinder._Model.generate_xml_input.__doc__


SectionResult = olvinder.OlvinderOutputFileParser.SectionResult
RESULT_LIST = {"return": "List[Optional[dict]]"}


def annotations(member):
    return (member.fget if isinstance(member, property) else member).__annotations__


@pytest.mark.parametrize("member,expected", [
    (olvinder.OlvinderAnalysis.__init__,
     {"input_file": "Union[BytesIO, File]", "return_result_xml": "bool", "return_olvinder_file": "bool"}),
    (olvinder.OlvinderAnalysis.get_output_file, {"as_file": "bool", "return": "Optional[Union[BytesIO, File]]"}),
    (olvinder.OlvinderAnalysis.get_olvinder_file, {"as_file": "bool", "return": "Optional[Union[BytesIO, File]]"}),
    (olvinder.Member.bars, {"return": "List[ReinforcedBar]"}),
    (olvinder.Member.stirrups, {"return": "List[Stirrup]"}),
    (olvinder.Member.extremes, {"return": "List[CheckSectionExtreme]"}),
    (olvinder._SectionPrototype._type, {"return": "CrossSectionType"}),
    (olvinder.SectionPrototype1D._parameters, {"return": "dict"}),
    (olvinder.OlvinderOutputFileParser.section_result,
     {"id_": "int", "return": "'OlvinderOutputFileParser.SectionResult'"}),
    (olvinder.OlvinderOutputFileParser.section_results,
     {"return": "Iterator['OlvinderOutputFileParser.SectionResult']"}),
    (SectionResult.__init__, {"id_": "int", "element": "ET.Element"}),
    (SectionResult.id_, {"return": "int"}),
    (SectionResult.extremes, {"return": "List[dict]"}),
    (SectionResult._iter_extreme_results, {"return": "Iterator[ET.Element]"}),
    *[(getattr(SectionResult, check), RESULT_LIST) for check in (
        "capacity", "shear", "torsion", "interaction", "crack_width", "detailing", "stress_limitation", "fatigue")],
    (olvinder.OutputFileParser.section_ids, {"return": "List[int]"}),
    (olvinder.OutputFileParser._element_to_dict, {"e": "ET.Element", "return": "dict"}),
    (olvinder.OutputFileParser._section_element, {"section_id": "int", "return": "ET.Element"}),
    (olvinder.OutputFileParser.capacity_results, {"section_id": "int", "return": "List[Optional[Dict[str, Any]]]"}),
    (olvinder.OutputFileParser.shear_results, {"section_id": "int", "return": "List[Optional[Dict[str, Any]]]"}),
    (olvinder.OutputFileParser.crack_width_results,
     {"section_id": "int", "return": "List[Optional[Dict[str, Optional[Dict[str, Any]]]]]"}),
    (olvinder.OutputFileParser.detailing_results,
     {"section_id": "int", "return": "List[Optional[Dict[str, Optional[float]]]]"}),
    (olvinder.OutputFileParser.stress_limitation_results,
     {"section_id": "int", "return": "List[Optional[Dict[str, Optional[float]]]]"}),
    (olvinder.OutputFileParser.fatigue_results, {"section_id": "int", "return": "List[Optional[dict]]"}),
])
def test_declared_types(member, expected):
    assert annotations(member) == expected
