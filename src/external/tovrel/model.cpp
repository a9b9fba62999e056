// The settlement model base `_Model`: settings, materials, verticals, loads, calculation times, the
// vertical drain, whole-model validation, the model dictionary and input-file generation.
#include "module.h"

#include "declared.h"

#include <vector>
#include "qx_signatures.h"

namespace tovrel {
namespace {

// ---- create_material: its keyword-only parameters, in signature (and dictionary) order ----------

struct Param {
    // The three members are pasted as text into the create_material signature, which is why a
    // default is held as a string: "cv", "float", "10.0" becomes `cv: float = 10.0`.
    std::string name;
    const char* type;
    const char* value;
};

// Each name yields two keywords, one prefixed std_ and one prefixed dist_: "cv" gives `std_cv:
// float = 0.0` and `dist_cv: int = 2`. The unprefixed parameters are declared separately, gam_dry
// and gam_wet in the fixed head of the signature and the others in the table below with their own
// types and defaults.
const char* const BASE_PARAMETERS[] = {"gam_dry",
                                       "gam_wet",
                                       "cv",
                                       "pc",
                                       "pri_comp_index",
                                       "sec_comp_index",
                                       "sec_comp_rate",
                                       "ocr",
                                       "permeability_ver",
                                       "pop",
                                       "permeability_hor_factor",
                                       "initial_void_ratio",
                                       "permeability_strain_modulus",
                                       "limit_stress",
                                       "cp",
                                       "cp1",
                                       "cs",
                                       "cs1",
                                       "ap",
                                       "asec",
                                       "car",
                                       "ca",
                                       "r_ratio",
                                       "c_ratio",
                                       "s_ratio",
                                       "cr_index",
                                       "cc_index",
                                       "csw_index"};

// Unlike the base names these go into the table unchanged, one float parameter each with default
// 0.0.
const char* const CORRELATIONS[] = {"cor_cp_cp1",
                                    "cor_cs_cp1",
                                    "cor_cs1_cp1",
                                    "cor_ap_cp1",
                                    "cor_asec_cp1",
                                    "cor_cr_index_cc_index",
                                    "cor_r_ratio_c_ratio",
                                    "cor_ca_cc_index_or_c_ratio",
                                    "cor_pri_comp_index_sec_comp_index",
                                    "cor_sec_comp_rate_sec_comp_index"};

// Builds the table on the first call and returns the same one afterwards. It feeds both the
// signature text and the keyword list of `create_material`, so a parameter added here reaches
// both. A name may occur just once, because the entries become parameters of one signature.
const std::vector<Param>& material_parameters() {
    static const std::vector<Param>* table = [] {
        // Allocated once and deliberately not freed, so references to the table stay valid until
        // the process ends, static destruction included.
        auto* t = new std::vector<Param>{{"initial_void_ratio", "float", "0.0"},
                                         {"cohesion", "float", "0.0"},
                                         {"phi", "float", "0.0"},
                                         {"precon_isotache_type", "int", "0"},
                                         {"precon_koppejan_type", "int", "0"},
                                         {"use_equivalent_age", "int", "0"},
                                         {"equivalent_age", "float", "0.0"},
                                         {"pc", "float", "0.0"},
                                         {"ocr", "float", "1.0"},
                                         {"pop", "float", "0.0"},
                                         {"limit_stress", "float", "1.0"},
                                         {"drained", "int", "0"},
                                         {"ap_as_approximation_by_cp_cs", "int", "0"},
                                         {"cv", "float", "10.0"},
                                         {"permeability_ver", "float", "0.05"},
                                         {"permeability_hor_factor", "float", "1.0"},
                                         {"storage_type", "int", "0"},
                                         {"permeability_strain_modulus", "float", "1e15"},
                                         {"use_prob_defaults", "int", "1"}};
        // The two prefixed groups are appended one after the other, not interleaved: 28 std_
        // entries, then 28 dist_ entries. With the 19 entries above, the 10 correlations and the
        // 21 of the tail, the table holds 106 parameters.
        for (const char* b : BASE_PARAMETERS) t->push_back({std::string("std_") + b, "float", "0.0"});
        for (const char* b : BASE_PARAMETERS) t->push_back({std::string("dist_") + b, "int", "2"});
        for (const char* c : CORRELATIONS) t->push_back({c, "float", "0.0"});
        // Kept apart from the first block because these follow the generated names in the
        // signature order.
        const Param tail[] = {{"cp", "float", "1.0"},
                              {"cp1", "float", "1.0"},
                              {"cs", "float", "1.0"},
                              {"cs1", "float", "1.0"},
                              {"ap", "float", "1.0"},
                              {"asec", "float", "1.0"},
                              {"car", "float", "0.0"},
                              {"ca", "float", "1.0"},
                              {"comp_ratio", "int", "1"},
                              {"r_ratio", "float", "1.0"},
                              {"c_ratio", "float", "1.0"},
                              {"s_ratio", "float", "0.0"},
                              {"cr_index", "float", "1.0"},
                              {"cc_index", "float", "1.0"},
                              {"csw_index", "float", "0.0"},
                              {"pri_comp_index", "float", "0.01"},
                              {"sec_comp_index", "float", "0.1"},
                              {"sec_comp_rate", "float", "0.005"},
                              {"horizontal_behaviour_type", "int", "2"},
                              {"elasticity", "float", "1000.0"},
                              {"default_elasticity", "int", "1"}};
        for (const Param& p : tail) t->push_back(p);
        return t;
    }();
    return *table;
}

// Joins the fixed head and the table into one signature string. `init_model` hands its `c_str()`
// to the method definition, and the string is never destroyed, so that pointer stays valid.
const std::string& create_material_signature() {
    static const std::string* sig = [] {
        auto* s = new std::string("(self, name: str, gam_dry: float, gam_wet: float, color: Color = None, *");
        // Each entry brings its own leading comma, so the head ends in a bare `*`. The text runs
        // `color: Color = None, *, initial_void_ratio: float = 0.0, cohesion: float = 0.0` and so
        // on, which makes the table's parameters keyword-only.
        for (const Param& p : material_parameters()) *s += ", " + p.name + ": " + p.type + " = " + p.value;
        *s += ") -> None";
        return s;
    }();
    return *sig;
}

// The positions of create_material's parameters, resolved by name when _Model is made: the
// table's parameters go to `_Material` as keywords (pop as pop_), after color.
struct CreateMaterial {
    // Indexes into the argument array that `Model_create_material` receives. These four parameters
    // and self are declared in the signature's head, not in the table.
    Py_ssize_t self, name, gam_dry, gam_wet, color;
    // Pairs of the keyword name for `_Material` and the position of its value. A `py::handle` owns
    // no reference, so the name strings are passed through `qx::keep` when the list is filled.
    std::vector<std::pair<py::handle, Py_ssize_t>> keywords;
};
qx::Forever<CreateMaterial> create_material;

// Has to run before the first create_material call, which reads the positions found here. Looking
// them up by name in the same signature text means that a longer or reordered table needs no
// change to any index.
void resolve_create_material(const qx::Class& c) {
    declared::Signature sig(declared::Row(c), "create_material", create_material_signature());
    *create_material = {sig["self"], sig["name"], sig["gam_dry"], sig["gam_wet"], sig["color"], {}};
    // Color is the one keyword that does not come from the table. With the 106 table entries the
    // list has 107 pairs.
    create_material->keywords.emplace_back(qx::keep(py::str("color")), create_material->color);
    // The name differs for pop alone: callers write `pop`, `_Material` gets `pop_`. The position
    // is still looked up under the caller's name, since that is how the signature spells it.
    for (const Param& p : material_parameters())
        create_material->keywords.emplace_back(qx::keep(py::str(p.name == "pop" ? std::string("pop_") : p.name)),
                                               sig[p.name]);
}

// A table-made signature: the positions come from `create_material`.
py::object Model_create_material(qx::Args a) {
    // The references `at` and `a` work together: `at` says where a parameter sits, `a` holds the
    // values of this call.
    const CreateMaterial& at = *create_material;
    py::handle self = a[at.self], name = a[at.name];
    py::object materials = self.attr(QX_NAME("_materials"));
    // A second material under an existing name is refused, not overwritten, so layers that refer
    // to the name keep their meaning.
    if (qx::contains(materials, name)) fail("Material with name '" + qx::shown(name) + "' already exists");
    // Counted in characters: a name of 25 passes, one of 26 fails. This comes after the duplicate
    // test, but both run before anything is built or stored.
    Py_ssize_t n = py::len(name);
    if (n > 25) fail("Name can be max. 25 characters long");
    // The complete set of keywords is passed on each call, with the signature's defaults for those
    // the caller left out. The defaults that count are therefore the ones in the table here, not
    // those `_Material` may declare.
    py::dict kwargs;
    for (const auto& kw : at.keywords) qx::set_item(kwargs, kw.first, a[kw.second]);
    py::object material =
        qx::steal(PyObject_Call(Material_cls.ptr(), py::make_tuple(a[at.gam_dry], a[at.gam_wet]).ptr(), kwargs.ptr()));
    // Registered last, so a constructor that raises leaves the registry as it was. The name is the
    // key and is not given to the material, which is why the serializer passes it in later.
    qx::set_item(materials, name, material);
    return py::none();
}

// ---- construction -----------------------------------------------------------------------------

qx::Forever<declared::Fields> model_settings;  // what _serialize writes of the stored settings

// Same parameters in the same order as the `_Model` signature in `init_model`; keep the two in
// step. `ModelStrainParams` below repeats the first five of them.
QX_PARAMS(ModelInitParams, self, calculation_model, consolidation_model, create_default_materials, natural_strain,
          reliability_analysis, fit_for_settlement_plate, horizontal_displacements, limits, water_unit_weight,
          verticals_discretization, verticals_z_coordinate, maintain_profile, profile_time,
          profile_unit_weight_above_phreatic_level, profile_unit_weight_below_phreatic_level,
          end_of_settlement_calculation, stress_distribution_loads, vertical_drain);

// The strain type of the calculation model: only Koppejan follows the argument; a KeyError for a
// model that is no member.
QX_PARAMS(ModelStrainParams, self, calculation_model, consolidation_model, create_default_materials, natural_strain);
py::object Model_natural_strain(const ModelStrainParams& p) {
    // Maps each supported model to its strain type, so the argument is ignored for two of the
    // three: ISOTACHE with natural_strain=False still gives True, NEN_BJERRUM with True still
    // gives False, and NEN_KOPPEJAN returns what the caller passed.
    py::dict strain;
    strain[CalculationModel.attr(QX_NAME("NEN_BJERRUM"))] = py::bool_(false);
    strain[CalculationModel.attr(QX_NAME("ISOTACHE"))] = py::bool_(true);
    strain[CalculationModel.attr(QX_NAME("NEN_KOPPEJAN"))] = p.natural_strain;
    return qx::steal(PyObject_GetItem(strain.ptr(), p.calculation_model.ptr()));
}

// After the settings: the checks, the drain, the registries and the default materials.
py::object Model_then(const ModelInitParams& p) {
    // Runs once the constructor has stored the settings. It raises on bad values before it creates
    // the drain and the registries, so the other methods can rely on those being present in a
    // constructed model.
    py::handle self = p.self;
    if (!between(py::int_(5), p.verticals_discretization, py::int_(500)))
        fail("verticals_discretization must be between 5 and 500");
    // Both conditions must hold. A profile_time of 200 lies within 0 to 100000 but is refused when
    // end_of_settlement_calculation is 100; the defaults 0 and 10000 pass.
    if (!(between(py::int_(0), p.profile_time, py::int_(100000)) &&
          qx::compare(p.profile_time, p.end_of_settlement_calculation, Py_LE)))
        fail("profile_time must be between 0 and 100000 and <= end_of_settlement_calculation");
    // The flag records whether the caller gave a drain, since `_vertical_drain` itself is filled
    // either way. Validation looks at the flag, while serialization writes both the flag and the
    // drain.
    bool has_drain = qx::truthy(p.vertical_drain);
    self.attr(QX_NAME("_has_vertical_drains")) = py::bool_(has_drain);
    // Without a drain the class-level default takes its place, so `_serialize` can call the
    // drain's `_serialize` unconditionally. That default is one object shared by the models made
    // without a drain, so it must not be changed through a single model.
    self.attr(QX_NAME("_vertical_drain")) =
        has_drain ? qx::borrow(p.vertical_drain) : py::object(self.attr(QX_NAME("_DEFAULT_VERTICAL_DRAIN")));
    // These have to exist before the default materials are added, because create_material looks
    // for duplicates in `_materials`. A subclass may fill them afterwards, as Model1D does with
    // `_verticals`.
    self.attr(QX_NAME("_materials")) = py::dict();
    self.attr(QX_NAME("_verticals")) = py::list();
    self.attr(QX_NAME("_non_uniform_loads")) = qx::lookup<"collections">("OrderedDict")();
    self.attr(QX_NAME("_other_loads")) = py::dict();
    self.attr(QX_NAME("_calculation_times")) = py::list();
    if (qx::truthy(p.create_default_materials)) {
        // Fetched from the instance, so the defaults pass the same name checks as a caller's
        // materials and an overriding method in a subclass is honoured.
        py::object create = self.attr(QX_NAME("create_material"));
        py::object defaults = self.attr(QX_NAME("_DEFAULT_MATERIALS"));
        for (py::handle item : defaults.attr(QX_NAME("items"))()) {
            // A row is (dry weight, wet weight, color). Gravel becomes `create_material("Gravel",
            // 18.0, 20.0, color=...)`, and the remaining parameters take the signature's defaults.
            py::object name = item[py::int_(0)], row = item[py::int_(1)];
            py::dict kwargs;
            kwargs[QX_NAME("color")] = row[py::int_(2)];
            qx::steal(PyObject_Call(create.ptr(), py::make_tuple(name, row[py::int_(0)], row[py::int_(1)]).ptr(),
                                    kwargs.ptr()));
        }
    }
    return py::none();
}

// Returns a shallow copy: adding or removing entries in it does not touch the model, but the
// material objects are the model's own.
py::object Model_materials(const qx::Self& p) {
    return qx::steal(PyDict_Copy(py::object(p.self.attr(QX_NAME("_materials"))).ptr()));
}
// Also a new list around the same vertical objects, so changes to the list itself do not reach the
// model.
py::object Model_verticals(const qx::Self& p) {
    return qx::steal(PySequence_List(py::object(p.self.attr(QX_NAME("_verticals"))).ptr()));
}

QX_SIGNATURE(ModelCreateUniformLoadParams,
             "(self, name: str, time: int, unit_weight: float, height: float, "
             "y_application: float) -> None");
py::object Model_create_uniform_load(const ModelCreateUniformLoadParams& p) {
    // The load does not hold its name; `_add_other_load` uses it as the key and refuses a name
    // that is taken. Should that call raise, the load just built is dropped and the model is
    // unchanged.
    py::object load = UniformLoad_cls(p.time, p.unit_weight, p.height, p.y_application);
    p.self.attr(QX_NAME("_add_other_load"))(p.name, load);
    return py::none();
}

QX_SIGNATURE(ModelSetCalculationTimesParams, "(self, *time: int) -> None");
// Replaces the whole list of times, it does not extend it. Both checks finish before the
// assignment, so a failing call keeps the previous times; a call with no times passes them and
// empties the list.
py::object Model_set_calculation_times(const ModelSetCalculationTimesParams& p) {
    py::handle self = p.self;
    py::tuple times = py::reinterpret_borrow<py::tuple>(p.time);
    // A set drops duplicates, so differing sizes reveal them: (0, 100, 100) gives a set of 2
    // against a tuple of 3. Equality is Python's, hence 1 and 1.0 count as the same time.
    py::object distinct = qx::steal(PySet_New(times.ptr()));
    if (PySet_GET_SIZE(distinct.ptr()) != PyTuple_GET_SIZE(times.ptr())) fail("All times must be unique");
    // The upper bound is the model's own setting. With the default of 10000, a time of 10001 is
    // refused.
    py::object end = self.attr(QX_NAME("_end_of_settlement_calculation"));
    py::object zero = py::int_(0);
    for (py::handle t : times) {
        if (!between(zero, t, end))
            fail("All times must be >= 0 and <= end of settlement calculation (" + qx::shown(end) + ")");
    }
    // Kept in the order given, not sorted. A new list is made on each call, so a dictionary
    // serialized earlier keeps the times it was made with.
    self.attr(QX_NAME("_calculation_times")) = py::list(times);
    return py::none();
}

// ---- input generation -------------------------------------------------------------------------

void merge_mapping(py::dict& target, py::handle source, const char* what) {
    // `PyDict_Merge` needs a dict or an object with `keys`. Testing this first gives an error that
    // names the method at fault, through `what`, which matters because `_serialize` may be
    // overridden in Python.
    if (!PyDict_Check(source.ptr()) && !py::hasattr(source, QX_NAME("keys")))
        qx::raise(PyExc_TypeError, std::string(what) + " must return a mapping, not " + Py_TYPE(source.ptr())->tp_name);
    // The 1 makes later values win over keys already in the target, so the order of the merges in
    // `Model_generate_input` decides which side prevails.
    if (PyDict_Merge(target.ptr(), source.ptr(), 1) < 0) throw py::error_already_set();
}

QX_SIGNATURE(ModelGenerateInputParams,
             "(self, metadata: Metadata = None, "
             "dissipation_calculation: _Vertical = None) -> Dict[str, Any]");
// Builds the dictionary that is sent for file generation. The calls go through the instance, so a
// subclass's `_validate` and `_serialize` are the ones that run.
py::object Model_generate_input(const ModelGenerateInputParams& p) {
    py::handle self = p.self;
    // Comes first so that an invalid model raises its own specific message before any
    // serialization is done.
    self.attr(QX_NAME("_validate"))();
    // A missing metadata argument becomes a `Metadata` with its defaults, so the identification
    // keys are present in either case; with write_date off its date is 01/01/1900.
    py::object metadata = qx::truthy(p.metadata) ? qx::borrow(p.metadata) : Metadata_cls();
    py::dict input;
    // Both results are copied into a new dictionary, which leaves the returned mappings untouched.
    // Metadata is merged second and would replace a model key of the same name.
    merge_mapping(input, self.attr(QX_NAME("_serialize"))(), "_serialize()");
    merge_mapping(input, metadata.attr(QX_NAME("_serialize"))(), "Metadata._serialize()");
    // The vertical is represented by its x coordinate alone. The key is written as None when no
    // vertical is given.
    input[QX_NAME("dissipation_calculation")] = p.dissipation_calculation.is_none()
                                                    ? py::object(py::none())
                                                    : py::object(p.dissipation_calculation.attr(QX_NAME("x")));
    return input;
}

QX_SIGNATURE(ModelGenerateInputFileParams,
             "(self, metadata: Metadata = None, *, "
             "dissipation_calculation: _Vertical = None, "
             "as_file: bool = False) -> Union[BytesIO, File]");
py::object Model_generate_input_file(const ModelGenerateInputFileParams& p) {
    py::dict body;
    // Done outside the try block, so validation and serialization errors reach the caller
    // unchanged and are not reported as a failed generation.
    body[QX_NAME("input")] = p.self.attr(QX_NAME("_generate_input"))(p.metadata, p.dissipation_calculation);
    py::object reply;
    try {
        reply = qx::lookup<"quenyx.core">("_post_on_addon_endpoint")("filltovreltemplate/v1/jobs/", body,
                                                                     py::arg("timeout") = 60);
    } catch (py::error_already_set& e) {
        // Just the endpoint's InternalError is translated into the general message, with the
        // original error attached as its cause. Other errors, which may tell the caller more, are
        // passed on as they are.
        if (!e.matches(qx::error_type(qx::errors::InternalError))) throw;
        qx::raise_from(PyExc_Exception, "Input file could not be generated, please check your model", e);
    }
    // The file arrives as text. It is wrapped in a `File` on request; otherwise it is encoded as
    // UTF-8 into an in-memory binary stream, whose position is at the start and ready for reading.
    py::object text = reply[QX_NAME("input_file")];
    if (qx::truthy(p.as_file)) return qx::lookup<"quenyx.core">("File").attr(QX_NAME("from_data"))(text);
    return qx::lookup<"io">("BytesIO")(text.attr(QX_NAME("encode"))("utf-8"));
}

// ---- validation and the model dictionary --------------------------------------------------------

void check_range(const char* name, py::handle value, py::handle lower, py::handle upper, const char* limits) {
    if (!between(lower, value, upper))
        fail(std::string("Vertical drains '") + name + "' (" + qx::shown(value) + ") must be between " + limits + " (" +
             qx::shown(lower) + " - " + qx::shown(upper) + ")");
}

py::object Model_validate(const qx::Self& p) {
    py::handle self = p.self;
    // The stored drain may be the class default, which the caller did not choose, so it is not
    // held against the limits of this model.
    if (!qx::truthy(self.attr(QX_NAME("_has_vertical_drains")))) return py::none();
    // The horizontal bounds come from the `limits` setting, the vertical ones from two properties
    // that a subclass has to supply.
    py::object drain = self.attr(QX_NAME("_vertical_drain")), limits = self.attr(QX_NAME("_limits"));
    py::object left = limits[py::int_(0)], right = limits[py::int_(1)];
    check_range("range_to", drain.attr(QX_NAME("range_to")), left, right, "model limits");
    check_range("range_from", drain.attr(QX_NAME("range_from")), left, right, "model limits");
    // Read at validation time, not at construction, so a geometry changed in between is taken into
    // account. The base versions of these properties return None and cannot serve as bounds.
    py::object lowest = self.attr(QX_NAME("_min_vertical_drains")),
               highest = self.attr(QX_NAME("_max_vertical_drains"));
    check_range("bottom_position", drain.attr(QX_NAME("bottom_position")), lowest, highest, "top and bottom limits");
    py::object position = drain.attr(QX_NAME("position_drain"));
    // position_drain may be None, in which case there is nothing to compare.
    if (!position.is_none()) check_range("position_drain", position, lowest, highest, "top and bottom limits");
    return py::none();
}

QX_SIGNATURE(ModelAddOtherLoadParams, "(self, name: str, load: _OtherLoad) -> None");
py::object Model_add_other_load(const ModelAddOtherLoadParams& p) {
    // One registry serves the loads added through this method, so their names must be unique
    // across load types, not just within one type.
    py::object loads = p.self.attr(QX_NAME("_other_loads"));
    if (qx::contains(loads, p.name)) fail("Load with name '" + qx::shown(p.name) + "' already exists");
    qx::set_item(loads, p.name, p.load);
    return py::none();
}

// The shared part of the model dictionary. It is registered as abstract yet has a full body: a
// subclass must override it and calls this version through super, as `Model1D_serialize` does.
py::object Model_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict d;
    d[QX_NAME("calculation_model")] = self.attr(QX_NAME("_calculation_model")).attr(QX_NAME("value"));
    d[QX_NAME("consolidation_model")] = self.attr(QX_NAME("_consolidation_model")).attr(QX_NAME("value"));
    // Reads the strain type that `Model_natural_strain` computed, not the raw argument, so an
    // ISOTACHE model writes "Natural" whatever was passed.
    d[QX_NAME("strain_type")] = py::str(qx::truthy(self.attr(QX_NAME("_natural_strain"))) ? "Natural" : "Linear");
    // Copies the settings picked in `init_model`; a new plain setting is added to that list, not
    // here.
    model_settings->copy(d, self);
    d[QX_NAME("has_vertical_drains")] = self.attr(QX_NAME("_has_vertical_drains"));
    d[QX_NAME("soils")] = self.attr(QX_NAME("_serialize_materials"))();
    d[QX_NAME("verticals")] = self.attr(QX_NAME("_serialize_verticals"))();
    d[QX_NAME("non_uniform_loads")] = self.attr(QX_NAME("_serialize_non_uniform_loads"))();
    d[QX_NAME("other_loads")] = self.attr(QX_NAME("_serialize_other_loads"))();
    d[QX_NAME("residual_times")] = self.attr(QX_NAME("_calculation_times"));
    d[QX_NAME("vertical_drain")] = self.attr(QX_NAME("_vertical_drain")).attr(QX_NAME("_serialize"))();
    return d;
}

py::object Model_serialize_materials(const qx::Self& p) {
    py::object materials = p.self.attr(QX_NAME("_materials"));
    // Listing a dict yields its keys. Sorting them makes the output independent of the order of
    // registration; string comparison puts capitals first, so "Sand" comes before "my_mat".
    py::list names = qx::steal(PySequence_List(materials.ptr()));
    if (PyList_Sort(names.ptr()) < 0) throw py::error_already_set();
    py::list out;
    for (py::handle name : names) out.append(materials[name].attr(QX_NAME("_serialize"))(name));
    return out;
}

py::object Model_serialize_verticals(const qx::Self& p) {
    py::list out;
    for (py::handle v : p.self.attr(QX_NAME("_verticals"))) out.append(v.attr(QX_NAME("_serialize"))());
    return out;
}

// Shared by both load registries. Each load is given its registry key as the name, and the output
// follows the order of insertion, unlike the sorted materials.
py::object serialize_named(py::handle registry) {
    py::list out;
    for (py::handle item : registry.attr(QX_NAME("items"))())
        out.append(item[py::int_(1)].attr(QX_NAME("_serialize"))(item[py::int_(0)]));
    return out;
}

py::object Model_serialize_non_uniform_loads(const qx::Self& p) {
    return serialize_named(p.self.attr(QX_NAME("_non_uniform_loads")));
}
py::object Model_serialize_other_loads(const qx::Self& p) {
    return serialize_named(p.self.attr(QX_NAME("_other_loads")));
}
// Getter of the two drain limits on the base, which has no geometry to take a level from.
// Subclasses override both properties.
py::object Model_no_level(const qx::Self&) { return py::none(); }

// One row of the table below. `code` is converted to a `Color` when the class is made, so the
// table itself can stay constant data.
struct DefaultMaterial {
    const char* name;
    double dry, wet;
    long code;
};

// The "Undetermined" row is needed by Model1D, whose starting column names that material. The
// names here must also meet the 25-character limit, as they are registered through
// create_material.
const DefaultMaterial DEFAULT_MATERIALS[] = {
    {"Dense Sand", 19.0, 21.0, 15728396}, {"Gravel", 18.0, 20.0, 5244889},       {"Loam", 20.0, 20.0, 13407356},
    {"Loose Sand", 17.0, 19.0, 42495},    {"Medium Clay", 17.0, 17.0, 11141025}, {"Muck", 11.0, 11.0, 4163021},
    {"Peat", 12.0, 12.0, 7077877},        {"Sand", 18.0, 20.0, 851951},          {"Soft Clay", 14.0, 14.0, 16575398},
    {"Stiff Clay", 19.0, 19.0, 2763429},  {"Undetermined", 0.01, 0.02, 16777215}};

}  // namespace

// Needs Color, VerticalDrain, DrainType and DrainGrid to be set up already, and must itself run
// before `init_model1d`, which derives from `Model_cls`. The two unstored constructor arguments
// are consumed in `Model_then`: one merely triggers the default materials, the other is stored
// there together with its flag.
void init_model(qx::Module& m) {
    qx::Class c(m, "_Model", py::tuple(), m.attr("ABCMeta"));
    c.doc("Base of the settlement models.")
        .attr("_SOIL_VERSION", py::int_(1005))
        .attr("_GEOMETRY_VERSION", py::int_(1000))
        .attr("_TOVREL_VERSION", py::int_(1007));
    // Holds name to (dry, wet, color), the row layout that `Model_then` unpacks by index. The
    // colors are created once here and shared by the models.
    py::dict defaults;
    py::object from_rizoruvi = m.attr("Color").attr("from_rizoruvi");
    for (const DefaultMaterial& row : DEFAULT_MATERIALS)
        defaults[row.name] = py::make_tuple(row.dry, row.wet, from_rizoruvi(row.code));
    c.attr("_DEFAULT_MATERIALS", defaults);
    // Built once as a class attribute, so `VerticalDrain_cls` must exist by now. It stands in for
    // a drain the caller did not give.
    c.attr("_DEFAULT_VERTICAL_DRAIN",
           VerticalDrain_cls(DrainType.attr("STRIP"), 0.0, 100.0, 0.0, 1.0, 0.1, py::arg("thickness") = 0.003,
                             py::arg("grid") = DrainGrid.attr("TRIANGULAR"), py::arg("start_of_drainage") = 0.0,
                             py::arg("phreatic_level_in_drain") = 0.0));
    // The abstract constructor stores each setting as `_<name>`, the strain type third; the checks,
    // the drain, the registries and the default materials follow.
    declared::Stores stored = declared::init(
        c, {.signature = "(self, calculation_model: CalculationModel, consolidation_model: ConsolidationModel, "
                         "create_default_materials: bool = True, *, natural_strain: bool = False, "
                         "reliability_analysis: bool = False, fit_for_settlement_plate: bool = False, "
                         "horizontal_displacements: bool = False, limits: Tuple[float, float] = (0.0, 100.0), "
                         "water_unit_weight: float = 9.81, verticals_discretization: int = 100, "
                         "verticals_z_coordinate: float = 0.0, maintain_profile: bool = False, profile_time: int = 0, "
                         "profile_unit_weight_above_phreatic_level: float = 10.0, "
                         "profile_unit_weight_below_phreatic_level: float = 10.0, "
                         "end_of_settlement_calculation: int = 10000, stress_distribution_loads: bool = False, "
                         "vertical_drain: VerticalDrain = None)",
            .unstored = {"create_default_materials", "vertical_drain"},
            .computed = {{"natural_strain", Model_natural_strain}},
            .then = Model_then,
            .abstract = true});
    *model_settings = stored.pick("_serialize", {{"maintain_profile"},
                                                 {"profile_time"},
                                                 {"profile_unit_weight_above_phreatic_level"},
                                                 {"profile_unit_weight_below_phreatic_level"},
                                                 {"end_of_settlement_calculation"},
                                                 {"verticals_discretization"},
                                                 {"verticals_z_coordinate"},
                                                 {"stress_distribution_loads"}});
    // Uses the same signature text as the create_material definition below, which keeps the
    // resolved positions and the actual arguments in agreement.
    resolve_create_material(c);
    c.attr("materials", typed_property(c, "materials", "Dict[str, _Material]", Model_materials))
        .attr("verticals", typed_property(c, "verticals", "List[_Vertical]", Model_verticals))
        .def({"create_material", create_material_signature().c_str(), Model_create_material,
              "Create a material and add it to the model."})
        .def({"create_uniform_load", Model_create_uniform_load, "Create a uniform load and add it to the model."})
        .def({"set_calculation_times", Model_set_calculation_times, "Set the calculation times [days]."})
        .def({"_generate_input", Model_generate_input})
        .def(qx::Fn{"generate_input_file", Model_generate_input_file, "Generate the input file (.sli) of the model."}
                 .overloaded(qx::Flag{"as_file", "BytesIO", "File"}))
        .def({"_validate", "(self) -> None", Model_validate})
        .def({"_add_other_load", Model_add_other_load})
        .def_abstract({"_serialize", "(self) -> Dict[str, Any]", Model_serialize})
        .def({"_serialize_materials", "(self) -> List[Dict[str, Any]]", Model_serialize_materials})
        .def({"_serialize_verticals", "(self) -> List[Dict[str, Any]]", Model_serialize_verticals})
        .def({"_serialize_non_uniform_loads", "(self) -> List[Dict[str, Any]]", Model_serialize_non_uniform_loads})
        .def({"_serialize_other_loads", "(self) -> List[Dict[str, Any]]", Model_serialize_other_loads})
        .attr("_min_vertical_drains", typed_property(c, "_min_vertical_drains", "float", Model_no_level, nullptr, true))
        .attr("_max_vertical_drains",
              typed_property(c, "_max_vertical_drains", "float", Model_no_level, nullptr, true));
    // Publishes the finished class for subclasses; until this point `Model_cls` must not be used
    // as a base.
    Model_cls = qx::keep(c.build());
}

}  // namespace tovrel
