// Module `external.korvath.object`: the classes of a Korvath structural model and their nested
// enumerations, in the order of the module body.
#include "module.h"

namespace py = pybind11;

QX_MODULE(object, m) {
    qx::import_from(m, "abc", {"ABC", "abstractmethod"});
    qx::import_from(m, "enum", {"Enum"});
    qx::import_from(m, "typing", {"Dict", "Tuple", "List", "Union", "Any", "Optional", "Sequence"});

    // Class statements in source order: later classes name earlier ones in their defaults.
    korvath::init_base(m);
    korvath::init_materials(m);
    korvath::init_cross_sections(m);
    korvath::init_members(m);
    korvath::init_line_supports(m);
    korvath::init_supports(m);
    korvath::init_load_cases(m);
    korvath::init_setup(m);
    korvath::init_free_loads(m);
    korvath::init_loads(m);

    // Every nested enumeration found its owner.
    declared::check_owners(m, korvath::enum_rows());

    // The public names: every class of the module, in alphabetical order.
    m.attr("__all__") = korvath::public_names();
}
