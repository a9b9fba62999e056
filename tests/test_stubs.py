"""The type stubs: made from the built kit, shipped beside its modules, true to the runtime
(mypy's stubtest), complete where the runtime declares types (pyright's --verifytypes), clean
for app code (mypy and pyright on examples/), and read by jedi's completion."""

import importlib
import importlib.machinery
import inspect
import json
import os
import shutil
import subprocess
import sys
import types
from pathlib import Path

import pytest

import quenyx

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
import make_stubs  # noqa: E402

sys.path.pop(0)

# The type checkers are tools for the stubs, not for the C++ code: the sanitizer run leaves them out.
TOOLS = pytest.mark.skipif(bool(os.environ.get("QUENYX_SANITIZER")), reason="type tools under the sanitizers")


def kit_environment():
    """The environment of a tool run in another folder: the kit found where this process finds it."""
    env = dict(os.environ)
    site = str(Path(quenyx.__path__[0]).parent)
    env["PYTHONPATH"] = os.pathsep.join([site] + [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p])
    return env


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, env=kit_environment(), capture_output=True, text=True, timeout=600)


def stub_files(folder):
    return {p.relative_to(folder).as_posix(): p.read_text() for p in sorted(Path(folder).rglob("*.pyi"))}


def test_committed_stubs_are_what_the_generator_makes(tmp_path):
    made = run([sys.executable, str(ROOT / "scripts" / "make_stubs.py"), "--out", str(tmp_path)], tmp_path)
    assert made.returncode == 0, made.stderr
    expected = stub_files(tmp_path / "quenyx")
    committed = stub_files(ROOT / "python" / "quenyx")
    stale = sorted(name for name in expected.keys() | committed.keys() if expected.get(name) != committed.get(name))
    assert not stale, f"the stubs differ from the built kit: run scripts/make_stubs.py ({', '.join(stale)})"


def test_every_module_has_its_stub_beside_it_and_the_package_is_marked_typed():
    package = Path(quenyx.__path__[0])
    assert (package / "py.typed").is_file()
    missing = []
    for name in make_stubs.stub_modules():
        module = importlib.import_module(name)
        path = Path(module.__file__)
        stub = path.with_suffix(".pyi") if path.name != "__init__.py" else path.parent / "__init__.pyi"
        if isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader):
            stub = path.parent / (path.name.split(".")[0] + ".pyi")
        if not stub.is_file():
            missing.append(name)
    assert not missing
    assert "quenyx.external.korvath.object" in make_stubs.stub_modules()


# ---- the generator on a module of its own ----------------------------------------------------

CASE = '''
"""A module in the kit's style: annotations as texts, nested enumerations."""
import enum
from abc import ABC, abstractmethod
from typing import List, Optional, Type

__all__ = ["Profile", "Span", "Load"]


class Profile(ABC):
    """A profile."""

    class CDef(enum.Enum):
        ABSOLUTE = 0
        RELATIVE = 1

    def __init__(self, c_def: "CDef", other: "Profile.CDef", spans: "List[Span]" = None,
                 *, length: "float" = None, name: "Optional[str]" = None) -> None:
        """Makes it."""

    @property
    def spans(self) -> "List[Span]":
        return []

    @classmethod
    def make(cls, data: "dict") -> "Profile":
        return cls(Profile.CDef.ABSOLUTE, Profile.CDef.ABSOLUTE)

    @abstractmethod
    def _hook(self, level: "CDef") -> "tuple": ...


class Load:
    class Type(enum.Enum):
        POINT = "point"

    def __init__(self, kind: "Type", result: "Type[Span]") -> None: ...


class Span:
    pass


class _Hidden:
    pass
'''


@pytest.fixture
def case_module():
    module = types.ModuleType("stubcase")
    sys.modules["stubcase"] = module
    try:
        exec(CASE, vars(module))
        yield module
    finally:
        del sys.modules["stubcase"]


def test_generator_resolves_bare_nested_names_and_writes_defaults_as_ellipsis(case_module):
    text = make_stubs.ModuleWriter(make_stubs.Stubs(["stubcase"]), "stubcase").text()
    assert ("def __init__(self, c_def: Profile.CDef, other: Profile.CDef, spans: List[Span] | None = ..., *, "
            "length: float | None = ..., name: Optional[str] = ...) -> None:") in text
    assert "    class CDef(Enum):\n        ABSOLUTE = 0\n        RELATIVE = 1\n" in text
    assert "    @property\n    def spans(self) -> List[Span]: ..." in text
    assert "    @classmethod\n    def make(cls, data: dict[Any, Any]) -> Profile: ..." in text
    assert "class Profile(ABC):\n    \"\"\"A profile.\"\"\"\n" in text
    assert "__all__ = ['Profile', 'Span', 'Load']" in text
    # A nested enumeration named like a typing generic: the subscripted name is typing's, under a
    # name that the class body does not shadow.
    assert "def __init__(self, kind: Load.Type, result: _Type_[Span]) -> None: ..." in text
    assert "\n_Type_: TypeAlias = Type\n" in text
    # A pure-Python module's private members stay out; its own private classes are described.
    assert "_hook" not in text and "class _Hidden:" in text


def test_generator_fails_on_a_name_that_the_module_does_not_bind(case_module):
    case_module.Span.size = property(lambda self: 0)
    case_module.Span.size.fget.__annotations__["return"] = "Lenght"
    with pytest.raises(ValueError, match="stubcase: 'Lenght' names nothing the module binds"):
        make_stubs.ModuleWriter(make_stubs.Stubs(["stubcase"]), "stubcase").text()


# ---- the type checkers -----------------------------------------------------------------------

@TOOLS
def test_stubtest_finds_no_difference_between_stubs_and_runtime():
    pytest.importorskip("mypy")
    # Run in a folder of its own (no source tree on the search path), whose .mypy_cache stays.
    folder = ROOT / "build" / f"stubtest-{sys.version_info[0]}.{sys.version_info[1]}"
    folder.mkdir(parents=True, exist_ok=True)
    result = run([sys.executable, "-m", "mypy.stubtest", "quenyx"], folder)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Success: no issues found" in result.stdout


def basedpyright():
    path = shutil.which("basedpyright", path=os.pathsep.join([str(Path(sys.executable).parent), os.environ["PATH"]]))
    if path is None:
        pytest.skip("basedpyright is not installed")
    return path


def runtime_object(symbol):
    """The runtime object of a dotted symbol that pyright names (module, then attributes)."""
    parts = symbol.split(".")
    for i in range(len(parts), 0, -1):
        try:
            obj = importlib.import_module(".".join(parts[:i]))
        except ImportError:
            continue
        for attr in parts[i:]:
            obj = inspect.getattr_static(obj, attr)
        return obj
    raise LookupError(symbol)


def declared(obj):
    """The annotations of a function, of a class or static method, or of a property's accessors."""
    if isinstance(obj, (staticmethod, classmethod)):
        obj = obj.__func__
    if isinstance(obj, property):
        found = {}
        for accessor in (obj.fget, obj.fset):
            found.update(getattr(accessor, "__annotations__", {}))
        return found
    return obj.__annotations__


@TOOLS
def test_verifytypes_leaves_unknown_only_what_the_runtime_does_not_declare(tmp_path):
    result = run([basedpyright(), "--pythonpath", sys.executable, "--verifytypes", "quenyx", "--ignoreexternal",
                  "--outputjson"], tmp_path)
    report = json.loads(result.stdout)["typeCompleteness"]
    print(f"verifytypes: {report['exportedSymbolCounts']['withKnownType']} of "
          f"{sum(report['exportedSymbolCounts'].values())} exported symbols with a known type")
    consequences = ("is partially unknown", "Type argument")
    undeclared, other = [], []
    for symbol in report["symbols"]:
        for diagnostic in (d for d in symbol["diagnostics"] if d["severity"] == "error"):
            message = diagnostic["message"].split("\n")[0]
            if any(text in message for text in consequences):
                continue  # it names a type whose own members are reported below
            if message.startswith("Type annotation for parameter "):
                parameter = message.split('"')[1]
                undeclared.append((symbol["name"], parameter))
            elif message == "Return type is unknown":
                undeclared.append((symbol["name"], "return"))
            else:
                other.append(f"{symbol['name']}: {message}")
    assert not other
    wrong = [f"{name} ({what})" for name, what in undeclared if what in declared(runtime_object(name))]
    assert not wrong, "types that the runtime declares are unknown in the stubs"


@TOOLS
def test_examples_type_check_clean_with_mypy_and_pyright():
    pytest.importorskip("mypy")
    mypy = run([sys.executable, "-m", "mypy", "examples"], ROOT)
    assert mypy.returncode == 0, mypy.stdout + mypy.stderr
    pyright = run([basedpyright(), "--pythonpath", sys.executable, "examples"], ROOT)
    assert pyright.returncode == 0, pyright.stdout + pyright.stderr


# ---- jedi ------------------------------------------------------------------------------------

COMPLETIONS = [
    ("from quenyx.parametrization import NumberField\nNumberField.", {"_generate", "_generate_entity_type", "mro"}),
    ("from quenyx.geo import SoilLayout\nSoilLayout.", {"append", "filter_layers_on_thickness", "number_of_layers"}),
    ("from quenyx import API\nAPI().", {"get_entity", "get_current_user", "create_child_entity"}),
    ("from quenyx.external.generic import GenericAnalysis\nGenericAnalysis(files=[]).", {"execute", "get_output_file"}),
    ("from quenyx.external import GenericAnalysis\nGenericAnalysis(files=[]).", {"execute", "get_output_file"}),
    ("from quenyx.external.korvath.object import ArbitraryProfile\nArbitraryProfile.CDef.", {"ABSOLUTE", "RELATIVE"}),
    ("from quenyx.external.korvath.object import ArbitraryProfile\nArbitraryProfile.", {"CDef", "beam", "spans"}),
    ("from quenyx.geometry import Point\nPoint(1, 2).", {"x", "y", "z"}),
    ("import quenyx.parametrization as p\np.", {"NumberField", "Parametrization", "OptionField"}),
]


@pytest.mark.parametrize("code, members", COMPLETIONS, ids=[c.split("\n")[1] for c, _ in COMPLETIONS])
def test_jedi_completes_kit_names(code, members):
    jedi = pytest.importorskip("jedi")
    names = {c.name for c in jedi.Script(code).complete()}
    assert members <= names


SIGNATURES = [
    ("from quenyx.parametrization import NumberField\nNumberField(", "NumberField", "ui_name: str"),
    ("from quenyx.parametrization import Parametrization\nParametrization(", "Parametrization", "width"),
    ("from quenyx.geo import SoilLayer\nSoilLayer(", "SoilLayer", "top_of_layer: float"),
    ("from quenyx.external.generic import GenericAnalysis\nGenericAnalysis(", "GenericAnalysis", "files"),
    ("from quenyx.external.korvath.object import ArbitraryProfile\nArbitraryProfile(", "ArbitraryProfile",
     "c_def: ArbitraryProfile.CDef"),
    ("from quenyx import API\nAPI().get_entity(", "get_entity", "id_: int"),
]


@pytest.mark.parametrize("code, name, parameter", SIGNATURES, ids=[s[1] for s in SIGNATURES])
def test_jedi_signatures_carry_the_class_own_name(code, name, parameter):
    jedi = pytest.importorskip("jedi")
    signatures = jedi.Script(code).get_signatures()
    assert [s.name for s in signatures] == [name]
    assert parameter in signatures[0].to_string()
