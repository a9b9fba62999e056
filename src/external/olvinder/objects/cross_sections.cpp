// Cross-sections: parametric (a shape code and named dimensions) and made of polygon components.
#include "module.h"
#include "qx_signatures.h"

namespace olvinder_objects {

// The outline, then each opening, has at least three vertices.
void component_outlines(declared::Ctx&, const ComponentOutlinesNames& p) {
    // Counts the entries without comparing them: two points raise ValueError, three pass. The
    // shape is closed automatically, so a triangle needs no fourth point.
    if (py::len(p.outline) < 3)
        qx::raise(PyExc_ValueError,
                  "'outline' of subcomponent of CrossSectionComponent should have at least three points");
    py::handle openings = p.openings;
    // None and an empty sequence both mean that there are no openings.
    if (!qx::truthy(openings)) return;
    for (py::handle opening : openings)
        if (py::len(opening) < 3)
            qx::raise(PyExc_ValueError,
                      "'openings' of subcomponent of CrossSectionComponent should have at least three points");
}

namespace {

// Filled at the end of init_cross_sections; create_component reads it only when called, so the
// later assignment is early enough.
py::handle CssComponent_cls;

const qx::Forever<Row> CROSS_SECTION(Row{
    .name = "CrossSection",
    .bases = "_OpenElementId ABC",
    .doc = "Abstract base class of all cross-sections.",
    .init =
        {.signature = "(self, id_: int, name: str) -> None", .base_args = "id_", .store = "_name", .abstract = true},
    .fields = {{"*"}},
    .record = Record::Extends,
});

// Keyword arguments beyond the four named parameters are collected by **parameters and kept
// together as one mapping in _parameters.
const qx::Forever<Row> CROSS_SECTION_PARAMETER(Row{
    .name = "CrossSectionParameter",
    .bases = "CrossSection",
    .init = {.signature =
                 "(self, id_: int, name: str, cross_section_type: CrossSectionType, material: _ReferenceElement, "
                 "**parameters) -> None",
             .doc = "Do not use this __init__ directly, but create the object by "
                    ":meth:`~.olvinder.OpenModel.create_cross_section_parameter`",
             .base_args = "id_ name",
             .store = "_cross_section_type _material _parameters"},
    .fields = {{"*"}},
    .record = Record::Extends,
});

// The list of components isn't a constructor parameter: a section starts with an empty one, and
// create_component fills it.
const qx::Forever<Row> CROSS_SECTION_COMPONENT(Row{
    .name = "CrossSectionComponent",
    .bases = "CrossSection",
    .init = {.signature = "(self, id_: int, name: str) -> None",
             .doc = "Do not use this __init__ directly, but create the object by "
                    ":meth:`~.olvinder.OpenModel.create_cross_section_component`",
             .base_args = "id_ name",
             .store = "_components=[]"},
    .fields = {{"components", nullptr, When::Always, "_components"}},
    .record = Record::Extends,
});

// The outline, then each opening, has at least three vertices.

const qx::Forever<Row> CSS_COMPONENT(Row{
    .name = "_CssComponent",
    .bases = "_OpenElementId",
    .init = {.signature = "(self, id_: int, material: _ReferenceElement, outline: Sequence[Tuple[float, float]], "
                          "openings: Optional[Sequence[Sequence[Tuple[float, float]]]]) -> None",
             .base_args = "id_",
             .store = "_material _outline _openings",
             .after_base = "component_outlines"},
    .fields = {{"*"}},
    .record = Record::Extends,
});

QX_SIGNATURE(CreateComponentParams,
             "(self, outline: Sequence[Tuple[float, float]], material: MatConcrete, *, "
             "openings: Sequence[Sequence[Tuple[float, float]]] = None) -> None");
py::object create_component(const CreateComponentParams& p) {
    // The component holds a reference made of the material's id and the fixed type name
    // "MatConcrete", not the material itself.
    py::object material = reference_to(p.material, "MatConcrete");
    py::object components = p.self.attr(QX_NAME("_components"));
    // Numbers run from 1 within this section: with two components present the next gets 3, and
    // another section starts at 1 again. The constructor runs the component_outlines hook, so too
    // short an outline or opening raises here, before the append, and the list stays as it was.
    py::object component = qx::borrow(CssComponent_cls)(py::len(components) + 1, material, p.outline, p.openings);
    components.attr(QX_NAME("append"))(component);
    return py::none();
}

}  // namespace

void init_cross_sections(qx::Module& m) {
    // Comes before the classes because the signature of CrossSectionParameter names this
    // enumeration.
    make_enum(m, "CrossSectionType");
    make(m, *CROSS_SECTION);
    make(m, *CROSS_SECTION_PARAMETER);

    // Uses the builder directly instead of make, since create_component has to be added before the
    // class is built.
    declared::ClassBuilder component(declarations(), m, *CROSS_SECTION_COMPONENT);
    component.init().cls().def(
        {"create_component", create_component,
         "Create a component to build up the cross-section.\n\n"
         ":param outline: vertices (y, z) of the outline, at least 3 (automatically closed).\n"
         ":param material: concrete material, created by :meth:`~.olvinder.OpenModel.create_matconcrete_ec2`.\n"
         ":param openings: one or more openings, each of at least 3 vertices (y, z) (automatically closed)."});
    component.record().build();

    CssComponent_cls = make(m, *CSS_COMPONENT);
}

}  // namespace olvinder_objects
