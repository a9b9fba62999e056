// Model: the convenience builder that makes materials from a grade and whole members (beam,
// compression member, one-way slab) from a section prototype.
#include "module.h"
#include "qx_signatures.h"

namespace olvinder {

namespace {

// The lists that one member factory grows, one object each.
const char* const MEMBER_LISTS[] = {"_cross_section_list", "_reinforced_cross_section_list", "_check_member_list",
                                    "_check_section_list", "_attribute_list"};

// Assigned at the end of init_builder, once the class exists. Model_init needs it for its super
// call.
py::handle Model_cls;

QX_SIGNATURE(ModelInitParams, "(self, *, project_data: ProjectData = None, code_settings: CodeSettings = None)");
// The super call names Model itself rather than the type of self, so that a Python subclass of
// Model reaches _Model and does not loop back into this function. The two settings are
// keyword-only for the caller but are passed on by position, so their order here must follow that
// of the base initializer.
py::object Model_init(const ModelInitParams& p) {
    qx::super(Model_cls, p.self).attr(QX_NAME("__init__"))(p.project_data, p.code_settings);
    return py::none();
}

QX_SIGNATURE(ConcreteParams,
             "(self, base_material: ConcreteMaterial, name: str = None, *, unit_mass: float = 2500, "
             "fck: float = None, stone_diameter: float = 0.016, cement_class: ConcCementClass = R, "
             "aggregate_type: ConcAggregateType = QUARTZITE, "
             "diagram_type: ConcDiagramType = PARABOLIC, silica_fume: bool = False, "
             "plain_concrete_diagram: bool = False, "
             "dep_params: ConcDependentParams = None) -> MatConcreteEc2");
// Passes the arguments on under the names of the general material factory. One name changes: fck
// becomes fck_28. An fck or dep_params left out travels on as None, so this function derives no
// strength value of its own.
py::object create_concrete_material(const ConcreteParams& p) {
    py::dict kw = keywords({{"unit_mass", p.unit_mass},
                            {"fck_28", p.fck},
                            {"stone_diameter", p.stone_diameter},
                            {"cement_class", p.cement_class},
                            {"aggregate_type", p.aggregate_type},
                            {"diagram_type", p.diagram_type},
                            {"silica_fume", p.silica_fume},
                            {"plain_concrete_diagram", p.plain_concrete_diagram},
                            {"dep_params", p.dep_params}});
    // The base material and the name go by position and the rest by keyword. A name left out is
    // passed as None.
    return call(p.self.attr(QX_NAME("_create_matconcrete_ec2")), py::make_tuple(p.base_material, p.name), kw);
}

QX_SIGNATURE(ReinforcementParams,
             "(self, base_material: ReinforcementMaterial, name: str = None, *, "
             "unit_mass: float = 7850, e_modulus: float = 200000, fyk: float = None, "
             "ftk_by_fyk: float = None, epsuk: float = None, type_: ReinfType = BARS, "
             "bar_surface: BarSurface = RIBBED, class_: ReinfClass = B, "
             "fabrication: ReinfFabrication = HOT_ROLLED, "
             "diagram_type: ReinfDiagramType = BILINEAR_INCLINED) -> MatReinforcementEc2");
// Settles the yield strength and the ratio first, then derives the tensile strength from them, so
// that the three values sent on agree. With fyk = 500 and ftk_by_fyk = 1.08 the result is ftk =
// 540. If the caller gives fyk alone, the ratio is still that of the base material.
py::object create_reinforcement_material(const ReinforcementParams& p) {
    py::object properties = ns[QX_NAME("_MATERIAL_PROPERTIES")];
    // The choice rests on truth, so both None and 0 select the value from the table. The table is
    // consulted just for a missing value: when fyk and ftk_by_fyk are both given, the base
    // material is not looked up in it at all.
    py::object fyk = qx::truthy(p.fyk) ? qx::borrow(p.fyk) : py::object(properties[p.base_material][QX_NAME("fyk")]);
    py::object k = qx::truthy(p.ftk_by_fyk) ? qx::borrow(p.ftk_by_fyk)
                                            : py::object(properties[p.base_material][QX_NAME("ftk_by_fyk")]);
    // Uses the resolved fyk and k, not the raw arguments, either of which may be None.
    py::object ftk = qx::steal(PyNumber_Multiply(fyk.ptr(), k.ptr()));
    py::dict kw = keywords({{"unit_mass", p.unit_mass},
                            {"e_modulus", p.e_modulus},
                            {"fyk", fyk},
                            {"ftk_by_fyk", k},
                            {"ftk", ftk},
                            {"epsuk", p.epsuk},
                            {"type_", p.type_},
                            {"bar_surface", p.bar_surface},
                            {"class_", p.class_},
                            {"fabrication", p.fabrication},
                            {"diagram_type", p.diagram_type}});
    return call(p.self.attr(QX_NAME("_create_matreinforcement_ec2")), py::make_tuple(p.base_material, p.name), kw);
}

// A failure leaves the model as it was: the lists grown before it are cut back to their lengths at
// the start.
QX_SIGNATURE(SectionParams,
             "(self, member_type: MemberType, cs: SectionPrototype1D, material: MatConcrete, "
             "calculation_control: CalculationSetup = None, name: str = None, rcs_name: str = None, "
             "exposure_classes: ExposureClassesDataEc2 = None, coeff_kx: float = None, "
             "creep_coefficient: float = None, relative_humidity: float = None, *, "
             "design_member_name: str = None) -> Tuple[ReinforcedCrossSection, CheckSection]");
// Builds the chain behind one member: cross-section, reinforced cross-section, check member, check
// section and finally the member data. Each step takes objects returned by earlier ones, so the
// order is fixed. The caller gets the reinforced cross-section, to which bars are added, and the
// check section, in that order; make_member unpacks them by position.
py::object create_1d_section(const SectionParams& p) {
    py::handle self = p.self;
    // Each entry keeps an owned reference to the list object together with its length at the
    // start, so the cleanup works on the very lists measured here.
    std::vector<std::pair<py::object, Py_ssize_t>> lengths;
    // This runs before the try block because nothing has been added yet: if an attribute is
    // missing, the error leaves the model untouched. A further list that the steps below come to
    // grow must be added to MEMBER_LISTS, or a failure would leave its new object behind.
    for (const char* name : MEMBER_LISTS) {
        py::object list = self.attr(name);
        Py_ssize_t n = py::len(list);
        lengths.emplace_back(list, n);
    }
    try {
        py::object css;
        // A GeneralShape is described by an outline with openings and becomes a cross-section with
        // one component. The other prototypes carry a shape type with named parameters and take
        // the parametric route.
        if (py::isinstance(p.cs, ns[QX_NAME("GeneralShape")])) {
            // Two calls are needed: the cross-section is created first and then receives its
            // component. If the second call fails, for example on the outline, the first has
            // already added its object, which the catch block removes.
            css = self.attr(QX_NAME("_create_cross_section_component"))();
            css.attr(QX_NAME("create_component"))(p.cs.attr(QX_NAME("_outline")), p.material,
                                                  py::arg("openings") = p.cs.attr(QX_NAME("_openings")));
        } else {
            py::object type = p.cs.attr(QX_NAME("_type"));
            py::object parameters = p.cs.attr(QX_NAME("_parameters"));
            // The parameters are copied into a fresh dict, so the prototype's own mapping is not
            // handed to the call and the same prototype can be used for several members.
            py::dict kwargs;
            for (auto item : parameters.attr(QX_NAME("items"))()) {
                auto pair = py::reinterpret_borrow<py::tuple>(item);
                qx::set_item(kwargs, pair[0], pair[1]);
            }
            // The parameter names become keyword arguments, so they must be names that
            // _create_cross_section_parameter accepts.
            css = call(self.attr(QX_NAME("_create_cross_section_parameter")),
                       py::make_tuple(type, p.material, py::none()), kwargs);
        }
        py::object rcs = self.attr(QX_NAME("_create_reinforced_cross_section"))(css, p.rcs_name);
        py::object member = self.attr(QX_NAME("_create_check_member1d"))(p.design_member_name);
        py::object section = self.attr(QX_NAME("_add_check_section"))(member, rcs, p.name);
        // Several names change on the way: calculation_control becomes calculation_setup, coeff_kx
        // becomes coeff_kx_for_wmax and exposure_classes becomes exposure_class_data. Values left
        // out are passed as None instead of being dropped.
        py::dict kw;
        kw[QX_NAME("calculation_setup")] = p.calculation_control;
        kw[QX_NAME("coeff_kx_for_wmax")] = p.coeff_kx;
        kw[QX_NAME("exposure_class_data")] = p.exposure_classes;
        kw[QX_NAME("creep_coefficient")] = p.creep_coefficient;
        kw[QX_NAME("relative_humidity")] = p.relative_humidity;
        // SLAB is passed as the two-way slab type whatever the member type is, for beams and
        // columns as well. The distinction between members lies in p.member_type.
        call(self.attr(QX_NAME("_add_member_data_ec2")),
             py::make_tuple(member, p.member_type, ns[QX_NAME("TwoWaySlabType")].attr(QX_NAME("SLAB"))), kw);
        return py::make_tuple(rcs, section);
    } catch (py::error_already_set& e) {
        // Cutting from the end is correct as long as the steps above append. A list of length 3
        // that has grown to 4 loses the slice from 3 to 4, and a list that has not grown is
        // skipped. The error being handled is already held by the caught exception, so clearing
        // the Python error state here drops just the errors of the cleanup itself.
        for (auto& [list, n] : lengths) {
            // PyObject_Length returns -1 on failure. As n is never negative, the deletion is then
            // skipped and the error is cleared two lines down.
            Py_ssize_t now = PyObject_Length(list.ptr());
            // A failed deletion is swallowed on purpose: the remaining lists are still cut back,
            // and the caller sees the error that started the cleanup rather than one from it.
            if (now > n && PySequence_DelSlice(list.ptr(), n, now) < 0) PyErr_Clear();
            if (now < 0) PyErr_Clear();
        }
        // Rethrows the original exception, so the caller gets the same Python type, message and
        // traceback as without the cleanup.
        throw;
    }
}

QX_PARAMS(MemberParams, self, cs, material, calculation_control, name, rcs_name, design_member_name, exposure_classes,
          coeff_kx, creep_coefficient, relative_humidity);
// Common path of the three public factories. The first name selects a value of MemberType, and the
// second the class in ns that wraps the result. Both are looked up at run time, so a misspelt name
// fails when the method is called.
py::object make_member(const MemberParams& p, const qx::Name& member_type, const qx::Name& handle) {
    // These ten values are matched by position to SectionParams, whose order differs from that of
    // MemberParams: there design_member_name stands before exposure_classes. It is keyword-only in
    // the section signature and therefore travels in kw.
    py::tuple args =
        py::make_tuple(ns[QX_NAME("MemberType")].attr(member_type), p.cs, p.material, p.calculation_control, p.name,
                       p.rcs_name, p.exposure_classes, p.coeff_kx, p.creep_coefficient, p.relative_humidity);
    py::dict kw;
    kw[QX_NAME("design_member_name")] = p.design_member_name;
    // The call goes through the attribute on self and not straight to the C++ function, so a
    // Python subclass that overrides _create_1d_section is respected.
    py::object result = call(p.self.attr(QX_NAME("_create_1d_section")), args, kw);
    // The result must have two items, the reinforced cross-section and the check section. The
    // handle class receives them in that same order.
    std::vector<py::object> items = qx::unpack(result, 2);
    return ns[handle](items[0], items[1]);
}

py::object create_beam(const MemberParams& p) { return make_member(p, QX_NAME("BEAM"), QX_NAME("Beam")); }
// The enumeration value and the handle class have different names here: the member type is COLUMN,
// while the caller gets a CompressionMember.
py::object create_compression_member(const MemberParams& p) {
    return make_member(p, QX_NAME("COLUMN"), QX_NAME("CompressionMember"));
}
// The one-way slab is entered in the model as BEAM_SLAB, which sets it apart from the plain BEAM
// of create_beam although both follow the same path.
py::object create_one_way_slab(const MemberParams& p) {
    return make_member(p, QX_NAME("BEAM_SLAB"), QX_NAME("OneWaySlab"));
}

// The argument must be a string literal, because it is joined to the text at compile time. The
// three factories share the parameter list, which has to agree with the names in MemberParams.
// Whatever follows material is keyword-only, so new options can be inserted without breaking
// callers.
#define MEMBER_SIGNATURE(result)                                                                                 \
    "(self, cs: SectionPrototype1D, material: MatConcrete, *, calculation_control: CalculationSetup = None, "    \
    "name: str = None, rcs_name: str = None, design_member_name: str = None, "                                   \
    "exposure_classes: ExposureClassesDataEc2 = None, coeff_kx: float = None, creep_coefficient: float = None, " \
    "relative_humidity: float = None) -> " result

// The argument is the opening sentence, again a string literal. The parameter text is shared, so
// an edit here changes the help of all three factories.
#define MEMBER_DOC(first)                                                                                     \
    first                                                                                                     \
        "\n\n"                                                                                                \
        ":param cs: Cross-section prototype.\n"                                                               \
        ":param material: Material for the cross-section (created by :meth:`~.create_concrete_material`).\n"  \
        ":param calculation_control: Calculation control settings (default: Capacity N-M(-M), Shear, "        \
        "Interaction, Stress Limitation, Crack width, Detailing).\n"                                          \
        ":param name: Name of the cross-section (default: 'S{i}').\n"                                         \
        ":param rcs_name: Name of the reinforced cross-section (default: 'R{i}').\n"                          \
        ":param design_member_name: Name of the design member (default: 'M {i}'). ::version(v14.6.0)\n"       \
        ":param exposure_classes: Corrosion exposure classes (default: no corrosion).\n"                      \
        ":param coeff_kx: (Dutch annex only) Coefficient k_x acc. 7.3.1 (default: 1.0).\n"                    \
        ":param creep_coefficient: Final value of the creep coefficient (default: calculated by Olvinder).\n" \
        ":param relative_humidity: Percentage of relative humidity (default: 65)."

// Attached to __init__ in init_builder, where it documents the class as a whole together with its
// two parameters.
const char* const MODEL_DOC =
    "This class can be used to construct an Olvinder model, and generate its input XML-file. This file can in "
    "turn be used as input of :class:`OlvinderAnalysis`. Alternatively, :class:`OpenModel` can be used.\n\n"
    ".. warning:: Whether an input XML file represents a valid model depends on many things, such as the "
    "combination of certain parameters. The Model does not give any guarantees on this. Please validate your "
    "model manually before using it in an automated way.\n\n"
    "Example::\n\n"
    "    model = Model()  # or Model(project_data=ProjectData(...), code_settings=CodeSettings(...))\n"
    "    concrete = model.create_concrete_material(ConcreteMaterial.C30_37)\n"
    "    steel = model.create_reinforcement_material(ReinforcementMaterial.B_500B)\n"
    "    beam = model.create_beam(RectSection(0.5, 1.0), concrete)\n"
    "    beam.create_bar((-0.2, -0.45), 0.016, steel)\n"
    "    beam.create_bar((0.2, -0.45), 0.016, steel)\n"
    "    beam.create_extreme(frequent=LoadingSLS(ResultOfInternalForces(N=-1e5, My=2e5)),\n"
    "                        fundamental=LoadingULS(ResultOfInternalForces(N=-1e5, My=2e5)))\n"
    "    input_xml = model.generate_xml_input()\n\n"
    "Members documented with the class: :attr:`project_data`, :attr:`code_settings`, "
    ":meth:`generate_xml_input`.\n\n"
    ":param project_data: Project data (default: Olvinder default project data).\n"
    ":param code_settings: Code and calculation settings (default: Olvinder default settings).";

}  // namespace

// The signatures of the two material factories write their defaults as bare names such as R or
// HOT_ROLLED. The matching Defaults objects are prepared first and handed to def with the method
// they belong to; swapping the two would pair a signature with the wrong names.
void init_builder(qx::Module& m) {
    qx::Defaults concrete = concrete_defaults(m), reinforcement = reinforcement_defaults(m);
    // The base class is fetched from the module, so _Model must have been added to m before this
    // function runs. Otherwise the attribute lookup raises.
    qx::Class c(m, "Model", py::make_tuple(m.attr("_Model")));
    // Methods whose parameter struct comes from QX_SIGNATURE are registered without signature
    // text, as _create_1d_section shows. The three member factories share MemberParams, which has
    // names alone, and so pass MEMBER_SIGNATURE with their own return type.
    c.def({"__init__", Model_init, MODEL_DOC})
        .def({"create_concrete_material", create_concrete_material,
              "Create a concrete material, to be used in :meth:`create_beam` and similar methods.\n\n"
              ":param base_material: Olvinder base material to start with.\n"
              ":param name: Name of the material (default: base_material name).\n"
              ":param unit_mass: Unit mass [kg/m3] (default: 2500 kg/m3).\n"
              ":param fck: Characteristic compressive cylinder strength of concrete at 28 days [MPa] "
              "(default: base_material fck).\n"
              ":param stone_diameter: Aggregate size (default: 16 mm).\n"
              ":param cement_class: Cement class (default: R).\n"
              ":param aggregate_type: Aggregate type (default: Quartzite).\n"
              ":param diagram_type: Type of stress-strain diagram for ULS calculation (default: Parabolic).\n"
              ":param silica_fume: Contains silica fume (default: False) (EN 1992-2:2008-07 only).\n"
              ":param plain_concrete_diagram: Stress strain diagram with tension part (default: False).\n"
              ":param dep_params: Collection of dependent parameters (default: calculated from fck).",
              concrete})
        .def({"create_reinforcement_material", create_reinforcement_material,
              "Create a reinforcement material, to be used for the bars of a member: :meth:`Member.create_bar`, "
              ":meth:`Member.create_bar_layer` and :meth:`Member.create_stirrup`.\n\n"
              ":param base_material: Olvinder base material to start with.\n"
              ":param name: Name of the material (default: base_material name).\n"
              ":param unit_mass: Unit mass [kg/m3] (default: 7850 kg/m3).\n"
              ":param e_modulus: Young's modulus [MPa] (default: 200000 MPa).\n"
              ":param fyk: Characteristic yield strength of reinforcement (default: base_material fyk).\n"
              ":param ftk_by_fyk: factor k = ratio ftk / fyk (default: base_material k).\n"
              ":param epsuk: Characteristic strain of reinforcement at maximum load - εuk [x 1e-4].\n"
              ":param type_: Type of reinforcement (default: Bars).\n"
              ":param bar_surface: Bar surface (default: Ribbed).\n"
              ":param class_: Class of reinforcement (default: B).\n"
              ":param fabrication: Fabrication of reinforcement (default: Hot rolled).\n"
              ":param diagram_type: Type of material diagram (default: Bilinear with an inclined top branch).",
              reinforcement})
        .def({"_create_1d_section", create_1d_section})
        .def({"create_beam", MEMBER_SIGNATURE("Beam"), create_beam, MEMBER_DOC("Create a beam section.")})
        .def({"create_compression_member", MEMBER_SIGNATURE("CompressionMember"), create_compression_member,
              MEMBER_DOC("Create a compression member section.")})
        .def({"create_one_way_slab", MEMBER_SIGNATURE("OneWaySlab"), create_one_way_slab,
              MEMBER_DOC("Create a one-way slab member section.")});
    // The class exists only after build, so the handle is stored last. No Model can be created
    // earlier, which means Model_init does not meet an empty handle.
    Model_cls = qx::keep(c.build());
}

}  // namespace olvinder
