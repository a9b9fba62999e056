// Pile shapes, pile-type configurations, pile types and piles.
#include "module.h"

#include "declared.h"

#include <algorithm>
#include <map>
#include "qx_signatures.h"

namespace pellamor {
namespace {

// ---- shapes -----------------------------------------------------------------------------------

// A dimension check: parameter `first` (divided by 1000 when given in mm) must be smaller than
// parameter `second` (halved when `half`).
struct Check {
    // Both names are looked up in the row's own signature when the class is made, so a check can
    // compare constructor parameters only, not a derived attribute such as `internal_diameter`.
    const char* first;
    bool first_mm;
    const char* second;
    bool half;
    // Message text up to and including the opening bracket; Shape_init completes it with the two
    // values as they were compared, for example "0.3 >= 0.25)".
    const char* prefix;
};

// A (value, label) pair of `_data`: the attribute (divided by 1000 when in mm) and its label.
struct Datum {
    // Read from the instance each time `_data` is asked for, so it can be a stored parameter or a
    // property such as `internal_diameter`.
    const char* attr;
    bool mm;
    const char* label;
};

// One shape class. Its constructor stores every parameter under its own name; with a base, the
// parameters that the base's constructor has go to it instead.
struct ShapeRow {
    // Doubles as a lookup key: derived rows name their base by it, build_shapes files the
    // constructor's parameters under it, and Shape_data finds the class through it for super().
    const char* name;
    // The row of the base must stand earlier in the table, because build_shapes fetches the parent
    // class from the module while it walks the rows in order.
    const char* base = nullptr;       // module class, or none for _PileShape
    // A row without a signature keeps the constructor of its base, bound to the base's row. Checks
    // listed on such a row would not be resolved or run, so a row that needs its own checks needs
    // its own signature.
    const char* signature = nullptr;  // own constructor, or none to inherit
    const char* member;               // _PileShape._Shape member
    std::vector<Datum> data = {};     // own _data (empty: inherited); `extends` appends to the base's
    bool extends = false;
    std::vector<Check> checks = {};
    // Adds the computed `internal_diameter` property, which reads `external_diameter` and
    // `wall_thickness`; the row's constructor must store both.
    bool hollow = false;  // has internal_diameter
    const char* doc = nullptr;
};

// Shared by the two hollow rows, whose wall thickness comes in mm and is compared in metres with
// half of the external diameter.
const char* const kHollowCheck = "'wall_thickness' must be smaller than half of 'external_diameter' (currently ";
const char* const kTipCheck = "'pile_diameter' must be smaller than 'base_diameter' (currently ";

// The position of a row is its identity: it is bound to the methods of the class and also indexes
// shape_inits(). The order matters as well, since a base has to be built before the classes that
// derive from it, as with LostTipPile, RoundEnlPile and DrivenBasePile.
const std::vector<ShapeRow>& shape_table() {
    static const qx::Forever<std::vector<ShapeRow>> rows{
        {.name = "RectPile",
         .signature = "(self, width: float, length: float)",
         .member = "RECT",
         .data = {{"width", false, "Width [m)"}, {"length", false, "Length [m)"}}},
        {.name = "RectEnlPile",
         .signature = "(self, base_width: float, base_length: float, base_height: float, shaft_width: float, "
                      "shaft_length: float)",
         .member = "RECT_ENL",
         .data = {{"base_width", false, "Base width [m)"},
                  {"base_length", false, "Base length [m)"},
                  {"base_height", false, "Base height [m)"},
                  {"shaft_width", false, "Shaft width [m)"},
                  {"shaft_length", false, "Shaft length [m)"}},
         .checks = {{"shaft_width", false, "base_width", false,
                     "'shaft_width' must be smaller than 'base_width' (currently "},
                    {"shaft_length", false, "base_length", false,
                     "'shaft_length' must be smaller than 'base_length' (currently "}}},
        {.name = "SectionPile", .base = "RectPile", .member = "SECTION", .doc = "Section pile."},
        {.name = "UserPile",
         .signature = "(self, circumference: float, cross_section: float)",
         .member = "USER_DEFINED",
         .data = {{"circumference", false, "Circumference of pile [m)"}, {"cross_section", false, "Pile area [m)"}}},
        {.name = "RoundPile",
         .signature = "(self, diameter: float)",
         .member = "ROUND",
         .data = {{"diameter", false, "Diameter [m)"}}},
        {.name = "TaperPile",
         .signature = "(self, diameter_tip: float, increase: float)",
         .member = "TAPER",
         .data = {{"diameter_tip", false, "Diameter [m)"}, {"increase", false, "Increase in diameter [m/m)"}}},
        {.name = "HollowPile",
         .signature = "(self, external_diameter: float, wall_thickness: float)",
         .member = "HOLLOW",
         .data = {{"external_diameter", false, "External diameter [m)"},
                  {"internal_diameter", false, "Internal diameter [m)"}},
         .checks = {{"wall_thickness", true, "external_diameter", true, kHollowCheck}},
         .hollow = true},
        {.name = "HollowOpenPile",
         .signature = "(self, external_diameter: float, wall_thickness: float)",
         .member = "HOL_OPEN",
         .data = {{"external_diameter", false, "External diameter [m)"},
                  {"internal_diameter", false, "Internal diameter [m)"}},
         .checks = {{"wall_thickness", true, "external_diameter", true, kHollowCheck}},
         .hollow = true},
        {.name = "LostTipPile",
         .signature = "(self, base_diameter: float, pile_diameter: float)",
         .member = "LOST_TIP",
         .data = {{"base_diameter", false, "Base diameter [m)"}, {"pile_diameter", false, "Pile diameter [m)"}},
         .checks = {{"pile_diameter", false, "base_diameter", false, kTipCheck}}},
        {.name = "RoundEnlPile",
         .base = "LostTipPile",
         .signature = "(self, base_diameter: float, pile_diameter: float, base_height: float)",
         .member = "ROUND_ENL",
         .data = {{"base_height", false, "Base height [m)"}},
         .extends = true},
        {.name = "DrivenBasePile",
         .base = "RoundEnlPile",
         .member = "DRIVEN",
         .doc = "Round pile with in situ formed base."},
        {.name = "HShapedPile",
         .signature = "(self, height: float, width: float, thickness_web: float, thickness_flange: float)",
         .member = "H",
         .data = {{"height", false, "Height H-shape [m)"},
                  {"width", false, "Width H-shape [m)"},
                  {"thickness_web", true, "Thickness web [m)"},
                  {"thickness_flange", true, "Thickness flange [m)"}},
         .checks = {{"thickness_web", true, "width", false, "'thickness_web' must be smaller than 'width' (currently "},
                    {"thickness_flange", true, "height", true,
                     "'thickness_flange' must be smaller than half of 'height' (currently "}}},
    };
    return *rows;
}

// A row's constructor, resolved by name when its class is made: the positions of the checks'
// parameters, of the base's arguments, and what it stores.
struct ShapeInit {
    std::vector<std::pair<Py_ssize_t, Py_ssize_t>> checks;  // (first, second), in the row's order
    // Positions in this class's parameters, handed to the base's constructor positionally. The
    // shared parameters must therefore stand in the same relative order in both signatures.
    std::vector<Py_ssize_t> base_args;
    declared::Stores stores;
    // A non-owning handle, filled in after the class is built. The constructor reads it when an
    // instance is made, by which time build_shapes has set it.
    py::handle cls;  // the class, for super()
    Py_ssize_t self = 0;
};
// Runs parallel to shape_table() and gets its full size at once, so references to its elements
// stay valid while the rows are resolved one after another. The vector is never deleted, so no
// destructor runs for it at exit.
std::vector<ShapeInit>& shape_inits() {
    static auto* inits = new std::vector<ShapeInit>(shape_table().size());
    return *inits;
}

// Division follows Python's rules, so 12 given in mm becomes 0.012. A value already in metres is
// passed through as the same object, which keeps its type and its text in error messages.
py::object in_metres(py::handle value, bool mm) {
    return mm ? qx::steal(PyNumber_TrueDivide(value.ptr(), py::int_(1000).ptr())) : qx::borrow(value);
}

// Bound data of one shape class: its row index.
size_t row_index(py::handle bound) { return bound.cast<size_t>(); }

// The row index is bound, then come the parameters.
py::object Shape_init(qx::Args a) {
    declared::Call call(a);
    size_t index = row_index(call.bound);
    const ShapeRow& row = shape_table()[index];
    const ShapeInit& init = shape_inits()[index];
    const qx::Args& params = call.params;
    // The base's constructor goes first, so its checks and stores come before this row's own. For
    // RoundEnlPile the LostTipPile constructor compares `pile_diameter` with `base_diameter`, and
    // only `base_height` is left to store here.
    if (row.base) {
        py::tuple args(init.base_args.size());
        for (size_t i = 0; i < init.base_args.size(); ++i) args[i] = params[init.base_args[i]];
        // super() starts from the class that owns this constructor, not from the type of the
        // instance. A DrivenBasePile inherits the RoundEnlPile constructor; starting from its own
        // type would lead back to this same constructor without end.
        qx::steal(
            PyObject_Call(qx::super(init.cls, params[init.self]).attr(QX_NAME("__init__")).ptr(), args.ptr(), nullptr));
    }
    // `init.checks` was filled in the order of `row.checks`, so one index serves both. The first
    // failing check decides which message the caller sees.
    for (size_t i = 0; i < row.checks.size(); ++i) {
        const Check& c = row.checks[i];
        py::handle second_value = params[init.checks[i].second];
        py::object first = in_metres(params[init.checks[i].first], c.first_mm);
        py::object second =
            c.half ? qx::steal(PyNumber_Multiply(second_value.ptr(), py::float_(0.5).ptr())) : qx::borrow(second_value);
        // Equal values are refused too. With an external diameter of 0.5 and a wall thickness of
        // 300 mm, 300 / 1000 = 0.3 is compared with 0.5 * 0.5 = 0.25 and the constructor fails; a
        // wall of 10 mm gives 0.01 and passes.
        if (qx::compare(first, second, Py_GE))
            model_error(std::string(c.prefix) + qx::str(first) + " >= " + qx::str(second) + ")");
    }
    // Storing comes after the checks, so the row's own attributes are not set when a check fails.
    // The values are stored as given: a thickness in mm stays in mm on the instance.
    init.stores.apply(params);
    return py::none();
}

QX_PARAMS(ShapeSelfParams, row, self);
// The member comes from the bound row, not from the constructor used. That is how SectionPile
// reports SECTION although it is constructed as a RectPile.
py::object Shape_shape(const ShapeSelfParams& p) {
    return p.self.attr(QX_NAME("_Shape")).attr(shape_table()[row_index(p.row)].member);
}

// Builds a new list at each call, so a caller or a derived class may append to the result without
// changing what later calls return.
py::object Shape_data(const ShapeSelfParams& p) {
    const ShapeRow& row = shape_table()[row_index(p.row)];
    py::list out;
    // The class is taken from the bound row, so super() moves on to the base even when the
    // instance is of a further derived class. For a DrivenBasePile this getter is the one of
    // RoundEnlPile: the list starts with the two LostTipPile diameters and `base_height` follows.
    if (row.extends) out = qx::super(ns[row.name], p.self).attr(QX_NAME("_data"));
    // A value marked as mm is converted here and not in the constructor: a `thickness_web` of 10
    // is reported as 0.01.
    for (const Datum& d : row.data) out.append(py::make_tuple(in_metres(p.self.attr(d.attr), d.mm), d.label));
    return out;
}

// The wall counts on both sides and is given in mm, the diameter in metres: 0.5 with a wall of 10
// gives 0.5 - 2 * 10 / 1000 = 0.48. The constructor's check that the wall is less than half the
// diameter is what keeps the result above zero.
py::object Shape_internal_diameter(const qx::Self& p) {
    py::object twice = qx::steal(PyNumber_Multiply(py::int_(2).ptr(), p.self.attr(QX_NAME("wall_thickness")).ptr()));
    py::object mm = qx::steal(PyNumber_TrueDivide(twice.ptr(), py::int_(1000).ptr()));
    return qx::steal(PyNumber_Subtract(p.self.attr(QX_NAME("external_diameter")).ptr(), mm.ptr()));
}

// Relies on each `_Shape` member having a (number, name) tuple as its value; a RectPile gives num
// 1 and name "Rectangular pile". The concrete class supplies `_shape` and `_data`, which are
// abstract on the base.
py::object PileShape_serialize(const qx::Self& p) {
    py::object value = p.self.attr(QX_NAME("_shape")).attr(QX_NAME("value"));
    return dict_of({{QX_NAME("num"), value[py::int_(0)]},
                    {QX_NAME("name"), value[py::int_(1)]},
                    {QX_NAME("data"), p.self.attr(QX_NAME("_data"))}});
}

// Calls Python's `property` with a getter alone, so assigning to the attribute raises
// AttributeError.
py::object property_of(py::object getter) {
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type))(getter);
}

// Resolves the constructor of row `index` of class `c` by name (a check that names no parameter
// fails the import): the parameters that `inherited`, the base's constructor, has go to it.
void resolve_shape_init(const qx::Class& c, size_t index, const std::vector<std::string>& inherited) {
    const ShapeRow& row = shape_table()[index];
    ShapeInit& init = shape_inits()[index];
    declared::Row r(c);
    declared::Signature sig(r, "__init__", row.signature);
    // Names are turned into positions once, here, so that Shape_init can index its arguments
    // without any lookup by name.
    init.self = sig["self"];
    for (const Check& check : row.checks) init.checks.emplace_back(sig[check.first], sig[check.second]);
    init.stores = declared::Stores(r);
    // Starts at 1 because `self` is neither passed on nor stored.
    for (size_t i = 1; i < sig.names().size(); ++i) {
        const std::string& name = sig.names()[i];
        // The search skips the base's own `self`, and an empty list means there is no base
        // constructor. For RoundEnlPile the inherited names are `base_diameter` and
        // `pile_diameter`, so those go to `base_args` and `base_height` goes to the stores.
        if (std::find(inherited.begin() + (inherited.empty() ? 0 : 1), inherited.end(), name) != inherited.end())
            init.base_args.push_back(static_cast<Py_ssize_t>(i));
        else
            init.stores.add(sig, name, name);
    }
}

// Every `_data` attribute must be one that the instances have: a parameter of their constructor
// or an attribute of the class.
void check_shape_data(const qx::Class& c, py::handle cls, const ShapeRow& row,
                      const std::vector<std::string>& parameters) {
    declared::Row r(c);
    // The search skips `self` at the front, so the parameter list must not be empty; a row with
    // data needs a constructor of its own or of its base. `internal_diameter` is no parameter and
    // is found on the class instead, which is why this runs after the class is built.
    for (const Datum& d : row.data)
        if (std::find(parameters.begin() + 1, parameters.end(), d.attr) == parameters.end())
            r.require("_data", cls, d.attr, "an attribute");
}

// Has to run before build_configs, which uses the finished shape classes as keys. The abstract
// base and its enum come first, then one class for each table row.
void build_shapes(qx::Module& m) {
    py::object ABCMeta = m.attr("ABCMeta");
    qx::Class base(m, "_PileShape", py::tuple(), ABCMeta);
    // Each value is a pair of number and display name, in the order in which PileShape_serialize
    // takes it apart. Changing a number or a name changes the serialized output.
    std::vector<std::pair<const char*, py::object>> kinds = {
        {"ROUND", py::make_tuple(0, "Round pile")},
        {"RECT", py::make_tuple(1, "Rectangular pile")},
        {"ROUND_ENL", py::make_tuple(2, "Round pile with enlarged base")},
        {"RECT_ENL", py::make_tuple(3, "Rectangular pile with enlarged base")},
        {"TAPER", py::make_tuple(4, "Round tapered pile")},
        {"HOLLOW", py::make_tuple(5, "Round hollow pile with closed base")},
        {"LOST_TIP", py::make_tuple(6, "Round pile with lost tip")},
        {"DRIVEN", py::make_tuple(7, "Round pile with in situ formed base")},
        {"SECTION", py::make_tuple(8, "Section")},
        {"HOL_OPEN", py::make_tuple(9, "Round open-ended hollow pile")},
        {"H", py::make_tuple(10, "H-shaped profile")},
        {"USER_DEFINED", py::make_tuple(11, "User defined")},
    };
    py::object shape_enum = base.enumeration("_Shape", m.attr("Enum"), kinds);
    py::dict annotations;
    for (auto& k : kinds) annotations[k.first] = py::str("'_PileShape._Shape'");
    shape_enum.attr("__annotations__") = annotations;
    prop(base, "_shape", "(self) -> '_Shape'", qx::abstract_body, true);
    prop(base, "_data", "(self) -> List[Tuple[float, str]]", qx::abstract_body, true);
    base.def({"_serialize", "(self) -> Dict[str, Any]", PileShape_serialize});
    base.build();

    // Filled as the rows are built, so that a derived row can see which parameters its base takes.
    // A row without a signature passes on the list it inherited.
    std::map<std::string, std::vector<std::string>> constructors;  // class name: its constructor's parameters
    for (size_t i = 0; i < shape_table().size(); ++i) {
        const ShapeRow& row = shape_table()[i];
        py::object parent = m.attr(row.base ? row.base : "_PileShape");
        qx::Class c(m, row.name, py::make_tuple(parent), ABCMeta);
        declared::Row r(c);
        // Catches a wrong member name while the module is being set up; otherwise it would surface
        // only when `_shape` is read on an instance.
        if (!py::hasattr(shape_enum, row.member))
            r.refuse("_shape", "'" + std::string(row.member) + "' is not a member of _PileShape._Shape");
        if (row.doc) c.doc(row.doc);
        py::int_ bound(i);
        // The row index is bound in front of the Python arguments, which lets one C++ body serve
        // all shape classes.
        auto method = [&](const char* name, const char* sig, qx::Body body) {
            return qx::closure(m, qx::Fn{name, sig, body}, bound, c.qualname() + "." + name);
        };
        // References into a std::map stay valid when other keys are inserted, so the lookup of the
        // base's entry below cannot invalidate this one.
        std::vector<std::string>& parameters = constructors[row.name];
        if (row.base) parameters = constructors[row.base];
        if (row.signature) {
            // At this point `parameters` still holds the base's list, which decides what is passed
            // on. It must be replaced by the row's own names after this call, not before, or each
            // parameter would count as inherited and none would be stored.
            resolve_shape_init(c, i, parameters);
            parameters = qx::parameter_names(row.signature);
            c.attr("__init__", method("__init__", row.signature, Shape_init));
        }
        // Set on each class, also where the constructor is inherited, because the member differs
        // from that of the base.
        c.attr("_shape", property_of(method("_shape", "(self) -> _PileShape._Shape", Shape_shape)));
        if (row.hollow) prop(c, "internal_diameter", "(self) -> float", Shape_internal_diameter);
        // Without data of its own a class inherits the property of its base, which stays bound to
        // the base's row. DrivenBasePile thus lists the same values as RoundEnlPile.
        if (!row.data.empty())
            c.attr("_data", property_of(method("_data", "(self) -> List[Tuple[float, str]]", Shape_data)));
        py::object cls = c.build();
        shape_inits()[i].cls = qx::keep(cls);
        check_shape_data(c, cls, row, parameters);
    }
}

// ---- pile-type configurations ------------------------------------------------------------------

py::handle Config_cls, BearingConfig_cls, TensionConfig_cls;
qx::Forever<declared::Fields> bearing_config_fields;  // what the bearing kind serializes itself

py::object pile_type(const qx::Name& member) { return ns[QX_NAME("PileType")].attr(member); }
// PySequence_Contains compares with `==` and returns -1 with a Python exception set when a
// comparison fails; that case has to be thrown, since -1 would otherwise convert to true.
bool in(py::handle value, py::handle container) {
    int r = PySequence_Contains(container.ptr(), value.ptr());
    if (r < 0) throw py::error_already_set();
    return r;
}
// Both limits are included: with an upper limit of 9, the values 0 and 9 pass and 9.5 does not.
// None must be ruled out first, because ordering it against an int raises TypeError.
bool within(py::handle value, int upper) {
    return qx::compare(py::int_(0), value, Py_LE) && qx::compare(value, py::int_(upper), Py_LE);
}

QX_PARAMS(ConfigCheckParams, self, type_sand_gravel, type_clay_loam_peat, material, factor_sand_gravel,
          factor_clay_loam_peat, material_property);
// Shared by both kinds of configuration. An unset type equals none of the user-defined members, so
// it passes; a factor given with a type that is not user-defined is not checked for range.
py::object Config_check(const ConfigCheckParams& p) {
    py::handle type_sand_gravel = p.type_sand_gravel, type_clay = p.type_clay_loam_peat, material = p.material,
               factor_sand_gravel = p.factor_sand_gravel, factor_clay = p.factor_clay_loam_peat;
    py::tuple user_defined =
        py::make_tuple(pile_type(QX_NAME("USER_DEFINED_VIBRATING")), pile_type(QX_NAME("USER_DEFINED_LOW_VIBRATING")),
                       pile_type(QX_NAME("USER_DEFINED")));
    // All three user-defined members need a factor. The missing value is tested before the range
    // so that the caller gets the model's message and not a TypeError from the comparison.
    if (in(type_sand_gravel, user_defined)) {
        if (factor_sand_gravel.is_none())
            model_error("'factor_sand_gravel' must be set if 'type_sand_gravel' is one of " + qx::repr(user_defined));
        if (!within(factor_sand_gravel, 9))
            model_error("'factor_sand_gravel' must be between 0 and 9 (currently " + qx::str(factor_sand_gravel) + ")");
    }
    if (qx::equal(type_clay, ns[QX_NAME("PileTypeClayLoamPeat")].attr(QX_NAME("USER_DEFINED")))) {
        if (factor_clay.is_none())
            model_error(
                "'factor_clay_loam_peat' must be set if 'type_clay_loam_peat' is PileTypeClayLoamPeat.USER_DEFINED");
        if (!within(factor_clay, 9))
            model_error("'factor_clay_loam_peat' must be between 0 and 9 (currently " + qx::str(factor_clay) + ")");
    }
    // The message names two parameters because each kind feeds `material_property` from its own:
    // `e_modulus_material` for the bearing kind, `unit_weight_material` for the tension kind.
    if (qx::equal(material, ns[QX_NAME("PileMaterial")].attr(QX_NAME("USER_DEFINED"))) && p.material_property.is_none())
        model_error("'unit_weight_material/e_modulus_material' must be set if 'material' is PileMaterial.USER_DEFINED");
    return py::none();
}

// An unset member serializes as None. A set one becomes (value, label), and a member that the
// naming lacks raises KeyError, so a new enum member also needs an entry in its naming.
py::object labelled(py::handle member, py::handle naming) {
    if (member.is_none()) return py::none();
    return py::make_tuple(member.attr(QX_NAME("value")), naming[member]);
}

py::object Config_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict d;
    d[QX_NAME("type_sand_gravel")] = labelled(self.attr(QX_NAME("_type_sand_gravel")), ns[QX_NAME("_TYPE_NAMING")]);
    d[QX_NAME("factor_sand_gravel")] = self.attr(QX_NAME("_factor_sand_gravel"));
    // The clay labels are read through the instance, since the two kinds word the standard option
    // differently. The other namings are shared by both kinds.
    d[QX_NAME("type_clay_loam_peat")] =
        labelled(self.attr(QX_NAME("_type_clay_loam_peat")), self.attr(QX_NAME("_type_clay_naming")));
    d[QX_NAME("factor_clay_loam_peat")] = self.attr(QX_NAME("_factor_clay_loam_peat"));
    d[QX_NAME("material")] = labelled(self.attr(QX_NAME("_material")), ns[QX_NAME("_MATERIAL_NAMING")]);
    d[QX_NAME("material_property")] = self.attr(QX_NAME("_material_property"));
    return d;
}

// The checks of the bearing kind, after the base's.
QX_PARAMS(BearingConfigCheckParams, self, pile_type, slip_layer, type_sand_gravel, type_clay_loam_peat, type_p,
          load_settlement_curve, material, factor_sand_gravel, factor_clay_loam_peat, factor_pile_class,
          e_modulus_material, slip_layer_adhesion, use_pre_2016, as_prefab, qciii_reduction,
          overrule_tip_section_factor, overrule_tip_shape_factor);
py::object BearingConfig_check(const BearingConfigCheckParams& p) {
    py::handle pile = p.pile_type, slip_layer = p.slip_layer, type_sand_gravel = p.type_sand_gravel,
               type_clay = p.type_clay_loam_peat, type_p = p.type_p, curve = p.load_settlement_curve,
               material = p.material, factor_pile_class = p.factor_pile_class, adhesion = p.slip_layer_adhesion,
               section_factor = p.overrule_tip_section_factor, shape_factor = p.overrule_tip_shape_factor;
    py::tuple vibrating =
        py::make_tuple(pile_type(QX_NAME("USER_DEFINED_VIBRATING")), pile_type(QX_NAME("USER_DEFINED_LOW_VIBRATING")));
    // None is not in the tuple, so leaving out `type_sand_gravel` passes here. Whether it may be
    // left out depends on `pile_type`, which is tested further down.
    if (in(type_sand_gravel, vibrating))
        model_error("'" + qx::str(type_sand_gravel) +
                    "' is not a valid 'type_sand_gravel' option for Bearing Piles (EC7-NL) model");
    if (in(type_p, vibrating))
        model_error("'" + qx::str(type_p) + "' is not a valid 'type_p' option for Bearing Piles (EC7-NL) model");
    // The vibrating types are allowed for the pile as a whole but not for its parts, so each part
    // has to be set explicitly. The list is checked in order and the first missing setting is the
    // one reported.
    if (in(pile, vibrating)) {
        struct Required {
            const char* name;
            py::handle value;
        };
        for (const Required& r :
             {Required{"type_sand_gravel", type_sand_gravel}, Required{"type_clay_loam_peat", type_clay},
              Required{"material", material}, Required{"type_p", type_p}, Required{"load_settlement_curve", curve}})
            if (r.value.is_none())
                model_error("'" + std::string(r.name) + "' must be set if 'pile_type' is one of " +
                            qx::repr(vibrating));
    }
    // `factor_pile_class` matters here only when `type_p` is user-defined; with another type it is
    // stored without a range check.
    if (qx::equal(type_p, pile_type(QX_NAME("USER_DEFINED")))) {
        if (factor_pile_class.is_none())
            model_error("'factor_pile_class' must be set if 'type_p' is PileType.USER_DEFINED");
        if (!within(factor_pile_class, 9))
            model_error("'factor_pile_class' must be between 0 and 9 (currently " + qx::str(factor_pile_class) + ")");
    }
    if (qx::equal(slip_layer, ns[QX_NAME("PileSlipLayer")].attr(QX_NAME("USER_DEFINED"))) && adhesion.is_none())
        model_error("'slip_layer_adhesion' must be set if 'slip_layer' is PileSlipLayer.USER_DEFINED");
    // None means that nothing is overruled and is accepted. The upper limit is 10 here, not 9 as
    // for the pile factors, and it is included.
    if (!section_factor.is_none() && !within(section_factor, 10))
        model_error("'overrule_tip_section_factor' must be between 0 and 10 (currently " + qx::str(section_factor) +
                    ")");
    if (!shape_factor.is_none() && !within(shape_factor, 10))
        model_error("'overrule_tip_shape_factor' must be between 0 and 10 (currently " + qx::str(shape_factor) + ")");
    return py::none();
}

// Returns a new dict at each call. It has labels for these two members alone, so labelled() raises
// KeyError for any other clay type.
py::object clay_naming(const char* standard_label) {
    py::object kinds = ns[QX_NAME("PileTypeClayLoamPeat")];
    py::dict d;
    d[kinds.attr(QX_NAME("ACCORDING_TO_STANDARD"))] = standard_label;
    d[kinds.attr(QX_NAME("USER_DEFINED"))] = "User defined";
    return d;
}

py::object Bearing_clay_naming(const qx::Self&) {
    return clay_naming("alpha_s clay/loam/peat according to table 7.f, art. 7.6.2.3 NEN 9997-1:2016 (i)");
}
py::object Tension_clay_naming(const qx::Self&) { return clay_naming("According to standard"); }

// The model kind's check of a shape class: the refused class, then the type (the attribute
// `stored`, the field's name after an underscore) against the shape's list of valid types
// extended by the two user-defined vibrating types.
void validate(py::handle self, py::handle shape, const qx::Name& refused, const char* model, const qx::Name& stored) {
    if (shape.is(ns[refused]))
        model_error("Shape '" + qx::str(shape.attr(QX_NAME("__name__"))) + "' is not a valid option for " + model +
                    " model");
    // Takes a copy, because the list in `_VALID_TYPES` is shared by all configurations and the two
    // appends would otherwise make it longer at each call. The lookup needs the exact class as
    // key; a subclass that is not listed raises KeyError.
    py::list valid = qx::steal(PySequence_List(self.attr(QX_NAME("_VALID_TYPES"))[shape].ptr()));
    valid.append(pile_type(QX_NAME("USER_DEFINED_VIBRATING")));
    valid.append(pile_type(QX_NAME("USER_DEFINED_LOW_VIBRATING")));
    py::object current = self.attr(stored);
    // Dropping the first character turns the attribute name into the parameter name the caller
    // knows, "_pile_type" into "pile_type". A bearing RectPile, for instance, passes with
    // PREFAB_CONCRETE, BORED_DRILLING or one of the two vibrating types, and fails with STEEL.
    if (!in(current, valid))
        model_error("'" + qx::str(stored).substr(1) + "' for " + model + " model must be one of " + qx::repr(valid) +
                    " (currently: " + qx::str(current) + ")");
}

QX_SIGNATURE(BearingValidateParams, "(self, shape: Type[_PileShape]) -> None");
py::object Bearing_validate(const BearingValidateParams& p) {
    validate(p.self, p.shape, QX_NAME("UserPile"), "Bearing Piles (EC7-NL)", QX_NAME("_pile_type"));
    return py::none();
}
QX_SIGNATURE(TensionValidateParams, "(self, shape: Type[_PileShape]) -> None");
// The tension kind takes no `pile_type`, so the sand and gravel type is what gets matched with the
// shape.
py::object Tension_validate(const TensionValidateParams& p) {
    validate(p.self, p.shape, QX_NAME("SectionPile"), "Tension Piles (EC7-NL)", QX_NAME("_type_sand_gravel"));
    return py::none();
}

py::object type_label(py::handle member) { return labelled(member, ns[QX_NAME("_TYPE_NAMING")]); }
py::object slip_layer_label(py::handle member) { return labelled(member, ns[QX_NAME("_SLIP_LAYER_NAMING")]); }

// The kind's own fields are copied first and the base's merged over them, so the base would win if
// both used the same key. super() starts from the bearing class itself, so the call reaches
// Config_serialize.
py::object BearingConfig_serialize(const qx::Self& p) {
    py::dict d;
    bearing_config_fields->copy(d, p.self);
    d.attr(QX_NAME("update"))(qx::super(BearingConfig_cls, p.self).attr(QX_NAME("serialize"))());
    return d;
}

void build_configs(qx::Module& m) {
    py::object ABCMeta = m.attr("ABCMeta");
    py::object T = m.attr("PileType");
    // Looks each name up on the enum while the module is set up, so a misspelt member raises
    // AttributeError at once.
    auto types = [&](std::initializer_list<const char*> names) {
        py::list l;
        for (const char* n : names) l.append(T.attr(n));
        return l;
    };
    // Keyed by class object, one entry for each shape class. A new shape needs an entry here, or
    // validate() raises KeyError for it.
    py::dict valid;
    valid[m.attr("RectPile")] = types({"PREFAB_CONCRETE", "BORED_DRILLING"});
    valid[m.attr("RectEnlPile")] = types({"PREFAB_CONCRETE"});
    valid[m.attr("UserPile")] = types({"STEEL", "MV"});
    valid[m.attr("SectionPile")] = types({"STEEL"});
    valid[m.attr("RoundPile")] =
        types({"DRIVEN_TUBE_BACK_DRIVING", "DRIVEN_TUBE_BACK_VIBRATION", "STRAIGHT_TIMBER", "SCREW_WITH_GROUT",
               "CONTINUOUS_FLIGHT_AUGER", "BORED_DRILLING", "BORED_SHELLING", "MICRO_DOUBLE_EXTORTED",
               "MICRO_DOUBLE_NOT_EXTORTED", "MICRO_SINGLE_EXTORTED", "MICRO_SINGLE_NOT_EXTORTED", "MICRO_ANCHOR_BORED",
               "MICRO_ANCHOR_SCREWED", "MICRO_VIBRATED"});
    valid[m.attr("TaperPile")] = types({"TAPERED_TIMBER"});
    valid[m.attr("HollowPile")] = types(
        {"CLOSED_STEEL", "PREFAB_WITH_GROUT", "PREFAB_WITHOUT_GROUT", "GROUTED_STEEL_PROFILE", "GROUTED_STEEL_PIPE"});
    valid[m.attr("HollowOpenPile")] = types({"OPEN_STEEL"});
    valid[m.attr("RoundEnlPile")] = types({"PREFAB_CONCRETE"});
    valid[m.attr("LostTipPile")] = types({"SCREW_LOST_TIP"});
    valid[m.attr("DrivenBasePile")] = types({"DRIVEN_TUBE_BACK_DRIVING", "DRIVEN_TUBE_BACK_VIBRATION"});
    valid[m.attr("HShapedPile")] = types({"STEEL"});

    qx::Class base(m, "_PileTypeConfig", py::tuple(), ABCMeta);
    // Stored on the base class, so both kinds match their types against the same table.
    base.attr("_VALID_TYPES", valid);
    declared::init(base, {.signature = "(self, type_sand_gravel: PileType = None, "
                                       "type_clay_loam_peat: PileTypeClayLoamPeat = None, "
                                       "material: PileMaterial = None, factor_sand_gravel: float = None, "
                                       "factor_clay_loam_peat: float = None, material_property: float = None)",
                          .check = Config_check});
    prop(base, "_type_clay_naming", "(self) -> Dict[PileTypeClayLoamPeat, str]", qx::abstract_body, true);
    base.def_abstract({"validate", "(self, shape: Type[_PileShape]) -> None", qx::abstract_body})
        .def({"serialize", "(self) -> Dict[str, Any]", Config_serialize});
    // Has to be built before the two kinds below, which use it as their parent class and pass
    // their common settings to its constructor.
    Config_cls = qx::keep(base.build());

    qx::Class bearing(m, "_BearingPileTypeConfig", py::make_tuple(Config_cls), ABCMeta);
    // The base takes the sand, clay and material settings (the modulus as its material property);
    // the bearing kind checks and stores the others.
    declared::Stores stored = declared::init(
        bearing,
        {.signature = "(self, pile_type: PileType, slip_layer: PileSlipLayer, type_sand_gravel: PileType = None, "
                      "type_clay_loam_peat: PileTypeClayLoamPeat = None, type_p: PileType = None, "
                      "load_settlement_curve: PileLoavOredodevazCurve = None, material: PileMaterial = None, "
                      "factor_sand_gravel: float = None, factor_clay_loam_peat: float = None, "
                      "factor_pile_class: float = None, e_modulus_material: float = None, "
                      "slip_layer_adhesion: float = None, use_pre_2016: bool = False, as_prefab: bool = False, "
                      "qciii_reduction: float = None, overrule_tip_section_factor: float = None, "
                      "overrule_tip_shape_factor: float = None)",
         .base = Config_cls,
         .cls = &BearingConfig_cls,
         .base_args = {"type_sand_gravel", "type_clay_loam_peat", "material", "factor_sand_gravel",
                       "factor_clay_loam_peat", "e_modulus_material"},
         .then = BearingConfig_check});
    *bearing_config_fields = stored.pick(
        "serialize", {{.name = "pile_type", .form = type_label},
                      {.name = "slip_layer", .form = slip_layer_label},
                      {"slip_layer_adhesion"},
                      {.name = "type_p", .form = type_label},
                      {"factor_pile_class"},
                      {.name = "load_settlement_curve", .fallback = py::none(), .form = declared::member_value},
                      {"use_pre_2016"},
                      {"as_prefab"},
                      {"qciii_reduction"},
                      {"overrule_tip_section_factor"},
                      {"overrule_tip_shape_factor"}});
    prop(bearing, "_type_clay_naming", "(self) -> Dict[PileTypeClayLoamPeat, str]", Bearing_clay_naming);
    bearing.def({"validate", Bearing_validate}).def({"serialize", "(self) -> Dict[str, Any]", BearingConfig_serialize});
    BearingConfig_cls = qx::keep(bearing.build());

    qx::Class tension(m, "_TensionPileTypeConfig", py::make_tuple(Config_cls), ABCMeta);
    // All six parameters go to the base, in the order of its own signature, with
    // `unit_weight_material` in the place of `material_property`. The first three have no default
    // here, unlike in the bearing kind, so the caller must supply them.
    declared::init(tension, {.signature = "(self, type_sand_gravel: PileType, "
                                          "type_clay_loam_peat: PileTypeClayLoamPeat, "
                                          "material: PileMaterial, factor_sand_gravel: float = None, "
                                          "factor_clay_loam_peat: float = None, unit_weight_material: float = None)",
                             .base = Config_cls,
                             .cls = &TensionConfig_cls,
                             .base_args = {"type_sand_gravel", "type_clay_loam_peat", "material", "factor_sand_gravel",
                                           "factor_clay_loam_peat", "unit_weight_material"}});
    prop(tension, "_type_clay_naming", "(self) -> Dict[PileTypeClayLoamPeat, str]", Tension_clay_naming);
    // No `serialize` is defined for this kind; it uses the base's, which picks up the tension
    // labels through `_type_clay_naming`.
    tension.def({"validate", Tension_validate});
    TensionConfig_cls = qx::keep(tension.build());
}

// ---- pile types and piles --------------------------------------------------------------------

QX_SIGNATURE(PileTypeInitParams, "(self, shape: _PileShape, config: _PileTypeConfig)");
py::object PileType_init(const PileTypeInitParams& p) {
    // Passes the class of the shape because the table of valid types is keyed by class. It comes
    // before the assignments, so a refused combination leaves neither attribute set.
    p.config.attr(QX_NAME("validate"))(py::type::of(p.shape));
    p.self.attr(QX_NAME("_shape")) = p.shape;
    p.self.attr(QX_NAME("_config")) = p.config;
    return py::none();
}

QX_SIGNATURE(PileTypeSerializeParams, "(self, name: str) -> Dict[str, Any]");
// The name is supplied by the caller at each call and is not kept on the pile type. Shape and
// configuration each serialize themselves, and their results are nested under separate keys.
py::object PileType_serialize(const PileTypeSerializeParams& p) {
    py::object shape = p.self.attr(QX_NAME("_shape")).attr(QX_NAME("_serialize"))();
    py::object config = p.self.attr(QX_NAME("_config")).attr(QX_NAME("serialize"))();
    return dict_of({{QX_NAME("name"), qx::borrow(p.name)}, {QX_NAME("shape"), shape}, {QX_NAME("config"), config}});
}

// Filled by init_piles from the constructor's own parameters, so a parameter added to that
// signature also reaches the serialized pile.
qx::Forever<declared::Fields> pile_fields;

QX_SIGNATURE(PileSerializeParams, "(self, name: str) -> Dict[str, Any]");
py::object Pile_serialize(const PileSerializeParams& p) {
    py::dict d;
    // Written before the fields are copied, so `name` comes first in the dict; the pile's
    // constructor takes no name.
    d[QX_NAME("name")] = p.name;
    pile_fields->copy(d, p.self);
    return d;
}

}  // namespace

void init_piles(qx::Module& m) {
    // The order is required: build_configs fetches the shape classes from the module to key its
    // table of valid types.
    build_shapes(m);
    build_configs(m);

    qx::Class type(m, "_PileType");
    type.def({"__init__", PileType_init}).def({"serialize", PileType_serialize});
    type.build();

    // Here `x` and `y` may be given by position, while the settings after the `*` must be named
    // and have defaults.
    qx::Class pile(m, "_Pile");
    *pile_fields = declared::init(pile, {.signature = "(self, x: float, y: float, *, pile_head_level: float = 0.0, "
                                                      "surcharge: float = 0.0, limit_state_str_geo: float = 0.0, "
                                                      "serviceability_limit_state: float = 0.0, "
                                                      "load_max_min: Tuple[float, float] = None)"})
                       .all("serialize");
    pile.def({"serialize", Pile_serialize});
    pile.build();
}

}  // namespace pellamor
