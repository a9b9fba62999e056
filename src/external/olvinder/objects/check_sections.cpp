// Check sections: where the check program checks a reinforced cross-section of a member, under
// the section's extremes.
#include "module.h"
#include "qx_signatures.h"

namespace olvinder_objects {

namespace {

// Builds an abstract check section with hand-written methods and a standard kind that inherits
// them and only passes its arguments up. The extremes gather in _extremes: the constructor fills
// it with a new list, create_extreme appends to it, and _serialize writes it out.
py::handle CheckSection_cls;

const qx::Forever<Row> CHECK_SECTION(Row{
    .name = "CheckSection",
    .bases = "_OpenElementId ABC",
    .doc = "Abstract base class of all check sections.",
    .init =
        {.signature =
             "(self, id_: int, description: str, check_member: _ReferenceElement, reinf_section: _ReferenceElement, "
             "extremes: List[CheckSectionExtreme] = None) -> None",
         .base_args = "id_",
         .store = "_description _extremes=[*extremes]|[] _check_member _reinf_section",
         .abstract = true},
});

const qx::Forever<Row> STANDARD_CHECK_SECTION(Row{
    .name = "StandardCheckSection",
    .bases = "CheckSection",
    .init =
        {.signature =
             "(self, id_: int, description: str, check_member: _ReferenceElement, reinf_section: _ReferenceElement, "
             "extremes: List[CheckSectionExtreme] = None) -> None",
         .doc = "Do not use this __init__ directly, but create the object by "
                ":meth:`~.olvinder.OpenModel.add_check_section`",
         .base_args = "id_ description check_member reinf_section extremes",
         .store = ""},
    // Handed on to CheckSection, whose own `_serialize` writes them.
    .unwritten = {{"description check_member reinf_section extremes", declared::Unwritten::ByHand}},
});

// Returns a new list, so appending to the result leaves the section unchanged; the extremes inside
// are the same objects.
py::object extremes(const qx::Self& p) { return qx::steal(PySequence_List(p.self.attr(QX_NAME("_extremes")).ptr())); }

QX_SIGNATURE(CreateExtremeParams,
             "(self, *, description: str = None, accidental: LoadingULS = None, "
             "fatigue: FatigueLoading = None, frequent: LoadingSLS = None, "
             "fundamental: LoadingULS = None, characteristic: LoadingSLS = None, "
             "quasi_permanent: LoadingSLS = None) -> None");
// Returns None, so a caller reaches the new extreme through the extremes property.
py::object create_extreme(const CreateExtremeParams& p) {
    py::handle self = p.self;
    py::object list = self.attr(QX_NAME("_extremes"));
    py::object description;
    // Tests for truth rather than None, so an empty description gets the generated one too.
    if (qx::truthy(p.description)) {
        description = qx::borrow(p.description);
    } else {
        Py_ssize_t n = py::len(list);
        // The number is the present count plus one, and extremes given to the constructor or
        // described by hand count as well. A section described as "S1" with two extremes names the
        // next one "S1 - E 3".
        description = py::str(qx::str(self.attr(QX_NAME("_description"))) + " - E " + std::to_string(n + 1));
    }
    py::dict kwargs;
    // Loadings that were left out are passed on as None, so the class of the extreme decides what
    // a missing one means.
    qx::set_item(kwargs, QX_NAME("accidental"), p.accidental);
    qx::set_item(kwargs, QX_NAME("frequent"), p.frequent);
    qx::set_item(kwargs, QX_NAME("fundamental"), p.fundamental);
    qx::set_item(kwargs, QX_NAME("characteristic"), p.characteristic);
    qx::set_item(kwargs, QX_NAME("quasi_permanent"), p.quasi_permanent);
    qx::set_item(kwargs, QX_NAME("fatigue"), p.fatigue);
    qx::set_item(kwargs, QX_NAME("description"), description);
    // Finding the class by name at call time means it need not exist yet when init_check_sections
    // runs.
    py::object cls = module_handle.attr(QX_NAME("StandardCheckSectionExtreme"));  // looked up at each call
    py::object extreme = qx::steal(PyObject_Call(cls.ptr(), py::tuple().ptr(), kwargs.ptr()));
    list.attr(QX_NAME("append"))(extreme);
    return py::none();
}

// "id", "description", "check_member", "reinf_section", then "extremes" as (class name,
// extreme) pairs when there are any.
py::object serialize(const qx::Self& p) {
    py::handle self = p.self;
    // Names CheckSection explicitly, since the type of self may be StandardCheckSection, which
    // inherits this function.
    py::object d = declared::base_record(CheckSection_cls, self);
    qx::set_item(d, QX_NAME("description"), self.attr(QX_NAME("_description")));
    qx::set_item(d, QX_NAME("check_member"), self.attr(QX_NAME("_check_member")));
    qx::set_item(d, QX_NAME("reinf_section"), self.attr(QX_NAME("_reinf_section")));
    py::object list = self.attr(QX_NAME("_extremes"));
    // With no extremes the key is left out altogether, not written as an empty list.
    if (qx::truthy(list)) {
        py::list pairs;
        // The name is taken from each extreme's own type, so a list may mix classes; one made by
        // create_extreme gives ("StandardCheckSectionExtreme", extreme).
        for (py::handle extreme : list)
            pairs.append(py::make_tuple(
                qx::borrow(reinterpret_cast<PyObject*>(Py_TYPE(extreme.ptr()))).attr(QX_NAME("__name__")), extreme));
        qx::set_item(d, QX_NAME("extremes"), pairs);
    }
    return d;
}

}  // namespace

void init_check_sections(qx::Module& m) {
    declared::ClassBuilder section(declarations(), m, *CHECK_SECTION);
    section.init()
        .cls()
        .property({"extremes", "(self) -> List[CheckSectionExtreme]", extremes})
        .def({"create_extreme", create_extreme,
              "Create an extreme case with corresponding internal forces on the section for checking.\n\n"
              ":param description: Description of the extreme (default: '{section_name} - E {i}'). "
              "::version(v14.6.0)\n"
              ":param accidental: Accidental loading.\n"
              ":param fatigue: Fatigue loading.\n"
              ":param frequent: Frequent loading.\n"
              ":param fundamental: Fundamental loading.\n"
              ":param characteristic: Characteristic loading.\n"
              ":param quasi_permanent: Quasi-Permanent loading."})
        .def({"_serialize", "(self) -> dict", serialize});
    // The class must be built before the next line, whose row has CheckSection as its base, and
    // the handle set before serialize first runs.
    CheckSection_cls = section.build();
    make(m, *STANDARD_CHECK_SECTION);
}

}  // namespace olvinder_objects
