"""Declared types resolve as on a module written in Python: `typing.get_type_hints` of every
public function, method, property accessor and class of every compiled module of the kit gives
what it gives with the module's namespace as globals. Annotations keep their declared text, so a
bare name of a class nested in the method's class fails there as it does in a Python module; any
other failure is a fault."""

import importlib
import importlib.machinery
import importlib.util
import inspect
import pkgutil
import types
import typing

import pandas
import pytest
from pandas.io.formats.style import Styler

import quenyx


def extension_modules():
    names = []
    for info in pkgutil.walk_packages(quenyx.__path__, "quenyx."):
        spec = info.module_finder.find_spec(info.name)
        if spec and isinstance(spec.loader, importlib.machinery.ExtensionFileLoader):
            names.append(info.name)
    return sorted(names)


# Names that a module writes in annotations for type checkers only, as a Python module imports
# them under `if TYPE_CHECKING:`; the module never binds them at run time. `views` loads pandas
# (`pd`, `Styler`) lazily and never depends on plotly (not installed here: a stand-in with the one
# type named);
# `pellamor` reads test data by attribute and must not load `geo`.
# Names that a module binds when first read (its `__getattr__`), as `geo` does `pd` and `plt`, are
# not in its namespace until then: annotations that name them resolve with the libraries given.
PLOTLY = types.SimpleNamespace(Figure=type("Figure", (), {}))


def foreign_names(module):
    if module == "quenyx.views":
        return {"pd": pandas, "go": PLOTLY, "Styler": Styler}
    if module == "quenyx.external.pellamor":
        return {"GEFData": importlib.import_module("quenyx.geo").GEFData, "pd": pandas}
    if module == "quenyx.geo":
        return {"pd": pandas, "plt": importlib.import_module("matplotlib.pyplot")}
    return None


def public(name):
    return not name.startswith("_") or (name.startswith("__") and name.endswith("__"))


def accessors(value):
    """The functions behind a class member: the function itself, that of a class or static
    method, or a property's getter, setter and deleter."""
    if isinstance(value, (staticmethod, classmethod)):
        value = value.__func__
    if isinstance(value, property):
        return [f for f in (value.fget, value.fset, value.fdel) if inspect.isfunction(f)]
    return [value] if inspect.isfunction(value) else []


def declarations(module):
    """(qualified name, object, owning class or None) of every public function and class that
    `module` defines, with the members of its classes, nested classes included."""
    own = [(n, v) for n, v in vars(module).items() if public(n) and getattr(v, "__module__", None) == module.__name__]
    stack = [(n, v) for n, v in own if inspect.isclass(v)]
    found = [(n, v, None) for n, v in own if inspect.isfunction(v)]
    while stack:
        qualname, cls = stack.pop()
        found.append((qualname, cls, None))
        for name, value in vars(cls).items():
            if not public(name):
                continue
            if inspect.isclass(value) and value.__module__ == module.__name__ and value.__qualname__.startswith(cls.__qualname__ + "."):
                stack.append((f"{qualname}.{name}", value))
            found += [(f"{qualname}.{name}", f, cls) for f in accessors(value)]
    return found


def outcome(obj, **namespaces):
    try:
        return typing.get_type_hints(obj, **namespaces)
    except Exception as e:  # every kind of failure is compared and reported with its callable
        return e


def bare_nested_name(error, owner, module):
    """A NameError for a class nested in `owner` that the module itself does not bind."""
    return (isinstance(error, NameError) and owner is not None and inspect.isclass(getattr(owner, error.name, None))
            and error.name not in vars(module))


@pytest.mark.parametrize("module_name", extension_modules())
def test_declared_types_resolve(module_name):
    module = importlib.import_module(module_name)
    localns = foreign_names(module_name)
    faults = []
    for qualname, obj, owner in declarations(module):
        kit = outcome(obj, localns=localns)
        python_module = outcome(obj, globalns=vars(module), localns=localns)
        if isinstance(kit, Exception) or isinstance(python_module, Exception):
            same = type(kit) is type(python_module) and str(kit) == str(python_module)
            if not same:
                faults.append(f"{qualname}: {kit!r}, in the module's namespace {python_module!r}")
            elif not bare_nested_name(kit, owner, module):
                faults.append(f"{qualname}: {type(kit).__name__}: {kit}")
        elif kit != python_module:
            faults.append(f"{qualname}: {kit}, in the module's namespace {python_module}")
    assert not faults, "\n".join(faults)


# Declared result types of properties, as the getters carry them.
@pytest.mark.parametrize("module_name, path, annotation", [
    ("quenyx.corvane", "Entity.entity_type", "EntityType"),
    ("quenyx.views", "View._result_type", "Type[_ViewResult]"),
    ("quenyx.views", "Label.text", "Union[str, Tuple[str, ...]]"),
    ("quenyx.views", "MapPolygon.holes", "List['MapPolygon']"),
    ("quenyx.geo", "SoilLayout.number_of_layers", "int"),
    ("quenyx.geo", "SoilLayout2D.top_profile", "Polyline"),
    ("quenyx.external.brennix", "Model.results", "ResultInterface"),
    ("quenyx.external.hexmoor", "HexmoorFileVersion.attributes", "dict"),
    ("quenyx.external.spreadsheet", "SpreadsheetCalculation.result", "SpreadsheetResult"),
    ("quenyx.external.word", "WordFileResult.file_content", "bytes"),
])
def test_property_result_types(module_name, path, annotation):
    owner, name = path.split(".")
    prop = vars(getattr(importlib.import_module(module_name), owner))[name]
    assert prop.fget.__annotations__ == {"return": annotation}


def test_output_cell_result_is_any_value_both_ways():
    from quenyx.external.spreadsheet import DirectOutputCell, NamedOutputCell

    for cls in (NamedOutputCell, DirectOutputCell):
        assert cls.result.fget.__annotations__ == {"return": "Any"}
        assert cls.result.fset.__annotations__ == {"value": "Any"}


def test_every_compiled_module_is_checked():
    names = extension_modules()
    for expected in ("quenyx.corvane", "quenyx.views", "quenyx.external.korvath.object"):
        assert expected in names
    # the layer's test module is built for the tests only: an installed kit has none
    if importlib.util.find_spec("quenyx._layercheck") is not None:
        assert "quenyx._layercheck" in names
