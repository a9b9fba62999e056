// Label: a text at a point of a geometry view's scene.
#include "module.h"

namespace views {
namespace {

QX_SIGNATURE(LabelInitParams,
             "(self, point: Point, *text: str, size_factor: float = 1, "
             "color: Color = DEFAULT_COLOR) -> None");
py::object Label_init(const LabelInitParams& p) {
    // 0 < size_factor <= 10, as a chained comparison
    py::handle zero = QX_ONCE(py::int_(0)), ten = QX_ONCE(py::int_(10));
    // The operands are compared as Python objects in this order, so ints and other numeric types
    // work too. 0 fails the first test, 10 passes both, and NaN fails because its comparisons are
    // false.
    if (!qx::compare(zero, p.size_factor, Py_LT) || !qx::compare(p.size_factor, ten, Py_LE))
        qx::raise(PyExc_ValueError, "Size factor must be in range 0 < factor <= 10");
    p.self.attr(QX_NAME("_point")) = p.point;
    // The `*text` arguments arrive as one tuple, which Label_text and Label_serialize rely on.
    p.self.attr(QX_NAME("_text")) = p.text;
    p.self.attr(QX_NAME("size_factor")) = p.size_factor;
    p.self.attr(QX_NAME("color")) = p.color;
    return {};
}

py::object Label_point(const qx::Self& p) { return p.self.attr(QX_NAME("_point")); }

py::object Label_text(const qx::Self& p) {
    py::object parts = p.self.attr(QX_NAME("_text"));
    // A single text is returned as itself, none or several as the tuple: ("a",) gives "a", ("a",
    // "b") stays a tuple. The item is a borrowed reference, so a new one is taken before `parts`
    // goes away.
    if (PyTuple_Check(parts.ptr()) && PyTuple_GET_SIZE(parts.ptr()) == 1)
        return qx::borrow(PyTuple_GET_ITEM(parts.ptr(), 0));
    return parts;
}

py::object Label_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::object parts = self.attr(QX_NAME("_text"));
    py::handle marker = QX_NAME("</");
    for (py::handle part : parts) {
        // -1 means that the test itself failed, for instance on a part that is no container, with
        // the Python error already set.
        int r = PySequence_Contains(part.ptr(), marker.ptr());
        if (r < 0) throw py::error_already_set();
        if (r) {
            qx::warn(PyExc_UserWarning, "Label text seems to be HTML code, will be shown as a plain string.");
            // One warning per call is enough, however many parts contain the marker.
            break;
        }
    }
    py::object point = self.attr(QX_NAME("_point"));
    py::dict out;
    qx::set_item(out, QX_NAME("x"), point.attr(QX_NAME("x")));
    qx::set_item(out, QX_NAME("y"), point.attr(QX_NAME("y")));
    qx::set_item(out, QX_NAME("z"), point.attr(QX_NAME("z")));
    qx::set_item(out, QX_NAME("text"), parts);
    // Joins the parts into one string, ("a", "b") to "a, b". Label_deserialize does not read it
    // back; it uses "text".
    qx::set_item(out, QX_NAME("html"), py::str(", ").attr(QX_NAME("join"))(parts));
    qx::set_item(out, QX_NAME("size_factor"), self.attr(QX_NAME("size_factor")));
    qx::set_item(out, QX_NAME("color"), self.attr(QX_NAME("color")).attr(QX_NAME("hex")));
    return out;
}

QX_SIGNATURE(LabelDeserializeParams, "(data: dict) -> 'Label'");
// Goes through Label's constructor, so the size factor is checked again.
py::object Label_deserialize(const LabelDeserializeParams& p) {
    py::handle data = p.data;
    py::object point = ns[QX_NAME("Point")](data[QX_NAME("x")], data[QX_NAME("y")], data[QX_NAME("z")]);
    py::list args;
    args.append(point);
    // Each element becomes one `*text` argument. "text" must therefore be a sequence of strings: a
    // bare "ab" would turn into the two parts "a" and "b".
    for (py::handle part : data[QX_NAME("text")]) args.append(part);
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("size_factor"), data[QX_NAME("size_factor")]);
    // Label_serialize writes the colour as its hex text, so it is turned back into a Color here.
    qx::set_item(kwargs, QX_NAME("color"), ns[QX_NAME("Color")].attr(QX_NAME("from_hex"))(data[QX_NAME("color")]));
    return ns[QX_NAME("Label")](*py::tuple(args), **kwargs);
}

}  // namespace

void init_labels(qx::Module& m) {
    qx::Class c(m, "Label");
    // The default colour is created while this runs, so Color must already be in `ns`.
    c.def({"__init__",
           Label_init,
           "Text label\n\n"
           ":param point: Position of the label.\n"
           ":param text: Text to show; multiple text arguments will each be shown on a new line.\n"
           ":param size_factor: Factor to be applied to the font size (0 < size_factor <= 10).\n"
           ":param color: Color of the text.\n",
           {{"DEFAULT_COLOR", ns[QX_NAME("Color")].attr("black")()}}})
        .property({"point", "(self) -> Point", Label_point})
        .property({"text", "(self) -> Union[str, Tuple[str, ...]]", Label_text})
        .def({"serialize", "(self) -> dict", Label_serialize})
        .def_static({"_deserialize", Label_deserialize});
    c.build();
}

}  // namespace views
