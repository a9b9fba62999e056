// Imports, errors, warnings, logging and other small services for the C++ bodies.
#include "qx.h"

#include <cctype>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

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

// `from module import name`: the attribute, or Python's ImportError for a missing name.
py::object from_module(py::handle source, const char* module, const char* name) {
    PyObject* value = PyObject_GetAttrString(source.ptr(), name);
    if (value) return steal(value);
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

struct LazyTable {
    PyObject* module;  // borrowed: modules live for ever
    std::vector<LazyImport> names;
    bool quiet;
};

// `import module as name` or `from module import name` into `m`, the module from the cache.
void load(Module& m, const LazyImport& lazy) {
    py::handle source = cached_import(lazy.module);
    m.attr(lazy.name) = lazy.from ? from_module(source, lazy.module.c_str(), lazy.name) : borrow(source);
}

// The module's `__getattr__(name)`: imports and binds a name of its table (a capsule, bound).
QX_PARAMS(LazyGetattrParams, table, name);
py::object lazy_getattr(const LazyGetattrParams& p) {
    const auto& table = *static_cast<const LazyTable*>(PyCapsule_GetPointer(p.table.ptr(), nullptr));
    py::handle name = p.name;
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
    for (const LazyImport& lazy : names) note_later_import(lazy.module.index);
    // A library that the import system cannot find fails here, with the import's own error; one
    // already loaded is bound now; the others wait for their first read.
    std::vector<LazyImport> later;
    auto sort = [&] {
        for (const LazyImport& lazy : names)
            if (probe(lazy.module.c_str()) == Found::Findable)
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
    PyObject* capsule = PyCapsule_New(
        table, nullptr, [](PyObject* c) { delete static_cast<LazyTable*>(PyCapsule_GetPointer(c, nullptr)); });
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

void import_from(Module& m, const char* module, const std::vector<const char*>& names) {
    Module source = import_module(module);
    for (const char* name : names) m.attr(name) = from_module(source, module, name);
}

namespace {
py::object id_of(py::handle obj) { return steal(PyLong_FromVoidPtr(obj.ptr())); }
}  // namespace

py::dict shared_state(const char* name) {
    PyObject* shared = PyInterpreterState_GetDict(PyInterpreterState_Get());  // borrowed
    if (!shared) throw std::runtime_error("the interpreter keeps no dict for its extensions");
    py::str key(std::string("quenyx.") + name);
    PyObject* state = PyDict_GetItemWithError(shared, key.ptr());
    if (state) return borrow(state);
    if (PyErr_Occurred()) throw py::error_already_set();
    py::dict made;
    if (PyDict_SetItem(shared, key.ptr(), made.ptr()) < 0) throw py::error_already_set();
    return made;
}

// A call's record in the shared state, under the key's id: [key, count, (found,) or None].
bool Overlapping::join(py::handle key) const {
    py::dict calls = shared_state(name_);
    py::object id = id_of(key);
    PyObject* held = PyDict_GetItemWithError(calls.ptr(), id.ptr());
    if (held) {
        py::list record = borrow(held);
        record[1] = py::int_(record[1].cast<long>() + 1);
        return false;
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    py::list record;
    record.append(key);
    record.append(1);
    record.append(py::none());
    calls[id] = record;
    return true;
}

void Overlapping::changed(py::handle key, py::object found) const {
    py::object id = id_of(key);
    PyObject* held = PyDict_GetItemWithError(shared_state(name_).ptr(), id.ptr());
    if (held) py::list(borrow(held))[2] = py::make_tuple(found);
}

py::object Overlapping::leave(py::handle key) const {
    py::dict calls = shared_state(name_);
    py::object id = id_of(key);
    PyObject* held = PyDict_GetItemWithError(calls.ptr(), id.ptr());
    if (!held) return py::object();
    py::list record = borrow(held);
    long count = record[1].cast<long>() - 1;
    if (count > 0) {
        record[1] = py::int_(count);
        return py::object();
    }
    if (PyDict_DelItem(calls.ptr(), id.ptr()) < 0) throw py::error_already_set();
    py::object found = record[2];
    return found.is_none() ? py::object() : py::object(found[py::int_(0)]);
}

namespace {
// ---- quiet imports ----
//
// The first of overlapping quiet imports puts a list of its own in the place of `warnings.filters`:
// the entries there, after an ("ignore", None, Warning, None, 0) entry that ignores every warning.
// Its mutating methods note in the list's `added` ({id: entry}) and `removed` ([(entry, the entry
// after it)]) what a thread inside a quiet import (an importing library) changes; what other threads
// do to it is the app's. The last one out puts back the list that the first found, holding what the
// noting list holds then, without our entry and the imports' changes, and tells the warnings module
// that the filters changed. Shared by the modules, in the interpreter's dict: "quiet import threads"
// ({thread ident: quiet imports it is inside}) and "quiet imports" (the noting list's "type").
constexpr const char* quiet_mutators[] = {"append", "extend",  "insert",      "pop",         "remove",   "clear",
                                          "sort",   "reverse", "__setitem__", "__delitem__", "__iadd__", "__imul__"};

py::object thread_ident() { return steal(PyLong_FromUnsignedLong(PyThread_get_thread_ident())); }

bool inside_quiet_import() {
    int found = PyDict_Contains(shared_state("quiet import threads").ptr(), thread_ident().ptr());
    if (found < 0) throw py::error_already_set();
    return found;
}

// The items of a list as they are now (no Python code runs), and the same as a set of identities.
py::list items_of(py::handle list) { return steal(PyList_GetSlice(list.ptr(), 0, PyList_GET_SIZE(list.ptr()))); }

std::unordered_set<PyObject*> identities(py::handle list) {
    std::unordered_set<PyObject*> found;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.ptr()); ++i) found.insert(PyList_GET_ITEM(list.ptr(), i));
    return found;
}

// A mutating method of the noting list: list's own, with what it changed noted when this thread is
// inside a quiet import. Bound to the method's name.
QX_PARAMS(NotedCallParams, name, self, args, kwargs);
py::object noted_call(const NotedCallParams& p) {
    py::handle name = p.name, self = p.self;
    py::tuple args = borrow(p.args);
    py::dict kwargs = borrow(p.kwargs);
    py::object plain = borrow(reinterpret_cast<PyObject*>(&PyList_Type)).attr(name);
    if (!PyList_Check(self.ptr()) || !inside_quiet_import()) return plain(self, *args, **kwargs);
    py::list before = items_of(self);
    return finally(
        [&] {
            py::list after = items_of(self);
            std::unordered_set<PyObject*> had = identities(before), has = identities(after);
            py::dict added = self.attr(QX_NAME("added"));
            py::list removed = self.attr(QX_NAME("removed"));
            for (py::handle entry : after)
                if (!had.count(entry.ptr())) added[id_of(entry)] = entry;
            Py_ssize_t n = PyList_GET_SIZE(before.ptr());
            for (Py_ssize_t i = 0; i < n; ++i) {
                py::handle entry = PyList_GET_ITEM(before.ptr(), i);
                if (has.count(entry.ptr())) continue;
                py::handle next = i + 1 < n ? py::handle(PyList_GET_ITEM(before.ptr(), i + 1)) : py::none();
                removed.append(py::make_tuple(entry, next));
            }
        },
        [&] { return plain(self, *args, **kwargs); });
}

// `key` of the shared "quiet imports", made on first use; the first one made is kept.
py::object quiet_state(const char* key, const std::function<py::object()>& make) {
    py::dict state = shared_state("quiet imports");
    py::str name(key);
    PyObject* held = PyDict_GetItemWithError(state.ptr(), name.ptr());
    if (held) return borrow(held);
    if (PyErr_Occurred()) throw py::error_already_set();
    py::object made = make();
    held = PyDict_SetDefault(state.ptr(), name.ptr(), made.ptr());
    if (!held) throw py::error_already_set();
    return borrow(held);
}

// Pickled and copied as the plain list it holds: an app's catch_warnings that spans the end of the
// quiet imports puts the noting list back in the place of the filters.
py::object noting_reduce(const Self& p) {
    return py::make_tuple(borrow(reinterpret_cast<PyObject*>(&PyList_Type)),
                          py::make_tuple(steal(PySequence_List(p.self.ptr()))));
}

py::object make_noting_type() {
    py::dict ns;
    ns["__module__"] = "quenyx";
    ns["__slots__"] = py::make_tuple("added", "removed");
    ns["__doc__"] = "warnings.filters while the kit imports a library quietly.";
    for (const char* name : quiet_mutators)
        ns[name] = closure(py::str("quenyx"), {name, "(self, /, *args, **kwargs)", noted_call}, py::str(name),
                           std::string("QuietFilters.") + name);
    ns["__reduce__"] = function(py::str("quenyx"), {"__reduce__", "(self)", noting_reduce}, "QuietFilters.__reduce__");
    return borrow(reinterpret_cast<PyObject*>(&PyType_Type))(
        "QuietFilters", py::make_tuple(borrow(reinterpret_cast<PyObject*>(&PyList_Type))), ns);
}

py::object noting_type() { return quiet_state("type", make_noting_type); }

// The message of the end's filter: a pattern that matches no text (`(?!)` fails wherever it is tried),
// and names the kit. The entry, made by `filterwarnings`, holds only what pickles and copies.
constexpr const char end_message[] = "(?!)quenyx: the end of a quiet import";

// The type of a compiled pattern: that of what re.compile makes of the end's message, as
// filterwarnings does. Not `re.Pattern`, a name that an app may bind to a class of its own.
py::handle pattern_type() {
    return QX_ONCE(borrow(reinterpret_cast<PyObject*>(Py_TYPE(lookup<"re">("compile")(end_message).ptr()))));
}

// Whether an entry is the end's: its message an instance of `pattern` (a compiled pattern's type)
// whose text is the end's. Runs no Python code (the type is immutable, its `pattern` a member, the
// text compared as an exact str).
bool is_end(py::handle entry, py::handle pattern) {
    if (!PyTuple_Check(entry.ptr()) || PyTuple_GET_SIZE(entry.ptr()) != 5) return false;
    py::handle message = PyTuple_GET_ITEM(entry.ptr(), 1);
    if (Py_TYPE(message.ptr()) != reinterpret_cast<PyTypeObject*>(pattern.ptr())) return false;
    py::object text = message.attr(QX_NAME("pattern"));
    return PyUnicode_CheckExact(text.ptr()) && PyUnicode_CompareWithASCIIString(text.ptr(), end_message) == 0;
}

// The first quiet import: the noting list in the place of the filters. Gives (the list found, the
// noting list, our entry).
py::object open_window() {
    py::handle warnings = import<"warnings">();
    py::object found = warnings.attr(QX_NAME("filters"));
    py::object ours = py::make_tuple("ignore", py::none(), borrow(PyExc_Warning), py::none(), 0);
    py::list entries;
    entries.append(ours);
    for (py::handle entry : snapshot(found)) entries.append(entry);
    py::object filters = noting_type()(entries);
    filters.attr(QX_NAME("added")) = py::dict();
    filters.attr(QX_NAME("removed")) = py::list();
    warnings.attr(QX_NAME("filters")) = filters;
    return py::make_tuple(found, filters, ours);
}

// The entries of `list` (the noting list's, or those of a list that the app bound meanwhile) without
// the window's changes: our entry, the end's and those that the importing threads added dropped, and
// those that they removed put back, in the reverse order of their removal, each before the entry
// that followed it then (last when that one is gone).
py::list undone(py::handle list, py::handle window) {
    py::handle filters = PyTuple_GET_ITEM(window.ptr(), 1), ours = PyTuple_GET_ITEM(window.ptr(), 2);
    py::handle pattern = pattern_type();
    py::dict added = filters.attr(QX_NAME("added"));
    auto dropped = [&](py::handle entry) {
        return entry.is(ours) || is_end(entry, pattern) || added.contains(id_of(entry));
    };
    py::list kept;
    for (py::handle entry : items_of(list))
        if (!dropped(entry)) kept.append(entry);
    // A snapshot: `dropped` runs Python code (the look-up in `added`), which may change the list.
    py::tuple removed = snapshot(filters.attr(QX_NAME("removed")));
    std::unordered_set<PyObject*> present = identities(kept);
    for (Py_ssize_t i = PyTuple_GET_SIZE(removed.ptr()); i-- > 0;) {
        py::handle entry = PyTuple_GET_ITEM(PyTuple_GET_ITEM(removed.ptr(), i), 0);
        py::handle next = PyTuple_GET_ITEM(PyTuple_GET_ITEM(removed.ptr(), i), 1);
        if (present.count(entry.ptr()) || dropped(entry)) continue;
        Py_ssize_t at = PyList_GET_SIZE(kept.ptr());
        if (present.count(next.ptr()))
            for (Py_ssize_t j = 0; j < at; ++j)
                if (PyList_GET_ITEM(kept.ptr(), j) == next.ptr()) at = j;
        if (PyList_Insert(kept.ptr(), at, entry.ptr()) < 0) throw py::error_already_set();
        present.insert(entry.ptr());
    }
    return kept;
}

void set_entries(py::handle list, py::handle entries) {
    if (PyList_SetSlice(list.ptr(), 0, PyList_GET_SIZE(list.ptr()), entries.ptr()) < 0) throw py::error_already_set();
}

// The entries of `list` without the end's, set in it when it held any: those taken out are released
// once the list holds the others.
void drop_end(py::handle list, py::handle pattern) {
    py::list kept;
    for (py::handle entry : items_of(list))
        if (!is_end(entry, pattern)) kept.append(entry);
    if (PyList_GET_SIZE(kept.ptr()) != PyList_GET_SIZE(list.ptr())) set_entries(list, kept);
}

// Tells the warnings module that the filters changed, as catch_warnings does at its end, so that what
// a `__warningregistry__` recorded under the filters of the imports no longer counts. The public
// `filterwarnings(..., append=True)` counts a change after it appends its entry (where no equal one is
// there) to the list bound then: the end's, which matches no warning while it is there, and which is
// taken out at once.
void filters_changed(py::handle warnings) {
    py::object bound = warnings.attr(QX_NAME("filters"));
    if (!PyList_Check(bound.ptr())) return;  // nothing warns until a list is bound
    finally(
        [&] {
            py::handle pattern = pattern_type();
            drop_end(bound, pattern);
            py::object now = warnings.attr(QX_NAME("filters"));  // the app's, or a quiet import's that began
            if (!now.is(bound) && PyList_Check(now.ptr())) drop_end(now, pattern);
        },
        [&] {
            warnings.attr(QX_NAME("filterwarnings"))("ignore", py::arg("message") = end_message,
                                                     py::arg("category") = borrow(PyExc_Warning),
                                                     py::arg("append") = true);
        });
}

// The last quiet import out: the entries of the noting list with the window's changes undone, in the
// list found.
void close_window(py::handle window) {
    py::handle found = PyTuple_GET_ITEM(window.ptr(), 0), filters = PyTuple_GET_ITEM(window.ptr(), 1);
    py::list kept = undone(filters, window);
    // Both lists hold the result: an app's `catch_warnings` that began meanwhile puts the noting one back.
    set_entries(filters, kept);
    if (PyList_Check(found.ptr())) set_entries(found, kept);
    py::handle warnings = import<"warnings">();
    py::object now = warnings.attr(QX_NAME("filters"));
    if (now.is(filters))
        warnings.attr(QX_NAME("filters")) = found;
    else if (PyList_Check(now.ptr()))
        // The app put a list of its own there meanwhile: it keeps it, with the window's changes undone
        // in it too. What an importing thread changed in it after that, a plain list does not note:
        // that stays.
        set_entries(now, undone(now, window));
    py::dict added = filters.attr(QX_NAME("added"));
    py::list removed = filters.attr(QX_NAME("removed"));
    if (added.empty() && removed.empty()) return;  // nothing undone: what was recorded meanwhile holds
    // Last, with the filters as they end: what a registry recorded before the count changes is dropped
    // with it, and what it records after was decided by the filters as they end. Counted before they
    // are set back, the change would let in a thread (the interpreter may switch as `_filters_mutated()`
    // returns inside filterwarnings) that records under the new count what the imports' filters decided.
    // A quiet import that begins meanwhile finds the filters as they end; its copy may take the end's
    // entry, which `undone` drops. As at the end of catch_warnings, a warning given between the two
    // steps may still meet what was recorded inside.
    filters_changed(warnings);
}

// This thread inside a quiet import, for the noting list, while it lives.
class InsideQuietImport {
  public:
    InsideQuietImport() : ident_(thread_ident()) {
        py::dict threads = shared_state("quiet import threads");
        long depth = threads.contains(ident_) ? threads[ident_].cast<long>() : 0;
        threads[ident_] = depth + 1;
    }
    ~InsideQuietImport() {
        try {
            py::dict threads = shared_state("quiet import threads");
            long depth = threads[ident_].cast<long>() - 1;
            if (depth > 0)
                threads[ident_] = depth;
            else if (PyDict_DelItem(threads.ptr(), ident_.ptr()) < 0)
                throw py::error_already_set();
        } catch (py::error_already_set&) {
            // Only a failed allocation gets here: the thread then counts as inside for good.
        }
    }
    InsideQuietImport(const InsideQuietImport&) = delete;
    InsideQuietImport& operator=(const InsideQuietImport&) = delete;

  private:
    py::object ident_;
};
}  // namespace

void without_warnings(const std::function<void()>& imports) {
    static constexpr Overlapping quiet{"quiet import windows"};
    quiet.run(py::none(), open_window, close_window, [&] {
        InsideQuietImport inside;
        imports();
    });
}

py::object attribute(py::handle obj, const char* name) { return obj.attr(name); }

py::object error_type(ErrorType type) { return lookup<"quenyx.errors">(type.name); }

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
        py::object entry =
            import<"types">().attr(QX_NAME("TracebackType"))(next, py::handle(reinterpret_cast<PyObject*>(frame)),
                                                             PyFrame_GetLasti(frame), PyFrame_GetLineNumber(frame));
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
    py::handle l = keep(lookup<"logging">("getLogger")(name));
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
    py::handle quote = QX_ONCE(lookup<"urllib.parse">("quote"));
    return utf8(quote(text, py::arg("safe") = ""));
}

py::object named(py::handle module, const char* table, py::handle name) {
    PyObject* value = PyObject_GetAttr(module.ptr(), name.ptr());
    if (value) return steal(value);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    raise(PyExc_ImportError,
          str(module.attr("__name__")) + ": " + table + " names '" + str(name) + "', which the module does not bind");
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
    py::handle errors = import<"quenyx.errors">();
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
        keep_later_imports_at_shutdown(m);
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
