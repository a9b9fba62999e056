// Pile shapes, pile-type configurations, pile types and piles.
#include "module.h"

namespace pellamor {
namespace {

bool ge(py::handle a, py::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_GE);
    if (r < 0) throw py::error_already_set();
    return r;
}

// ---- shapes -----------------------------------------------------------------------------------

// A dimension check: `first` (divided by 1000 when given in mm) must be smaller than `second`
// (halved when `half`).
struct Check {
    const char* first;
    bool first_mm;
    const char* second;
    bool half;
    const char* prefix;
};

// A (value, label) pair of `_data`: the attribute (divided by 1000 when in mm) and its label.
struct Datum {
    const char* attr;
    bool mm;
    const char* label;
};

struct ShapeRow {
    const char* name;
    const char* base;       // module class, or nullptr for _PileShape
    const char* signature;  // own constructor, or nullptr to inherit
    const char* member;     // _PileShape._Shape member
    std::vector<Datum> data;  // own _data (empty: inherited); `extends` appends to the base's
    bool extends;
    std::vector<Check> checks;
    bool hollow;            // has internal_diameter
    const char* doc;
};

const char* const kHollowCheck = "'wall_thickness' must be smaller than half of 'external_diameter' (currently ";
const char* const kTipCheck = "'pile_diameter' must be smaller than 'base_diameter' (currently ";

const std::vector<ShapeRow>& shape_table() {
    static const std::vector<ShapeRow> rows = {
        {"RectPile", nullptr, "(self, width: float, length: float)", "RECT",
         {{"width", false, "Width [m)"}, {"length", false, "Length [m)"}}, false, {}, false, nullptr},
        {"RectEnlPile", nullptr,
         "(self, base_width: float, base_length: float, base_height: float, shaft_width: float, shaft_length: float)",
         "RECT_ENL",
         {{"base_width", false, "Base width [m)"}, {"base_length", false, "Base length [m)"},
          {"base_height", false, "Base height [m)"}, {"shaft_width", false, "Shaft width [m)"},
          {"shaft_length", false, "Shaft length [m)"}},
         false,
         {{"shaft_width", false, "base_width", false, "'shaft_width' must be smaller than 'base_width' (currently "},
          {"shaft_length", false, "base_length", false, "'shaft_length' must be smaller than 'base_length' (currently "}},
         false, nullptr},
        {"SectionPile", "RectPile", nullptr, "SECTION", {}, false, {}, false, "Section pile."},
        {"UserPile", nullptr, "(self, circumference: float, cross_section: float)", "USER_DEFINED",
         {{"circumference", false, "Circumference of pile [m)"}, {"cross_section", false, "Pile area [m)"}}, false, {},
         false, nullptr},
        {"RoundPile", nullptr, "(self, diameter: float)", "ROUND", {{"diameter", false, "Diameter [m)"}}, false, {},
         false, nullptr},
        {"TaperPile", nullptr, "(self, diameter_tip: float, increase: float)", "TAPER",
         {{"diameter_tip", false, "Diameter [m)"}, {"increase", false, "Increase in diameter [m/m)"}}, false, {}, false,
         nullptr},
        {"HollowPile", nullptr, "(self, external_diameter: float, wall_thickness: float)", "HOLLOW",
         {{"external_diameter", false, "External diameter [m)"}, {"internal_diameter", false, "Internal diameter [m)"}},
         false, {{"wall_thickness", true, "external_diameter", true, kHollowCheck}}, true, nullptr},
        {"HollowOpenPile", nullptr, "(self, external_diameter: float, wall_thickness: float)", "HOL_OPEN",
         {{"external_diameter", false, "External diameter [m)"}, {"internal_diameter", false, "Internal diameter [m)"}},
         false, {{"wall_thickness", true, "external_diameter", true, kHollowCheck}}, true, nullptr},
        {"LostTipPile", nullptr, "(self, base_diameter: float, pile_diameter: float)", "LOST_TIP",
         {{"base_diameter", false, "Base diameter [m)"}, {"pile_diameter", false, "Pile diameter [m)"}}, false,
         {{"pile_diameter", false, "base_diameter", false, kTipCheck}}, false, nullptr},
        {"RoundEnlPile", "LostTipPile", "(self, base_diameter: float, pile_diameter: float, base_height: float)",
         "ROUND_ENL", {{"base_height", false, "Base height [m)"}}, true, {}, false, nullptr},
        {"DrivenBasePile", "RoundEnlPile", nullptr, "DRIVEN", {}, false, {}, false,
         "Round pile with in situ formed base."},
        {"HShapedPile", nullptr, "(self, height: float, width: float, thickness_web: float, thickness_flange: float)",
         "H",
         {{"height", false, "Height H-shape [m)"}, {"width", false, "Width H-shape [m)"},
          {"thickness_web", true, "Thickness web [m)"}, {"thickness_flange", true, "Thickness flange [m)"}},
         false,
         {{"thickness_web", true, "width", false, "'thickness_web' must be smaller than 'width' (currently "},
          {"thickness_flange", true, "height", true, "'thickness_flange' must be smaller than half of 'height' (currently "}},
         false, nullptr},
    };
    return rows;
}

std::vector<std::string> names_of(const char* signature) {
    std::vector<std::string> out;
    std::string s(signature);
    size_t i = s.find('(') + 1;
    while (i < s.size()) {
        size_t end = s.find_first_of(",)", i);
        std::string piece = s.substr(i, end - i);
        size_t b = piece.find_first_not_of(' ');
        std::string n = piece.substr(b, piece.find(':') - b);
        if (n != "self") out.push_back(n);
        if (s[end] == ')') break;
        i = end + 1;
    }
    return out;
}

py::object in_metres(py::handle value, bool mm) {
    return mm ? qx::steal(PyNumber_TrueDivide(value.ptr(), py::int_(1000).ptr())) : qx::borrow(value);
}

// Bound data of one shape class: its row index.
const ShapeRow& row_of(py::handle bound) { return shape_table()[bound.cast<size_t>()]; }

py::object Shape_init(qx::Args a) {
    const ShapeRow& row = row_of(a[0]);
    py::handle self = a[1];
    std::vector<std::string> names = names_of(row.signature);
    if (row.base) {
        // RoundEnlPile: the LostTipPile constructor first, then its own base_height.
        py::object cls = global(row.name);
        qx::super(cls, self).attr("__init__")(a[2], a[3]);
        self.attr(names.back().c_str()) = a[1 + names.size()];
        return py::none();
    }
    auto arg = [&](const char* name) -> py::handle {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return a[2 + i];
        throw std::logic_error("unknown shape argument");
    };
    for (const Check& c : row.checks) {
        py::object first = in_metres(arg(c.first), c.first_mm);
        py::object second = c.half ? qx::steal(PyNumber_Multiply(arg(c.second).ptr(), py::float_(0.5).ptr()))
                                   : qx::borrow(arg(c.second));
        if (ge(first, second)) model_error(std::string(c.prefix) + txt(first) + " >= " + txt(second) + ")");
    }
    for (size_t i = 0; i < names.size(); ++i) self.attr(names[i].c_str()) = a[2 + i];
    return py::none();
}

py::object Shape_shape(qx::Args a) { return a[1].attr("_Shape").attr(row_of(a[0]).member); }

py::object Shape_data(qx::Args a) {
    const ShapeRow& row = row_of(a[0]);
    py::list out;
    if (row.extends) out = qx::super(global(row.name), a[1]).attr("_data");
    for (const Datum& d : row.data) out.append(py::make_tuple(in_metres(a[1].attr(d.attr), d.mm), d.label));
    return out;
}

py::object Shape_internal_diameter(const qx::Self& p) {
    py::object twice = qx::steal(PyNumber_Multiply(py::int_(2).ptr(), p.self.attr("wall_thickness").ptr()));
    py::object mm = qx::steal(PyNumber_TrueDivide(twice.ptr(), py::int_(1000).ptr()));
    return qx::steal(PyNumber_Subtract(p.self.attr("external_diameter").ptr(), mm.ptr()));
}


py::object PileShape_serialize(const qx::Self& p) {
    py::object value = p.self.attr("_shape").attr("value");
    return dict_of({{"num", value[py::int_(0)]}, {"name", value[py::int_(1)]}, {"data", p.self.attr("_data")}});
}

py::object property_of(py::object getter) {
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type))(getter);
}

void build_shapes(qx::Module& m) {
    py::object ABCMeta = m.attr("ABCMeta");
    qx::Class base(m, "_PileShape", py::tuple(), ABCMeta);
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

    for (size_t i = 0; i < shape_table().size(); ++i) {
        const ShapeRow& row = shape_table()[i];
        py::object parent = m.attr(row.base ? row.base : "_PileShape");
        qx::Class c(m, row.name, py::make_tuple(parent), ABCMeta);
        if (row.doc) c.doc(row.doc);
        py::int_ bound(i);
        auto method = [&](const char* name, const char* sig, qx::Body body) {
            return qx::closure(m, qx::Fn{name, sig, body}, bound, c.qualname() + "." + name);
        };
        if (row.signature) c.attr("__init__", method("__init__", row.signature, Shape_init));
        c.attr("_shape", property_of(method("_shape", "(self) -> _PileShape._Shape", Shape_shape)));
        if (row.hollow) prop(c, "internal_diameter", "(self) -> float", Shape_internal_diameter);
        if (!row.data.empty())
            c.attr("_data", property_of(method("_data", "(self) -> List[Tuple[float, str]]", Shape_data)));
        c.build();
    }
}

// ---- pile-type configurations ------------------------------------------------------------------

py::handle Config_cls, BearingConfig_cls, TensionConfig_cls;

py::object pile_type(const char* member) { return global("PileType").attr(member); }
bool in(py::handle value, py::handle container) {
    int r = PySequence_Contains(container.ptr(), value.ptr());
    if (r < 0) throw py::error_already_set();
    return r;
}
bool within(py::handle value, int upper) { return le(py::int_(0), value) && le(value, py::int_(upper)); }

py::object Config_init(qx::Args a) {
    py::handle type_sand_gravel = a[1], type_clay = a[2], material = a[3], factor_sand_gravel = a[4],
               factor_clay = a[5], material_property = a[6];
    py::tuple user_defined = py::make_tuple(pile_type("USER_DEFINED_VIBRATING"), pile_type("USER_DEFINED_LOW_VIBRATING"),
                                            pile_type("USER_DEFINED"));
    if (in(type_sand_gravel, user_defined)) {
        if (factor_sand_gravel.is_none())
            model_error("'factor_sand_gravel' must be set if 'type_sand_gravel' is one of " + rep(user_defined));
        if (!within(factor_sand_gravel, 9))
            model_error("'factor_sand_gravel' must be between 0 and 9 (currently " + txt(factor_sand_gravel) + ")");
    }
    if (qx::equal(type_clay, global("PileTypeClayLoamPeat").attr("USER_DEFINED"))) {
        if (factor_clay.is_none())
            model_error("'factor_clay_loam_peat' must be set if 'type_clay_loam_peat' is PileTypeClayLoamPeat.USER_DEFINED");
        if (!within(factor_clay, 9))
            model_error("'factor_clay_loam_peat' must be between 0 and 9 (currently " + txt(factor_clay) + ")");
    }
    if (qx::equal(material, global("PileMaterial").attr("USER_DEFINED")) && material_property.is_none())
        model_error("'unit_weight_material/e_modulus_material' must be set if 'material' is PileMaterial.USER_DEFINED");
    store(a[0], {"type_sand_gravel", "type_clay_loam_peat", "material", "factor_sand_gravel", "factor_clay_loam_peat",
                 "material_property"},
          a, 1);
    return py::none();
}

py::object labelled(py::handle member, py::handle naming) {
    if (member.is_none()) return py::none();
    return py::make_tuple(member.attr("value"), naming[member]);
}

py::object Config_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict d;
    d["type_sand_gravel"] = labelled(get(self, "_type_sand_gravel"), global("_TYPE_NAMING"));
    d["factor_sand_gravel"] = get(self, "_factor_sand_gravel");
    d["type_clay_loam_peat"] = labelled(get(self, "_type_clay_loam_peat"), get(self, "_type_clay_naming"));
    d["factor_clay_loam_peat"] = get(self, "_factor_clay_loam_peat");
    d["material"] = labelled(get(self, "_material"), global("_MATERIAL_NAMING"));
    d["material_property"] = get(self, "_material_property");
    return d;
}

py::object BearingConfig_init(qx::Args a) {
    py::handle self = a[0], pile = a[1], slip_layer = a[2], type_sand_gravel = a[3], type_clay = a[4], type_p = a[5],
               curve = a[6], material = a[7], factor_pile_class = a[10], adhesion = a[12], section_factor = a[16],
               shape_factor = a[17];
    qx::super(BearingConfig_cls, self).attr("__init__")(type_sand_gravel, type_clay, material, a[8], a[9], a[11]);
    py::tuple vibrating = py::make_tuple(pile_type("USER_DEFINED_VIBRATING"), pile_type("USER_DEFINED_LOW_VIBRATING"));
    if (in(type_sand_gravel, vibrating))
        model_error("'" + txt(type_sand_gravel) + "' is not a valid 'type_sand_gravel' option for Bearing Piles (EC7-NL) model");
    if (in(type_p, vibrating))
        model_error("'" + txt(type_p) + "' is not a valid 'type_p' option for Bearing Piles (EC7-NL) model");
    if (in(pile, vibrating)) {
        struct Required {
            const char* name;
            py::handle value;
        };
        for (const Required& r : {Required{"type_sand_gravel", type_sand_gravel}, Required{"type_clay_loam_peat", type_clay},
                                  Required{"material", material}, Required{"type_p", type_p},
                                  Required{"load_settlement_curve", curve}})
            if (r.value.is_none())
                model_error("'" + std::string(r.name) + "' must be set if 'pile_type' is one of " + rep(vibrating));
    }
    if (qx::equal(type_p, pile_type("USER_DEFINED"))) {
        if (factor_pile_class.is_none()) model_error("'factor_pile_class' must be set if 'type_p' is PileType.USER_DEFINED");
        if (!within(factor_pile_class, 9))
            model_error("'factor_pile_class' must be between 0 and 9 (currently " + txt(factor_pile_class) + ")");
    }
    if (qx::equal(slip_layer, global("PileSlipLayer").attr("USER_DEFINED")) && adhesion.is_none())
        model_error("'slip_layer_adhesion' must be set if 'slip_layer' is PileSlipLayer.USER_DEFINED");
    if (!section_factor.is_none() && !within(section_factor, 10))
        model_error("'overrule_tip_section_factor' must be between 0 and 10 (currently " + txt(section_factor) + ")");
    if (!shape_factor.is_none() && !within(shape_factor, 10))
        model_error("'overrule_tip_shape_factor' must be between 0 and 10 (currently " + txt(shape_factor) + ")");
    set(self, "_pile_type", pile);
    set(self, "_slip_layer", slip_layer);
    set(self, "_slip_layer_adhesion", adhesion);
    set(self, "_type_p", type_p);
    set(self, "_factor_pile_class", factor_pile_class);
    set(self, "_load_settlement_curve", curve);
    store(self, {"use_pre_2016", "as_prefab", "qciii_reduction", "overrule_tip_section_factor", "overrule_tip_shape_factor"},
          a, 13);
    return py::none();
}

py::object clay_naming(const char* standard_label) {
    py::object kinds = global("PileTypeClayLoamPeat");
    py::dict d;
    d[kinds.attr("ACCORDING_TO_STANDARD")] = standard_label;
    d[kinds.attr("USER_DEFINED")] = "User defined";
    return d;
}

py::object Bearing_clay_naming(const qx::Self&) {
    return clay_naming("alpha_s clay/loam/peat according to table 7.f, art. 7.6.2.3 NEN 9997-1:2016 (i)");
}
py::object Tension_clay_naming(const qx::Self&) { return clay_naming("According to standard"); }

// The model kind's check of a shape class: the refused class, then the type against the
// shape's list of valid types extended by the two user-defined vibrating types.
void validate(py::handle self, py::handle shape, const char* refused, const char* model, const char* field) {
    if (shape.is(global(refused)))
        model_error("Shape '" + txt(shape.attr("__name__")) + "' is not a valid option for " + model + " model");
    py::list valid = qx::steal(PySequence_List(get(self, "_VALID_TYPES")[shape].ptr()));
    valid.append(pile_type("USER_DEFINED_VIBRATING"));
    valid.append(pile_type("USER_DEFINED_LOW_VIBRATING"));
    py::object current = get(self, (std::string("_") + field).c_str());
    if (!in(current, valid))
        model_error("'" + std::string(field) + "' for " + model + " model must be one of " + rep(valid) +
                    " (currently: " + txt(current) + ")");
}

QX_PARAMS(BearingValidateParams, self, shape);
py::object Bearing_validate(const BearingValidateParams& p) {
    validate(p.self, p.shape, "UserPile", "Bearing Piles (EC7-NL)", "pile_type");
    return py::none();
}
QX_PARAMS(TensionValidateParams, self, shape);
py::object Tension_validate(const TensionValidateParams& p) {
    validate(p.self, p.shape, "SectionPile", "Tension Piles (EC7-NL)", "type_sand_gravel");
    return py::none();
}

py::object BearingConfig_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict d;
    d["pile_type"] = labelled(get(self, "_pile_type"), global("_TYPE_NAMING"));
    d["slip_layer"] = labelled(get(self, "_slip_layer"), global("_SLIP_LAYER_NAMING"));
    d["slip_layer_adhesion"] = get(self, "_slip_layer_adhesion");
    d["type_p"] = labelled(get(self, "_type_p"), global("_TYPE_NAMING"));
    d["factor_pile_class"] = get(self, "_factor_pile_class");
    py::object curve = get(self, "_load_settlement_curve");
    d["load_settlement_curve"] = curve.is_none() ? curve : py::object(curve.attr("value"));
    for (const char* key : {"use_pre_2016", "as_prefab", "qciii_reduction", "overrule_tip_section_factor",
                            "overrule_tip_shape_factor"})
        d[key] = get(self, (std::string("_") + key).c_str());
    d.attr("update")(qx::super(BearingConfig_cls, self).attr("serialize")());
    return d;
}

QX_PARAMS(TensionConfigInitParams, self, type_sand_gravel, type_clay_loam_peat, material, factor_sand_gravel, factor_clay_loam_peat, unit_weight_material);
py::object TensionConfig_init(const TensionConfigInitParams& p) {
    qx::super(TensionConfig_cls, p.self).attr("__init__")(p.type_sand_gravel, p.type_clay_loam_peat, p.material, p.factor_sand_gravel, p.factor_clay_loam_peat, p.unit_weight_material);
    return py::none();
}

void build_configs(qx::Module& m) {
    py::object ABCMeta = m.attr("ABCMeta");
    py::object T = m.attr("PileType");
    auto types = [&](std::initializer_list<const char*> names) {
        py::list l;
        for (const char* n : names) l.append(T.attr(n));
        return l;
    };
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
    valid[m.attr("HollowPile")] = types({"CLOSED_STEEL", "PREFAB_WITH_GROUT", "PREFAB_WITHOUT_GROUT",
                                         "GROUTED_STEEL_PROFILE", "GROUTED_STEEL_PIPE"});
    valid[m.attr("HollowOpenPile")] = types({"OPEN_STEEL"});
    valid[m.attr("RoundEnlPile")] = types({"PREFAB_CONCRETE"});
    valid[m.attr("LostTipPile")] = types({"SCREW_LOST_TIP"});
    valid[m.attr("DrivenBasePile")] = types({"DRIVEN_TUBE_BACK_DRIVING", "DRIVEN_TUBE_BACK_VIBRATION"});
    valid[m.attr("HShapedPile")] = types({"STEEL"});

    qx::Class base(m, "_PileTypeConfig", py::tuple(), ABCMeta);
    base.attr("_VALID_TYPES", valid)
        .def({"__init__",
              "(self, type_sand_gravel: PileType = None, type_clay_loam_peat: PileTypeClayLoamPeat = None, "
              "material: PileMaterial = None, factor_sand_gravel: float = None, factor_clay_loam_peat: float = None, "
              "material_property: float = None)",
              Config_init});
    prop(base, "_type_clay_naming", "(self) -> Dict[PileTypeClayLoamPeat, str]", qx::abstract_body, true);
    base.def_abstract({"validate", "(self, shape: Type[_PileShape]) -> None", qx::abstract_body})
        .def({"serialize", "(self) -> Dict[str, Any]", Config_serialize});
    Config_cls = qx::keep(base.build());

    qx::Class bearing(m, "_BearingPileTypeConfig", py::make_tuple(Config_cls), ABCMeta);
    bearing.def({"__init__",
                 "(self, pile_type: PileType, slip_layer: PileSlipLayer, type_sand_gravel: PileType = None, "
                 "type_clay_loam_peat: PileTypeClayLoamPeat = None, type_p: PileType = None, "
                 "load_settlement_curve: PileLoavOredodevazCurve = None, material: PileMaterial = None, "
                 "factor_sand_gravel: float = None, factor_clay_loam_peat: float = None, "
                 "factor_pile_class: float = None, e_modulus_material: float = None, "
                 "slip_layer_adhesion: float = None, use_pre_2016: bool = False, as_prefab: bool = False, "
                 "qciii_reduction: float = None, overrule_tip_section_factor: float = None, "
                 "overrule_tip_shape_factor: float = None)",
                 BearingConfig_init});
    prop(bearing, "_type_clay_naming", "(self) -> Dict[PileTypeClayLoamPeat, str]", Bearing_clay_naming);
    bearing.def({"validate", "(self, shape: Type[_PileShape]) -> None", Bearing_validate})
        .def({"serialize", "(self) -> Dict[str, Any]", BearingConfig_serialize});
    BearingConfig_cls = qx::keep(bearing.build());

    qx::Class tension(m, "_TensionPileTypeConfig", py::make_tuple(Config_cls), ABCMeta);
    tension.def({"__init__",
                 "(self, type_sand_gravel: PileType, type_clay_loam_peat: PileTypeClayLoamPeat, "
                 "material: PileMaterial, factor_sand_gravel: float = None, factor_clay_loam_peat: float = None, "
                 "unit_weight_material: float = None)",
                 TensionConfig_init});
    prop(tension, "_type_clay_naming", "(self) -> Dict[PileTypeClayLoamPeat, str]", Tension_clay_naming);
    tension.def({"validate", "(self, shape: Type[_PileShape]) -> None", Tension_validate});
    TensionConfig_cls = qx::keep(tension.build());
}

// ---- pile types and piles --------------------------------------------------------------------

QX_PARAMS(PileTypeInitParams, self, shape, config);
py::object PileType_init(const PileTypeInitParams& p) {
    p.config.attr("validate")(py::type::of(p.shape));
    set(p.self, "_shape", p.shape);
    set(p.self, "_config", p.config);
    return py::none();
}

QX_PARAMS(PileTypeSerializeParams, self, name);
py::object PileType_serialize(const PileTypeSerializeParams& p) {
    py::object shape = get(p.self, "_shape").attr("_serialize")();
    py::object config = get(p.self, "_config").attr("serialize")();
    return dict_of({{"name", qx::borrow(p.name)}, {"shape", shape}, {"config", config}});
}

QX_PARAMS(PileSerializeParams, self, name);
py::object Pile_serialize(const PileSerializeParams& p) {
    py::dict d;
    d["name"] = p.name;
    for (const char* key : {"x", "y", "pile_head_level", "surcharge", "limit_state_str_geo",
                            "serviceability_limit_state", "load_max_min"})
        d[key] = get(p.self, (std::string("_") + key).c_str());
    return d;
}

}  // namespace

void init_piles(qx::Module& m) {
    build_shapes(m);
    build_configs(m);

    qx::Class type(m, "_PileType");
    type.def({"__init__", "(self, shape: _PileShape, config: _PileTypeConfig)", PileType_init})
        .def({"serialize", "(self, name: str) -> Dict[str, Any]", PileType_serialize});
    type.build();

    qx::Class pile(m, "_Pile");
    storing_init(pile,
                 "(self, x: float, y: float, *, pile_head_level: float = 0.0, surcharge: float = 0.0, "
                 "limit_state_str_geo: float = 0.0, serviceability_limit_state: float = 0.0, "
                 "load_max_min: Tuple[float, float] = None)");
    pile.def({"serialize", "(self, name: str) -> Dict[str, Any]", Pile_serialize});
    pile.build();
}

}  // namespace pellamor
