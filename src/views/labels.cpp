// Label: a text at a point of a geometry view's scene.
#include "module.h"

namespace views {
namespace {

const qx::Name N__point("_point"), N__text("_text"), N_html_key("html"), N_join("join");

bool less(py::handle a, py::handle b, int op) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

py::object Label_init(qx::Args a) {
    // 0 < size_factor <= 10, as a chained comparison
    static py::object zero = py::int_(0), ten = py::int_(10);
    if (!less(zero, a[3], Py_LT) || !less(a[3], ten, Py_LE))
        throw py::value_error("Size factor must be in range 0 < factor <= 10");
    a[0].attr(N__point) = a[1];
    a[0].attr(N__text) = a[2];
    a[0].attr(N_size_factor) = a[3];
    a[0].attr(N_color) = a[4];
    return {};
}

py::object Label_point(qx::Args a) { return a[0].attr(N__point); }

py::object Label_text(qx::Args a) {
    py::object parts = a[0].attr(N__text);
    if (PyTuple_Check(parts.ptr()) && PyTuple_GET_SIZE(parts.ptr()) == 1)
        return qx::borrow(PyTuple_GET_ITEM(parts.ptr(), 0));
    return parts;
}

py::object Label_serialize(qx::Args a) {
    py::handle self = a[0];
    py::object parts = self.attr(N__text);
    static py::str marker("</");
    for (py::handle part : parts) {
        int r = PySequence_Contains(part.ptr(), marker.ptr());
        if (r < 0) throw py::error_already_set();
        if (r) {
            qx::warn(PyExc_UserWarning, "Label text seems to be HTML code, will be shown as a plain string.");
            break;
        }
    }
    py::object point = self.attr(N__point);
    py::dict out;
    qx::set_item(out, N_x, point.attr(N_x));
    qx::set_item(out, N_y, point.attr(N_y));
    qx::set_item(out, N_z, point.attr(N_z));
    qx::set_item(out, N_text, parts);
    qx::set_item(out, N_html_key, py::str(", ").attr(N_join)(parts));
    qx::set_item(out, N_size_factor, self.attr(N_size_factor));
    qx::set_item(out, N_color, self.attr(N_color).attr(N_hex));
    return out;
}

py::object Label_deserialize(qx::Args a) {
    py::handle data = a[0];
    py::object point = global(N_Point)(data[N_x], data[N_y], data[N_z]);
    py::list args;
    args.append(point);
    for (py::handle part : data[N_text]) args.append(part);
    py::dict kwargs;
    qx::set_item(kwargs, N_size_factor, data[N_size_factor]);
    qx::set_item(kwargs, N_color, global(N_Color).attr(N_from_hex)(data[N_color]));
    return global(N_Label)(*py::tuple(args), **kwargs);
}

}  // namespace

void init_labels(py::module_& m) {
    qx::Class c(m, "Label");
    c.def({"__init__", "(self, point: Point, *text: str, size_factor: float = 1, color: Color = DEFAULT_COLOR) -> None",
           Label_init,
           "Text label\n\n"
           ":param point: Position of the label.\n"
           ":param text: Text to show; multiple text arguments will each be shown on a new line.\n"
           ":param size_factor: Factor to be applied to the font size (0 < size_factor <= 10).\n"
           ":param color: Color of the text.\n",
           {{"DEFAULT_COLOR", global(N_Color).attr("black")()}}})
        .property("point", Label_point)
        .property("text", Label_text)
        .def({"serialize", "(self) -> dict", Label_serialize})
        .def_static({"_deserialize", "(data: dict) -> 'Label'", Label_deserialize});
    c.build();
}

}  // namespace views
