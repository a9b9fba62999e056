// The Python-semantics layer shared by every extension module of the kit.
//
// Classes of the kit are plain Python classes made by their metaclass; their functions are real
// Python functions generated from a signature text, whose single statement hands the bound
// arguments to a C++ body through a fast-call entry. This gives CPython's own argument binding,
// `inspect.signature`, defaults, annotations (kept as text), `__qualname__` and method binding.
#pragma once

// pybind11's object API only: pybind11.h (cpp_function, class_, module_) emits several seconds of
// code generation into every translation unit that includes it. The few files that bind C++ types
// with py::class_ or py::cpp_function include it themselves.
#include <pybind11/cast.h>
#include <pybind11/gil.h>

#ifndef PYBIND11_SIMPLE_GIL_MANAGEMENT
#error "the kit builds with PYBIND11_SIMPLE_GIL_MANAGEMENT (see CMakeLists.txt)"
#endif

#include <atomic>
#include <functional>
#include <cstddef>
#include <memory>
#include <new>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx {
namespace py = pybind11;

// A module object: what a module body binds its names into.
class Module : public py::object {
  public:
    PYBIND11_OBJECT_DEFAULT(Module, object, PyModule_Check)
};

// `importlib.import_module(name)`: a new reference to the module, imported when needed.
Module import_module(const char* name);

// The arguments of one call of a body: every parameter of the signature in declaration order
// (`self` first for methods), `*args` as a tuple and `**kwargs` as a dict, all positional.
struct Args {
    PyObject* const* v;
    Py_ssize_t n;
    py::handle operator[](Py_ssize_t i) const {
#ifndef NDEBUG
        if (i < 0 || i >= n) throw std::out_of_range("argument " + std::to_string(i) + " of " + std::to_string(n));
#endif
        return v[i];
    }
    Py_ssize_t size() const { return n; }
    bool is_none(Py_ssize_t i) const { return v[i] == Py_None; }
    // A new reference, where pybind11's operators need an object.
    py::object object(Py_ssize_t i) const { return py::reinterpret_borrow<py::object>(v[i]); }
};

// An interned name for attribute and key access: `obj.attr(QX_NAME("value"))` costs no string
// creation after its first use. Write names where they are used, with QX_NAME.
class Name {
  public:
    explicit Name(const char* text) : s_(PyUnicode_InternFromString(text)) {}
    operator py::handle() const { return s_; }
    PyObject* ptr() const { return s_; }

  private:
    PyObject* s_;  // never released: lives as long as the module
};

}  // namespace qx

// A Name given where pybind11 converts a C++ value (a call argument, `py::make_tuple`) is its
// interned string.
namespace pybind11::detail {
template <>
struct type_caster<qx::Name> {
    static handle cast(const qx::Name& name, return_value_policy, handle) { return handle(name.ptr()).inc_ref(); }
    static constexpr auto name = const_name("str");
};
}  // namespace pybind11::detail

// The interned name `text`, made on first use at this place in the code and kept for the life of
// the process: `self.attr(QX_NAME("ui_name"))`, `qx::set_item(d, QX_NAME("type"), value)`.
#define QX_NAME(text)                           \
    ([]() -> const ::qx::Name& {                \
        static const ::qx::Name qx_name_(text); \
        return qx_name_;                        \
    }())

namespace qx {

// `mapping[key] = value`; the fast path for exact dicts skips pybind11's accessor temporaries.
inline void set_item(py::handle mapping, py::handle key, py::handle value) {
    int rc = PyDict_CheckExact(mapping.ptr()) ? PyDict_SetItem(mapping.ptr(), key.ptr(), value.ptr())
                                              : PyObject_SetItem(mapping.ptr(), key.ptr(), value.ptr());
    if (rc < 0) throw py::error_already_set();
}

// Reference helpers for C-API calls: `steal` takes a new reference and throws the pending Python
// error when the call returned NULL; `borrow` adds a reference to a borrowed one.
inline py::object steal(PyObject* p) {
    if (!p) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(p);
}
inline py::object borrow(py::handle h) { return py::reinterpret_borrow<py::object>(h); }

// `tuple(iterable)`: a strong snapshot of the items. A loop whose body runs Python code (an
// attribute read, a comparison, an app callback) walks this, never the borrowed items of a list
// or dict that the code may change.
inline py::tuple snapshot(py::handle iterable) {
    return py::reinterpret_steal<py::tuple>(steal(PySequence_Tuple(iterable.ptr())).release());
}

// Python's `a <op> b` (op: Py_LT, Py_LE, Py_EQ, ...) as a truth value; an error of the comparison
// or of the truth test is raised.
inline bool compare(py::handle a, py::handle b, int op) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw py::error_already_set();
    return r != 0;
}
inline bool equal(py::handle a, py::handle b) { return compare(a, b, Py_EQ); }
inline bool less(py::handle a, py::handle b) { return compare(a, b, Py_LT); }

// Python's truth value (`bool(obj)`); an error of `__bool__`/`__len__` is raised.
inline bool truthy(py::handle obj) {
    int r = PyObject_IsTrue(obj.ptr());
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

// Python's `item in container`; an error of `__contains__` or of the iteration is raised.
inline bool contains(py::handle container, py::handle item) {
    int r = PySequence_Contains(container.ptr(), item.ptr());
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

// The parameters of a body by name, listed by hand where the signature text is made elsewhere
// (declaration tables, texts computed at import; else QX_SIGNATURE below):
// `QX_PARAMS(LabelInit, self, point, text, size_factor, color);` declares a struct of one handle per
// parameter of the signature, in its order (`*args` and `**kwargs` included; a C++ keyword takes a
// trailing underscore: `default_`). A body `py::object Label_init(const LabelInit& p)` reads
// `p.text`; the layer compares the names with the signature's when it makes the function, so that a
// mismatch fails at import, naming the member.
#define QX_PARAMS(Struct, ...)                                \
    struct Struct {                                           \
        static constexpr const char* qx_names = #__VA_ARGS__; \
        ::pybind11::handle __VA_ARGS__;                       \
    }

// The parameters of a body made from its signature, the one place where they are written:
// `QX_SIGNATURE(WidgetInit, "(self, name: str, *, default: str = None) -> None");` declares the
// struct WidgetInit with a handle per parameter, as QX_PARAMS does (here `self, name, default_`),
// and the text, which `.def({"__init__", Widget_init})` takes from the body. The build's generator
// (scripts/qx_signatures.py) reads every QX_SIGNATURE of a module with Python's parser and writes
// the fields into `qx_signatures.h` (one per source, or one per module in a unity build), included
// by the sources after qx.h; a struct name it has not seen fails to compile on QX_NAMES_<Struct>.
#define QX_SIGNATURE(Struct, text)                                 \
    struct Struct {                                                \
        static constexpr const char* qx_signature = text;          \
        static constexpr const char* qx_names = QX_NAMES_##Struct; \
        QX_FIELDS_##Struct                                         \
    }

// The parameters of properties: a getter reads `self`, a setter `self` and `value`; a function of
// no parameters reads NoParams.
QX_PARAMS(Self, self);
QX_PARAMS(SelfValue, self, value);
struct NoParams {
    static constexpr const char* qx_names = "";
};

namespace params_detail {
constexpr size_t count(const char* names) {
    if (!*names) return 0;
    size_t n = 1;
    for (; *names; ++names) n += *names == ',';
    return n;
}
template <class P, size_t... I>
P make(Args a, std::index_sequence<I...>) {
    return P{a[I]...};
}
}  // namespace params_detail

// A body returns the call's result; an empty object stands for None. It receives its parameters
// by name (a struct of QX_SIGNATURE or QX_PARAMS), or as the positional view Args: the latter only for
// the bodies of declaration tables, whose builders compute each position from a name.
using PositionalBody = py::object (*)(Args);

class Body {
  public:
    Body() = default;
    Body(std::nullptr_t) {}
    Body(PositionalBody f) : call_(&call_positional), fn_(reinterpret_cast<void (*)()>(f)) {}
    // The result may be a kind of py::object (a hand-written factory's declared::Made).
    template <class P, class R>
        requires std::is_base_of_v<py::object, R>
    Body(R (*f)(const P&)) : call_(&call_named<P, R>), fn_(reinterpret_cast<void (*)()>(f)), names_(P::qx_names) {
        static_assert(std::is_empty_v<P> || sizeof(P) == params_detail::count(P::qx_names) * sizeof(py::handle),
                      "a parameter struct holds handles only");
        static_assert(sizeof(R) == sizeof(py::object), "a body's result is an object");
    }

    py::object operator()(Args a) const { return call_(fn_, a); }
    explicit operator bool() const { return fn_ != nullptr; }
    bool operator==(const Body& other) const { return fn_ == other.fn_; }
    // The parameter names that the body reads, as declared ("self, value"); null for Args.
    const char* names() const { return names_; }

  private:
    using Call = py::object (*)(void (*)(), Args);
    static py::object call_positional(void (*f)(), Args a) { return reinterpret_cast<PositionalBody>(f)(a); }
    template <class P, class R>
    static py::object call_named(void (*f)(), Args a) {
        constexpr size_t n = params_detail::count(P::qx_names);
        return reinterpret_cast<R (*)(const P&)>(f)(params_detail::make<P>(a, std::make_index_sequence<n>()));
    }
    Call call_ = nullptr;
    void (*fn_)() = nullptr;
    const char* names_ = nullptr;
};

// The body of an abstract member that does nothing of its own: returns None.
inline py::object abstract_body(Args) { return py::none(); }

// Objects named in a signature's default values, e.g. {"BLACK", color} for "(self, color=BLACK)".
// Each object is bound once, so every call that leaves the argument out gets the same object.
using Defaults = std::vector<std::pair<std::string, py::object>>;

// A parameter `name: bool = False` (or `= True`) whose value decides a function's result type:
// the type for each value, e.g. {"as_file", "Optional[BytesIO]", "Optional[File]"}.
struct Flag {
    const char* name = nullptr;
    const char* if_false = nullptr;
    const char* if_true = nullptr;
};

// One function declaration: name, signature text "(self, a: int, *, b: str = None) -> dict",
// body and documentation.
// `{name, body, ...}` takes the signature of a body whose struct was declared with QX_SIGNATURE.
struct Fn {
    Fn(const char* name, const char* signature, Body body, const char* doc = nullptr, Defaults defaults = {},
       bool generator = false)
        : name(name), signature(signature), body(body), doc(doc), defaults(std::move(defaults)), generator(generator) {}
    template <class P>
        requires requires { P::qx_signature; }
    Fn(const char* name, py::object (*body)(const P&), const char* doc = nullptr, Defaults defaults = {},
       bool generator = false)
        : Fn(name, P::qx_signature, body, doc, std::move(defaults), generator) {}

    // The same function with typed variants for the type checkers, where an argument decides the
    // result's type (a flag's `Literal` values): each a signature text that names the function's
    // parameters in its order. They are registered as `typing.overload` registers the variants
    // written above a function, so that `typing.get_overloads(f)` gives them in order (the stubs
    // write them as `@overload`); calling one raises NotImplementedError.
    Fn overloaded(std::vector<std::string> signatures) const {
        Fn fn = *this;
        fn.overloads = std::move(signatures);
        return fn;
    }
    // The variants of a `flag` that decides the result: the signature with the flag as the
    // `Literal` of its default (kept) and the flag's type for it, then as the other value's
    // (without a default: the flag is keyword-only or follows parameters without defaults),
    // then the signature itself, for a flag known at run time only. A signature without the
    // flag fails the import.
    Fn overloaded(const Flag& flag) const {
        Fn fn = *this;
        fn.flag = flag;
        return fn;
    }

    const char* name;
    const char* signature;
    Body body;
    const char* doc = nullptr;
    Defaults defaults = {};
    // A generator function: the body returns an iterator, which the generated generator
    // delegates to (`yield from`), so that nothing runs until the first item is asked for.
    bool generator = false;
    std::vector<std::string> overloads = {};
    Flag flag = {};
};

// A real Python function with the declared signature. `qualname` defaults to the name;
// `module` is the module object or name whose `__name__` becomes the function's `__module__`.
py::object function(py::handle module, const Fn& fn, const std::string& qualname = "");

// A function like `function` whose body receives `bound` first, before the parameters: what a
// decorator written in C++ keeps of the function it wraps ("(*args, **kwargs)" gets
// Args{bound, args, kwargs}).
py::object closure(py::handle module, const Fn& fn, py::handle bound, const std::string& qualname = "");

// The parameter names of a signature text in declaration order: `self`, `*args` and `**kwargs`
// included (without their stars), the markers "/" and "*" left out.
std::vector<std::string> parameter_names(const std::string& signature);
// Raises the ImportError of `function` unless `body` reads the parameters of `signature` by their
// names (with `leading`, its first ones; a positional body passes): for a named body that a
// table-made function runs within its own.
void check_body(py::handle module, const std::string& qualname, const Body& body, const std::string& signature,
                bool leading = false);

// The namespace of a module, given as the module or as its name (found in sys.modules, where a
// module being executed already is).
py::dict module_namespace(py::handle module);

// Defines a module-level function and binds it in the module.
py::object def(Module& m, const Fn& fn);

// `__all__ = [names...]`, in the order given. When the module body has run, every name must be
// bound in the module, or the import fails naming it.
void set_all(Module& m, const char* const* first, const char* const* last);
inline void set_all(Module& m, std::initializer_list<const char*> names) { set_all(m, names.begin(), names.end()); }
template <size_t N>
void set_all(Module& m, const char* const (&names)[N]) {
    set_all(m, names, names + N);
}

// Builds a class by calling its metaclass with (name, bases, namespace), as a class statement does
// (the namespace comes from the metaclass's `__prepare__`). Members keep their declaration order.
class Class {
  public:
    Class(py::handle module, const char* name, py::tuple bases = py::tuple(), py::handle metaclass = py::handle());
    // A class nested in `owner` (qualname "Owner.Name"); bound as the owner's attribute when
    // added with `nested`.
    Class(const Class& owner, const char* name, py::tuple bases = py::tuple(), py::handle metaclass = py::handle());

    Class& doc(const char* text);
    Class& def(const Fn& fn);                 // instance method
    Class& def_static(const Fn& fn);          // staticmethod
    Class& def_class(const Fn& fn);           // classmethod (first parameter `cls`)
    Class& def_abstract(const Fn& fn);        // abc.abstractmethod
    Class& def_abstract_class(const Fn& fn);  // abstract classmethod
    // Property from a getter "(self)" and optional setter "(self, value)" body.
    Class& property(const char* name, Body getter, Body setter = nullptr, const char* doc = nullptr,
                    bool abstract = false);
    // The same from a declared getter, whose signature carries the result annotation:
    // {"lat", "(self) -> float", body, doc}.
    Class& property(const Fn& getter, Body setter = nullptr, bool abstract = false);
    // With a declared setter as well: {"result", "(self, value: Any)", body}.
    Class& property(const Fn& getter, const Fn& setter);
    Class& attr(const char* name, py::object value);  // plain class attribute
    // Enumeration nested in this class: kind is enum.Enum or enum.IntEnum (or any Enum base);
    // members in order. Returns the enum class.
    py::object enumeration(const char* name, py::handle kind,
                           const std::vector<std::pair<const char*, py::object>>& members, const char* doc = nullptr);
    Class& nested(const char* name, py::object cls);

    const std::string& qualname() const { return qualname_; }
    py::handle module() const { return module_; }
    // Creates the class. Top-level classes are bound in the module. An annotation of its functions
    // that names a class nested in it by the bare name ("Type") gets the qualified name
    // ("Owner.Type"), which the module's namespace resolves.
    py::object build();

  private:
    py::object make(const Fn& fn) const;
    Class& typed_property(const Fn& getter, const Fn* setter, bool abstract);
    py::handle module_;
    std::string name_, qualname_;
    py::tuple bases_;
    py::object metaclass_;
    py::list items_;  // (name, value) pairs in declaration order
    bool nested_ = false;
};

// Enumeration at module level (or nested, via `qualname`), as a real enum class.
py::object enumeration(py::handle module, const char* name, py::handle kind,
                       const std::vector<std::pair<const char*, py::object>>& members, const char* doc = nullptr,
                       const std::string& qualname = "");

// Annotates every member of an enumeration, aliases included, with the enumeration's qualified
// name in quotes, as the class body `LOAD_CASE: 'LoadingType' = 1` records it.
void annotate_members(py::handle enumeration);

// ---- small helpers -------------------------------------------------------------------------

// Keeps one reference for the life of the process (class objects, cached modules); the object
// is never released, so no destructor runs at interpreter shutdown.
py::handle keep(py::object obj);

// A value made once, on first use, and kept for the life of the process, for a making that runs
// Python code (an import, a lookup, a call): `static constinit qx::Once<Table> table; return
// table.get([] { return make_table(); });` (`constinit`: no guard of its own). No lock is held
// while the value is made, for a thread may stop in the middle of a making and never come back:
// the interpreter stops a thread that wants the GIL once it is finalizing (thread_exit.cpp), and a
// lock such a thread held would make finalization wait forever where it needs the same value (a
// function-local `static`'s guard is such a lock, and it would also deadlock with the GIL). Threads
// that find no value each make one; the first one made is kept and never destroyed, the others are
// destroyed at once, with the GIL held. A making therefore does nothing but make its value, and a
// value owns what it holds (py::object, not qx::keep), so that one destroyed gives it back.
template <class T>
class Once {
  public:
    constexpr Once() = default;
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    template <class Make>
    const T& get(Make&& make) {
        if (const T* v = value_.load(std::memory_order_acquire)) return *v;
        return first(make);
    }

  private:
    // Out of line, so that the making's locals take no room in the frames of the callers, some of
    // which are levels of deep walks (nesting.h).
    template <class Make>
    [[gnu::noinline, gnu::cold]] const T& first(Make& make) {
        std::unique_ptr<T> made(new T(make()));
        const T* kept = nullptr;
        if (value_.compare_exchange_strong(kept, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
            return *made.release();
        return *kept;  // another thread's, made meanwhile; `made` is dropped
    }

    std::atomic<const T*> value_{nullptr};
};

// An object of static storage duration that is never destroyed, for one made by C++ alone (a table
// of rows, a set filled at module init): `const qx::Forever<std::vector<Row>> ROWS{{...}, {...}};
// *ROWS`, `static const qx::Forever<qx::Fn> wrapped("wrapped", "(*args)", body)`. Code that runs
// without the GIL may still be reading such an object when the main thread ends the process and
// exit() destroys the objects of static storage duration, so every one of them is trivially
// destructible: constant text a `constexpr std::string_view` or array, and anything with a
// destructor held here (or in a Once, where the making runs Python code). A text that only a
// definition reads (a docstring, which the function copies) is a plain local instead.
// scripts/check-statics.sh checks the rule with clang's -Wexit-time-destructors.
template <class T>
class Forever {
  public:
    template <class... A>
    explicit Forever(A&&... a) {
        new (storage_) T(std::forward<A>(a)...);
    }
    // The items of a container, as `T{...}` takes them.
    template <class U = T>
    explicit Forever(std::initializer_list<typename U::value_type> items) {
        new (storage_) T(items);
    }
    Forever(const Forever&) = delete;
    Forever& operator=(const Forever&) = delete;

    T& operator*() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    const T& operator*() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

// The object of `expression`, made on first use at this place in the code (see Once) and kept for
// the life of the process: `py::handle match = QX_ONCE(qx::lookup<"re">("compile")("^a"));`.
#define QX_ONCE(...)                                                         \
    ([]() -> ::pybind11::handle {                                            \
        static constinit ::qx::Once<::pybind11::object> qx_once_;            \
        return qx_once_.get([] { return ::pybind11::object(__VA_ARGS__); }); \
    }())

// `from module import names...` into `m`, with Python's ImportError for a missing name.
void import_from(Module& m, const char* module, const std::vector<const char*>& names);
// Runs `imports` with every warning ignored, and the warning filters in force before in force after,
// also when it fails; the changes that other threads make to the filters meanwhile stay. While any
// quiet import runs, in any thread, `warnings.filters` is a list that notes what the threads inside
// one change, with an ("ignore", None, Warning, None, 0) entry in front (helpers.cpp).
void without_warnings(const std::function<void()>& imports);

// ---- modules looked up after import ---------------------------------------------------------

// Every module that the kit's C++ imports by name after its modules' import (qx::import,
// qx::lookup, LazyImport; their names are checked against this table when they compile). Each
// extension module keeps the modules that its C++ looks up, as a module written in Python keeps
// the modules that it imports at its top: a lookup is served from the extension module's own
// cache, and when interpreter shutdown begins it puts there each of them that it has not looked
// up yet (later_imports.cpp), so that a kit call made first inside a finalizer finds its modules
// in every phase of shutdown. Each is loaded by the import of every kit module whose C++ looks it
// up, unless it is
// - `on_use`: a library, or a kit module, that the kit loads only when it is used: kept when
//   shutdown begins if anything loaded it before, else at shutdown the import system's own
//   ImportError, as for Python code that imports it where it is used;
// - `imported_for` a kit module, whose import does not load it: imported when shutdown begins, if
//   that kit module is loaded and nothing else loaded it.
// tests/common/test_shutdown_calls.py checks that rule for each kit module.
struct LaterImport {
    std::string_view name;
    bool on_use = false;
    std::string_view imported_for = {};
};
inline constexpr LaterImport later_imports[] = {
    {"abc"},
    {"base64"},
    {"binascii"},
    {"builtins"},
    {"codecs"},
    {"collections"},
    {"collections.abc"},
    {"copy"},
    {"dataclasses"},
    {"datetime"},
    {"enum"},
    {"functools"},
    {"gzip"},
    {"hashlib"},
    {"inspect"},
    {"io"},
    {"itertools"},
    {"json"},
    {"logging"},
    {"math"},
    {"numbers", false, "quenyx.external.tovrel"},
    {"operator"},
    {"os"},
    {"re"},
    {"time"},
    {"types"},
    {"typing"},
    {"urllib.parse"},
    {"warnings"},
    {"xml.etree.ElementTree", false, "quenyx.external.dynamo"},  // its reader's ParseError
    {"zipfile"},
    {"zlib"},
    {"munch"},
    {"quenyx.core"},
    {"quenyx.errors"},
    {"quenyx.geometry"},
    {"matplotlib.patches", true},
    {"matplotlib.pyplot", true},
    {"numpy", true},
    {"pandas", true},
    {"pandas.io.formats.excel", true},
    {"pandas.io.formats.style", true},
    {"trimesh", true},
    {"quenyx.corvane", true},
    {"quenyx.parametrization", true},
    {"quenyx.external.dynamo"},
    {"quenyx.external.farwork"},
    {"quenyx._layercheck"},
};

void module_not_in_later_imports();  // never defined: named by the compiler's error

// A module of `later_imports`, named by a literal: `qx::lookup<"json">("dumps")`.
struct ModuleName {
    template <size_t N>
    consteval ModuleName(const char (&name)[N]) : index(row_of(std::string_view(name, N - 1))) {}
    const char* c_str() const { return later_imports[index].name.data(); }

    size_t index;  // its row; public, so that a ModuleName is a template argument

  private:
    static consteval size_t row_of(std::string_view name) {
        for (size_t i = 0; i < std::size(later_imports); ++i)
            if (later_imports[i].name == name) return i;
        module_not_in_later_imports();
        return 0;
    }
};

// Notes in the extension module that its C++ looks up the module of row `index` (an array of its own: the
// static library's code is in each extension module).
bool note_later_import(size_t index);
// Set when the extension module is loaded, for each row that one of its lookups names.
template <size_t Index>
struct LaterImportNoted {
    static const bool noted;
};
template <size_t Index>
const bool LaterImportNoted<Index>::noted = note_later_import(Index);

// The module of a noted row from the extension module's cache, imported at its first lookup; the
// same where it is loaded already, else an empty handle (imports nothing). The templates below
// note their rows; lazy_imports notes its.
py::handle cached_import(ModuleName module);
py::handle cached_if_loaded(ModuleName module);
// Installs what keeps the modules of the extension module's lookups when interpreter shutdown
// begins (an atexit function); its exec slot calls it once its body has run.
void keep_later_imports_at_shutdown(const Module& m);

// Imported once, then served from the extension module's cache.
template <ModuleName M>
py::handle import() {
    static_cast<void>(LaterImportNoted<M.index>::noted);
    return cached_import(M);
}
// The module where it is loaded, else an empty handle: `if (py::handle np = qx::import_if_loaded<"numpy">())`.
template <ModuleName M>
py::handle import_if_loaded() {
    static_cast<void>(LaterImportNoted<M.index>::noted);
    return cached_if_loaded(M);
}
// `getattr(import<M>(), name)` looked up at every call, so tests and apps may replace it.
py::object attribute(py::handle obj, const char* name);
template <ModuleName M>
py::object lookup(const char* name) {
    return attribute(import<M>(), name);
}

// Names that a module binds when first read, for libraries too slow to import with it: the
// module's `__getattr__` imports {"np", "numpy"} as `import numpy as np` and {"Rectangle",
// "matplotlib.patches", true} as `from matplotlib.patches import Rectangle`, with every warning of
// the import discarded when `quiet` (as `without_warnings`). Bodies read them as any global
// (`ns[QX_NAME("np")]`). The module's import still needs each library: one that the import
// system's finders do not find (None in sys.modules included) is imported at once, in the table's
// order, so that the module's import fails with that import's own error; one already loaded is
// bound at once. With `quiet`, the filters in force before are restored on both paths.
struct LazyImport {
    const char* name;
    ModuleName module;
    bool from = false;
};
void lazy_imports(Module& m, std::vector<LazyImport> names, bool quiet);

// The kit's error types, those of `quenyx.errors`, named by the constants of qx::errors:
// `qx::raise_error(qx::errors::EntityNotFoundError, message)`. Every module checks when it loads
// that quenyx.errors has each of them, so that a type renamed there fails the import, not a raise.
struct ErrorType {
    const char* name;
};
// clang-format off
#define QX_ERROR_TYPES(X)                                                                                    \
    X(UserError) X(ModelError) X(ParsingError) X(KorvathParsingError) X(InternalError) X(ExecutionError)     \
    X(LicenseError) X(SpreadsheetError) X(WordFileError) X(EntityNotFoundError) X(EntityCreateError)         \
    X(EntityDeleteError) X(EntityReviseError) X(ResourceNotFoundError) X(PermissionDeniedError)              \
    X(ComputeError) X(BadRequestError) X(PreconditionFailedError) X(_OldExcelWorkerError) X(_ParamNotFoundError)
// clang-format on
namespace errors {
#define QX_ERROR_CONSTANT(name) inline constexpr ErrorType name{#name};
QX_ERROR_TYPES(QX_ERROR_CONSTANT)
#undef QX_ERROR_CONSTANT
}  // namespace errors

// The type itself, looked up at every call (tests and apps may replace it).
py::object error_type(ErrorType type);

// Raising, the one spelling for every error type, built-in ones included:
// `qx::raise(PyExc_ValueError, message)` is `raise ValueError(message)`; without a message,
// `raise type()`. A message is UTF-8 in which lone surrogates may stand in their three-byte form
// (see `qx::shown`). It needs the GIL: code that runs without it throws a C++ error of its own, which
// the code holding the GIL turns into a Python one.
[[noreturn]] void raise(py::handle type, const std::string& message);
[[noreturn]] void raise(py::handle type);
[[noreturn]] void raise_error(ErrorType type, const std::string& message);
[[noreturn]] void raise_error(ErrorType type);
// `raise type(message) from cause`; `cause` None gives `from None`.
[[noreturn]] void raise_from(py::handle type, const std::string& message, py::handle cause);
// The same, from an exception caught in C++ (its traceback is kept on it).
[[noreturn]] void raise_from(py::handle type, const std::string& message, const py::error_already_set& cause);
// The exception object of a caught error, with its traceback attached.
py::handle caught(const py::error_already_set& e);
// The same, with the running Python frame (the kit function whose body caught the error) put in
// front of its traceback, as the interpreter does for an exception caught in a Python body: an
// error raised by C code alone has a traceback too.
py::handle with_catching_frame(const py::error_already_set& e);
// Raises a built exception object as it is.
[[noreturn]] void raise_object(py::handle exc);
// Runs the handlers of the signals that arrived (on the main thread; elsewhere nothing) and raises
// their error (KeyboardInterrupt): between the chunks of a loop over a stream that runs no Python
// code of its own, as the interpreter does between the steps of a Python loop. GIL held.
inline void check_signals() {
    if (PyErr_CheckSignals() < 0) throw py::error_already_set();
}

// `with context as value: return body(value)`: `__enter__` and `__exit__` are found as the
// statement finds them (on the type, as special methods), with its TypeError where one is missing;
// `__exit__` sees the body's error (and may suppress it, giving None), and runs with three Nones
// when the body succeeds. While `__exit__` and the truth of its result run, the body's error is the
// exception being handled, as in the statement: an error of theirs gets it as its `__context__`.
py::object with_context(py::handle context, const std::function<py::object(py::handle value)>& body);

// Runs `step`, a Python error of it dropped (pybind11's C++ form of one too; any other exception
// passes): for a step on the way out of an error (a stream closed or put back where it was, a
// figure closed), which stays the one raised.
void quietly(const std::function<void()>& step);
// Runs `body` and gives what it returns. When it fails, with any exception (a C++ one too), `undo`
// runs quietly, and the body's exception passes on as it was. What the caller does on success
// comes after the call (`finally`), or last in `body` when a failure of it is to be undone too.
template <class Undo, class Body>
decltype(auto) on_error(Undo&& undo, Body&& body) {
    try {
        return body();
    } catch (...) {
        quietly(undo);
        throw;
    }
}
// Runs `body`, then `step`, also when the body fails: plainly after a success (its error is
// raised), quietly after a failure (on_error). Gives what the body returns.
template <class Step, class Body>
auto finally(Step&& step, Body&& body) {
    if constexpr (std::is_void_v<decltype(body())>) {
        on_error(step, body);
        step();
    } else {
        auto result = on_error(step, body);
        step();
        return result;
    }
}

// The interpreter's own dict of `name` (PyInterpreterState_GetDict), made empty on first use: state
// that every module of the kit shares, for each links a copy of this layer with statics of its own.
py::dict shared_state(const char* name);

// Process-wide state outside the kit that a call changes for its length (the warning filters of a
// quiet import, a logger's flag): `static constexpr qx::Overlapping quiet{"trimesh logger"};
// quiet.run(logger, change, restore, body)`. Of the calls that overlap, in any threads and modules,
// the first changes the state of its key (`change()` gives what it found) and the last one out
// sets that back (`restore(found)`), plainly after a success and quietly after a failure, as
// `finally`; a call that starts meanwhile finds the state changed and changes nothing. The count
// is kept under the GIL in the interpreter's `shared_state(name)`, with no lock held while Python
// code runs; `change` should run none that lets another thread in, nor `restore` before the state is
// set back (a call that starts then changes it anew).
class Overlapping {
  public:
    explicit constexpr Overlapping(const char* name) : name_(name) {}

    template <class Change, class Restore, class Body>
    auto run(py::handle key, Change&& change, Restore&& restore, Body&& body) const {
        if (join(key)) {
            try {
                changed(key, change());
            } catch (...) {
                leave(key);
                throw;
            }
        }
        return finally(
            [&] {
                if (py::object found = leave(key)) restore(py::handle(found));
            },
            body);
    }

  private:
    bool join(py::handle key) const;  // counts a call in: true for the first
    void changed(py::handle key, py::object found) const;
    py::object leave(py::handle key) const;  // counts a call out: the last one's `found`, else empty
    const char* name_;
};

// `stream.close()`, quietly.
void close_quietly(py::handle stream);
// Runs `body`, then closes `stream`, also when the body fails; then the body's error passes on, not
// one of closing.
void close_after(py::handle stream, const std::function<void()>& body);

// `a, b, c = iterable` for `count` targets, with Python's ValueError texts for a wrong count.
std::vector<py::object> unpack(py::handle iterable, size_t count);
// `[(k, v) for k, v in mapping.items()]`: the pairs as a strong snapshot, for loops whose body runs
// Python code; a pair that is not one gives Python's ValueError of the unpacking.
std::vector<std::pair<py::object, py::object>> snapshot_items(py::handle mapping);

// warnings.warn(message, category, stacklevel); the message as for `qx::raise`.
void warn(py::handle category, const std::string& message, int stacklevel = 1);

// logging.getLogger(name), cached.
py::handle logger(const char* name);

// super(cls, obj)
py::object super(py::handle cls, py::handle obj);

// Python text forms. A str that holds a lone surrogate (as os.fsdecode gives for a file name that
// is not UTF-8) has no UTF-8 form:
// - `utf8(text)` (`text` a str) raises Python's UnicodeEncodeError for it; `utf8_if` gives nothing
//   instead, for a text that is looked up among UTF-8 names and so matches none of them;
// - `str(obj)` is `utf8(str(obj))`;
// - `shown(obj)` (str(obj)) and `repr(obj)` are for messages: they never fail, keeping a lone
//   surrogate in its three-byte form, which the message functions (`raise`, `warn`) and `text`
//   turn back into the same character.
std::string utf8(py::handle text);
std::optional<std::string> utf8_if(py::handle text);
std::string str(py::handle obj);
std::string shown(py::handle obj);
std::string repr(py::handle obj);
py::str text(const std::string& s);

// True when `obj` is exactly None.
inline bool is_none(py::handle obj) { return obj.is_none(); }
inline py::object none() { return py::none(); }

// A module's namespace, read at every call as a Python module's globals are, so that classes
// find each other (and what tests replace) by their global names: `ns[QX_NAME("Soil")](...)`.
class Namespace {
  public:
    void bind(Module& m) { dict_ = m.attr("__dict__").ptr(); }
    // NameError when the name is not bound (nor bound when first read, see lazy_imports).
    py::object operator[](const Name& name) const;
    py::object operator[](const char* name) const;  // the same, for a name known at run time
    py::handle dict() const { return dict_; }

  private:
    PyObject* dict_ = nullptr;  // borrowed: modules live for ever
};

// Sets the attributes of `obj` in order: `set_attrs(p.self, {{QX_NAME("x"), p.x}, {QX_NAME("_y"), p.y}})`.
struct Attr {
    const Name& name;
    py::handle value;
};
void set_attrs(py::handle obj, std::initializer_list<Attr> attrs);

// Pauses the cyclic collector while it lives (where it was running): for code that makes millions
// of small objects that can form no cycle, each allocation counting towards a collection that
// finds nothing. App code called meanwhile runs inside a `GcResume`, with the collector in the
// app's state. A pause inside another one on the same thread leaves the outer one in charge.
class GcPause {
  public:
    GcPause() : outer_(current_) {
        if (!outer_) {
            app_enabled_ = PyGC_Disable();
            current_ = this;
        }
    }
    ~GcPause() {
        if (outer_) return;
        current_ = nullptr;
        if (app_enabled_) PyGC_Enable();
    }
    GcPause(const GcPause&) = delete;
    GcPause& operator=(const GcPause&) = delete;

  private:
    friend class GcResume;
    int app_enabled_ = 0;  // the collector's state as the app has it
    GcPause* outer_;
    static inline thread_local GcPause* current_ = nullptr;
};

// Around a call of app code (a callback, an app's override) inside a `GcPause`: the collector in
// the state the app left it, and the state that the app leaves it in kept for the pause's end.
class GcResume {
  public:
    GcResume() : pause_(GcPause::current_) {
        if (!pause_) return;
        GcPause::current_ = nullptr;
        if (pause_->app_enabled_) PyGC_Enable();
    }
    ~GcResume() {
        if (!pause_) return;
        pause_->app_enabled_ = PyGC_Disable();
        GcPause::current_ = pause_;
    }
    GcResume(const GcResume&) = delete;
    GcResume& operator=(const GcResume&) = delete;

  private:
    GcPause* pause_;
};

// The bytes of a bytes-like object (bytes, bytearray, a memoryview of bytes), held while the view
// lives; readable without the GIL.
class BytesView {
  public:
    explicit BytesView(py::handle object) {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) < 0) throw py::error_already_set();
    }
    ~BytesView() { PyBuffer_Release(&view_); }
    BytesView(const BytesView&) = delete;
    BytesView& operator=(const BytesView&) = delete;
    const char* chars() const { return static_cast<const char*>(view_.buf); }
    const unsigned char* data() const { return static_cast<const unsigned char*>(view_.buf); }
    size_t size() const { return static_cast<size_t>(view_.len); }

  private:
    Py_buffer view_;
};

// `str(value)` as one segment of a URL path, every character but letters, digits and "_.-~"
// percent-encoded ("/", "?", "#" and "%" included). An empty text or one of dots only raises
// ValueError: clients, proxies and servers read "." and ".." as steps of the path, and the HTTP
// client decodes "%2E" back to "." before it sends.
std::string path_segment(py::handle value);

// `m.<name>` for a table of names that the module binds (`__all__`, a registry): ImportError
// "<module>: <table> names '<name>', which the module does not bind" when it is not bound.
py::object named(py::handle module, const char* table, py::handle name);

// The parts joined into one text. For texts built from literals and `const char*` constants: GCC
// 12's -Warray-bounds takes a chain of `std::string + const char*` for an overflow of the first
// part's inline buffer.
std::string cat(std::initializer_list<std::string_view> parts);

// ---- types ------------------------------------------------------------------------------------

// The namespace of a class (what `cls.__dict__` shows), as a dict.
py::dict type_dict(py::handle type);
// `name` as the method resolution order of `type` finds it in the classes' namespaces, before
// any descriptor is applied (a function, a classmethod or staticmethod object, a property); an
// empty object when no class has it.
py::object type_lookup(py::handle type, py::handle name);

// The count of changes to the classes watched by `watch_class` (an attribute set or deleted on one
// of them or on a base, new bases), in any thread: a fact kept about a watched class holds while
// the count stays as it was when the fact was found. Each module counts its own.
uint64_t class_changes();
// Watches `type` so that its next change counts; false where it cannot be watched (before 3.12,
// no watcher left, or a method resolution order that holds a class that is no ancestor through its
// bases, the work of a metaclass's own `mro`, whose changes would not reach it), and then nothing
// may be kept about it.
bool watch_class(py::handle type);

#if PY_VERSION_HEX < 0x030C0000
// Where classes cannot be watched (3.11), their versions tell of changes instead: the interpreter's
// version tag of `type`, which it is given where it has none. CPython drops the tag of a class on
// any change to its attributes or bases, or to those of a class that it derives from
// (`PyType_Modified`), and the tag it gives a class next is one that it never handed out before:
// a fact kept about the class holds while it has the tag that it had when the fact was found. 0
// where there is none to be had, and where its method resolution order holds a class that is no
// ancestor through its bases (the work of a metaclass's own `mro`), whose changes would not reach it.
unsigned class_version(py::handle type);
// `type` has `version` (a class_version, 0 for none) still.
inline bool class_version_holds(py::handle type, unsigned version) {
    return version != 0 && reinterpret_cast<PyTypeObject*>(type.ptr())->tp_version_tag == version;
}
#endif

// Shortens a bytes object made by this code and not yet shared (`PyBytes_FromStringAndSize(NULL,
// n)`) to `size` bytes; on failure `bytes` is released, set to NULL and the error raised.
void shrink_new_bytes(PyObject*& bytes, Py_ssize_t size);

// ---- module entry point ----------------------------------------------------------------------

// Runs a module body in the module's exec slot; an exception of the body reaches the importer
// unchanged, where PYBIND11_MODULE would replace it by ImportError "initialization failed". The
// body runs once per process: a second import of the module (after it was removed from
// sys.modules) is served the module that the body completed.
int exec_module(PyObject* module, void (*body)(Module&), PyObject** completed);
// The create slot: the completed module, or a new one named by the import system's ModuleSpec.
PyObject* create_module(PyObject* spec, PyObject* completed);
// The module definition with those two slots, once per module.
PyObject* module_definition(PyModuleDef* def, PyModuleDef_Slot* slots, const char* name,
                            PyObject* (*create)(PyObject*, PyModuleDef*), int (*exec)(PyObject*));

}  // namespace qx

// The module's init function, in place of PYBIND11_MODULE: `QX_MODULE(parametrization, m) { ... }`.
#define QX_MODULE(name, variable)                                                                             \
    static void qx_module_body_##name(::qx::Module&);                                                         \
    static PyObject* qx_module_completed_##name = nullptr;                                                    \
    static PyObject* qx_module_create_##name(PyObject* spec, PyModuleDef*) {                                  \
        return ::qx::create_module(spec, qx_module_completed_##name);                                         \
    }                                                                                                         \
    static int qx_module_exec_##name(PyObject* module) {                                                      \
        return ::qx::exec_module(module, &qx_module_body_##name, &qx_module_completed_##name);                \
    }                                                                                                         \
    extern "C" __attribute__((visibility("default"))) PyObject* PyInit_##name() {                             \
        static PyModuleDef def;                                                                               \
        static PyModuleDef_Slot slots[4];                                                                     \
        return ::qx::module_definition(&def, slots, #name, &qx_module_create_##name, &qx_module_exec_##name); \
    }                                                                                                         \
    static void qx_module_body_##name(::qx::Module& variable)
