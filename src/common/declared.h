// Declaration tables checked when their module imports. Every name that a row gives (a parameter
// to store or to hand on to a base, an attribute that it reads back, a hook that it runs or
// overrides, a class or list that it names) must exist, or the import fails with an ImportError
// that names the module, the row's class, the member, the part of the row and the name:
// "quenyx.external.tovrel: VerticalDrain.__init__: store token '_widht': 'widht' is not a
// parameter of (self, ...)". Positions are computed from the names once, when the row is built.
// The texts of a row follow one grammar (CONTRIBUTING.md, "The row grammar"), parsed and resolved
// by one checker (declared_grammar.h).
#pragma once

#include "qx.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace declared {
namespace py = pybind11;

// The words of `text` between the separators, empty ones dropped.
std::vector<std::string> words(const std::string& text, char sep = ' ');

// The first two positions (from 0) in `names` of one name, when a name is there twice.
std::optional<std::pair<size_t, size_t>> twice(const std::vector<std::string>& names);
// "is declared twice (rows <i + 1> and <j + 1> of <table>)": the reason of a refusal that names the
// two rows of such a name.
std::string declared_twice(std::pair<size_t, size_t> rows, const std::string& table);

// The row of one class, as the messages of its failed checks name it.
class Row {
  public:
    Row(py::handle module, std::string cls) : module_(module), cls_(std::move(cls)) {}
    explicit Row(const qx::Class& c) : Row(c.module(), c.qualname()) {}

    // ImportError "<module>: <Class>.<member>: <detail>" (no member: "<module>: <Class>: <detail>").
    [[noreturn]] void refuse(const std::string& member, const std::string& detail) const;
    // The refusal of a name that does not resolve: "<module>: <Class>.<member>: <part>: '<name>'
    // <reason>" (no part: "'<name>' <reason>"), as "store token '_x': 'x' is not a parameter of
    // (self, y)".
    [[noreturn]] void refuse_name(const std::string& member, const std::string& part, const std::string& name,
                                  const std::string& reason) const;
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
// Refuses, at the end of a module body that nests the enumerations of `rows`, a row whose owner is
// no class of the module that holds it: "<module>: <Owner>.<Name>: ..." (a misspelt owner would
// leave the row out).
void check_owners(qx::Module& m, const std::vector<EnumRow>& rows);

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
// on: the row's bodies alone read them.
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
    std::vector<const char*> unstored = {};
    const char* prefix = "_";
    std::vector<const char*> unprefixed = {};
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

// The entry named `name` of a table of hooks (each with a `name`) that `part` of `member` names;
// refuses a name that the table lacks.
template <class Hook>
const Hook& hook(const Row& row, const std::string& member, const std::vector<Hook>& table, const std::string& name,
                 const std::string& part = "hooks") {
    for (const Hook& h : table)
        if (name == h.name) return h;
    row.refuse_name(member, part, name, "is not a hook of the module's table");
}

// One key of the document that a builder writes (its `_serialize`), with the builder's list that
// its value is read from (nullptr: a value that is no list, as a setup).
struct DocumentKey {
    const char* key;
    const char* list;
};

// Refuses unless the document that `member` writes leaves none of the builder's `lists` out: each
// is read by one of `keys` or is one of `inside` (lists whose objects the document writes inside
// the entries of the objects that hold them, under no key of their own), and each list that they
// name is one of `lists`: "<module>: Model._serialize: list: '_cross_links' is read by no key of
// the document". A key or a list given twice fails too, naming both rows: "Model._serialize: key:
// 'beams' is declared twice (rows 11 and 48 of the document)", "Model.__init__: list: ...".
void check_document(const Row& row, const std::string& member, const std::vector<const char*>& lists,
                    const std::vector<DocumentKey>& keys, const std::vector<const char*>& inside);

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
// The values that a row names (base arguments, the values of store tokens) are value tokens of
// the row grammar (CONTRIBUTING.md): a parameter, a value that a hook adds, `@Enum.MEMBER`,
// `Name()`, `~`, `''`, an integer, `[a,b]`, `[*a]`, `x|y`. A base argument `key=value` (or `=key`)
// is handed on by keyword. Store tokens are those of store_tokens, besides "*" (every parameter
// that the base call does not take, under its own name) and "_*" (the same, each under "_" + its
// name).
struct Ctx;
struct ClassPlan;

// One value of a constructor call that a hook reads or sets, by the name that the hook's names
// struct gives it (QX_HOOK_NAMES); its place is resolved when the row is built.
struct Slot {
    Ctx* ctx;
    int place;
    py::handle get() const;
    operator py::handle() const { return get(); }
    bool is_none() const { return get().is_none(); }
    // Replaces the value, for the steps and stores that follow.
    void set(py::object value) const;
};

// The names that a hook reads and sets, declared once beside its body: `QX_HOOK_NAMES(SubsoilNames,
// c1z, nonlinear_function);` makes a struct of one Slot per name, and the body `void subsoil(Ctx& c,
// const SubsoilNames& p)` reads `p.c1z`. A name that the body reads and the struct lacks fails to
// compile; a name of the struct that the row's signature lacks (and no hook adds) fails the import.
#define QX_HOOK_NAMES(Struct, ...)                            \
    struct Struct {                                           \
        static constexpr const char* qx_names = #__VA_ARGS__; \
        ::declared::Slot __VA_ARGS__;                         \
    }

// A named step of a constructor that does more than store: its body reads and sets the values
// that its names struct names, and `adds` (space-separated) names the values that it adds under
// names of their own, which later hooks, base and store tokens may name.
class Hook {
  public:
    template <class Names>
    Hook(const char* name, void (*run)(Ctx&, const Names&), const char* adds = "")
        : name(name), names(Names::qx_names), adds(adds), call_(&call<Names>), run_(reinterpret_cast<void (*)()>(run)) {
        static_assert(sizeof(Names) == qx::params_detail::count(Names::qx_names) * sizeof(Slot),
                      "a hook's names struct holds slots only");
    }
    const char* name;
    const char* names;  // "c1z, nonlinear_function"
    const char* adds;
    // Runs the body with the values at `places`, one per name in order.
    void operator()(Ctx& c, const int* places) const { call_(run_, c, places); }

  private:
    template <class Names, size_t... I>
    static Names slots(Ctx& c, const int* places, std::index_sequence<I...>) {
        return Names{Slot{&c, places[I]}...};
    }
    template <class Names>
    static void call(void (*run)(), Ctx& c, const int* places) {
        constexpr size_t n = qx::params_detail::count(Names::qx_names);
        reinterpret_cast<void (*)(Ctx&, const Names&)>(run)(c, slots<Names>(c, places, std::make_index_sequence<n>()));
    }
    void (*call_)(void (*)(), Ctx&, const int*);
    void (*run_)();
};

// The values of one constructor call: the parameters, then the values that hooks add.
struct Ctx {
    py::handle self;
    std::vector<PyObject*> v;      // borrowed from the call or from `kept`
    std::vector<py::object> kept;  // the values that hooks set
    // An attribute path reached through the object: member("CDef.ABSOLUTE").
    py::object member(const char* path) const;
    // `value == member(path)`
    bool equals(py::handle value, const char* path) const;
};

inline py::handle Slot::get() const { return ctx->v[static_cast<size_t>(place)]; }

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

// Parameters of a row's constructor that its record leaves out, and why. Every other parameter is
// written: kept (by the row's stores, a value that a hook adds from it, or a base row's
// constructor that it is handed on to) in an attribute that a key of the record reads (itself or
// through a property of the row or a base row; with Extends or Inherited, the base row's keys
// too). A row that leaves one out without a reason fails the import: "<module>:
// Sensor._serialize_properties: parameter: 'gain' is kept in 'gain', which no key of the record
// reads". A class whose constructor is abstract is checked in its kinds' rows.
struct Unwritten {
    enum Why {
        Base,    // handed on to a base that no row of the table makes: what that class's own record
                 // writes is not the row's to read
        ByHand,  // written by a record written by hand (the class's or a base's), not a row's keys
    };
    const char* names;  // space-separated
    Why why;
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
    // Each a parameter that the record does not write, with its reason; a reason that does not hold
    // (a parameter that is written, one not handed on to such a base, a record that a row makes)
    // fails the import.
    std::vector<Unwritten> unwritten = {};
};

// What the rows of one module share: the defaults of a row, its hooks, how a constructor's
// documentation names its factory, and what the rows built so far store.
struct Table {
    const char* bases = "";
    const char* base_args = "";
    Record record = Record::Inherited;
    // Reasons that every row takes where they hold (a row's own must hold), as korvath.object's
    // "object_id name", handed on to KorvathObject, whose own `_serialize` writes them.
    std::vector<Unwritten> unwritten = {};
    const std::vector<Hook>* hooks = nullptr;
    const char* factory_doc = "";                 // the documentation before the reference
    const char* factory_reference = "";           // ":meth:`~.pkg.Builder.", the factory and "`" follow
    const std::vector<EnumRow>* enums = nullptr;  // enum.Enum kinds nested in their owners, annotated
    Attributes attributes = {};
    std::vector<const ClassPlan*> built = {};  // kept as long as the module's functions
};

// Builds one class from its row: `init`, then members of the module's own (through `cls()`),
// `props` and `record`; `build` binds the class and checks what the row reads. A class that a row of
// the table made already fails the import, naming both rows ("Layer: class: 'Layer' is declared
// twice (rows 2 and 41 of the module's class rows)").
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

// ---- factory rows ----------------------------------------------------------------------------
//
// The methods of a builder class (`korvath.Model`), one row each, in order. A row with a `body` is
// a hand-written method (a hand-written factory when it names the class that it makes, `makes`);
// any other row makes a factory: it runs `checks` in order, makes an object of the module's class
// `makes` (read as a global at the call) from `args`, appends it to the builder's list `list` and
// returns it. `args` is an argument list of the row grammar over the parameters and the factory's
// own values `number` (the length of `list` before, plus one) and `name` (the parameter `name` as
// `naming` leaves it: "" unchanged, "B" a false one replaced by "B<number>", "=CM" always
// "CM<number>", then also without a parameter); by default `number name` and every other parameter
// by position.

// A text that a row must give: it has no default, so that a row that leaves it out does not
// compile, nor one that gives it as nullptr.
struct Text {
    constexpr Text(const char* text) : text(text) {}
    Text(std::nullptr_t) = delete;  // a row gives each of its texts
    const char* text;
};

// One argument of the class that a hand-written factory makes (QX_HANDED): it has no default, so
// that an initializer that leaves a field out does not compile.
struct Handed {
    Handed(py::handle value) : value(value) {}
    operator PyObject*() const { return value.ptr(); }
    py::handle value;
};

// The arguments with which a hand-written factory's body calls the class that it makes, one field
// per parameter of the class's `__init__`: those that it takes by position in their order within
// the parentheses, then those that it takes by keyword only:
// `QX_HANDED(ConcreteArgs, (object_id, name, part, ...), fck);`. The body calls the class with
// `declared::make(ns[QX_NAME("Concrete")], ConcreteArgs{.object_id = p.object_id, ...})`, the
// values living until the call ends, and returns what it made, a `declared::Made<ConcreteArgs>`,
// which only `make` gives: the row's body is then the class's one way in, and the row knows the
// struct from the body's type. A field that the class lacks, or a parameter of the class that the
// struct lacks, fails the import ("hands: 'color' is a parameter of Layer.__init__, not of
// LayerArgs (object_id, name, ...)"), and a body that leaves a field out does not compile.
#define QX_HANDED_NAMES(...) __VA_ARGS__
#define QX_HANDED(Struct, positional, ...)                                                \
    struct Struct {                                                                       \
        static constexpr const char* qx_struct = #Struct;                                 \
        static constexpr const char* qx_positional = #positional;                         \
        static constexpr const char* qx_keywords = #__VA_ARGS__;                          \
        ::declared::Handed QX_HANDED_NAMES positional __VA_OPT__(, ) __VA_ARGS__;         \
        void qx_values(PyObject** out) const {                                            \
            PyObject* values[] = {QX_HANDED_NAMES positional __VA_OPT__(, ) __VA_ARGS__}; \
            for (PyObject* v : values) *out++ = v;                                        \
        }                                                                                 \
    }

// What the import knows of a QX_HANDED struct: its name and its fields.
struct Hands {
    const char* name = nullptr;
    const char* positional = nullptr;  // "(object_id, name)"
    const char* keywords = nullptr;    // "fck"
};
template <class A>
inline constexpr Hands hands{A::qx_struct, A::qx_positional, A::qx_keywords};

// The tuple of the names in `keywords` ("a, b"), interned; None for none.
py::object keyword_names(const char* keywords);
// `cls(*values[1:n - k + 1], **{names: the last k})`, `values[0]` free for the call.
py::object call_handed(py::handle cls, PyObject** values, size_t n, py::handle names);

template <class A>
class Made;

// Calls `cls` with the arguments of a QX_HANDED struct: its fields in parentheses by position, the
// others by keyword.
template <class A>
Made<A> make(py::handle cls, const A& arguments) {
    constexpr size_t n = sizeof(A) / sizeof(Handed);
    static_assert(sizeof(A) == n * sizeof(Handed), "a QX_HANDED struct holds its fields only");
    PyObject* values[n + 1];
    arguments.qx_values(values + 1);
    return Made<A>(call_handed(cls, values, n, QX_ONCE(keyword_names(A::qx_keywords))));
}

// The object that `make` made of the arguments `A`: nothing else makes one.
template <class A>
class Made : public py::object {
  private:
    explicit Made(py::object made) : py::object(std::move(made)) {}
    friend Made make<A>(py::handle cls, const A& arguments);
};

// The body of a factory row: a plain method's (`py::object (const P&)`), or a hand-written
// factory's, which returns what `make` made of its QX_HANDED struct (`Made<A> (const P&)`): its
// `hands` are then that struct's.
struct FactoryBody {
    FactoryBody() = default;
    FactoryBody(std::nullptr_t) {}
    template <class P>
    FactoryBody(py::object (*f)(const P&)) : body(f) {}
    template <class P, class A>
    FactoryBody(Made<A> (*f)(const P&)) : body(f), hands(declared::hands<A>) {}
    explicit operator bool() const { return bool(body); }
    qx::Body body;
    Hands hands = {};
};

// One check of a factory: `value` ("p" a parameter, "?p" only when it is true, "*p" each of its
// items, "?*p" each item of a true value) must be in the builder's list `list`, else ValueError
// `message`: `{"?layer", "_layers", "Layer not defined in current model"}`, each of the three
// given (a row that leaves one out, or gives nullptr, does not compile); or `{check}`, a named body
// over the signature's first parameters.
struct Belongs {
    Belongs(Text value, Text list, Text message) : value(value.text), list(list.text), message(message.text) {}
    Belongs(Text value, Text list) = delete;  // a check row gives its message
    Belongs(Text value) = delete;             // a check row gives its list and message
    Belongs(qx::Body check) : check(check) {}
    const char* value = nullptr;
    const char* list = nullptr;
    const char* message = nullptr;
    qx::Body check = nullptr;
};

struct Factory {
    const char* name;
    const char* signature;
    const char* doc = nullptr;
    // A hand-written method's; one that makes the class `makes` returns what `make` made.
    FactoryBody body = nullptr;
    std::vector<Belongs> checks = {};
    const char* list = nullptr;
    const char* naming = "";
    // The module's class that the factory makes, by its name (a global of the module).
    const char* makes = nullptr;
    const char* args = nullptr;
    std::vector<Default> defaults = {};  // as a Constructor's
    qx::Flag flag = {};                  // of a row with a body: its typed variants (qx::Fn::overloaded);
                                         // a factory row that has one fails the import
    // Its parameters are not those of the class it makes (check_factories compares them otherwise).
    bool own_parameters = false;
};

// What the builder keeps under a list name: no list, a list, or a mapping whose values count.
enum class ListKind { None, List, Mapping };
using Lists = ListKind (*)(const std::string& name);

// Defines the methods of `rows` on the builder `c` in order; `lists` says what the builder's
// constructor keeps. A name that two rows give fails the import, naming both rows; so does a
// `makes` that is a path ("Sensor.__base__"), not a name of the module.
void factories(qx::Class& c, qx::Module& m, Lists lists, const std::vector<Factory>& rows);

// Refuses unless `builder` defines every factory that the constructors of `classes` (an iterable)
// name in their documentation: each name after `reference` (":meth:`~.korvath.Model.") up to the
// closing backtick. `row` is the builder's. Given the builder's `rows`, it also refuses a named
// factory whose row makes no class or one that is not the class naming it (or a kind of it), and
// compares every factory with the class that it makes (`makes`, a global of the builder's module):
// it refuses one whose parameters are not the class's, unless its row has `own_parameters`
// ("Model.create_layer: parameter: 'color' is a parameter of Layer.__init__, not of (self, name,
// ...)"). The class's parameter `numbered` is left out where the factory's number fills it (the
// factory does not take it); a made factory hands each parameter, by position to the class's
// parameter of its name (and its number to `numbered`) or by keyword, and a hand-written one hands
// the class's parameters through the fields of the QX_HANDED struct of its body's `Made`, in the
// class's order. A row that makes a class names it: one without `makes` whose body returns a
// `Made`, or whose signature returns a class of the module, fails the import; so does a row with
// `makes` and a body that returns a plain object.
void check_factories(const Row& row, py::handle builder, py::handle classes, const std::string& reference,
                     const std::vector<Factory>& rows = {}, const std::string& numbered = "");

// Refuses unless the QX_HANDED struct `hands`, with which the body of `member` also makes objects of
// another class `cls` than its row's, has a field for each parameter of `cls`'s `__init__` and no
// other, those that it takes by position in their order.
void check_hands(const Row& row, const std::string& member, py::handle cls, const Hands& hands);

// A read-only property `name` of a builder that shows its list `list`, as a tuple of `holds`
// objects (a class of the builder's module; empty: not said).
struct ListView {
    std::string name, list, holds;
};

// Refuses a view of a list that the builder's constructor does not make ("<module>: Model.sensors:
// view: '_sensors' is not a list of Model"), and a made factory of `rows` whose list a view shows
// as objects of a class that the factory's class is no kind of ("Model.create_sensor: list:
// '_point_supports' holds the PointSupport objects of Model.point_supports, and Sensor is no kind of
// PointSupport").
void check_views(const Row& row, Lists lists, const std::vector<ListView>& views, const std::vector<Factory>& rows);

}  // namespace declared
