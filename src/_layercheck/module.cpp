// A private module that exercises the Python-semantics layer; only the tests and the benchmark
// import it.
#include "declared.h"
#include "qx.h"
#include "workers/program_workers.h"

namespace py = pybind11;

namespace {

// These handles are null until the module body fills them with the built classes, so the functions
// that use them must not run before that. A py::handle owns no reference; the assignments go
// through qx::keep for that reason.
py::handle Shape_cls, Rect_cls, Level_enum;
py::handle InOrderBox_cls;  // the last class made by declare("handed_in_base_order")

// The fields stand in the order of the signature given to `describe` in the module body; a change
// to one side has to be made to the other.
QX_PARAMS(DescribeParams, value, scale, extra, label, flag, options);
py::object describe(const DescribeParams& p) {
    py::dict out;
    out[QX_NAME("value")] = p.value;
    out[QX_NAME("scale")] = p.scale;
    out[QX_NAME("extra")] = p.extra;
    out[QX_NAME("label")] = p.label;
    out[QX_NAME("flag")] = p.flag;
    out[QX_NAME("options")] = p.options;
    return out;
}

// A generator body: counts its starts in the module's `started`, then yields 0 .. n-1.
QX_PARAMS(CountParams, n);
// The start is counted before the range is made, so a call whose `n` is no integer still raises
// `started` by one. With n = 3 the iterator gives 0, 1, 2; a negative n gives nothing.
py::object countdown(const CountParams& p) {
    qx::Module m = qx::import_module("quenyx._layercheck");
    // The count is read and written as a Python attribute, so tests can look at it or set it back.
    // The module body has to set it to 0 before the first start.
    m.attr(QX_NAME("started")) = py::object(m.attr(QX_NAME("started"))) + py::object(py::int_(1));
    return py::iter(qx::lookup<"builtins">("range")(p.n));
}

QX_PARAMS(FailParams, kind, value);
// The raising kinds leave through a C++ exception, so the tests further down are reached only by
// other kinds. "warn" and "log" answer with a word that shows which branch ran, and a kind with no
// branch falls through to None.
py::object fail(const FailParams& p) {
    std::string kind = qx::str(p.kind);
    if (kind == "user") qx::raise_error(qx::errors::UserError, "bad input " + qx::repr(p.value));
    if (kind == "internal") qx::raise_error(qx::errors::InternalError);
    if (kind == "value") qx::raise(PyExc_ValueError, "plain value error");
    if (kind == "from_none") {
        try {
            // A lookup in an empty dict fails for certain, which gives the handler below a
            // KeyError in flight.
            py::dict().attr(QX_NAME("__getitem__"))(QX_NAME("missing"));
        } catch (py::error_already_set&) {
            // None as the cause is the `raise ... from None` of Python: the KeyError being handled
            // is not shown with the new one.
            qx::raise_from(PyExc_KeyError, "no such key", py::none());
        }
    }
    if (kind == "chained") {
        try {
            // int("x") raises ValueError, and its value becomes the cause of the ModelError raised
            // in the handler.
            py::int_(py::str("x"));
        } catch (py::error_already_set& e) {
            qx::raise_from(qx::error_type(qx::errors::ModelError), "could not convert", e.value());
        }
    }
    if (kind == "warn") {
        qx::warn(PyExc_UserWarning, "careful: " + qx::shown(p.value));
        return py::str("warned");
    }
    if (kind == "log") {
        // The value goes to the logger as an argument of "%s" and is not put into the text here,
        // so logging formats it when a record is emitted.
        qx::logger("quenyx._layercheck").attr(QX_NAME("warning"))("logged %s", p.value);
        return py::str("logged");
    }
    return py::none();
}

// Shape

py::object Shape_area(const qx::Self&) { qx::raise(PyExc_TypeError, "abstract"); }

QX_PARAMS(ShapeDescribeParams, self, precision);
// The area comes from a call through `self`, so the subclass's own method answers. Rect(2.0, 3.0)
// gives area 6.0, rounded to two places by default, and the text "rect with area 6.0".
py::object Shape_describe(const ShapeDescribeParams& p) {
    py::object area = p.self.attr(QX_NAME("area"))();
    // The cast throws when `precision` is not convertible to a C++ int, after the area has been
    // computed.
    int precision = p.precision.cast<int>();
    py::object rounded = qx::import_module("builtins").attr(QX_NAME("round"))(area, precision);
    return py::str("{} with area {}").format(p.self.attr(QX_NAME("name")), rounded);
}

py::object Shape_unit(const qx::NoParams&) { return py::str("m2"); }

QX_PARAMS(ShapeSquareParams, cls, side);
// `cls` is the class that the call was made on, so Rect.square(3) becomes Rect(3, 3). A subclass
// has to take two sides by position for this to work.
py::object Shape_square(const ShapeSquareParams& p) { return p.cls(p.side, p.side); }

QX_PARAMS(ShapeLevelOfParams, value);
// Calling an enumeration looks a member up by value: 1 gives LOW, 2 gives HIGH, and another value
// such as 3 raises ValueError.
py::object Shape_level_of(const ShapeLevelOfParams& p) { return Level_enum(p.value); }

QX_PARAMS(ShapeKindOfParams, convex);
// Takes any object and judges it by Python truth. The member is found by name on the kept Shape
// class, where the module body nests Kind, so the two names here must match the members declared
// there.
py::object Shape_kind_of(const ShapeKindOfParams& p) {
    bool convex = qx::truthy(p.convex);
    return py::object(Shape_cls.attr(QX_NAME("Kind")).attr(convex ? "CONVEX" : "CONCAVE"));
}

// The name comes from the type of the instance, so a Rect answers "rect" although the property is
// defined on Shape.
py::object Shape_name(const qx::Self& p) {
    return py::str(py::type::handle_of(p.self).attr(QX_NAME("__name__"))).attr(QX_NAME("lower"))();
}

// Looks in the instance's own `__dict__`, so a label that was not set gives "unnamed" in place of
// an AttributeError, and a `_label` on the class is not seen.
py::object Shape_label_get(const qx::Self& p) {
    py::object d = p.self.attr(QX_NAME("__dict__"));
    return d.attr(QX_NAME("get"))(QX_NAME("_label"), py::str("unnamed"));
}

// The type is tested before the store, so a refused value leaves the old label in place.
// Subclasses of str pass the test, and None does not, so a label cannot be cleared this way.
py::object Shape_label_set(const qx::SelfValue& p) {
    if (!PyUnicode_Check(p.value.ptr())) qx::raise(PyExc_TypeError, "label must be text");
    p.self.attr(QX_NAME("_label")) = p.value;
    return py::none();
}

// Rect

QX_PARAMS(RectInitParams, self, width, height);
// The sides are stored without an underscore. Rect_area and depth_from_base read them under these
// names, and so do the Box classes that derive from Rect.
py::object Rect_init(const RectInitParams& p) {
    p.self.attr(QX_NAME("width")) = p.width;
    p.self.attr(QX_NAME("height")) = p.height;
    return py::none();
}

// Multiplies with Python's operator, so 2 and 3 give the int 6 and a float side gives a float. The
// sides are read at the call, so a later change to them counts. The "row" kind of declare_row uses
// this same body for Box.
py::object Rect_area(const qx::Self& p) {
    return py::object(p.self.attr(QX_NAME("width"))) * py::object(p.self.attr(QX_NAME("height")));
}

// Counter: the benchmark's workload, a small method of the kind the kit is full of.

QX_PARAMS(CounterInitParams, self, value, unit, label);
// Stores the values under the names that Counter_serialize reads back. The parameter order (value,
// unit, label) is also the one that the add_counter rows of Shelf are held against.
py::object Counter_init(const CounterInitParams& p) {
    p.self.attr(QX_NAME("value")) = p.value;
    p.self.attr(QX_NAME("unit")) = p.unit;
    p.self.attr(QX_NAME("label")) = p.label;
    return py::none();
}

QX_PARAMS(CounterSerializeParams, self, factor);
// Builds a new dict on each call, with the stored fields first and the product last. A value of 3
// with the default factor 2 gives "scaled" 6.
py::object Counter_serialize(const CounterSerializeParams& p) {
    py::handle self = p.self;
    // Fetched once and held, since both the "value" entry and the product need it.
    py::object value = self.attr(QX_NAME("value"));
    py::dict out;
    qx::set_item(out, QX_NAME("value"), value);
    qx::set_item(out, QX_NAME("unit"), self.attr(QX_NAME("unit")));
    qx::set_item(out, QX_NAME("label"), self.attr(QX_NAME("label")));
    // The C API gives a new reference, or null with a Python error set. The null must be turned
    // into an exception before the result is wrapped; reinterpret_steal then takes over the
    // reference, so it is released with the wrapper.
    PyObject* scaled = PyNumber_Multiply(value.ptr(), p.factor.ptr());
    if (!scaled) throw py::error_already_set();
    qx::set_item(out, QX_NAME("scaled"), py::reinterpret_steal<py::object>(scaled));
    return out;
}

// A declaration whose body reads other parameters than its signature declares: what a module body
// that makes it fails with at import. `kind` picks the mistake.
QX_PARAMS(ThreeParams, self, width, height);
// `default` is a keyword of C++ but not of Python, so the field carries an underscore while the
// signature in `declare` says `default`. `class` is a keyword of both, so there the signature has
// the underscore too. The layer has to pair the names in both cases.
QX_PARAMS(DefaultParams, self, default_);
QX_PARAMS(ClassParams, self, class_);
py::object three(const ThreeParams&) { return py::none(); }
py::object with_default(const DefaultParams& p) { return qx::borrow(p.default_); }
py::object with_class(const ClassParams& p) { return qx::borrow(p.class_); }

// A table row whose names the layer checks: stores resolved from tokens, a base's constructor,
// hooks of a table and of the base, fields that a serializer reads back, the names a hook reads,
// the factory that the constructor's documentation names, a registry of module names.
struct TableHook {
    const char* name;
};
// The table holds one name, "check". The "row" kind asks for it, and the "table_hook" kind asks
// for "chek".
const qx::Forever<std::vector<TableHook>> TABLE_HOOKS{{"check"}};

// Keywords handed on by name: `height` as given, `width` doubled; after the base, `depth` from
// what it stored.
QX_PARAMS(WidthParams, self, width);
// Calls `__mul__` directly, so 3 gives 6; unlike the operator, this does not turn to a reflected
// method of the other operand.
py::object doubled_width(const WidthParams& p) { return py::object(p.width.attr(QX_NAME("__mul__"))(2)); }
py::object depth_from_base(const qx::Self& p) {
    p.self.attr(QX_NAME("depth")) = p.self.attr(QX_NAME("height"));
    return py::none();
}
// Hands back the constructor that it was given, with a `tag` set on it, so that a test can tell
// from the finished class that the decorator ran.
py::object tagged(py::object init) {
    init.attr("tag") = py::str("decorated");
    return init;
}

// Gives Box one constructor that derives from another's, with the arguments handed on in the way
// that `kind` names. Rect, the usual base, takes (self, width, height=1.0), and the branches are
// to be read against that signature. A kind that starts with "handed" but has no branch of its own
// ends in the last one.
void declare_handed(qx::Class& c, const std::string& kind) {
    if (kind == "handed") {
        // Box(3, 4) hands Rect height 4 and width 6, so area() is 24. The hook after the base then
        // copies the stored height, which makes `depth` 4.
        declared::init(c, {.signature = "(self, width, height)",
                           .base = Rect_cls,
                           .keywords = {{"height"}, {.name = "width", .value = doubled_width}},
                           .after_base = depth_from_base,
                           .decorate = tagged});
    } else if (kind == "handed_misspelt") {
        // "heigth" is a parameter neither of this signature nor of Rect.
        declared::init(c,
                       {.signature = "(self, width, height)", .base = Rect_cls, .keywords = {{"width"}, {"heigth"}}});
    } else if (kind == "handed_renamed") {
        // Rect does take `height`, but this signature calls its second value `length`, so there is
        // nothing of that name to hand on.
        declared::init(c,
                       {.signature = "(self, width, length)", .base = Rect_cls, .keywords = {{"width"}, {"height"}}});
    } else if (kind == "handed_refused") {
        // The constant needs no parameter of Box, but Rect has no `depth` to receive it.
        declared::init(c, {.signature = "(self, width, height)",
                           .base = Rect_cls,
                           .keywords = {{"width"}, {"height"}, {.name = "depth", .constant = py::int_(1)}}});
    } else if (kind == "handed_short") {
        // Rect's `width` has no default, and this row hands on `height` alone.
        declared::init(c, {.signature = "(self, width, height)", .base = Rect_cls, .keywords = {{"height"}}});
    } else if (kind == "handed_by_position") {
        // A constant fills the first place and the parameter the second, so Box(4) calls Rect(5.0,
        // 4), whose area is 20.0.
        declared::init(c, {.signature = "(self, height)",
                           .base = Rect_cls,
                           .positional = {{.name = "width", .constant = py::float_(5.0)}, {"height"}}});
    } else if (kind == "handed_in_base_order") {
        // Box lists height before width, the reverse of Rect, and adds a `depth` that Rect lacks.
        // The class does not exist yet at this point, so the row gets the address of its handle;
        // declare_row fills the handle once the class is built.
        declared::init(c, {.signature = "(self, height, width, depth)",
                           .base = Rect_cls,
                           .cls = &InOrderBox_cls,
                           .in_base_order = true});
    } else if (kind == "handed_in_base_order_stored") {
        declared::init(c, {.signature = "(self, height, width)",
                           .base = Rect_cls,
                           .in_base_order = true,
                           .stored_first = {"height"}});
    } else if (kind == "handed_in_order_of_no_function") {
        // Shape is declared without an `__init__`, so there is no Python function whose parameter
        // order could be followed.
        declared::init(c, {.signature = "(self, width)", .base = Shape_cls, .in_base_order = true});
    } else if (kind == "handed_out_of_place") {
        // The first place of Rect's constructor is `width`, and the value put there is `height`.
        declared::init(c, {.signature = "(self, width, height)", .base = Rect_cls, .positional = {{"height"}}});
    } else {  // "handed_twice"
        // `width` is handed on twice, by position and by keyword, which a Python call refuses.
        declared::init(c, {.signature = "(self, width, height)",
                           .base = Rect_cls,
                           .base_args = {"width"},
                           .keywords = {{"width"}, {"height"}}});
    }
}

// Declares Box, a subclass of Rect, with the table helper that `kind` picks. A name that a helper
// cannot resolve is meant to fail here, while the class is made, and not at a later call. Most
// branches fall through to the shared end, which builds the class and then compares its
// documentation with Rect.
py::object declare_row(qx::Class& c, const std::string& kind) {
    declared::Row row(c);
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    if (kind.rfind("handed", 0) == 0) {
        declare_handed(c, kind);
        if (kind == "handed_in_base_order") {
            py::object cls = c.build();
            // The constructor declared with `&InOrderBox_cls` needs this handle, so it is set
            // before the class is returned and can be called. This branch returns early and skips
            // the factory check below.
            InOrderBox_cls = qx::keep(cls);
            return cls;
        }
    } else if (kind == "store_token") {
        declared::Signature sig(row, "__init__", "(self, width, height)");
        declared::Stores stores(row);
        // "_width" belongs to the parameter `width`; "_heigth" has no parameter in the signature.
        for (const auto& token : declared::store_tokens("_width _heigth")) stores.add(sig, token);
    } else if (kind == "table_hook") {
        declared::hook(row, "__init__", *TABLE_HOOKS, "chek");
    } else if (kind == "base_hook") {
        // Shape has an `area` to override but no `perimeter`.
        declared::override(c, Shape_cls, {"perimeter", "(self) -> float", qx::abstract_body});
    } else if (kind == "base_call") {
        // Three values by position, where Rect takes two.
        declared::init(
            c,
            {.signature = "(self, width, height, depth)", .base = Rect_cls, .base_args = {"width", "height", "depth"}});
    } else if (kind == "store_first") {
        // `height` is to be stored ahead of the base call, yet it is also among the values handed
        // to Rect, whose constructor stores it itself.
        declared::init(c, {.signature = "(self, width, height)",
                           .base = Rect_cls,
                           .base_args = {"width", "height"},
                           .stored_first = {"height"}});
    } else if (kind == "field") {
        // The record asks for `depth`, which this constructor does not take.
        declared::init(c, {.signature = "(self, width, height)"}).pick("_serialize", {{"width"}, {"depth"}});
    } else if (kind == "registry") {
        // The module has the classes Shape and Rect, but none called Shapes.
        for (const char* name : {"Shape", "Rect", "Shapes"}) qx::named(c.module(), "_REGISTRY", py::str(name));
    } else if (kind == "factory") {
        // Rect has no method `create_box`. The constructor's documentation is plain text at this
        // point; check_factories reads it after the build.
        declared::init(c, {.signature = "(self, width, height)", .doc = "Made by :meth:`~.Rect.create_box`."});
    } else {  // "row": every name exists
        // Rect gets `width` alone, which is enough because its `height` has a default. `height` is
        // listed as unprefixed, and Rect_area reads it under just that name.
        declared::init(c, {.signature = "(self, width, height)",
                           .doc = "Made by :meth:`~.Rect.describe`.",
                           .base = Rect_cls,
                           .base_args = {"width"},
                           .unprefixed = {"height"}});
        declared::hook(row, "__init__", *TABLE_HOOKS, "check");
        declared::override(c, Shape_cls, {"area", "(self) -> float", Rect_area});
    }
    py::object cls = c.build();
    // Runs after the build because it needs the finished class. The row is named for Rect, not
    // Box, since the documentation refers to a method of Rect, and the last argument is the text
    // that starts such a reference.
    declared::check_factories(declared::Row(c.module(), "Rect"), Rect_cls, py::make_tuple(cls), ":meth:`~.Rect.");
    return cls;
}

QX_PARAMS(DeclareParams, kind);
// Makes a Box in one of two ways. Kinds of the layer's tables go to declare_row with Rect as the
// base; the others get no base and a single method whose signature is held against the fields of
// its parameter struct. A kind that is not known gives the well-made Box.
py::object declare(const DeclareParams& p) {
    std::string kind = qx::str(p.kind);
    // `three` reads self, width and height. The first three choices put a parameter between them,
    // leave one out or rename one; the last agrees with the struct.
    const char* signature = kind == "inserted"  ? "(self, width, depth, height)"
                            : kind == "dropped" ? "(self, width)"
                            : kind == "renamed" ? "(self, width, length)"
                                                : "(self, width, height)";
    // A new kind of row must be added here as well as in declare_row, or it would get the plain
    // Box. Kinds that begin with "handed" are covered by the prefix.
    bool row = kind == "row" || kind == "store_token" || kind == "table_hook" || kind == "base_hook" ||
               kind == "base_call" || kind == "store_first" || kind == "field" || kind == "registry" ||
               kind == "factory" || kind.rfind("handed", 0) == 0;
    qx::Class c(qx::import_module("quenyx._layercheck"), "Box", row ? py::make_tuple(Rect_cls) : py::tuple());
    if (row) return declare_row(c, kind);
    if (kind == "keyword")
        c.def({"pick", "(self, default=None)", with_default});
    else if (kind == "class_")
        c.def({"pick", "(self, class_=None)", with_class});
    else
        c.def({"__init__", signature, three});
    return c.build();
}

// ---- class rows: one row of the layer's tables, well made ("class_row") or with one mistake ----

QX_HOOK_NAMES(WidthNames, width);
// Compares by Python's rules, so ints and floats both work. Zero passes and -1 raises.
void check_width(declared::Ctx&, const WidthNames& p) {
    if (qx::less(p.width, py::int_(0))) qx::raise(PyExc_ValueError, "width must not be negative");
}
// Box has no parameter `depth`, so a row that picks the hook "deep" asks for a name that nothing
// provides.
QX_HOOK_NAMES(DepthNames, depth);
void read_depth(declared::Ctx&, const DepthNames& p) { p.depth.get(); }
// Adds `area` (width * height) and sets `height` to its half, for the stores.
QX_HOOK_NAMES(AreaNames, width, height, area);
// The area must be set before the height is halved. With width 4 and height 6 the stores see area
// 24 and height 3.0; in the other order the area would come out as 12.0.
void add_area(declared::Ctx&, const AreaNames& p) {
    p.area.set(qx::steal(PyNumber_Multiply(p.width.get().ptr(), p.height.get().ptr())));
    p.height.set(qx::steal(PyNumber_TrueDivide(p.height.get().ptr(), py::float_(2.0).ptr())));
}
// Reads the value that add_area adds. The row "class_added_later" uses it to ask for `area` at a
// point where no hook has added it.
QX_HOOK_NAMES(AreaReadNames, area);
void read_area(declared::Ctx&, const AreaReadNames& p) { p.area.get(); }

// Rows refer to hooks by the first string of an entry. The third string of the "area" entry
// declares the name that the hook adds, which lets the stores of a row use `area` although it is
// no parameter.
const qx::Forever<std::vector<declared::Hook>> CLASS_HOOKS{
    {"width", check_width}, {"deep", read_depth}, {"area", add_area, "area"}, {"read_area", read_area}};

using declared::PropKind;
using declared::When;
// The well-made row that the planted ones start from. It is returned by value, so a change made to
// one copy does not reach another.
declared::ClassRow box() {
    // `width` goes to Rect by position and `height` by keyword. Kind is not declared on Box: it is
    // inherited from Shape by way of Rect, and CONVEX is one of its two members.
    return {
        .name = "Box",
        .init = {.signature = "(self, width, height, tags=None)",
                 .base_args = "width height=height",
                 .store = "_tags=[*tags]|[] _label=@Kind.CONVEX",
                 .after_base = "width"},
        .props = {{"tags", PropKind::ListCopy, "list"},
                  {.name = "label",
                   .kind = PropKind::Attr,
                   .ret = "str",
                   .source = "_label",
                   .form = declared::member_value}},
        .fields = {{"*", nullptr, When::Truthy}, {"label"}},
        .unwritten = {{"width height", declared::Unwritten::Base}},  // Rect's, which writes no record
    };
}

// Copies the well-made row and changes it for one kind. The tests are separate ifs, not a chain,
// because some kinds need more than one of them: "class_unstored" narrows the fields and then the
// stores. "class_row" and "class_twice" match none and get the row unchanged.
declared::ClassRow planted(const std::string& kind) {
    declared::ClassRow row = box();
    declared::Constructor& init = row.init;
    // Replaces the base that the table gives by default, "Rect", with a name that the module does
    // not have.
    if (kind == "class_base") row.bases = "Rectangle";
    if (kind == "class_base_arg") init.base_args = "width heigth";
    // The base arguments still say `height`, which this signature no longer has.
    if (kind == "class_renamed") init.signature = "(self, width, length, tags=None)";
    // A value by position after one by keyword, which Python does not allow in a call.
    if (kind == "class_keyword_order") init.base_args = "width=width height";
    if (kind == "class_base_refuses") init.base_args = "width height tags";
    if (kind == "class_store") init.store = "_tags=[*tag]";
    // The module declares a class Tag, but no Tags.
    if (kind == "class_new") init.store = "_tags=tags|Tags()";
    if (kind == "class_test") init.store = "_tags=~|[]";
    // Kind has the members CONVEX and CONCAVE, and no ROUND. "class_default" below plants the same
    // name in a property.
    if (kind == "class_member") init.store = "_tags=[*tags]|[] _label=@Kind.ROUND";
    if (kind == "class_hook") init.after_base = "widht";
    if (kind == "class_hook_uses") init.after_base = "deep";
    // Nothing in the row stores a depth for this property to read.
    if (kind == "class_property") row.props = {{"depth", PropKind::Attr, "float"}};
    if (kind == "class_default") row.props = {{"tags", PropKind::TruthyOr, "list", "Kind.ROUND"}};
    if (kind == "class_field") row.fields = {{"depth"}};
    if (kind == "class_added") {  // width is written through the value that a hook adds from it
        // The width is checked first and the area added after it. With width 4 and height 6, the
        // stores give `_area` 24 and `_half` 3.0, so both parameters reach the record in a changed
        // form.
        init.after_base = "width area";
        init.store = "_area=area _half=height _tags=[*tags]|[]";
        row.props = {};
        row.fields = {{"*"}};
        row.unwritten = {};
    }
    if (kind == "class_added_later") {
        // The check reads `area`, which comes only from the hook named in `after_base`.
        init.check = "read_area";
        init.after_base = "area";
    }
    if (kind == "class_added_base") {
        // Rect would need `area` for its call, but the hook that adds it runs after the base.
        init.base_args = "width height=area";
        init.after_base = "area";
    }
    if (kind == "class_stars") {
        // With no stores and no properties, the "*" of the fields has nothing of Box's own to
        // stand for.
        init.store = "";
        row.props = {};
        row.fields = {{"*"}};
    }
    // What the record writes: every parameter, or the reason that the row gives.
    using declared::Unwritten;
    // Narrows the record to the label, so that width, height and tags need a reason for not being
    // written. "class_reason_written" is left out of the narrowing because it gives reasons for
    // parameters that the record does write.
    if (kind == "class_unwritten" || kind == "class_unstored" ||
        (kind.rfind("class_reason", 0) == 0 && kind != "class_reason_written"))
        row.fields = {{"label"}};
    if (kind == "class_unstored") {
        init.store = "_label=@Kind.CONVEX";
        row.props = {};
    }
    // The fields stay as they are; what goes is the reason why width and height are not among
    // them.
    if (kind == "class_unwritten_base") row.unwritten = {};
    if (kind == "class_reason_written") row.unwritten = {{"width height tags", Unwritten::Base}};
    // Lays `tags` to the base as well, though Rect takes no such parameter.
    if (kind == "class_reason_base") row.unwritten = {{"width height", Unwritten::Base}, {"tags", Unwritten::Base}};
    // Says that `tags` is written by hand, while the row's record is still made by the layer.
    if (kind == "class_reason_row") row.unwritten.push_back({"tags", Unwritten::ByHand});
    // Both kinds get the same row, with an inherited record and `tags` said to be written by hand.
    // They part in declare_class, which adds the hand-written `_serialize` for "class_by_hand"
    // alone.
    if (kind == "class_reason_none" || kind == "class_by_hand") {
        row.record = declared::Record::Inherited;
        row.unwritten.push_back({"tags", Unwritten::ByHand});
    }
    if (kind == "class_reason_name") row.unwritten = {{"width heigth", Unwritten::Base}};
    return row;
}

// A record written by hand, which the row's reason names.
py::object Box_by_hand(const qx::Self& p) {
    // Reads `_tags`, which the stores of the well-made row set. A row that does not store it could
    // not use this body.
    py::dict d;
    qx::set_item(d, QX_NAME("tags"), p.self.attr(QX_NAME("_tags")));
    return d;
}

QX_PARAMS(DeclareClassParams, kind);
// Builds Box from a planted row in the order constructor, properties, record. An unplanted kind
// raises ValueError here, whereas the other declare functions of this module treat an unknown kind
// as well made.
py::object declare_class(const DeclareClassParams& p) {
    // The place of a name in this array is also the place of its row in `rows`, so a new kind
    // needs an entry here and, if it changes something, a test in `planted`.
    static constexpr std::string_view kinds[] = {
        "class_row",           "class_base",           "class_base_arg",       "class_renamed",
        "class_keyword_order", "class_base_refuses",   "class_store",          "class_new",
        "class_test",          "class_member",         "class_hook",           "class_hook_uses",
        "class_property",      "class_default",        "class_field",          "class_stars",
        "class_added",         "class_added_later",    "class_added_base",     "class_unwritten",
        "class_unstored",      "class_unwritten_base", "class_reason_written", "class_reason_base",
        "class_reason_row",    "class_reason_none",    "class_by_hand",        "class_reason_name",
        "class_twice"};
    // The rows live as long as the functions made from them.
    static const std::vector<declared::ClassRow>* rows = [] {
        // Filled completely on the first call and not touched again, so no push_back can move a
        // row that a built class already refers to. The vector is deliberately left allocated.
        auto* all = new std::vector<declared::ClassRow>();
        for (std::string_view kind : kinds) all->push_back(planted(std::string(kind)));
        return all;
    }();
    std::string kind = qx::str(p.kind);
    auto at = std::find(std::begin(kinds), std::end(kinds), kind);
    if (at == std::end(kinds)) qx::raise(PyExc_ValueError, "no row " + kind);
    // What a row leaves open comes from the table: the base Rect, a record of the class's own, and
    // the hooks that the rows name.
    declared::Table table{.bases = "Rect", .record = declared::Record::Own, .hooks = &*CLASS_HOOKS};
    qx::Module m = qx::import_module("quenyx._layercheck");
    declared::ClassBuilder box(table, m, (*rows)[at - std::begin(kinds)]);
    box.init().props();
    // Added before record(), so the method that the row's reason relies on is already on the class
    // when the record is dealt with.
    if (kind == "class_by_hand") box.cls().def({"_serialize", "(self) -> dict", Box_by_hand});
    py::object cls = qx::borrow(box.record().build());
    // The first Box is complete by now, so this is a second class made from a row that has been
    // used.
    if (kind == "class_twice")  // the same row once more
        declared::ClassBuilder(table, m, (*rows)[at - std::begin(kinds)]).init().props().record().build();
    return cls;
}

// ---- factory rows: the builder Shelf makes Tag objects into its lists ----------------------------

py::handle Tag_cls, Counter_cls;

// Each Shelf gets containers of its own. Their names are the ones that shelf_lists knows and the
// factory rows refer to.
py::object Shelf_init(const qx::Self& p) {
    qx::set_attrs(p.self,
                  {{QX_NAME("_tags"), py::list()}, {QX_NAME("_values"), py::list()}, {QX_NAME("_known"), py::dict()}});
    return py::none();
}

// `_known` is a mapping, whose values count.
declared::ListKind shelf_lists(const std::string& name) {
    if (name == "_known") return declared::ListKind::Mapping;
    // A name that is no list of Shelf gives None, which is how a slip such as "_tag" can be told
    // from a real list.
    return name == "_tags" || name == "_values" ? declared::ListKind::List : declared::ListKind::None;
}

QX_PARAMS(ValuesParams, self, values);
// A check with a body of its own: it raises to refuse and returns None to let the call go on. An
// empty list is refused; [0] passes, since only the list itself is tested.
py::object not_empty(const ValuesParams& p) {
    if (!qx::truthy(p.values)) qx::raise(PyExc_ValueError, "no values");
    return py::none();
}
QX_PARAMS(ValueParams, self, value);
// Reads a parameter `value`. The "factory_body" kind puts it on add_each, whose signature has
// `values`.
py::object value_first(const ValueParams& p) { return qx::borrow(p.value); }

py::object Shelf_count(const qx::Self& p) { return py::int_(py::len(p.self.attr(QX_NAME("_tags")))); }

// Hand-written add_tag bodies: one that takes no value, and one that hands Tag the value.
QX_PARAMS(NameParams, self, name);
// The names in the parentheses are handed on by position, so they follow the order of Tag's
// constructor. The struct is part of the return type Made<TagArgs>, which lets a body's arguments
// be compared with Tag without a call.
QX_HANDED(TagArgs, (number, name, value));
declared::Made<TagArgs> Shelf_add_named(const NameParams& p) {
    py::int_ number(1);
    return declared::make(Tag_cls, TagArgs{.number = number, .name = p.name, .value = py::none()});
}
QX_PARAMS(AddTagParams, self, value, name);
// The number is taken before the append, so the first tag gets 1 and a tag added to two others
// gets 3.
declared::Made<TagArgs> Shelf_add_tag(const AddTagParams& p) {
    // py::list shares the object when it is already a list, as Shelf_init makes it, so the append
    // below changes the shelf itself and not a copy.
    py::list tags = p.self.attr(QX_NAME("_tags"));
    py::int_ number(py::len(tags) + 1);
    declared::Made<TagArgs> tag = declared::make(Tag_cls, TagArgs{.number = number, .name = p.name, .value = p.value});
    tags.append(tag);
    return tag;
}
// Its struct as a contributor may leave it: one field short, out of Tag's order, or the value by
// keyword where Tag takes it by position.
QX_HANDED(TagArgsShort, (number, name));
QX_HANDED(TagArgsOutOfOrder, (name, number, value));
QX_HANDED(TagArgsByKeyword, (number, name), value);
declared::Made<TagArgsShort> Shelf_add_tag_short(const AddTagParams& p) {
    return declared::make(Tag_cls, TagArgsShort{.number = py::int_(1), .name = p.name});
}
declared::Made<TagArgsOutOfOrder> Shelf_add_tag_out_of_order(const AddTagParams& p) {
    // The initialisers follow the order in which the struct declares its fields, as C++ demands;
    // `name` is therefore first here.
    return declared::make(Tag_cls, TagArgsOutOfOrder{.name = p.name, .number = py::int_(1), .value = p.value});
}
declared::Made<TagArgsByKeyword> Shelf_add_tag_by_keyword(const AddTagParams& p) {
    return declared::make(Tag_cls, TagArgsByKeyword{.number = py::int_(1), .name = p.name, .value = p.value});
}
// A body that calls Tag itself, past declared::make.
py::object Shelf_add_tag_directly(const AddTagParams& p) { return Tag_cls(py::int_(1), p.name, p.value); }

// Hand-written add_counter bodies: one through declared::make, one that calls Counter itself.
QX_PARAMS(AddCounterParams, self, value, unit, label);
QX_HANDED(CounterArgs, (value, unit, label));
declared::Made<CounterArgs> Shelf_add_counter(const AddCounterParams& p) {
    return declared::make(Counter_cls, CounterArgs{.value = p.value, .unit = p.unit, .label = p.label});
}
// Returns a plain object, so the type does not say which arguments were handed on, as
// Made<CounterArgs> does.
py::object Shelf_add_counter_directly(const AddCounterParams& p) { return Counter_cls(p.label, p.unit, p.value); }

// A check row gives its value, list and message, or a named body: a row that leaves one out, or
// gives nullptr, does not compile. A hand-written factory's body returns what declared::make made,
// which nothing else gives.
static_assert(std::is_constructible_v<declared::Belongs, const char*, const char*, const char*>);
static_assert(!std::is_constructible_v<declared::Belongs, const char*, const char*>);
static_assert(!std::is_constructible_v<declared::Belongs, const char*, const char*, std::nullptr_t>);
static_assert(!std::is_constructible_v<declared::Belongs, std::nullptr_t, const char*, const char*>);
static_assert(!std::is_constructible_v<declared::Made<TagArgs>, py::object>);
// Holds two argument structs apart even for the same class, so a body cannot declare one list of
// arguments and return what was made with another.
static_assert(!std::is_constructible_v<declared::Made<TagArgs>, declared::Made<TagArgsShort>>);

// Makes the four well-made factory rows, then changes them for `kind`. A kind with no test, such
// as "factory_row", gets them unchanged, and declare_document relies on that.
std::vector<declared::Factory> shelf_rows(const std::string& kind) {
    // Tag takes (number, name, value). `number` is not in the signature because the factory
    // supplies it. No `args` are given here; the kinds that need another order set them below.
    declared::Factory add_tag{.name = "add_tag",
                              .signature = "(self, value=None, *, name: str = None) -> Tag",
                              .doc = "Adds a tag.",
                              .checks = {{"?value", "_values", "Value not on the shelf"}},
                              .list = "_tags",
                              .naming = "T",
                              .makes = "Tag"};
    // Here `args` is needed: Tag's `value` gets the parameter `values`, and a `limit` is taken
    // that Tag does not have. The default LIMIT stands for Tag.LIMIT, which the module body sets
    // to 10.
    declared::Factory add_each{.name = "add_each",
                               .signature = "(self, values, limit=LIMIT)",
                               .checks = {{not_empty}, {"*values", "_known", "One or more values not known"}},
                               .list = "_tags",
                               .naming = "=E",
                               .makes = "Tag",
                               .args = "number name value=values",
                               .defaults = {{"LIMIT", "Tag.LIMIT"}}};
    // Has a body and neither a list nor a class that it makes, so a row that creates nothing is
    // covered too.
    declared::Factory count{.name = "count", .signature = "(self) -> int", .body = Shelf_count};
    // Counter's documentation names no factory: add_counter is compared with the class it makes.
    declared::Factory add_counter{.name = "add_counter",
                                  .signature = "(self, value, unit='m', label=None)",
                                  .list = "_values",
                                  .makes = "Counter",
                                  .args = "value unit label"};
    add_each.own_parameters = true;  // a list of values for Tag's value, and no name
    // These slips each break one name or order: a misspelt value or list does not match the
    // signature or shelf_lists, Tags and Tag.LIMITS do not exist, and "value=values name" has a
    // position after a keyword.
    if (kind == "factory_check") add_tag.checks[0].value = "?valeu";
    if (kind == "factory_check_list") add_tag.checks[0].list = "_valeus";
    if (kind == "factory_list") add_tag.list = "_tag";
    if (kind == "factory_makes") add_tag.makes = "Tags";
    if (kind == "factory_argument") add_tag.args = "number name valeu";
    if (kind == "factory_keyword_order") add_each.args = "number value=values name";
    if (kind == "factory_naming") add_each.naming = "E";
    if (kind == "factory_default") add_each.defaults = {{"LIMIT", "Tag.LIMITS"}};
    if (kind == "factory_body") add_each.checks[0].check = value_first;
    if (kind == "factory_flag") add_tag.flag = {"as_tag", "Tag", "Tag"};
    // Tag names add_tag as its factory: they take the same parameters, handed on by position in
    // Tag's order.
    if (kind == "factory_lacks_parameter" || kind == "factory_body_lacks_parameter") {
        // Tag still takes a `value` that the factory no longer offers. The checks have to go as
        // well, because the one on add_tag reads that parameter.
        add_tag.signature = "(self, *, name: str = None) -> Tag";
        add_tag.checks = {};
    }
    // The replaced body reads only `name`, so it agrees with the shortened signature; the
    // difference left is the one between factory and Tag.
    if (kind == "factory_body_lacks_parameter") add_tag.body = Shelf_add_named;
    if (kind == "factory_extra_parameter") {
        // `colour` is accepted but not handed on, and Tag has no such parameter.
        add_tag.signature = "(self, value=None, *, name: str = None, colour=None) -> Tag";
        add_tag.args = "number name value";
    }
    // By position the second place of Tag is `name`, so this would put the value there. The next
    // kind hands four values to a constructor that takes three.
    if (kind == "factory_position") add_tag.args = "number value name";
    if (kind == "factory_beyond") add_tag.args = "number name value value";
    // add_counter still takes a `label`, but Counter would not get it.
    if (kind == "factory_dropped") add_counter.args = "value unit";
    if (kind == "factory_undocumented") {  // in the factory's order, which is not Counter's
        add_counter.signature = "(self, value, label=None, unit='m')";
        add_counter.args = "value label unit";
    }
    if (kind == "factory_unmade") add_counter.makes = nullptr;
    if (kind == "factory_makes_other") add_tag.makes = "Counter";
    // Must stand before the tests for single "factory_hands" kinds: it sets the well-made body and
    // they then replace it. The other way round, this one would undo their change. The checks are
    // cleared because the body is written by hand.
    if (kind.rfind("factory_hands", 0) == 0) {  // a hand-written add_tag
        add_tag.body = Shelf_add_tag;
        add_tag.checks = {};
    }
    if (kind == "factory_hands_none") add_tag.body = Shelf_add_tag_directly;
    if (kind == "factory_hands_short") add_tag.body = Shelf_add_tag_short;
    if (kind == "factory_hands_order") add_tag.body = Shelf_add_tag_out_of_order;
    if (kind == "factory_hands_keyword") add_tag.body = Shelf_add_tag_by_keyword;
    // This kind and the next keep the well-made body and change what the row says that it makes:
    // nothing at all, or a dotted path.
    if (kind == "factory_hands_unnamed") add_tag.makes = nullptr;
    if (kind == "factory_hands_path") add_tag.makes = "Counter.__base__";
    // A check row with a field left out at run time, where the compiler cannot see it.
    if (kind == "factory_check_no_value") add_tag.checks[0].value = nullptr;
    if (kind == "factory_check_no_list") add_tag.checks[0].list = nullptr;
    if (kind == "factory_check_no_message") add_tag.checks[0].message = nullptr;
    // The first check of add_each already has a body; this gives it a value to look up as well.
    if (kind == "factory_check_both") add_each.checks[0].value = "values";
    if (kind == "factory_makes_path") add_counter.makes = "Counter.__base__";
    // Counter's documentation names no factory: a hand-written add_counter names the class that it
    // makes all the same.
    if (kind.rfind("factory_counter", 0) == 0) {
        // The list and the arguments are cleared further down because the hand-written body does
        // that work. As with the add_tag kinds, this shared part has to come before the tests that
        // change it.
        add_counter.signature = "(self, value, unit='m', label=None) -> Counter";
        add_counter.body = Shelf_add_counter;
        add_counter.list = nullptr;
        add_counter.args = nullptr;
    }
    if (kind == "factory_counter_unnamed") add_counter.makes = nullptr;
    if (kind == "factory_counter_direct") {
        add_counter.body = Shelf_add_counter_directly;
        add_counter.makes = nullptr;
    }
    // The same row stands in the list twice, so two factories have one name.
    if (kind == "factory_twice") return {add_tag, add_each, count, add_counter, add_tag};
    return {add_tag, add_each, count, add_counter};
}

QX_PARAMS(DeclareFactoryParams, kind);
// Builds Shelf with its factories, then compares them with the class whose documentation names
// one. A new set of rows is made on each call, even for a kind asked for before.
py::object declare_factory(const DeclareFactoryParams& p) {
    std::string kind = qx::str(p.kind);
    // The rows live as long as the functions made from them.
    static auto* all = new std::vector<std::vector<declared::Factory>>();
    // Growth of the outer vector moves the inner ones, which keep their buffers, so the Factory
    // rows of earlier calls stay at their addresses. Storing the rows by value in one flat vector
    // would lose that.
    all->push_back(shelf_rows(kind));
    qx::Module m = qx::import_module("quenyx._layercheck");
    qx::Class c(m, "Shelf");
    c.def({"__init__", "(self) -> None", Shelf_init});
    declared::factories(c, m, shelf_lists, all->back());
    py::object shelf = c.build();
    // Tag's documentation names Shelf.add_tag, so Tag is the class compared. "number" is the
    // parameter of Tag that the factory fills in itself and its callers do not pass.
    declared::check_factories(declared::Row(m, "Shelf"), shelf, py::make_tuple(Tag_cls), ":meth:`~.Shelf.", all->back(),
                              "number");
    return shelf;
}

// ---- a builder's document: the keys that read its lists, and the lists written inside others -----

QX_PARAMS(DeclareDocumentParams, kind);
// Builds no class: it runs the two checks on lists, keys and views, and returns None when both
// accept them. A refusal reaches the caller as an exception.
py::object declare_document(const DeclareDocumentParams& p) {
    std::string kind = qx::str(p.kind);
    // `_parts` has no key of its own; it counts as read because it is among the lists written
    // inside others.
    std::vector<const char*> lists = {"_tags", "_values", "_parts"}, inside = {"_parts"};
    // Two keys may read one list, as `tags` and `named_tags` do. The last entry is the only key
    // for `_values`, and the kinds below that use back() depend on its place.
    std::vector<declared::DocumentKey> keys = {{"tags", "_tags"}, {"named_tags", "_tags"}, {"values", "_values"}};
    // The views of the lists, and the factories that fill them (shelf_rows).
    std::vector<declared::ListView> views = {{"tags", "_tags", "Tag"}, {"values", "_values", "Counter"}};
    if (kind == "document_unread") keys.pop_back();
    if (kind == "document_key") keys.back().list = "_valeus";
    if (kind == "document_inside") inside = {"_prats"};
    // shelf_lists knows no `_labels`, so this view shows a list that the builder does not have.
    if (kind == "document_view") views.push_back({"labels", "_labels", ""});
    // add_tag fills `_tags` with Tag objects, so the view and the factory disagree on what the
    // list holds.
    if (kind == "document_view_holds") views[0].holds = "Counter";
    if (kind == "document_view_class") views[0].holds = "Tags";
    if (kind == "document_key_twice") keys.push_back({"tags", "_values"});
    if (kind == "document_list_twice") lists.push_back("_tags");
    declared::Row shelf(qx::import_module("quenyx._layercheck"), "Shelf");
    declared::check_document(shelf, "_serialize", lists, keys, inside);
    // Uses the unchanged factory rows, so a refusal comes from the views alone.
    declared::check_views(shelf, shelf_lists, views, shelf_rows("factory_row"));
    return py::none();
}

// ---- worker rows: an analysis made in a module of its own, from a row well made or with a slip ----

QX_PARAMS(DeclareWorkerParams, kind);
// Returns the built analysis class. The ravezer kinds and the plain program kinds use different
// row types, so each group has its own well-made row and its own fields to leave out.
py::object declare_worker(const DeclareWorkerParams& p) {
    std::string kind = qx::str(p.kind);
    // A new module of the same name, so that each row finds only its own imports.
    auto module = py::reinterpret_borrow<qx::Module>(qx::steal(PyModule_New("quenyx._layercheck")));
    // This branch returns before the import below, so a ravezer row starts from a module without
    // Farwork.
    if (kind.rfind("worker_ravezer", 0) == 0) {
        workers::RavezerAnalysis row{.class_name = "CheckAnalysis",
                                     .program = "Check",
                                     .queue = "check",
                                     .default_extension = ".chk",
                                     .input_doc = ".chi input file.",
                                     .extension_doc = "extension of the file you want to return"};
        if (kind == "worker_ravezer_no_program") row.program = nullptr;
        if (kind == "worker_ravezer_no_extension_doc") row.extension_doc = nullptr;
        return workers::build_ravezer_analysis(module, row);
    }
    // The program row finds Farwork and _JobContent in the module that it is built in;
    // "worker_no_farwork" leaves them out to show what a forgotten import does.
    if (kind != "worker_no_farwork") qx::import_from(module, "quenyx.external.farwork", {"Farwork", "_JobContent"});
    workers::ProgramAnalysis row{
        .class_name = "CheckAnalysis",
        .queue = "check",
        .imports = {},
        .doc = "Performs a check on a worker.",
        .init = {.signature = "(self, input_file)", .doc = ":param input_file: the input.", .stores = "input_file"},
        .members = {workers::whole_input_content()},
        .messages = {{"CHECK failed", "Cannot complete the check"}, {"CHECK stopped", "The check stopped"}}};
    if (kind == "worker_no_class") row.class_name = nullptr;
    if (kind == "worker_no_queue") row.queue = nullptr;
    // The null goes into the second of the two messages, so the check has to look past the first.
    if (kind == "worker_no_message") row.messages[1].message = nullptr;
    if (kind == "worker_no_text") row.messages[1].text = nullptr;
    // The text is already in the table with another message, so one failure would have two
    // answers.
    if (kind == "worker_message_twice") row.messages.push_back({"CHECK failed", "Cannot complete the check again"});
    return workers::build_program_analysis(module, row);
}

// ---- enumerations nested by owner -----------------------------------------------------------------

QX_PARAMS(DeclareEnumsParams, kind);
// The rows name their owner by text. The class is built first and the owners are checked against
// the module afterwards, since an owner such as "Boxx", which belongs to no class, can only be
// noticed once the classes exist.
py::object declare_enums(const DeclareEnumsParams& p) {
    std::vector<declared::EnumRow> rows = {{"Box", "Kind", {{"ROUND", 0}, {"SQUARE", 1}}}};
    if (qx::str(p.kind) == "enum_owner") rows[0].owner = "Boxx";
    qx::Module m = qx::import_module("quenyx._layercheck");
    qx::Class c(m, "Box");
    declared::nest_enumerations(c, rows, QX_ONCE(qx::lookup<"enum">("Enum")));
    py::object cls = c.build();
    declared::check_owners(m, rows);
    return cls;
}

// The bound arguments as a tuple; for generator functions, an iterator over it.
py::object echo_args(qx::Args a) {
    // Works on qx::Args and not on a parameter struct, because the signature is known only when
    // `make` is called. The tuple is made at full size and each place is then filled once.
    py::tuple out(a.size());
    for (Py_ssize_t i = 0; i < a.size(); ++i) out[i] = a[i];
    return out;
}
// The iterator holds its own reference to the tuple, so it outlives this call.
py::object echo_items(qx::Args a) { return py::iter(echo_args(a)); }

QX_PARAMS(MakeParams, name, signature, generator, overloads, flag);
// Turns texts into a function at run time. `name`, `signature` and the flag's strings are handed
// on as C pointers, so they are kept in locals that last until qx::function has returned.
py::object make(const MakeParams& p) {
    std::string name = py::str(p.name), signature = py::str(p.signature);
    bool generator = qx::truthy(p.generator);
    std::vector<std::string> overloads;
    if (!p.overloads.is_none())
        for (py::handle text : qx::snapshot(p.overloads)) overloads.push_back(qx::str(text));
    qx::Module m = qx::import_module("quenyx._layercheck");
    // Lets a signature text use DEFAULT_FLAG as a default; the name is resolved to the object that
    // the module body stored.
    py::object default_flag = m.attr(QX_NAME("DEFAULT_FLAG"));
    qx::Fn fn(name.c_str(), signature.c_str(), generator ? echo_items : echo_args, nullptr,
              {{"DEFAULT_FLAG", default_flag}}, generator);
    if (!overloads.empty()) fn = fn.overloaded(overloads);
    if (p.flag.is_none()) return qx::function(m, fn, "Holder." + name);
    std::vector<std::string> flag;  // (name, if_false, if_true)
    for (py::handle text : qx::snapshot(p.flag)) flag.push_back(qx::str(text));
    // The three places are read by index just below, so the count has to be tested first.
    if (flag.size() != 3) qx::raise(PyExc_ValueError, "flag: (name, if_false, if_true)");
    return qx::function(m, fn.overloaded(qx::Flag{flag[0].c_str(), flag[1].c_str(), flag[2].c_str()}),
                        "Holder." + name);
}

// The table of modules that the kit imports after its import: (name, on_use, imported_for or None).
py::object later_imports(qx::Args) {
    py::list rows;
    for (const qx::LaterImport& entry : qx::later_imports) {
        // An empty text means that no reason was given and becomes None, so Python code can tell
        // it from a real one.
        py::object imported_for = entry.imported_for.empty()
                                      ? py::none()
                                      : py::object(py::str(entry.imported_for.data(), entry.imported_for.size()));
        // The texts are passed with their lengths, so they need not end in a zero byte.
        rows.append(
            py::make_tuple(py::str(entry.name.data(), entry.name.size()), py::bool_(entry.on_use), imported_for));
    }
    return rows;
}

}  // namespace

// Declared outside the unnamed namespace: inside it, this would be a different function, local to
// this file, and the link would fail.
void init_xml(qx::Module& m);  // xml.cpp

// Order matters in this body. A name must exist before something reads it: Marker before the
// default of `describe`, Shape before Rect, and the kept handles before a test calls a function
// that uses them. The declare functions look classes up in this module when called, by which time
// the body has finished.
QX_MODULE(_layercheck, m) {
    // The return annotation of Shape.kind_of names Optional, so the module needs it.
    qx::import_from(m, "typing", {"Optional"});
    // The type that the forward reference of `describe`'s `flag` names.
    qx::Class marker(m, "Marker");
    // Builds the class and calls it at once. The single instance is the default of `flag`, so a
    // test can check by identity that the default was bound.
    py::object flag = marker.build()();
    m.attr("DEFAULT_FLAG") = flag;

    qx::def(m, {"describe",
                "(value, /, scale: float = 1.0, *extra, label: str = 'x', flag: 'Marker' = DEFAULT_FLAG, "
                "**options) -> dict",
                describe,
                "Echo the bound arguments.",
                {{"DEFAULT_FLAG", flag}}});
    // countdown adds to this attribute, so it must exist before `count` is first used.
    m.attr("started") = 0;
    // The last argument marks a generator function: the body returns an iterator, and its start is
    // what `started` counts.
    qx::def(m, {"count", "(n: int)", countdown, "Yield 0 .. n-1.", {}, true});
    qx::def(m, {"fail", "(kind: str, value=None)", fail, "Raise, warn or log as asked."});
    qx::def(m, {"later_imports", "()", later_imports,
                "The modules that the kit imports after its import: (name, on_use, imported_for) rows."});
    qx::def(m, {"declare", "(kind: str)", declare, "Declare the class Box with a body of (self, width, height)."});
    qx::def(m,
            {"declare_class", "(kind: str)", declare_class, "Build the class Box from a row of the layer's tables."});
    qx::def(m, {"declare_factory", "(kind: str)", declare_factory,
                "Build the builder class Shelf, whose factory rows make Tag objects."});
    qx::def(m, {"declare_document", "(kind: str)", declare_document,
                "Check the lists of the builder Shelf against the keys of its document."});
    qx::def(m, {"declare_enums", "(kind: str)", declare_enums, "Build the class Box with its nested enumerations."});
    qx::def(m, {"declare_worker", "(kind: str)", declare_worker,
                "Build the worker analysis CheckAnalysis from a row, in a new module of this one's name."});
    qx::def(m,
            {"make", "(name: str, signature: str, generator: bool = False, overloads: list = None, flag: tuple = None)",
             make,
             "A function Holder.<name> of the signature whose body returns its arguments (yields them), with "
             "the typed variants of `overloads` (signature texts) and of `flag` (name, if_false, if_true)."});
    init_xml(m);

    // The abstract `area` needs ABCMeta as the metaclass, which is what makes Python refuse to
    // create a Shape directly.
    py::handle abc_meta = qx::import<"abc">().attr("ABCMeta");
    qx::Class shape(m, "Shape", py::tuple(), abc_meta);
    shape.doc("A plane shape.\n\n::version(v14.8.0)")
        .attr("kind", py::str("shape"))
        .def_abstract({"area", "(self) -> float", Shape_area, "The area."})
        .def({"describe", "(self, *, precision: int = 2) -> str", Shape_describe})
        .def_static({"unit", "() -> str", Shape_unit})
        .def_class({"square", "(cls, side: float) -> 'Shape'", Shape_square})
        .def_static({"level_of", "(value: int) -> Level", Shape_level_of})
        .def_static({"kind_of", "(convex: bool) -> Optional['Kind']", Shape_kind_of})
        .property("name", Shape_name, nullptr, "The lower-case class name.")
        .property({"label", "(self) -> str", Shape_label_get}, {"label", "(self, value: str)", Shape_label_set});
    py::handle Enum = qx::import<"enum">().attr("Enum");
    py::handle IntEnum = qx::import<"enum">().attr("IntEnum");
    // Kind is not kept in a handle of its own, since Shape_kind_of reaches it through Shape. Level
    // is kept, because Shape_level_of calls it directly.
    shape.enumeration("Kind", Enum, {{"CONVEX", py::str("convex")}, {"CONCAVE", py::str("concave")}},
                      "How a shape bends.");
    Level_enum = qx::keep(shape.enumeration("Level", IntEnum, {{"LOW", py::int_(1)}, {"HIGH", py::int_(2)}}));
    Shape_cls = qx::keep(shape.build());

    qx::Class rect(m, "Rect", py::make_tuple(Shape_cls));
    // Rect overrides the one abstract method, so it can be created, and its constructor is the one
    // that the Box rows hand their arguments to.
    rect.def({"__init__", "(self, width: float, height: float = 1.0) -> None", Rect_init})
        .def({"area", "(self) -> float", Rect_area});
    Rect_cls = qx::keep(rect.build());

    qx::Class tag(m, "Tag");
    tag.attr("LIMIT", py::int_(10));
    // The documentation names the factory that declare_factory compares with this constructor;
    // changing the parameters or their order here affects the add_tag rows and the TagArgs structs
    // too. The empty prefix stores the values under their own names.
    declared::init(
        tag,
        {.signature = "(self, number, name, value=None)", .doc = "Made by :meth:`~.Shelf.add_tag`.", .prefix = ""});
    Tag_cls = qx::keep(tag.build());

    qx::Class counter(m, "Counter");
    counter.def({"__init__", "(self, value, unit='m', label=None)", Counter_init})
        .def({"serialize", "(self, factor=2)", Counter_serialize});
    Counter_cls = qx::keep(counter.build());

    qx::Class form(m, "Form", py::tuple(), qx::lookup<"quenyx.core">("_OrderedClass"));
    // The attributes are set in a fixed order, with an underscored one between the others, so a
    // test can see what the metaclass makes of order and of hidden names.
    form.attr("first", py::int_(1)).attr("second", py::int_(2)).attr("_hidden", py::int_(3)).attr("third", py::int_(4));
    form.build();
}
