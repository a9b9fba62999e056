// Imports, errors, warnings, logging and other small services for the C++ bodies.
#include "qx.h"

#include <cctype>
#include <cstring>
#include <unordered_map>

namespace qx {

py::handle keep(py::object obj) { return obj.release(); }

namespace {
py::object bound(PyObject* dict, py::handle name) {
    PyObject* value = PyDict_GetItemWithError(dict, name.ptr());
    if (value) return borrow(value);
    if (PyErr_Occurred()) throw py::error_already_set();
    // A name that the module binds when first read (lazy_imports).
    PyObject* getattr = PyDict_GetItemWithError(dict, QX_NAME("__getattr__").ptr());
    if (getattr) {
        py::object hook = borrow(getattr);
        PyObject* found = PyObject_CallOneArg(hook.ptr(), name.ptr());
        if (found) return steal(found);
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
    } else if (PyErr_Occurred()) {
        throw py::error_already_set();
    }
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.ptr());
    throw py::error_already_set();
}

struct LazyTable {
    PyObject* module;  // borrowed: modules live for ever
    std::vector<LazyImport> names;
    bool quiet;
};

// `import module as name` or `from module import name` into `m`.
void load(Module& m, const LazyImport& lazy) {
    if (lazy.from)
        import_from(m, lazy.module, {lazy.name});
    else
        m.attr(lazy.name) = import_module(lazy.module);
}

// The module's `__getattr__(name)`: imports and binds a name of its table.
py::object lazy_getattr(Args a) {
    const auto& table = *static_cast<const LazyTable*>(PyCapsule_GetPointer(a[0].ptr(), nullptr));
    py::handle name = a[1];
    Module m = py::reinterpret_borrow<Module>(table.module);
    if (PyUnicode_Check(name.ptr()))
        for (const LazyImport& lazy : table.names) {
            if (PyUnicode_CompareWithASCIIString(name.ptr(), lazy.name) != 0) continue;
            if (table.quiet)
                without_warnings([&] { load(m, lazy); });
            else
                load(m, lazy);
            return m.attr(name);
        }
    py::str message("module " + qx::repr(m.attr(QX_NAME("__name__"))) + " has no attribute " + qx::repr(name));
    raise_object(borrow(PyExc_AttributeError)(message, py::arg("name") = name, py::arg("obj") = m));
}

// The ModuleSpec that the finders of sys.meta_path give for `name` (searched in `path`, a package's
// search locations, or the top level when None), or None; what the import system would load.
py::object find_spec(py::handle name, py::handle path) {
    PyObject* meta_path = PySys_GetObject("meta_path");  // borrowed
    if (!meta_path) return py::none();
    for (py::handle finder : snapshot(meta_path)) {
        py::object find = py::getattr(finder, QX_NAME("find_spec"), py::none());
        if (find.is_none()) continue;
        py::object spec = find(name, path, py::none());
        if (!spec.is_none()) return spec;
    }
    return py::none();
}

enum class Found { Loaded, Findable, Unknown };

// Whether `dotted` is in sys.modules (Loaded), or is found by the finders, with each package above
// it, without running any of them (Findable). Unknown otherwise (a None in sys.modules, no ModuleSpec, a
// parent that is no package, a finder that fails): the import itself then decides.
Found probe(const char* dotted) {
    try {
        PyObject* modules = PyImport_GetModuleDict();  // borrowed
        py::object path = py::none();
        std::string_view rest(dotted);
        std::string name;
        for (;;) {
            size_t dot = rest.find('.');
            name.append(rest.substr(0, dot));
            bool last = dot == std::string_view::npos;
            py::str key(name);
            PyObject* item = PyDict_Check(modules) ? PyDict_GetItemWithError(modules, key.ptr()) : nullptr;
            if (!item && PyErr_Occurred()) throw py::error_already_set();
            py::object loaded = item ? borrow(item) : py::object(), locations;
            if (loaded) {
                if (loaded.is_none()) return Found::Unknown;
                if (last) return Found::Loaded;
                locations = py::getattr(loaded, QX_NAME("__path__"), py::none());
            } else {
                py::object spec = find_spec(key, path);
                if (spec.is_none()) return Found::Unknown;
                if (last) return Found::Findable;
                locations = py::getattr(spec, QX_NAME("submodule_search_locations"), py::none());
            }
            if (locations.is_none()) return Found::Unknown;
            path = std::move(locations);
            name += '.';
            rest.remove_prefix(dot + 1);
        }
    } catch (py::error_already_set&) {
        return Found::Unknown;
    }
}
}  // namespace

void lazy_imports(Module& m, std::vector<LazyImport> names, bool quiet) {
    // A library that the import system cannot find fails here, with the import's own error; one
    // already loaded is bound now; the others wait for their first read.
    std::vector<LazyImport> later;
    auto sort = [&] {
        for (const LazyImport& lazy : names)
            if (probe(lazy.module) == Found::Findable)
                later.push_back(lazy);
            else
                load(m, lazy);
    };
    if (quiet)
        without_warnings(sort);
    else
        sort();
    if (later.empty()) return;
    auto* table = new LazyTable{m.ptr(), std::move(later), quiet};
    PyObject* capsule = PyCapsule_New(table, nullptr, [](PyObject* c) {
        delete static_cast<LazyTable*>(PyCapsule_GetPointer(c, nullptr));
    });
    if (!capsule) delete table;
    py::object bound = steal(capsule);
    m.attr("__getattr__") = closure(m, {"__getattr__", "(name)", lazy_getattr}, bound);
}

py::object Namespace::operator[](const Name& name) const { return bound(dict_, name); }

py::object Namespace::operator[](const char* name) const { return bound(dict_, py::str(name)); }

void set_attrs(py::handle obj, std::initializer_list<Attr> attrs) {
    for (const Attr& a : attrs)
        if (PyObject_SetAttr(obj.ptr(), a.name.ptr(), a.value.ptr()) < 0) throw py::error_already_set();
}

py::handle import(const char* module) {
    static auto* cache = new std::unordered_map<std::string, PyObject*>();
    auto it = cache->find(module);
    if (it != cache->end()) return it->second;
    py::handle m = keep(import_module(module));
    cache->emplace(module, m.ptr());
    return m;
}

void import_from(Module& m, const char* module, const std::vector<const char*>& names) {
    Module source = import_module(module);
    for (const char* name : names) {
        PyObject* value = PyObject_GetAttrString(source.ptr(), name);
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
            PyErr_Clear();
            py::object file = py::getattr(source, "__file__", py::none());
            std::string where = file.is_none() ? "unknown location" : str(file);
            py::dict details;
            details["name"] = py::str(module);
            details["path"] = file;
            py::str message("cannot import name '" + std::string(name) + "' from '" + module + "' (" + where + ")");
            raise_object(borrow(PyExc_ImportError)(message, **details));
        }
        m.attr(name) = py::reinterpret_steal<py::object>(value);
    }
}

void without_warnings(const std::function<void()>& imports) {
    py::object guard = lookup("warnings", "catch_warnings")();
    guard.attr(QX_NAME("__enter__"))();
    try {
        lookup("warnings", "simplefilter")("ignore");
        imports();
    } catch (py::error_already_set& e) {
        guard.attr(QX_NAME("__exit__"))(e.type(), e.value(), e.trace() ? borrow(e.trace()) : py::none());
        throw;
    } catch (...) {
        guard.attr(QX_NAME("__exit__"))(py::none(), py::none(), py::none());
        throw;
    }
    guard.attr(QX_NAME("__exit__"))(py::none(), py::none(), py::none());
}

py::object lookup(const char* module, const char* name) { return import(module).attr(name); }

py::object error_type(ErrorType type) { return lookup("quenyx.errors", type.name); }

void raise_object(py::handle exc) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

void raise(py::handle type, const std::string& message) { raise_object(type(text(message))); }

void raise(py::handle type) { raise_object(type()); }

void raise_error(ErrorType type, const std::string& message) { raise(error_type(type), message); }

void raise_error(ErrorType type) { raise(error_type(type)); }

void raise_from(py::handle type, const std::string& message, py::handle cause) {
    py::object exc = type(text(message));
    if (cause.is_none()) {
        exc.attr(QX_NAME("__cause__")) = py::none();
    } else {
        exc.attr(QX_NAME("__cause__")) = cause;
        exc.attr(QX_NAME("__context__")) = cause;
    }
    exc.attr(QX_NAME("__suppress_context__")) = py::bool_(true);
    raise_object(exc);
}

py::handle caught(const py::error_already_set& e) {
    PyObject* held = PyException_GetTraceback(e.value().ptr());
    if (held)
        Py_DECREF(held);
    else if (e.trace())
        PyException_SetTraceback(e.value().ptr(), e.trace().ptr());
    return e.value();
}

py::handle with_catching_frame(const py::error_already_set& e) {
    py::handle exc = caught(e);
    PyFrameObject* frame = PyEval_GetFrame();  // borrowed
    if (!frame) return exc;
    // Making the entry runs the interpreter, which may refuse near the recursion limit: the error
    // then keeps the traceback it has, and the refusal is dropped.
    try {
        PyObject* held = PyException_GetTraceback(exc.ptr());
        py::object next = held ? py::reinterpret_steal<py::object>(held) : py::none();
        py::object entry = import("types").attr(QX_NAME("TracebackType"))(
            next, py::handle(reinterpret_cast<PyObject*>(frame)), PyFrame_GetLasti(frame), PyFrame_GetLineNumber(frame));
        if (PyException_SetTraceback(exc.ptr(), entry.ptr()) < 0) throw py::error_already_set();
    } catch (py::error_already_set&) {
    }
    return exc;
}

void raise_from(py::handle type, const std::string& message, const py::error_already_set& cause) {
    raise_from(type, message, caught(cause));
}

namespace {
// `type(obj).<name>` as the interpreter finds a special method: in the namespaces of the classes of
// the type alone, bound to `obj` by its descriptor; an empty object when none of them has it.
py::object special_method(py::handle obj, const Name& name) {
    py::handle type(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())));
    py::object found = type_lookup(type, name);
    if (!found) return found;
    descrgetfunc get = Py_TYPE(found.ptr())->tp_descr_get;
    return get ? steal(get(found.ptr(), obj.ptr(), type.ptr())) : found;
}

[[noreturn]] void raise_not_a_context(py::handle context, const char* format) {
    PyErr_Format(PyExc_TypeError, format, Py_TYPE(context.ptr())->tp_name);
    throw py::error_already_set();
}

// While it lives, `exc` is the exception being handled (`sys.exception()`), as in an `except`
// clause: an error raised meanwhile gets it as its `__context__`. Then the level of the running code
// gets back what it had. PyErr_GetHandledException also looks at the levels below (a generator's
// caller); clearing the level tells its own exception from theirs, save when both are the same
// object, which leaves the level cleared and `sys.exception()` as it was.
class Handling {
  public:
    explicit Handling(py::handle exc) : outer_(py::reinterpret_steal<py::object>(PyErr_GetHandledException())) {
        PyErr_SetHandledException(exc.ptr());
    }
    ~Handling() {
        PyErr_SetHandledException(nullptr);
        PyObject* below = PyErr_GetHandledException();
        if (below != outer_.ptr()) PyErr_SetHandledException(outer_.ptr());
        Py_XDECREF(below);
    }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

  private:
    py::object outer_;  // empty when there is none
};
}  // namespace

py::object with_context(py::handle context, const std::function<py::object(py::handle value)>& body) {
    // As the statement does: both methods are looked up, `__enter__` first, before either is called.
    py::object enter = special_method(context, QX_NAME("__enter__"));
    if (!enter) raise_not_a_context(context, "'%.200s' object does not support the context manager protocol");
    py::object exit = special_method(context, QX_NAME("__exit__"));
    if (!exit)
        raise_not_a_context(context,
                            "'%.200s' object does not support the context manager protocol (missed __exit__ method)");
    py::object value = steal(PyObject_CallNoArgs(enter.ptr()));
    py::object result;
    try {
        try {
            result = body(value);
        } catch (py::builtin_exception& e) {  // as a Python error, so that __exit__ sees it
            e.set_error();
            throw py::error_already_set();
        }
    } catch (py::error_already_set& e) {
        py::handle exc = caught(e);
        bool suppressed;
        {
            Handling handling(exc);  // as the statement runs `__exit__`, and the truth of its result
            suppressed = truthy(exit(e.type(), exc, e.trace() ? borrow(e.trace()) : py::none()));
        }
        if (suppressed) return py::none();
        throw;
    }
    exit(py::none(), py::none(), py::none());
    return result;
}

void quietly(const std::function<void()>& step) {
    py::error_scope keep;  // an error being raised stays the one raised
    try {
        step();
    } catch (py::error_already_set&) {
    } catch (py::builtin_exception&) {
    }
    PyErr_Clear();
}

void close_quietly(py::handle stream) {
    quietly([&] { stream.attr(QX_NAME("close"))(); });
}

void close_after(py::handle stream, const std::function<void()>& body) {
    finally([&] { stream.attr(QX_NAME("close"))(); }, body);
}

std::vector<py::object> unpack(py::handle iterable, size_t count) {
    py::object iterator = steal(PyObject_GetIter(iterable.ptr()));
    std::vector<py::object> items;
    for (;;) {
        PyObject* item = PyIter_Next(iterator.ptr());
        if (!item) {
            if (PyErr_Occurred()) throw py::error_already_set();
            break;
        }
        if (items.size() == count) {
            Py_DECREF(item);
            raise(PyExc_ValueError, "too many values to unpack (expected " + std::to_string(count) + ")");
        }
        items.push_back(steal(item));
    }
    if (items.size() < count)
        raise(PyExc_ValueError, "not enough values to unpack (expected " + std::to_string(count) + ", got " +
                                    std::to_string(items.size()) + ")");
    return items;
}

std::vector<std::pair<py::object, py::object>> snapshot_items(py::handle mapping) {
    py::tuple items = snapshot(steal(PyMapping_Items(mapping.ptr())));
    std::vector<std::pair<py::object, py::object>> pairs;
    pairs.reserve(items.size());
    for (py::handle item : items) {
        std::vector<py::object> pair = unpack(item, 2);
        pairs.emplace_back(std::move(pair[0]), std::move(pair[1]));
    }
    return pairs;
}

void warn(py::handle category, const std::string& message, int stacklevel) {
    if (PyErr_WarnFormat(category.ptr(), stacklevel, "%U", text(message).ptr()) < 0) throw py::error_already_set();
}

py::handle logger(const char* name) {
    static auto* cache = new std::unordered_map<std::string, PyObject*>();
    auto it = cache->find(name);
    if (it != cache->end()) return it->second;
    py::handle l = keep(lookup("logging", "getLogger")(name));
    cache->emplace(name, l.ptr());
    return l;
}

py::object super(py::handle cls, py::handle obj) {
    PyObject* s =
        PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PySuper_Type), cls.ptr(), obj.ptr(), nullptr);
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
}

namespace {
// A new str reference as UTF-8 with lone surrogates in their three-byte form.
std::string message_form(PyObject* text) {
    py::object owned = steal(text);
    if (std::optional<std::string> plain = utf8_if(owned)) return *plain;
    py::object data = steal(PyUnicode_AsEncodedString(owned.ptr(), "utf-8", "surrogatepass"));
    return std::string(PyBytes_AS_STRING(data.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(data.ptr())));
}
}  // namespace

std::string utf8(py::handle text) {
    Py_ssize_t n = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &n);
    if (!data) throw py::error_already_set();
    return std::string(data, static_cast<size_t>(n));
}

std::optional<std::string> utf8_if(py::handle text) {
    Py_ssize_t n = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &n);
    if (data) return std::string(data, static_cast<size_t>(n));
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
    PyErr_Clear();
    return std::nullopt;
}

std::string str(py::handle obj) { return utf8(steal(PyObject_Str(obj.ptr()))); }

std::string shown(py::handle obj) { return message_form(PyObject_Str(obj.ptr())); }

std::string repr(py::handle obj) { return message_form(PyObject_Repr(obj.ptr())); }

py::str text(const std::string& s) {
    py::object out = steal(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogatepass"));
    return py::reinterpret_borrow<py::str>(out);
}

std::string path_segment(py::handle value) {
    if (PyLong_CheckExact(value.ptr())) return str(value);
    py::str text(value);
    if (!truthy(text.attr(QX_NAME("strip"))(QX_NAME("."))))
        qx::raise(PyExc_ValueError,
                  qx::repr(text) + " cannot be sent as a segment of a URL path: it is empty or made of dots only");
    py::handle quote = QX_ONCE(lookup("urllib.parse", "quote"));
    return utf8(quote(text, py::arg("safe") = ""));
}

py::object named(py::handle module, const char* table, py::handle name) {
    PyObject* value = PyObject_GetAttr(module.ptr(), name.ptr());
    if (value) return steal(value);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    raise(PyExc_ImportError, str(module.attr("__name__")) + ": " + table + " names '" + str(name) +
                                 "', which the module does not bind");
}

std::string cat(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    std::string out;
    out.reserve(size);
    for (std::string_view part : parts) out.append(part);
    return out;
}

Module import_module(const char* name) {
    return py::reinterpret_steal<Module>(steal(PyImport_ImportModule(name)).release());
}

void set_all(Module& m, const char* const* first, const char* const* last) {
    py::list all;
    for (; first != last; ++first) all.append(*first);
    m.attr("__all__") = all;
}

namespace {

// Every constant of qx::errors names a type of quenyx.errors; checked once per process.
void check_error_types() {
    static bool checked = false;
    if (checked) return;
    py::handle errors = import("quenyx.errors");
#define QX_CHECK_ERROR(name)         \
    if (!py::hasattr(errors, #name)) \
        raise(PyExc_ImportError, "quenyx.errors has no error type '" #name "', which the kit raises");
    QX_ERROR_TYPES(QX_CHECK_ERROR)
#undef QX_CHECK_ERROR
    checked = true;
}

// Every name of the module's `__all__` is bound once its body has run.
void check_public_names(Module& m) {
    py::object all = py::getattr(m, "__all__", py::none());
    if (all.is_none()) return;
    for (py::handle name : snapshot(all)) named(m, "__all__", name);
}

}  // namespace

int exec_module(PyObject* module, void (*body)(Module&), PyObject** completed) {
    if (module == *completed) return 0;  // a second import served the completed module
    try {
        auto m = py::reinterpret_borrow<Module>(module);
        check_error_types();
        body(m);
        check_public_names(m);
        *completed = keep(m).ptr();
        return 0;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (py::builtin_exception& e) {
        e.set_error();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return -1;
}

PyObject* create_module(PyObject* spec, PyObject* completed) {
    if (completed) {
        Py_INCREF(completed);
        return completed;
    }
    PyObject* name = PyObject_GetAttrString(spec, "name");
    if (!name) return nullptr;
    PyObject* module = PyModule_NewObject(name);
    Py_DECREF(name);
    return module;
}

PyObject* module_definition(PyModuleDef* def, PyModuleDef_Slot* slots, const char* name,
                            PyObject* (*create)(PyObject*, PyModuleDef*), int (*exec)(PyObject*)) {
    // An extension module runs only on the interpreter version it was compiled for.
    const char* running = Py_GetVersion();
    std::string compiled = std::to_string(PY_MAJOR_VERSION) + "." + std::to_string(PY_MINOR_VERSION);
    if (std::strncmp(running, compiled.c_str(), compiled.size()) != 0 ||
        std::isdigit(static_cast<unsigned char>(running[compiled.size()]))) {
        PyErr_Format(PyExc_ImportError,
                     "Python version mismatch: module was compiled for Python %s, "
                     "but the interpreter version is incompatible: %s.",
                     compiled.c_str(), running);
        return nullptr;
    }
    int n = 0;
    slots[n++] = {Py_mod_create, reinterpret_cast<void*>(create)};
    slots[n++] = {Py_mod_exec, reinterpret_cast<void*>(exec)};
#ifdef Py_mod_multiple_interpreters
    // The bodies keep their classes in process-wide statics: one interpreter only.
    slots[n++] = {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED};
#endif
    slots[n] = {0, nullptr};
    *def = PyModuleDef{PyModuleDef_HEAD_INIT, name, nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr};
    return PyModuleDef_Init(def);
}

}  // namespace qx
