// Metadata of the input file and the calculation options of both models.
#include "module.h"

#include "declared.h"

namespace pellamor {
namespace {

// What the serializers write of the stored fields, resolved by name when the classes are made.
qx::Forever<declared::Fields> metadata_fields, option_fields;

// ---- Metadata ----------------------------------------------------------------------------

QX_PARAMS(MetadataLengthsParams, self, file_name, company, title_1, title_2, geotechnical_consultant, design_engineer,
          principal, project_id);
// Only the two titles and project_id are limited; the other parameters are taken but not measured.
// The length is what Python's len gives, so for a str it counts code points, not bytes.
py::object Metadata_check_lengths(const MetadataLengthsParams& p) {
    for (py::handle title : {p.title_1, p.title_2}) {
        Py_ssize_t n = py::len(title);
        // The limit itself is allowed: 50 characters pass, 51 stop with "(51)" in the message.
        // When both titles are too long, the count shown is that of title_1.
        if (n > 50) model_error("Maximum amount of characters for title is 50 (" + std::to_string(n) + ").");
    }
    Py_ssize_t n = py::len(p.project_id);
    if (n > 20) model_error("Maximum amount of characters for project_id is 20 (" + std::to_string(n) + ").");
    return py::none();
}

// Puts date and time in first, then the stored fields that init_options picked. The flags
// current_date and current_time are not among those picked; they only decide here whether the
// clock or a fixed text is written.
py::object Metadata_serialize(const qx::Self& p) {
    py::handle self = p.self;
    // The clock is read once, so date and time belong to the same moment; two readings around
    // midnight could pair the old day with the new time.
    py::object now = ns[QX_NAME("datetime")].attr(QX_NAME("now"))();
    py::object date = qx::truthy(self.attr(QX_NAME("_current_date"))) ? now.attr(QX_NAME("strftime"))("%d/%m/%Y")
                                                                      : py::str("01/01/1900");
    py::object time = qx::truthy(self.attr(QX_NAME("_current_time"))) ? now.attr(QX_NAME("strftime"))("%H:%M:%S")
                                                                      : py::str("00:00:00");
    py::dict d = dict_of({{QX_NAME("date"), date}, {QX_NAME("time"), time}});
    metadata_fields->copy(d, self);
    return d;
}

// ---- _CalculationOptions -------------------------------------------------------------------

py::object calculation_type(const qx::Name& member) { return ns[QX_NAME("CalculationType")].attr(member); }

// begin, end, interval = value (Python's unpacking and its errors)
void unpack3(py::handle value, py::object out[3]) {
    py::iterator it = py::iter(value);
    int n = 0;
    for (; n < 3; ++n) {
        // PyIter_Next returns null both at the end and after an error in the iterator, so the
        // error flag has to be read before the value counts as too short. With two items the loop
        // stops at n = 2 and reports "expected 3, got 2".
        PyObject* item = PyIter_Next(it.ptr());
        if (!item) {
            if (PyErr_Occurred()) throw py::error_already_set();
            qx::raise(PyExc_ValueError, "not enough values to unpack (expected 3, got " + std::to_string(n) + ")");
        }
        // PyIter_Next hands over a new reference; stealing it makes out[n] the owner, so the items
        // already taken are released if a later step throws.
        out[n] = py::reinterpret_steal<py::object>(item);
    }
    // A fourth item is asked for just to prove that there is none. If one comes, its reference is
    // dropped by hand before the exception, as no py::object owns it.
    PyObject* extra = PyIter_Next(it.ptr());
    if (extra) {
        Py_DECREF(extra);
        qx::raise(PyExc_ValueError, "too many values to unpack (expected 3)");
    }
    // A null from the last call can also be a failure of the iterator; left unread, that error
    // would surface in some later, unrelated call.
    if (PyErr_Occurred()) throw py::error_already_set();
}

QX_PARAMS(OptionsCheckParams, self, calculation_type, rigid, unit_weight_water, surcharge,
          max_allowed_settlement_str_geo, max_allowed_relative_rotation_str_geo, max_allowed_settlement_sls,
          max_allowed_relative_rotation_sls, xi3, xi4, gamma_b, gamma_s, gamma_fnk, gamma_m_var_qc, gamma_st,
          gamma_gamma, area, e_ea_gem, write_intermediate_results, use_pile_group, overrule_excavation,
          suppress_qciii_reduction, use_almere_rules, use_extra_almere_rules, use_compaction,
          overrule_excess_pore_pressure, trajectory_begin_end_interval, net_bearing_capacity, cpt_test_level);
// Checks the options against the calculation type. DESIGN_CALCULATION needs the trajectory and
// cpt_test_level, COMPLETE_CALCULATION only cpt_test_level, INDICATION_BEARING_CAPACITY only the
// trajectory, and PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY the trajectory and net_bearing_capacity.
// Other types pass without them. The first missing option raises, so one message is shown at a
// time.
py::object Options_check(const OptionsCheckParams& p) {
    py::handle type = p.calculation_type;
    py::handle trajectory = p.trajectory_begin_end_interval, net_bearing = p.net_bearing_capacity,
               cpt_level = p.cpt_test_level;
    auto is = [&](const qx::Name& member) { return qx::equal(type, calculation_type(member)); };
    const std::string shown = qx::str(type);
    if (trajectory.is_none() && (is(QX_NAME("DESIGN_CALCULATION")) || is(QX_NAME("INDICATION_BEARING_CAPACITY")) ||
                                 is(QX_NAME("PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY"))))
        model_error("'trajectory_begin_end_interval' must be set for calculation type " + shown);
    // A trajectory that is given is measured for every calculation type, also for those that do
    // not need one.
    if (!trajectory.is_none()) {
        py::object v[3];
        unpack3(trajectory, v);
        // The absolute value lets the trajectory run up or down: begin -5 and end -42.5 give a
        // span of 37.5, and so does the reverse.
        py::object span = qx::steal(PyNumber_Absolute(qx::steal(PyNumber_Subtract(v[1].ptr(), v[0].ptr())).ptr()));
        py::object count = qx::steal(PyNumber_TrueDivide(span.ptr(), v[2].ptr()));
        // The bound is on steps, and n steps visit n + 1 levels, hence 150 here and 151 in the
        // message. A span of 37.5 with interval 0.25 makes exactly 150 steps and passes; a span of
        // 37.75 makes 151 and raises.
        if (qx::less(py::int_(150), count))
            model_error(
                "The number of iterations to be performed with the given trajectory is too large (max. "
                "151). Please increase the interval");
    }
    if (net_bearing.is_none() && is(QX_NAME("PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY")))
        model_error("'net_bearing_capacity' must be set for calculation type " + shown);
    if (cpt_level.is_none() && (is(QX_NAME("DESIGN_CALCULATION")) || is(QX_NAME("COMPLETE_CALCULATION"))))
        model_error("'cpt_test_level' must be set for calculation type " + shown);
    return py::none();
}

// Derived from the stored type at each read, so the two cannot get out of step. The types that map
// to VERIFICATION are the same two for which Options_check demands cpt_test_level; a new member of
// CalculationType falls to PRELIMINARY_DESIGN unless it is added here.
py::object Options_main_calculation_type(const qx::Self& p) {
    py::object type = p.self.attr(QX_NAME("_calculation_type"));
    bool verification = qx::equal(type, calculation_type(QX_NAME("DESIGN_CALCULATION"))) ||
                        qx::equal(type, calculation_type(QX_NAME("COMPLETE_CALCULATION")));
    return ns[QX_NAME("_MainCalculationType")].attr(verification ? "VERIFICATION" : "PRELIMINARY_DESIGN");
}

py::object Options_calculation_type(const qx::Self& p) { return p.self.attr(QX_NAME("_calculation_type")); }

py::object Options_serialize(const qx::Self& p) {
    py::dict d;
    // Written apart from option_fields because it is a derived property and not a stored field.
    // Only the plain value of the enum member goes into the dictionary.
    d[QX_NAME("main_calculation_type")] = p.self.attr(QX_NAME("_main_calculation_type")).attr(QX_NAME("value"));
    option_fields->copy(d, p.self);
    return d;
}

// Filled in by init_options as each class is built. The bearing and tension handles are passed by
// address to declared::init before they hold a class, because the class exists only after build().
py::handle Options_cls, BearingOptions_cls, TensionOptions_cls;

QX_PARAMS(TensionOptionsCheckParams, self, calculation_type);
py::object TensionOptions_check(const TensionOptionsCheckParams& p) {
    // Read through the instance, so a subclass with its own tuple is checked against that tuple,
    // and the message lists it.
    py::object valid = p.self.attr(QX_NAME("_VALID_CALCULATION_TYPES"));
    // The call answers 1, 0 or -1; -1 means that a comparison raised, and that exception must be
    // passed on. A plain truth test would read it as found.
    int in = PySequence_Contains(valid.ptr(), p.calculation_type.ptr());
    if (in < 0) throw py::error_already_set();
    if (!in)
        model_error("Calculation type for Tension Piles (EC7-NL) model must be one of " + qx::repr(valid) +
                    " (current: " + qx::str(p.calculation_type) + ")");
    return py::none();
}

const char* const kBearingDoc =
    ":param calculation_type: The calculation that Pellamor performs.\n"
    ":param rigid: True for rigid, False for non-rigid.\n"
    ":param max_allowed_settlement_str_geo: Maximum allowed settlement, STR/GEO [mm].\n"
    ":param max_allowed_settlement_sls: Maximum allowed settlement, SLS [mm].\n"
    ":param max_allowed_relative_rotation_str_geo: Maximum allowed relative rotation, STR/GEO, N of 1 : N [-].\n"
    ":param max_allowed_relative_rotation_sls: Maximum allowed relative rotation, SLS, N of 1 : N [-].\n"
    ":param xi3: Xi3 [-].\n:param xi4: Xi4 [-].\n:param gamma_b: Gamma b [-].\n:param gamma_s: Gamma s [-].\n"
    ":param gamma_fnk: Gamma f;nk [-].\n:param area: Area [m2].\n:param e_ea_gem: E ea;gem [kN/m2].\n"
    ":param write_intermediate_results: Switch.\n:param use_pile_group: Switch.\n"
    ":param overrule_excavation: Switch.\n:param suppress_qciii_reduction: Switch.\n"
    ":param use_almere_rules: Switch.\n:param use_extra_almere_rules: Switch.\n"
    ":param trajectory_begin_end_interval: Begin, end and interval of the trajectory [m].\n"
    ":param net_bearing_capacity: Net bearing capacity [kN].\n"
    ":param cpt_test_level: CPT test level [m].\n\n"
    ":raises ModelError: when the calculation type needs an option that is not given, or the trajectory "
    "asks for more than 151 iterations.";

const char* const kTensionDoc =
    "Data container for the calculation options for a Tension Piles (EC7-NL) model.\n\n"
    "Valid calculation types: INDICATION_BEARING_CAPACITY, BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL and "
    "PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY.\n\n"
    ":param calculation_type: The calculation that Pellamor performs.\n"
    ":param rigid: True for rigid, False for non-rigid.\n"
    ":param unit_weight_water: Unit weight of water [kN/m3].\n:param surcharge: Surcharge [kN/m2].\n"
    ":param xi3: Xi3 [-].\n:param xi4: Xi4 [-].\n:param gamma_m_var_qc: Gamma m;var;qc [-].\n"
    ":param gamma_st: Gamma st [-].\n:param gamma_gamma: Gamma gamma [-].\n"
    ":param use_compaction: Switch.\n:param overrule_excavation: Switch.\n"
    ":param overrule_excess_pore_pressure: Switch.\n"
    ":param trajectory_begin_end_interval: Begin, end and interval of the trajectory [m].\n"
    ":param net_bearing_capacity: Net bearing capacity [kN].\n\n"
    ":raises ModelError: for a calculation type that is not valid, an option that the calculation type needs, "
    "or a trajectory of more than 151 iterations.";

}  // namespace

// The base is built first, as both derived classes name it as their parent. CalculationType must
// already be in the module when this runs, because the valid types of the tension options are
// taken from it.
void init_options(qx::Module& m) {
    qx::Class md(m, "Metadata");
    declared::Stores stored = declared::init(
        md, {.signature = "(self, file_name: str = '-', company: str = '-', title_1: str = '-', title_2: str = '-', "
                          "geotechnical_consultant: str = '', design_engineer: str = '', principal: str = '', "
                          "project_id: str = '', location: str = '', current_date: bool = False, "
                          "current_time: bool = False)",
             .doc = "Data container for metadata to be added to the Pellamor input file.",
             .check = Metadata_check_lengths});
    *metadata_fields = stored.pick("_serialize", {{"file_name"},
                                                  {"company"},
                                                  {"title_1"},
                                                  {"title_2"},
                                                  {"project_id"},
                                                  {"geotechnical_consultant"},
                                                  {"design_engineer"},
                                                  {"principal"},
                                                  {"location"}});
    md.def({"_serialize", "(self) -> Dict[str, Any]", Metadata_serialize});
    md.build();

    qx::Class base(m, "_CalculationOptions");
    // The base takes the options of both kinds together. The fallback values below repeat the
    // defaults of the derived signatures (9.81 and 0.0 for tension; 150, 100, 150 and 300 for
    // bearing), so both places have to change together.
    stored = declared::init(
        base,
        {.signature = "(self, calculation_type: CalculationType, rigid: bool, *, unit_weight_water: float = None, "
                      "surcharge: float = None, max_allowed_settlement_str_geo: int = None, "
                      "max_allowed_relative_rotation_str_geo: int = None, max_allowed_settlement_sls: int = None, "
                      "max_allowed_relative_rotation_sls: int = None, xi3: float = None, xi4: float = None, "
                      "gamma_b: float = None, gamma_s: float = None, gamma_fnk: float = None, "
                      "gamma_m_var_qc: float = None, gamma_st: float = None, gamma_gamma: float = None, "
                      "area: float = None, e_ea_gem: float = None, write_intermediate_results: bool = False, "
                      "use_pile_group: bool = True, overrule_excavation: bool = False, "
                      "suppress_qciii_reduction: bool = False, use_almere_rules: bool = False, "
                      "use_extra_almere_rules: bool = False, use_compaction: bool = False, "
                      "overrule_excess_pore_pressure: bool = True, "
                      "trajectory_begin_end_interval: Tuple[float, float, float] = None, "
                      "net_bearing_capacity: int = None, cpt_test_level: float = None)",
         .check = Options_check});
    *option_fields = stored.all("_serialize", {},
                                {{.name = "calculation_type", .form = declared::member_value},
                                 {.name = "unit_weight_water", .fallback = py::float_(9.81)},
                                 {.name = "surcharge", .fallback = py::float_(0.0)},
                                 {.name = "max_allowed_settlement_str_geo", .fallback = py::int_(150)},
                                 {.name = "max_allowed_relative_rotation_str_geo", .fallback = py::int_(100)},
                                 {.name = "max_allowed_settlement_sls", .fallback = py::int_(150)},
                                 {.name = "max_allowed_relative_rotation_sls", .fallback = py::int_(300)},
                                 {.name = "net_bearing_capacity", .fallback = py::int_(0)}});
    prop(base, "_main_calculation_type", "(self) -> _MainCalculationType", Options_main_calculation_type);
    prop(base, "calculation_type", "(self) -> CalculationType", Options_calculation_type);
    base.def({"_serialize", "(self) -> Dict[str, Any]", Options_serialize});
    Options_cls = qx::keep(base.build());

    // Both kinds hand calculation_type and rigid on to the base, and every other parameter as a
    // keyword.
    qx::Class bearing(m, "BearingPilesCalculationOptions", py::make_tuple(Options_cls));
    // No check of its own is given, since the rules for these options are in Options_check of the
    // base. Options that only tension piles have, such as surcharge and gamma_st, are absent from
    // this signature and keep the base's defaults.
    declared::init(bearing,
                   {.signature = "(self, calculation_type: CalculationType, rigid: bool, "
                                 "max_allowed_settlement_str_geo: int = 150, max_allowed_settlement_sls: int = 150, "
                                 "max_allowed_relative_rotation_str_geo: int = 100, "
                                 "max_allowed_relative_rotation_sls: int = 300, *, xi3: float = None, "
                                 "xi4: float = None, gamma_b: float = None, gamma_s: float = None, "
                                 "gamma_fnk: float = None, area: float = None, e_ea_gem: float = None, "
                                 "write_intermediate_results: bool = False, use_pile_group: bool = True, "
                                 "overrule_excavation: bool = False, suppress_qciii_reduction: bool = False, "
                                 "use_almere_rules: bool = False, use_extra_almere_rules: bool = False, "
                                 "trajectory_begin_end_interval: Tuple[float, float, float] = None, "
                                 "net_bearing_capacity: int = None, cpt_test_level: float = None)",
                    .doc = kBearingDoc,
                    .base = Options_cls,
                    .cls = &BearingOptions_cls,
                    .base_args = {"calculation_type", "rigid"},
                    .base_keywords = true});
    BearingOptions_cls = qx::keep(bearing.build());

    py::object types = m.attr("CalculationType");
    qx::Class tension(m, "TensionPilesCalculationOptions", py::make_tuple(Options_cls));
    // DESIGN_CALCULATION and COMPLETE_CALCULATION are left out: the base check demands
    // cpt_test_level for both, and the tension signature has no such parameter.
    tension.attr("_VALID_CALCULATION_TYPES", py::make_tuple(types.attr("INDICATION_BEARING_CAPACITY"),
                                                            types.attr("BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL"),
                                                            types.attr("PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY")));
    // Here unit_weight_water and surcharge can be given by position, while the base has them after
    // its `*`. They can only be handed on by name, which is why base_keywords is set.
    declared::init(
        tension,
        {.signature = "(self, calculation_type: CalculationType, rigid: bool, unit_weight_water: float = 9.81, "
                      "surcharge: float = 0.0, *, xi3: float = None, xi4: float = None, "
                      "gamma_m_var_qc: float = None, gamma_st: float = None, gamma_gamma: float = None, "
                      "use_compaction: bool = False, overrule_excavation: bool = False, "
                      "overrule_excess_pore_pressure: bool = True, "
                      "trajectory_begin_end_interval: Tuple[float, float, float] = None, "
                      "net_bearing_capacity: int = None)",
         .doc = kTensionDoc,
         .check = TensionOptions_check,
         .base = Options_cls,
         .cls = &TensionOptions_cls,
         .base_args = {"calculation_type", "rigid"},
         .base_keywords = true});
    TensionOptions_cls = qx::keep(tension.build());
}

}  // namespace pellamor
