"""The frame of module `parametrization`: what its load imports and binds."""

import collections
import inspect
import logging
import subprocess
import sys
import textwrap
import typing
from pathlib import Path

import pytest

from quenyx import parametrization as qp

# The folder that holds the imported package: the source tree in a developer build, site-packages
# in an installed one.
PYTHON_DIR = Path(qp.__file__).resolve().parents[1]

PUBLIC_NAMES = [
    "ActionButton", "And", "AutocompleteField", "HexmoorFileField", "BooleanField", "BoolOperator", "Chat",
    "ChildEntityManager", "ChildEntityMultiSelectField", "ChildEntityOptionField", "ColorField", "DateField",
    "DownloadButton", "DynamicArray", "DynamicArrayConstraint", "EntityMultiSelectField", "EntityOptionField",
    "FileField", "FunctionLookup", "GeometryMultiSelectField", "GeometrySelectField", "GeoPointField",
    "GeoPolygonField", "GeoPolylineField", "HiddenField", "Image", "IntegerField", "Interaction", "IsEqual",
    "IsFalse", "IsNotEqual", "IsNotNone", "IsTrue", "LineBreak", "Lookup", "MapSelectInteraction",
    "MultiFileField", "MultiSelectField", "Not", "NumberField", "OptimizationButton", "OptionField",
    "OptionListElement", "Or", "OutputField", "Page", "Parametrization", "QuenyxParametrization", "RowLookup",
    "Section", "SetParamsButton", "SiblingEntityOptionField", "SiblingEntityMultiSelectField", "Step", "Tab",
    "Table", "Text", "TextAreaField", "TextField",
]

ALIASES = {
    "AnalyseButton": "ActionButton",
    "OptimiseButton": "OptimizationButton",
    "ToggleButton": "BooleanField",
    "MultipleSelectField": "MultiSelectField",
    "TableInput": "Table",
    "TextAreaInput": "TextAreaField",
    "QuenyxParametrization": "Parametrization",
}

REGISTERED = [
    ("geo_point", "GeoPointField"), ("geo_polyline", "GeoPolylineField"), ("geo_polygon", "GeoPolygonField"),
    ("geo_multi_point", "_GeoMultiPointField"), ("geo_multi_polyline", "_GeoMultiPolylineField"),
    ("geo_multi_polygon", "_GeoMultiPolygonField"), ("color", "ColorField"), ("date", "DateField"),
    ("generic_entity", "EntityOptionField"), ("child_entity", "ChildEntityOptionField"),
    ("sibling_entity", "SiblingEntityOptionField"), ("multi_generic_entity", "EntityMultiSelectField"),
    ("multi_child_entity", "ChildEntityMultiSelectField"), ("multi_sibling_entity", "SiblingEntityMultiSelectField"),
    ("file", "FileField"), ("multi_file", "MultiFileField"), ("chat-button", "Chat"),
    ("hexmoor_file", "HexmoorFileField"),
]


def run_python(code, *path):
    """Runs `code` in a fresh interpreter with `path` before the package on sys.path."""
    env_path = ":".join([*map(str, path), str(PYTHON_DIR)])
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env={"PYTHONPATH": env_path, "PATH": "/usr/bin:/bin"},
        capture_output=True,
        text=True,
        timeout=120,
    )


class TestPublicNames:
    def test_all_lists_the_declared_public_names_in_documented_order(self):
        declared = [name for name in PUBLIC_NAMES if hasattr(qp, name)]
        assert qp.__all__ == declared == PUBLIC_NAMES and len(qp.__all__) == 59
        assert {"Parametrization", "QuenyxParametrization", "Page", "Step", "Tab", "Section"} <= set(qp.__all__)

    def test_star_import_brings_exactly_all(self):
        namespace = {}
        exec("from quenyx.parametrization import *", namespace)
        namespace.pop("__builtins__")
        assert set(namespace) == set(qp.__all__)
        assert namespace["QuenyxParametrization"] is qp.Parametrization

    @pytest.mark.parametrize("name", ["Field", "_Field", "_AttrGroup", "_Group", "_FIELD_TYPE_MAPPING",
                                      "_PARAMS_BLACKLIST", "logger", "VisibleType", "_get_key_recursive",
                                      "_serialize_params", "_check_string_in_params",
                                      *(alias for alias in ALIASES if alias != "QuenyxParametrization")])
    def test_private_names_aliases_and_functions_stay_out_of_all(self, name):
        assert name not in qp.__all__

    @pytest.mark.parametrize("alias, target", ALIASES.items())
    def test_alias_is_the_very_class_of_its_target_bound_right_after_it(self, alias, target):
        if not hasattr(qp, target):
            pytest.skip(f"{target} is not declared yet")
        assert getattr(qp, alias) is getattr(qp, target)
        names = list(vars(qp))
        assert names.index(alias) == names.index(target) + 1


class TestImports:
    @pytest.mark.parametrize(
        "name, source",
        [
            ("copy", "copy"), ("datetime", "datetime"), ("logging", "logging"), ("math", "math"),
            ("numbers", "numbers"), ("warnings", "warnings"), ("np", "numpy"),
        ],
    )
    def test_modules(self, name, source):
        assert getattr(qp, name) is sys.modules[source]

    @pytest.mark.parametrize(
        "source, names",
        [
            ("abc", ["ABC", "abstractmethod"]),
            ("collections", ["OrderedDict"]),
            ("inspect", ["getfullargspec", "signature"]),
            ("typing", ["Any", "Callable", "cast", "Dict", "List", "Optional", "Union", "Type", "Tuple",
                        "Sequence", "Literal"]),
            ("quenyx.corvane", ["Entity", "_API", "API", "FileResource", "ChatConversation"]),
            ("quenyx.core", ["ISCLOSE_ATOL", "_OrderedClass", "Color", "_removed_argument_deprecation",
                             "_EntityTypeSettings"]),
            ("quenyx.errors", ["_ParamNotFoundError", "UserError"]),
            ("quenyx.external.hexmoor", ["HexmoorFile"]),
            ("quenyx.geometry", ["GeoPoint", "GeoPolyline", "GeoPolygon"]),
            ("munch", ["Munch", "munchify"]),
        ],
    )
    def test_names_from_modules(self, source, names):
        module = sys.modules[source]
        for name in names:
            assert getattr(qp, name) is getattr(module, name), name

    def test_corvane_alone_does_not_load_parametrization(self):
        result = run_python(
            """
            import sys
            import quenyx.corvane
            print("quenyx.parametrization" in sys.modules)
            """
        )
        assert result.returncode == 0, result.stderr
        assert result.stdout.strip() == "False"

    def test_load_order_from_a_fresh_interpreter(self):
        result = run_python(
            """
            import sys
            import quenyx.parametrization
            order = list(sys.modules)
            print(" ".join(name for name in order if name in (
                "quenyx.corvane", "quenyx.external.hexmoor", "quenyx.geometry", "numpy")))
            # numpy is imported when `np` is first read, by an app or by the form's code.
            assert quenyx.parametrization.np is sys.modules["numpy"]
            """
        )
        assert result.returncode == 0, result.stderr
        assert result.stdout.split() == ["quenyx.corvane", "quenyx.external.hexmoor", "quenyx.geometry"]

    def test_numpy_is_imported_when_the_forms_code_first_needs_it(self):
        result = run_python(
            """
            import sys
            from munch import Munch
            from quenyx.parametrization import IsEqual

            class Metres(float):
                pass

            print("numpy" in sys.modules)
            # A comparison of float subclasses takes numpy's `allclose`.
            assert IsEqual(Metres(1.0), Metres(1.000001))._evaluate(Munch()) is True
            print("numpy" in sys.modules, "np" in vars(sys.modules["quenyx.parametrization"]))
            """
        )
        assert result.returncode == 0, result.stderr
        assert result.stdout.split() == ["False", "True", "True"]


class TestWarningsGuard:
    NOISY_NUMPY = 'import warnings\nwarnings.warn("numpy is noisy", DeprecationWarning)\n'

    def test_warnings_of_numpy_are_discarded_and_filters_restored(self, tmp_path):
        (tmp_path / "numpy").mkdir()
        (tmp_path / "numpy" / "__init__.py").write_text(self.NOISY_NUMPY)
        result = run_python(
            """
            # What the load imports before the guard may add filters of its own (urllib3 does).
            import quenyx.corvane, quenyx.core, quenyx.errors, quenyx.external.hexmoor, quenyx.geometry
            import warnings
            warnings.simplefilter("error")
            warnings.filterwarnings("ignore", message="marker")
            before = list(warnings.filters)
            import quenyx.parametrization
            assert warnings.filters == before, warnings.filters
            quenyx.parametrization.np
            assert warnings.filters == before, warnings.filters
            print("loaded")
            """,
            tmp_path,
        )
        assert result.returncode == 0, result.stderr
        assert result.stdout.strip() == "loaded"

    def test_filters_are_restored_when_the_import_fails(self, tmp_path):
        (tmp_path / "numpy.py").write_text('import warnings\nwarnings.warn("x")\nraise ImportError("no numpy here")\n')
        result = run_python(
            """
            # What the load imports before the guard may add filters of its own (urllib3 does).
            import quenyx.corvane, quenyx.core, quenyx.errors, quenyx.external.hexmoor, quenyx.geometry
            import warnings
            warnings.simplefilter("default")
            before = list(warnings.filters)
            import quenyx.parametrization
            try:
                quenyx.parametrization.np
            except ImportError as exc:
                print("failed:", exc)
            assert warnings.filters == before, warnings.filters
            """,
            tmp_path,
        )
        assert result.returncode == 0, result.stderr
        assert result.stdout.strip() == "failed: no numpy here"

    def test_a_name_missing_from_munch_is_the_import_error_of_from_import(self, tmp_path):
        (tmp_path / "munch.py").write_text("class Munch(dict):\n    pass\n")
        result = run_python(
            """
            try:
                import quenyx.parametrization
            except ImportError as exc:
                print(exc.name, "|", str(exc).split(" (")[0])
            """,
            tmp_path,
        )
        assert result.returncode == 0, result.stderr
        assert result.stdout.strip() == "munch | cannot import name 'munchify' from 'munch'"


class TestModuleNames:
    def test_logger_is_the_modules_own(self):
        assert qp.logger is logging.getLogger("quenyx.parametrization")

    def test_constants(self):
        assert qp._DATE_FORMAT == "%Y-%m-%d"
        assert qp._DATETIME_FORMAT == "%Y-%m-%dT%H:%M:%S"
        assert qp._PARAMS_BLACKLIST == {"name", "filename"}
        assert isinstance(qp._PARAMS_BLACKLIST, set)

    @pytest.mark.parametrize(
        "alias, members",
        [
            ("MinMaxType", [float, "Lookup", "FunctionLookup", "RowLookup", collections.abc.Callable]),
            ("ValueType", [float, str, bool, "BoolOperator", "Lookup", "FunctionLookup", "RowLookup",
                           collections.abc.Callable]),
            ("VisibleType", [bool, "BoolOperator", "Lookup", "FunctionLookup", "DynamicArrayConstraint",
                             "RowLookup", collections.abc.Callable]),
        ],
    )
    def test_type_aliases_keep_forward_references_unresolved(self, alias, members):
        union = getattr(qp, alias)
        assert typing.get_origin(union) is typing.Union
        args = typing.get_args(union)
        expected = [typing.ForwardRef(m) if isinstance(m, str) else m for m in members]
        assert [typing.get_origin(a) or a for a in args] == [typing.get_origin(e) or e for e in expected]
        assert all(not a.__forward_evaluated__ for a in args if isinstance(a, typing.ForwardRef))

    def test_field_type_mapping_holds_the_declared_registered_classes_in_order(self):
        expected = [(key, getattr(qp, name)) for key, name in REGISTERED]
        assert list(qp._FIELD_TYPE_MAPPING.items()) == expected and len(expected) == 18
        for key in ("number", "select", "table", "DynamicArray", "page"):
            assert key not in qp._FIELD_TYPE_MAPPING


class TestBindingOrder:
    # Every name the load binds before its first class statement, in order of binding.
    PREAMBLE = [
        "copy", "datetime", "logging", "math", "numbers", "warnings", "ABC", "abstractmethod", "OrderedDict",
        "getfullargspec", "signature", "Any", "Callable", "cast", "Dict", "List", "Optional", "Union", "Type",
        "Tuple", "Sequence", "Literal", "Entity", "_API", "API", "FileResource", "ChatConversation",
        "ISCLOSE_ATOL", "_OrderedClass", "Color", "_removed_argument_deprecation", "_EntityTypeSettings",
        "_ParamNotFoundError", "UserError", "HexmoorFile", "GeoPoint", "GeoPolyline", "GeoPolygon", "Munch",
        "munchify", "__all__", "logger", "MinMaxType", "ValueType", "VisibleType", "_DATE_FORMAT",
        "_DATETIME_FORMAT", "_PARAMS_BLACKLIST",
    ]
    CLOSING = ["_get_key_recursive", "_set_key_recursive", "_add_key_recursive", "_FIELD_TYPE_MAPPING",
               "_serialize_params", "_deserialize_params", "_deserialize_summary"]
    FORM = ["Parametrization", "QuenyxParametrization", "_Group", "Page", "Step", "Tab", "Section"]

    def bound(self):
        # `np` is bound when first read (by the module's `__getattr__`).
        return [name for name in vars(qp) if name == "__all__" or not (name.startswith("__") or name == "np")]

    def test_imports_and_module_names_come_first_then_the_first_class(self):
        names = self.bound()
        assert names[:len(self.PREAMBLE) + 1] == [*self.PREAMBLE, "_AttrGroup"]

    CLASS_STATEMENTS = [
        "_AttrGroup", "Interaction", "MapSelectInteraction", "_Field", "_ActionButton", "DownloadButton",
        "ActionButton", "AnalyseButton", "OptimizationButton", "OptimiseButton", "SetParamsButton", "Lookup",
        "FunctionLookup", "RowLookup", "BoolOperator", "And", "Or", "Not", "IsEqual", "_check_string_in_params",
        "IsNotEqual", "IsTrue", "IsFalse", "IsNotNone", "DynamicArrayConstraint", "DynamicArray", "Field",
        "ColorField", "DateField", "NumberField", "IntegerField", "TextField", "OutputField", "LineBreak",
        "BooleanField", "ToggleButton", "_SelectField", "OptionField", "MultiSelectField", "MultipleSelectField",
        "AutocompleteField", "_EntityField", "_EntitySelectField", "EntityOptionField", "_EntityOptionField",
        "ChildEntityOptionField", "SiblingEntityOptionField", "_EntityMultiField", "_EntityMultiSelectField",
        "EntityMultiSelectField", "ChildEntityMultiSelectField", "ChildEntityManager",
        "SiblingEntityMultiSelectField", "_FileField", "FileField", "MultiFileField", "_GeometryField",
        "GeometrySelectField", "GeometryMultiSelectField", "Table", "TableInput", "_GeoField", "GeoPointField",
        "GeoPolylineField", "GeoPolygonField", "_GeoMultiField", "_GeoMultiPointField", "_GeoMultiPolylineField",
        "_GeoMultiPolygonField", "TextAreaField", "TextAreaInput", "Text", "Image", "Chat", "HexmoorFileField",
        "HiddenField", "OptionListElement", "Parametrization", "QuenyxParametrization", "_Group", "Page", "Step",
        "Tab", "Section",
    ]

    def test_the_class_statements_run_in_module_order(self):
        names = self.bound()
        statements = names[len(self.PREAMBLE):-len(self.CLOSING)]
        assert statements == self.CLASS_STATEMENTS
        classes = [name for name in statements if isinstance(getattr(qp, name), type)
                   and getattr(qp, name).__name__ == name]
        assert len(classes) == 76

    def test_form_classes_close_the_class_statements_then_the_module_functions(self):
        names = self.bound()
        assert names[-len(self.CLOSING):] == self.CLOSING
        assert names[-len(self.CLOSING) - len(self.FORM):-len(self.CLOSING)] == self.FORM


class TestModuleFunctions:
    @pytest.mark.parametrize(
        "name, text",
        [
            ("_get_key_recursive", "(params: 'Union[dict, Munch]', key: 'str') -> 'Any'"),
            ("_set_key_recursive", "(params: 'Union[dict, Munch]', key: 'str', value: 'Any') -> 'None'"),
            ("_add_key_recursive", "(dictionary: 'dict', keys: 'Union[str, List[str]]', value: 'Any') -> 'dict'"),
            ("_serialize_params", "(params: 'Union[dict, Munch]') -> 'dict'"),
            ("_deserialize_params",
             "(param_types: 'Optional[dict]', params: 'Union[dict, Munch]', *, workspace_id: 'int' = None, "
             "entity_id: 'int' = None, api: '_API' = None) -> 'Munch'"),
            ("_deserialize_summary", "(summary: 'dict') -> 'Munch'"),
        ],
    )
    def test_signatures(self, name, text):
        function = getattr(qp, name)
        assert str(inspect.signature(function)) == text
        assert function.__module__ == "quenyx.parametrization" and function.__qualname__ == name

    def test_deserialize_params_takes_its_context_by_keyword_only(self):
        assert qp._deserialize_params.__kwdefaults__ == {"workspace_id": None, "entity_id": None, "api": None}
        with pytest.raises(TypeError, match=r"takes 2 positional arguments but 5 were given"):
            qp._deserialize_params({}, {}, 1, 2, None)


class TestFormMetaclass:
    def test_form_root_is_made_in_the_namespace_its_metaclass_prepares(self):
        result = run_python(
            """
            import quenyx.core as core

            class Namespace(dict):
                pass

            calls = []

            class Recording(core._OrderedClass):
                @classmethod
                def __prepare__(mcls, name, bases, **kwargs):
                    return Namespace()

                def __new__(mcls, name, bases, namespace, **kwargs):
                    calls.append((name, bases, type(namespace).__name__, kwargs))
                    return super().__new__(mcls, name, bases, namespace, **kwargs)

            core._OrderedClass = Recording
            import quenyx.parametrization as qp
            print(calls, type(qp.Parametrization) is Recording)
            """
        )
        assert result.returncode == 0, result.stderr
        assert result.stdout.strip() == "[('Parametrization', (), 'Namespace', {})] True"
