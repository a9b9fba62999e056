// Plotly results: PlotlyResult, PlotlyAndDataResult and their figure part.
#include "module.h"
#include "nesting.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace views {
namespace {

// A copy of a JSON-like value with every NaN and infinity replaced by None; other values are shared.
// `path` holds the containers being copied: a value that contains itself is an error, as in json.
py::object finite(py::handle value, std::vector<PyObject*>& path, qx::NestingState& nesting) {
    // Floats are settled before any container work: 1.5 comes back as the same object, while NaN
    // or an infinity becomes None, which json writes as null. Subclasses of float pass this check
    // too.
    if (PyFloat_Check(value.ptr())) {
        double d = PyFloat_AS_DOUBLE(value.ptr());
        return std::isfinite(d) ? qx::borrow(value) : py::none();
    }
    bool dict = PyDict_Check(value.ptr());
    // Strings, integers, None and objects of unknown type are returned as they are. A type json
    // cannot write therefore still fails in the later `dumps`, not here.
    if (!dict && !PyList_Check(value.ptr()) && !PyTuple_Check(value.ptr())) return qx::borrow(value);
    // The comparison is by identity and only against the containers enclosing this one. A list
    // that appears under two keys of the same dictionary is no cycle; it is simply copied twice.
    if (std::find(path.begin(), path.end(), value.ptr()) != path.end())
        qx::raise(PyExc_ValueError, "Circular reference detected");
    // Entered before `value` is pushed, so if this throws, `path` has not been changed.
    qx::Nesting level(nesting, " while replacing non-finite numbers");
    struct Leave {
        std::vector<PyObject*>& path;
        // Runs on normal return and on an exception alike. If the entry stayed behind, a later
        // sibling that is the same object would be reported as circular.
        ~Leave() { path.pop_back(); }
    } leave{path};
    path.push_back(value.ptr());
    if (dict) {
        py::dict out;
        PyObject *key, *item;
        Py_ssize_t pos = 0;
        while (PyDict_Next(value.ptr(), &pos, &key, &item)) {
            // Own both: hashing the key may run Python code that changes the dictionary.
            py::object k = qx::borrow(key), v = qx::borrow(item);
            // Only the item is cleaned; the key is kept as it is, so a NaN key is still in the
            // copy.
            qx::set_item(out, k, finite(v, path, nesting));
        }
        return out;
    }
    py::list out;
    // Tuples come back as lists, which json writes the same way: `(1.0, nan)` becomes `[1.0,
    // None]` and then `[1.0, null]`.
    for (py::handle item : value) out.append(finite(item, path, nesting));
    return out;
}

// Each top-level call starts with an empty `path`, so nothing carries over from an earlier call,
// even one that failed.
py::object finite(py::handle value) {
    std::vector<PyObject*> path;
    return finite(value, path, qx::thread_nesting());
}

QX_SIGNATURE(PlotlySubResultInitParams, "(self, figure: Union[str, dict, 'go.Figure']) -> None");
py::object PlotlySubResult_init(const PlotlySubResultInitParams& p) {
    // Stored without conversion or type check; `_serialize` decides by type what to do with it.
    p.self.attr(QX_NAME("figure")) = p.figure;
    return {};
}

// A dictionary is written as strict JSON: non-finite numbers become null.
py::object PlotlySubResult_serialize(const qx::Self& p) {
    py::object figure = p.self.attr(QX_NAME("figure"));
    py::object value;
    if (PyUnicode_Check(figure.ptr())) {
        // A string is taken as JSON text already and passed on without being parsed.
        value = figure;
    } else if (PyDict_Check(figure.ptr())) {
        py::object dumps = qx::lookup<"json">("dumps");
        py::dict strict;
        // With `allow_nan=False`, `dumps` raises ValueError on a NaN or infinity instead of
        // writing a token that is not JSON. Figures with finite numbers only are thus written in
        // one pass, without a copy.
        qx::set_item(strict, QX_NAME("allow_nan"), py::bool_(false));
        try {
            value = dumps(figure, **strict);
        } catch (py::error_already_set& e) {
            // Other errors, such as the TypeError for an object json cannot write, go straight to
            // the caller. A circular figure also raises ValueError; it enters the fallback, where
            // `finite` raises ValueError again.
            if (!e.matches(PyExc_ValueError)) throw;
            // `{'y': [1.0, nan]}` ends up as `{"y": [1.0, null]}`. The strict option is left out
            // here because a NaN key survives the copy and would raise again; by default json
            // writes it as the quoted string "NaN".
            value = dumps(finite(figure));
        }
    } else {
        // Anything that is neither a string nor a dictionary has to offer `to_json()`, as a plotly
        // Figure does; otherwise the attribute lookup raises.
        value = figure.attr(QX_NAME("to_json"))();
    }
    py::dict out;
    qx::set_item(out, QX_NAME("figure"), value);
    return out;
}

// Null until `init_plotly_results` fills them. The constructors need the exact class for their
// `super(cls, self)` call: with `type(self)`, a Python subclass would find this same `__init__`
// again and recurse.
py::handle PlotlyResult_cls, PlotlyAndDataResult_cls;

QX_SIGNATURE(PlotlyResultInitParams, "(self, figure: Union[str, dict, 'go.Figure']) -> None");
py::object PlotlyResult_init(const PlotlyResultInitParams& p) {
    init_version(PlotlyResult_cls, p.self);
    p.self.attr(QX_NAME("figure")) = p.figure;
    return {};
}

QX_SIGNATURE(PlotlyAndDataResultInitParams, "(self, figure: Union[str, dict, 'go.Figure'], data: DataGroup) -> None");
py::object PlotlyAndDataResult_init(const PlotlyAndDataResultInitParams& p) {
    init_version(PlotlyAndDataResult_cls, p.self);
    // `data` has to be stored under this name, since `with_data` builds the second sub-result from
    // `self.data`.
    qx::set_attrs(p.self, {{QX_NAME("figure"), p.figure}, {QX_NAME("data"), p.data}});
    return {};
}

py::object PlotlyResult_sub_results(const qx::Self& p) {
    // The part is built anew from the current `figure` on each read, so a figure assigned after
    // construction is the one used.
    return one(ns[QX_NAME("_PlotlySubResult")](p.self.attr(QX_NAME("figure"))));
}

py::object PlotlyAndDataResult_sub_results(const qx::Self& p) {
    return with_data(ns[QX_NAME("_PlotlySubResult")](p.self.attr(QX_NAME("figure"))), p.self);
}

const char* const PLOTLY_EXAMPLE =
    "Example with a figure object::\n\n"
    "    fig = go.Figure(data=[go.Bar(x=[1, 2, 3], y=[1, 3, 2])], layout=go.Layout(title='A bar chart'))\n"
    "    return PlotlyResult(fig)\n\n";

}  // namespace

void init_plotly_sub_result(qx::Module& m) {
    qx::Class c(m, "_PlotlySubResult", py::make_tuple(ns[QX_NAME("_SubResult")]));
    c.attr("_type", py::str("plotly"))
        .def({"__init__", PlotlySubResult_init})
        .def({"_serialize", "(self) -> dict", PlotlySubResult_serialize})
        .def_static({"_deserialize", unchanged});
    // The built class is not kept in a handle, unlike the result classes, because the code here
    // reaches it by name through `ns`.
    c.build();
}

void init_plotly_results(qx::Module& m) {
    py::object base = ns[QX_NAME("_ViewResult")];
    const std::string doc(qx::cat(
        {"Plotly figure to be visualized in a PlotlyView. The figure can be provided in json-string or dict format.\n"
         "A plotly 'Figure' object is supported since v14.22.0.\n\n",
         PLOTLY_EXAMPLE,
         "Example with a dictionary::\n\n"
         "    fig = {'data': [{'type': 'bar', 'x': [1, 2, 3], 'y': [1, 3, 2]}],\n"
         "           'layout': {'title': {'text': 'A bar chart'}}}\n"
         "    return PlotlyResult(fig)\n\n"
         ":param figure: Plotly figure\n"}));
    qx::Class r(m, "PlotlyResult", py::make_tuple(base));
    r.doc(doc.c_str())
        .attr("_view_type_name", py::str("plotly"))
        .def({"__init__", PlotlyResult_init})
        .property({"_sub_results", "(self) -> List[_SubResult]", PlotlyResult_sub_results});
    // Assigned before any instance can be created, as `PlotlyResult_init` passes this handle to
    // `init_version`.
    PlotlyResult_cls = qx::keep(r.build());

    const std::string data_doc(qx::cat(
        {"Plotly figure to be visualized in a PlotlyAndDataView. The figure can be provided in json-string or dict\n"
         "format. A plotly 'Figure' object is supported since v14.22.0.\n\n",
         PLOTLY_EXAMPLE, ":param figure: Plotly figure\n:param data: result data\n"}));
    qx::Class d(m, "PlotlyAndDataResult", py::make_tuple(base));
    d.doc(data_doc.c_str())
        .attr("_view_type_name", py::str("plotly_and_data"))
        .def({"__init__", PlotlyAndDataResult_init})
        .property("_sub_results", PlotlyAndDataResult_sub_results);
    PlotlyAndDataResult_cls = qx::keep(d.build());
}

}  // namespace views
