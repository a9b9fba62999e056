// Declaration tables checked when their module imports. Every name that a row gives (a parameter
// to store or to hand on to a base, an attribute that it reads back, a hook that it runs or
// overrides) must exist, or the import fails with an ImportError that names the module, the row's
// class and the member: "quenyx.external.tovrel: VerticalDrain.__init__: 'widht' is not a
// parameter of (self, ...)". Positions are computed from the names once, when the row is built.
#pragma once

#include "qx.h"

#include <memory>
#include <string>
#include <vector>

namespace declared {
namespace py = pybind11;

// The words of `text` between the separators, empty ones dropped.
std::vector<std::string> words(const std::string& text, char sep = ' ');

// The row of one class, as the messages of its failed checks name it.
class Row {
  public:
    Row(py::handle module, std::string cls) : module_(module), cls_(std::move(cls)) {}
    explicit Row(const qx::Class& c) : Row(c.module(), c.qualname()) {}

    // ImportError "<module>: <Class>.<member>: <detail>".
    [[noreturn]] void refuse(const std::string& member, const std::string& detail) const;
    // "<module>: <Class>.<member>", as the messages name the place.
    std::string where(const std::string& member) const;
    // Refuses unless `owner` (a class, its bases included) has the attribute `name`: the hook that
    // the member overrides, or an attribute that it reads (`what` says which).
    void require(const std::string& member, py::handle owner, const std::string& name, const char* what) const;

    py::handle module() const { return module_; }
    const std::string& cls() const { return cls_; }

  private:
    py::handle module_;
    std::string cls_;
};

// The arguments of a body that a row made with qx::closure: the row's bound object, then the
// parameters, read at the positions that the row computed from their names (Signature).
struct Call {
    explicit Call(qx::Args a) : bound(a.v[0]), params{a.v + 1, a.n - 1} {}
    py::handle bound;
    qx::Args params;
};

// The parameters of one member's signature, by name.
class Signature {
  public:
    Signature(Row row, std::string member, std::string text);
    // The position of parameter `name` (`self` is 0); refuses a name that the signature lacks,
    // `what` (when given) saying which part of the row names it ("store token '_x'").
    Py_ssize_t operator[](const std::string& name) const { return at(name, ""); }
    Py_ssize_t at(const std::string& name, const std::string& what) const;
    // The position of `name`, or -1.
    Py_ssize_t find(const std::string& name) const;
    const std::vector<std::string>& names() const { return names_; }
    const Row& row() const { return row_; }
    const std::string& member() const { return member_; }
    const std::string& text() const { return text_; }

  private:
    Row row_;
    std::string member_, text_;
    std::vector<std::string> names_;
};

// One member of an enumeration row: its name and integer value.
struct EnumMember {
    const char* name;
    long value;
};

// One enumeration: the class it is nested in (nullptr: the module's own), its name, its members in
// order (a repeated value makes an alias) and its documentation (nullptr: none of its own).
struct EnumRow {
    const char* owner;
    const char* name;
    std::vector<EnumMember> members;
    const char* doc = nullptr;
};

// The enumeration of `row` as a `kind` (enum.Enum or another Enum base), made by qx::enumeration
// and bound in the module; with `annotated`, every member is annotated with the enumeration's
// qualified name (qx::annotate_members).
py::object enumeration(qx::Module& m, const EnumRow& row, py::handle kind, bool annotated = false);
// The enumerations of `rows` whose owner is `c`, nested in it in table order; returns them by name.
py::dict nest_enumerations(qx::Class& c, const std::vector<EnumRow>& rows, py::handle kind, bool annotated = false);

// What a serializer writes of a stored value (`value.value` of an enumeration member, a text).
using Form = py::object (*)(py::handle value);
// The form of an enumeration member: its `value`.
py::object member_value(py::handle member);

// A value that a made constructor hands on to its base or stores: a parameter, what a body returns,
// a constant, or one of the class rows' token forms (declared.cpp).
struct Value;

// One attribute stored from a parameter: the parameter's name (the key a serializer writes it
// under), the attribute's name and the parameter's position in the constructor's signature.
struct Field {
    py::handle key, attribute;
    Py_ssize_t position;
    py::handle fallback = {};                 // written in place of None, when set
    Form form = nullptr;                      // applied to a value that is not replaced by the fallback
    std::shared_ptr<const Value> value = {};  // when set, the constructor stores it instead of the parameter
};

// Attributes read back for a dictionary, in order: `copy` writes `d[key] = self.<attribute>`.
class Fields {
  public:
    void copy(py::handle d, py::handle self) const;
    const std::vector<Field>& items() const { return items_; }

  private:
    friend class Stores;
    std::vector<Field> items_;
};

// A field that a serializer reads, by the name of the parameter it was stored from; `fallback` is
// written when the stored value is None, else `form` of the value; `key` (when given) replaces the
// name in the dictionary.
struct Read {
    const char* name;
    py::object fallback = {};
    Form form = nullptr;
    const char* key = nullptr;
};

// One token of a list of stores: "attr" keeps the parameter of that name, "_attr" the parameter
// "attr", "attr=value" what `value` names (a parameter, or what the table's builder gives it).
struct StoreToken {
    std::string text, attribute, value;
};
std::vector<StoreToken> store_tokens(const std::string& list);

// The attributes that a constructor stores, in the order it stores them.
class Stores {
  public:
    Stores() = default;
    explicit Stores(Row row) : row_(std::move(row)) {}

    // Stores parameter `name` of `sig` as the attribute `attribute` (or what `value`, a body over
    // the signature's first parameters, returns); refuses a name that the signature lacks.
    void add(const Signature& sig, const std::string& name, const std::string& attribute, qx::Body value = {});
    // The same from a store token, whose value must be a parameter of `sig`.
    void add(const Signature& sig, const StoreToken& token);
    // Stores what `value` gives as `attribute`; `key` and `position` name the parameter that it
    // keeps (none: empty and -1).
    void add(const Signature& sig, const std::string& key, const std::string& attribute, Py_ssize_t position,
             std::shared_ptr<const Value> value);
    const std::vector<Field>& items() const { return items_; }

    // Sets every stored attribute of `self` from its parameter, in order.
    void apply(qx::Args a) const;
    // The stored fields that `member` reads, in the order given; refuses a name that is not stored.
    Fields pick(const std::string& member, std::initializer_list<Read> reads) const;
    // Every stored field in signature order but the `skipped` ones; `reads` give some of them a
    // fallback, form or key.
    Fields all(const std::string& member, std::initializer_list<const char*> skipped = {},
               std::initializer_list<Read> reads = {}) const;
    const Field& field(const std::string& member, const std::string& name) const;

  private:
    Row row_{py::handle(), ""};
    Py_ssize_t self_ = 0;  // the position of `self`
    std::vector<Field> items_;
};

// A stored parameter whose attribute gets what `value` returns (a named body over the signature's
// first parameters), run when the parameter's turn to be stored comes.
struct Computed {
    const char* name;
    qx::Body value;
};

// One argument that an `__init__` made from a row hands on to its base, under the base's parameter
// `name`: the parameter of that name, or what `value` returns (a named body over the signature's
// first parameters; an empty result is None) or the object `constant`. A parameter of that name is
// taken: not stored. A name that is no parameter needs a value or a constant.
struct Arg {
    const char* name;
    qx::Body value = nullptr;
    py::object constant = {};
};

// An `__init__` made from a row. In this order it runs `check`, hands arguments on to the base's
// `__init__` (`base_args` and `positional` by position, then `keywords`, and with `base_keywords`
// every parameter not otherwise taken as a keyword of its name; with `in_base_order` also every
// parameter not otherwise taken that the base's `__init__` names, and all keywords in the order of
// its parameters, those it does not name last), runs `after_base`, stores the
// parameters not taken (those of `stored_first` first, in that order, then the others in signature
// order; each as `prefix` + name, those of `unprefixed` under their own name, those of `computed`
// as their body's result) and runs `then`. Parameters in `unstored` are neither stored nor handed
// on: the row's bodies alone read them. (`own`, `bare` and `first` are the former names of
// `unstored`, `unprefixed` and `stored_first`, kept until every row is written with the new ones;
// a row gives a list under one of the two names.)
// `check` and `then` are named bodies over the signature's first parameters (`qx::Self` reads self
// only); `base` is the class whose `__init__` receives the arguments, reached through
// super(*cls, self) when `cls` is given. An `abstract` constructor is an abc.abstractmethod.
struct Init {
    const char* signature;
    const char* doc = nullptr;
    qx::Defaults defaults = {};
    qx::Body check = nullptr;
    py::handle base = {};
    const py::handle* cls = nullptr;
    std::vector<const char*> base_args = {};
    bool base_keywords = false;
    bool in_base_order = false;
    std::vector<const char*> own = {};
    std::vector<const char*> unstored = {};
    const char* prefix = "_";
    std::vector<const char*> bare = {};
    std::vector<const char*> unprefixed = {};
    std::vector<const char*> first = {};
    std::vector<const char*> stored_first = {};
    std::vector<Computed> computed = {};
    qx::Body then = nullptr;
    bool abstract = false;
    // Keywords handed on by name, in this order, before those of `base_keywords`.
    std::vector<Arg> keywords = {};
    // Runs after the base's `__init__`, before the stores: a named body over the first parameters.
    qx::Body after_base = nullptr;
    // Applied to the made function before it becomes the class's `__init__` (a decorator).
    py::object (*decorate)(py::object init) = nullptr;
    // Arguments handed on by position after `base_args`; each `name` must be the base's parameter at
    // that position.
    std::vector<Arg> positional = {};
};
// Defines the `__init__` of `c`; returns what it stores.
Stores init(qx::Class& c, Init row);

// Defines `fn` on `c` as an override of the hook of the same name, which `base` must have.
qx::Class& override(qx::Class& c, py::handle base, const qx::Fn& fn);

// The entry named `name` of a table of hooks (each with a `name`) that `member` runs; refuses a
// name that the table lacks.
template <class Hook>
const Hook& hook(const Row& row, const std::string& member, const std::vector<Hook>& table, const std::string& name) {
    for (const Hook& h : table)
        if (name == h.name) return h;
    row.refuse(member, "hook '" + name + "' does not exist");
}

// The names that one hook of a row's member reads and sets, with their places in the call's
// values. A hook reads only the names of its table entry: another one is a fault of the table,
// a RuntimeError naming the module, the class, the member and the hook.
class HookNames {
  public:
    HookNames(Row row, std::string member, std::string hook)
        : row_(std::move(row)), member_(std::move(member)), hook_(std::move(hook)) {}
    void add(const std::string& name, int place) { names_.emplace_back(name, place); }
    int place(const char* name) const;

  private:
    Row row_;
    std::string member_, hook_;
    std::vector<std::pair<std::string, int>> names_;
};

// Refuses unless `builder` defines every factory that the constructors of `classes` (an iterable)
// name in their documentation: the name after `reference` (":meth:`~.korvath.Model.") up to the
// closing backtick. `row` is the builder's.
void check_factories(const Row& row, py::handle builder, py::handle classes, const std::string& reference);

// Refuses unless `base_init` (a base's `__init__`) binds self, `positional` arguments and the
// keyword arguments `keywords`, as `inspect.signature(base_init).bind` does.
void check_base(const Row& row, py::handle base_init, size_t positional, const std::vector<std::string>& keywords = {});

// The attributes that the constructors of a module's table-made classes store, by class: what a
// serialized field or a property of a row may read besides what the class has.
class Attributes {
  public:
    void add(py::handle cls, const std::vector<std::string>& names);
    // Stored by the constructor of `cls` or of a base, or found on the class.
    bool has(py::handle cls, const std::string& name) const;
    // Refuses at `member` unless `has(cls, name)`; `what` says which part of the row reads it.
    void require(const Row& row, const std::string& member, py::handle cls, const std::string& name,
                 const std::string& what) const;

  private:
    std::vector<std::pair<py::object, std::vector<std::string>>> stored_;
};

// ---- class rows ------------------------------------------------------------------------------
//
// A class made from one row of a table: its bases, a constructor that hands values on to the
// base's and stores the others, named hooks, read-only properties and a record method writing
// keys from the stored attributes. Every name is resolved when the row is built.
//
// The values that a row names (base arguments, the values of store tokens) are tokens:
//   param         the parameter of that name, or a value that a hook adds
//   @Enum.MEMBER  an attribute path reached through the object
//   Name()        a new instance of the module's class Name, made without arguments
//   ~ '' 0        None, an empty text, a decimal integer
//   [a,b]         a new list of parameters ([]: a new empty list)
//   [*a]          a new list of the items of a parameter
//   x|y           x when its parameter is true, else y
// A base argument `key=value` is handed on by keyword. Store tokens are those of store_tokens,
// besides "*" (every parameter that the base call does not take, under its own name) and "_*"
// (the same, each under "_" + its name).
struct Ctx;
struct ClassPlan;

// A named step of a constructor that does more than store: the parameters that it reads or sets,
// and the values that it adds under names of their own, which base and store tokens may name.
struct Hook {
    const char* name;
    void (*run)(Ctx&);
    const char* uses = "";
    const char* adds = "";
};

// The values of one constructor call: the parameters, then the values that hooks add. A hook
// reads and sets those that its table entry names.
struct Ctx {
    py::handle self;
    std::vector<PyObject*> v;          // borrowed from the call or from `set`
    std::vector<py::object> kept;      // the values that hooks set
    const HookNames* names = nullptr;  // of the running hook
    py::handle arg(const char* name) const;
    void set(const char* name, py::object value);
    // An attribute path reached through the object: member("CDef.ABSOLUTE").
    py::object member(const char* path) const;
    bool is_none(const char* name) const { return arg(name).is_none(); }
    // `arg(name) == member(path)`
    bool equals(const char* name, const char* path) const;
};

// When a record key is written.
enum class When {
    Always,      // always; the form is applied to None too
    AlwaysNull,  // always, None written as None
    NotNone,     // only when the value (or `test`) is not None
    Truthy,      // only when the value (or `test`) is true
    Any,         // a list of several attributes: when at least one is not None
};

// The common forms of a written value (nullptr: the value itself).
py::object object_id(py::handle value);      // `.object_id`
py::object object_ids(py::handle items);     // [item.object_id, ...]
py::object member_values(py::handle items);  // [item.value, ...]
py::object new_list(py::handle items);       // list(items)

// One record key. Its value is read from `source`: by default the attribute that keeps the
// parameter named `key` (or `key_`) in this constructor or a base's, else the attribute `key`.
// A comma-separated source writes a list, `form` applied to each item that is not None. The key
// "*" stands for every parameter that this row's constructor stores, in store order, each under
// its name less a trailing underscore.
struct Key {
    const char* key;
    Form form = nullptr;
    When when = When::Always;
    const char* source = nullptr;
    const char* test = nullptr;  // the attribute tested by `when`, when not the source
};

enum class PropKind {
    Attr,         // form(the stored value)
    ListCopy,     // a new list of the stored items
    DictCopy,     // a new dict of the stored mapping
    ListOrEmpty,  // a new list of the stored items, an empty list when unset or empty
    Tuple,        // a new tuple of several attributes (comma-separated source)
    TupleOf,      // a new tuple of the stored items
    TupleNoneOr,  // a new tuple of several attributes, `deflt` where one is None
    TruthyOr,     // the stored value when true, else `deflt`
    NoneOr,       // the stored value when not None, else `deflt`
    NoneSwitch,   // `deflt` when the stored value is None, else `alt`
    Const,        // always `deflt`
    AlwaysNone,   // always None
};

// A read-only property. A default is a literal (`0.0`, `False`) or an attribute path reached
// through the object (`Freedom.RIGID`). The stored value is read from `source`: by default the
// attribute that keeps the parameter named like the property.
struct Prop {
    const char* name;
    PropKind kind;
    const char* ret;  // return annotation text, or nullptr
    const char* deflt = nullptr;
    const char* alt = nullptr;
    const char* source = nullptr;
    const char* doc = nullptr;
    bool abstract = false;
    Form form = nullptr;  // of PropKind::Attr
};

// A default of a signature bound to an attribute path of the module: {"NONE", "Type.NONE"}. A
// name that a default expression starts with and that no entry gives is the module's (or a
// nested enumeration's) attribute of that name.
struct Default {
    const char* name;
    const char* path;
};

// The constructor of a row (no signature: inherited). `base_args` lists the base arguments (nullptr:
// the table's; "": no base call), `store` the store tokens; the hooks are named, space-separated,
// in the stages of an Init: `check` run before the base call, `after_base` after it, `then` after
// storing. `factory` names the builder's method that makes the object, which the documentation
// then names (Table). It makes the plan that `init` makes of an Init: the same call, base
// hand-over, stores and base checks.
struct Constructor {
    const char* signature = nullptr;
    const char* factory = nullptr;
    const char* doc = nullptr;
    const char* base_args = nullptr;
    const char* store = "*";
    const char* check = "";
    const char* after_base = "";
    const char* then = "";
    bool abstract = false;
    std::vector<Default> defaults = {};
};

enum class Record {
    Table,       // the table's
    Inherited,   // none of its own
    Own,         // `_serialize`, a new dictionary of the keys
    Extends,     // `_serialize`, a copy of the base's dictionary, then the keys
    Properties,  // `_serialize_properties`, a new dictionary of the keys
};

struct ClassRow {
    const char* name;
    const char* bases = nullptr;  // names bound in the module, space-separated (nullptr: the table's)
    const char* doc = nullptr;
    Constructor init = {};
    std::vector<Prop> props = {};
    std::vector<Key> fields = {};
    Record record = Record::Table;
    const char* record_ret = "dict";
};

// What the rows of one module share: the defaults of a row, its hooks, how a constructor's
// documentation names its factory, and what the rows built so far store.
struct Table {
    const char* bases = "";
    const char* base_args = "";
    Record record = Record::Inherited;
    const std::vector<Hook>* hooks = nullptr;
    const char* factory_doc = "";                 // the documentation before the reference
    const char* factory_reference = "";           // ":meth:`~.pkg.Builder.", the factory and "`" follow
    const std::vector<EnumRow>* enums = nullptr;  // enum.Enum kinds nested in their owners, annotated
    Attributes attributes = {};
    std::vector<const ClassPlan*> built = {};  // kept as long as the module's functions
};

// Builds one class from its row: `init`, then members of the module's own (through `cls()`),
// `props` and `record`; `build` binds the class and checks what the row reads.
class ClassBuilder {
  public:
    ClassBuilder(Table& table, qx::Module& m, const ClassRow& row);
    qx::Class& cls() { return cls_; }
    ClassBuilder& init();
    ClassBuilder& props();
    ClassBuilder& record();
    py::handle build();

  private:
    Table& table_;
    qx::Module& m_;
    const ClassRow& row_;
    py::tuple bases_;
    qx::Class cls_;
    ClassPlan* plan_;
};

// A copy of the dictionary that the base's `_serialize` returns: `super(cls, self)._serialize()`.
py::object base_record(py::handle cls, py::handle self);

// init, props, record and build of each row in order.
void build(Table& table, qx::Module& m, const std::vector<ClassRow>& rows);

}  // namespace declared
