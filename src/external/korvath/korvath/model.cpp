// Model: its constructor, the read-only views of its collections, and the factories whose steps
// differ from the common ones of the table (layers, concrete updates, selections, profile spans,
// general cross-sections, planes and result classes).
#include "model.h"
#include "declared.h"
#include "../object/factory.h"
#include "qx_signatures.h"

namespace korvath {

// The 45 lists of a model, in the order the constructor creates them (after the layer dictionary).
const char* const LISTS[] = {"_cross_sections",
                             "_general_cross_section_elements",
                             "_concrete_materials",
                             "_subsoils",
                             "_nonlinear_functions",
                             "_orthotropy_objects",
                             "_selections",
                             "_nodes",
                             "_beams",
                             "_cross_links",
                             "_arbitrary_profile_spans",
                             "_arbitrary_profiles",
                             "_hinges_on_beam",
                             "_hinges_on_plane",
                             "_sections_on_beam",
                             "_planes",
                             "_open_slabs",
                             "_internal_edges",
                             "_rigid_arms",
                             "_point_supports",
                             "_point_supports_line",
                             "_line_supports_line",
                             "_line_supports_surface",
                             "_surface_supports",
                             "_load_cases",
                             "_load_groups",
                             "_load_combinations",
                             "_nonlinear_load_combinations",
                             "_result_classes",
                             "_point_loads",
                             "_point_loads_node",
                             "_point_moments_node",
                             "_line_loads",
                             "_line_moments_on_beam",
                             "_line_moments_on_plane",
                             "_line_force_surface_list",
                             "_surface_loads",
                             "_thermal_loads",
                             "_thermal_surface_loads",
                             "_free_surface_loads",
                             "_free_line_loads",
                             "_free_point_loads",
                             "_integration_strips",
                             "_averaging_strips",
                             "_sections_on_plane"};

namespace {

// The keys of the document (Model._serialize), in its order, each with the attribute that its value
// is read from and how (model.h). Each list of LISTS is read by a key, or is one of INSIDE; the
// import checks both tables against each other.
struct DocumentRow {
    // The key under which the value appears in the document. The rows of DOCUMENT are copied to
    // document_keys() in order, so moving a row moves its key.
    const char* key;
    // Name of the attribute on the Model instance. It is either a list of LISTS, a property such
    // as "layers", or one of the setups.
    const char* source;
    // A row that gives just two values keeps Take::List. The other kinds have to be written out,
    // as when one list is shared between two keys or the attribute is not a list.
    Take take = Take::List;
};

// Two lists feed two keys each, _concrete_materials and _cross_sections, and there the Take tells
// the two rows apart. The "layers" row names the property without the underscore, so it reads the
// tuple of layers and not the dictionary _layers, which is keyed by name.
const DocumentRow DOCUMENT[] = {
    {"concrete_en1992_1_1", "_concrete_materials", Take::General},
    {"concrete_en1992_2", "_concrete_materials", Take::Bridges},
    {"layers", "layers", Take::Value},
    {"nonlinear_functions", "_nonlinear_functions"},
    {"subsoils", "_subsoils"},
    {"orthotropy_objects", "_orthotropy_objects"},
    {"selections", "_selections"},
    {"cross_sections", "_cross_sections", Take::Others},
    {"numerical_cross_sections", "_cross_sections", Take::Numerical},
    {"nodes", "_nodes"},
    {"beams", "_beams"},
    {"cross_links", "_cross_links"},
    {"arbitrary_profiles", "_arbitrary_profiles"},
    {"hinges_on_beam", "_hinges_on_beam"},
    {"sections_on_beam", "_sections_on_beam"},
    {"planes", "_planes"},
    {"open_slabs", "_open_slabs"},
    {"internal_edges", "_internal_edges"},
    {"rigid_arms", "_rigid_arms"},
    {"point_supports", "_point_supports"},
    {"point_supports_line", "_point_supports_line"},
    {"line_supports_line", "_line_supports_line"},
    {"line_supports_surface", "_line_supports_surface"},
    {"surface_supports", "_surface_supports"},
    {"hinges_on_plane", "_hinges_on_plane"},
    {"load_cases", "_load_cases"},
    {"load_groups", "_load_groups"},
    {"load_combinations", "_load_combinations"},
    {"nonlinear_load_combinations", "_nonlinear_load_combinations"},
    {"result_classes", "_result_classes"},
    {"point_loads_node", "_point_loads_node"},
    {"point_loads", "_point_loads"},
    {"point_moments_node", "_point_moments_node"},
    {"line_loads", "_line_loads"},
    {"line_moments_on_beam", "_line_moments_on_beam"},
    {"line_moments_on_plane", "_line_moments_on_plane"},
    {"line_force_surface_list", "_line_force_surface_list"},
    {"surface_loads", "_surface_loads"},
    {"thermal_loads", "_thermal_loads"},
    {"thermal_surface_loads", "_thermal_surface_loads"},
    {"free_surface_loads", "_free_surface_loads"},
    {"free_line_loads", "_free_line_loads"},
    {"free_point_loads", "_free_point_loads"},
    {"integration_strips", "_integration_strips"},
    {"averaging_strips", "_averaging_strips"},
    {"sections_on_plane", "_sections_on_plane"},
    {"mesh_setup", "_mesh_setup", Take::Value},
    {"solver_setup", "_solver_setup", Take::Value},
    {"project_data", "_project_data", Take::Value},
};

// The lists that the document writes inside the entries of the objects that hold them only: the
// elements of the general cross-sections and the spans of the arbitrary profiles.
const char* const INSIDE[] = {"_general_cross_section_elements", "_arbitrary_profile_spans"};

// Empty until check_document fills it while init_model runs, so document_keys() has nothing to
// offer before the module is set up.
qx::Forever<std::vector<DocumentKey>> document;

// Refuses a list of LISTS that the document leaves out, a key of a list that the constructor does
// not make, and a key or a list given twice; then makes the document's keys.
void check_document(const declared::Row& row) {
    // A reduced copy of DOCUMENT, just key and list, for the comparison with LISTS and INSIDE.
    std::vector<declared::DocumentKey> read;
    // Value rows pass a null source because what they read ("layers" and the three setups) is not
    // a list of LISTS. Passing their names would make them look like lists that the constructor
    // does not create.
    for (const DocumentRow& k : DOCUMENT) read.push_back({k.key, k.take == Take::Value ? nullptr : k.source});
    // The check comes before the loop that fills `document`, so a table that is refused with an
    // exception leaves no keys behind.
    declared::check_document(row, "_serialize", {std::begin(LISTS), std::end(LISTS)}, read,
                             {std::begin(INSIDE), std::end(INSIDE)});
    // Names are turned into qx::Name once here, and readers of document_keys() get them ready
    // made.
    for (const DocumentRow& k : DOCUMENT) document->push_back({qx::Name(k.key), qx::Name(k.source), k.take});
}

}  // namespace

// Hands out a reference to the shared table, not a copy. The order is that of DOCUMENT.
const std::vector<DocumentKey>& document_keys() { return *document; }

// Tells declared::check_views what kind of container the constructor creates under an attribute
// name. "_layers" is a mapping, "_nodes" is a list, and "_mesh_setup" or an unknown name gives
// None. The names carry their leading underscore.
declared::ListKind model_lists(const std::string& name) {
    if (name == "_layers") return declared::ListKind::Mapping;
    // A linear search is enough, as init_model passes this function to a check at import. A list
    // added to LISTS is recognised here without further change.
    for (const char* list : LISTS)
        if (name == list) return declared::ListKind::List;
    return declared::ListKind::None;
}

// Membership test behind the factories' "not defined in current model" errors. It raises
// ValueError with the given message, so the callers run it before they build or append anything.
void require_in(py::handle item, py::handle container, const char* message) {
    if (!qx::contains(container, item)) qx::raise(PyExc_ValueError, message);
}

// Stops at the first item that is missing, and the message does not say which one it was. An empty
// collection passes. The items are iterated here, so a caller that needs them again must hold
// something that can be walked twice.
void require_all_in(py::handle items, py::handle container, const char* message) {
    for (py::handle item : items) require_in(item, container, message);
}

namespace {

// Numbers start at 1 and follow the length of the container: with three entries the next number is
// 4. This has to be read before the new object is appended, and the numbers stay distinct only
// while entries are added and not removed.
py::object next_number(py::handle container) { return py::int_(py::len(container) + 1); }

// Falls back on prefix plus number when the name is None or empty: prefix "S" and number 3 give
// "S3". The result is not compared with names already in use; Model_create_layer does that itself.
py::object default_name(py::handle name, const char* prefix, py::handle number) {
    if (qx::truthy(name)) return qx::borrow(name);
    return py::str(std::string(prefix) + qx::str(number));
}

// The values() view of the layer dictionary, which is the Layer objects and not their names. It
// follows later changes of the dictionary, so layers_view copies it into a tuple before handing it
// out.
py::object layers_values(py::handle self) { return self.attr(QX_NAME("_layers")).attr(QX_NAME("values"))(); }

// The bare * makes all three setups keyword-only, and None stands for a setup that was not given.
QX_SIGNATURE(ModelInitParams,
             "(self, *, mesh_setup: MeshSetup = None, solver_setup: SolverSetup = None, "
             "project_data: ProjectData = None) -> None");
// Creates every attribute that the views, the factories and DOCUMENT read. An attribute that is
// missing here shows up as an AttributeError on first use, or is caught by the import checks where
// it is a list.
py::object Model_init(const ModelInitParams& p) {
    py::handle self = p.self;
    // Layers are kept in a dictionary keyed by name, which is what lets Model_create_layer refuse
    // a second layer of the same name. Python dictionaries keep insertion order, so the layers are
    // listed in the order of their creation.
    self.attr(QX_NAME("_layers")) = py::dict();
    // Each model gets fresh lists of its own, so two models never share entries through them.
    for (const char* name : LISTS) self.attr(name) = py::list();
    // A setup that is None, or otherwise false in Python, is replaced by a new one made without
    // arguments. One that is given is stored as the same object, so later changes to it by the
    // caller are seen by the model. The two setups below follow the same rule.
    self.attr(QX_NAME("_mesh_setup")) =
        qx::truthy(p.mesh_setup) ? qx::borrow(p.mesh_setup) : ns[QX_NAME("MeshSetup")]();
    self.attr(QX_NAME("_solver_setup")) =
        qx::truthy(p.solver_setup) ? qx::borrow(p.solver_setup) : ns[QX_NAME("SolverSetup")]();
    self.attr(QX_NAME("_project_data")) =
        qx::truthy(p.project_data) ? qx::borrow(p.project_data) : ns[QX_NAME("ProjectData")]();
    return {};
}

// Property getters: the bound value is the attribute's name.
QX_PARAMS(ViewParams, attribute, self);
// Builds a new tuple on each access, so callers cannot add to or remove from the model's list
// through it. The items themselves are the model's own objects, and a tuple taken earlier does not
// show objects created later.
py::object tuple_view(const ViewParams& p) { return qx::steal(PySequence_Tuple(p.self.attr(p.attribute).ptr())); }
py::object layers_view(const ViewParams& p) { return qx::steal(PySequence_Tuple(layers_values(p.self).ptr())); }
// Returns the stored setup itself and not a copy, so changing it through the property changes the
// model.
py::object setup_view(const ViewParams& p) { return p.self.attr(p.attribute); }

// A read-only property of Model: `name` shows the attribute "_" + name that the constructor makes,
// a list as a tuple (`ret` "Tuple[<Class>, ...]"), the layers' values, or a setup.
struct View {
    // Serves twice: as the property's name on the class and, with "_" in front, as the attribute
    // that the getter reads.
    const char* name;
    // Becomes the return annotation of the getter, and list_views() also cuts the class name of
    // the items out of it. The spelling "Tuple[X, ...]" therefore matters for lists.
    const char* ret;
    // Stays null for a view without documentation of its own.
    const char* doc = nullptr;
};

// Covers every list of LISTS except the two of INSIDE, whose entries are reached through the
// general cross-sections and arbitrary profiles that hold them.
const View VIEWS[] = {
    {"layers", "Tuple[Layer, ...]"},
    {"concrete_materials", "Tuple[Concrete, ...]"},
    {"nonlinear_functions", "Tuple[NonLinearFunction, ...]"},
    {"subsoils", "Tuple[Subsoil, ...]"},
    {"orthotropy_objects", "Tuple[Orthotropy, ...]"},
    {"selections", "Tuple[Selection, ...]"},
    {"cross_sections", "Tuple[CrossSection, ...]"},
    {"nodes", "Tuple[Node, ...]"},
    {"beams", "Tuple[Beam, ...]"},
    {"cross_links", "Tuple[CrossLink, ...]", "::version(v13.1.0)"},
    {"arbitrary_profiles", "Tuple[ArbitraryProfile, ...]"},
    {"hinges_on_beam", "Tuple[HingeOnBeam, ...]"},
    {"hinges_on_plane", "Tuple[HingeOnPlane, ...]"},
    {"sections_on_beam", "Tuple[SectionOnBeam, ...]"},
    {"sections_on_plane", "Tuple[SectionOnPlane, ...]"},
    {"planes", "Tuple[Plane, ...]"},
    {"open_slabs", "Tuple[OpenSlab, ...]"},
    {"internal_edges", "Tuple[InternalEdge, ...]"},
    {"rigid_arms", "Tuple[RigidArm, ...]"},
    {"point_supports", "Tuple[PointSupport, ...]"},
    {"point_supports_line", "Tuple[PointSupportLine, ...]"},
    {"line_supports_line", "Tuple[LineSupportLine, ...]"},
    {"line_supports_surface", "Tuple[LineSupportSurface, ...]"},
    {"surface_supports", "Tuple[SurfaceSupportSurface, ...]"},
    {"load_cases", "Tuple[LoadCase, ...]"},
    {"load_groups", "Tuple[LoadGroup, ...]"},
    {"load_combinations", "Tuple[LoadCombination, ...]"},
    {"nonlinear_load_combinations", "Tuple[NonLinearLoadCombination, ...]"},
    {"result_classes", "Tuple[ResultClass, ...]"},
    {"point_loads_node", "Tuple[PointLoadNode, ...]"},
    {"point_loads", "Tuple[PointLoad, ...]"},
    {"point_moments_node", "Tuple[PointMomentNode, ...]"},
    {"line_loads", "Tuple[LineLoad, ...]"},
    {"line_moments_on_beam", "Tuple[LineMomentOnBeam, ...]"},
    {"line_moments_on_plane", "Tuple[LineMomentOnPlane, ...]"},
    {"line_force_surface_list", "Tuple[LineForceSurface, ...]"},
    {"surface_loads", "Tuple[SurfaceLoad, ...]"},
    {"thermal_loads", "Tuple[ThermalLoad, ...]"},
    {"thermal_surface_loads", "Tuple[ThermalSurfaceLoad, ...]"},
    {"free_surface_loads", "Tuple[FreeSurfaceLoad, ...]"},
    {"free_line_loads", "Tuple[FreeLineLoad, ...]"},
    {"free_point_loads", "Tuple[FreePointLoad, ...]"},
    {"integration_strips", "Tuple[IntegrationStrip, ...]"},
    {"averaging_strips", "Tuple[AveragingStrip, ...]"},
    {"mesh_setup", "MeshSetup"},
    {"solver_setup", "SolverSetup", "::version(v13.1.0)"},
    {"project_data", "ProjectData", "::version(v13.1.0)"},
};

// The setups that the constructor makes besides the lists (Model_init).
const char* const SETUPS[] = {"_mesh_setup", "_solver_setup", "_project_data"};

// The body of view `v`: the layers' values, a setup, or a list as a tuple.
qx::Body view_body(const View& v) {
    // Chooses the getter by attribute name: "mesh_setup" becomes "_mesh_setup" and gets
    // setup_view, while "nodes" becomes "_nodes" and gets tuple_view.
    std::string attribute = std::string("_") + v.name;
    if (attribute == "_layers") return layers_view;
    for (const char* setup : SETUPS)
        if (attribute == setup) return setup_view;
    // Whatever is neither the layers nor one of SETUPS is treated as a list. A new view of a
    // single object must be entered in SETUPS, or its getter would try to turn that object into a
    // tuple.
    return tuple_view;
}

// The views of lists, with the class of their items ("Tuple[<Class>, ...]").
std::vector<declared::ListView> list_views() {
    // The text around the class name. For "Tuple[Node, ...]", 16 characters long, the head and the
    // tail take 6 each, and the 4 in between are "Node".
    const std::string head = "Tuple[", tail = ", ...]";
    std::vector<declared::ListView> out;
    for (const View& v : VIEWS) {
        std::string ret = v.ret, holds;
        // Setups hold a single object and have no item class to compare, so they are left out. The
        // layers stay in, since model_lists knows them as a mapping.
        if (view_body(v) == setup_view) continue;
        // The size test comes first so that the subtraction in the tail comparison cannot wrap
        // around on a short text. An annotation of another form leaves `holds` empty.
        if (ret.size() > head.size() + tail.size() && ret.compare(0, head.size(), head) == 0 &&
            ret.compare(ret.size() - tail.size(), tail.size(), tail) == 0)
            holds = ret.substr(head.size(), ret.size() - head.size() - tail.size());
        out.push_back({v.name, std::string("_") + v.name, holds});
    }
    return out;
}

const char* const MODEL_DOC =
    "This Model can be used to construct a KORVATH model and generate its corresponding input XML file. This file\n"
    "can in turn be used as input of :class:`KorvathAnalysis`. For a more detailed elaboration, please refer to the\n"
    "tutorial.\n"
    "\n"
    "Example:\n"
    "\n"
    ".. code-block:: python\n"
    "\n"
    "    model = Model()\n"
    "    n1 = model.create_node('K:1', 0, 0, 0)\n"
    "    n2 = model.create_node('K:2', 1, 0, 0)\n"
    "    css = model.create_circular_cross_section('css', Material(1, 'C20/25'), 0.3)\n"
    "    beam = model.create_beam(n1, n2, css)\n"
    "    freedom = (PointSupport.Freedom.RIGID,) * 6\n"
    "    model.create_point_support('Sn1', n1, PointSupport.Type.STANDARD, freedom, (0,) * 6, PointSupport.CSys.GLOBAL)\n"
    "    group = model.create_load_group('LG1', LoadGroup.LoadOption.VARIABLE, LoadGroup.RelationOption.STANDARD,\n"
    "                                    LoadGroup.LoadTypeOption.CAT_A)\n"
    "    case = model.create_variable_load_case('LC1', 'Live load', group, LoadCase.VariableLoadType.STATIC,\n"
    "                                           LoadCase.Specification.STANDARD, LoadCase.Duration.SHORT)\n"
    "    model.create_load_combination('C1', LoadCombination.Type.ENVELOPE_ULTIMATE, {case: 1.5})\n"
    "    input_xml, input_def = model.generate_xml_input()\n";

const char* const MODEL_INIT_DOC =
    ":param mesh_setup: Optional mesh settings.\n"
    ":param solver_setup: Optional solver settings ::version(v13.1.0)\n"
    ":param project_data: Optional project settings ::version(v13.1.0)\n";

}  // namespace

// Numbers the layer by the count of existing layers and stores it under its name. The dictionary
// is changed last, so a duplicate name or arguments that Layer rejects leave the model as it was.
declared::Made<LayerArgs> Model_create_layer(const ModelCreateLayerParams& p) {
    py::handle self = p.self;
    py::object layers = self.attr(QX_NAME("_layers"));
    py::object number = next_number(layers);
    py::object name = default_name(p.name, "Layer", number);
    // Generated names are checked as well as given ones. If the first layer was named "Layer2" by
    // the caller, an unnamed second layer gets number 2, hence the name "Layer2", and is refused
    // here.
    if (qx::contains(layers, name))
        qx::raise(PyExc_ValueError, "Layer '" + qx::shown(name) + "' already exists in current model.");
    declared::Made<LayerArgs> layer =
        declared::make(ns[QX_NAME("Layer")], LayerArgs{.object_id = number,
                                                       .name = name,
                                                       .comment = p.comment,
                                                       .structural_model_only = p.structural_model_only,
                                                       .current_used_activity = p.current_used_activity});
    qx::set_item(layers, name, layer);
    return layer;
}

// Builds a Concrete from the parameters and appends it. Unlike the other factories here that
// number their objects, it takes object_id from the caller and not from the length of the list.
// Entries already in the list are left untouched.
declared::Made<ConcreteArgs> Model_update_concrete_material(const ModelUpdateConcreteMaterialParams& p) {
    declared::Made<ConcreteArgs> concrete =
        declared::make(ns[QX_NAME("Concrete")], ConcreteArgs{.object_id = p.object_id,
                                                             .name = p.name,
                                                             .part = p.part,
                                                             .thermal_expansion = p.thermal_expansion,
                                                             .unit_mass = p.unit_mass,
                                                             .wet_density = p.wet_density,
                                                             .e_modulus = p.e_modulus,
                                                             .poisson = p.poisson,
                                                             .g_modulus = p.g_modulus,
                                                             .log_decrement = p.log_decrement,
                                                             .specific_heat = p.specific_heat,
                                                             .thermal_conductivity = p.thermal_conductivity,
                                                             .fck = p.fck});
    p.self.attr(QX_NAME("_concrete_materials")).attr(QX_NAME("append"))(concrete);
    return concrete;
}

// Stores a description of each object and not the object itself: an object named "K:1" with id 1
// and class Node becomes {"id": 1, "name": "K:1", "type": "Node"}. The values are read at the time
// of the call, so renaming an object later does not change the selection.
declared::Made<SelectionArgs> Model_create_selection(const ModelCreateSelectionParams& p) {
    py::list entries;
    for (py::handle obj : p.objects) {
        py::dict entry;
        // Every object must have _object_id and _name. One that lacks either raises before the
        // selection is built, so nothing is added.
        qx::set_item(entry, QX_NAME("id"), obj.attr(QX_NAME("_object_id")));
        qx::set_item(entry, QX_NAME("name"), obj.attr(QX_NAME("_name")));
        // The name of the object's actual class, so an instance of a subclass is recorded under
        // the subclass's name.
        qx::set_item(entry, QX_NAME("type"), py::type::handle_of(obj).attr(QX_NAME("__name__")));
        entries.append(entry);
    }
    py::object selections = p.self.attr(QX_NAME("_selections"));
    declared::Made<SelectionArgs> selection =
        declared::make(ns[QX_NAME("Selection")],
                       SelectionArgs{.object_id = next_number(selections), .name = p.name, .objects = entries});
    selections.attr(QX_NAME("append"))(selection);
    return selection;
}

// A span has neither number nor name. It is kept in _arbitrary_profile_spans, a list without a
// view that the document does not write under a key of its own.
declared::Made<ArbitraryProfileSpanArgs> Model_create_arbitrary_profile_span(
    const ModelCreateArbitraryProfileSpanParams& p) {
    py::object sections = p.self.attr(QX_NAME("_cross_sections"));
    // Both ends must be cross-sections of this model already, so they have to be created before
    // the span. The same cross-section may serve for both ends.
    require_in(p.cross_section_start, sections, "Cross-section start not defined in current model");
    require_in(p.cross_section_end, sections, "Cross-section end not defined in current model");
    declared::Made<ArbitraryProfileSpanArgs> span = declared::make(
        ns[QX_NAME("ArbitraryProfileSpan")], ArbitraryProfileSpanArgs{.length = p.length,
                                                                      .type_of_css = p.type_of_css,
                                                                      .cross_section_start = p.cross_section_start,
                                                                      .cross_section_end = p.cross_section_end,
                                                                      .alignment = p.alignment});
    p.self.attr(QX_NAME("_arbitrary_profile_spans")).attr(QX_NAME("append"))(span);
    return span;
}

// Combines elements created earlier into one cross-section. It takes its material from the single
// POLYGON element, which is why exactly one is required. The elements are walked twice and then
// passed on, so they must come in a collection and not in a one-shot iterator.
declared::Made<GeneralCrossSectionArgs> Model_create_general_cross_section(
    const ModelCreateGeneralCrossSectionParams& p) {
    py::handle self = p.self, elements = p.elements;
    require_all_in(elements, self.attr(QX_NAME("_general_cross_section_elements")),
                   "One or more elements not defined in current model");
    py::object polygon_member =
        ns[QX_NAME("GeneralCrossSectionElement")].attr(QX_NAME("Type")).attr(QX_NAME("POLYGON"));
    py::list polygons;
    for (py::handle e : elements) {
        // Compares as Python's == does. The result is 1 for equal, 0 for different and -1 when the
        // comparison raised, and in the last case the pending Python error is passed on.
        int same = PyObject_RichCompareBool(e.attr(QX_NAME("_element_type")).ptr(), polygon_member.ptr(), Py_EQ);
        if (same < 0) throw py::error_already_set();
        if (same) polygons.append(e);
    }
    // None and several are refused alike: without a polygon there is no material to take, and with
    // two the choice would be ambiguous.
    if (polygons.size() != 1)
        qx::raise(PyExc_ValueError, "GeneralCrossSection should contain (only) one element of type POLYGON");
    py::object material = polygons[0].attr(QX_NAME("_material"));
    py::object sections = self.attr(QX_NAME("_cross_sections"));
    // General cross-sections share the list and the numbering of the other cross-sections. With
    // three of any kind present, this one gets number 4 and, if unnamed, the name "CS4".
    py::object number = next_number(sections);
    declared::Made<GeneralCrossSectionArgs> section = declared::make(
        ns[QX_NAME("GeneralCrossSection")], GeneralCrossSectionArgs{.object_id = number,
                                                                    .name = default_name(p.name, "CS", number),
                                                                    .material = material,
                                                                    .elements = elements});
    sections.attr(QX_NAME("append"))(section);
    return section;
}

namespace {

// The checks that both plane factories make on layer and orthotropy.
void check_layer_and_orthotropy(py::handle self, py::handle layer, py::handle orthotropy) {
    // Both are optional, and a false value such as None skips its test. The layer is looked up
    // among the dictionary's values, so the Layer object is expected and not its name.
    if (qx::truthy(layer)) require_in(layer, layers_values(self), "Layer not defined in current model");
    if (qx::truthy(orthotropy))
        require_in(orthotropy, self.attr(QX_NAME("_orthotropy_objects")), "Orthotropy not defined in current model");
}

// Lets optional collections be walked and stored without a test for None. A non-empty value is
// passed on as the same object, and an empty one is replaced by a new list.
py::object list_or_new(py::handle value) { return qx::truthy(value) ? qx::borrow(value) : py::list(); }

// Python's + operator, so it serves both for coordinates and for joining the center node's name
// with its suffix.
py::object add(py::handle x, py::handle y) { return qx::steal(PyNumber_Add(x.ptr(), y.ptr())); }

// A Plane numbered `number` from the parameters that both plane creators share and the nodes and
// axis that each gives (None where it has none).
template <class P>
declared::Made<PlaneArgs> new_plane(const P& p, py::handle number, py::handle corner_nodes, py::handle internal_nodes,
                                    py::handle center_node, py::handle vertex_node, py::handle axis) {
    // Only builds the Plane. The callers have done the checks and append the result themselves,
    // which lets Model_create_circular_plane hold back its vertex node until the plane exists.
    return declared::make(ns[QX_NAME("Plane")], PlaneArgs{.object_id = number,
                                                          .name = default_name(p.name, "S", number),
                                                          .thickness = p.thickness,
                                                          .material = p.material,
                                                          .plane_type = p.plane_type,
                                                          .layer = p.layer,
                                                          .corner_nodes = corner_nodes,
                                                          .internal_nodes = internal_nodes,
                                                          .swap_orientation = p.swap_orientation,
                                                          .lcs_rotation = p.lcs_rotation,
                                                          .fem_model = p.fem_model,
                                                          .orthotropy = p.orthotropy,
                                                          .center_node = center_node,
                                                          .vertex_node = vertex_node,
                                                          .axis = axis});
}

}  // namespace

// Creates a plane bounded by corner nodes. All checks precede the numbering and the append comes
// last, so a refused call leaves the model unchanged. Center node, vertex node and axis are None,
// as they belong to the circular form.
declared::Made<PlaneArgs> Model_create_plane(const ModelCreatePlaneParams& p) {
    py::handle self = p.self;
    py::object internal = list_or_new(p.internal_nodes);
    require_all_in(p.corner_nodes, self.attr(QX_NAME("_nodes")),
                   "One or more corner nodes not defined in current model");
    require_all_in(internal, self.attr(QX_NAME("_nodes")), "One or more internal nodes not defined in current model");
    check_layer_and_orthotropy(self, p.layer, p.orthotropy);
    py::object planes = self.attr(QX_NAME("_planes"));
    py::object number = next_number(planes);
    py::none none;
    declared::Made<PlaneArgs> plane = new_plane(p, number, p.corner_nodes, internal, none, none, none);
    planes.attr(QX_NAME("append"))(plane);
    return plane;
}

// Creates a circular plane from a center node, a diameter and an axis. It derives a vertex node on
// the circle and a point on the axis, and adds that vertex to the model's nodes. One call thus
// lengthens both _nodes and _planes, and the next node's number moves up by one.
declared::Made<PlaneArgs> Model_create_circular_plane(const ModelCreateCircularPlaneParams& p) {
    py::handle self = p.self, center = p.center_node;
    py::object internal = list_or_new(p.internal_nodes);
    require_in(center, self.attr(QX_NAME("_nodes")), "Center node not defined in current model");
    require_all_in(internal, self.attr(QX_NAME("_nodes")), "One or more internal nodes not defined in current model");
    check_layer_and_orthotropy(self, p.layer, p.orthotropy);

    py::object vector = ns[QX_NAME("Vector")];
    py::object axis;
    // Without an axis the circle lies flat, with its axis along z. A tuple is unpacked into the
    // arguments of Vector, so (0, 0, 1) becomes Vector(0, 0, 1). Anything else is used as it is
    // and must offer cross, x, y and z.
    if (p.axis.is_none())
        axis = vector(0, 0, 1);
    else if (PyTuple_Check(p.axis.ptr()))
        axis = qx::steal(PyObject_CallObject(vector.ptr(), p.axis.ptr()));
    else
        axis = qx::borrow(p.axis);
    // The cross product with the x direction is perpendicular to the axis and so points from the
    // center towards the circle: axis (0, 0, 1) gives (0, 1, 0).
    py::object radial = axis.attr(QX_NAME("cross"))(vector(1, 0, 0));
    int zero = PyObject_RichCompareBool(radial.ptr(), vector(0, 0, 0).ptr(), Py_EQ);
    if (zero < 0) throw py::error_already_set();
    // An axis along x makes the cross product zero, which has no direction to normalise. The y
    // direction is perpendicular to such an axis and takes its place.
    if (zero) radial = vector(0, 1, 0);
    // True division keeps the fraction for whole numbers too: a diameter of 3 gives 1.5.
    py::object half = qx::steal(PyNumber_TrueDivide(p.diameter.ptr(), py::int_(2).ptr()));
    // The direction is brought to length 1 before scaling, so the length of the axis that was
    // given has no effect on the radius.
    py::object radius = qx::steal(PyNumber_Multiply(radial.attr(QX_NAME("normalize"))().ptr(), half.ptr()));
    // A point on the axis and not a direction: center plus axis. With the center at (1, 2, 0) and
    // the default axis this is (1, 2, 1).
    py::tuple axis_point = py::make_tuple(add(center.attr(QX_NAME("x")), axis.attr(QX_NAME("x"))),
                                          add(center.attr(QX_NAME("y")), axis.attr(QX_NAME("y"))),
                                          add(center.attr(QX_NAME("z")), axis.attr(QX_NAME("z"))));
    // The vertex is the center plus the radius vector. With the center at (1, 2, 0), diameter 4
    // and the default axis, the radius vector is (0, 2, 0) and the vertex lies at (1, 4, 0).
    py::object vx = add(center.attr(QX_NAME("x")), radius.attr(QX_NAME("x"))),
               vy = add(center.attr(QX_NAME("y")), radius.attr(QX_NAME("y"))),
               vz = add(center.attr(QX_NAME("z")), radius.attr(QX_NAME("z")));

    // The vertex node and the plane are both built before either is added: a rejected plane
    // leaves the nodes as they were.
    py::object nodes = self.attr(QX_NAME("_nodes"));
    // The vertex takes the next free node number and the center's name with a suffix, so a center
    // "K:1" gives "K:1_vertex".
    py::object vertex =
        declared::make(ns[QX_NAME("Node")], NodeArgs{.object_id = next_number(nodes),
                                                     .name = add(center.attr(QX_NAME("name")), py::str("_vertex")),
                                                     .x = vx,
                                                     .y = vy,
                                                     .z = vz});
    py::object planes = self.attr(QX_NAME("_planes"));
    py::object number = next_number(planes);
    // Corner nodes are None here, since the center, the vertex and the axis point describe the
    // shape.
    declared::Made<PlaneArgs> plane = new_plane(p, number, py::none(), internal, center, vertex, axis_point);
    nodes.attr(QX_NAME("append"))(vertex);
    planes.attr(QX_NAME("append"))(plane);
    return plane;
}

// Groups linear and nonlinear load combinations, each checked against its own list. Either may be
// left out and is then stored as an empty list. The name is passed on as given, without a
// generated default.
declared::Made<ResultClassArgs> Model_create_result_class(const ModelCreateResultClassParams& p) {
    py::handle self = p.self;
    py::object combinations = list_or_new(p.combinations);
    require_all_in(combinations, self.attr(QX_NAME("_load_combinations")),
                   "One or more load combinations not defined in current model");
    py::object nonlinear = list_or_new(p.nonlinear_combinations);
    require_all_in(nonlinear, self.attr(QX_NAME("_nonlinear_load_combinations")),
                   "One or more nonlinear load combinations not defined in current model");
    py::object classes = self.attr(QX_NAME("_result_classes"));
    declared::Made<ResultClassArgs> result_class =
        declared::make(ns[QX_NAME("ResultClass")], ResultClassArgs{.object_id = next_number(classes),
                                                                   .name = p.name,
                                                                   .combinations = combinations,
                                                                   .nonlinear_combinations = nonlinear});
    classes.attr(QX_NAME("append"))(result_class);
    return result_class;
}

// Assembles the Python class Model and checks the tables against each other at import, so a
// mismatch shows up when the module loads and not when a model is used.
void init_model(qx::Module& m) {
    qx::Class c(m, "Model");
    c.doc(MODEL_DOC).def({"__init__", Model_init, MODEL_INIT_DOC});
    declared::Row row(m, "Model");
    py::object property = qx::import_module("builtins").attr("property");
    for (const View& v : VIEWS) {
        std::string sig = std::string("(self) -> ") + v.ret, name = v.name;
        // One getter function serves many properties: the closure binds the attribute name, which
        // arrives as `attribute` in ViewParams, while `self` comes from the property access.
        py::object fget =
            qx::closure(m, qx::Fn{v.name, sig.c_str(), view_body(v), v.doc}, py::str("_" + name), "Model." + name);
        // The property gets a getter only, so assigning to it from Python raises AttributeError.
        c.attr(v.name, property(fget));
    }
    // The factories come from the common table and are needed by the checks below, so they are
    // added before those run.
    const std::vector<declared::Factory>& factories = add_methods(c, m);
    check_document(row);
    declared::check_views(row, model_lists, list_views(), factories);
    // The class has to be built before check_factories, which is given the finished class to look
    // at.
    py::object model = c.build();
    // Every factory that an object class's constructor documentation names is a method of Model,
    // and takes the class's parameters where its row does not say otherwise.
    py::object objects = qx::import_module("quenyx.external.korvath.object");
    py::list classes;
    for (py::handle name : qx::snapshot(objects.attr("__all__"))) classes.append(objects.attr(name));
    declared::check_factories(row, model, classes, kFactoryReference, factories, "object_id");
    // Node is checked separately because create_circular_plane makes one besides the Plane that it
    // returns.
    declared::check_hands(row, "create_circular_plane", objects.attr("Node"), declared::hands<NodeArgs>);
}

}  // namespace korvath
