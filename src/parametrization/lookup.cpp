// The lookup cache of the form's walks: class members as the method resolution order finds them,
// attribute reads of the form's members and isinstance verdicts, used while a `LookupScope` is
// open on the thread and kept for the thread's next scope while the classes stay as they were; and
// the member cache through which the guards (guard.h) ask the classes meanwhile.
#include "lookup.h"

#include <atomic>
#include <unordered_set>
#include <vector>

namespace parametrization {

using qx::borrow;

namespace {

// What the entries of a table depend on besides their keys, where classes cannot be watched (3.11)
// and their versions tell of changes (`qx::class_version`): nothing, the class of the first key, or
// the classes of both keys.
enum class Versions { none, first, both };

// A table keyed by a pair of objects, compared by identity: open addressing in a power-of-two
// array, at most half full. Entries are never removed while the table lives. Where classes cannot
// be watched, an entry holds while the classes that it depends on have the versions they had when
// its making began (`stamp`, before the value is found, so that a change meanwhile ends it); a
// later `insert` of the same keys replaces it.
template <class V, Versions depends = Versions::first>
class PairTable {
  public:
#if PY_VERSION_HEX < 0x030C0000
    struct Stamp {
        unsigned a = 0, b = 0;
    };
    static Stamp stamp(PyObject* a, PyObject* b) {
        Stamp made;
        if (depends != Versions::none) made.a = qx::class_version(a);
        if (depends == Versions::both) made.b = qx::class_version(b);
        return made;
    }
#else
    struct Stamp {};  // the watchers tell of changes
    static Stamp stamp(PyObject*, PyObject*) { return {}; }
#endif

    V* find(PyObject* a, PyObject* b) {
        if (slots_.empty()) return nullptr;
        size_t mask = slots_.size() - 1;
        for (size_t i = hash(a, b) & mask;; i = (i + 1) & mask) {
            Entry& e = slots_[i];
            if (!e.a) return nullptr;
            if (e.a == a && e.b == b) return holds(e) ? &e.value : nullptr;
        }
    }
    size_t size() const { return used_; }
    V& insert(PyObject* a, PyObject* b, V value, Stamp stamp) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        Entry& e = place(slots_, a, b);
        if (!e.a) ++used_;
        e = {a, b, std::move(value), stamp};
        return e.value;
    }

  private:
    struct Entry {
        PyObject* a = nullptr;  // never null in a filled entry
        PyObject* b = nullptr;
        V value{};
        [[no_unique_address]] Stamp stamp;
    };
    std::vector<Entry> slots_;
    size_t used_ = 0;

    static bool holds([[maybe_unused]] const Entry& e) {
#if PY_VERSION_HEX < 0x030C0000
        if (depends != Versions::none && !qx::class_version_holds(e.a, e.stamp.a)) return false;
        if (depends == Versions::both && !qx::class_version_holds(e.b, e.stamp.b)) return false;
#endif
        return true;
    }
    static size_t hash(PyObject* a, PyObject* b) {
        uint64_t x = reinterpret_cast<uintptr_t>(a) * 0x9e3779b97f4a7c15ULL;
        x ^= reinterpret_cast<uintptr_t>(b) * 0xbf58476d1ce4e5b9ULL;
        return static_cast<size_t>(x ^ (x >> 31));
    }
    // The entry of (a, b), or the free one where it goes.
    static Entry& place(std::vector<Entry>& slots, PyObject* a, PyObject* b) {
        size_t mask = slots.size() - 1, i = hash(a, b) & mask;
        while (slots[i].a && !(slots[i].a == a && slots[i].b == b)) i = (i + 1) & mask;
        return slots[i];
    }
    void grow() {
        std::vector<Entry> bigger(slots_.empty() ? 64 : slots_.size() * 2);
        for (Entry& e : slots_)
            if (e.a) place(bigger, e.a, e.b) = std::move(e);
        slots_.swap(bigger);
    }
};

// How `obj.<name>` reads on instances of a type with the generic lookup: the instance dictionary
// first unless the class holds a data descriptor of that name; then the class's plain value, if any.
// Made only where the class's member, if any, is of a type whose attributes cannot change and that
// its instances cannot leave (a built-in's, not a module's): a descriptor of an app's class may
// gain `__get__` or `__set__`, or a new `__class__`, with no change to the class that holds it.
struct AttrPlan {
    bool instance_first = false;
    PyObject* class_value = nullptr;  // held by the class, as the `members` entry
};

// What a scope has learnt of classes holds while none of them changes. Where the interpreter tells
// of changes to a class (type watchers, 3.12 on), every class taken into a scope is watched and a
// change anywhere, in any thread, makes every scope start afresh at its next look-up. On 3.11 each
// entry holds while the classes it depends on keep their versions (`PairTable`), so that a change
// (in any thread) ends the entries of the class that changed and of its subclasses alone. Where a
// class cannot be watched, a scope starts afresh after each call of app code.

#if PY_VERSION_HEX >= 0x030C0000
// Instance dictionaries whose verdicts the cache keeps (`dict_verdict`) are watched the same way: a
// change to any of them, in any thread, its end included, ends every kept verdict; so a dictionary
// made later at the same address finds none.
std::atomic<uint64_t> dict_changes{0};

int on_dict_change(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) {
    dict_changes.fetch_add(1, std::memory_order_relaxed);
    return 0;
}
// Whether watcher `id` is told of attribute stores into an instance's dictionary once that has been
// taken from the instance (3.13.0 writes them to the instance's inline values untold), and of the
// dictionary's end.
bool sees_attribute_stores(int id) {
    PyObject* made = PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), "s()N", "_Probe", PyDict_New());
    if (!made) return false;
    py::object cls = qx::steal(made), obj = qx::steal(PyObject_CallNoArgs(cls.ptr()));
    if (!obj || PyObject_SetAttrString(obj.ptr(), "kept", Py_None) < 0) return false;
    PyObject* dict = PyObject_GenericGetDict(obj.ptr(), nullptr);
    if (!dict) return false;
    py::object owned = qx::steal(dict);
    if (PyDict_Watch(id, dict) < 0) return false;
    uint64_t before = dict_changes.load(std::memory_order_acquire);
    bool told = PyObject_SetAttrString(obj.ptr(), "kept", Py_True) == 0 &&
                dict_changes.load(std::memory_order_acquire) != before;
    before = dict_changes.load(std::memory_order_acquire);
    told = told && PyObject_SetAttrString(obj.ptr(), "added", Py_True) == 0 &&
           dict_changes.load(std::memory_order_acquire) != before;
    before = dict_changes.load(std::memory_order_acquire);
    owned = py::object();
    obj = py::object();  // the last reference to the instance, and so to its dictionary
    return told && dict_changes.load(std::memory_order_acquire) != before;
}

// A watcher of instance dictionaries, or -1 where there is none that is told of every change;
// cleared when dropped (a second making's, see qx::Once).
struct DictWatcher {
    int id;
    explicit DictWatcher(int made) : id(made) {}
    DictWatcher(const DictWatcher&) = delete;
    DictWatcher& operator=(const DictWatcher&) = delete;
    ~DictWatcher() {
        if (id >= 0 && PyDict_ClearWatcher(id) < 0) PyErr_Clear();
    }
};

int dict_watcher() {
    static constinit qx::Once<DictWatcher> watcher;  // the probe runs Python code
    return watcher
        .get([] {
            int made = PyDict_AddWatcher(on_dict_change);
            if (made >= 0 && !sees_attribute_stores(made)) {
                PyErr_Clear();
                PyDict_ClearWatcher(made);
                made = -1;
            }
            if (made < 0) PyErr_Clear();
            return DictWatcher(made);
        })
        .id;
}
#endif

// A verdict of `dict_verdict`: true while `changes` is the count of dictionary changes.
struct DictVerdict {
    uint64_t changes = 0;
    bool verdict = false;
};

// The entries of a thread's cache outlast its scope: the next scope takes them up while no class has
// changed and every class that they name is alive, and starts afresh otherwise. Between scopes the
// cache holds its classes by weak reference only, so that it keeps no app class alive; the members
// that it found are the classes' own (held by their dictionaries, which a change would have ended).
struct LookupCache final : qx::MemberCache {
    static constexpr size_t most_keys = 4096;  // more classes and names start the next scope afresh

    std::unordered_set<PyObject*> keys;            // the classes and names that the entries name
    std::vector<py::object> classes;               // a weak reference to each class of `keys`
    std::vector<py::object> names;                 // the other keys themselves
    std::vector<py::object> held;                  // while a scope is open: the classes
    PairTable<PyObject*> members;                  // (type, name): null if none
    PairTable<AttrPlan> reads;                     // (type, name)
    PairTable<bool, Versions::both> instances;     // (type, ABC): the verdict
    PairTable<PyObject*> bases;                    // (type, class): what super() finds, a function or null
    PairTable<bool> verdicts;                      // (type, marker): see `type_verdict`
    PairTable<DictVerdict, Versions::none> dicts;  // (dict, marker): see `dict_verdict`
    uint64_t changes = qx::class_changes();
    bool watched = true;   // every class taken in is watched (or versioned) and weakly referable
    bool app_ran = false;  // app code ran since `abc_token` was read
    py::object abc_token;  // abc.get_cache_token() when the instance verdicts were taken

    // Takes in `obj` (a class or a name), a key of the entries: alive while a scope is open, a class
    // watched for changes (3.12 on).
    void keep(py::handle obj) {
        if (!keys.insert(obj.ptr()).second) return;
        if (!PyType_Check(obj.ptr())) {
            names.push_back(borrow(obj));
            return;
        }
        held.push_back(borrow(obj));
#if PY_VERSION_HEX >= 0x030C0000
        if (watched) watched = qx::watch_class(obj);
#endif
        PyObject* ref = PyWeakref_NewRef(obj.ptr(), nullptr);
        if (!ref) {
            PyErr_Clear();
            watched = false;
            return;
        }
        classes.push_back(qx::steal(ref));
    }

    // At the start of a scope: whether the entries still hold, each class then held for the scope.
    bool take_up() {
        if (!watched || changes != qx::class_changes() || keys.size() > most_keys) return false;
        for (const py::object& ref : classes) {
#if PY_VERSION_HEX >= 0x030D0000
            PyObject* cls = nullptr;
            if (PyWeakref_GetRef(ref.ptr(), &cls) < 0) PyErr_Clear();
            if (!cls) return false;
            held.push_back(qx::steal(cls));
#else
            PyObject* cls = PyWeakref_GetObject(ref.ptr());
            if (!cls || cls == Py_None) {
                PyErr_Clear();
                return false;
            }
            held.push_back(borrow(cls));
#endif
        }
        app_ran = true;  // ABCs may have taken registrations meanwhile
        return true;
    }
    // At the end of a scope: nothing held, and the dictionary verdicts dropped when they are many.
    void put_away() {
        if (dicts.size() > most_keys) dicts = {};
        held.clear();
    }

    // What the guards (guard.h) ask of a class while the scope is open.
    py::object member(py::handle type, py::handle name) override;
};
// The open scope's cache, from what the guards are told of it (`members`, read once per call or
// walk): the scope installs its cache as the thread's member cache, the only one that this module
// installs.
LookupCache* scope_of(qx::MemberCache* members) { return static_cast<LookupCache*>(members); }
LookupCache* open_scope() { return scope_of(qx::installed_member_cache()); }

// The calling thread's cache, in its thread state's dictionary: freed with the thread's state.
LookupCache* thread_cache() {
    static const char* const capsule_name = "quenyx.parametrization.LookupCache";
    PyObject* states = PyThreadState_GetDict();
    if (!states) return nullptr;
    py::handle key = QX_NAME("quenyx.parametrization.lookup_cache");
    if (PyObject* found = PyDict_GetItemWithError(states, key.ptr())) {
        void* cache = PyCapsule_GetPointer(found, capsule_name);
        if (!cache) throw py::error_already_set();
        return static_cast<LookupCache*>(cache);
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    auto* cache = new LookupCache();
    PyObject* capsule = PyCapsule_New(cache, capsule_name, [](PyObject* c) {
        delete static_cast<LookupCache*>(PyCapsule_GetPointer(c, "quenyx.parametrization.LookupCache"));
    });
    if (!capsule) {
        delete cache;
        throw py::error_already_set();
    }
    int stored = PyDict_SetItem(states, key.ptr(), capsule);
    Py_DECREF(capsule);  // the dictionary's now, or freed with the cache
    if (stored < 0) throw py::error_already_set();
    return cache;
}

// The open scope's cache `cache`, emptied first where a class has changed since it was filled.
LookupCache* fresh(LookupCache* cache) {
    if (cache && cache->changes != qx::class_changes()) {
        LookupCache emptied;
        std::swap(emptied, *cache);
    }
    return cache;
}

LookupCache* current_cache() { return fresh(open_scope()); }

}  // namespace

// ---- the scope -------------------------------------------------------------------------------

// The cache is the open scope's (installed by it).
py::object LookupCache::member(py::handle type, py::handle name) {
    fresh(this);
    if (PyObject** known = members.find(type.ptr(), name.ptr())) return *known ? borrow(*known) : py::object();
    auto stamp = members.stamp(type.ptr(), name.ptr());
    py::object member = qx::type_lookup(type, name);
    keep(type);
    keep(name);
    members.insert(type.ptr(), name.ptr(), member.ptr(), stamp);
    return member;
}

void forget_lookups() {
    LookupCache* cache = open_scope();
    if (!cache) return;
    cache->app_ran = true;
    if (cache->watched) return;
    LookupCache old;
    std::swap(old, *cache);
}

LookupScope::LookupScope() : outer_(open_scope()) {
    if (outer_) return;
    LookupCache* cache = thread_cache();
    if (!cache) return;
    if (!cache->take_up()) {
        LookupCache emptied;
        std::swap(emptied, *cache);
    }
    qx::install_member_cache(cache);
}

LookupScope::~LookupScope() {
    if (outer_) return;
    LookupCache* cache = open_scope();
    if (!cache) return;
    qx::install_member_cache(nullptr);
    cache->put_away();
}

// ---- class members and attribute reads -------------------------------------------------------

py::object class_function(py::handle self, const qx::Name& name) {
    return class_function(self, name, qx::installed_member_cache());
}

py::object class_function(py::handle self, const qx::Name& name, qx::MemberCache* members) {
    if (!members) return py::object();
    return qx::bound_function(self, name, members);
}

// What super(cls, self).<name> finds in the classes after `cls` in the method resolution order of
// the type of `self`, when that is a plain function; looked up once per open scope.
py::object base_function(py::handle cls, py::handle self, const qx::Name& name) {
    LookupCache* cache = current_cache();
    PyTypeObject* t = Py_TYPE(self.ptr());
    if (!cache || !PyType_Check(cls.ptr()) || !PyType_IsSubtype(t, reinterpret_cast<PyTypeObject*>(cls.ptr())))
        return py::object();
    py::handle type = reinterpret_cast<PyObject*>(t);
    if (PyObject** known = cache->bases.find(type.ptr(), cls.ptr())) return *known ? borrow(*known) : py::object();
    auto stamp = cache->bases.stamp(type.ptr(), cls.ptr());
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
    cache = fresh(cache);  // the scope's still; a class may have changed meanwhile
    cache->keep(type);
    cache->keep(cls);
    cache->bases.insert(type.ptr(), cls.ptr(), member.ptr(), stamp);
    return member;
}

namespace {
// The plan of (type, name), made on its first read in the scope.
const AttrPlan& plan_reads(LookupCache* cache, py::handle type, const qx::Name& name) {
    auto stamp = cache->reads.stamp(type.ptr(), name.ptr());
    py::object member = class_member(type, name, cache);
    PyTypeObject* kind = member ? Py_TYPE(member.ptr()) : nullptr;
    AttrPlan made;  // else every read takes the generic lookup
    if (!kind || (PyType_HasFeature(kind, Py_TPFLAGS_IMMUTABLETYPE) && !PyModule_Check(member.ptr()))) {
        made.instance_first = !kind || !(kind->tp_descr_get && kind->tp_descr_set);
        made.class_value = kind && !kind->tp_descr_get ? member.ptr() : nullptr;
    }
    cache->keep(type);
    return cache->reads.insert(type.ptr(), name.ptr(), made, stamp);
}
}  // namespace

py::object field_attr(py::handle obj, const qx::Name& name) {
    LookupCache* cache = current_cache();
    PyTypeObject* t = Py_TYPE(obj.ptr());
    if (cache && t->tp_getattro == PyObject_GenericGetAttr) {
        PyObject* type = reinterpret_cast<PyObject*>(t);
        const AttrPlan* found = cache->reads.find(type, name.ptr());
        if (!found) found = &plan_reads(cache, type, name);
        if (found->instance_first) {
            // The class's value held first, as the generic lookup holds it: the dictionary's look-up
            // may run a key's `__eq__`, which may change the class or fill the table.
            py::object class_value = found->class_value ? borrow(found->class_value) : py::object();
            PyObject* dict = PyObject_GenericGetDict(obj.ptr(), nullptr);
            if (dict) {
                PyObject* value = PyDict_GetItemWithError(dict, name.ptr());
                Py_XINCREF(value);
                Py_DECREF(dict);
                if (value) return py::reinterpret_steal<py::object>(value);
                if (PyErr_Occurred()) throw py::error_already_set();
                if (class_value) return class_value;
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

// ---- instance tests and verdicts -------------------------------------------------------------

namespace {

// The same for a static type (a built-in such as bool, int or function), whose members never
// change: found once for the process.
bool honest_static(PyTypeObject* type) {
    static std::vector<std::pair<PyTypeObject*, bool>>* known = new std::vector<std::pair<PyTypeObject*, bool>>();
    for (auto& [t, verdict] : *known)
        if (t == type) return verdict;
    bool verdict = qx::instances_report_type(reinterpret_cast<PyObject*>(type));
    known->emplace_back(type, verdict);
    return verdict;
}

// `scoped_instance_test`, where `members()` gives the thread's member cache: read only where the
// test needs the scope.
template <class Members>
int instance_test(py::handle obj, py::handle cls, Members members) {
    py::handle abc_meta = QX_ONCE(qx::lookup<"abc">("ABCMeta"));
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
    qx::MemberCache* scope = members();
    LookupCache* cache = fresh(scope_of(scope));
    if (!cache) return -1;
    if ((t->tp_flags & Py_TPFLAGS_HEAPTYPE) && !qx::instances_report_type(type, scope)) return -1;
    if (plain) return 0;
    if (cache->app_ran) {
        // An ABC's registrations are no change to a class: the cache token tells of them.
        py::handle token_of = QX_ONCE(qx::lookup<"abc">("get_cache_token"));
        py::object token = token_of();
        if (!cache->abc_token || !qx::equal(token, cache->abc_token)) cache->instances = {};
        cache->abc_token = token;
        cache->app_ran = false;
    }
    if (bool* known = cache->instances.find(type.ptr(), cls.ptr())) return *known;
    auto stamp = cache->instances.stamp(type.ptr(), cls.ptr());
    int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0) throw py::error_already_set();
    if (!cache->abc_token) cache->abc_token = qx::lookup<"abc">("get_cache_token")();
    cache->keep(type);
    cache->keep(cls);
    cache->instances.insert(type.ptr(), cls.ptr(), r == 1, stamp);
    return r;
}

// isinstance(obj, cls) from the verdict `r` of `scoped_instance_test`, asking the class where it gave none.
bool instance_answer(py::handle obj, py::handle cls, int r) {
    if (r >= 0) return r == 1;
    r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}
}  // namespace

int scoped_instance_test(py::handle obj, py::handle cls) {
    return instance_test(obj, cls, [] { return qx::installed_member_cache(); });
}

int scoped_instance_test(py::handle obj, py::handle cls, qx::MemberCache* members) {
    return instance_test(obj, cls, [members] { return members; });
}

bool plain_non_instance(py::handle type, py::handle cls) {
    PyTypeObject* t = reinterpret_cast<PyTypeObject*>(type.ptr());
    if (Py_TYPE(cls.ptr()) != &PyType_Type || PyType_IsSubtype(t, reinterpret_cast<PyTypeObject*>(cls.ptr())))
        return false;
    if (!(t->tp_flags & Py_TPFLAGS_HEAPTYPE)) return honest_static(t);
    qx::MemberCache* members = qx::installed_member_cache();
    return members && qx::instances_report_type(type, members);
}

bool type_verdict(py::handle type, const void* marker, bool (*compute)(py::handle type)) {
    LookupCache* cache = current_cache();
    if (!cache) return compute(type);
    PyObject* key = static_cast<PyObject*>(const_cast<void*>(marker));
    if (bool* known = cache->verdicts.find(type.ptr(), key)) return *known;
    auto stamp = cache->verdicts.stamp(type.ptr(), key);
    bool verdict = compute(type);
    cache = fresh(cache);  // the scope's still; a class may have changed meanwhile
    cache->keep(type);
    cache->verdicts.insert(type.ptr(), key, verdict, stamp);
    return verdict;
}

bool dict_verdict(py::handle dict, const void* marker, bool (*compute)(py::handle dict, bool& lasting)) {
    bool lasting = false;
#if PY_VERSION_HEX >= 0x030C0000
    LookupCache* cache = current_cache();
    if (!cache) return compute(dict, lasting);
    PyObject* key = static_cast<PyObject*>(const_cast<void*>(marker));
    DictVerdict* known = cache->dicts.find(dict.ptr(), key);
    if (known && known->verdict && known->changes == dict_changes.load(std::memory_order_acquire)) return true;
    // Read before `compute`: a change meanwhile (another thread's) ends the verdict at once.
    uint64_t changes = dict_changes.load(std::memory_order_acquire);
    bool verdict = compute(dict, lasting);
    if (!verdict || !lasting) return verdict;
    int id = dict_watcher();
    if (id < 0 || PyDict_Watch(id, dict.ptr()) < 0) {
        PyErr_Clear();
        return verdict;
    }
    fresh(cache)->dicts.insert(dict.ptr(), key, {changes, verdict}, {});
    return verdict;
#else
    (void)marker;
    return compute(dict, lasting);
#endif
}

bool instance_of(py::handle obj, py::handle cls) {
    if (PyType_IsSubtype(Py_TYPE(obj.ptr()), reinterpret_cast<PyTypeObject*>(cls.ptr()))) return true;
    return instance_answer(obj, cls, scoped_instance_test(obj, cls));
}

bool instance_of(py::handle obj, py::handle cls, qx::MemberCache* members) {
    if (PyType_IsSubtype(Py_TYPE(obj.ptr()), reinterpret_cast<PyTypeObject*>(cls.ptr()))) return true;
    return instance_answer(obj, cls, scoped_instance_test(obj, cls, members));
}

}  // namespace parametrization
