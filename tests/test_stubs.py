"""The type stubs: made from the built kit, shipped beside its modules, true to the runtime
(mypy's stubtest; the instance attributes, which stubtest cannot see, against instances made
from examples), complete (pyright's --verifytypes, at least 98 % of the exported symbols), clean
for app code (mypy and pyright on examples/), and read by jedi's completion."""

import ast
import collections.abc
import copy
import enum
import importlib
import importlib.machinery
import inspect
import json
import os
import re
import shutil
import subprocess
import sys
import tomllib
import types
import typing
from pathlib import Path

import pytest

import quenyx
from quenyx.core import Color

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
from stubs.module import ModuleWriter  # noqa: E402
from stubs.package import Stubs, is_annotated, kit_modules, stub_modules  # noqa: E402
from stubs.tables import TEST_MODULES  # noqa: E402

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
    missing, annotated = [], []
    for name in kit_modules():
        module = importlib.import_module(name)
        path = Path(module.__file__)
        stub = path.with_suffix(".pyi") if path.name != "__init__.py" else path.parent / "__init__.pyi"
        if isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader):
            stub = path.parent / (path.name.split(".")[0] + ".pyi")
        if is_annotated(name):
            annotated.append(name)
            assert path.suffix == ".py" and not stub.exists(), f"{name}: its annotated source is its types"
        elif not stub.is_file():
            missing.append(name)
    assert not missing
    assert "quenyx.external.korvath.object" in stub_modules()
    assert "quenyx.testing._calls" in annotated and not set(annotated) & set(stub_modules())


# ---- the generator on a module of its own ----------------------------------------------------

CASE = '''
"""A module in the kit's style: annotations as texts, nested enumerations."""
import enum
from abc import ABC, abstractmethod
from typing import List, Optional, Type, Union, overload  # Literal in the variants' annotations only

__all__ = ["Profile", "Span", "Load", "pick"]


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
    @overload
    def width(self, exact: "Literal[False]" = False) -> "int": ...

    @overload
    def width(self, exact: "Literal[True]") -> "float": ...

    def width(self, exact: "bool" = False) -> "Union[int, float]":
        """The width."""
        return 1.0 if exact else 1


class _Hidden:
    pass


@overload
def pick(*, as_text: "Literal[True]") -> "str": ...


@overload
def pick(*, as_text: "Literal[False]" = False) -> "List[int]": ...


def pick(*, as_text: "bool" = False) -> "Union[str, List[int]]":
    return "" if as_text else []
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
    text = ModuleWriter(Stubs(["stubcase"]), "stubcase").text()
    assert ("def __init__(self, c_def: Profile.CDef, other: Profile.CDef, spans: Sequence[Span] | None = ..., *, "
            "length: float | None = ..., name: Optional[str] = ...) -> None:") in text
    assert "    class CDef(Enum):\n        ABSOLUTE = 0\n        RELATIVE = 1\n" in text
    assert "    @property\n    def spans(self) -> List[Span]: ..." in text
    assert "    @classmethod\n    def make(cls, data: dict[Any, Any]) -> Profile: ..." in text
    assert "class Profile(ABC):\n    \"\"\"A profile.\"\"\"\n" in text
    assert "__all__ = ['Profile', 'Span', 'Load', 'pick']" in text
    # A nested enumeration named like a typing generic: the subscripted name is typing's, under a
    # name that the class body does not shadow.
    assert "def __init__(self, kind: Load.Type, result: _Type_[Span]) -> None: ..." in text
    assert "\n_Type_: TypeAlias = Type\n" in text
    # A pure-Python module's private members stay out; its own private classes are described.
    assert "_hook" not in text and "class _Hidden:" in text


def test_generator_writes_the_overloads_of_a_function_in_their_order(case_module):
    text = ModuleWriter(Stubs(["stubcase"]), "stubcase").text()
    # The first variant carries the function's documentation.
    assert ("    @overload\n    def width(self, exact: Literal[False] = ...) -> int:\n        \"\"\"The width.\"\"\"\n"
            "    @overload\n    def width(self, exact: Literal[True]) -> float: ...\n") in text
    assert ("@overload\ndef pick(*, as_text: Literal[True]) -> str: ...\n"
            "@overload\ndef pick(*, as_text: Literal[False] = ...) -> List[int]: ...\n") in text
    assert "Union[int, float]" not in text and "from typing import " in text and "overload" in text
    # The variants' annotations may name typing's names that the module does not import.
    assert "Literal" not in vars(case_module) and re.search(r"^from typing import .*\bLiteral\b", text, re.M)


@pytest.mark.parametrize("annotation, name", [("Lenght", "Lenght"), ("Literal[1]", "Literal")])
def test_generator_fails_on_a_name_that_the_module_does_not_bind(case_module, annotation, name):
    case_module.Span.size = property(lambda self: 0)
    case_module.Span.size.fget.__annotations__["return"] = annotation
    with pytest.raises(ValueError, match=f"stubcase: '{name}' names nothing the module binds"):
        ModuleWriter(Stubs(["stubcase"]), "stubcase").text()


# ---- the type checkers -----------------------------------------------------------------------

@TOOLS
def test_stubtest_finds_no_difference_between_stubs_and_runtime():
    pytest.importorskip("mypy")
    # Run in a folder of its own (no source tree on the search path), whose .mypy_cache stays.
    folder = ROOT / "build" / f"stubtest-{sys.version_info[0]}.{sys.version_info[1]}"
    folder.mkdir(parents=True, exist_ok=True)
    # The modules built for the tests only have no stub (a wheel has none of them).
    allowlist = folder / "test-modules.txt"
    allowlist.write_text("".join(re.escape(name) + "\n" for name in TEST_MODULES))
    command = [sys.executable, "-m", "mypy.stubtest", "quenyx", "--allowlist", str(allowlist),
               "--ignore-unused-allowlist"]
    if sys.version_info < (3, 12):
        # Before 3.12 a tuple subclass's __dict__ widens its layout, so EvaluatedState is a disjoint
        # base there and nowhere else; the one stub serves every version.
        command.append("--ignore-disjoint-bases")
    result = run(command, folder)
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
            # a module's own attribute read (a name that its __getattr__ binds when first read)
            obj = getattr(obj, attr) if isinstance(obj, types.ModuleType) else inspect.getattr_static(obj, attr)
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


def foreign_class(annotation):
    """Whether an annotation is a class of another package: the types of the annotated modules'
    imports (Munch, pytest-httpserver's HTTPServer), which --verifytypes leaves unknown there."""
    return isinstance(annotation, type) and annotation.__module__.partition(".")[0] not in ("quenyx", "builtins")


@TOOLS
def test_verifytypes_leaves_unknown_only_what_the_runtime_does_not_declare(tmp_path):
    result = run([basedpyright(), "--pythonpath", sys.executable, "--verifytypes", "quenyx", "--ignoreexternal",
                  "--outputjson"], tmp_path)
    report = json.loads(result.stdout)["typeCompleteness"]
    print(f"verifytypes: {report['exportedSymbolCounts']['withKnownType']} of "
          f"{sum(report['exportedSymbolCounts'].values())} exported symbols with a known type")
    # The quality gate: what stays unknown is a few symbols whose types nobody declares.
    assert report["completenessScore"] >= 0.98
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
    wrong = [f"{name} ({what})" for name, what in undeclared
             if what in declared(runtime_object(name)) and not foreign_class(declared(runtime_object(name))[what])]
    assert not wrong, "types that the runtime declares are unknown in the stubs"


@TOOLS
def test_examples_type_check_clean_with_mypy_and_pyright():
    pytest.importorskip("mypy")
    mypy = run([sys.executable, "-m", "mypy", "examples"], ROOT)
    assert mypy.returncode == 0, mypy.stdout + mypy.stderr
    pyright = run([basedpyright(), "--pythonpath", sys.executable, "examples"], ROOT)
    assert pyright.returncode == 0, pyright.stdout + pyright.stderr


@TOOLS
def test_an_app_reading_attributes_passing_narrower_lists_and_flags_type_checks_strictly():
    pytest.importorskip("mypy")
    app = str(Path("tests", "typing_app"))
    # A source checkout's kit on MYPYPATH, so that its stubs' imports are checked too (pandas'
    # types need pandas-stubs, which the typing extra brings); an installed kit mypy finds in
    # site-packages, which it refuses on MYPYPATH.
    env = kit_environment()
    kit_root = Path(quenyx.__path__[0]).parent
    if kit_root.name != "site-packages":
        env["MYPYPATH"] = str(kit_root)
    mypy = subprocess.run([sys.executable, "-m", "mypy", "--strict", app], cwd=ROOT, env=env, capture_output=True,
                          text=True, timeout=600)
    assert mypy.returncode == 0, mypy.stdout + mypy.stderr
    extras = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["optional-dependencies"]
    assert "pandas-stubs" in extras["typing"]
    pyright = run([basedpyright(), "--pythonpath", sys.executable, app], ROOT)
    assert pyright.returncode == 0, pyright.stdout + pyright.stderr

# ---- the attributes that constructors store --------------------------------------------------

class StubClasses:
    """The classes of the committed stubs (of an annotated module, its source), read with Python's
    parser: members by name, those of the stubs' own bases included."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.trees = {}

    def tree(self, module):
        if module not in self.trees:
            parts = module.split(".")
            suffix = ".py" if is_annotated(module) else ".pyi"
            path = self.folder.joinpath(*parts).with_suffix(suffix)
            if not path.is_file():
                path = self.folder.joinpath(*parts, "__init__" + suffix)
            self.trees[module] = ast.parse(path.read_text()) if path.is_file() else None
        return self.trees[module]

    def find(self, module, qualname):
        body = getattr(self.tree(module), "body", [])
        node = None
        for part in qualname.split("."):
            node = next((n for n in body if isinstance(n, ast.ClassDef) and n.name == part), None)
            if node is None:
                return None
            body = node.body
        return node

    def imported(self, module, name):
        """(module, qualified name) of a name that the stub of `module` imports or defines."""
        for node in getattr(self.tree(module), "body", []):
            if isinstance(node, ast.ImportFrom):
                for alias in node.names:
                    if (alias.asname or alias.name) == name:
                        return node.module, alias.name
        return module, name

    def members(self, module, qualname):
        """{name: (annotation text, stub module) of an instance attribute, else None} of a stub class."""
        node = self.find(module, qualname)
        if node is None:
            return {}
        found = {}
        for base in node.bases:
            target = ast.unparse(base.value if isinstance(base, ast.Subscript) else base)
            head, _, rest = target.partition(".")
            base_module, base_name = self.imported(module, head)
            found.update(self.members(base_module, ".".join(filter(None, [base_name, rest]))))
        for item in node.body:
            if isinstance(item, ast.AnnAssign) and item.value is None:
                found[item.target.id] = (ast.unparse(item.annotation), module)
            elif isinstance(item, ast.AnnAssign):
                found[item.target.id] = None
            elif isinstance(item, (ast.FunctionDef, ast.ClassDef)):
                found[item.name] = None
            elif isinstance(item, ast.Assign):
                found.update((t.id, None) for t in item.targets if isinstance(t, ast.Name))
        return found

    def namespace(self, module):
        """What the names of a stub's annotations stand for at run time: its imports, then the
        runtime module's names and the stub's own aliases."""
        names = {"Any": typing.Any}
        runtime = importlib.import_module(module)
        for node in getattr(self.tree(module), "body", []):
            if isinstance(node, (ast.Import, ast.ImportFrom)):
                for alias in node.names:
                    local = alias.asname or alias.name.split(".")[0]
                    try:
                        if isinstance(node, ast.Import):
                            names[local] = importlib.import_module(alias.name if alias.asname else local)
                        else:
                            names[local] = getattr(importlib.import_module(node.module), alias.name)
                    except (ImportError, AttributeError):
                        names[local] = NotInstalled()
        names.update(vars(runtime))
        for node in getattr(self.tree(module), "body", []):
            if isinstance(node, ast.AnnAssign) and ast.unparse(node.annotation).endswith("TypeAlias"):
                names[node.target.id] = eval(ast.unparse(node.value), names)
        return names


class NotInstalled:
    """A package that is not installed here (plotly): each of its types stands for any value."""

    def __getattr__(self, name):
        return typing.Any


def conforms(value, kind):
    """Whether `value` is of the type `kind` (the type objects that the stubs' texts name)."""
    origin, args = typing.get_origin(kind), typing.get_args(kind)
    if kind is typing.Any or kind is object:
        return True
    if kind is None or kind is type(None):
        return value is None
    if origin in (typing.Union, types.UnionType):
        return any(conforms(value, a) for a in args)
    if origin is typing.Literal:
        return value in args
    if origin is type:
        return isinstance(value, type) and (not args or args[0] is typing.Any or issubclass(value, args[0]))
    if origin is tuple:
        if not isinstance(value, tuple):
            return False
        if len(args) == 2 and args[1] is Ellipsis:
            return all(conforms(v, args[0]) for v in value)
        return not args or len(args) == len(value) and all(conforms(v, a) for v, a in zip(value, args))
    if origin is not None and issubclass(origin, collections.abc.Mapping):
        return isinstance(value, origin) and all(conforms(k, args[0]) and conforms(v, args[1])
                                                 for k, v in value.items()) if args else isinstance(value, origin)
    if origin is not None and issubclass(origin, collections.abc.Iterable):
        return isinstance(value, origin) and (not args or all(conforms(v, args[0]) for v in value))
    if origin is not None:
        return isinstance(value, origin)
    if kind is float:
        return isinstance(value, (int, float))  # an int is a float to a type checker
    if kind is complex:
        return isinstance(value, (int, float, complex))
    if isinstance(kind, typing.TypeVar):
        return True
    return isinstance(value, kind)


def public_classes():
    """Every public class of the kit's modules but enumerations and abstract classes, whose
    concrete subclasses are made instead; a class of a private module by the public module that
    gives it (quenyx.testing.Platform)."""
    found = []
    for name in kit_modules():
        if any(p.startswith("_") for p in name.split(".")[1:]):
            continue
        module = importlib.import_module(name)
        public = getattr(module, "__all__", None) or [n for n in vars(module) if not n.startswith("_")]
        for attr in public:
            cls = getattr(module, attr, None)
            home = getattr(cls, "__module__", "")
            if (inspect.isclass(cls) and cls.__qualname__ == attr
                    and (home == name or home.startswith(f"{name}._") and home.count(".") == name.count(".") + 1)
                    and not issubclass(cls, enum.Enum) and not inspect.isabstract(cls)):
                found.append(f"{name}.{attr}")
    return found


def made_from_annotations(cls, module, depth=0):
    """An instance of `cls` made with a plain value for each required parameter, from its
    annotation: a number, a text, False, an empty list or dictionary, an enumeration's first
    member, an instance made the same way (a concrete subclass of an abstract class)."""
    if issubclass(cls, BaseException):
        return cls("message")
    arguments = {}
    for p in inspect.signature(cls).parameters.values():
        if p.kind in (p.VAR_POSITIONAL, p.VAR_KEYWORD) or p.default is not inspect.Parameter.empty:
            continue
        arguments[p.name] = plain_value(p.annotation, module, depth, cls)
    return cls(**arguments)


PLAIN = {"str": "x", "float": 1.0, "int": 1, "bool": False, "list": [], "List": [], "Sequence": [], "dict": {},
         "Dict": {}, "Tuple": (), "tuple": (), "Any": None, "Munch": {}}


def plain_value(annotation, module, depth, owner):
    text = annotation if isinstance(annotation, str) else getattr(annotation, "__name__", str(annotation))
    text = text.strip("'\"")
    head = text.split("[")[0].split(".")[-1]
    if head == "Optional":
        return None
    if head == "Union":
        return plain_value(text[len("Union["):].split(",")[0], module, depth, owner)
    if head == "Tuple" and "[" in text:
        items = ast.parse(text, mode="eval").body.slice
        items = items.elts if isinstance(items, ast.Tuple) else [items]
        return tuple(plain_value(ast.unparse(item), module, depth, owner) for item in items)
    if head in PLAIN:
        return copy.copy(PLAIN[head])
    parts = text.split("[")[0].split(".")
    cls = getattr(owner, parts[0], None) or getattr(module, parts[0], None)  # a nested name first
    for part in parts[1:]:
        cls = getattr(cls, part, None)
    if not inspect.isclass(cls) or depth > 3:
        return None
    if issubclass(cls, enum.Enum):
        return next(iter(cls))
    while inspect.isabstract(cls):
        cls = next(c for c in cls.__subclasses__() if c.__module__ == cls.__module__)
    return made_from_annotations(cls, module, depth + 1)


# Examples of the classes that plain values do not make, or not with their attributes set: an
# expression evaluated in the class's module, with the names of `example_names`. The private
# classes here are those whose objects the kit hands to apps.
EXAMPLES = {
    "quenyx.corvane.EntityList": "EntityList(None, 1, 'root', None, ['Bridge'], False)",
    "quenyx.corvane.EntityRevision": "EntityRevision(None, 1, Munch(a=1), datetime.datetime(2024, 3, 1))",
    "quenyx.corvane.Label": "Label(None, 1, 'urgent', 'a label', '#ff0000')",
    "quenyx.corvane.Workspace": "Workspace(None, 1, 'w', 'd', 'PUBLIC', '2024', '2024', False, {'id': 2, 'name': 'app'}, "
                                "{'id': 3, 'tag': 't', 'status': 's', 'app_type': 'a', 'sdk_version': '1', "
                                "'python_version': '3.12', 'created_at': '2024'}, "
                                "[{'id': 4, 'name': 'l', 'description': 'd', 'color': '#00ff00'}])",
    "quenyx.corvane._API": "_API('token', 'https://platform.example/api/')",
    "quenyx.corvane._ConversationExchange": "_ConversationExchange([{'text': 'hi'}], [])",
    "quenyx.corvane._FileResource": "_FileResource(source_id=1, scope='entity', entity_id=2, filename='a.txt')",
    "quenyx.corvane._ResolvedEntity": "_ResolvedEntity(None, 'e', 1, EntityType(None, 2, 'Bridge'))",
    "quenyx.external.calvod.CalvodAnalysis": "CalvodAnalysis(script_key='k')",
    "quenyx.external.dynamo.DynamoFile": "DynamoFile(File.from_data('{\"Inputs\": []}'))",
    "quenyx.external.generic.GenericAnalysis": "GenericAnalysis(executable_key='k')",
    "quenyx.external.gurmost.GurmostAnalysis": "GurmostAnalysis(script_key='k')",
    "quenyx.external.korvath.object.FreeLineLoad": "FreeLineLoad(1, 'F', case(), (0, 0), (1, 0), FreeLoad.Direction.Z, "
                                                   "1.0, 2.0)",
    "quenyx.external.korvath.object.FreePointLoad": "FreePointLoad(1, 'F', case(), FreeLoad.Direction.Z, 1.0, (0, 0))",
    "quenyx.external.korvath.object.FreeSurfaceLoad": "FreeSurfaceLoad(1, 'F', case(), FreeLoad.Direction.Z, 1.0, "
                                                      "points=[(0, 0), (1, 0), (1, 1)], "
                                                      "distribution=FreeSurfaceLoad.Distribution.UNIFORM)",
    "quenyx.external.korvath.object.GeneralCrossSectionElement": "GeneralCrossSectionElement("
                                                                 "'E', GeneralCrossSectionElement.Type.POLYGON, "
                                                                 "[(0, 0), (1, 0), (1, 1)], material=Material(1, 'S'))",
    "quenyx.external.korvath.object.HingeOnPlane": "HingeOnPlane(1, 'H', (plane(), 1))",
    "quenyx.external.korvath.object.InternalEdge": "(lambda p: InternalEdge(1, 'E', p, *p.corner_nodes[:2]))(plane())",
    "quenyx.external.korvath.object.LineForceSurface": "LineForceSurface(1, 'E', (plane(), 1), case(), 2.0)",
    "quenyx.external.korvath.object.LineLoad": "LineLoad(1, 'L', case(), beam(), LineLoad.Type.FORCE, "
                                               "LineLoad.Distribution.UNIFORM, -1.0, -2.0, LineLoad.Direction.Z, "
                                               "LineLoad.CSys.LOCAL, 0.0, 1.0, LineLoad.CDef.RELATIVE, "
                                               "LineLoad.Origin.FROM_START, 0.0, 0.1)",
    "quenyx.external.korvath.object.LineMomentOnBeam": "LineMomentOnBeam(1, 'M', beam(), case(), 5.0, 1.0)",
    "quenyx.external.korvath.object.LineMomentOnPlane": "LineMomentOnPlane(1, 'M', (plane(), 1), case(), 2.0)",
    "quenyx.external.korvath.object.LineSupportSurface": "LineSupportSurface(1, 'L', (plane(), 1))",
    "quenyx.external.korvath.object.LoadGroup": "LoadGroup(1, 'LG', LoadGroup.LoadOption.PERMANENT)",
    "quenyx.external.korvath.object.PermanentLoadCase": "case()",
    "quenyx.external.korvath.object.PointLoad": "PointLoad(1, 'P', case(), beam(), PointLoad.Direction.Z, "
                                                "PointLoad.Type.FORCE, -5.0)",
    "quenyx.external.korvath.object.PointLoadNode": "PointLoadNode(1, 'F', Node(7, 'K7', 0, 0, 0), case(), -1.0)",
    "quenyx.external.korvath.object.PointMomentNode": "PointMomentNode(1, 'M', Node(7, 'K7', 0, 0, 0), case(), 1.0, "
                                                      "PointMomentNode.Direction.Z, PointMomentNode.CSys.LOCAL)",
    "quenyx.external.korvath.object.ResultClass": "ResultClass(1, 'R', [LoadCombination(1, 'C', "
                                                  "LoadCombination.Type.ENVELOPE_ULTIMATE, {})], [])",
    "quenyx.external.korvath.object.Selection": "Selection(1, 'S', [{'id': 1}])",
    "quenyx.external.korvath.object.SurfaceLoad": "SurfaceLoad(1, 'S', case(), plane(), SurfaceLoad.Direction.Z, "
                                                  "SurfaceLoad.Type.FORCE, -2.5, SurfaceLoad.CSys.LOCAL, "
                                                  "SurfaceLoad.Location.LENGTH)",
    "quenyx.external.korvath.object.ThermalLoad": "ThermalLoad(1, 'T', case(), beam(), ThermalLoad.Distribution.CONSTANT, "
                                                  "1.0, 1, 2, 3, 4, 0.0, 1.0, ThermalLoad.CDef.RELATIVE, "
                                                  "ThermalLoad.Origin.FROM_START)",
    "quenyx.external.korvath.object.ThermalSurfaceLoad": "ThermalSurfaceLoad(1, 'T', case(), plane(), 5.0)",
    "quenyx.external.korvath.object.VariableLoadCase": "VariableLoadCase(1, 'V', '', LoadGroup(1, 'LG', "
                                                       "LoadGroup.LoadOption.VARIABLE, LoadGroup.RelationOption.STANDARD, "
                                                       "LoadGroup.LoadTypeOption.CAT_A), "
                                                       "LoadCase.VariableLoadType.STATIC, LoadCase.Specification.STANDARD, "
                                                       "LoadCase.Duration.SHORT)",
    "quenyx.external.lintra.LintraAnalysis": "LintraAnalysis(script_key='k')",
    "quenyx.external.nemvor.NemvorAnalysis": "NemvorAnalysis(script_key='k')",
    "quenyx.external.olvinder.objects.Stirrup": "Stirrup([(0, 0), (1, 0), (1, 1)], 0.01, _ReferenceElement(1, 'M'), 0.2)",
    "quenyx.external.pellamor.BearingPilesCalculationOptions": "bearing_options()",
    "quenyx.external.pellamor.BearingPilesModel": "BearingPilesModel(ConstructionSequence.CPT_EXCAVATION_INSTALL, "
                                                  "bearing_options(), -2.0)",
    "quenyx.external.pellamor.DrivenBasePile": "DrivenBasePile(2.0, 1.0, 0.5)",
    "quenyx.external.pellamor.LostTipPile": "LostTipPile(2.0, 1.0)",
    "quenyx.external.pellamor.RectEnlPile": "RectEnlPile(2.0, 2.0, 0.5, 1.0, 1.0)",
    "quenyx.external.pellamor.RoundEnlPile": "RoundEnlPile(2.0, 1.0, 0.5)",
    "quenyx.external.pellamor.TensionPilesCalculationOptions": "tension_options()",
    "quenyx.external.pellamor.TensionPilesModel": "TensionPilesModel(ConstructionSequence.CPT_EXCAVATION_INSTALL, "
                                                  "tension_options(), -2.0)",
    "quenyx.external.python.PythonAnalysis": "PythonAnalysis(script_key='k')",
    "quenyx.external.spreadsheet.InputCellRange": "InputCellRange('S', 'A', 1, [[1.0, 'a']])",
    "quenyx.external.tovrel.Model2D": "Model2D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.TERZAGHI, "
                                      "[(0.0, 0.0), (100.0, 0.0)])",
    "quenyx.external.tovrel.VerticalDrain": "VerticalDrain(DrainType.COLUMN, 0.0, 10.0, -10.0, 1.0, 0.1, "
                                            "grid=DrainGrid.TRIANGULAR, start_of_drainage=0.0, "
                                            "phreatic_level_in_drain=-1.0)",
    "quenyx.external.word.WordFileImage": "WordFileImage(io.BytesIO(b'image'), 'i', 10, 20)",
    "quenyx.external.yorbel.YorbelAnalysis": "YorbelAnalysis(script_key='k')",
    "quenyx.geo.GEFData": "GEFData({'headers': {'name': 'CPT-1', 'height_system': 'NAP', "
                          "'ground_level_wrt_reference': 1200, 'max_measurement_depth_wrt_reference': -25370, "
                          "**dict.fromkeys(GEF_HEADERS, 'h')}, 'measurement_data': {'elevation': [1000, -5000], "
                          "'qc': [1.0, 2.0], 'Rf': [0.01, 0.02], **dict.fromkeys(GEF_COLUMNS, [1.0, 2.0])}})",
    "quenyx.geo.SoilLayer2D": "layer_2d()",
    "quenyx.geo.SoilLayout2D": "SoilLayout2D([layer_2d()], [PiezoLine([Point(0, 0), Point(10, 0)], True)])",
    "quenyx.geo.SoilLayout": "SoilLayout([SoilLayer(Soil('sand', Color(1, 2, 3)), 0.0, -1.0, {'a': 1})])",
    "quenyx.geo.PositionalSoilLayout": "PositionalSoilLayout(2.0, [SoilLayer(Soil('sand', Color(1, 2, 3)), 0.0, -1.0)])",
    "quenyx.geometry.GeoPolyline": "GeoPolyline(GeoPoint(51.0, 4.0), GeoPoint(52.0, 5.0))",
    "quenyx.geometry.GeoPolygon": "GeoPolygon(GeoPoint(51.0, 4.0), GeoPoint(52.0, 5.0), GeoPoint(51.0, 5.0))",
    "quenyx.geometry.Polygon": "Polygon([Point(0, 0), Point(1, 0), Point(1, 1)])",
    "quenyx.parametrization.EntityMultiSelectField": "EntityMultiSelectField('E', ['Bridge'])",
    "quenyx.parametrization.EntityOptionField": "EntityOptionField('E', ['Bridge'])",
    "quenyx.parametrization.FunctionLookup": "FunctionLookup(lambda a, b: a + b, Lookup('a'), 1)",
    "quenyx.views.DataItem": "DataItem('length', 5.0, DataGroup(DataItem('w', 'x')), prefix='', suffix='m')",
    "quenyx.views.GeometryAndDataView": "GeometryAndDataView('3D', x_axis_to_right=True)",
    "quenyx.views.GeometryView": "GeometryView('3D', x_axis_to_right=True)",
    "quenyx.views.MapPolygon": "MapPolygon([MapPoint(51.0, 4.0), MapPoint(52.0, 5.0), MapPoint(51.0, 5.0)])",
    "quenyx.views.MapPolyline": "MapPolyline(MapPoint(51.0, 4.0), MapPoint(52.0, 5.0))",
    "quenyx.testing.EvaluatedState": "EvaluatedState([{'value': 1}], [], {'length': 0})",
    "quenyx.views.PDFResult": "PDFResult(url='https://example.com/a.pdf')",
    "quenyx.views.SummaryItem": "SummaryItem('Length', float, 'parametrization', 'geometry.length', suffix='m')",
    "quenyx.views.TableCell": "TableCell(1.5, text_color=Color(1, 2, 3), background_color=Color(4, 5, 6))",
    "quenyx.views.TableResult": "TableResult([[1, 'a']], column_headers=['n', TableHeader('t')], row_headers=['r'], "
                                "enable_sorting_and_filtering=True)",
    "quenyx.views.WebResult": "WebResult(html='<p/>')",
    "quenyx.views.WebAndDataResult": "WebAndDataResult(html='<p/>', data=DataGroup())",
}
# Public classes that the test does not make, and why.
NO_EXAMPLE = {
    "quenyx.corvane.API": "needs the running platform's environment; its attributes are _API's",
    "quenyx.external.olvinder.olvinder.OutputFileParser": "reads an Olvinder result document (tests/external/olvinder)",
    "quenyx.external.pellamor.OutputFileParser": "reads a Pellamor output file (tests/external/pellamor)",
    "quenyx.external.tovrel.OutputFileParser": "reads a Tovrel output file (tests/external/tovrel)",
}


# The headers and columns of a cone penetration test that the documentation names besides the
# required ones.
GEF_HEADERS = ("project_name", "project_id", "client", "gef_file_date", "gef_version_number", "x_y_coordinates",
               "coordinate_system", "excavation_depth", "measurement_standard", "surface_area_quotient_tip",
               "water_level", "cone_tip_area", "cone_type")
GEF_COLUMNS = ("u2", "fs", "penetration_length", "corrected_depth", "inclination", "inclination_n_s", "inclination_e_w")


def korvath_case():
    from quenyx.external.korvath import object as ko
    group = ko.LoadGroup(1, "LG", ko.LoadGroup.LoadOption.PERMANENT)
    return ko.PermanentLoadCase(1, "LC", "", group, ko.LoadCase.PermanentLoadType.SELF_WEIGHT)


def korvath_nodes(count):
    from quenyx.external.korvath import object as ko
    return [ko.Node(i, f"K{i}", float(i), float(i * i), 0.0) for i in range(1, count + 1)]


def korvath_beam():
    from quenyx.external.korvath import object as ko
    return ko.Beam(2, "B", *korvath_nodes(2), ko.CircularCrossSection(1, "CS", ko.Material(1, "C30/37"), 0.3))


def korvath_plane():
    from quenyx.external.korvath import object as ko
    return ko.Plane(3, "P", 0.2, ko.Material(1, "C30/37"), corner_nodes=korvath_nodes(4))


def layer_2d():
    from quenyx.geo import PiezoLine, Soil, SoilLayer2D
    from quenyx.geometry import Point, Polyline
    top, bottom = Polyline([Point(0, 0), Point(10, 0)]), Polyline([Point(0, -5), Point(10, -5)])
    piezo = PiezoLine([Point(0, -1), Point(10, -1)])
    return SoilLayer2D(Soil("clay", Color(1, 2, 3)), top, bottom, {"a": 1}, piezo, piezo)


def pellamor_options(kind):
    from quenyx.external import pellamor as p
    if kind == "bearing":
        return p.BearingPilesCalculationOptions(p.CalculationType.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True,
                                                trajectory_begin_end_interval=(0, -1, 1), cpt_test_level=-1.0)
    return p.TensionPilesCalculationOptions(p.CalculationType.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True)


def example_names():
    import datetime
    import io

    from munch import Munch
    from quenyx.core import File
    from quenyx.geometry import Point
    return {"Color": Color, "File": File, "Point": Point, "io": io, "datetime": datetime, "Munch": Munch,
            "GEF_HEADERS": GEF_HEADERS, "GEF_COLUMNS": GEF_COLUMNS, "case": korvath_case, "beam": korvath_beam,
            "plane": korvath_plane, "layer_2d": layer_2d,
            "bearing_options": lambda: pellamor_options("bearing"), "tension_options": lambda: pellamor_options("")}


def test_every_public_class_has_an_example_or_a_reason():
    classes = set(public_classes())
    private = {name for name in set(EXAMPLES) - classes if name.rpartition(".")[2].startswith("_")}
    assert not set(EXAMPLES) - classes - private, "examples of classes that are not public"
    assert all(hasattr(importlib.import_module(name.rpartition(".")[0]), name.rpartition(".")[2]) for name in private)
    assert not set(NO_EXAMPLE) - classes, "reasons for classes that are not public"
    assert not set(EXAMPLES) & set(NO_EXAMPLE)


@pytest.mark.parametrize("name", public_classes() + sorted(set(EXAMPLES) - set(public_classes())))
def test_public_attributes_of_an_instance_are_in_its_stub_with_their_types(name):
    if name in NO_EXAMPLE:
        pytest.skip(NO_EXAMPLE[name])
    module_name, _, qualname = name.rpartition(".")
    module = importlib.import_module(module_name)
    cls = getattr(module, qualname)
    if name in EXAMPLES:
        obj = eval(EXAMPLES[name], {**vars(module), qualname: cls, **example_names()})
    else:
        try:
            obj = made_from_annotations(cls, module)
        except Exception as e:  # noqa: BLE001
            pytest.fail(f"plain values do not make {name} ({type(e).__name__}: {e}): give an example in EXAMPLES "
                        "or a reason in NO_EXAMPLE")
    assert type(obj) is cls
    stubs = StubClasses(ROOT / "python")
    members = stubs.members(cls.__module__, qualname)
    attributes = {k: v for k, v in vars(obj).items() if not k.startswith("_")} if hasattr(obj, "__dict__") else {}
    assert not sorted(set(attributes) - set(members)), "public attributes that the stub lacks"
    declared = {k for k, v in members.items() if v is not None and not k.startswith("_") and not hasattr(cls, k)}
    assert not sorted(declared - set(attributes)), "attributes of the stub that the instance lacks"
    wrong = {k: (members[k][0], type(v).__name__) for k, v in attributes.items()
             if members[k] is not None and not conforms(v, eval(members[k][0], stubs.namespace(members[k][1])))}
    assert not wrong, "attributes whose value is not of the stub's type"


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
    # The attributes that constructors store.
    ("from quenyx.geo import SoilLayout\nSoilLayout([]).", {"layers", "append"}),
    ("from quenyx.geo import SoilLayer\nSoilLayer(None, 0, -1).", {"soil", "top_of_layer", "bottom_of_layer",
                                                                  "properties"}),
    ("from quenyx.corvane import EntityType\nEntityType(None, 1, 'Bridge').", {"id", "name"}),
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
