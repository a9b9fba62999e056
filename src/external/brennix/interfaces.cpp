// The interface base with the container protocol that every creating interface shares, and the
// interfaces of the model's geometry: references, materials, nodes, cross-sections, lines and
// beams, domains.
#include "module.h"
#include "qx_signatures.h"

namespace brennix {
namespace {

// _Interface

py::object Interface_init(const qx::Self& p) {
    // The creating methods depend on both attributes: record writes to `_instructions`, while
    // next_id counts `_objects` and keep_handle appends to it. A subclass with its own `__init__`
    // has to run this one first.
    p.self.attr(QX_NAME("_instructions")) = ns[QX_NAME("_InstructionList")]();
    p.self.attr(QX_NAME("_objects")) = py::list();
    return {};
}

// The result comes from the recorded instructions alone; the handles in `_objects` are not
// consulted.
py::object Interface_serialize(const qx::Self& p) {
    return p.self.attr(QX_NAME("_instructions")).attr(QX_NAME("serialize"))();
}

// The container protocol over `_objects`, with the list's own results and errors.
QX_SIGNATURE(ContainerContainsParams, "(self, o: object) -> bool");
// Membership follows Python list rules, so an element matches by identity or by equality.
py::object Container_contains(const ContainerContainsParams& p) {
    return py::bool_(qx::contains(p.self.attr(QX_NAME("_objects")), p.o));
}

QX_PARAMS(ContainerGetitemParams, self, i);
// The index goes to the list untouched, so negative indexes and slices work as they do there.
// Positions start at 0 but ids at 1: the handle with id 1 is at index 0.
py::object Container_getitem(const ContainerGetitemParams& p) {
    return qx::steal(PyObject_GetItem(p.self.attr(QX_NAME("_objects")).ptr(), p.i.ptr()));
}

// The abstract members of the protocol on `_Interface`, one per signature.
template <class Params>
py::object abstract_operation(const Params&) {
    // The Python error has to be set first, because error_already_set picks up the pending error
    // when it is constructed.
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

// This is the live iterator of the list, not one over a copy, so handles appended during a loop
// are visited too.
py::object Container_iter(const qx::Self& p) {
    return qx::steal(PyObject_GetIter(p.self.attr(QX_NAME("_objects")).ptr()));
}

py::object Container_len(const qx::Self& p) {
    Py_ssize_t n = py::len(p.self.attr(QX_NAME("_objects")));
    return py::int_(n);
}

// ReferenceInterface

// `_<Kind>(next id, *values)`, added through `_add_reference`.
py::object new_reference(py::handle self, const qx::Name& kind, std::initializer_list<py::handle> values) {
    // One slot more than the values, because the id goes in front. For create_point(1, 2, 3) as
    // the first reference the arguments are (1, 1, 2, 3).
    py::tuple args(values.size() + 1);
    // The id is taken before `_add_reference` appends the object, so it equals the position the
    // reference will have in `_objects`, plus one.
    args[0] = next_id(self);
    size_t i = 1;
    for (py::handle v : values) args[i++] = v;
    py::object reference = ns[kind](*args);
    // This call records the instruction and also stores the handle, so nothing here may call
    // record or keep_handle again; the reference would then be stored twice and later ids would
    // shift.
    self.attr(QX_NAME("_add_reference"))(reference);
    return reference;
}

// Shared by create_vector and create_axis, which take the same arguments and differ in the class
// they construct.
QX_SIGNATURE(TwoPointsParams,
             "(self, point_1: Tuple[float, float, float], "
             "point_2: Tuple[float, float, float]) -> Reference");
QX_SIGNATURE(ThreePointsParams,
             "(self, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float], "
             "point_3: Tuple[float, float, float]) -> Reference");
QX_SIGNATURE(AngleParams, "(self, angle: float) -> Reference");

QX_SIGNATURE(ReferencesCreatePointParams, "(self, x: float, y: float, z: float) -> Reference");
py::object References_create_point(const ReferencesCreatePointParams& p) {
    return new_reference(p.self, QX_NAME("_ReferencePoint"), {p.x, p.y, p.z});
}
py::object References_create_vector(const TwoPointsParams& p) {
    return new_reference(p.self, QX_NAME("_ReferenceVector"), {p.point_1, p.point_2});
}
py::object References_create_axis(const TwoPointsParams& p) {
    return new_reference(p.self, QX_NAME("_ReferenceAxis"), {p.point_1, p.point_2});
}
// The points are passed in the order given, and their content is not checked here.
py::object References_create_plane(const ThreePointsParams& p) {
    return new_reference(p.self, QX_NAME("_ReferencePlane"), {p.point_1, p.point_2, p.point_3});
}
py::object References_create_angle(const AngleParams& p) {
    return new_reference(p.self, QX_NAME("_ReferenceAngle"), {p.angle});
}

QX_SIGNATURE(AddReferenceParams, "(self, reference: Reference) -> None");
// Takes a finished reference, whatever its kind: the type and the data are read from the object
// itself, so a new kind needs `_type` and `_serialize` but no change here.
py::object References_add_reference(const AddReferenceParams& p) {
    py::handle reference = p.reference;
    py::object type = value_of(reference.attr(QX_NAME("_type")));
    // Serializing comes before record and keep_handle, so an error raised in it leaves both the
    // instructions and `_objects` as they were.
    py::object data = reference.attr(QX_NAME("_serialize"))();
    py::dict parameters =
        dict({{QX_NAME("Item"), dict({{QX_NAME("ReferenceType"), type}, {QX_NAME("ReferenceData"), data}})}});
    record(p.self, "Add", parameters);
    // The list receives the caller's own object, which is the one new_reference returns to the
    // user.
    keep_handle(p.self, qx::borrow(p.reference));
    return {};
}

// MaterialInterface

QX_SIGNATURE(CatalogParams, "(self, name: str, national_design_code: Material.DesignCode) -> Material");
// The name is passed on without unique_name, so adding the same catalog material twice records two
// instructions and gives two handles with different ids.
py::object Materials_add_from_catalog(const CatalogParams& p) {
    py::dict parameters = dict({{QX_NAME("NationalDesignCode"), value_of(p.national_design_code)},
                                {QX_NAME("MaterialName"), qx::borrow(p.name)}});
    record(p.self, "AddFromCatalog", parameters);
    // next_id is evaluated as an argument, before keep_handle appends, so the first material gets
    // id 1.
    return keep_handle(p.self, ns[QX_NAME("Material")](next_id(p.self), p.name));
}

// The x-direction value where a direction-dependent one is None.
py::object or_x(py::handle value, py::handle x) { return qx::borrow(value.is_none() ? x : value); }

// Everything after self is keyword-only, which lets required values such as nu_x follow optional
// ones such as e_z. The y and z values default to None so that an omitted one can be told from an
// explicit zero.
QX_SIGNATURE(ConcreteParams,
             "(self, *, e_x: float, e_y: float = None, e_z: float = None, nu_x: float, "
             "nu_y: float = None, nu_z: float = None, alpha_x: float = 0.0, alpha_y: float = None, "
             "alpha_z: float = None, rho: float, f_ck: float, gamma_c: float, alpha_cc: float, "
             "phi_t: float = 0.0, material_code: str = None, name: str = None) -> Material");
// Omitted y and z values fall back to the x value, but an explicit zero is kept: with nu_x=0.2,
// nu_y=None and nu_z=0.0 the instruction holds Nux 0.2, Nuy 0.2 and Nuz 0.0. The same holds for
// the moduli and the expansion coefficients.
py::object Materials_create_concrete_eurocode(const ConcreteParams& p) {
    // Taken once and used twice, as the default name and as the id of the handle, so an unnamed
    // material with id 2 is called "2".
    py::object id = next_id(p.self);
    // Resolved before anything is recorded; a duplicate name raises here and leaves the interface
    // unchanged.
    py::object name = unique_name(p.self, p.name, id, "Material");
    // The keys, including their spelling, are the field names of the recorded instruction and are
    // independent of the Python argument names: alpha_x is written as Alfax and phi_t as Fit.
    py::dict parameters = dict({
        {QX_NAME("NationalDesignName"), py::str("")},
        {QX_NAME("MaterialDesignName"), truthy(p.material_code) ? qx::borrow(p.material_code) : py::str("")},
        {QX_NAME("Name"), name},
        {QX_NAME("FillColour"), py::int_(0)},
        {QX_NAME("ContourColour"), py::int_(0)},
        {QX_NAME("Ex"), qx::borrow(p.e_x)},
        {QX_NAME("Ey"), or_x(p.e_y, p.e_x)},
        {QX_NAME("Ez"), or_x(p.e_z, p.e_x)},
        {QX_NAME("Nux"), qx::borrow(p.nu_x)},
        {QX_NAME("Nuy"), or_x(p.nu_y, p.nu_x)},
        {QX_NAME("Nuz"), or_x(p.nu_z, p.nu_x)},
        {QX_NAME("Alfax"), qx::borrow(p.alpha_x)},
        {QX_NAME("Alfay"), or_x(p.alpha_y, p.alpha_x)},
        {QX_NAME("Alfaz"), or_x(p.alpha_z, p.alpha_x)},
        {QX_NAME("Rho"), qx::borrow(p.rho)},
        {QX_NAME("Fck"), qx::borrow(p.f_ck)},
        {QX_NAME("GammaC"), qx::borrow(p.gamma_c)},
        {QX_NAME("Alfacc"), qx::borrow(p.alpha_cc)},
        {QX_NAME("Fit"), qx::borrow(p.phi_t)},
    });
    record(p.self, "AddConcrete_EuroCode", parameters);
    // The handle gets the resolved name, not p.name, so that later calls of unique_name compare
    // against the name that was really recorded.
    return keep_handle(p.self, ns[QX_NAME("Material")](id, name));
}

// NodeInterface

QX_SIGNATURE(NodesCreateParams, "(self, x: float, y: float, z: float) -> Node");
// The instruction holds coordinates but no id. Other instructions, such as the one for a line,
// refer to the node through the id of the handle, so each recorded node needs exactly one handle,
// in the same order. Two nodes at the same position are not merged.
py::object Nodes_create(const NodesCreateParams& p) {
    py::dict parameters =
        dict({{QX_NAME("x"), qx::borrow(p.x)}, {QX_NAME("y"), qx::borrow(p.y)}, {QX_NAME("z"), qx::borrow(p.z)}});
    record(p.self, "Add", parameters);
    return keep_handle(p.self, ns[QX_NAME("Node")](next_id(p.self), p.x, p.y, p.z));
}

// CrossSectionInterface

py::object new_cross_section(py::handle self, py::handle name_arg, const char* function,
                             std::initializer_list<Item> shape) {
    // Common path for all shapes: take the id, settle the name, record, then store the handle. The
    // id must be read before the handle is stored, and the name must be settled before recording
    // so that a duplicate leaves no trace.
    py::object id = next_id(self);
    py::object name = unique_name(self, name_arg, id, "Cross-section");
    py::dict parameters = dict({{QX_NAME("Name"), name}});
    // The shape fields are added after Name. They go into the same dict, so a shape field called
    // Name would overwrite the resolved name.
    for (const Item& i : shape) qx::set_item(parameters, py::str(i.first), i.second);
    record(self, function, parameters);
    return keep_handle(self, ns[QX_NAME("CrossSection")](id, name));
}

// OTHER in the signature is a symbol, not text; init_interfaces supplies the enum member it stands
// for when it registers the method.
QX_SIGNATURE(RectangularParams,
             "(self, width: float, height: float, *, process: CrossSection.Process = OTHER, "
             "name: str = None) -> CrossSection");
// The instruction gets the value of the process member, while width and height are passed on as
// given, without a range check.
py::object CrossSections_create_rectangular(const RectangularParams& p) {
    return new_cross_section(p.self, p.name, "AddRectangular",
                             {{QX_NAME("b"), qx::borrow(p.width)},
                              {QX_NAME("h"), qx::borrow(p.height)},
                              {QX_NAME("Process"), value_of(p.process)}});
}

QX_SIGNATURE(CircularParams, "(self, diameter: float, *, name: str = None) -> CrossSection");
// Uses the same path as the rectangle, so names must be unique across both shapes: a circle cannot
// take the name of an existing rectangle.
py::object CrossSections_create_circular(const CircularParams& p) {
    return new_cross_section(p.self, p.name, "AddCircle", {{QX_NAME("d"), qx::borrow(p.diameter)}});
}

// LineInterface

py::object Lines_init(const qx::Self& p) {
    // This `__init__` replaces the inherited one, so the base has to be called explicitly; without
    // it `_instructions` and `_objects` would not exist and the first create would fail.
    ns[QX_NAME("_Interface")].attr(QX_NAME("__init__"))(p.self);
    // Maps a line id to the member made from that line. It is separate from `_objects`, so members
    // do not affect the numbering of lines.
    p.self.attr(QX_NAME("_members")) = py::dict();
    return {};
}

// A line instruction carries both a circle arc and an ellipse arc, and no method here takes an
// ellipse, so this part is filled with zeros. Points use integer zeros and the scalar fields
// floats.
py::dict ellipse_arc() {
    py::dict integer_zero =
        dict({{QX_NAME("x"), py::int_(0)}, {QX_NAME("y"), py::int_(0)}, {QX_NAME("z"), py::int_(0)}});
    // Center and NormalVector get separate dicts, so changing one later would not change the
    // other.
    return dict({{QX_NAME("Center"), integer_zero},
                 {QX_NAME("NormalVector"),
                  dict({{QX_NAME("x"), py::int_(0)}, {QX_NAME("y"), py::int_(0)}, {QX_NAME("z"), py::int_(0)}})},
                 {QX_NAME("Alfa"), py::float_(0.0)},
                 {QX_NAME("Ratio"), py::float_(0.0)},
                 {QX_NAME("StartAlfa"), py::float_(0.0)},
                 {QX_NAME("EndAlfa"), py::float_(0.0)}});
}

QX_SIGNATURE(LinesCreateParams, "(self, start_node: Node, end_node: Node, circle_arc: CircleArc = None) -> Line");
// The instruction has the same shape for straight and curved lines; GeomType tells them apart, and
// the arc data of a straight line is a zero-filled placeholder.
py::object Lines_create(const LinesCreateParams& p) {
    // Tests for None and not for truth, so any object passed as circle_arc selects the arc type.
    bool arc_given = !p.circle_arc.is_none();
    py::object arc = arc_given
                         ? qx::borrow(p.circle_arc)
                         : ns[QX_NAME("CircleArc")](py::make_tuple(0.0, 0.0, 0.0), py::make_tuple(0.0, 0.0, 0.0), 0.0);
    // Must depend on the same flag as the arc above, or a placeholder would be recorded as a real
    // arc.
    py::object geom_type =
        ns[QX_NAME("Line")].attr(QX_NAME("_GeomType")).attr(arc_given ? "CIRCLE_ARC" : "STRAIGHT_LINE");
    py::dict parameters = dict({
        {QX_NAME("StartNode"), id_of(p.start_node)},
        {QX_NAME("EndNode"), id_of(p.end_node)},
        {QX_NAME("GeomType"), value_of(geom_type)},
        {QX_NAME("GeomData"),
         dict({{QX_NAME("CircleArc"), arc.attr(QX_NAME("_serialize"))()}, {QX_NAME("EllipseArc"), ellipse_arc()}})},
    });
    record(p.self, "Add", parameters);
    // The line also receives this interface, besides its id and its two nodes. As elsewhere,
    // next_id runs before the handle is appended.
    return keep_handle(p.self, ns[QX_NAME("Line")](next_id(p.self), p.self, p.start_node, p.end_node));
}

QX_SIGNATURE(LinesSplitByNumberParams, "(self, line: Line, n: int) -> None");
// Records the split and nothing more: `_objects` keeps the single handle of the original line, no
// handles are made for the parts, and the next line id does not change.
py::object Lines_split_by_number(const LinesSplitByNumberParams& p) {
    record(p.self, "SplitByN", dict({{QX_NAME("N"), qx::borrow(p.n)}, {QX_NAME("LineIndex"), id_of(p.line)}}));
    return {};
}

QX_SIGNATURE(LinesDefineAsBeamParams,
             "(self, line: Line, material: Material, css_start: CrossSection, "
             "css_end: CrossSection = None, *, "
             "local_z_reference: Reference = None) -> Member");
// The member belongs to an existing line, so no new id is drawn and `_objects` does not grow; the
// instruction identifies the beam by LineIndex.
py::object Lines_define_as_beam(const LinesDefineAsBeamParams& p) {
    // Read once because it may serve both ends: a beam with css_start id 2 and no css_end is
    // recorded with start 2 and end 2.
    py::object start = id_of(p.css_start);
    py::dict parameters = dict({
        {QX_NAME("MaterialIndex"), id_of(p.material)},
        {QX_NAME("StartCrossSectionIndex"), start},
        {QX_NAME("EndCrossSectionIndex"), p.css_end.is_none() ? start : id_of(p.css_end)},
        {QX_NAME("StartEccentricity"), zero_point()},
        {QX_NAME("EndEccentricity"), zero_point()},
        {QX_NAME("LineIndex"), id_of(p.line)},
    });
    // Done before DefineAsBeam is recorded, so a reference that is not a vector raises while the
    // beam is still undefined. The call goes through the Python attribute, so a subclass can
    // override it.
    if (!p.local_z_reference.is_none()) p.self.attr(QX_NAME("_set_reference"))(p.line, p.local_z_reference);
    record(p.self, "DefineAsBeam", parameters);
    py::object member =
        ns[QX_NAME("Member")](p.line, ns[QX_NAME("Member")].attr(QX_NAME("_Type")).attr(QX_NAME("BEAM")));
    // Keyed by line id, so defining the same line again replaces the earlier member here, although
    // both instructions stay recorded.
    qx::set_item(p.self.attr(QX_NAME("_members")), id_of(p.line), member);
    return member;
}

QX_SIGNATURE(LinesSetReferenceParams, "(self, line: Line, reference: Reference) -> None");
// Accepts instances of `_ReferenceVector` and its subclasses; a point, axis, plane or angle
// reference raises ModelError before anything is written.
py::object Lines_set_reference(const LinesSetReferenceParams& p) {
    bool vector = py::isinstance(p.reference, ns[QX_NAME("_ReferenceVector")]);
    if (!vector) model_error("reference must be of type 'vector'");
    py::dict value = dict({{QX_NAME("ReferenceIndex"), id_of(p.reference)}, {QX_NAME("LineIndex"), id_of(p.line)}});
    // Written with add_property under the key "Reference", unlike the creating calls, which go
    // through add_function.
    p.self.attr(QX_NAME("_instructions")).attr(QX_NAME("add_property"))("Reference", value);
    return {};
}

// DomainInterface

QX_SIGNATURE(DomainsCreateParams,
             "(self, lines: List[Line], *, surface_type: Domain.SurfaceType, thickness: float, "
             "material: Material) -> Domain");
// The line ids are written in the order of the list. That the lines form a closed loop is asked of
// the caller in the method's documentation and is not checked here.
py::object Domains_create(const DomainsCreateParams& p) {
    // Thickness, surface type and material come from the caller; the other attributes are fixed
    // defaults, with float zeros for ElasticFoundation and Resistance and integer zeros for
    // NonLinearity.
    py::dict attributes = dict({
        {QX_NAME("Thickness"), qx::borrow(p.thickness)},
        {QX_NAME("SurfaceType"), value_of(p.surface_type)},
        {QX_NAME("RefZId"), py::int_(0)},
        {QX_NAME("RefXId"), py::int_(0)},
        {QX_NAME("MaterialId"), id_of(p.material)},
        {QX_NAME("ElasticFoundation"), zero_point()},
        {QX_NAME("NonLinearity"),
         dict({{QX_NAME("x"), py::int_(0)}, {QX_NAME("y"), py::int_(0)}, {QX_NAME("z"), py::int_(0)}})},
        {QX_NAME("Resistance"), zero_point()},
        {QX_NAME("Characteristics"), py::int_(0)},
    });
    record(p.self, "Add", dict({{QX_NAME("LineIds"), ids(p.lines)}, {QX_NAME("SurfaceAttr"), attributes}}));
    // The domain also gets this interface, and its id is the count of domains so far plus one.
    return keep_handle(p.self, ns[QX_NAME("Domain")](next_id(p.self), p.self));
}

// A value that is given and not zero, else 0.0; and the flag 1 when given at all.
py::object given_value(py::handle v) { return !v.is_none() && truthy(v) ? qx::borrow(v) : py::float_(0.0); }
// Works as a pair with given_value, so that an explicit zero differs from an omitted value: None
// gives flag 0 and value 0.0, 0 gives flag 1 and value 0.0, and 0.5 gives flag 1 and value 0.5.
py::object given_flag(py::handle v) { return py::int_(v.is_none() ? 0 : 1); }

QX_SIGNATURE(MeshOnDomainsParams,
             "(self, domains: List[Domain], mesh_geometry: Domain.MeshGeometry, "
             "mesh_size: float, *, mesh_type: Domain.MeshType = UNIFORM, "
             "fit_to_point_loads: float = None, fit_to_line_loads: float = None, "
             "fit_to_surface_loads: float = None, quad_mesh_quality: int = 2) -> None");
// The quality is checked first, so a bad value raises before any instruction is recorded. Meshing
// creates no handle; the instruction names its domains by id.
py::object Domains_generate_mesh_on_domains(const MeshOnDomainsParams& p) {
    py::object quality = qx::borrow(p.quad_mesh_quality);
    py::int_ one(1), six(6);
    // A value that cannot be ordered against an integer, such as a string, makes the comparison
    // return -1, and Python's own TypeError is passed on in place of a ModelError.
    int low = PyObject_RichCompareBool(quality.ptr(), one.ptr(), Py_LT);
    if (low < 0) throw py::error_already_set();
    // The upper bound is tested just when the lower one passed. Both bounds are inclusive: 0 stops
    // at the first test, 1 and 6 pass both, and 7 fails the second.
    int high = low ? 0 : PyObject_RichCompareBool(quality.ptr(), six.ptr(), Py_GT);
    if (high < 0) throw py::error_already_set();
    if (low || high) model_error("'quad_mesh_quality' must be in range 1-6");
    // Each of the three fit options takes two fields, a flag and a value, which must be filled
    // from the same argument to stay consistent.
    py::dict mesh = dict({
        {QX_NAME("MeshSize"), qx::borrow(p.mesh_size)},
        {QX_NAME("MeshType"), value_of(p.mesh_type)},
        {QX_NAME("IsFitToPointLoad"), given_flag(p.fit_to_point_loads)},
        {QX_NAME("FitToPointLoadValue"), given_value(p.fit_to_point_loads)},
        {QX_NAME("IsFitToLineLoad"), given_flag(p.fit_to_line_loads)},
        {QX_NAME("FitToLineLoadValue"), given_value(p.fit_to_line_loads)},
        {QX_NAME("IsFitToSurfaceLoad"), given_flag(p.fit_to_surface_loads)},
        {QX_NAME("FitToSurfaceLoadValue"), given_value(p.fit_to_surface_loads)},
        {QX_NAME("MeshGeometryType"), value_of(p.mesh_geometry)},
        {QX_NAME("QuadMeshQuality"), quality},
    });
    // Domain ids keep the order of the argument, and one set of mesh parameters applies to the
    // whole list.
    record(p.self, "GenerateMeshOnSelectedDomains",
           dict({{QX_NAME("MeshParameters"), mesh}, {QX_NAME("DomainIds"), ids(p.domains)}}));
    return {};
}

QX_SIGNATURE(EccentricityParams,
             "(self, domain: Domain, eccentricity_type: Domain.EccentricityType, *, "
             "ecc_1: float = None, p1: Tuple[float, float, float] = None, ecc_2: float = None, "
             "p2: Tuple[float, float, float] = None, ecc_3: float = None, "
             "p3: Tuple[float, float, float] = None) -> None");
// Works in two steps: the type decides which arguments are required and a missing one raises, then
// a complete record with three values and three points is written whatever the type.
py::object Domains_set_eccentricity(const EccentricityParams& p) {
    py::handle type = p.eccentricity_type;
    py::object kinds = ns[QX_NAME("Domain")].attr(QX_NAME("EccentricityType"));
    // Compares with Python equality and turns the -1 of a failed comparison into the pending
    // exception, so an error is not taken for a match.
    auto is = [&](const char* member) {
        int r = PyObject_RichCompareBool(type.ptr(), kinds.attr(member).ptr(), Py_EQ);
        if (r < 0) throw py::error_already_set();
        return r != 0;
    };
    // Holds a borrowed name and a borrowed handle; both are used within this call, while the
    // arguments are alive.
    struct Need {
        const char* name;
        py::handle value;
    };
    // Stays empty when the type equals none of the three members tested below, and then no
    // argument is required.
    std::vector<Need> needed;
    if (is("CONSTANT"))
        needed = {{"ecc_1", p.ecc_1}};
    else if (is("ONE_WAY"))
        needed = {{"ecc_1", p.ecc_1}, {"ecc_2", p.ecc_2}, {"p1", p.p1}, {"p2", p.p2}};
    else if (is("TWO_WAY"))
        needed = {{"ecc_1", p.ecc_1}, {"ecc_2", p.ecc_2}, {"p1", p.p1}, {"p2", p.p2}, {"ecc_3", p.ecc_3}, {"p3", p.p3}};
    // Reports the first missing argument in list order: ONE_WAY with ecc_1 set but neither ecc_2
    // nor p1 names ecc_2. The test is for None, so an eccentricity of 0.0 counts as set.
    for (const Need& n : needed)
        if (n.value.is_none())
            model_error(std::string("'") + n.name +
                        "' must be set for eccentricity_type = " + qx::shown(type.attr(QX_NAME("name"))));
    // An omitted point becomes the origin; a given one is read by point, which raises for fewer
    // than three coordinates and ignores further ones.
    auto position = [](py::handle xyz) { return xyz.is_none() ? zero_point() : point(xyz); };
    // Optional arguments that the type does not require are still written if given: CONSTANT with
    // ecc_2=0.1 records exc2 as 0.1. Omitted ones become zero.
    py::dict eccentricity = dict({
        {QX_NAME("ExcentricityType"), value_of(type)},
        {QX_NAME("exc1"), given_value(p.ecc_1)},
        {QX_NAME("exc2"), given_value(p.ecc_2)},
        {QX_NAME("exc3"), given_value(p.ecc_3)},
        {QX_NAME("P1"), position(p.p1)},
        {QX_NAME("P2"), position(p.p2)},
        {QX_NAME("P3"), position(p.p3)},
        {QX_NAME("GroupID"), py::int_(0)},
    });
    // The domain is named by its id under Index. No state besides the instruction list changes.
    record(p.self, "SetExcentricity",
           dict({{QX_NAME("Index"), id_of(p.domain)}, {QX_NAME("DomainExcentricity"), eccentricity}}));
    return {};
}

}  // namespace

// A concrete interface: its documentation and the container protocol typed for its handles.
qx::Class interface_class(qx::Module& m, const char* name, const char* handle, const char* property) {
    // The base is looked up at this point, so `_Interface` must have been built before. The class
    // returned is not finished: the caller adds its own methods and then calls build.
    qx::Class c(m, name, py::make_tuple(ns[QX_NAME("_Interface")]));
    std::string doc = interface_doc(property);
    // The functions are the same for all interfaces; the signature text alone differs. For the
    // handle "Node" the two texts are "(self, i: int) -> Node" and "(self) -> Iterator[Node]".
    std::string getitem = std::string("(self, i: int) -> ") + handle;
    std::string iter = std::string("(self) -> Iterator[") + handle + "]";
    // These four replace the abstract members of `_Interface`; with one of them left out, the ABC
    // machinery would refuse to create an instance.
    c.doc(doc.c_str())
        .def({"__contains__", Container_contains})
        .def({"__getitem__", getitem.c_str(), Container_getitem})
        .def({"__iter__", iter.c_str(), Container_iter})
        .def({"__len__", "(self) -> int", Container_len});
    return c;
}

// Order matters: ABC, CrossSection and Domain must already be in the namespace, because they are
// read while this runs. Classes such as Node or Material are looked up later, when a method is
// called.
void init_interfaces(qx::Module& m) {
    qx::Class base(m, "_Interface", py::make_tuple(ns[QX_NAME("ABC")]));
    base.def({"__init__", "(self)", Interface_init})
        .def_abstract({"__contains__", "(self, o: object) -> bool", abstract_operation<ContainerContainsParams>})
        .def_abstract({"__getitem__", "(self, i: int) -> Object", abstract_operation<ContainerGetitemParams>})
        .def_abstract({"__iter__", "(self) -> Iterator[Object]", abstract_operation<qx::Self>})
        .def_abstract({"__len__", "(self) -> int", abstract_operation<qx::Self>})
        .def({"_serialize", "(self) -> dict", Interface_serialize});
    // Has to come before the first interface_class call, which fetches `_Interface` as its base.
    base.build();

    qx::Class references = interface_class(m, "ReferenceInterface", "Reference", "references");
    // `_add_reference` must be registered along with the public methods, since new_reference
    // reaches it by attribute lookup on the object.
    references
        .def({"create_point", References_create_point,
              "Create a reference point.\n\n:param x: x-position [m]\n:param y: y-position [m]\n"
              ":param z: z-position [m]"})
        .def({"create_vector", References_create_vector,
              "Create a reference vector.\n\n:param point_1: start point [m]\n:param point_2: end point [m]"})
        .def({"create_axis", References_create_axis,
              "Create a reference axis.\n\n:param point_1: start point [m]\n:param point_2: end point [m]"})
        .def({"create_plane", References_create_plane,
              "Create a reference plane.\n\n:param point_1: point 1 [m]\n:param point_2: point 2 [m]\n"
              ":param point_3: point 3 [m]"})
        .def({"create_angle", References_create_angle, "Create a reference angle.\n\n:param angle: angle [rad]"})
        .def({"_add_reference", References_add_reference});
    references.build();

    qx::Class materials = interface_class(m, "MaterialInterface", "Material", "materials");
    // The two methods share one numbering, because both store into the same `_objects` list.
    materials
        .def({"add_from_catalog", Materials_add_from_catalog,
              "Adds a material from the catalog.\n\n"
              ":param name: name of the material to be added, which must exist in the corresponding national "
              "design code\n"
              ":param national_design_code: national design code in which the material with name 'name' resides"})
        .def({"create_concrete_eurocode", Materials_create_concrete_eurocode,
              "Create a concrete material according to the Eurocode.\n\n"
              ":param e_x: Young's modulus of elasticity in local x-direction [kN/m2]\n"
              ":param e_y: Young's modulus of elasticity in local y-direction [kN/m2] (default: e_x)\n"
              ":param e_z: Young's modulus of elasticity in local z-direction [kN/m2] (default: e_x)\n"
              ":param nu_x: Poisson's ratio in local x-direction [-] (0 - 0.5)\n"
              ":param nu_y: Poisson's ratio in local y-direction [-] (0 - 0.5) (default: nu_x)\n"
              ":param nu_z: Poisson's ratio in local z-direction [-] (0 - 0.5) (default: nu_x)\n"
              ":param alpha_x: thermal expansion coefficient in local x-direction [1/C]\n"
              ":param alpha_y: thermal expansion coefficient in local y-direction [1/C] (default: alpha_x)\n"
              ":param alpha_z: thermal expansion coefficient in local z-direction [1/C] (default: alpha_x)\n"
              ":param rho: density [kg/m3]\n"
              ":param f_ck: characteristic compressive cylinder strength at 28 days [kN/m2]\n"
              ":param gamma_c: safety factor [-]\n"
              ":param alpha_cc: concrete strength-reduction factor for sustained loading [-]\n"
              ":param phi_t: creeping factor [-]\n"
              ":param material_code: material code name as shown in the user interface (default: auto)\n"
              ":param name: material name as shown in the user interface (default: auto)"});
    materials.build();

    qx::Class nodes = interface_class(m, "NodeInterface", "Node", "nodes");
    nodes.def({"create", Nodes_create,
               "Create a node.\n\n:param x: x-position [m]\n:param y: y-position [m]\n:param z: z-position [m]"});
    nodes.build();

    // Binds the symbol OTHER of the create_rectangular signature to the actual enum member. Its
    // name has to match the signature text.
    qx::Defaults process = {{"OTHER", ns[QX_NAME("CrossSection")].attr(QX_NAME("Process")).attr("OTHER")}};
    qx::Class cross_sections = interface_class(m, "CrossSectionInterface", "CrossSection", "cross_sections");
    cross_sections
        .def({"create_rectangular", CrossSections_create_rectangular,
              "Create a rectangular cross-section.\n\n:param width: width [m]\n:param height: height [m]\n"
              ":param process: manufacturing process\n:param name: name of the cross-section (default: auto)",
              process})
        .def({"create_circular", CrossSections_create_circular,
              "Create a circular cross-section.\n\n:param diameter: diameter [m]\n"
              ":param name: name of the cross-section (default: auto)"});
    cross_sections.build();

    qx::Class lines = interface_class(m, "LineInterface", "Line", "lines");
    // The own `__init__` is needed for `_members`, and `_set_reference` is registered because
    // define_as_beam calls it through the object.
    lines.def({"__init__", "(self)", Lines_init})
        .def({"create", Lines_create,
              "Create a line between two nodes.\n\n:param start_node: start node\n:param end_node: end node\n"
              ":param circle_arc: circle arc (default: straight line)"})
        .def({"split_by_number", Lines_split_by_number,
              "Split a line in n equal parts.\n\n:param line: line to split\n:param n: number of parts"})
        .def({"define_as_beam", Lines_define_as_beam,
              "Define a line as beam member.\n\n"
              ":param line: line to define as beam\n"
              ":param material: material of the beam\n"
              ":param css_start: cross-section at the start node\n"
              ":param css_end: cross-section at the end node (default: same as css_start)\n"
              ":param local_z_reference: vector reference for the local z-axis (default: automatic)"})
        .def({"_set_reference", Lines_set_reference});
    lines.build();

    // Joined into a named string so that the text behind c_str stays alive until the method has
    // been registered and the class built.
    std::string mesh_doc =
        std::string("Generate a mesh on one or more domains.\n\n:param domains: domains to mesh\n") + MESH_PARAMS;
    std::string eccentricity_doc =
        std::string("Set the eccentricity of a domain.\n\n:param domain: domain whose eccentricity is set\n") +
        ECCENTRICITY_PARAMS;
    // Supplies the UNIFORM default of mesh_type; it is passed with generate_mesh_on_domains, the
    // one domain method whose signature uses that symbol.
    qx::Defaults uniform = {{"UNIFORM", ns[QX_NAME("Domain")].attr(QX_NAME("MeshType")).attr("UNIFORM")}};
    qx::Class domains = interface_class(m, "DomainInterface", "Domain", "domains");
    domains
        .def({"create", Domains_create,
              "Create a domain from lines.\n\n:param lines: boundary lines, forming a closed loop\n"
              ":param surface_type: finite element surface type\n:param thickness: thickness [m]\n"
              ":param material: material of the surface"})
        .def({"generate_mesh_on_domains", Domains_generate_mesh_on_domains, mesh_doc.c_str(), uniform})
        .def({"set_eccentricity", Domains_set_eccentricity, eccentricity_doc.c_str()});
    domains.build();
}

}  // namespace brennix
