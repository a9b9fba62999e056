// The open-model container `_Model` (its lists, creators, document and input file), the document
// encoder `_EnumEncoder`, and `OpenModel`, whose operations forward to the creators one by one.
#include "module.h"

#include "declared.h"

#include <string>
#include "qx_signatures.h"

namespace olvinder {

namespace {

// The seven lists in document order, with their document keys.
const std::pair<const qx::Name*, const char*> LISTS[] = {
    {&QX_NAME("_mat_concrete_list"), "mat_concrete_list"},
    {&QX_NAME("_mat_reinforcement_list"), "mat_reinforcement_list"},
    {&QX_NAME("_cross_section_list"), "cross_section_list"},
    {&QX_NAME("_reinforced_cross_section_list"), "reinforced_cross_section_list"},
    {&QX_NAME("_check_member_list"), "check_member_list"},
    {&QX_NAME("_check_section_list"), "check_section_list"},
    {&QX_NAME("_attribute_list"), "attribute_list"},
};

// Set by init_model once the classes are built, and null until then. Serialize needs the first and
// the OpenModel constructor the second. A py::handle does not count references, so the classes are
// passed through qx::keep when they are stored.
py::handle EnumEncoder_cls, OpenModel_cls;

// Ids start at 1 and follow the list length: an empty list gives 1, a list of three gives 4. They
// stay unique only while the list grows by append, since removing an entry would let an id be
// given out twice. Each list counts for itself, so a concrete and a reinforcement material can
// both have id 1.
Py_ssize_t next_id(py::handle self, const qx::Name& list) {
    Py_ssize_t n = py::len(self.attr(list));
    return n + 1;
}

// Returns the object it was given, so a creator can end with this call. The list and the caller
// then share one object, and changes the caller makes to it later show up in the document.
py::object append(py::handle self, const qx::Name& list, py::object obj) {
    self.attr(list).attr(QX_NAME("append"))(obj);
    return obj;
}

// Links elements by id instead of embedding them. The type name is the general one chosen by the
// calling creator, such as "CrossSection" for a CrossSectionParameter, and not the object's own
// class. The target must have an id.
py::object reference(py::handle target, const char* type_name) {
    return ns[QX_NAME("_ReferenceElement")](target.attr(QX_NAME("id")), type_name);
}

// Looks up the grade first and the property second. The creators call it in the branch for a value
// that was left out, so a value given by the caller needs no table entry.
py::object table_entry(const qx::Name& table, py::handle grade, const qx::Name& key) { return ns[table][grade][key]; }

// ---- _Model -------------------------------------------------------------------------------

QX_SIGNATURE(ModelInitParams2, "(self, project_data: ProjectData = None, code_settings: CodeSettings = None) -> None");
// Sets up all state that the creators and serialize read. A subclass constructor has to run this
// before any creator is called, because next_id fails without the lists.
py::object model_init(const ModelInitParams2& p) {
    py::handle self = p.self;
    // Each instance gets new lists, so two models never share elements.
    for (auto& [attr, key] : LISTS) self.attr(*attr) = py::list();
    // The test is for truth, not for None: any false value is replaced by a newly made default
    // object. The code settings below follow the same rule.
    self.attr(QX_NAME("_project_data")) =
        qx::truthy(p.project_data) ? qx::borrow(p.project_data) : ns[QX_NAME("ProjectData")]();
    self.attr(QX_NAME("_code_settings")) =
        qx::truthy(p.code_settings) ? qx::borrow(p.code_settings) : ns[QX_NAME("CodeSettings")]();
    return py::none();
}

// Hands out the stored object itself, so changes made to its attributes reach the document at the
// next serialize. The same goes for code_settings.
py::object project_data(const qx::Self& p) { return p.self.attr(QX_NAME("_project_data")); }
py::object code_settings(const qx::Self& p) { return p.self.attr(QX_NAME("_code_settings")); }

// The fields after name follow the order of CONCRETE_ARGS. The signature text is given at
// registration, where the enum members used as defaults can be looked up; keep both lists in step.
QX_PARAMS(MatConcreteParams, self, base_material, name, e_modulus, g_modulus, poisson, unit_mass, specific_heat,
          thermal_expansion, thermal_conductivity, is_default, order_in_code, thermal_state, fck_28, stone_diameter,
          cement_class, aggregate_type, diagram_type, silica_fume, plain_concrete_diagram, dep_params);
// Turns the caller's values into constructor arguments: name and strength fall back to the tables
// of the grade, and moduli and strength are multiplied by 1e6. The default e_modulus of 32800 is
// thus stored as 3.28e10.
py::object create_matconcrete_ec2(const MatConcreteParams& p) {
    py::handle self = p.self, grade = p.base_material;
    // Taken before the append below, because the id is the position the new object will have in
    // the list, counted from 1.
    Py_ssize_t id = next_id(self, QX_NAME("_mat_concrete_list"));
    // An empty name counts as left out and gets the table name too.
    py::object name =
        qx::truthy(p.name) ? qx::borrow(p.name) : table_entry(QX_NAME("_MATERIAL_NAMES"), grade, QX_NAME("name"));
    // A given value and the table value go through the same factor, so callers pass fck_28 on the
    // table's scale: 35 becomes 3.5e7. A value of 0 is false and selects the table value.
    py::object fck = times(qx::truthy(p.fck_28) ? qx::borrow(p.fck_28)
                                                : table_entry(QX_NAME("_MATERIAL_PROPERTIES"), grade, QX_NAME("fck")),
                           1e6);
    // Made anew for each material, so that materials without a given state do not share one
    // object.
    py::object state = qx::truthy(p.thermal_state) ? qx::borrow(p.thermal_state) : ns[QX_NAME("ThermalState")]();
    py::object e = times(p.e_modulus, 1e6), g = times(p.g_modulus, 1e6);
    // The constructor is called by position, so this order is part of its contract. The grade
    // itself is not passed on; only the name and strength taken from it are.
    py::tuple args = py::make_tuple(id, name, e, g, p.poisson, p.unit_mass, p.specific_heat, p.thermal_expansion,
                                    p.thermal_conductivity, p.is_default, p.order_in_code, state, fck, p.stone_diameter,
                                    p.cement_class, p.aggregate_type, p.diagram_type, p.silica_fume,
                                    p.plain_concrete_diagram, p.dep_params);
    return append(self, QX_NAME("_mat_concrete_list"), call(ns[QX_NAME("MatConcreteEc2")], args));
}

// Same arrangement as for concrete: the fields after name follow REINFORCEMENT_ARGS, and the two
// have to change together.
QX_PARAMS(MatReinforcementParams, self, base_material, name, e_modulus, g_modulus, poisson, unit_mass, specific_heat,
          thermal_expansion, thermal_conductivity, is_default, order_in_code, thermal_state, bar_surface, fyk,
          ftk_by_fyk, epsuk, ftk, class_, type_, fabrication, diagram_type);
// Works like create_matconcrete_ec2, with more values that can come from the grade: name, fyk, the
// ratio ftk_by_fyk, ftk and epsuk.
py::object create_matreinforcement_ec2(const MatReinforcementParams& p) {
    py::handle self = p.self, grade = p.base_material;
    Py_ssize_t id = next_id(self, QX_NAME("_mat_reinforcement_list"));
    py::object name =
        qx::truthy(p.name) ? qx::borrow(p.name) : table_entry(QX_NAME("_MATERIAL_NAMES"), grade, QX_NAME("name"));
    py::object state = qx::truthy(p.thermal_state) ? qx::borrow(p.thermal_state) : ns[QX_NAME("ThermalState")]();
    // The factor is applied after the choice, so 500 ends up as 5e8 whether it was given or read
    // from the table.
    py::object fyk = times(
        qx::truthy(p.fyk) ? qx::borrow(p.fyk) : table_entry(QX_NAME("_MATERIAL_PROPERTIES"), grade, QX_NAME("fyk")),
        1e6);
    // A ratio has no scale to convert, so it is passed on unchanged.
    py::object k = qx::truthy(p.ftk_by_fyk)
                       ? qx::borrow(p.ftk_by_fyk)
                       : table_entry(QX_NAME("_MATERIAL_PROPERTIES"), grade, QX_NAME("ftk_by_fyk"));
    py::object ftk;
    if (qx::truthy(p.ftk)) {
        // A given ftk uses the factor of fyk: 540 becomes 5.4e8.
        ftk = times(p.ftk, 1e6);
    } else {
        // The two table values are temporaries that live until the end of this full expression, so
        // their raw pointers stay valid during the multiplication. The product is a new reference,
        // which steal takes over.
        py::object product = qx::steal(
            PyNumber_Multiply(table_entry(QX_NAME("_MATERIAL_PROPERTIES"), grade, QX_NAME("fyk")).ptr(),
                              table_entry(QX_NAME("_MATERIAL_PROPERTIES"), grade, QX_NAME("ftk_by_fyk")).ptr()));
        ftk = times(product, 1e6);
    }
    // The strain uses 1e-4 instead of 1e6, for given and table values alike: 250 becomes 0.025.
    py::object epsuk =
        times(qx::truthy(p.epsuk) ? qx::borrow(p.epsuk)
                                  : table_entry(QX_NAME("_MATERIAL_PROPERTIES"), grade, QX_NAME("epsuk")),
              1e-4);
    py::object e = times(p.e_modulus, 1e6), g = times(p.g_modulus, 1e6);
    // Passed by position in signature order, with the scaled fyk, epsuk and ftk in place of the
    // raw inputs. The ratio k has to stay between fyk and epsuk.
    py::tuple args = py::make_tuple(id, name, e, g, p.poisson, p.unit_mass, p.specific_heat, p.thermal_expansion,
                                    p.thermal_conductivity, p.is_default, p.order_in_code, state, p.bar_surface, fyk, k,
                                    epsuk, ftk, p.class_, p.type_, p.fabrication, p.diagram_type);
    return append(self, QX_NAME("_mat_reinforcement_list"), call(ns[QX_NAME("MatReinforcementEc2")], args));
}

QX_SIGNATURE(CreateCrossSectionComponentParams, "(self, name: str = None) -> CrossSectionComponent");
// Shares its list, and so its numbering, with the parametric cross-sections: a component created
// after two of those gets id 3. References to a "CrossSection" by id depend on this shared count.
py::object create_cross_section_component(const CreateCrossSectionComponentParams& p) {
    py::handle self = p.self;
    Py_ssize_t id = next_id(self, QX_NAME("_cross_section_list"));
    py::object name = or_else(p.name, py::str(""));
    return append(self, QX_NAME("_cross_section_list"), ns[QX_NAME("CrossSectionComponent")](id, name));
}

QX_SIGNATURE(ParametricParams,
             "(self, cross_section_type: CrossSectionType, material: MatConcrete, "
             "name: str = None, **parameters: Any) -> CrossSectionParameter");
// Shape values such as Width and Height for RECT arrive as extra keywords and go to the
// constructor as keywords, without a check of the names here. The names cross_section_type,
// material and name are taken by the signature and cannot serve as shape values.
py::object create_cross_section_parameter(const ParametricParams& p) {
    py::handle self = p.self;
    Py_ssize_t id = next_id(self, QX_NAME("_cross_section_list"));
    py::object name = or_else(p.name, py::str(""));
    // The cross-section stores a reference to the material, so the material itself appears once in
    // the document, in its own list.
    py::object material = reference(p.material, "MatConcrete");
    py::object css = call(ns[QX_NAME("CrossSectionParameter")],
                          py::make_tuple(id, name, p.cross_section_type, material), p.parameters);
    return append(self, QX_NAME("_cross_section_list"), css);
}

QX_SIGNATURE(ReinforcedParams, "(self, cross_section: CrossSection, name: str = None) -> ReinforcedCrossSection");
// The default name is built from the id, so the first unnamed section is "R1". A named section
// still uses up a number: the one after it is "R2".
py::object create_reinforced_cross_section(const ReinforcedParams& p) {
    py::handle self = p.self;
    Py_ssize_t id = next_id(self, QX_NAME("_reinforced_cross_section_list"));
    py::object name = or_else(p.name, py::str("R" + std::to_string(id)));
    py::object css = reference(p.cross_section, "CrossSection");
    return append(self, QX_NAME("_reinforced_cross_section_list"),
                  ns[QX_NAME("ReinforcedCrossSection")](id, name, css));
}

QX_SIGNATURE(CreateCheckMember1dParams, "(self, name: str = None) -> CheckMember1D");
// The default name has a space after the letter, as in "M 2", unlike the "R2" and "S2" of the
// other creators.
py::object create_check_member1d(const CreateCheckMember1dParams& p) {
    py::handle self = p.self;
    Py_ssize_t id = next_id(self, QX_NAME("_check_member_list"));
    py::object name = or_else(p.name, py::str("M " + std::to_string(id)));
    return append(self, QX_NAME("_check_member_list"), ns[QX_NAME("CheckMember1D")](id, name));
}

QX_SIGNATURE(CheckSectionParams,
             "(self, check_member: CheckMember, reinf_section: ReinforcedCrossSection, "
             "description: str = None) -> CheckSection");
// Ties a member to a reinforced cross-section. Both are stored as references, so both objects need
// their ids, and must therefore be created, before this call.
py::object add_check_section(const CheckSectionParams& p) {
    py::handle self = p.self;
    Py_ssize_t id = next_id(self, QX_NAME("_check_section_list"));
    py::object description = or_else(p.description, py::str("S" + std::to_string(id)));
    py::object member = reference(p.check_member, "CheckMember");
    py::object section = reference(p.reinf_section, "ReinforcedCrossSection");
    return append(self, QX_NAME("_check_section_list"),
                  ns[QX_NAME("StandardCheckSection")](id, description, member, section));
}

QX_SIGNATURE(AddMemberDataEc2Params,
             "(self, member: CheckMember, member_type: MemberType, "
             "two_way_slab_type: TwoWaySlabType, calculation_setup: CalculationSetup = None, "
             "coeff_kx_for_wmax: float = None, "
             "exposure_class_data: ExposureClassesDataEc2 = None, "
             "creep_coefficient: float = None, relative_humidity: float = None) -> None");
// Adds an entry that has no id of its own and is tied to its member by reference. It returns None
// instead of the new object, and a second call for the same member appends a second entry.
py::object add_member_data_ec2(const AddMemberDataEc2Params& p) {
    py::handle self = p.self;
    py::object member = reference(p.member, "CheckMember");
    py::object data = ns[QX_NAME("ConcreteMemberDataEc2")](
        member, p.member_type, p.two_way_slab_type, p.calculation_setup, p.coeff_kx_for_wmax, p.exposure_class_data,
        p.creep_coefficient, p.relative_humidity);
    append(self, QX_NAME("_attribute_list"), data);
    return py::none();
}

// A null cls selects the standard encoder, which is enough for plain dictionaries and lists. Model
// objects and enum members need the encoder class passed in.
py::object dumps(py::handle obj, py::handle cls = py::handle()) {
    py::handle json = qx::import<"json">();
    if (!cls) return json.attr(QX_NAME("dumps"))(obj);
    return json.attr(QX_NAME("dumps"))(obj, py::arg("cls") = cls);
}

// Builds a document of live objects, writes it to JSON with the custom encoder and parses it back.
// The round trip leaves only plain dictionaries, lists, strings, numbers, booleans and None, so
// the result is detached from the model.
py::object serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict document;
    // Insertion order is kept through JSON, so the order of LISTS decides the order of the keys in
    // the document.
    for (auto& [attr, key] : LISTS) {
        py::list pairs;
        // Each element is written with the name of its actual class, since a list can mix classes.
        // A parametric cross-section, for example, becomes ["CrossSectionParameter", {...}]. This
        // differs from reference(), which uses the general type name.
        for (py::handle obj : self.attr(*attr))
            pairs.append(py::make_tuple(py::type::handle_of(obj).attr(QX_NAME("__name__")), obj));
        document[key] = pairs;
    }
    document[QX_NAME("project_data")] = self.attr(QX_NAME("_project_data"));
    document[QX_NAME("code_settings")] = self.attr(QX_NAME("_code_settings"));
    // The tuples made above come back as lists. EnumEncoder_cls must be set by now: with a null
    // handle, dumps would use the standard encoder, which rejects model objects.
    return qx::import<"json">().attr(QX_NAME("loads"))(dumps(document, EnumEncoder_cls));
}

// Sends the model as JSON text, compressed and base64-encoded, to the endpoint and unpacks the XML
// from the reply. Each call serializes the model anew, so later additions are included.
py::object generate_xml_input(const AsFileParams& p) {
    // Called through the instance, so a subclass can replace _serialize. Its result is already
    // plain data, so no encoder class is needed here.
    py::object text = dumps(p.self.attr(QX_NAME("_serialize"))());
    py::object packed =
        qx::lookup<"gzip">("compress")(text.attr(QX_NAME("encode"))("utf-8"), py::arg("compresslevel") = 9);
    py::dict body;
    // Base64 turns the compressed bytes into ASCII characters, and decode makes them a str, which
    // a JSON body can hold where bytes cannot.
    body[QX_NAME("input")] = qx::lookup<"base64">("b64encode")(packed).attr(QX_NAME("decode"))("ascii");
    py::object reply;
    // Only the request is inside the try block. Errors from serializing the model or from
    // unpacking the reply reach the caller unchanged.
    try {
        py::dict kwargs;
        kwargs[QX_NAME("timeout")] = 60;
        reply = call(qx::lookup<"quenyx.core">("_post_on_addon_endpoint"),
                     py::make_tuple("fillolvindertemplate/v3/jobs/", body), kwargs);
    } catch (py::error_already_set& e) {
        // An InternalError is reported as a general exception that points the user to the model,
        // with the original error attached. Other errors, such as a failed connection, say nothing
        // about the model and are passed on below.
        if (e.matches(qx::error_type(qx::errors::InternalError)))
            qx::raise_from(PyExc_Exception, "Input file could not be generated, please check your model", e);
        throw;
    }
    // Undoes the packing in reverse order: base64 first, then gzip. The result is bytes, not text.
    py::object xml = qx::lookup<"gzip">("decompress")(qx::lookup<"base64">("b64decode")(reply[QX_NAME("input_file")]));
    // Both results wrap the same bytes; the flag decides only the type of the wrapper.
    if (qx::truthy(p.as_file)) return ns[QX_NAME("File")].attr(QX_NAME("from_data"))(xml);
    return ns[QX_NAME("BytesIO")](xml);
}

// ---- _EnumEncoder -------------------------------------------------------------------------

QX_SIGNATURE(EncoderParams, "(self, o: Any)");
// The json module calls this for objects it cannot encode itself and then encodes what is
// returned. Objects nested in a _serialize result therefore come back here one by one, until only
// plain values are left.
py::object encoder_default(const EncoderParams& p) {
    try {
        // The base method is called first. JSONEncoder.default raises a TypeError for whatever it
        // is given, which here means only that the cases below have to be tried.
        return qx::import<"json">().attr(QX_NAME("JSONEncoder")).attr(QX_NAME("default"))(p.self, p.o);
    } catch (py::error_already_set& e) {
        // Anything but the expected TypeError is a real failure and must not be swallowed.
        if (!e.matches(PyExc_TypeError)) throw;
    }
    // An enum member is written as its value. Everything else is taken to be a model object, so
    // one without _serialize ends in an AttributeError.
    if (py::isinstance(p.o, ns[QX_NAME("Enum")])) return p.o.attr(QX_NAME("value"));
    return p.o.attr(QX_NAME("_serialize"))();
}

// ---- OpenModel ----------------------------------------------------------------------------

QX_SIGNATURE(OpenModelInitParams,
             "(self, *, project_data: ProjectData = None, "
             "code_settings: CodeSettings = None) -> None");
// A free function has no class body from which super could learn its class, so OpenModel_cls is
// named explicitly. Using the type of self instead would call this function again without end for
// a subclass. The two arguments are keyword-only here but passed on by position.
py::object open_model_init(const OpenModelInitParams& p) {
    qx::super(OpenModel_cls, p.self).attr(QX_NAME("__init__"))(p.project_data, p.code_settings);
    return py::none();
}

// Each operation calls the creator of its name with a leading underscore, through the instance.
py::object forward(py::handle self, const qx::Name& creator, std::initializer_list<py::handle> args,
                   py::handle kwargs = py::handle()) {
    // The tuple is filled in the order of the braces at the call, which has to be the creator's
    // parameter order. The kwargs handle stays null except for parametric cross-sections, whose
    // shape values it carries.
    py::tuple tuple(args.size());
    Py_ssize_t i = 0;
    for (py::handle arg : args) tuple[i++] = arg;
    return call(self.attr(creator), tuple, kwargs);
}

// An operation that hands every parameter after self, in signature order, to the creator that
// the function holds (its bound name): `self.<creator>(base_material, name, e_modulus, ...)`.
py::object forward_all(qx::Args a) {
    declared::Call c(a);
    // Entry 0 of params is self, so the tuple is one shorter and the indexes shift by one. For
    // concrete, 21 parameters give 20 arguments, with base_material moving from 1 to 0.
    py::tuple args(c.params.size() - 1);
    for (Py_ssize_t i = 1; i < c.params.size(); ++i) args[i - 1] = c.params[i];
    // The creator is looked up on self at each call, by the name that def_forwarding bound to the
    // function.
    return call(c.params[0].attr(c.bound), args);
}

// Defines `fn` on `c` as forward_all to `creator`, a member of `owner` that takes the same
// parameters, named alike and in the same order; anything else fails the import.
void def_forwarding(qx::Class& c, py::handle owner, const char* creator, const qx::Fn& fn) {
    // The check runs at definition time because forward_all passes values by position: two swapped
    // names would otherwise send values to the wrong parameters without an error. Only names and
    // their order are compared, so defaults and keyword-only marks may differ.
    declared::Row row(c);
    // Read from the class and not from an instance, so the parameters include self, as the
    // signature text of fn does. The owner has to be built before this call.
    py::object target = owner.attr(creator);
    std::vector<std::string> theirs;
    py::object parameters = qx::lookup<"inspect">("signature")(target).attr("parameters");
    for (py::handle name : qx::snapshot(parameters)) theirs.push_back(qx::str(name));
    std::vector<std::string> ours = qx::parameter_names(fn.signature);
    if (ours != theirs)
        row.refuse(fn.name, qx::cat({"the parameters of ", creator, " are not the signature's ", fn.signature}));
    // The caller passes fn with a null body; the copy gets the shared forward_all. What tells one
    // operation from another is the creator name bound in the closure below.
    qx::Fn forwarding = fn;
    forwarding.body = forward_all;
    c.attr(fn.name, qx::closure(c.module(), forwarding, py::str(creator), c.qualname() + "." + fn.name));
}

py::object fw_component(const CreateCrossSectionComponentParams& p) {
    return forward(p.self, QX_NAME("_create_cross_section_component"), {p.name});
}
// The three named parameters go by position and the shape values stay keywords, matching the two
// ways create_cross_section_parameter receives them.
py::object fw_parameter(const ParametricParams& p) {
    return forward(p.self, QX_NAME("_create_cross_section_parameter"), {p.cross_section_type, p.material, p.name},
                   p.parameters);
}
py::object fw_reinforced(const ReinforcedParams& p) {
    return forward(p.self, QX_NAME("_create_reinforced_cross_section"), {p.cross_section, p.name});
}
py::object fw_member(const CreateCheckMember1dParams& p) {
    return forward(p.self, QX_NAME("_create_check_member1d"), {p.name});
}
// Returns the new check section, because forward passes the creator's result back.
py::object fw_section(const CheckSectionParams& p) {
    return forward(p.self, QX_NAME("_add_check_section"), {p.check_member, p.reinf_section, p.description});
}
// Has its own parameter struct because of the star: the optional values are keyword-only here,
// while the creator also accepts them by position.
QX_SIGNATURE(FwMemberDataParams,
             "(self, member: CheckMember, member_type: MemberType, "
             "two_way_slab_type: TwoWaySlabType, *, calculation_setup: CalculationSetup = None, "
             "coeff_kx_for_wmax: float = None, "
             "exposure_class_data: ExposureClassesDataEc2 = None, "
             "creep_coefficient: float = None, relative_humidity: float = None) -> None");
py::object fw_member_data(const FwMemberDataParams& p) {
    // Since the creator takes these by position, the order must stay that of
    // AddMemberDataEc2Params.
    forward(p.self, QX_NAME("_add_member_data_ec2"),
            {p.member, p.member_type, p.two_way_slab_type, p.calculation_setup, p.coeff_kx_for_wmax,
             p.exposure_class_data, p.creep_coefficient, p.relative_humidity});
    return py::none();
}

// Used in the signature of both the creator and the public operation, so their defaults cannot
// drift apart. R, QUARTZITE and PARABOLIC are bare names that concrete_defaults maps to enum
// members. A new parameter also needs a place in MatConcreteParams and in the constructor
// arguments.
#define CONCRETE_ARGS                                                                                     \
    "e_modulus: float = 32800, g_modulus: float = 13667, poisson: float = 0.2, unit_mass: float = 2500, " \
    "specific_heat: float = 0.6, thermal_expansion: float = 1e-05, thermal_conductivity: float = 45, "    \
    "is_default: bool = False, order_in_code: int = 1, thermal_state: ThermalState = None, "              \
    "fck_28: float = None, stone_diameter: float = 0.016, cement_class: ConcCementClass = R, "            \
    "aggregate_type: ConcAggregateType = QUARTZITE, diagram_type: ConcDiagramType = PARABOLIC, "          \
    "silica_fume: bool = False, plain_concrete_diagram: bool = False, dep_params: ConcDependentParams = None"

// The None defaults of fyk, ftk_by_fyk, epsuk and ftk make the creator turn to the tables of the
// grade. The moduli are given before scaling, so 200000 is stored as 2e11.
#define REINFORCEMENT_ARGS                                                                                 \
    "e_modulus: float = 200000, g_modulus: float = 83333, poisson: float = 0.2, unit_mass: float = 7850, " \
    "specific_heat: float = 0.6, thermal_expansion: float = 1e-05, thermal_conductivity: float = 45, "     \
    "is_default: bool = False, order_in_code: int = 1, thermal_state: ThermalState = None, "               \
    "bar_surface: BarSurface = RIBBED, fyk: float = None, ftk_by_fyk: float = None, epsuk: float = None, " \
    "ftk: float = None, class_: ReinfClass = B, type_: ReinfType = BARS, "                                 \
    "fabrication: ReinfFabrication = HOT_ROLLED, diagram_type: ReinfDiagramType = BILINEAR_INCLINED"

const char* const OPEN_MODEL_DOC =
    "This class can be used to construct an Olvinder model, and generate its input XML-file. This file can in "
    "turn be used as input of :class:`OlvinderAnalysis`.\n\n"
    "This builder follows the underlying interface of Olvinder; :class:`Model` may be used instead.\n\n"
    ".. warning:: Whether an input XML file represents a valid model depends on many things, such as the "
    "combination of certain parameters. The OpenModel does not give any guarantees on this. Please validate "
    "your model manually before using it in an automated way.\n\n"
    ":param project_data: project data (default: Olvinder default project data).\n"
    ":param code_settings: code and calculation settings (default: Olvinder default settings).";

}  // namespace

// Supplies the objects for the bare names in CONCRETE_ARGS. The enum classes are read from the
// module, so they must be defined there before init_model runs.
qx::Defaults concrete_defaults(qx::Module& m) {
    return {{"R", m.attr("ConcCementClass").attr("R")},
            {"QUARTZITE", m.attr("ConcAggregateType").attr("QUARTZITE")},
            {"PARABOLIC", m.attr("ConcDiagramType").attr("PARABOLIC")}};
}

// Does the same for the five bare names in REINFORCEMENT_ARGS. Another enum member used as a
// default there needs an entry here.
qx::Defaults reinforcement_defaults(qx::Module& m) {
    return {{"RIBBED", m.attr("BarSurface").attr("RIBBED")},
            {"B", m.attr("ReinfClass").attr("B")},
            {"BARS", m.attr("ReinfType").attr("BARS")},
            {"HOT_ROLLED", m.attr("ReinfFabrication").attr("HOT_ROLLED")},
            {"BILINEAR_INCLINED", m.attr("ReinfDiagramType").attr("BILINEAR_INCLINED")}};
}

// The order matters: _Model comes first because OpenModel derives from it and has its forwarding
// checked against it. Both handles are filled during this call, before any model can be created
// from Python.
void init_model(qx::Module& m) {
    qx::Class model(m, "_Model");
    model.def({"__init__", model_init})
        .property("project_data", project_data)
        .property("code_settings", code_settings)
        .def({"_create_matconcrete_ec2",
              "(self, base_material: ConcreteMaterial, name: str = None, " CONCRETE_ARGS ") -> MatConcreteEc2",
              create_matconcrete_ec2, nullptr, concrete_defaults(m)})
        .def({"_create_matreinforcement_ec2",
              "(self, base_material: ReinforcementMaterial, name: str = None, " REINFORCEMENT_ARGS
              ") -> MatReinforcementEc2",
              create_matreinforcement_ec2, nullptr, reinforcement_defaults(m)})
        .def({"_create_cross_section_component", create_cross_section_component})
        .def({"_create_cross_section_parameter", create_cross_section_parameter})
        .def({"_create_reinforced_cross_section", create_reinforced_cross_section})
        .def({"_create_check_member1d", create_check_member1d})
        .def({"_add_check_section", add_check_section})
        .def({"_add_member_data_ec2", add_member_data_ec2})
        .def(qx::Fn{"generate_xml_input", "(self, *, as_file: bool = False) -> Union[BytesIO, File]",
                    generate_xml_input,
                    "Generates the input file XML representation of the Olvinder model.\n\n"
                    ".. warning:: A generated input file does not guarantee a valid model. Please check your model "
                    "manually before relying on it.\n\n"
                    ":param as_file: return as File object ::version(v13.5.0)\n\n"
                    ":return: File if as_file = True, else BytesIO"}
                 .overloaded(qx::Flag{"as_file", "BytesIO", "File"}))
        .def({"_serialize", "(self) -> dict", serialize});
    model.build();

    // Deriving from JSONEncoder leaves the normal encoding in place and replaces only the hook for
    // unknown objects.
    qx::Class encoder(m, "_EnumEncoder", py::make_tuple(qx::lookup<"json">("JSONEncoder")));
    encoder.doc("To auto-serialize Enum type.").def({"default", encoder_default});
    EnumEncoder_cls = qx::keep(encoder.build());

    // Serves twice below: as the base class and as the owner whose creators def_forwarding
    // inspects.
    py::object Model = m.attr("_Model");
    qx::Class open_model(m, "OpenModel", py::make_tuple(Model));
    open_model.def({"__init__", open_model_init, OPEN_MODEL_DOC});
    // The public signature has a star after name that the creator lacks, so callers must name the
    // material values while forward_all can still pass them by position. The null body is replaced
    // in def_forwarding.
    def_forwarding(open_model, Model, "_create_matconcrete_ec2",
                   {"create_matconcrete_ec2",
                    "(self, base_material: ConcreteMaterial, name: str = None, *, " CONCRETE_ARGS ") -> MatConcreteEc2",
                    nullptr, "Create a material concrete Ec2 object and add it to the model.", concrete_defaults(m)});
    def_forwarding(
        open_model, Model, "_create_matreinforcement_ec2",
        {"create_matreinforcement_ec2",
         "(self, base_material: ReinforcementMaterial, name: str = None, *, " REINFORCEMENT_ARGS
         ") -> MatReinforcementEc2",
         nullptr, "Create a material reinforcement Ec2 object and add it to the model.", reinforcement_defaults(m)});
    // These operations have typed forwarders of their own instead of forward_all. All of them
    // return the created object except add_member_data_ec2, which returns None.
    open_model
        .def({"create_cross_section_component", fw_component,
              "Create a cross-section defined by one or several components and add it to the model.\n\n"
              ":param name: name of the cross-section (default: '')."})
        .def({"create_cross_section_parameter", fw_parameter,
              "Create a cross-section defined by named shape parameters and add it to the model.\n\n"
              "Parameters per cross-section type:\n\n"
              "- O: D\n- RECT: Width, Height\n- TRAPEZOID: H, Bb, Bt\n- IGN: H, Bh, Bs, Ts, Th, Tw\n"
              "- IGH: H, Bh, Bs, Ts, Th, Tw, Bfh, Tfh\n"
              "- BEAM_SHAPE_I_HAUNCH_CHAMFER: Bbf, Hbf, Hbfh, Bw, H, Htfh, Htf, Btf, Bwh\n"
              "- TG: Height, Width, TopFlangeWidth, WallWidth\n"
              "- TTFH: Height, Width, TopFlangeWidth, WallWidth, TopFlangeHaunch\n"
              "- TGREV: Height, Width, TopFlangeWidth, WallWidth\n"
              "- TCHAMFER_1: Height, Width, TopFlangeWidth, WallWidth, TopFlangeHaunch2, WallHaunch2\n"
              "- TCHAMFER_2: Height, Width, TopFlangeWidth, WallWidth, TopFlangeHaunch2, WallHaunch1, WallHaunch2\n"
              "- TWH: Height, Width, TopFlangeWidth, WallWidth, WallHaunch\n"
              "- TTFHREV: Height, Width, TopFlangeWidth, WallWidth, TopFlangeHaunch\n"
              "- TWHREV: Height, Width, TopFlangeWidth, WallWidth, WallHaunch"})
        .def({"create_reinforced_cross_section", fw_reinforced,
              "Create a reinforced cross-section on a cross-section of the model.\n\n"
              ":param name: name of the reinforced cross-section (default: 'R{i}')."})
        .def({"create_check_member1d", fw_member,
              "Create a 1D check member, to be used in :meth:`add_check_section` and :meth:`add_member_data_ec2`."})
        .def({"add_check_section", fw_section,
              "Add a section check on the member. :meth:`add_member_data_ec2` must be called afterwards.\n\n"
              ":param description: description of the section (default: 'S{i}')."})
        .def({"add_member_data_ec2", fw_member_data,
              "Add the Ec2 concrete member data of a member that was added to a check section before.\n\n"
              ":param calculation_setup: calculation control settings (default: Capacity N-M(-M), Shear, "
              "Interaction, Stress limitation, Crack width, Detailing).\n"
              ":param coeff_kx_for_wmax: (Dutch annex only) coefficient kx that increases the limit of the "
              "concrete crack width (default: 1.0).\n"
              ":param exposure_class_data: exposure classes (default: no corrosion).\n"
              ":param creep_coefficient: final value of the creep coefficient (default: calculated by Olvinder).\n"
              ":param relative_humidity: relative humidity [%] (default: 65)."});
    // The constructor registered above reads this handle only when an instance is created, so
    // setting it after the build is early enough.
    OpenModel_cls = qx::keep(open_model.build());
}

}  // namespace olvinder
