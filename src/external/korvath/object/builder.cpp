// The builder: declaration rows become Python classes with generated constructors, properties
// and record methods, whose C++ bodies read what they do from the row (bound to each function).
#include "module.h"
#include "factory.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace korvath {

// A chain of attribute names, interned, reached from a start object: `Freedom.RIGID`.
struct Path {
    std::vector<py::object> names;
    py::object from(py::handle start) const {
        py::object o = qx::borrow(start);
        for (auto& n : names) o = qx::steal(PyObject_GetAttr(o.ptr(), n.ptr()));
        return o;
    }
};

namespace {

Path path_of(const std::string& text) {
    Path p;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        p.names.push_back(qx::steal(PyUnicode_InternFromString(part.c_str())));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return p;
}

py::object interned(const char* s) { return qx::steal(PyUnicode_InternFromString(s)); }

}  // namespace

// A value named by a token of a row: a slot of the call, a member, a constant or a new list.
struct Value {
    enum Kind { Slot, Member, Constant, NewList, SlotOrEmpty } kind = Constant;
    int slot = -1;
    Path path;
    py::object constant;
    std::vector<int> items;
};

struct Store {
    py::object attr;
    Value value;
};

struct RField {
    const Field* f;
    py::object key, source, test;
    std::vector<py::object> six;
};

struct RProp {
    const Prop* p;
    py::object source;
    std::vector<py::object> sources;
    Value deflt, alt;
};

// A hook of a row, with the places of the names it reads and sets.
struct HookUse {
    void (*run)(Ctx&);
    declared::HookNames names;
};

struct Built {
    const Row* row = nullptr;
    py::handle cls;
    Py_ssize_t self = 0;             // the place of `self` in the signature
    std::vector<Py_ssize_t> places;  // the place of each parameter after self, in slot order
    size_t values = 0;               // parameters and values added by hooks
    bool base_call = false;
    std::vector<Value> base_args;
    std::vector<Store> stores;
    std::vector<HookUse> pre, checks, post;
    std::vector<RField> fields;
    // The attribute that keeps each parameter, this class's constructor and its bases' together.
    std::unordered_map<std::string, std::string> kept;
};

// ---- the call context ----------------------------------------------------------------------

int Ctx::place(const char* name) const { return names->place(name); }

py::handle Ctx::arg(const char* name) const { return v[place(name)]; }

void Ctx::set(const char* name, py::object value) { v[place(name)] = std::move(value); }

py::object Ctx::member(const char* path) const { return path_of(path).from(self); }

bool Ctx::equals(const char* name, const char* path) const { return equal(arg(name), member(path)); }

void value_error(const std::string& message) { qx::raise(PyExc_ValueError, message); }

declared::Attributes& stored_attributes() {
    static auto* attributes = new declared::Attributes();
    return *attributes;
}

namespace {

Built* built_of(py::handle capsule) { return static_cast<Built*>(PyCapsule_GetPointer(capsule.ptr(), nullptr)); }

py::object eval(const Value& value, const Ctx& c) {
    switch (value.kind) {
        case Value::Slot:
            return c.v[value.slot];
        case Value::Member:
            return value.path.from(c.self);
        case Value::Constant:
            return value.constant;
        case Value::NewList: {
            py::list l;
            for (int i : value.items) l.append(c.v[i]);
            return l;
        }
        case Value::SlotOrEmpty: {
            const py::object& v = c.v[value.slot];
            if (qx::truthy(v)) return v;
            return py::list();
        }
    }
    return py::none();
}

// A literal default of a property or a member path reached through the object.
Value literal(const char* text) {
    Value v;
    if (!text) return v;
    std::string t(text);
    if (t == "False" || t == "True") {
        v.constant = py::bool_(t == "True");
    } else if (!t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-')) {
        v.constant = qx::steal(PyFloat_FromString(py::str(t).ptr()));
    } else {
        v.kind = Value::Member;
        v.path = path_of(t);
    }
    return v;
}

// ---- bodies ----------------------------------------------------------------------------------

void run(const std::vector<HookUse>& hooks, Ctx& c) {
    for (const HookUse& h : hooks) {
        c.names = &h.names;
        h.run(c);
    }
}

// The constructor of every row: the places of its arguments come from the parameter names, found
// when the row was built; the bound row comes first.
py::object init_body(qx::Args a) {
    declared::Call call(a);
    const Built& b = *built_of(call.bound);
    Ctx c{call.params[b.self], {}};
    c.v.reserve(b.values);
    for (Py_ssize_t place : b.places) c.v.push_back(call.params.object(place));
    while (c.v.size() < b.values) c.v.push_back(py::none());
    run(b.pre, c);
    if (b.base_call) {
        py::tuple args(b.base_args.size());
        for (size_t i = 0; i < b.base_args.size(); ++i) args[i] = eval(b.base_args[i], c);
        qx::super(b.cls, c.self).attr("__init__")(*args);
    }
    run(b.checks, c);
    for (auto& s : b.stores) {
        py::object value = eval(s.value, c);
        if (PyObject_SetAttr(c.self.ptr(), s.attr.ptr(), value.ptr()) < 0) throw py::error_already_set();
    }
    run(b.post, c);
    return py::none();
}

py::object get(py::handle obj, const py::object& name) { return qx::steal(PyObject_GetAttr(obj.ptr(), name.ptr())); }

py::object encode_all(py::handle items, const qx::Name& attribute) {
    py::list out;
    for (auto item : py::iter(items)) out.append(qx::steal(PyObject_GetAttr(item.ptr(), attribute.ptr())));
    return out;
}

bool is_tuple(py::handle v) { return PyTuple_Check(v.ptr()); }

py::object edge_record(py::handle edge) {
    if (is_tuple(edge)) {
        py::object plane = qx::steal(PySequence_GetItem(edge.ptr(), 0));
        py::object number = qx::steal(PySequence_GetItem(edge.ptr(), 1));
        py::list pair;
        pair.append(plane.attr(QX_NAME("object_id")));
        pair.append(number);
        return pair;
    }
    return edge.attr(QX_NAME("object_id"));
}

py::object fields_dict(const Built& b, py::handle self) {
    py::dict d;
    for (const RField& rf : b.fields) {
        const Field& f = *rf.f;
        if (f.enc == Enc::Values6 || f.enc == Enc::Stored6) {
            py::list l;
            bool any = false;
            for (auto& src : rf.six) {
                py::object v = get(self, src);
                if (v.is_none()) {
                    l.append(v);
                    continue;
                }
                any = true;
                l.append(f.enc == Enc::Values6 ? v.attr(QX_NAME("value")) : v);
            }
            if (f.when == When::Any && !any) continue;
            qx::set_item(d, rf.key, l);
            continue;
        }
        py::object v = get(self, rf.source);
        if (f.when == When::NotNone || f.when == When::Truthy) {
            py::object t = rf.test ? get(self, rf.test) : v;
            if (f.when == When::NotNone && t.is_none()) continue;
            if (f.when == When::Truthy && !qx::truthy(t)) continue;
        }
        py::object out;
        if (v.is_none() && f.when == When::AlwaysNull) {
            out = v;
        } else {
            switch (f.enc) {
                case Enc::Stored:
                    out = v;
                    break;
                case Enc::Value:
                    out = v.attr(QX_NAME("value"));
                    break;
                case Enc::Id:
                    out = v.attr(QX_NAME("object_id"));
                    break;
                case Enc::Ids:
                    out = encode_all(v, QX_NAME("object_id"));
                    break;
                case Enc::Values:
                    out = encode_all(v, QX_NAME("value"));
                    break;
                case Enc::List:
                    out = qx::steal(PySequence_List(v.ptr()));
                    break;
                case Enc::Edge:
                    out = edge_record(v);
                    break;
                case Enc::Pairs: {
                    py::list pairs;
                    for (auto item : py::iter(v.attr("items")())) {
                        py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
                        pairs.append(py::make_tuple(kv[0].attr(QX_NAME("object_id")), kv[1]));
                    }
                    out = std::move(pairs);
                    break;
                }
                default:
                    out = v;
                    break;
            }
        }
        qx::set_item(d, rf.key, out);
    }
    return d;
}

// The bodies of the records and properties receive their row first.
QX_PARAMS(RowSelf, row, self);

py::object record_body(const RowSelf& p) { return fields_dict(*built_of(p.row), p.self); }

RProp* rprop_of(py::handle capsule) { return static_cast<RProp*>(PyCapsule_GetPointer(capsule.ptr(), nullptr)); }

py::object eval_on(const Value& v, py::handle self) {
    if (v.kind == Value::Member) return v.path.from(self);
    return v.constant ? v.constant : py::none();
}

py::object prop_body(const RowSelf& p) {
    const RProp& rp = *rprop_of(p.row);
    py::handle self = p.self;
    switch (rp.p->kind) {
        case PropKind::Attr:
            return get(self, rp.source);
        case PropKind::ListCopy:
            return qx::steal(PySequence_List(get(self, rp.source).ptr()));
        case PropKind::DictCopy:
            return qx::steal(
                PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), get(self, rp.source).ptr()));
        case PropKind::ListOrEmpty: {
            py::object v = get(self, rp.source);
            if (v.is_none() || !qx::truthy(v)) return py::list();
            return qx::steal(PySequence_List(v.ptr()));
        }
        case PropKind::Tuple:
        case PropKind::TupleNoneOr: {
            py::tuple t(rp.sources.size());
            for (size_t i = 0; i < rp.sources.size(); ++i) {
                py::object v = get(self, rp.sources[i]);
                if (rp.p->kind == PropKind::TupleNoneOr && v.is_none()) v = eval_on(rp.deflt, self);
                t[i] = v;
            }
            return t;
        }
        case PropKind::TupleOf:
            return qx::steal(PySequence_Tuple(get(self, rp.source).ptr()));
        case PropKind::TruthyOr: {
            py::object v = get(self, rp.source);
            return qx::truthy(v) ? v : eval_on(rp.deflt, self);
        }
        case PropKind::NoneOr: {
            py::object v = get(self, rp.source);
            return v.is_none() ? eval_on(rp.deflt, self) : v;
        }
        case PropKind::NoneSwitch:
            return get(self, rp.source).is_none() ? eval_on(rp.deflt, self) : eval_on(rp.alt, self);
        case PropKind::Const:
            return eval_on(rp.deflt, self);
        case PropKind::AlwaysNone:
            return py::none();
        case PropKind::EdgePlane: {
            py::object edge = get(self, rp.source);
            if (is_tuple(edge)) return qx::steal(PySequence_GetItem(edge.ptr(), 0));
            return edge.attr(QX_NAME("plane"));
        }
    }
    return py::none();
}

// ---- building ------------------------------------------------------------------------------

py::object capsule(void* p) { return qx::steal(PyCapsule_New(p, nullptr, nullptr)); }

// The names that default expressions of a signature start with (`Freedom` in `= Freedom.FREE`),
// found at bracket depth 1 outside quotes.
std::vector<std::string> default_names(const std::string& sig) {
    std::vector<std::string> out;
    int depth = 0;
    char quote = 0;
    for (size_t i = 0; i < sig.size(); ++i) {
        char ch = sig[i];
        if (quote) {
            if (ch == quote) quote = 0;
            continue;
        }
        if (ch == '\'' || ch == '"')
            quote = ch;
        else if (ch == '(' || ch == '[')
            ++depth;
        else if (ch == ')' || ch == ']')
            --depth;
        else if (ch == '=' && depth == 1) {
            size_t s = sig.find_first_not_of(' ', i + 1);
            size_t e = s;
            while (e < sig.size() && (std::isalnum(static_cast<unsigned char>(sig[e])) || sig[e] == '_')) ++e;
            std::string name = sig.substr(s, e - s);
            if (!name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) && name != "None" &&
                name != "True" && name != "False" && std::find(out.begin(), out.end(), name) == out.end())
                out.push_back(name);
        }
    }
    return out;
}

// The rows built so far, by class name: a row's kept parameters extend its base's.
std::unordered_map<std::string, const Built*>& built_rows() {
    static auto* rows = new std::unordered_map<std::string, const Built*>();
    return *rows;
}

// Resolves the names of one row when it is built; a name that does not exist fails the import.
class Resolver {
  public:
    Resolver(qx::Module& m, const Row& r, Built& b)
        : where_(m, r.name), params_(where_, "__init__", r.init.signature), b_(b) {}

    const declared::Row& where() const { return where_; }

    // The parameters after self, then the values that the hooks add, each a slot of the call;
    // the hooks with the places of the names they use.
    void slots() {
        const auto& names = params_.names();
        b_.self = params_.at("self", "the constructor");
        for (size_t i = 1; i < names.size(); ++i) {
            slot_.emplace(names[i], static_cast<int>(i - 1));
            b_.places.push_back(static_cast<Py_ssize_t>(i));
            available_.insert(names[i]);
        }
        const Init& init = b_.row->init;
        for (auto* stage : {init.pre, init.checks, init.post})
            for (const auto& name : declared::words(stage)) {
                const Hook& h = declared::hook(where_, "__init__", hook_table(), name);
                for (const auto& added : declared::words(h.adds)) slot_.emplace(added, static_cast<int>(slot_.size()));
            }
        b_.values = slot_.size();
        b_.pre = hooks(init.pre);
        add_available(init.pre);  // for the base arguments and the stores
        b_.checks = hooks(init.checks);
        b_.post = hooks(init.post);
    }

    void base(py::handle base_class) {
        const Init& init = b_.row->init;
        if (!init.base) return;
        b_.base_call = true;
        for (const auto& t : declared::words(init.base)) {
            b_.base_args.push_back(value(t, "base argument '" + t + "'"));
            if (b_.base_args.back().kind == Value::Slot) given_.insert(t);
        }
        declared::check_base(where_, base_class.attr("__init__"), b_.base_args.size());
    }

    void stores() {
        const Init& init = b_.row->init;
        add_available(init.checks);  // for the stores
        std::string store = init.store;
        if (store == "*" || store == "_*") {
            std::string all;
            const auto& names = params_.names();
            for (size_t i = 1; i < names.size(); ++i)
                if (!given_.count(names[i])) all += (store == "*" ? " " : " _") + names[i];
            store = all;
        }
        auto base = b_.row->base ? built_rows().find(b_.row->base) : built_rows().end();
        if (base != built_rows().end()) b_.kept = base->second->kept;
        for (const auto& t : declared::store_tokens(store)) {
            Value v = value(t.value, "store token '" + t.text + "'");
            if (v.kind == Value::Slot || v.kind == Value::SlotOrEmpty) b_.kept[name_of(v.slot)] = t.attribute;
            attrs_.push_back(t.attribute);
            b_.stores.push_back({interned(t.attribute.c_str()), std::move(v)});
        }
    }

    // The attribute that a property or field reads by default: the one keeping the parameter.
    const char* kept(const std::string& name) const {
        auto it = b_.kept.find(name);
        return it == b_.kept.end() ? nullptr : it->second.c_str();
    }

    // After the class is built: what the constructor stores, and every attribute and member that
    // the row reads, exists.
    void check(py::handle cls) {
        declared::Attributes& attributes = stored_attributes();
        attributes.add(cls, attrs_);
        for (size_t i = 0; i < b_.base_args.size(); ++i)
            member(b_.base_args[i], cls, "__init__", "base argument " + std::to_string(i + 1));
        for (const Store& s : b_.stores) member(s.value, cls, "__init__", "store of '" + qx::str(s.attr) + "'");
        for (const RProp* rp : props_) {
            const char* name = rp->p->name;
            for (const auto& src : rp->sources) attributes.require(where_, name, cls, qx::str(src), "the property");
            member(rp->deflt, cls, name, "the default");
            member(rp->alt, cls, name, "the other default");
        }
        std::string record = b_.row->record == Record::Own ? "_serialize" : "_serialize_properties";
        for (const RField& rf : b_.fields) {
            std::string what = "field '" + qx::str(rf.key) + "'";
            if (rf.source) attributes.require(where_, record, cls, qx::str(rf.source), what);
            for (const auto& src : rf.six) attributes.require(where_, record, cls, qx::str(src), what);
            if (rf.test) attributes.require(where_, record, cls, qx::str(rf.test), what);
        }
    }
    void add(const RProp* rp) { props_.push_back(rp); }

  private:
    std::vector<HookUse> hooks(const char* stage) {
        std::vector<HookUse> out;
        for (const auto& name : declared::words(stage)) {
            const Hook& h = declared::hook(where_, "__init__", hook_table(), name);
            HookUse use{h.run, declared::HookNames(where_, "__init__", name)};
            for (const char* list : {h.uses, h.adds})
                for (const auto& n : declared::words(list)) {
                    auto it = slot_.find(n);
                    if (it == slot_.end())
                        where_.refuse("__init__",
                                      "hook '" + name + "' uses '" + n + "', which is no parameter of the signature");
                    use.names.add(n, it->second);
                }
            out.push_back(std::move(use));
        }
        return out;
    }

    void add_available(const char* stage) {
        for (const auto& name : declared::words(stage))
            for (const auto& added : declared::words(declared::hook(where_, "__init__", hook_table(), name).adds))
                available_.insert(added);
    }

    int slot(const std::string& name, const std::string& what) const {
        auto it = slot_.find(name);
        if (it == slot_.end() || !available_.count(name))
            where_.refuse("__init__", what + " names no parameter '" + name + "' of the signature");
        return it->second;
    }

    std::string name_of(int slot) const {
        for (const auto& kv : slot_)
            if (kv.second == slot) return kv.first;
        return std::string();
    }

    Value value(const std::string& t, const std::string& what) const {
        Value v;
        if (t == "~") {
            v.constant = py::none();
        } else if (t == "''") {
            v.constant = py::str("");
        } else if (t[0] == '@') {
            v.kind = Value::Member;
            v.path = path_of(t.substr(1));
        } else if (std::isdigit(static_cast<unsigned char>(t[0]))) {
            v.constant = py::int_(std::stol(t));
        } else if (t[0] == '[') {
            v.kind = Value::NewList;
            for (auto& item : declared::words(t.substr(1, t.size() - 2), ',')) v.items.push_back(slot(item, what));
        } else if (t.size() > 3 && t.compare(t.size() - 3, 3, "|[]") == 0) {
            v.kind = Value::SlotOrEmpty;
            v.slot = slot(t.substr(0, t.size() - 3), what);
        } else {
            v.kind = Value::Slot;
            v.slot = slot(t, what);
        }
        return v;
    }

    // A member path of a value resolves on the class, as on its instances.
    void member(const Value& v, py::handle cls, const std::string& at, const std::string& what) const {
        if (v.kind != Value::Member) return;
        try {
            v.path.from(cls);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_AttributeError)) throw;
            std::string path;
            for (const auto& n : v.path.names) path += (path.empty() ? "" : ".") + qx::str(n);
            where_.refuse(at, what + " names '" + path + "', which the class does not have");
        }
    }

    declared::Row where_;
    declared::Signature params_;
    Built& b_;
    std::unordered_map<std::string, int> slot_;
    std::unordered_set<std::string> available_, given_;
    std::vector<std::string> attrs_;
    std::vector<const RProp*> props_;
};

void build_one(qx::Module& m, const Row& r) {
    py::handle abstractmethod = QX_ONCE(qx::lookup("abc", "abstractmethod"));
    static py::handle property = reinterpret_cast<PyObject*>(&PyProperty_Type);
    Built* b = new Built();  // lives as long as the module's functions
    b->row = &r;

    py::tuple bases;
    py::object meta = qx::borrow(reinterpret_cast<PyObject*>(&PyType_Type));
    py::object base_class = qx::borrow(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    if (r.base) {
        base_class = m.attr(r.base);
        bases = py::make_tuple(base_class);
        meta = qx::borrow(py::type::handle_of(base_class));
    }
    qx::Class c(m, r.name, bases, meta);
    if (r.doc) c.doc(r.doc);

    py::dict enums = declared::nest_enumerations(c, enum_rows(), QX_ONCE(qx::lookup("enum", "Enum")), true);
    auto named = [&](const std::string& name) -> py::object {
        py::str key(name);
        if (enums.contains(key)) return enums[key];
        return m.attr(name.c_str());
    };
    std::string qual(r.name);
    py::object self_capsule = capsule(b);

    // Constructor.
    const Init& init = r.init;
    std::string doc = init.doc ? init.doc : "";
    if (init.factory) doc = qx::cat({kFactoryDoc, kFactoryReference, init.factory, "`"});
    qx::Defaults defaults;
    for (auto& name : default_names(init.signature)) defaults.push_back({name, named(name)});
    py::object f =
        qx::closure(m, qx::Fn{"__init__", init.signature, init_body, doc.empty() ? nullptr : doc.c_str(), defaults},
                    self_capsule, qual + ".__init__");
    Resolver resolve(m, r, *b);
    resolve.slots();
    resolve.base(base_class);
    resolve.stores();
    if (init.abstract) f = abstractmethod(f);
    c.attr("__init__", f);

    // Properties.
    for (const Prop& p : r.props) {
        RProp* rp = new RProp();
        rp->p = &p;
        bool reads = p.kind != PropKind::Const && p.kind != PropKind::AlwaysNone;
        const char* source = p.source ? p.source : reads ? resolve.kept(p.name) : nullptr;
        if (reads && !source)
            resolve.where().refuse(
                p.name, "the property reads no attribute: the class keeps no parameter '" + std::string(p.name) + "'");
        if (source) {
            rp->source = interned(source);
            for (auto& s : declared::words(source, ',')) rp->sources.push_back(interned(s.c_str()));
        }
        rp->deflt = literal(p.deflt);
        rp->alt = literal(p.alt);
        resolve.add(rp);
        std::string sig = p.ret ? std::string("(self) -> ") + p.ret : "(self)";
        py::object fget =
            qx::closure(m, qx::Fn{p.name, sig.c_str(), prop_body, p.doc}, capsule(rp), qual + "." + p.name);
        if (p.abstract) fget = abstractmethod(fget);
        c.attr(p.name, property(fget));
    }

    // Record.
    for (const Field& fd : r.fields) {
        RField rf{&fd, interned(fd.key), py::object(), py::object(), {}};
        const char* source = fd.source ? fd.source : resolve.kept(fd.key) ? resolve.kept(fd.key) : fd.key;
        if (fd.enc == Enc::Values6 || fd.enc == Enc::Stored6) {
            for (auto& s : declared::words(source, ',')) rf.six.push_back(interned(s.c_str()));
        } else {
            rf.source = interned(source);
        }
        if (fd.test) rf.test = interned(fd.test);
        b->fields.push_back(std::move(rf));
    }
    if (r.record != Record::Inherited) {
        const char* name = r.record == Record::Own ? "_serialize" : "_serialize_properties";
        std::string sig = std::string("(self) -> ") + r.record_ret;
        c.attr(name, qx::closure(m, qx::Fn{name, sig.c_str(), record_body}, self_capsule, qual + "." + name));
    }
    b->cls = qx::keep(c.build());
    resolve.check(b->cls);
    built_rows()[r.name] = b;
}

}  // namespace

std::vector<std::string>& names() {
    static auto* all = new std::vector<std::string>();
    return *all;
}

void build(qx::Module& m, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        build_one(m, r);
        add_public(r.name);
    }
}

void add_public(const char* name) { names().push_back(name); }

py::list public_names() {
    py::list out;
    for (auto& n : names()) out.append(py::str(n));
    out.attr("sort")();
    return out;
}

}  // namespace korvath
