"""The frame of module `brennix`: public names, class order and bases, enumerations."""

import enum
import inspect

import quenyx.external.brennix as brennix

PUBLIC = [
    "BrennixAnalysis", "CircleArc", "CrossSection", "CrossSectionInterface", "Domain", "DomainInterface", "Line",
    "LineInterface", "LineSupport", "LineSupportInterface", "Load", "LoadCase", "LoadCaseInterface",
    "LoadCombination", "LoadCombinationInterface", "LoadInterface", "Material", "MaterialInterface", "Member",
    "Model", "Node", "NodeInterface", "NodeSupport", "NodeSupportInterface", "Object", "Reference",
    "ReferenceInterface", "ResultInterface", "Section", "SectionInterface",
]

HANDLE = "Do not use this __init__ directly, but create the object from :class:`Model`"


def test_public_names():
    assert brennix.__all__ == PUBLIC
    namespace = {}
    exec("from quenyx.external.brennix import *", namespace)
    assert sorted(k for k in namespace if k != "__builtins__") == sorted(PUBLIC)


def test_bases_and_documentation():
    from abc import ABC

    assert brennix.Object.__bases__ == (ABC,)
    assert brennix.Reference.__bases__ == (brennix.Object, ABC)
    assert brennix._Interface.__bases__ == (ABC,)
    assert brennix.BrennixAnalysis.__bases__ == (brennix.Farwork,)
    assert brennix.ResultInterface.__bases__ == (object,) and brennix.Model.__bases__ == (object,)
    for name in ("Material", "Node", "Line", "Member", "Domain", "LoadCase", "Section", "_Calculation"):
        cls = getattr(brennix, name)
        assert cls.__doc__ == HANDLE and cls.__bases__ == (brennix.Object,)
    assert brennix.LoadCombinationInterface.__doc__ == (
        "Do not use this __init__ directly, but use :attr:`Model.load_combinations`")
    assert brennix.Object.__doc__ == "Abstract base class of all Brennix objects. Do not use this __init__ directly."
    assert brennix.Model.sections.__doc__ == "Interface for creating sections, on which results can be obtained."


def test_class_statements_run_in_module_order():
    order = [name for name, value in vars(brennix).items() if inspect.isclass(value)
             and value.__module__ == "quenyx.external.brennix"]
    assert order[:5] == ["BrennixAnalysis", "_Point3D", "CircleArc", "_InstructionList", "Object"]
    assert order[-3:] == ["ResultInterface", "_CalculationInterface", "Model"]
    assert order.index("Section") < order.index("_Interface") < order.index("ReferenceInterface")


def test_enumerations_are_plain_nested_enums():
    Load = brennix.Load
    assert Load.SurfaceDistributionType.PROJECTED.value == 1 and Load.DistributionType.PROJECTED.value == 2
    assert Load.System.GLOBAL is not Load.DistributionType.GLOBAL
    assert Load.DistributionType.__qualname__ == "Load.DistributionType"
    assert brennix.LoadCombination.Type.__qualname__ == "LoadCombination.Type"
    assert [m.value for m in brennix.Member._Type] == [1, 2]
    assert list(brennix.LoadCase._Type) == [brennix.LoadCase._Type.STANDARD]
    design = brennix.Material.DesignCode
    assert len(design) == 25 and 3 not in [m.value for m in design] and design(25) is design.EURO_CODE_SK
    for e in (design, Load.Axis, brennix.Domain.EccentricityType):
        assert issubclass(e, enum.Enum) and not issubclass(e, int)
    assert brennix.Domain.EccentricityType.CONSTANT.value == 1


def test_annotations_are_the_declared_texts():
    assert brennix.Line.__init__.__annotations__["interface"] == "LineInterface"
    assert brennix.Domain.generate_mesh.__annotations__["mesh_geometry"] == "Domain.MeshGeometry"
    assert brennix._Point3D.from_tuple.__annotations__["return"] == "_Point3D"
