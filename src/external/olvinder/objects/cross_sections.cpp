// Cross-sections: parametric (a shape code and named dimensions) and made of polygon components.
#include "module.h"

namespace olvinder_objects {

namespace {

py::handle CssComponent_cls;

const std::vector<Store> CROSS_SECTION_FIELDS = {{"name", "_name"}};

const Row CROSS_SECTION{
    .name = "CrossSection",
    .bases = {"_OpenElementId", "ABC"},
    .doc = "Abstract base class of all cross-sections.",
    .init = "(self, id_: int, name: str) -> None",
    .abstract_init = true,
    .base_args = 1,
    .stores = CROSS_SECTION_FIELDS,
    .serialize = true,
    .extends = true,
    .keys = keys_of(CROSS_SECTION_FIELDS),
};

const std::vector<Store> CROSS_SECTION_PARAMETER_FIELDS = {
    {"cross_section_type", "_cross_section_type"}, {"material", "_material"}, {"parameters", "_parameters"}};

const Row CROSS_SECTION_PARAMETER{
    .name = "CrossSectionParameter",
    .bases = {"CrossSection"},
    .init =
        "(self, id_: int, name: str, cross_section_type: CrossSectionType, material: _ReferenceElement, "
        "**parameters) -> None",
    .init_doc =
        "Do not use this __init__ directly, but create the object by "
        ":meth:`~.olvinder.OpenModel.create_cross_section_parameter`",
    .base_args = 2,
    .stores = CROSS_SECTION_PARAMETER_FIELDS,
    .serialize = true,
    .extends = true,
    .keys = keys_of(CROSS_SECTION_PARAMETER_FIELDS),
};

const Row CROSS_SECTION_COMPONENT{
    .name = "CrossSectionComponent",
    .bases = {"CrossSection"},
    .init = "(self, id_: int, name: str) -> None",
    .init_doc =
        "Do not use this __init__ directly, but create the object by "
        ":meth:`~.olvinder.OpenModel.create_cross_section_component`",
    .base_args = 2,
    .stores = {{nullptr, "_components", Keep::NewList}},
    .serialize = true,
    .extends = true,
    .keys = {{"components", "_components"}},
};

// The outline, then each opening, has at least three vertices.
QX_PARAMS(ComponentCheckParams, self, id_, material, outline, openings);
py::object check_component(const ComponentCheckParams& p) {
    if (py::len(p.outline) < 3)
        qx::raise(PyExc_ValueError,
                  "'outline' of subcomponent of CrossSectionComponent should have at least three points");
    if (!qx::truthy(p.openings)) return {};
    for (py::handle opening : p.openings)
        if (py::len(opening) < 3)
            qx::raise(PyExc_ValueError,
                      "'openings' of subcomponent of CrossSectionComponent should have at least three points");
    return {};
}

const std::vector<Store> CSS_COMPONENT_FIELDS = {
    {"material", "_material"}, {"outline", "_outline"}, {"openings", "_openings"}};

const Row CSS_COMPONENT{
    .name = "_CssComponent",
    .bases = {"_OpenElementId"},
    .init =
        "(self, id_: int, material: _ReferenceElement, outline: Sequence[Tuple[float, float]], "
        "openings: Optional[Sequence[Sequence[Tuple[float, float]]]]) -> None",
    .base_args = 1,
    .check = check_component,
    .stores = CSS_COMPONENT_FIELDS,
    .serialize = true,
    .extends = true,
    .keys = keys_of(CSS_COMPONENT_FIELDS),
};

// create_component(self, outline, material, *, openings=None)
QX_PARAMS(CreateComponentParams, self, outline, material, openings);
py::object create_component(const CreateComponentParams& p) {
    py::object material = reference_to(p.material, "MatConcrete");
    py::object components = p.self.attr(QX_NAME("_components"));
    py::object component = qx::borrow(CssComponent_cls)(py::len(components) + 1, material, p.outline, p.openings);
    components.attr(QX_NAME("append"))(component);
    return py::none();
}

}  // namespace

void init_cross_sections(qx::Module& m) {
    make_enum(m, "CrossSectionType");
    make(m, CROSS_SECTION);
    make(m, CROSS_SECTION_PARAMETER);

    Builder component(m, CROSS_SECTION_COMPONENT);
    component.init().cls().def(
        {"create_component",
         "(self, outline: Sequence[Tuple[float, float]], material: MatConcrete, *, "
         "openings: Sequence[Sequence[Tuple[float, float]]] = None) -> None",
         create_component,
         "Create a component to build up the cross-section.\n\n"
         ":param outline: vertices (y, z) of the outline, at least 3 (automatically closed).\n"
         ":param material: concrete material, created by :meth:`~.olvinder.OpenModel.create_matconcrete_ec2`.\n"
         ":param openings: one or more openings, each of at least 3 vertices (y, z) (automatically closed)."});
    component.serialize().build();

    CssComponent_cls = make(m, CSS_COMPONENT);
}

}  // namespace olvinder_objects
