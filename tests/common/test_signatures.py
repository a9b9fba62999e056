"""A function made from a signature text is the function that a def statement of that text makes
(with postponed annotations), whichever way the layer reads the text."""

import __future__
import inspect
import typing

import pytest

from quenyx import _layercheck as lc

SIGNATURES = [
    "()",
    "(self)",
    "(self, name: str, size: int = 0, *, default: str = None) -> None",
    "(value, /, scale: float = 1.0, *extra, label: str = 'x', flag: 'Marker' = DEFAULT_FLAG, **options) -> dict",
    "(a, b, /)",
    "(a, b=2, /, c=3, *, d, e=5, **kw)",
    "(*args, **kwargs)",
    "(self, *args, key=1, **kw)",
    "(self, *, key: Optional[Dict[str,List[ int ]]] = None) -> Tuple[int, ...]",
    "(x: Callable[[int, str], None], y: Literal['a', \"b\", 1], z: Callable[[], Any]) -> int|None",
    "(x: \"it's\", y: 'say \"hi\"' = \"it's\", z: 'a' | None = 'a_name')",
    "(x: a.b.C[int], y: List[ 'Foo' ]  =  -1, z: float = -0.5, w=1e-9, v=(), u=-0, t=2.50, s=0)",
    "(x=True, y=False, z=None, u='', t=12345678901234567890)",
    "(self, x: Optional['Kind'] = None, *items: int, **extra: Any) -> Iterator['Shape']",
    "(p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11, *, k0, k1=1)",
    # Forms that the compiler reads.
    "(x=[], y={}, z=(1, 2), w=-(3))",
    "(x: Dict[str, int] = dict(), y=0x10, z=1_000, u=1., v=0o7, t=1j)",
    "(x: int = Marker, y: (int) = None, z: lambda: 1 = None)",
    "(x: r'raw', y=b'bytes', z='\\t', w='''a''', v='a' 'b', u='\u00e9')",
    "(a, b, /, c, *d: 'x', e: 1.5, f: -1, **g)",
    "(x: X[a, b,] = None, y: Y[a,] = None, z: [a,] = None, w: X[a][b].c = None)",
]

CALLS = [
    ((), {}),
    ((1,), {}),
    ((1, 2), {}),
    ((1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13), {}),
    ((1,), {"x": 2}),
    ((), {"a": 1, "b": 2, "c": 3, "d": 4, "k0": 5, "key": 6}),
    ((1, 2), {"self": 3, "name": "n", "zz": 1}),
]

FLAG_BITS = inspect.CO_VARARGS | inspect.CO_VARKEYWORDS | inspect.CO_GENERATOR


def reference(name, signature, generator=False):
    """The function that a def statement of the text gives, with the layer's qualified name."""
    passed = "(" + "".join(p + ", " for p in signature_of(signature)) + ")"
    body = f"yield from {passed}" if generator else f"return {passed}"
    namespace = {"__name__": "quenyx._layercheck", "DEFAULT_FLAG": lc.DEFAULT_FLAG, "Marker": lc.Marker}
    code = compile(f"def {name}{signature}:\n    {body}\n", "<quenyx._layercheck>", "exec",
                   __future__.annotations.compiler_flag, True)
    exec(code, namespace)
    f = namespace[name]
    f.__qualname__ = "Holder." + name
    f.__code__ = f.__code__.replace(co_qualname=f.__qualname__)
    return f


def signature_of(signature):
    namespace = {"DEFAULT_FLAG": None, "Marker": None}
    exec(compile(f"def f{signature}: pass", "<text>", "exec", __future__.annotations.compiler_flag, True), namespace)
    return list(inspect.signature(namespace["f"]).parameters)


def outcome(f, args, kwargs):
    try:
        result = f(*args, **kwargs)
        return ("result", list(result) if inspect.isgenerator(result) else result)
    except TypeError as e:
        return ("TypeError", str(e))


def assert_same_function(made, ref):
    for attr in ("__name__", "__qualname__", "__module__", "__doc__", "__defaults__", "__kwdefaults__"):
        assert getattr(made, attr) == getattr(ref, attr), attr
    for attr in ("__defaults__", "__kwdefaults__"):
        values = getattr(made, attr) or ()
        expected = getattr(ref, attr) or ()
        if isinstance(values, dict):
            assert list(values) == list(expected)
            values, expected = list(values.values()), list(expected.values())
        assert [type(v) for v in values] == [type(v) for v in expected], attr
    assert list(made.__annotations__.items()) == list(ref.__annotations__.items())
    assert str(inspect.signature(made)) == str(inspect.signature(ref))
    for attr in ("co_name", "co_qualname", "co_filename", "co_argcount", "co_posonlyargcount", "co_kwonlyargcount",
                 "co_varnames"):
        assert getattr(made.__code__, attr) == getattr(ref.__code__, attr), attr
    assert made.__code__.co_flags & FLAG_BITS == ref.__code__.co_flags & FLAG_BITS
    assert made.__globals__ is vars(lc)
    assert made.__builtins__ is ref.__builtins__


@pytest.mark.parametrize("signature", SIGNATURES)
def test_made_like_a_def_statement(signature):
    made, ref = lc.make("f", signature), reference("f", signature)
    assert_same_function(made, ref)
    for args, kwargs in CALLS:
        assert outcome(made, args, kwargs) == outcome(ref, args, kwargs), (args, kwargs)


@pytest.mark.parametrize("signature", ["(a, *rest, k=1)", "()", "(*, k: int = 2, **kw)"])
def test_generator_functions(signature):
    made, ref = lc.make("g", signature, True), reference("g", signature, True)
    assert_same_function(made, ref)
    for args, kwargs in CALLS:
        assert outcome(made, args, kwargs) == outcome(ref, args, kwargs), (args, kwargs)


def test_functions_of_one_template_keep_their_own_names_and_defaults():
    first, second = lc.make("first", "(a, b=1)"), lc.make("second", "(x, /, *, y: int = 2)")
    assert (first.__name__, first.__code__.co_varnames, first.__defaults__) == ("first", ("a", "b"), (1,))
    assert (second.__name__, second.__code__.co_varnames, second.__kwdefaults__) == ("second", ("x", "y"), {"y": 2})
    assert first(5) == (5, 1) and second(6) == (6, 2)
    with pytest.raises(TypeError, match=r"Holder\.second\(\) takes 1 positional argument but 2 were given"):
        second(1, 2)


@pytest.mark.parametrize("name, signature", [
    ("f", "(a=1, b)"),
    ("f", "(a, a)"),
    ("f", "(a, *, a)"),
    ("f", "(*, **kw)"),
    ("f", "(a, *)"),
    ("f", "(/, a)"),
    ("f", "(a, /, /)"),
    ("f", "(*, a, /)"),
    ("f", "(*a, *b)"),
    ("f", "(**kw, a)"),
    ("f", "(class)"),
    ("f", "(__debug__)"),
    ("f", "(*a=1)"),
    ("f", "(a: )"),
    ("f", "(a,,)"),
    ("f", "(a) ->"),
    ("f", "(a) -> int int"),
    ("f", "(a=01)"),
    ("class", "()"),
])
def test_invalid_texts_raise_the_compilers_syntax_error(name, signature):
    with pytest.raises(SyntaxError):
        reference(name, signature)
    with pytest.raises(SyntaxError):
        lc.make(name, signature)


def test_typed_variants_are_the_functions_overloads_in_their_order():
    variants = ["(value, *, as_text: Literal[False] = False) -> int", "(value, *, as_text: Literal[True]) -> str",
                "(value, *, as_text: bool = False) -> Union[int, str]"]
    made = lc.make("pick", "(value, *, as_text: bool = False) -> Union[int, str]", overloads=variants)
    found = typing.get_overloads(made)
    assert [str(inspect.signature(f)) for f in found] == [str(inspect.signature(reference("pick", v))) for v in variants]
    assert {(f.__module__, f.__qualname__) for f in found} == {("quenyx._layercheck", "Holder.pick")}
    assert made(3, as_text=True) == (3, True)  # the function runs its body
    with pytest.raises(NotImplementedError, match="^a typed variant of an overloaded function"):
        found[1](3, as_text=True)
    assert typing.get_overloads(lc.make("plain", "(value)")) == []


@pytest.mark.parametrize("variant, names", [
    ("(value, *, text: bool) -> str", "value, text"),
    ("(*, as_text: bool) -> str", "as_text"),
    ("(as_text, value) -> str", "as_text, value"),
])
def test_a_variant_names_the_parameters_of_the_function(variant, names):
    with pytest.raises(ImportError) as caught:
        lc.make("other", "(value, *, as_text: bool = False)", overloads=[variant])
    assert str(caught.value) == (f"quenyx._layercheck: Holder.other: the overload {variant} names the parameters "
                                 f"({names}), not the function's (value, as_text)")


@pytest.mark.parametrize("signature, flag, variants", [
    ("(self, key: str = 'a', *, as_file: bool = False) -> Optional[Union[BytesIO, File]]",
     ("as_file", "Optional[BytesIO]", "Optional[File]"),
     ["(self, key: str = 'a', *, as_file: Literal[False] = False) -> Optional[BytesIO]",
      "(self, key: str = 'a', *, as_file: Literal[True]) -> Optional[File]"]),
    # The default True first; a name that ends another's (`as_file` in `keep_as_file`) is not the flag.
    ("(self, *, keep_as_file: bool = True, as_file: bool = True) -> Union[dict, Data]", ("as_file", "dict", "Data"),
     ["(self, *, keep_as_file: bool = True, as_file: Literal[True] = True) -> Data",
      "(self, *, keep_as_file: bool = True, as_file: Literal[False]) -> dict"]),
    ("(as_file: bool = False, *, size: int = 0) -> Union[str, File]", ("as_file", "str", "File"),
     ["(as_file: Literal[False] = False, *, size: int = 0) -> str", "(as_file: Literal[True], *, size: int = 0) -> File"]),
])
def test_a_flag_gives_a_variant_per_value_then_the_function(signature, flag, variants):
    found = typing.get_overloads(lc.make("flagged", signature, flag=flag))
    assert [str(inspect.signature(f)) for f in found] == [
        str(inspect.signature(reference("flagged", v))) for v in [*variants, signature]]


def test_a_flag_is_the_parameter_as_the_reader_reads_it():
    # Spaced otherwise, and with a default text that holds the flag's words: the parameter itself is the flag.
    signature = "(self, note: str = ' as_file: bool = True', *, as_file:bool=False) -> Union[str, File]"
    found = typing.get_overloads(lc.make("flagged", signature, flag=("as_file", "str", "File")))
    assert [str(inspect.signature(f)) for f in found] == [str(inspect.signature(reference("flagged", v))) for v in [
        "(self, note: str = ' as_file: bool = True', *, as_file: Literal[False] = False) -> str",
        "(self, note: str = ' as_file: bool = True', *, as_file: Literal[True]) -> File", signature]]


NO_FLAG = "the signature {} has no parameter as_file: bool = False (or True) before its result annotation"


@pytest.mark.parametrize("signature, overloads, detail", [
    ("(self, as_file=False) -> File", None, NO_FLAG),  # no annotation
    ("(self, as_file: bool = None) -> File", None, NO_FLAG),  # a default of neither value
    ("(self, *, as_file: bool) -> File", None, NO_FLAG),
    ("(self, return_as_file: bool = False) -> File", None, NO_FLAG),
    ("(self, as_file: bool = False)", None, NO_FLAG),  # no result type
    ("(self, keys=[], as_file: bool = False) -> File", None,
     "the signature {} is not of the forms that the layer reads, of which a flag's variants are made"),
    # Both kinds of variants: neither wins.
    ("(self, *, as_file: bool = False) -> File", ["(self, *, as_file: bool = False) -> File"],
     "given both the variants of its flag 'as_file' and variant texts: one kind only"),
])
def test_a_flag_is_a_bool_parameter_with_a_default_before_the_result(signature, overloads, detail):
    with pytest.raises(ImportError) as caught:
        lc.make("flagged", signature, overloads=overloads, flag=("as_file", "BytesIO", "File"))
    assert str(caught.value) == "quenyx._layercheck: Holder.flagged: " + detail.format(signature)
