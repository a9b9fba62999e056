// The form's shared services: field descriptions, the kit's own hooks and the class-lookup scope
// that the form's walks use, callbacks and their failures.
#include "field.h"

#include "constraints.h"
#include "params.h"

#include <atomic>
#include <unordered_map>

namespace parametrization {

using qx::borrow;

// ---- shared services -------------------------------------------------------------------------

void store_selection_limits(py::handle self, py::handle min_select, py::handle max_select) {
    if (qx::less(min_select, py::int_(1))) qx::raise(PyExc_ValueError, "min_select must be >= 1");
    self.attr(QX_NAME("_min_select")) = min_select;
    if (!max_select.is_none() && qx::less(max_select, min_select))
        qx::raise(PyExc_ValueError, "max_select must be >= min_select");
    self.attr(QX_NAME("_max_select")) = max_select;
}

py::object describe_member(py::handle self, py::handle name) {
    return describe_with(self, self, name, py::handle(), py::handle());
}

namespace {

// A table keyed by a pair of objects, compared by identity: open addressing in a power-of-two
// array, at most half full. Entries are never removed while the table lives.
template <class V>
class PairTable {
  public:
    V* find(PyObject* a, PyObject* b) {
        if (slots_.empty()) return nullptr;
        size_t mask = slots_.size() - 1;
        for (size_t i = hash(a, b) & mask;; i = (i + 1) & mask) {
            Entry& e = slots_[i];
            if (!e.a) return nullptr;
            if (e.a == a && e.b == b) return &e.value;
        }
    }
    void insert(PyObject* a, PyObject* b, V value) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        place(slots_, a, b, std::move(value));
        ++used_;
    }

  private:
    struct Entry {
        PyObject* a = nullptr;  // never null in a filled entry
        PyObject* b = nullptr;
        V value{};
    };
    std::vector<Entry> slots_;
    size_t used_ = 0;

    static size_t hash(PyObject* a, PyObject* b) {
        uint64_t x = reinterpret_cast<uintptr_t>(a) * 0x9e3779b97f4a7c15ULL;
        x ^= reinterpret_cast<uintptr_t>(b) * 0xbf58476d1ce4e5b9ULL;
        return static_cast<size_t>(x ^ (x >> 31));
    }
    static void place(std::vector<Entry>& slots, PyObject* a, PyObject* b, V value) {
        size_t mask = slots.size() - 1, i = hash(a, b) & mask;
        while (slots[i].a) i = (i + 1) & mask;
        slots[i].a = a;
        slots[i].b = b;
        slots[i].value = std::move(value);
    }
    void grow() {
        std::vector<Entry> bigger(slots_.empty() ? 64 : slots_.size() * 2);
        for (Entry& e : slots_)
            if (e.a) place(bigger, e.a, e.b, std::move(e.value));
        slots_.swap(bigger);
    }
};

// How `obj.<name>` reads on instances of a type with the generic lookup: the instance dictionary
// first unless the class holds a data descriptor of that name; then the class's plain value, if any.
struct AttrPlan {
    bool instance_first = false;
    PyObject* class_value = nullptr;  // kept alive by the `members` entry
};

// What a scope has learnt of classes holds while none of them changes. Where the interpreter tells
// of changes to a class (type watchers, 3.12 on), every class taken into a scope is watched and a
// change anywhere, in any thread, makes every scope start afresh at its next look-up; elsewhere
// (or where a class cannot be watched), a scope starts afresh after each call of app code.
std::atomic<uint64_t> class_changes{0};

#if PY_VERSION_HEX >= 0x030C0000
int on_class_change(PyTypeObject*) {
    class_changes.fetch_add(1, std::memory_order_relaxed);
    return 0;
}
int class_watcher() {
    static const int id = [] {
        int made = PyType_AddWatcher(on_class_change);
        if (made < 0) PyErr_Clear();
        return made;
    }();
    return id;
}
#endif

struct LookupCache {
    std::vector<py::object> types;  // the classes looked at, alive as long as their entries
    PairTable<py::object> members;  // (type, name): an empty object if none
    PairTable<AttrPlan> reads;      // (type, name)
    PairTable<bool> instances;      // (type, ABC): the verdict
    PairTable<py::object> bases;    // (type, class): what super() finds
    PairTable<bool> verdicts;       // (type, marker): see `type_verdict`
    uint64_t changes = class_changes.load(std::memory_order_relaxed);
    bool watched = true;    // every class taken in is watched
    bool app_ran = false;   // app code ran since `abc_token` was read
    py::object abc_token;   // abc.get_cache_token() when the instance verdicts were taken

    // Keeps `obj` (a class or a name) alive as long as the entries, a class watched for changes.
    void keep(py::handle obj) {
        types.push_back(borrow(obj));
        if (!watched || !PyType_Check(obj.ptr())) return;
#if PY_VERSION_HEX >= 0x030C0000
        int id = class_watcher();
        if (id >= 0 && PyType_Watch(id, obj.ptr()) == 0 &&
            PyUnstable_Type_AssignVersionTag(reinterpret_cast<PyTypeObject*>(obj.ptr())))
            return;
        PyErr_Clear();
#endif
        watched = false;
    }
};
thread_local LookupCache* lookup_cache = nullptr;

// The open scope's cache, emptied first where a class has changed since it was filled.
LookupCache* current_cache() {
    LookupCache* cache = lookup_cache;
    if (cache && cache->changes != class_changes.load(std::memory_order_relaxed)) {
        LookupCache fresh;
        std::swap(fresh, *cache);
    }
    return cache;
}

}  // namespace

bool generic_getattribute(py::handle type) {
    py::handle own =
        QX_ONCE(qx::type_lookup(reinterpret_cast<PyObject*>(&PyBaseObject_Type), QX_NAME("__getattribute__")));
    // A class statement or an assignment of `__getattribute__` updates the slot, so a generic slot
    // is the generic lookup also where the type lists a `__getattribute__` of its own (str, date).
    if (PyType_Check(type.ptr()) && PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type.ptr()), Py_tp_getattro) ==
                                        reinterpret_cast<void*>(PyObject_GenericGetAttr))
        return true;
    return class_member(type, QX_NAME("__getattribute__")).ptr() == own.ptr();
}

namespace {

// True when every instance of `type` gives `type` as its `__class__`, looked up in the open scope.
bool honest(py::handle type) {
    py::handle own_class =
        QX_ONCE(qx::type_lookup(reinterpret_cast<PyObject*>(&PyBaseObject_Type), QX_NAME("__class__")));
    return class_member(type, QX_NAME("__class__")).ptr() == own_class.ptr() && generic_getattribute(type);
}

// The same for a static type (a built-in such as bool, int or function), whose members never
// change: found once for the process.
bool honest_static(PyTypeObject* type) {
    static std::vector<std::pair<PyTypeObject*, bool>>* known = new std::vector<std::pair<PyTypeObject*, bool>>();
    for (auto& [t, verdict] : *known)
        if (t == type) return verdict;
    bool verdict = honest(reinterpret_cast<PyObject*>(type));
    known->emplace_back(type, verdict);
    return verdict;
}

}  // namespace

int scoped_instance_test(py::handle obj, py::handle cls) {
    py::handle abc_meta = QX_ONCE(qx::lookup("abc", "ABCMeta"));
    PyTypeObject* meta = Py_TYPE(cls.ptr());
    bool plain = meta == &PyType_Type;
    if (!plain && meta != reinterpret_cast<PyTypeObject*>(abc_meta.ptr())) return -1;
    PyTypeObject* t = Py_TYPE(obj.ptr());
    py::handle type = reinterpret_cast<PyObject*>(t);
    // An instance whose class cannot lie: a plain class asks its type's bases alone (which the
    // caller did), an ABC the type and its registry, as it was when first asked.
    if (!(t->tp_flags & Py_TPFLAGS_HEAPTYPE)) {
        if (!honest_static(t)) return -1;
        if (plain) return 0;
    }
    LookupCache* cache = current_cache();
    if (!cache) return -1;
    if ((t->tp_flags & Py_TPFLAGS_HEAPTYPE) && !honest(type)) return -1;
    if (plain) return 0;
    if (cache->app_ran) {
        // An ABC's registrations are no change to a class: the cache token tells of them.
        py::handle token_of = QX_ONCE(qx::lookup("abc", "get_cache_token"));
        py::object token = token_of();
        if (!cache->abc_token || !qx::equal(token, cache->abc_token)) cache->instances = PairTable<bool>();
        cache->abc_token = token;
        cache->app_ran = false;
    }
    if (bool* known = cache->instances.find(type.ptr(), cls.ptr())) return *known;
    int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0) throw py::error_already_set();
    if (!cache->abc_token) cache->abc_token = qx::lookup("abc", "get_cache_token")();
    cache->keep(type);
    cache->keep(cls);
    cache->instances.insert(type.ptr(), cls.ptr(), r == 1);
    return r;
}

bool plain_non_instance(py::handle type, py::handle cls) {
    PyTypeObject* t = reinterpret_cast<PyTypeObject*>(type.ptr());
    if (Py_TYPE(cls.ptr()) != &PyType_Type || PyType_IsSubtype(t, reinterpret_cast<PyTypeObject*>(cls.ptr())))
        return false;
    if (!(t->tp_flags & Py_TPFLAGS_HEAPTYPE)) return honest_static(t);
    return lookup_cache && honest(type);
}

bool type_verdict(py::handle type, const void* marker, bool (*compute)(py::handle type)) {
    LookupCache* cache = current_cache();
    if (!cache) return compute(type);
    PyObject* key = static_cast<PyObject*>(const_cast<void*>(marker));
    if (bool* known = cache->verdicts.find(type.ptr(), key)) return *known;
    bool verdict = compute(type);
    cache = current_cache();
    cache->keep(type);
    cache->verdicts.insert(type.ptr(), key, verdict);
    return verdict;
}

bool uses_own(py::handle cls, const qx::Name& name, py::handle own) {
    if (!PyType_Check(cls.ptr())) return false;
    return class_member(cls, name).ptr() == own.ptr();
}

bool shadowed(py::handle self, std::initializer_list<const qx::Name*> names) {
    PyObject* dict = PyObject_GenericGetDict(self.ptr(), nullptr);
    if (!dict) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        return false;
    }
    py::object owned = qx::steal(dict);
    for (const qx::Name* name : names) {
        int found = PyDict_Contains(dict, name->ptr());
        if (found < 0) throw py::error_already_set();
        if (found) return true;
    }
    return false;
}

bool binds_own(py::handle self, const qx::Name& name, py::handle own) {
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
    return uses_own(type, name, own) && generic_getattribute(type) && !shadowed(self, {&name});
}

py::object class_function(py::handle self, const qx::Name& name) {
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
    if (!lookup_cache || !generic_getattribute(type)) return py::object();
    py::object member = class_member(type, name);
    if (!member || !PyFunction_Check(member.ptr())) return py::object();
    PyObject* dict = PyObject_GenericGetDict(self.ptr(), nullptr);
    if (!dict) {
        // No instance dictionary: nothing can shadow the class's function.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        return member;
    }
    py::object instance_dict = qx::steal(dict);
    PyObject* shadow = PyDict_GetItemWithError(dict, name.ptr());
    if (shadow || PyErr_Occurred()) {
        if (!shadow) throw py::error_already_set();
        return py::object();
    }
    return member;
}

namespace {

// What super(cls, self).<name> finds in the classes after `cls` in the method resolution order of
// the type of `self`, when that is a plain function; looked up once per open scope.
py::object base_function(py::handle cls, py::handle self, const qx::Name& name) {
    LookupCache* cache = current_cache();
    PyTypeObject* t = Py_TYPE(self.ptr());
    if (!cache || !PyType_Check(cls.ptr()) || !PyType_IsSubtype(t, reinterpret_cast<PyTypeObject*>(cls.ptr())))
        return py::object();
    py::handle type = reinterpret_cast<PyObject*>(t);
    if (py::object* known = cache->bases.find(type.ptr(), cls.ptr())) return *known;
    py::object member;
    py::object mro = qx::steal(PyObject_GetAttr(type.ptr(), QX_NAME("__mro__").ptr()));
    if (PyTuple_Check(mro.ptr())) {
        Py_ssize_t n = PyTuple_GET_SIZE(mro.ptr()), i = 0;
        while (i < n && PyTuple_GET_ITEM(mro.ptr(), i) != cls.ptr()) ++i;
        for (++i; i < n; ++i) {
            py::handle base = PyTuple_GET_ITEM(mro.ptr(), i);
            if (!PyType_Check(base.ptr())) continue;
            PyObject* found = PyDict_GetItemWithError(qx::type_dict(base).ptr(), name.ptr());
            if (!found && PyErr_Occurred()) throw py::error_already_set();
            if (found) {
                if (PyFunction_Check(found)) member = borrow(found);
                break;
            }
        }
    }
    cache = current_cache();
    cache->keep(type);
    cache->keep(cls);
    cache->bases.insert(type.ptr(), cls.ptr(), member);
    return member;
}

}  // namespace

// ---- the kit's own hooks and the lookup scope --------------------------------------------------

namespace {

struct OwnHook {
    Hook hook;
    qx::Body body;
    SplitGenerate split;  // Generate and GenerateGroup: the body in its split form, or null
};

std::unordered_map<PyObject*, OwnHook>& own_hooks() {
    static auto* hooks = new std::unordered_map<PyObject*, OwnHook>();
    return *hooks;
}

// The answers of `own_hook` by function, the absent ones too, in a small direct-mapped array; a
// registration empties it. A function that is no hook gives null also for an object that takes its
// address later: every hook is registered while the module loads and stays alive.
struct HookSlot {
    PyObject* fn = nullptr;
    const OwnHook* own = nullptr;
};
HookSlot hook_slots[128];

const OwnHook* own_hook(PyObject* fn) {
    HookSlot& slot = hook_slots[(reinterpret_cast<uintptr_t>(fn) >> 4) % 128];
    if (slot.fn == fn) return slot.own;
    auto found = own_hooks().find(fn);
    slot = {fn, found != own_hooks().end() ? &found->second : nullptr};
    return slot.own;
}

// owner.<name> as attribute lookup finds it, and the kit's hook when that is one bound to `self`.
struct FoundHook {
    py::object method;
    const OwnHook* own;
};

FoundHook found_own(py::handle fn) {
    if (!fn) return {py::object(), nullptr};
    return {py::object(), own_hook(fn.ptr())};
}

FoundHook lookup_hook(py::handle owner, py::handle self, const qx::Name& name) {
    if (owner.ptr() == self.ptr()) {
        FoundHook own = found_own(class_function(self, name));
        if (own.own) return own;
    }
    py::object method;
    {
        AppCall app;  // a property or `__getattr__` may answer
        method = qx::steal(PyObject_GetAttr(owner.ptr(), name.ptr()));
    }
    if (PyMethod_Check(method.ptr()) && PyMethod_GET_SELF(method.ptr()) == self.ptr()) {
        if (const OwnHook* own = own_hook(PyMethod_GET_FUNCTION(method.ptr()))) return {std::move(method), own};
    }
    return {std::move(method), nullptr};
}

// Runs a hook's body as its Python function would: guarded against unbounded recursion (a group
// that holds itself), with C++ exceptions turned into Python errors at the same place, and None
// for an empty result.
template <class F>
py::object guarded(F&& run) {
    if (Py_EnterRecursiveCall(" while describing or evaluating the form")) throw py::error_already_set();
    struct Leave {
        ~Leave() { Py_LeaveRecursiveCall(); }
    } leave;
    py::object result;
    try {
        result = run();
    } catch (py::builtin_exception& e) {
        e.set_error();
        throw py::error_already_set();
    } catch (py::error_already_set&) {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        throw py::error_already_set();
    } catch (const std::exception& e) {
        qx::raise(PyExc_RuntimeError, e.what());
    }
    return result ? result : py::none();
}

py::object run_hook(const qx::Body& body, PyObject* const* args, Py_ssize_t n) {
    return guarded([&] { return body(qx::Args{args, n}); });
}

// Runs the kit's own description hook `own` on `self`; an empty object when `own` is none of them.
py::object run_describe(const OwnHook* own, py::handle self, py::handle name, py::handle view_methods,
                        py::handle settings) {
    if (own && own->hook == Hook::Describe) {
        py::handle rest = QX_ONCE(py::dict());  // unread by these bodies
        PyObject* args[] = {self.ptr(), name.ptr(), rest.ptr()};
        return run_hook(own->body, args, 3);
    }
    if (own && own->hook == Hook::DescribeGroup) {
        PyObject* args[] = {self.ptr(), name.ptr(), settings ? view_methods.ptr() : Py_None,
                            settings ? settings.ptr() : Py_None};
        return run_hook(own->body, args, 4);
    }
    return py::object();
}

}  // namespace

void register_hook(py::handle cls, const qx::Name& name, Hook hook, qx::Body body, SplitGenerate split) {
    own_hooks()[own_member(cls, name).ptr()] = {hook, body, split};
    for (HookSlot& slot : hook_slots) slot = HookSlot();
}

py::object describe_with(py::handle owner, py::handle self, py::handle name, py::handle view_methods,
                         py::handle settings) {
    py::handle kwnames = QX_ONCE(py::make_tuple(py::handle(QX_NAME("view_methods")), py::handle(QX_NAME("settings"))));
    FoundHook found = lookup_hook(owner, self, QX_NAME("_generate_entity_type"));
    py::object own = run_describe(found.own, self, name, view_methods, settings);
    if (own) return own;
    PyObject* args[] = {nullptr, name.ptr(), view_methods.ptr(), settings.ptr()};
    AppCall app;
    return qx::steal(PyObject_Vectorcall(found.method.ptr(), args + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                         settings ? kwnames.ptr() : nullptr));
}

py::object describe_base(py::handle cls, py::handle self, py::handle name, py::handle view_methods,
                         py::handle settings) {
    py::object own = run_describe(found_own(base_function(cls, self, QX_NAME("_generate_entity_type"))).own, self, name,
                                  view_methods, settings);
    return own ? own : describe_with(qx::super(cls, self), self, name, view_methods, settings);
}

namespace {
py::object run_generate(const FoundHook& found, py::handle member, py::handle name, py::handle params,
                        const CallbackContext& ctx) {
    py::handle kwnames = QX_ONCE(py::make_tuple(py::handle(QX_NAME("entity_id")), py::handle(QX_NAME("entity_name")),
                                                py::handle(QX_NAME("workspace_id"))));
    PyObject* args[] = {member.ptr(),           name.ptr(), params.ptr(), ctx.entity_id.ptr(), ctx.entity_name.ptr(),
                        ctx.workspace_id.ptr(), Py_None};
    if (found.own && found.own->hook == Hook::Generate) return run_hook(found.own->body, args, 7);
    if (found.own && found.own->hook == Hook::GenerateGroup) return run_hook(found.own->body, args, 6);
    AppCall app;
    return qx::steal(
        PyObject_Vectorcall(found.method.ptr(), args + 1, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.ptr()));
}
}  // namespace

py::object generate_member(py::handle member, py::handle name, py::handle params, const CallbackContext& ctx) {
    return run_generate(lookup_hook(member, member, QX_NAME("_generate")), member, name, params, ctx);
}

py::object unpack_state(py::handle result, py::list& summary) {
    py::object state = qx::steal(PyObject_GetItem(result.ptr(), QX_NAME("parametrization").ptr()));
    py::object entries = qx::steal(PyObject_GetItem(result.ptr(), QX_NAME("callback_exceptions").ptr()));
    for_each_item(entries, [&](py::handle entry) {
        if (PyList_Append(summary.ptr(), entry.ptr()) < 0) throw py::error_already_set();
    });
    return state;
}

py::object generate_into(py::handle member, py::handle name, py::handle params, const CallbackContext& ctx,
                         py::list& summary) {
    FoundHook found = lookup_hook(member, member, QX_NAME("_generate"));
    if (found.own && found.own->split)
        return guarded([&] { return found.own->split(member, name, params, ctx, summary); });
    return unpack_state(run_generate(found, member, name, params, ctx), summary);
}

namespace {
// The plan of (type, name), made on its first read in the scope.
const AttrPlan& plan_reads(LookupCache* cache, py::handle type, const qx::Name& name) {
    py::object member = class_member(type, name);
    PyTypeObject* kind = member ? Py_TYPE(member.ptr()) : nullptr;
    AttrPlan made;
    made.instance_first = !kind || !(kind->tp_descr_get && kind->tp_descr_set);
    made.class_value = kind && !kind->tp_descr_get ? member.ptr() : nullptr;
    cache->keep(type);
    cache->reads.insert(type.ptr(), name.ptr(), made);
    return *cache->reads.find(type.ptr(), name.ptr());
}
}  // namespace

py::object field_attr(py::handle obj, const qx::Name& name) {
    LookupCache* cache = current_cache();
    PyTypeObject* t = Py_TYPE(obj.ptr());
    if (cache && t->tp_getattro == PyObject_GenericGetAttr) {
        PyObject* type = reinterpret_cast<PyObject*>(t);
        const AttrPlan* plan = cache->reads.find(type, name.ptr());
        if (!plan) plan = &plan_reads(cache, type, name);
        if (plan->instance_first) {
            PyObject* dict = PyObject_GenericGetDict(obj.ptr(), nullptr);
            if (dict) {
                PyObject* value = PyDict_GetItemWithError(dict, name.ptr());
                Py_XINCREF(value);
                Py_DECREF(dict);
                if (value) return py::reinterpret_steal<py::object>(value);
                if (PyErr_Occurred()) throw py::error_already_set();
                if (plan->class_value) return borrow(plan->class_value);
            } else {
                // No instance dictionary: the generic lookup says what the class gives.
                if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
                PyErr_Clear();
            }
        }
    }
    AppCall app;  // a property, `__getattr__` or `__getattribute__` may answer
    return get_attr(obj, name);
}

py::object class_member(py::handle type, py::handle name) {
    LookupCache* cache = current_cache();
    if (!cache) return qx::type_lookup(type, name);
    if (py::object* known = cache->members.find(type.ptr(), name.ptr())) return *known;
    py::object member = qx::type_lookup(type, name);
    cache->keep(type);
    cache->keep(name);  // a key of the table as long as the entry
    cache->members.insert(type.ptr(), name.ptr(), member);
    return member;
}

void forget_lookups() {
    LookupCache* cache = lookup_cache;
    if (!cache) return;
    cache->app_ran = true;
    if (cache->watched) return;
    LookupCache old;
    std::swap(old, *cache);
}

LookupScope::LookupScope() : saved_(lookup_cache) {
    if (!lookup_cache) lookup_cache = new LookupCache();
}

LookupScope::~LookupScope() {
    if (saved_) return;
    delete lookup_cache;
    lookup_cache = nullptr;
}

py::handle own_member(py::handle cls, const qx::Name& name) {
    return qx::keep(qx::borrow(cls).attr("__dict__")[py::handle(name)]);
}

void check_callback_signature(py::handle callback, py::handle label) {
    if (!PyCallable_Check(callback.ptr())) return;
    std::string sig = qx::str(ns[QX_NAME("signature")](callback));
    if (sig.find("**kwargs") != std::string::npos) return;
    qx::raise(PyExc_TypeError, "Signature of callback function '" + name_of(callback) + "' in field '" +
                                   qx::str(label) + "' should be of format func(..., **kwargs)");
}

void check_text_length(py::handle text, const char* argument, const char* kind, py::handle label, Py_ssize_t limit) {
    if (text.is_none()) return;
    Py_ssize_t n = py::len(text);
    if (n <= limit) return;
    qx::raise(PyExc_ValueError, std::string("The '") + argument + "' in " + kind + " '" + qx::str(label) +
                                    "' exceeds the maximum number of characters (" + std::to_string(n) + " / " +
                                    std::to_string(limit) + ")");
}

py::object call_callback(py::handle callback, py::handle params, const CallbackContext& ctx) {
    py::handle kwnames =
        QX_ONCE(py::make_tuple(py::handle(QX_NAME("params")), py::handle(QX_NAME("entity_id")),
                               py::handle(QX_NAME("entity_name")), py::handle(QX_NAME("workspace_id"))));
    PyObject* args[] = {params.ptr(), ctx.entity_id.ptr(), ctx.entity_name.ptr(), ctx.workspace_id.ptr()};
    PyObject* r;
    {
        AppCall app;
        r = PyObject_Vectorcall(callback.ptr(), args, 0, kwnames.ptr());
    }
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

py::dict callback_failure(const char* origin, py::error_already_set& e) {
    py::dict failure;
    qx::set_item(failure, QX_NAME("origin"), py::str(origin));
    qx::set_item(failure, QX_NAME("message"),
                 e.matches(ns[QX_NAME("UserError")]) ? py::object(py::str(e.value())) : py::none());
    py::handle exc_info = qx::with_catching_frame(e);
    AppCall app;  // the app's handlers
    ns[QX_NAME("logger")].attr(QX_NAME("exception"))(py::str(""), py::arg("exc_info") = exc_info);
    return failure;
}

void append_summary(py::list& summary, py::handle label, py::handle name, py::handle failures) {
    for_each_item(failures, [&](py::handle failure) {
        py::dict entry;
        qx::set_item(entry, QX_NAME("label"), label);
        qx::set_item(entry, QX_NAME("parametrization_path"), name);
        qx::set_item(entry, QX_NAME("message"),
                     py::reinterpret_borrow<py::object>(failure)[py::handle(QX_NAME("message"))]);
        summary.append(std::move(entry));
    });
}

py::object finish_state(py::handle spec, py::handle visible, py::handle failures, py::handle label, py::handle name,
                        py::handle dynamic_array_name, py::list& summary) {
    set_item(spec, QX_NAME("visible"), visible);
    set_item(spec, QX_NAME("callback_exceptions"), failures);
    if (dynamic_array_name.is_none()) append_summary(summary, label, name, failures);
    return borrow(spec);
}

py::dict result_of(py::handle spec, py::handle summary) {
    py::dict out;
    qx::set_item(out, QX_NAME("parametrization"), spec);
    qx::set_item(out, QX_NAME("callback_exceptions"), summary);
    return out;
}

py::dict evaluated_state(py::handle spec, py::handle visible, py::handle failures, py::handle label, py::handle name,
                         py::handle dynamic_array_name) {
    py::list summary;
    return result_of(finish_state(spec, visible, failures, label, name, dynamic_array_name, summary), summary);
}

// ---- member descriptions ---------------------------------------------------------------------

// The keys that every field description opens with: "name", "description", "parametrization_path",
// "type", "ui_name".
namespace {
py::dict fill_head(py::dict d, py::handle self, py::handle name, bool shaped) {
    py::object own_name = field_attr(self, QX_NAME("_name"));
    qx::set_item(d, QX_NAME("name"), qx::truthy(own_name) ? own_name : borrow(name));
    py::object description = field_attr(self, QX_NAME("_description"));
    if (shaped)
        set_shaped(d, QX_NAME("description"), description);
    else
        qx::set_item(d, QX_NAME("description"), description);
    qx::set_item(d, QX_NAME("parametrization_path"), name);
    qx::set_item(d, QX_NAME("type"), field_attr(self, QX_NAME("_type")));
    qx::set_item(d, QX_NAME("ui_name"), field_attr(self, QX_NAME("_ui_name")));
    return d;
}
}  // namespace

py::dict describe_head(py::handle self, py::handle name) { return fill_head(py::dict(), self, name, false); }

py::dict describe_head(py::handle self, py::handle name, py::handle shape) {
    return fill_head(from_shape(shape), self, name, true);
}

py::object dict_shape(std::initializer_list<const char*> keys) {
    py::dict order;
    for (const char* key : keys)
        if (PyDict_SetItem(order.ptr(), qx::steal(PyUnicode_InternFromString(key)).ptr(), Py_None) < 0)
            throw py::error_already_set();
    // dict.fromkeys of a dictionary sizes its table for the number of keys.
    py::handle dict_type = reinterpret_cast<PyObject*>(&PyDict_Type);
    return dict_type.attr("fromkeys")(order);
}

py::dict from_shape(py::handle shape) { return qx::steal(PyDict_Copy(shape.ptr())); }

// "default" through the field's own value codec, None for no default.
py::object encoded_default(py::handle self) {
    py::object value = field_attr(self, QX_NAME("_default"));
    if (value.is_none()) return value;
    AppCall app;
    return get_attr(self, QX_NAME("_serialize_param"))(value);
}

// "visible" None and an empty "callback_exceptions": the evaluated state fills them in.
void describe_tail(py::dict& d, bool shaped) {
    if (!shaped) qx::set_item(d, QX_NAME("visible"), py::none());
    qx::set_item(d, QX_NAME("callback_exceptions"), py::list());
}

// self.<method>(args..., [origin=...,] entity_id=..., entity_name=..., workspace_id=...
// [, dynamic_array_name=...]).
py::object call_method(py::handle self, const qx::Name& method, std::initializer_list<py::handle> args,
                       const CallbackContext& ctx, py::handle dynamic_array_name, py::handle origin) {
    py::handle names = QX_ONCE(py::make_tuple("entity_id", "entity_name", "workspace_id"));
    py::handle names_array = QX_ONCE(py::make_tuple("entity_id", "entity_name", "workspace_id", "dynamic_array_name"));
    py::handle names_origin = QX_ONCE(py::make_tuple("origin", "entity_id", "entity_name", "workspace_id"));
    PyObject* argv[10];
    if (args.size() > 4) throw std::logic_error("call_method takes at most four positional arguments");
    size_t n = 0;
    argv[n++] = self.ptr();
    for (py::handle h : args) argv[n++] = h.ptr();
    size_t positional = n;
    if (origin) argv[n++] = origin.ptr();
    argv[n++] = ctx.entity_id.ptr();
    argv[n++] = ctx.entity_name.ptr();
    argv[n++] = ctx.workspace_id.ptr();
    if (dynamic_array_name) argv[n++] = dynamic_array_name.ptr();
    py::handle kwnames = origin ? names_origin : dynamic_array_name ? names_array : names;
    AppCall app;
    return qx::steal(PyObject_VectorcallMethod(method.ptr(), argv, positional, kwnames.ptr()));
}

extern const char* const GENERATE_SIG;
const char* const GENERATE_SIG =
    "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, workspace_id: int, "
    "dynamic_array_name: str = None) -> dict";
extern const char* const DESCRIBE_SIG;
const char* const DESCRIBE_SIG = "(self, name: str, **__: Any) -> dict";

py::object init_without_always_available(py::handle module, const qx::Fn& fn, const std::string& qualname,
                                         int argument_index) {
    py::object init = qx::function(module, fn, qualname);
    py::object deprecation = ns[QX_NAME("_removed_argument_deprecation")](
        "always_available", py::arg("argument_index") = argument_index, py::arg("upgrade_id") = 88);
    return deprecation(init);
}

// Appends the failure of a (value, failure) pair when it is truthy; returns the value.
py::object take(py::handle pair, py::list& failures) {
    py::object value, failure;
    if (PyTuple_CheckExact(pair.ptr()) && PyTuple_GET_SIZE(pair.ptr()) == 2) {
        value = borrow(PyTuple_GET_ITEM(pair.ptr(), 0));
        failure = borrow(PyTuple_GET_ITEM(pair.ptr(), 1));
    } else {
        value = pair[py::int_(0)];
        failure = pair[py::int_(1)];
    }
    if (qx::truthy(failure)) failures.append(failure);
    return value;
}

void def_abstract_type(qx::Class& c, qx::Body body, const char* doc) {
    py::object fget = qx::function(c.module(), {"_type", "(self) -> str", body, doc}, c.qualname() + "._type");
    fget = qx::import("abc").attr("abstractmethod")(fget);
    c.attr("_type", py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type))(fget));
}

}  // namespace parametrization
