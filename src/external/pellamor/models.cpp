// The pile models: the abstract base with its registries, and the bearing-piles and
// tension-piles models with their factories, default soils and serialized form.
#include "module.h"
#include "soil_tables.h"

#include "declared.h"
#include "qx_signatures.h"

namespace pellamor {
namespace {

// Builds the Python classes _Model, BearingPilesModel and TensionPilesModel out of free functions
// that work on the attributes of a Python self. The public create_ and import_ methods assemble a
// material, profile, pile type or pile and pass it to a private _create_ method, which checks it
// and stores it in one of four dictionaries on the model. Generating a file validates the model,
// serializes these dictionaries, uploads the result as JSON and has a remote job turn it into the
// file. The three class handles are filled by init_models, base class first.
py::handle Model_cls, Bearing_cls, Tension_cls;

// ---- _Model ---------------------------------------------------------------------------------

// The registries, then the default materials when asked for.
QX_PARAMS(ModelInitParams, self, construction_sequence, calculation_options, excavation_level,
          reduction_cone_resistance, create_default_materials);
// Runs as the `then` step of the constructor declared in init_models. The four dictionaries map a
// name to its object. They have to exist before the default materials are created, because
// _create_material looks the name up in `_materials` and stores the material there.
py::object Model_registries(const ModelInitParams& p) {
    p.self.attr(QX_NAME("_materials")) = py::dict();
    p.self.attr(QX_NAME("_profiles")) = py::dict();
    p.self.attr(QX_NAME("_pile_types")) = py::dict();
    p.self.attr(QX_NAME("_piles")) = py::dict();
    // With True, the default names are taken from the start, so a later create_material with one
    // of them fails as a duplicate.
    if (qx::truthy(p.create_default_materials)) p.self.attr(QX_NAME("_create_default_materials"))();
    return py::none();
}

// The four public properties call the `_serialize_` methods through self, so each read serializes
// the registry anew, and adding to or removing from the returned container does not change the
// model. Materials come back as a dictionary by name, the other three as lists.
py::object Model_materials(const qx::Self& p) { return p.self.attr(QX_NAME("_serialize_materials"))(); }
py::object Model_profiles(const qx::Self& p) { return p.self.attr(QX_NAME("_serialize_profiles"))(); }
py::object Model_pile_types(const qx::Self& p) { return p.self.attr(QX_NAME("_serialize_pile_types"))(); }
py::object Model_piles(const qx::Self& p) { return p.self.attr(QX_NAME("_serialize_piles"))(); }

// Derives the reduction type from the kind of value held, not from its size: None gives SAFE, a
// Python int or float gives BEGEMANN, anything else gives MANUAL. A distance of 0.0 is therefore
// BEGEMANN, not SAFE.
py::object Model_reduction_type(const qx::Self& p) {
    py::object value = p.self.attr(QX_NAME("_reduction_cone_resistance"));
    py::object kinds = ns[QX_NAME("_ReductionConeResistance")];
    if (value.is_none()) return kinds.attr(QX_NAME("SAFE"));
    // Subclasses pass these checks as well, so a bool counts as a number here.
    if (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())) return kinds.attr(QX_NAME("BEGEMANN"));
    return kinds.attr(QX_NAME("MANUAL"));
}

// The names in this text are the fields that the body reads (p.metadata, p.as_file), so a
// parameter has to be renamed in both places. The same holds for the other QX_SIGNATURE blocks.
QX_SIGNATURE(ModelGenerateInputFileParams,
             "(self, metadata: Metadata = None, *, "
             "as_file: bool = False) -> Union[File, BytesIO]");
// Produces the input file in steps: validate, build the input, upload it as JSON, post a job that
// works from it, then take the outcome from the third temporary address. Validation comes first,
// so an incomplete model fails before anything is uploaded.
py::object Model_generate_input_file(const ModelGenerateInputFileParams& p) {
    py::handle self = p.self;
    self.attr(QX_NAME("_validate"))();
    // Reaches the _serialize of the actual class, so the input carries the model_type of a bearing
    // or a tension model.
    py::object input = self.attr(QX_NAME("_generate_input"))(p.metadata);
    py::object api = ns[QX_NAME("API")]();
    // json.dumps raises on objects it cannot encode, so the _serialize methods have to deliver
    // plain values; a member of a plain Enum, for example, must be written as its `.value`.
    py::object text = ns[QX_NAME("json")].attr(QX_NAME("dumps"))(input);
    // encode() without arguments gives UTF-8; BytesIO accepts bytes, not text.
    py::object stream = ns[QX_NAME("BytesIO")](text.attr(QX_NAME("encode"))());
    py::object input_url = api.attr(QX_NAME("_upload_temporary_file"))(stream);
    py::tuple urls = py::tuple(api.attr(QX_NAME("_generate_temporary_file_urls"))());
    // Checked before the indexing below: [0] and [1] go to the job as its upload address and
    // upload data, [2] is where the finished file is read from.
    if (urls.size() != 3) qx::raise(PyExc_ValueError, "expected 3 temporary file addresses");
    py::dict body = dict_of(
        {{QX_NAME("input_url"), input_url}, {QX_NAME("upload_url"), urls[0]}, {QX_NAME("upload_data"), urls[1]}});
    try {
        // The code below reads urls[2] straight after this call, without polling, so it counts on
        // the job having delivered its result when the call returns.
        qx::lookup<"quenyx.core">("_post_on_addon_endpoint")("fillpellamortemplate/v2/jobs/", body,
                                                             py::arg("timeout") = 60);
    } catch (py::error_already_set& e) {
        // Only InternalError is turned into the message about the model, with the original error
        // attached as its cause; other Python errors pass on unchanged.
        if (!e.matches(ns[QX_NAME("InternalError")])) throw;
        qx::raise_from(py::handle(PyExc_Exception), "Input file could not be generated, please check your model", e);
    }
    py::object file = ns[QX_NAME("File")].attr(QX_NAME("from_url"))(urls[2]);
    if (qx::truthy(p.as_file)) return file;
    return ns[QX_NAME("BytesIO")](file.attr(QX_NAME("getvalue_binary"))());
}

QX_SIGNATURE(ModelGenerateInputParams, "(self, metadata: Metadata = None) -> Dict[str, Any]");
py::object Model_generate_input(const ModelGenerateInputParams& p) {
    // None and any other falsy metadata are replaced by a Metadata built with its own defaults.
    py::object metadata = qx::truthy(p.metadata) ? qx::borrow(p.metadata) : ns[QX_NAME("Metadata")]();
    // py::dict takes over an existing dictionary without copying it, so `metadata` is added to the
    // very object that _serialize returned. The model stays untouched because _serialize builds a
    // new dictionary on each call.
    py::dict d(p.self.attr(QX_NAME("_serialize"))());
    d[QX_NAME("metadata")] = metadata.attr(QX_NAME("_serialize"))();
    return d;
}

// Checks that three registries are not empty, in this order, and reports the first that is. Names,
// limits and the materials of layers are checked when an item is created, not here.
py::object Model_validate(const qx::Self& p) {
    py::handle self = p.self;
    if (!qx::truthy(self.attr(QX_NAME("_profiles"))))
        model_error("Invalid model: create or import at least 1 profile.");
    if (!qx::truthy(self.attr(QX_NAME("_pile_types")))) model_error("Invalid model: create at least 1 pile type.");
    if (!qx::truthy(self.attr(QX_NAME("_piles")))) model_error("Invalid model: create at least 1 pile.");
    return py::none();
}

QX_SIGNATURE(ModelCreateMaterialParams, "(self, name: str, material: _Material) -> None");
// Both create_material methods and the default materials end up here. The checks come before the
// assignment, so a refused material leaves the registry unchanged. A taken name is reported before
// one that is too long.
py::object Model_create_material(const ModelCreateMaterialParams& p) {
    py::object materials = p.self.attr(QX_NAME("_materials"));
    if (qx::contains(materials, p.name)) model_error("Material with name '" + qx::str(p.name) + "' already exists");
    // Counts characters, not bytes: 25 are accepted, 26 are refused.
    if (py::len(p.name) > 25) model_error("Name of material can be max. 25 characters long");
    materials[p.name] = p.material;
    return py::none();
}

// Turns the rows of `_default_materials`, a property that each of the two models supplies, into
// _Material objects. The column order is that of soil_table: name, soil type, eight numbers,
// color. The rows go through _create_material, so the duplicate and length rules hold for them
// too.
py::object Model_create_default_materials(const qx::Self& p) {
    py::handle self = p.self;
    py::object rows = self.attr(QX_NAME("_default_materials"));
    py::object Material = ns[QX_NAME("_Material")];
    for (py::handle row : rows) {
        // Unpacks a row by hand, with the errors Python gives for an unpacking assignment: the row
        // must have exactly 11 values.
        py::object v[11];
        int n = 0;
        for (py::handle item : py::reinterpret_borrow<py::iterable>(row)) {
            // Tested before the store, as a twelfth value would be written past the end of `v`.
            if (n == 11) qx::raise(PyExc_ValueError, "too many values to unpack (expected 11)");
            v[n++] = qx::borrow(item);
        }
        if (n < 11)
            qx::raise(PyExc_ValueError, "not enough values to unpack (expected 11, got " + std::to_string(n) + ")");
        // The columns do not follow the order of the keywords: e0 comes from v[9], which is
        // values[7] of the SoilRow, while cu, cc and ca are v[6] to v[8]. Moving a column in
        // soil_table means changing these indexes as well.
        py::object material =
            Material(v[1], v[2], v[3], py::arg("phi") = v[4], py::arg("cohesion") = v[5], py::arg("e0") = v[9],
                     py::arg("cu") = v[6], py::arg("cc") = v[7], py::arg("ca") = v[8], py::arg("color") = v[10]);
        self.attr(QX_NAME("_create_material"))(v[0], material);
    }
    return py::none();
}

QX_SIGNATURE(ModelCreateProfileParams, "(self, name: str, profile: _Profile) -> None");
// Stores a profile after checking the count, the name and the material of each layer. Layers refer
// to materials by name, so the materials must be created first. The assignment comes after all
// checks, so a refused profile changes nothing.
py::object Model_create_profile(const ModelCreateProfileParams& p) {
    py::object profiles = p.self.attr(QX_NAME("_profiles"));
    Py_ssize_t count = py::len(profiles);
    // Tested before adding: with 349 profiles one more is accepted, with 350 it is refused.
    if (count >= 350) model_error("Maximum number of profiles is 350 (currently: " + std::to_string(count) + ")");
    if (qx::contains(profiles, p.name)) model_error("Profile with name '" + qx::str(p.name) + "' already exists");
    py::object materials = p.self.attr(QX_NAME("_materials"));
    // Counts layers from 1 for the message, so the top entry of the list is reported as layer 1.
    int number = 1;
    for (py::handle layer : p.profile.attr(QX_NAME("layers"))) {
        py::object material = layer.attr(QX_NAME("_material"));
        if (!qx::contains(materials, material))
            model_error("Material with name '" + qx::str(material) + "' does not exist (layer " +
                        std::to_string(number) + ").");
        ++number;
    }
    profiles[p.name] = p.profile;
    return py::none();
}

QX_SIGNATURE(ModelCptFromGefDataParams,
             "(gef_data: 'GEFData', manual_ground_level: float = None, *, "
             "cpt_rule: CPTRule = NEN, min_layer_thickness: float = 0.1) -> Tuple[str, "
             "_CPT]");
// Converts a parsed test into the pair (name, _CPT). It walks elevation and qc in step, adds fs
// and Rf when present, drops incomplete rows, settles the ground level and collects the optional
// header fields as keywords. It needs nothing from a model and is therefore registered as a static
// method.
py::object Model_cpt_from_gef_data(const ModelCptFromGefDataParams& p) {
    py::handle gef = p.gef_data, manual = p.manual_ground_level;
    py::object none = py::none();
    // A test without fs or Rf gets an empty list, which is falsy, so that column is left out of
    // the rows instead of being read by index.
    py::object fs = py::getattr(gef, QX_NAME("fs"), py::list()), rf = py::getattr(gef, QX_NAME("Rf"), py::list());
    bool with_fs = qx::truthy(fs), with_rf = qx::truthy(rf);
    py::object elevation = gef.attr(QX_NAME("elevation")), qc = gef.attr(QX_NAME("qc"));
    py::list rows;
    py::object thousand = py::int_(1000), hundred = py::int_(100), filler = py::float_(987000000.0);
    py::iterator qcs = py::iter(qc);
    Py_ssize_t i = 0;
    for (py::handle level : elevation) {
        // Steps qc alongside elevation as zip() does: the shorter of the two ends the loop.
        // PyIter_Next returns null both at the end and on an error, so the error flag has to tell
        // the two apart.
        PyObject* q = PyIter_Next(qcs.ptr());
        if (!q) {
            if (PyErr_Occurred()) throw py::error_already_set();
            break;
        }
        py::object qv = py::reinterpret_steal<py::object>(q);
        py::list row;
        // An elevation of -1500 becomes -1.5. The ground level taken from the test is divided by
        // the same 1000 below, which keeps the two in one unit.
        row.append(qx::steal(PyNumber_TrueDivide(level.ptr(), thousand.ptr())));
        row.append(qv);
        // fs and Rf are read by index, not iterated, so a Python list with fewer entries than
        // there are levels raises IndexError instead of ending the loop.
        py::int_ index(i);
        if (with_fs) row.append(fs[index]);
        if (with_rf) {
            // A constant column goes in front of Rf. With fs and Rf both present a row has five
            // values: level, qc, fs, the constant, and Rf times 100.
            row.append(filler);
            py::object r = rf[index];
            // None is passed on as it is, because multiplying it would raise; the check below then
            // drops the row.
            row.append(r.is_none() ? none : qx::steal(PyNumber_Multiply(r.ptr(), hundred.ptr())));
        }
        // A row with None in any column is dropped whole: with qc values 2.0, None, 3.0 the second
        // row goes and two remain.
        bool complete = true;
        for (py::handle value : row)
            if (value.is_none()) {
                complete = false;
                break;
            }
        if (complete) rows.append(row);
        // Advances for dropped rows too. The index counts positions in the test, not rows kept;
        // otherwise fs and Rf would slip against the levels after the first dropped row.
        ++i;
    }
    // A manual ground level counts as given unless it is None (0 m is a ground level).
    py::object ground_level;
    if (!manual.is_none()) {
        ground_level = qx::borrow(manual);
    } else {
        py::object reference = gef.attr(QX_NAME("ground_level_wrt_reference"));
        // Anything but an int or float, None included, means that the test gives no usable level
        // and the caller has to supply one. A numeric 4500 becomes 4.5.
        if (!(PyLong_Check(reference.ptr()) || PyFloat_Check(reference.ptr())))
            model_error("Could not read ground level from cpt. Please provide a manual ground level.");
        ground_level = qx::steal(PyNumber_TrueDivide(reference.ptr(), thousand.ptr()));
    }
    py::dict header;
    // A missing attribute reads as None, which the truth tests below treat like an empty value:
    // the field is left out of the header.
    auto optional = [&](const char* name) { return py::getattr(gef, name, none); };
    // Pairs of attribute and keyword; they differ only for `client`, which is passed as
    // client_name.
    for (auto [attr, key] : {std::pair<const char*, const char*>{"project_name", "project_name"},
                             {"project_id", "project_id"},
                             {"client", "client_name"}}) {
        py::object v = optional(attr);
        if (qx::truthy(v)) header[key] = v;
    }
    py::object coordinates = optional("x_y_coordinates");
    if (qx::truthy(coordinates)) {
        header[QX_NAME("x")] = coordinates[py::int_(0)];
        header[QX_NAME("y")] = coordinates[py::int_(1)];
    }
    py::object depth = optional("excavation_depth");
    if (qx::truthy(depth)) header[QX_NAME("excavation_depth")] = depth;
    py::object version = optional("gef_version_number");
    if (qx::truthy(version)) header[QX_NAME("gef_version")] = version;
    py::object date = optional("gef_file_date");
    if (qx::truthy(date)) {
        // The file date is optional: text in another form makes strptime raise ValueError, and the
        // test is then imported without file_date. Other errors pass on.
        try {
            header[QX_NAME("file_date")] = ns[QX_NAME("datetime")].attr(QX_NAME("strptime"))(date, "%Y-%m-%d");
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ValueError)) throw;
        }
    }
    py::object name = gef.attr(QX_NAME("name"));
    // The header entries become keyword arguments, so its keys have to be names that _CPT accepts.
    // `imported` is true here and false in manual_cpt, which is how the two origins are told
    // apart.
    py::object cpt = ns[QX_NAME("_CPT")](rows, ground_level, p.cpt_rule, p.min_layer_thickness,
                                         py::arg("imported") = true, **header);
    return py::make_tuple(name, cpt);
}

QX_SIGNATURE(ModelCreatePileTypeParams, "(self, name: str, pile_type: _PileType) -> None");
// Checks the name alone. Tension models arrive here directly; bearing models come through
// Bearing_register_pile_type, which applies a rule of its own and then calls this one by super().
py::object Model_create_pile_type(const ModelCreatePileTypeParams& p) {
    py::object types = p.self.attr(QX_NAME("_pile_types"));
    if (qx::contains(types, p.name)) model_error("Pile type with name '" + qx::str(p.name) + "' already exists");
    types[p.name] = p.pile_type;
    return py::none();
}

QX_SIGNATURE(ModelCreatePileParams, "(self, name: str, pile: _Pile) -> None");
// The checks run in the order name taken, name too long, registry full; the first that fails is
// reported and nothing is stored. A name of 10 characters passes, and so does the 200th pile, as
// the count is taken before adding.
py::object Model_create_pile(const ModelCreatePileParams& p) {
    py::object piles = p.self.attr(QX_NAME("_piles"));
    if (qx::contains(piles, p.name)) model_error("Pile with name '" + qx::str(p.name) + "' already exists");
    if (py::len(p.name) > 10) model_error("Name of pile can be max. 10 characters long");
    if (py::len(piles) >= 200) model_error("Maximum number of piles reached (200)");
    piles[p.name] = p.pile;
    return py::none();
}

// The part of the serialized form that both models share. It is registered as abstract, yet its
// body is used: typed_serialize calls it through super() and puts model_type in front. The keys go
// into the uploaded input as they are written here.
py::object Model_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict d;
    d[QX_NAME("construction_sequence")] = self.attr(QX_NAME("_construction_sequence")).attr(QX_NAME("value"));
    d[QX_NAME("calculation_options")] = self.attr(QX_NAME("_calculation_options")).attr(QX_NAME("_serialize"))();
    d[QX_NAME("excavation_level")] = self.attr(QX_NAME("_excavation_level"));
    d[QX_NAME("cone_resistance_reduction_type")] =
        self.attr(QX_NAME("_cone_resistance_reduction_type")).attr(QX_NAME("value"));
    py::object reduction = self.attr(QX_NAME("_reduction_cone_resistance"));
    // None is written as 0. The type beside it keeps this apart from a given distance of 0: None
    // goes with SAFE (0), a number with BEGEMANN (1).
    d[QX_NAME("reduction_cone_resistance")] = reduction.is_none() ? py::object(py::int_(0)) : reduction;
    // sorted() over a dictionary yields its keys, so this is the list of material names in
    // Python's string order; `soils` holds the properties under the same names.
    d[QX_NAME("soil_names")] = qx::lookup<"builtins">("sorted")(self.attr(QX_NAME("_materials")));
    d[QX_NAME("soils")] = self.attr(QX_NAME("_serialize_materials"))();
    d[QX_NAME("profiles")] = self.attr(QX_NAME("_serialize_profiles"))();
    d[QX_NAME("pile_types")] = self.attr(QX_NAME("_serialize_pile_types"))();
    d[QX_NAME("piles")] = self.attr(QX_NAME("_serialize_piles"))();
    return d;
}

// The name is the key of the result, so serialize() of a material is called without it, unlike in
// serialize_named.
py::object Model_serialize_materials(const qx::Self& p) {
    py::dict out;
    for (auto& [name, material] : qx::snapshot_items(p.self.attr(QX_NAME("_materials"))))
        out[name] = material.attr(QX_NAME("serialize"))();
    return out;
}

// The result is a list, which loses the keys of the registry, so each item is given its name as
// the argument of serialize().
py::object serialize_named(py::handle self, const qx::Name& registry) {
    py::list out;
    for (auto& [name, item] : qx::snapshot_items(self.attr(registry)))
        out.append(item.attr(QX_NAME("serialize"))(name));
    return out;
}
py::object Model_serialize_profiles(const qx::Self& p) { return serialize_named(p.self, QX_NAME("_profiles")); }
py::object Model_serialize_pile_types(const qx::Self& p) { return serialize_named(p.self, QX_NAME("_pile_types")); }
py::object Model_serialize_piles(const qx::Self& p) { return serialize_named(p.self, QX_NAME("_piles")); }

// ---- the two models -------------------------------------------------------------------------

// The two models hand their parameters on to _Model: the first four by position.
declared::Init model_init(const char* signature, const char* doc, const py::handle* cls) {
    // Model_cls is copied here by value, so _Model must be built before this is called. `cls` is a
    // pointer instead, because the model's own class does not exist yet when its constructor is
    // declared; init_models fills in the handle once the class is built.
    return {
        .signature = signature,
        .doc = doc,
        .base = Model_cls,
        .cls = cls,
        .base_args = {"construction_sequence", "calculation_options", "excavation_level", "reduction_cone_resistance"},
        .keywords = {{"create_default_materials"}}};
}

QX_SIGNATURE(BearingCreateMaterialParams,
             "(self, name: str, soil_type: SoilType, gamma_unsat: float, "
             "gamma_sat: float, friction_angle: float, diameter_d50: float = 0.2, "
             "color: Color = None) -> None");
// Builds a _Material and registers it through _create_material, where the name is checked.
// Properties that this method does not take, such as cohesion and cu, are left to the defaults of
// _Material.
py::object Bearing_create_material(const BearingCreateMaterialParams& p) {
    py::object material =
        ns[QX_NAME("_Material")](p.soil_type, p.gamma_unsat, p.gamma_sat, p.color, py::arg("phi") = p.friction_angle,
                                 py::arg("diameter_d50") = p.diameter_d50);
    p.self.attr(QX_NAME("_create_material"))(p.name, material);
    return py::none();
}

QX_SIGNATURE(TensionCreateMaterialParams,
             "(self, name: str, soil_type: SoilType, gamma_unsat: float, "
             "gamma_sat: float, friction_angle: float, diameter_d50: float = 0.2, "
             "max_cone_resist_type: MaxConeResistType = STANDARD, "
             "max_cone_resist: float = 0.0, apply_tension: bool = True, "
             "min_void_ratio: float = 0.4, max_void_ratio: float = 0.8, "
             "color: Color = None) -> None");
// Follows the same path as the bearing version, with the tension properties added. Two parameters
// change their names on the way: friction_angle becomes phi, and apply_tension becomes
// use_tension.
py::object Tension_create_material(const TensionCreateMaterialParams& p) {
    py::object material = ns[QX_NAME("_Material")](
        p.soil_type, p.gamma_unsat, p.gamma_sat, p.color, py::arg("phi") = p.friction_angle,
        py::arg("diameter_d50") = p.diameter_d50, py::arg("max_cone_resist_type") = p.max_cone_resist_type,
        py::arg("max_cone_resist") = p.max_cone_resist, py::arg("use_tension") = p.apply_tension,
        py::arg("min_void_ratio") = p.min_void_ratio, py::arg("max_void_ratio") = p.max_void_ratio);
    p.self.attr(QX_NAME("_create_material"))(p.name, material);
    return py::none();
}

// A test entered by hand: the rows copied into new lists, the level of the first row as ground level.
py::object manual_cpt(py::handle measurements, py::handle rule, py::handle thickness) {
    // The first row must exist and begin with a level; an empty list raises IndexError here. For
    // the rows (1.5, 2.0) and (1.0, 3.5) the ground level is 1.5.
    py::object ground_level = measurements[py::int_(0)][py::int_(0)];
    py::list rows;
    // PySequence_List makes a new list for each row, so tuples become lists and later changes to
    // the caller's rows do not reach the test.
    for (py::handle row : measurements) rows.append(qx::steal(PySequence_List(row.ptr())));
    return ns[QX_NAME("_CPT")](rows, ground_level, rule, thickness, py::arg("imported") = false);
}

QX_SIGNATURE(BearingCreateProfileParams,
             "(self, name: str, layers: List[ProfileLayer], x: float, y: float, "
             "measurements: List[Tuple[float, float]], phreatic_level: float, "
             "pile_tip_level: float, overconsolidation_ratio: float, "
             "top_positive_skin_friction: float, bottom_negative_skin_friction: float, "
             "expected_ground_level_settlement: float, *, cpt_rule: CPTRule = NEN, "
             "min_layer_thickness: float = 0.1) -> None");
// Makes the test from the given rows, joins it with the layers in a _Profile and registers that.
// The checks on count, name and layer materials come last, in _create_profile, so an error raised
// by _CPT or _Profile is seen first.
py::object Bearing_create_profile(const BearingCreateProfileParams& p) {
    py::object cpt = manual_cpt(p.measurements, p.cpt_rule, p.min_layer_thickness);
    py::object profile =
        ns[QX_NAME("_Profile")](cpt, p.layers, p.x, p.y, p.phreatic_level, py::arg("pile_tip_level") = p.pile_tip_level,
                                py::arg("overconsolidation_ratio") = p.overconsolidation_ratio,
                                py::arg("top_positive_skin_friction") = p.top_positive_skin_friction,
                                py::arg("bottom_negative_skin_friction") = p.bottom_negative_skin_friction,
                                py::arg("expected_ground_level_settlement") = p.expected_ground_level_settlement);
    p.self.attr(QX_NAME("_create_profile"))(p.name, profile);
    return py::none();
}

QX_SIGNATURE(TensionCreateProfileParams,
             "(self, name: str, layers: List[ProfileLayer], x: float, y: float, "
             "measurements: List[Tuple[float, float]], phreatic_level: float, "
             "pile_tip_level: float, top_tension_zone: float, *, "
             "cpt_rule: CPTRule = NEN, min_layer_thickness: float = 0.1) -> None");
// Same path as for bearing piles; top_tension_zone takes the place of the overconsolidation ratio,
// the skin friction levels and the settlement.
py::object Tension_create_profile(const TensionCreateProfileParams& p) {
    py::object cpt = manual_cpt(p.measurements, p.cpt_rule, p.min_layer_thickness);
    py::object profile =
        ns[QX_NAME("_Profile")](cpt, p.layers, p.x, p.y, p.phreatic_level, py::arg("pile_tip_level") = p.pile_tip_level,
                                py::arg("top_tension_zone") = p.top_tension_zone);
    p.self.attr(QX_NAME("_create_profile"))(p.name, profile);
    return py::none();
}

// (name of the test, test) of a parsed cone penetration test
py::tuple imported_cpt(py::handle self, py::handle cpt, py::handle manual_ground_level, py::handle cpt_rule,
                       py::handle min_layer_thickness) {
    // Found through self, so a subclass can replace the conversion. The result must be a pair: the
    // callers use [0] as the name and [1] as the test.
    return py::tuple(self.attr(QX_NAME("_cpt_from_gef_data"))(cpt, manual_ground_level, py::arg("cpt_rule") = cpt_rule,
                                                              py::arg("min_layer_thickness") = min_layer_thickness));
}

// None and an empty name both fall back on the name of the test. The chosen name passes the same
// duplicate check as any other, so importing one test twice without a name fails the second time.
void register_imported(py::handle self, py::handle name, py::tuple test, py::object profile) {
    py::object chosen = qx::truthy(name) ? qx::borrow(name) : test[0];
    self.attr(QX_NAME("_create_profile"))(chosen, profile);
}

QX_SIGNATURE(BearingImportProfileParams,
             "(self, cpt: 'GEFData', layers: List[ProfileLayer], x: float, y: float, "
             "phreatic_level: float, pile_tip_level: float, "
             "overconsolidation_ratio: float, top_positive_skin_friction: float, "
             "bottom_negative_skin_friction: float, "
             "expected_ground_level_settlement: float, name: str = None, "
             "manual_ground_level: float = None, *, cpt_rule: CPTRule = NEN, "
             "min_layer_thickness: float = 0.1) -> None");
// Differs from Bearing_create_profile in where the test comes from: parsed data, whose ground
// level manual_ground_level can replace. The name is settled last, as it is needed only for
// registering.
py::object Bearing_import_profile(const BearingImportProfileParams& p) {
    py::tuple test = imported_cpt(p.self, p.cpt, p.manual_ground_level, p.cpt_rule, p.min_layer_thickness);
    py::object profile = ns[QX_NAME("_Profile")](
        test[1], p.layers, p.x, p.y, p.phreatic_level, py::arg("pile_tip_level") = p.pile_tip_level,
        py::arg("overconsolidation_ratio") = p.overconsolidation_ratio,
        py::arg("top_positive_skin_friction") = p.top_positive_skin_friction,
        py::arg("bottom_negative_skin_friction") = p.bottom_negative_skin_friction,
        py::arg("expected_ground_level_settlement") = p.expected_ground_level_settlement);
    register_imported(p.self, p.name, test, profile);
    return py::none();
}

QX_SIGNATURE(TensionImportProfileParams,
             "(self, cpt: 'GEFData', layers: List[ProfileLayer], x: float, y: float, "
             "phreatic_level: float, pile_tip_level: float, top_tension_zone: float, "
             "name: str = None, manual_ground_level: float = None, *, "
             "cpt_rule: CPTRule = NEN, min_layer_thickness: float = 0.1) -> None");
// The test is converted before the _Profile is made, so an unreadable ground level is reported
// before any error about the layers or the name.
py::object Tension_import_profile(const TensionImportProfileParams& p) {
    py::tuple test = imported_cpt(p.self, p.cpt, p.manual_ground_level, p.cpt_rule, p.min_layer_thickness);
    py::object profile = ns[QX_NAME("_Profile")](test[1], p.layers, p.x, p.y, p.phreatic_level,
                                                 py::arg("pile_tip_level") = p.pile_tip_level,
                                                 py::arg("top_tension_zone") = p.top_tension_zone);
    register_imported(p.self, p.name, test, profile);
    return py::none();
}

QX_SIGNATURE(BearingRegisterPileTypeParams, "(self, name: str, pile_type: _PileType) -> None");
// Replaces _create_pile_type for bearing models. A verification calculation allows one pile type:
// the first is accepted while `_pile_types` is still empty, a second raises. For other main
// calculation types no such limit is applied.
py::object Bearing_register_pile_type(const BearingRegisterPileTypeParams& p) {
    py::object main = p.self.attr(QX_NAME("_calculation_options")).attr(QX_NAME("_main_calculation_type"));
    if (qx::equal(main, ns[QX_NAME("_MainCalculationType")].attr(QX_NAME("VERIFICATION"))) &&
        qx::truthy(p.self.attr(QX_NAME("_pile_types"))))
        model_error("Cannot create more than 1 pile type in combination with calculation of type 'Verification'");
    // super() from Bearing_cls reaches the version of _Model; a call through self would find this
    // function again and recurse without end.
    qx::super(Bearing_cls, p.self).attr(QX_NAME("_create_pile_type"))(p.name, p.pile_type);
    return py::none();
}

QX_SIGNATURE(BearingCreatePileTypeParams,
             "(self, name: str, shape: _PileShape, pile_type: PileType, "
             "slip_layer: PileSlipLayer, type_sand_gravel: PileType = None, "
             "type_clay_loam_peat: PileTypeClayLoamPeat = None, "
             "type_p: PileType = None, "
             "load_settlement_curve: PileLoavOredodevazCurve = None, "
             "material: PileMaterial = None, factor_sand_gravel: float = None, "
             "factor_clay_loam_peat: float = None, factor_pile_class: float = None, "
             "e_modulus: float = None, slip_layer_adhesion: float = None, *, "
             "use_pre_2016: bool = False, as_prefab: bool = False, "
             "qciii_reduction: float = None, overrule_tip_section_factor: float = None, "
             "overrule_tip_shape_factor: float = None) -> None");
// Configuration and pile type are built first, so their own errors come before those about a taken
// name or a second pile type, which are raised on registering.
py::object Bearing_create_pile_type(const BearingCreatePileTypeParams& p) {
    // Seventeen arguments by position, in the order of the signature above without name and shape.
    // The options that are keyword-only for the caller are positional here too, so a new one has
    // to be inserted where _BearingPileTypeConfig expects it.
    py::object config = ns[QX_NAME("_BearingPileTypeConfig")](
        p.pile_type, p.slip_layer, p.type_sand_gravel, p.type_clay_loam_peat, p.type_p, p.load_settlement_curve,
        p.material, p.factor_sand_gravel, p.factor_clay_loam_peat, p.factor_pile_class, p.e_modulus,
        p.slip_layer_adhesion, p.use_pre_2016, p.as_prefab, p.qciii_reduction, p.overrule_tip_section_factor,
        p.overrule_tip_shape_factor);
    py::object pile_type = ns[QX_NAME("_PileType")](p.shape, config);
    p.self.attr(QX_NAME("_create_pile_type"))(p.name, pile_type);
    return py::none();
}

QX_SIGNATURE(TensionCreatePileTypeParams,
             "(self, name: str, shape: _PileShape, type_sand_gravel: PileType, "
             "type_clay_loam_peat: PileTypeClayLoamPeat, material: PileMaterial, "
             "factor_sand_gravel: float = None, factor_clay_loam_peat: float = None, "
             "unit_weight_material: float = None) -> None");
// The six configuration values are passed by position, so their order matters. _create_pile_type
// is that of _Model here, without the verification rule of the bearing model.
py::object Tension_create_pile_type(const TensionCreatePileTypeParams& p) {
    py::object config =
        ns[QX_NAME("_TensionPileTypeConfig")](p.type_sand_gravel, p.type_clay_loam_peat, p.material,
                                              p.factor_sand_gravel, p.factor_clay_loam_peat, p.unit_weight_material);
    py::object pile_type = ns[QX_NAME("_PileType")](p.shape, config);
    p.self.attr(QX_NAME("_create_pile_type"))(p.name, pile_type);
    return py::none();
}

QX_SIGNATURE(BearingCreatePileParams,
             "(self, name: str, x: float, y: float, pile_head_level: float, "
             "surcharge: float, limit_state_str_geo: float, "
             "serviceability_limit_state: float) -> None");
// Loads and levels go by keyword, so their order is free. The limits on the name and on the number
// of piles are left to _create_pile.
py::object Bearing_create_pile(const BearingCreatePileParams& p) {
    py::object pile =
        ns[QX_NAME("_Pile")](p.x, p.y, py::arg("pile_head_level") = p.pile_head_level,
                             py::arg("surcharge") = p.surcharge, py::arg("limit_state_str_geo") = p.limit_state_str_geo,
                             py::arg("serviceability_limit_state") = p.serviceability_limit_state);
    p.self.attr(QX_NAME("_create_pile"))(p.name, pile);
    return py::none();
}

QX_SIGNATURE(TensionCreatePileParams,
             "(self, name: str, x: float, y: float, pile_head_level: float, "
             "load_max_min: Tuple[float, float] = None) -> None");
// Unlike a bearing pile, this one takes no surcharge or limit state loads; load_max_min is handed
// on as given, None included.
py::object Tension_create_pile(const TensionCreatePileParams& p) {
    py::object pile = ns[QX_NAME("_Pile")](p.x, p.y, py::arg("pile_head_level") = p.pile_head_level,
                                           py::arg("load_max_min") = p.load_max_min);
    p.self.attr(QX_NAME("_create_pile"))(p.name, pile);
    return py::none();
}

// Produces the rows that Model_create_default_materials unpacks, 11 values each. The list is new
// on each call, so a caller can change it without touching the underlying table.
py::object soil_table(std::span<const SoilRow> rows) {
    py::object types = ns[QX_NAME("SoilType")], from_code = ns[QX_NAME("Color")].attr(QX_NAME("from_rizoruvi"));
    py::list out;
    for (const SoilRow& r : rows) {
        py::tuple t(11);
        t[0] = r.name;
        // The table holds the name of the member as text; a name that SoilType lacks raises here.
        t[1] = types.attr(r.soil_type);
        // values[0] lands in t[2] and values[7] in t[9], which leaves t[10] for the color.
        for (int i = 0; i < 8; ++i) t[2 + i] = py::float_(r.values[i]);
        t[10] = from_code(r.color);
        out.append(t);
    }
    return out;
}
// The base constructor reaches these getters through self, so each model starts with the rows of
// its own table.
py::object Bearing_defaults(const qx::Self&) { return soil_table(bearing_soils()); }
py::object Tension_defaults(const qx::Self&) { return soil_table(tension_soils()); }

// model_type goes in first and the shared part is merged after it, so it leads the dictionary;
// Model_serialize writes no key of that name that could replace it. `cls` must be the class that
// the calling method belongs to, as super() starts its search behind it.
py::object typed_serialize(py::handle cls, py::handle self, int model_type) {
    py::dict d;
    d[QX_NAME("model_type")] = model_type;
    d.attr(QX_NAME("update"))(qx::super(cls, self).attr(QX_NAME("_serialize"))());
    return d;
}
// model_type tells the two apart in the input: 0 for a bearing model, 1 for a tension model.
py::object Bearing_serialize(const qx::Self& p) { return typed_serialize(Bearing_cls, p.self, 0); }
py::object Tension_serialize(const qx::Self& p) { return typed_serialize(Tension_cls, p.self, 1); }

const char* const kDefaultMaterials =
    "\n\nDefault materials:\n    "
    "BClay, clean, moderate, BClay, clean, modstiff, BClay, clean, stiff, BClay, clean, weak, BClay, sl s\n"
    "an, moderate, BClay, sl san, modstiff, BClay, sl san, stiff, BClay, sl san, weak, BGravel, clean, mo\n"
    "derate, BGravel, clean, stiff, BGravel, ve sil, moderate, BGravel, ve sil, stiff, BLoam, clean, mode\n"
    "rate, BLoam, clean, modstiff, BLoam, clean, stiff, BLoam, clean, weak, BLoam, sl san, moderate, BLoa\n"
    "m, sl san, modstiff, BLoam, sl san, stiff, BLoam, sl san, weak, BPeat, sl san, moderate, BPeat, sl s\n"
    "an, stiff, BPeat, sl san, weak, BSand, clean, loose, BSand, clean, moderate, BSand, clean, stiff, BS\n"
    "and, ve sil, loose, BSand, ve sil, moderate, BSand, ve sil, stiff, Clay, clean, moderate, Clay, clea\n"
    "n, stiff, Clay, clean, weak, Clay, organ, moderate, Clay, organ, weak, Clay, sl san, moderate, Clay,\n"
    " sl san, stiff, Clay, sl san, weak, Clay, ve san, stiff, Gravel, sl sil, loose, Gravel, sl sil, mode\n"
    "rate, Gravel, sl sil, stiff, Gravel, ve sil, loose, Gravel, ve sil, moderate, Gravel, ve sil, stiff,\n"
    " Loam, sl san, moderate, Loam, sl san, stiff, Loam, sl san, weak, Loam, ve san, stiff, Peat, mod pl,\n"
    " moderate, Peat, not pl, weak, Sand, clean, loose, Sand, clean, moderate, Sand, clean, stiff, Sand, \n"
    "sl sil, moderate, Sand, ve sil, loose";

std::string constructor_doc(const char* first_line) {
    return std::string(first_line) +
           "\n\n:param construction_sequence: Order of cone penetration test, excavation and pile installation.\n"
           ":param calculation_options: Calculation options of the model.\n"
           ":param excavation_level: Excavation level [m].\n"
           ":param reduction_cone_resistance: Distance from the edge of the pile to the boundary of the excavation "
           "[m], which selects the reduction of the cone resistance after Begemann; None selects the safe "
           "reduction according to NEN.\n"
           ":param create_default_materials: Whether the model starts with the default materials of Pellamor." +
           kDefaultMaterials + "\n\nDocumented members: materials, profiles, pile_types, piles, generate_input_file.";
}

const char* const kProfileRaises =
    "\n\n:raises ModelError: for more than 350 profiles, a name that is taken, a layer whose material does not "
    "exist, more than 5000 measurement rows or more than 100 layers.";

}  // namespace

// Creates the classes in order of dependence: _Model first, then the two models that have it as
// their base. ABCMeta, CPTRule and MaxConeResistType must already be on the module, so the
// enumerations have to be registered earlier.
void init_models(qx::Module& m) {
    py::object ABCMeta = m.attr("ABCMeta");
    // Gives the bare word NEN in the signatures its Python value. A method whose signature uses it
    // as a default has to be registered with these defaults.
    qx::Defaults nen{{"NEN", m.attr("CPTRule").attr("NEN")}};

    qx::Class base(m, "_Model", py::tuple(), ABCMeta);
    base.attr("_SOIL_VERSION", py::int_(1003)).attr("_PELLAMOR_VERSION", py::int_(1011));
    // create_default_materials is used once by Model_registries and not kept. The other parameters
    // are kept with a leading underscore, `_excavation_level` for example, and the methods above
    // read them under those names.
    declared::init(base, {.signature = "(self, construction_sequence: ConstructionSequence, "
                                       "calculation_options: _CalculationOptions, excavation_level: float, "
                                       "reduction_cone_resistance: float = None, *, "
                                       "create_default_materials: bool = True)",
                          .unstored = {"create_default_materials"},
                          .then = Model_registries});
    prop(base, "materials", "(self) -> Dict[str, Dict[str, Any]]", Model_materials, false,
         "All materials that are currently in the model.");
    prop(base, "profiles", "(self) -> List[Dict[str, Any]]", Model_profiles, false,
         "All profiles that are currently in the model.");
    prop(base, "pile_types", "(self) -> List[Dict[str, Any]]", Model_pile_types, false,
         "All pile types that are currently in the model.");
    prop(base, "piles", "(self) -> List[Dict[str, Any]]", Model_piles, false,
         "All piles that are currently in the model.");
    // Abstract, as the base has no rows of its own: a concrete model has to define this property,
    // and _Model itself cannot be instantiated.
    prop(base, "_default_materials", "(self) -> List[tuple]", qx::abstract_body, true);
    prop(base, "_cone_resistance_reduction_type", "(self) -> _ReductionConeResistance", Model_reduction_type);
    base.def(qx::Fn{"generate_input_file", Model_generate_input_file,
                    "Generate a Pellamor input file.\n\n"
                    ":param metadata: Project information written into the input file; default data is used when "
                    "None.\n"
                    ":param as_file: Return the input file as a File (True) or as a BytesIO (False, the default)."}
                 .overloaded(qx::Flag{"as_file", "BytesIO", "File"}))
        .def({"_generate_input", Model_generate_input})
        .def({"_validate", "(self) -> None", Model_validate})
        .def({"_create_material", Model_create_material})
        .def({"_create_default_materials", "(self) -> None", Model_create_default_materials})
        .def({"_create_profile", Model_create_profile})
        .def_static({"_cpt_from_gef_data", Model_cpt_from_gef_data, nullptr, nen})
        .def({"_create_pile_type", Model_create_pile_type})
        .def({"_create_pile", Model_create_pile})
        .def_abstract({"_serialize", "(self) -> Dict[str, Any]", Model_serialize})
        .def({"_serialize_materials", "(self) -> Dict[str, Dict[str, Any]]", Model_serialize_materials})
        .def({"_serialize_profiles", "(self) -> List[Dict[str, Any]]", Model_serialize_profiles})
        .def({"_serialize_pile_types", "(self) -> List[Dict[str, Any]]", Model_serialize_pile_types})
        .def({"_serialize_piles", "(self) -> List[Dict[str, Any]]", Model_serialize_piles});
    // From here on Model_cls can be used; model_init and the base tuples below read it.
    Model_cls = qx::keep(base.build());

    // Static, so that the c_str() pointers handed to model_init stay valid after this function
    // returns.
    static const qx::Forever<std::string> bearing_doc(constructor_doc("Create a Bearing Piles (EC7-NL) model."));
    static const qx::Forever<std::string> tension_doc(constructor_doc("Create a Tension Piles (EC7-NL) model."));
    // Does the same for the word STANDARD in the signature of the tension create_material.
    qx::Defaults standard{{"STANDARD", m.attr("MaxConeResistType").attr("STANDARD")}};

    qx::Class bearing(m, "BearingPilesModel", py::make_tuple(Model_cls), ABCMeta);
    declared::init(bearing, model_init("(self, construction_sequence: ConstructionSequence, "
                                       "calculation_options: BearingPilesCalculationOptions, excavation_level: float, "
                                       "reduction_cone_resistance: float = None, *, "
                                       "create_default_materials: bool = True)",
                                       bearing_doc->c_str(), &Bearing_cls));
    bearing
        .def({"create_material", Bearing_create_material,
              "Create a material with the given name and properties.\n\n"
              ":param name: Name of the material, max. 25 characters, unique in the model.\n"
              ":param soil_type: Soil type [-].\n:param gamma_unsat: Unsaturated unit weight [kN/m3].\n"
              ":param gamma_sat: Saturated unit weight [kN/m3].\n:param friction_angle: Friction angle phi [deg].\n"
              ":param diameter_d50: Median grain diameter [mm].\n"
              ":param color: Colour of the material in Pellamor; white when None.\n\n"
              ":raises ModelError: for a name that is taken or longer than 25 characters."})
        .def({"create_profile", Bearing_create_profile,
              (std::string("Create a profile by hand.\n\n"
                           ":param measurements: Measurement data, one pair per row: level [m] and qc [MPa].") +
               kProfileRaises)
                  .c_str(),
              nen})
        .def({"import_profile", Bearing_import_profile,
              "Create a profile by importing a cone penetration test (GEFData).\n\n"
              ":param name: Name of the profile, unique in the model; None takes the name of the test.\n"
              ":param manual_ground_level: Ground level [m] that replaces the one of the test.",
              nen})
        .def({"_create_pile_type", Bearing_register_pile_type})
        .def({"create_pile_type", Bearing_create_pile_type,
              "Create a pile type with the given properties.\n\n"
              "Possible shapes: RectPile, RectEnlPile, SectionPile, RoundPile, TaperPile, HollowPile, HollowOpenPile, "
              "RoundEnlPile, LostTipPile, DrivenBasePile, HShapedPile. See Pellamor for the valid combinations of "
              "shape and pile type.\n\n"
              ":param name: Name of the pile type, unique in the model.\n\n"
              ":raises ModelError: for an invalid configuration, a shape or pile type that does not fit, a second "
              "pile type with a verification calculation, or a name that is taken."})
        .def({"create_pile", Bearing_create_pile,
              "Create a pile with the given properties.\n\n"
              ":param name: Name of the pile, max. 10 characters, unique in the model.\n"
              ":param pile_head_level: Level of the pile head [m R.L.].\n:param surcharge: Surcharge [kN/m2].\n"
              ":param limit_state_str_geo: Load in the limit state STR/GEO [kN].\n"
              ":param serviceability_limit_state: Load in the serviceability limit state [kN]."});
    prop(bearing, "_default_materials", "(self) -> List[tuple]", Bearing_defaults);
    // Overrides the abstract _serialize; without it the class would stay abstract and could not be
    // instantiated.
    bearing.def({"_serialize", "(self) -> Dict[str, Any]", Bearing_serialize});
    // Needed as soon as a method runs: the super() calls in _create_pile_type and _serialize start
    // from this handle.
    Bearing_cls = qx::keep(bearing.build());

    qx::Class tension(m, "TensionPilesModel", py::make_tuple(Model_cls), ABCMeta);
    declared::init(tension, model_init("(self, construction_sequence: ConstructionSequence, "
                                       "calculation_options: TensionPilesCalculationOptions, excavation_level: float, "
                                       "reduction_cone_resistance: float = None, *, "
                                       "create_default_materials: bool = True)",
                                       tension_doc->c_str(), &Tension_cls));
    // No _create_pile_type is registered here, unlike for the bearing class, so the base version
    // serves tension piles unchanged.
    tension
        .def({"create_material", Tension_create_material,
              "Create a material with the given name and properties.\n\n"
              ":param name: Name of the material, max. 25 characters, unique in the model.\n"
              ":param max_cone_resist: Maximum cone resistance [MPa].\n"
              ":param apply_tension: Whether tension is applied in this material.\n\n"
              ":raises ModelError: for a name that is taken or longer than 25 characters.",
              standard})
        .def({"create_profile", Tension_create_profile,
              (std::string("Create a profile by hand.\n\n"
                           ":param measurements: Measurement data, one pair per row: level [m] and qc [MPa].") +
               kProfileRaises)
                  .c_str(),
              nen})
        .def({"import_profile", Tension_import_profile,
              "Create a profile by importing a cone penetration test (GEFData).\n\n"
              ":param name: Name of the profile, unique in the model; None takes the name of the test.\n"
              ":param manual_ground_level: Ground level [m] that replaces the one of the test.",
              nen})
        .def({"create_pile_type", Tension_create_pile_type,
              "Create a pile type with the given properties.\n\n"
              "Possible shapes: RectPile, RectEnlPile, UserPile, RoundPile, TaperPile, HollowPile, HollowOpenPile, "
              "RoundEnlPile, LostTipPile, DrivenBasePile, HShapedPile. See Pellamor for the valid combinations of "
              "shape and pile type.\n\n"
              ":raises ModelError: for an invalid configuration, a shape or pile type that does not fit, or a name "
              "that is taken."})
        .def({"create_pile", Tension_create_pile,
              "Create a pile with the given properties.\n\n"
              ":param name: Name of the pile, max. 10 characters, unique in the model.\n"
              ":param load_max_min: Maximum and minimum load [kN]; None when no alternating loads are used."});
    // Together with _serialize below, this supplies the abstract members of _Model.
    prop(tension, "_default_materials", "(self) -> List[tuple]", Tension_defaults);
    tension.def({"_serialize", "(self) -> Dict[str, Any]", Tension_serialize});
    // Built after all methods are registered; Tension_serialize reads the handle for its super()
    // call.
    Tension_cls = qx::keep(tension.build());
}

}  // namespace pellamor
