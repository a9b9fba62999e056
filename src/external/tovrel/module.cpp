// Module `external.tovrel`: the settlement models of Tovrel (1D and 2D), their input file made by an
// add-on job, the worker analysis and the reader of the program's .sld output.
#include "module.h"

namespace py = pybind11;

namespace tovrel {

// A py::handle owns no reference and has no destructor work at exit. These stay null until the
// init function of the class has run, so an init function may read only the handles filled before
// it.
py::handle CalculationModel, DrainType, DrainGrid;
py::handle DrainageSimpleMode_cls, VerticalDrain_cls, Metadata_cls, Material_cls, Vertical_cls, Geometry1D_cls,
    UniformLoad_cls, NonUniformLoad_cls, Model_cls, Model1D_cls, Point_cls, Curve_cls, CurveList_cls, PlLine_cls,
    Boundary_cls, Layer_cls, Model2D_cls;

py::object typed_property(const qx::Class& c, const char* name, const char* returns, qx::Body getter, const char* doc,
                          bool abstract) {
    std::string signature = std::string("(self) -> ") + returns;
    py::object fget = qx::function(c.module(), qx::Fn{name, signature.c_str(), getter, doc}, c.qualname() + "." + name);
    // The getter is wrapped, not the property: Python's property reports itself as abstract when
    // its getter is marked so, and ABCMeta goes by that report.
    if (abstract) fget = qx::lookup<"abc">("abstractmethod")(fget);
    // The two None arguments are the setter and the deleter, so assigning to the attribute raises
    // AttributeError.
    return qx::borrow(reinterpret_cast<PyObject*>(&PyProperty_Type))(fget, py::none(), py::none(),
                                                                     doc ? py::object(py::str(doc)) : py::none());
}

void fail(const std::string& message) { qx::raise_error(qx::errors::ModelError, message); }

// Both ends are included. The second comparison is skipped when the first is false, as in Python's
// chained form.
bool between(py::handle lower, py::handle value, py::handle upper) {
    return qx::compare(lower, value, Py_LE) && qx::compare(value, upper, Py_LE);
}

// No points give "[]". A point that does not unpack into two values raises before any text is
// returned.
std::string points_text(py::handle points) {
    std::string out = "[";
    bool first = true;
    for (py::handle p : points) {
        std::vector<py::object> xy = qx::unpack(p, 2);
        py::object &x = xy[0], &y = xy[1];
        if (!first) out += ", ";
        first = false;
        out += "(" + qx::shown(x) + ", " + qx::shown(y) + ")";
    }
    return out + "]";
}

}  // namespace tovrel

using namespace tovrel;

QX_MODULE(tovrel, m) {
    // Imports: the standard library, the runtime, the error types.
    qx::import_from(m, "abc", {"ABCMeta", "abstractmethod"});
    qx::import_from(m, "collections", {"OrderedDict"});
    qx::import_from(m, "datetime", {"datetime"});
    qx::import_from(m, "enum", {"Enum"});
    qx::import_from(m, "io", {"BytesIO", "StringIO"});
    m.attr("base64") = qx::import_module("base64");
    m.attr("re") = qx::import_module("re");
    qx::import_from(m, "typing", {"Any", "Dict", "List", "Optional", "Tuple", "Union", "cast"});
    qx::import_from(m, "quenyx.errors", {"InternalError", "ModelError", "ParsingError"});
    qx::import_from(m, "quenyx.core", {"_post_on_addon_endpoint", "Color", "File"});
    qx::import_from(m, "quenyx.external.farwork",
                    {"Farwork", "_JobContent", "_ravezer_exception_map", "_get_ravezer_file_body"});

    qx::set_all(m, {"CalculationModel", "ConsolidationModel", "DrainGrid", "DrainType", "DrainageSimpleMode",
                    "Metadata", "Model1D", "Model2D", "OutputFileParser", "TovrelAnalysis", "VerticalDrain"});

    // Enumerations: plain, so a member never equals its integer value.
    py::handle Enum = m.attr("Enum");
    // Numbers the names from 0 in the order given, so the order is part of the meaning: ISOTACHE
    // is 2 in CalculationModel. Inserting a name in the middle changes the values of those after
    // it.
    auto members = [](std::initializer_list<const char*> names) {
        std::vector<std::pair<const char*, py::object>> out;
        int value = 0;
        for (const char* n : names) out.emplace_back(n, py::int_(value++));
        return out;
    };
    CalculationModel =
        qx::keep(qx::enumeration(m, "CalculationModel", Enum, members({"NEN_KOPPEJAN", "NEN_BJERRUM", "ISOTACHE"})));
    qx::enumeration(m, "ConsolidationModel", Enum, members({"DARCY", "TERZAGHI"}));
    DrainType = qx::keep(qx::enumeration(m, "DrainType", Enum, members({"STRIP", "COLUMN", "SAND_WALL"})));
    DrainGrid = qx::keep(qx::enumeration(m, "DrainGrid", Enum, members({"TRIANGULAR", "RECTANGULAR", "UNDETERMINED"})));

    // Class statements, in module order.
    init_drains(m);
    // The calls must keep an order in which each class finds its base and its helpers already
    // built; the handles they fill are read by the later ones.
    init_metadata(m);
    init_parts(m);
    init_loads(m);
    init_model(m);  // builds the default materials and the default drain
    init_model1d(m);
    init_geometry2d(m);
    // Needs Model_cls from init_model as its base class while the class is being made.
    init_model2d(m);
    init_analysis(m);
    init_parser(m);
}
