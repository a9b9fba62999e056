"""The Python-semantics layer, seen through the private modules built on it."""

import abc
import enum
import inspect
import logging
import typing
import warnings

import pytest

from quenyx import _layercheck as lc
from quenyx import _layercheck_sub as lcs
from quenyx import errors
from quenyx.core import _OrderedClass


def abstract_instantiation_error(name, *methods):
    """The TypeError text of the running interpreter for instantiating an abstract class."""
    namespace = {method: abc.abstractmethod(lambda self: None) for method in methods}
    with pytest.raises(TypeError) as caught:
        abc.ABCMeta(name, (abc.ABC,), namespace)()
    return str(caught.value)


class TestFunctions:
    def test_signature_is_the_declared_one(self):
        sig = inspect.signature(lc.describe)
        assert str(sig) == (
            "(value, /, scale: 'float' = 1.0, *extra, label: 'str' = 'x', "
            "flag: \"'Marker'\" = %r, **options) -> 'dict'" % lc.DEFAULT_FLAG
        )
        kinds = [p.kind for p in sig.parameters.values()]
        assert kinds == [
            inspect.Parameter.POSITIONAL_ONLY,
            inspect.Parameter.POSITIONAL_OR_KEYWORD,
            inspect.Parameter.VAR_POSITIONAL,
            inspect.Parameter.KEYWORD_ONLY,
            inspect.Parameter.KEYWORD_ONLY,
            inspect.Parameter.VAR_KEYWORD,
        ]

    def test_metadata(self):
        f = lc.describe
        assert f.__defaults__ == (1.0,)
        assert f.__kwdefaults__ == {"label": "x", "flag": lc.DEFAULT_FLAG}
        assert f.__annotations__ == {"scale": "float", "label": "str", "flag": "'Marker'", "return": "dict"}
        assert typing.get_type_hints(f)["flag"] is lc.Marker and isinstance(lc.DEFAULT_FLAG, lc.Marker)
        assert f.__doc__ == "Echo the bound arguments."
        assert f.__module__ == "quenyx._layercheck"
        assert f.__qualname__ == f.__name__ == "describe"
        assert inspect.isfunction(f)

    def test_arguments_reach_the_body_in_declaration_order(self):
        out = lc.describe(1, 2, 3, 4, label="y", other=5)
        assert out == {"value": 1, "scale": 2, "extra": (3, 4), "label": "y", "flag": lc.DEFAULT_FLAG,
                       "options": {"other": 5}}

    def test_default_object_is_the_same_on_every_call(self):
        assert lc.describe(1)["flag"] is lc.describe(2)["flag"] is lc.DEFAULT_FLAG

    @pytest.mark.parametrize(
        "args, kwargs, message",
        [
            ((), {}, "describe() missing 1 required positional argument: 'value'"),
            ((), {"value": 1}, "describe() missing 1 required positional argument: 'value'"),
            ((1, 2), {"scale": 3}, "describe() got multiple values for argument 'scale'"),
        ],
    )
    def test_cpython_argument_errors(self, args, kwargs, message):
        with pytest.raises(TypeError) as exc:
            lc.describe(*args, **kwargs)
        assert str(exc.value) == message

    def test_positional_only_name_goes_to_kwargs(self):
        assert lc.describe(1, value=4)["options"] == {"value": 4}

    @pytest.mark.parametrize(
        "call, message",
        [
            (lambda: lc.Rect.square(1, 2), "Shape.square() takes 2 positional arguments but 3 were given"),
            (lambda: lc.Rect(1, depth=2), "Rect.__init__() got an unexpected keyword argument 'depth'"),
            (lambda: lc.Rect(1).describe(2), "Shape.describe() takes 1 positional argument but 2 were given"),
        ],
    )
    def test_method_argument_errors(self, call, message):
        with pytest.raises(TypeError) as exc:
            call()
        assert str(exc.value) == message


def test_generator_function_runs_its_body_at_the_first_item():
    assert inspect.isgeneratorfunction(lc.count)
    started = lc.started
    walk = lc.count(3)
    assert inspect.isgenerator(walk) and lc.started == started
    assert next(walk) == 0 and lc.started == started + 1
    assert list(walk) == [1, 2]
    with pytest.raises(TypeError, match=r"^count\(\) missing 1 required positional argument: 'n'$"):
        lc.count()


class TestClasses:
    def test_abstract_class_refuses_instantiation(self):
        assert type(lc.Shape) is abc.ABCMeta
        assert lc.Shape.__abstractmethods__ == frozenset({"area"})
        with pytest.raises(TypeError) as caught:
            lc.Shape()
        assert str(caught.value) == abstract_instantiation_error("Shape", "area")

    def test_members(self):
        r = lc.Rect(2, 3)
        assert r.area() == 6
        assert r.describe() == "rect with area 6"
        assert lc.Shape.unit() == r.unit() == "m2"
        assert isinstance(inspect.getattr_static(lc.Shape, "unit"), staticmethod)
        sq = lc.Rect.square(4)
        assert type(sq) is lc.Rect and sq.area() == 16
        assert lc.Shape.kind == "shape"
        assert str(inspect.signature(lc.Rect)) == "(width: 'float', height: 'float' = 1.0) -> 'None'"
        assert lc.Rect.area.__qualname__ == "Rect.area"
        assert lc.Rect.__init__.__code__.co_qualname == "Rect.__init__"
        assert lc.Shape.__doc__ == "A plane shape.\n\n::version(v14.8.0)"
        assert lc.Shape.__module__ == "quenyx._layercheck" and lc.Rect.__qualname__ == "Rect"

    def test_properties(self):
        r = lc.Rect(1)
        assert r.name == "rect"
        with pytest.raises(AttributeError):
            r.name = "other"
        assert r.label == "unnamed"
        r.label = "first"
        assert r.label == "first"
        with pytest.raises(TypeError, match="label must be text"):
            r.label = 3
        assert lc.Shape.name.__doc__ == "The lower-case class name."

    def test_declared_property_types(self):
        assert lc.Shape.label.fget.__annotations__ == {"return": "str"}
        assert lc.Shape.label.fset.__annotations__ == {"value": "str"}
        assert lc.Shape.label.fset.__qualname__ == "Shape.label"
        assert lc.Shape.name.fget.__annotations__ == {}

    def test_nested_enumerations(self):
        assert issubclass(lc.Shape.Kind, enum.Enum) and not issubclass(lc.Shape.Kind, int)
        assert issubclass(lc.Shape.Level, enum.IntEnum)
        assert lc.Shape.Kind.__qualname__ == "Shape.Kind"
        assert lc.Shape.Kind.__module__ == "quenyx._layercheck"
        assert [m.value for m in lc.Shape.Kind] == ["convex", "concave"]
        assert lc.Shape.Level.HIGH == 2 and repr(lc.Shape.Level.LOW) == "<Level.LOW: 1>"
        assert lc.Shape.Kind.__doc__ == "How a shape bends."

    def test_annotations_keep_their_declared_text(self):
        assert lc.Shape.level_of.__annotations__ == {"value": "int", "return": "Level"}
        assert lc.Shape.kind_of.__annotations__ == {"convex": "bool", "return": "Optional['Kind']"}
        assert lc.Shape.square.__func__.__annotations__["return"] == "'Shape'"
        assert typing.get_type_hints(lc.Shape.square) == {"side": float, "return": lc.Shape}
        assert lc.Shape.level_of(2) is lc.Shape.Level.HIGH and lc.Shape.kind_of(False) is lc.Shape.Kind.CONCAVE

    def test_bare_nested_names_resolve_as_in_a_python_module(self):
        # The same declarations written in Python: a bare nested name is not in the module's namespace.
        source = (
            "from __future__ import annotations\n"
            "import enum\n"
            "from typing import Optional\n"
            "class Shape:\n"
            "    class Level(enum.IntEnum):\n"
            "        LOW = 1\n"
            "    class Kind(enum.Enum):\n"
            "        CONVEX = 'convex'\n"
            "    @staticmethod\n"
            "    def level_of(value: int) -> Level: ...\n"
            "    @staticmethod\n"
            "    def kind_of(convex: bool) -> Optional['Kind']: ...\n"
        )
        written = {}
        exec(compile(source, "<written>", "exec"), written)
        for name in ("level_of", "kind_of"):
            with pytest.raises(NameError) as python_module:
                typing.get_type_hints(getattr(written["Shape"], name))
            with pytest.raises(NameError) as kit:
                typing.get_type_hints(getattr(lc.Shape, name))
            assert str(kit.value) == str(python_module.value)

    def test_ordered_metaclass(self):
        assert type(lc.Form) is _OrderedClass
        assert [n for n in lc.Form.__fields__ if not n.startswith("_")] == ["first", "second", "third"]


class TestSubclassing:
    def test_app_subclass_overrides_and_calls_super(self):
        class Framed(lc.Rect):
            def area(self):
                return super().area() + 1

        f = Framed(2, 2)
        assert f.area() == 5
        # the kit's own method dispatches through the instance
        assert f.describe() == "framed with area 5"
        assert isinstance(f, lc.Shape)

    def test_app_subclass_of_abstract_class(self):
        class Circle(lc.Shape):
            def __init__(self, r):
                self.r = r

            def area(self):
                return 3 * self.r**2

        assert Circle(1).describe(precision=0) == "circle with area 3"

        class Incomplete(lc.Shape):
            pass

        with pytest.raises(TypeError) as caught:
            Incomplete()
        assert str(caught.value) == abstract_instantiation_error("Incomplete", "area")

    def test_other_extension_module_subclasses(self):
        s = lcs.Square(3)
        assert isinstance(s, lc.Rect)
        assert s.area() == 18  # the base's 9, doubled through super()
        assert lcs.Square.__mro__[1] is lc.Rect


class TestHelpers:
    def test_kit_errors(self):
        with pytest.raises(errors.UserError) as exc:
            lc.fail("user", "x")
        assert exc.value.args == ("bad input 'x'",)
        with pytest.raises(errors.InternalError) as exc:
            lc.fail("internal")
        assert exc.value.args == ()
        with pytest.raises(ValueError, match="plain value error"):
            lc.fail("value")

    def test_chaining(self):
        with pytest.raises(KeyError) as exc:
            lc.fail("from_none")
        assert exc.value.__cause__ is None and exc.value.__suppress_context__
        with pytest.raises(errors.ModelError) as exc:
            lc.fail("chained")
        assert isinstance(exc.value.__cause__, ValueError)

    def test_warning_and_logger(self, caplog):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            assert lc.fail("warn", 7) == "warned"
        assert [(w.category, str(w.message)) for w in caught] == [(UserWarning, "careful: 7")]
        with caplog.at_level(logging.WARNING, logger="quenyx._layercheck"):
            lc.fail("log", "it")
        assert [(r.name, r.getMessage()) for r in caplog.records] == [("quenyx._layercheck", "logged it")]

    def test_lone_surrogates_reach_messages_unchanged_and_refuse_utf8(self):
        class Odd:
            def __repr__(self):
                return "odd\udcff"

        with pytest.raises(errors.UserError) as exc:
            lc.fail("user", Odd())
        assert exc.value.args == ("bad input odd\udcff",)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            lc.fail("warn", "a\udcff")
        assert [str(w.message) for w in caught] == ["careful: a\udcff"]
        with pytest.raises(UnicodeEncodeError):
            lc.fail("a\udcff")  # the kind is read as UTF-8


class TestNamedParameters:
    """A body reads its parameters by name; the names are checked against the signature when the
    function is made, which for a module is at import."""

    def test_matching_names_make_the_class(self):
        box = lc.declare("matching")
        assert list(inspect.signature(box.__init__).parameters) == ["self", "width", "height"]

    @pytest.mark.parametrize("kind, detail", [
        ("inserted", "parameter 3 is 'depth' in the signature, 'height' in the body"),
        ("dropped", "the signature lacks 'height'"),
        ("renamed", "parameter 3 is 'length' in the signature, 'height' in the body"),
    ])
    def test_a_mismatch_fails_naming_module_class_member_and_parameter(self, kind, detail):
        with pytest.raises(ImportError) as caught:
            lc.declare(kind)
        assert str(caught.value).startswith("quenyx._layercheck: Box.__init__: the body's parameters (self, width, "
                                            "height) are not the signature's")
        assert str(caught.value).endswith(detail)

    @pytest.mark.parametrize("kind, name", [("keyword", "default"), ("class_", "class_")])
    def test_a_cpp_keyword_is_read_with_a_trailing_underscore(self, kind, name):
        box = lc.declare(kind)
        marker = object()
        assert box().pick(**{name: marker}) is marker


class TestCheckedRows:
    """A table row names parameters, a base's constructor, hooks and stored fields; each name is
    resolved when the row is built, so that a misspelled one fails the import naming the row."""

    def test_a_row_whose_names_exist_makes_the_class(self):
        box = lc.declare("row")(2.0, 3.0)
        assert (box.width, box.height, box.area()) == (2.0, 3.0, 6.0)
        assert list(inspect.signature(type(box).__init__).parameters) == ["self", "width", "height"]

    @pytest.mark.parametrize("kind, member, detail", [
        ("store_token", "__init__", "store token '_heigth': 'heigth' is not a parameter of (self, width, height)"),
        ("table_hook", "__init__", "hooks: 'chek' is not a hook of the module's table"),
        ("base_hook", "perimeter", "'perimeter' is not a hook of Shape"),
        ("base_call", "__init__", "hands 3 arguments to Rect.__init__, which refuses them: too many positional "
                                  "arguments"),
        ("store_first", "__init__", "stores first 'height', which it hands on or leaves to its hooks"),
        ("field", "_serialize", "field: 'depth' is not stored by Box.__init__"),
    ])
    def test_a_name_that_does_not_exist_fails_naming_module_class_and_member(self, kind, member, detail):
        with pytest.raises(ImportError) as caught:
            lc.declare(kind)
        assert str(caught.value) == f"quenyx._layercheck: Box.{member}: {detail}"

    def test_keywords_are_handed_on_by_name_with_their_values(self):
        box_cls = lc.declare("handed")
        box = box_cls(2.0, 3.0)
        assert (box.width, box.height, box.depth) == (4.0, 3.0, 3.0)
        assert box_cls.__init__.tag == "decorated"
        assert list(inspect.signature(box_cls.__init__).parameters) == ["self", "width", "height"]
        assert "_height" not in vars(box) and "_width" not in vars(box)

    def test_arguments_are_handed_on_by_position_under_the_base_parameter_names(self):
        box = lc.declare("handed_by_position")(3.0)
        assert (box.width, box.height) == (5.0, 3.0)
        assert "_height" not in vars(box)

    def test_parameters_that_the_base_names_are_handed_on_in_its_order(self):
        box_cls = lc.declare("handed_in_base_order")
        seen = []

        class Recorder(lc.Rect):
            def __init__(self, *args, **kwargs):
                seen.append((args, list(kwargs)))
                super().__init__(*args, **kwargs)

        class Recorded(box_cls, Recorder):
            pass

        box = Recorded(3.0, 2.0, 1.0)
        assert seen == [((), ["width", "height"])]
        assert (box.width, box.height) == (2.0, 3.0)
        assert vars(box) == {"width": 2.0, "height": 3.0, "_depth": 1.0}

    @pytest.mark.parametrize("kind, detail", [
        ("handed_in_base_order_stored", "stores first 'height', which it hands on or leaves to its hooks"),
        ("handed_in_order_of_no_function", "hands on in the order of a base whose __init__ is no plain function"),
        ("handed_misspelt", "keyword: 'heigth' is not a parameter of (self, width, height) and has no value of its "
                            "own"),
        ("handed_renamed", "keyword: 'height' is not a parameter of (self, width, length) and has no value of its "
                           "own"),
        ("handed_refused", "hands 0 arguments and the keywords (width, height, depth) to Rect.__init__, which "
                           "refuses them: got an unexpected keyword argument 'depth'"),
        ("handed_short", "hands 0 arguments and the keywords (height) to Rect.__init__, which refuses them: "
                         "missing a required argument: 'width'"),
        ("handed_twice", "names 'width' twice"),
        ("handed_out_of_place", "hands 'height' by position 1, where Rect.__init__ takes 'width'"),
    ])
    def test_a_keyword_that_does_not_fit_fails_naming_module_class_and_member(self, kind, detail):
        with pytest.raises(ImportError) as caught:
            lc.declare(kind)
        assert str(caught.value) == f"quenyx._layercheck: Box.__init__: {detail}"

    def test_a_factory_that_the_builder_lacks_fails_naming_builder_and_factory(self):
        with pytest.raises(ImportError) as caught:
            lc.declare("factory")
        assert str(caught.value) == ("quenyx._layercheck: Rect.create_box: Box.__init__ names it as its factory, "
                                     "which Rect does not define")

    def test_a_registry_name_that_is_not_bound_fails_naming_it(self):
        with pytest.raises(ImportError) as caught:
            lc.declare("registry")
        assert str(caught.value) == "quenyx._layercheck: _REGISTRY names 'Shapes', which the module does not bind"



class TestClassRows:
    """A class made from a row of the layer's tables: its bases, base call, store tokens, hooks,
    properties and record keys are names, each resolved when the row is built."""

    def test_the_row_makes_constructor_properties_and_record(self):
        box_type = lc.declare_class("class_row")
        assert list(inspect.signature(box_type.__init__).parameters) == ["self", "width", "height", "tags"]
        tags = ("a",)
        box = box_type(2.0, 3.0, tags)
        assert list(vars(box)) == ["width", "height", "_tags", "_label"]
        assert box._tags == ["a"] and box.tags == ["a"] and box.tags is not box._tags
        assert (box.area(), box.label) == (6.0, "convex")
        assert box._serialize() == {"tags": ["a"], "label": "convex"}
        empty = box_type(2.0, 3.0)
        assert empty._tags == [] and empty._serialize() == {"label": "convex"}
        with pytest.raises(ValueError, match="^width must not be negative$"):
            box_type(-1.0, 3.0)

    @pytest.mark.parametrize("kind, member, detail", [
        ("class_base", "__bases__", "'Rectangle' is not bound in the module"),
        ("class_base_arg", "__init__", "base argument 'heigth': 'heigth' is not a parameter of (self, width, height, "
                                       "tags)"),
        ("class_renamed", "__init__", "base argument 'height=height': 'height' is not a parameter of (self, width, "
                                      "length, tags)"),
        ("class_keyword_order", "__init__", "base argument 'height' follows a keyword"),
        ("class_base_refuses", "__init__", "hands 3 arguments to Rect.__init__, which refuses them: too many "
                                           "positional arguments"),
        ("class_store", "__init__", "store token '_tags=[*tag]': 'tag' is not a parameter of (self, width, height, "
                                    "tags)"),
        ("class_new", "__init__", "store token '_tags=tags|Tags()': 'Tags' is not bound in the module"),
        ("class_test", "__init__", "store token '_tags=~|[]': '~' is not a value of the call for '|' to test"),
        ("class_member", "__init__", "store of '_label': 'Kind.ROUND' is not an attribute of Box"),
        ("class_hook", "__init__", "after_base: 'widht' is not a hook of the module's table"),
        ("class_hook_uses", "__init__", "hook 'deep': 'depth' is not a parameter of (self, width, height, tags)"),
        ("class_added_later", "__init__", "hook 'read_area': 'area' is added by a step that runs after it is read"),
        ("class_added_base", "__init__", "base argument 'height=area': 'area' is added by a step that runs after it "
                                         "is read"),
        ("class_property", "depth", "the property: 'depth' is not a parameter that Box keeps"),
        ("class_default", "tags", "the default: 'Kind.ROUND' is not an attribute of Box"),
        ("class_field", "_serialize", "field 'depth': 'depth' is neither stored by Box nor an attribute of it"),
        ("class_stars", "_serialize", "key '*' writes the parameters that Box.__init__ stores, and it stores none"),
    ])
    def test_a_name_that_does_not_exist_fails_naming_module_class_and_member(self, kind, member, detail):
        with pytest.raises(ImportError) as caught:
            lc.declare_class(kind)
        assert str(caught.value) == f"quenyx._layercheck: Box.{member}: {detail}"

    def test_a_class_that_two_rows_declare_fails_naming_both_rows(self):
        with pytest.raises(ImportError) as caught:
            lc.declare_class("class_twice")
        assert str(caught.value) == ("quenyx._layercheck: Box: class: 'Box' is declared twice (rows 1 and 2 of the "
                                     "module's class rows)")

    def test_a_hook_adds_and_sets_values_that_the_stores_then_take(self):
        box = lc.declare_class("class_added")(2.0, 3.0)
        assert (box.width, box.height, box._area, box._half) == (2.0, 3.0, 6.0, 1.5)
        # width reaches the record only through the area that the hook adds from it
        assert box._serialize() == {"area": 6.0, "height": 1.5, "tags": []}
        with pytest.raises(ValueError, match="^width must not be negative$"):
            lc.declare_class("class_added")(-1.0, 3.0)


class TestWrittenParameters:
    """Every parameter of a class row's constructor reaches a key of its record, or the row says
    why not; a parameter left out without a reason, or a reason that does not hold, fails the
    import naming the record."""

    def test_a_record_written_by_hand_is_a_reason_that_holds(self):
        box = lc.declare_class("class_by_hand")(2.0, 3.0, ["a"])
        assert box._serialize() == {"tags": ["a"]}

    @pytest.mark.parametrize("kind, detail", [
        ("class_unwritten", "parameter: 'tags' is kept in '_tags', which no key of the record reads"),
        ("class_unstored", "parameter: 'tags' is neither kept nor handed on, and the row gives no reason"),
        ("class_unwritten_base", "parameter: 'width' is handed on to Rect.__init__, which no row makes, and the row "
                                 "gives no reason to leave it out"),
        ("class_reason_written", "unwritten: 'tags' is written by a key of the record"),
        ("class_reason_base", "unwritten: 'tags' is not handed on to a base that no row makes"),
        ("class_reason_row", "unwritten: 'tags' is left to a record written by hand, and Box._serialize is a row's"),
        ("class_reason_none", "unwritten: 'tags' is left to a record written by hand, and Box has none"),
        ("class_reason_name", "unwritten: 'heigth' is not a parameter of (self, width, height, tags)"),
    ])
    def test_a_parameter_that_the_record_leaves_out_fails_naming_it(self, kind, detail):
        with pytest.raises(ImportError) as caught:
            lc.declare_class(kind)
        assert str(caught.value) == f"quenyx._layercheck: Box._serialize: {detail}"


class TestFactoryRows:
    """A builder's methods made from rows: checks against the builder's lists, the class made, the
    list that receives it, its number and name; each name resolved when the row is built."""

    def test_the_rows_make_the_methods(self):
        shelf_type = lc.declare_factory("factory_row")
        assert str(inspect.signature(shelf_type.add_tag)) == "(self, value=None, *, name: 'str' = None) -> 'Tag'"
        assert shelf_type.add_tag.__doc__ == "Adds a tag."
        assert shelf_type.add_tag.__qualname__ == "Shelf.add_tag"
        assert inspect.signature(shelf_type.add_each).parameters["limit"].default == lc.Tag.LIMIT
        shelf = shelf_type()
        shelf._values.append(3)
        first, second = shelf.add_tag(3), shelf.add_tag(name="own")
        assert [(t.number, t.name, t.value) for t in shelf._tags] == [(1, "T1", 3), (2, "own", None)]
        assert shelf._tags == [first, second] and shelf.count() == 2
        shelf._known["a"] = 5
        third = shelf.add_each([5])
        assert (type(third), third.number, third.name, third.value) == (lc.Tag, 3, "E3", [5])

    @pytest.mark.parametrize("call, message", [
        (lambda shelf: shelf.add_tag(4), "Value not on the shelf"),
        (lambda shelf: shelf.add_each([]), "no values"),
        (lambda shelf: shelf.add_each([5, 6]), "One or more values not known"),
    ])
    def test_a_check_that_fails_raises_its_message_and_adds_nothing(self, call, message):
        shelf = lc.declare_factory("factory_row")()
        shelf._values.append(3)
        shelf._known["a"] = 5
        with pytest.raises(ValueError, match=f"^{message}$"):
            call(shelf)
        assert shelf._tags == []

    def test_the_class_is_read_as_a_global_at_the_call(self, monkeypatch):
        shelf = lc.declare_factory("factory_row")()
        monkeypatch.setattr(lc, "Tag", lambda number, name, value: (number, name, value))
        assert shelf.add_tag() == (1, "T1", None)

    @pytest.mark.parametrize("kind, member, detail", [
        ("factory_check", "add_tag", "check '?valeu': 'valeu' is not a parameter of (self, value, name)"),
        ("factory_check_list", "add_tag", "check '?value': '_valeus' is not a list of Shelf"),
        ("factory_list", "add_tag", "list: '_tag' is not a list of Shelf"),
        ("factory_makes", "add_tag", "makes: 'Tags' is not bound in the module"),
        ("factory_argument", "add_tag", "argument 'valeu': 'valeu' is not a parameter of (self, value, name)"),
        ("factory_keyword_order", "add_each", "argument 'name' follows a keyword"),
        ("factory_naming", "add_each", "naming 'E': 'name' is not a parameter of (self, values, limit)"),
        ("factory_default", "add_each", "default 'LIMIT': 'Tag.LIMITS' is not bound in the module"),
        ("factory_body", "add_each", "the body's parameters (self, value) are not the signature's (self, values): "
                                     "parameter 2 is 'values' in the signature, 'value' in the body"),
        ("factory_flag", "add_tag", "flag 'as_tag': only a row with a body has typed variants"),
        ("factory_unmade", "add_counter", "makes: a row without a body names the class that it makes"),
        ("factory_hands_none", "add_tag", "body: a body that makes Tag makes it with declared::make and returns the "
                                          "Made of its QX_HANDED struct"),
        # A check row gives its value, list and message (or a named body): what the compiler cannot
        # see, a field set to nullptr at run time, fails the import.
        ("factory_check_no_value", "add_tag", "check 1: the row gives no value (a check is a value, a list and a "
                                              "message, or a named body)"),
        ("factory_check_no_list", "add_tag", "check '?value': the row gives no list (a check is a value, a list and "
                                             "a message, or a named body)"),
        ("factory_check_no_message", "add_tag", "check '?value': the row gives no message (a check is a value, a "
                                                "list and a message, or a named body)"),
        ("factory_check_both", "add_each", "check 'values': a check is a membership or a named body, not both"),
        ("factory_makes_path", "add_counter", "makes: 'Counter.__base__' is an attribute path, not the name of a "
                                              "class of the module"),
        ("factory_hands_path", "add_tag", "makes: 'Counter.__base__' is an attribute path, not the name of a class "
                                          "of the module"),
        ("factory_twice", "add_tag", "factory: 'add_tag' is declared twice (rows 1 and 5 of the factory rows)"),
    ])
    def test_a_name_that_does_not_exist_fails_naming_module_class_and_member(self, kind, member, detail):
        with pytest.raises(ImportError) as caught:
            lc.declare_factory(kind)
        assert str(caught.value) == f"quenyx._layercheck: Shelf.{member}: {detail}"

    # Every factory is compared with the class that it makes: both take the same parameters (Tag's
    # number apart), a made factory hands each on (by position in the class's order), and a
    # hand-written one hands the class its parameters through the QX_HANDED struct of the Made that
    # its body returns. Tag names add_tag as its factory; Counter names none, and add_counter is
    # compared all the same, also when hand-written: a row that makes a class names it. add_each,
    # whose row says its parameters are its own, is not compared.
    @pytest.mark.parametrize("kind, member, detail", [
        ("factory_lacks_parameter", "add_tag", "parameter: 'value' is a parameter of Tag.__init__, not of (self, "
                                               "name)"),
        ("factory_body_lacks_parameter", "add_tag", "parameter: 'value' is a parameter of Tag.__init__, not of "
                                                    "(self, name)"),
        ("factory_extra_parameter", "add_tag", "parameter: 'colour' is not a parameter of Tag.__init__ (self, "
                                               "number, name, value)"),
        ("factory_position", "add_tag", "hands 'value' by position 2, where Tag.__init__ takes 'name'"),
        ("factory_beyond", "add_tag", "hands 'value' by position 4, where Tag.__init__ takes 3 arguments by "
                                      "position"),
        ("factory_undocumented", "add_counter", "hands 'label' by position 2, where Counter.__init__ takes 'unit'"),
        ("factory_dropped", "add_counter", "args: 'label' is handed on by no argument, and Counter.__init__ takes "
                                           "it"),
        ("factory_makes_other", "add_tag", "Tag.__init__ names it as its factory, which makes Counter"),
        ("factory_hands_unnamed", "add_tag", "Tag.__init__ names it as its factory, and its row names no class "
                                             "that it makes"),
        ("factory_hands_short", "add_tag", "hands: 'value' is a parameter of Tag.__init__, not of TagArgsShort "
                                           "(number, name)"),
        ("factory_hands_order", "add_tag", "hands: TagArgsOutOfOrder hands (name, number, value) by position, where "
                                           "Tag.__init__ takes (number, name, value)"),
        ("factory_hands_keyword", "add_tag", "hands: TagArgsByKeyword hands (number, name) by position, where "
                                             "Tag.__init__ takes (number, name, value)"),
        ("factory_counter_unnamed", "add_counter", "makes: its body returns what declared::make made of "
                                                   "CounterArgs, and the row names no class that it makes"),
        ("factory_counter_direct", "add_counter", "makes: the row returns Counter, a class of the module, and names "
                                                  "no class that it makes"),
    ])
    def test_a_factory_that_does_not_take_its_class_parameters_fails_naming_them(self, kind, member, detail):
        with pytest.raises(ImportError) as caught:
            lc.declare_factory(kind)
        assert str(caught.value) == f"quenyx._layercheck: Shelf.{member}: {detail}"

    def test_a_hand_written_factory_hands_its_class_the_fields_of_its_struct(self):
        shelf = lc.declare_factory("factory_hands")()
        tag = shelf.add_tag(5, name="n")
        assert shelf._tags == [tag] and (type(tag), tag.number, tag.name, tag.value) == (lc.Tag, 1, "n", 5)
        counter = lc.declare_factory("factory_row")().add_counter(2, label="x")
        assert (counter.value, counter.unit, counter.label) == (2, "m", "x")
        counter = lc.declare_factory("factory_counter")().add_counter(2, label="x")
        assert (type(counter), counter.value, counter.unit, counter.label) == (lc.Counter, 2, "m", "x")


class TestDocumentRows:
    """A builder's document reads each of its lists under a key, or writes a list's objects inside
    those that hold them; a list that it leaves out fails the import."""

    def test_a_document_that_reads_every_list_passes(self):
        assert lc.declare_document("document") is None

    @pytest.mark.parametrize("kind, detail", [
        ("document_unread", "list: '_values' is read by no key of the document"),
        ("document_key", "key 'values': '_valeus' is not a list of Shelf"),
        ("document_inside", "written inside its holders: '_prats' is not a list of Shelf"),
        ("document_key_twice", "key: 'tags' is declared twice (rows 1 and 4 of the document)"),
    ])
    def test_a_list_that_the_document_leaves_out_fails_naming_it(self, kind, detail):
        with pytest.raises(ImportError) as caught:
            lc.declare_document(kind)
        assert str(caught.value) == f"quenyx._layercheck: Shelf._serialize: {detail}"

    # Shelf.tags shows the Tag objects of _tags, which add_tag fills; Shelf.values the Counter
    # objects of _values, which add_counter fills.
    @pytest.mark.parametrize("kind, member, detail", [
        ("document_view", "labels", "view: '_labels' is not a list of Shelf"),
        ("document_view_holds", "add_tag", "list: '_tags' holds the Counter objects of Shelf.tags, and Tag is no "
                                           "kind of Counter"),
        ("document_view_class", "tags", "view: 'Tags' is not bound in the module"),
        ("document_list_twice", "__init__", "list: '_tags' is declared twice (rows 1 and 4 of the lists)"),
    ])
    def test_a_view_of_no_list_or_of_other_objects_fails_naming_it(self, kind, member, detail):
        with pytest.raises(ImportError) as caught:
            lc.declare_document(kind)
        assert str(caught.value) == f"quenyx._layercheck: Shelf.{member}: {detail}"


class TestWorkerRows:
    """A worker analysis made from its row (src/common/workers): the texts that the row must give,
    its base, and its worker messages, each checked when the row is built."""

    def test_a_row_that_gives_what_it_must_makes_the_analysis(self):
        from quenyx.external.farwork import Farwork

        analysis = lc.declare_worker("worker")
        assert analysis.__name__ == "CheckAnalysis" and analysis.__bases__ == (Farwork,)
        with pytest.raises(errors.ExecutionError, match="^The check stopped$"):
            analysis._handle_execution_error(None, "CHECK stopped")
        assert lc.declare_worker("worker_ravezer").__name__ == "CheckAnalysis"

    @pytest.mark.parametrize("kind, detail", [
        ("worker_no_class", "the worker row gives no class_name"),
        ("worker_no_queue", "CheckAnalysis: the row gives no queue"),
        ("worker_ravezer_no_program", "CheckAnalysis: the row gives no program"),
        ("worker_ravezer_no_extension_doc", "CheckAnalysis: the row gives no extension_doc"),
        ("worker_no_farwork", "CheckAnalysis.__bases__: 'Farwork' is not a class bound in the module"),
        ("worker_no_message", "CheckAnalysis._handle_execution_error: message 2: the row gives no message"),
        ("worker_no_text", "CheckAnalysis._handle_execution_error: message 'CHECK stopped': the row gives no text"),
        ("worker_message_twice", "CheckAnalysis._handle_execution_error: message: 'CHECK failed' is declared twice "
                                 "(rows 1 and 3 of the messages)"),
    ])
    def test_a_row_that_leaves_out_or_repeats_what_it_gives_fails_naming_it(self, kind, detail):
        with pytest.raises(ImportError) as caught:
            lc.declare_worker(kind)
        assert str(caught.value) == f"quenyx._layercheck: {detail}"


class TestNestedEnumerations:
    def test_rows_are_nested_in_their_owner(self):
        box = lc.declare_enums("enums")
        assert [m.name for m in box.Kind] == ["ROUND", "SQUARE"] and box.Kind.__qualname__ == "Box.Kind"

    def test_a_misspelt_owner_fails_naming_module_owner_and_enumeration(self):
        with pytest.raises(ImportError) as caught:
            lc.declare_enums("enum_owner")
        assert str(caught.value) == ("quenyx._layercheck: Boxx.Kind: the enumeration's owner: 'Boxx' is not a class "
                                     "of the module")
