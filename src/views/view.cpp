// View and the view decorators, and the interaction event of action buttons.
#include "module.h"

#include "kwargs_rule.h"

namespace views {
namespace {

// View

QX_SIGNATURE(ViewInitParams,
             "(self, label: str, duration_guess: int = None, *, description: str = None, "
             "update_label: str = None, visible: Union[bool, Callable] = True, **kwargs: Any) -> None");
// Checks run before the first attribute is written, so a refused argument raises with nothing
// stored on self. The length limits come first, then the types of label and duration_guess, then
// the signature of a visibility callback. The geometry constructors end up here as well, through
// geometry_init.
py::object View_init(const ViewInitParams& p) {
    py::handle self = p.self, label = p.label;
    // An omitted duration_guess becomes 1 here, so the integer check below sees the replaced value
    // and _serialize gives 1, not None.
    py::object duration_guess = p.duration_guess.is_none() ? py::object(py::int_(1)) : qx::borrow(p.duration_guess);
    if (!p.description.is_none()) {
        // For a str, len counts code points and not UTF-8 bytes, so an accented letter counts as
        // one. 200 characters pass and 201 raise; None skips the check and is stored as None.
        Py_ssize_t n = py::len(p.description);
        if (n > 200)
            qx::raise(PyExc_ValueError, "The 'description' in View " + qx::shown(label) +
                                            " exceeds the maximum number of characters (" + std::to_string(n) +
                                            " / 200)");
    }
    // Same rule with a limit of 30: a caption of 30 characters passes, one of 31 raises and the
    // message shows "(31 / 30)".
    if (!p.update_label.is_none()) {
        Py_ssize_t n = py::len(p.update_label);
        if (n > 30)
            qx::raise(PyExc_ValueError, "The 'update_label' in View " + qx::shown(label) +
                                            " exceeds the maximum number of characters (" + std::to_string(n) +
                                            " / 30)");
    }
    // The exact check refuses subclasses of str too, not just other types.
    if (!PyUnicode_CheckExact(label.ptr()))
        qx::raise(ns[QX_NAME("ViewError")], "Input argument 'label' should be of type string.");
    // The exact check matters for booleans: bool is a subclass of int, so duration_guess=True is
    // refused, as is 2.5.
    if (!PyLong_CheckExact(duration_guess.ptr()))
        qx::raise(ns[QX_NAME("ViewError")], "Input argument 'duration_guess' should be an integer.");
    py::handle visible = p.visible;
    // View_evaluate_visible passes params and the other values by keyword, so a callback must
    // accept names it does not list. Testing this in the constructor reports a wrong callback when
    // the view is declared, not when its visibility is asked for.
    if (qx::refuses_callback(visible, ns[QX_NAME("signature")]))
        qx::raise(PyExc_TypeError, "Signature of callback function " + qx::repr(visible.attr(QX_NAME("__name__"))) +
                                       " in View " + qx::repr(label) + " should be of format func(..., **kwargs)");
    self.attr(QX_NAME("_label")) = label;
    self.attr(QX_NAME("_duration_guess")) = duration_guess;
    self.attr(QX_NAME("_description")) = p.description;
    self.attr(QX_NAME("_update_label")) = p.update_label;
    // Keywords that the signature does not name end up here and go out under "view_settings". The
    // geometry views use this path for view_mode, default_shadow, up_axis and x_axis_to_right.
    self.attr(QX_NAME("_view_settings")) = p.kwargs;
    self.attr(QX_NAME("_visible")) = visible;
    return {};
}

QX_SIGNATURE(ViewCallParams, "(self, view_function: Callable) -> Callable");
// Second half of the decorator syntax: @DataView('Label') first constructs the instance, then
// Python calls that instance with the method below it. What replaces the method in the controller
// is this instance's _wrapper. An instance holds one function, so calling it again would replace
// the function that an earlier returned _wrapper runs.
py::object View_call(const ViewCallParams& p) {
    p.self.attr(QX_NAME("_view_function")) = p.view_function;
    return p.self.attr(QX_NAME("_wrapper"));
}

// View itself has no result type. build_decorator hides this property with a class attribute in
// each decorator it builds; on a plain View both _wrapper and _serialize end in this
// NotImplementedError.
py::object View_result_type(const qx::Self&) {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

QX_SIGNATURE(ViewWrapperParams, "(self, *args, **kwargs) -> _ViewResult");
// Runs the stored function between two checks: its signature before the call and the type of its
// result after it. Exceptions of the function itself are not caught here and reach the caller.
py::object View_wrapper(const ViewWrapperParams& p) {
    py::handle self = p.self;
    py::object function = self.attr(QX_NAME("_view_function"));
    // The signature is read on each run and not in View_call, so a view method without **kwargs is
    // accepted at decoration and raises ViewError when the view is first run.
    py::object signature = ns[QX_NAME("signature")](function);
    if (!qx::takes_kwargs(signature))
        qx::raise(ns[QX_NAME("ViewError")], "Signature of view method '" +
                                                qx::shown(function.attr(QX_NAME("__name__"))) +
                                                "' should be of format func(self, ..., **kwargs)");
    // Iterating over the parameters mapping gives the names in the order of declaration, so item 0
    // is the first parameter.
    py::object names = py::list(signature.attr(QX_NAME("parameters")));
    // The size is tested first because PyList_GET_ITEM does no bounds check. Only the name
    // decides: "def f(self, params, **kwargs)" gets the positional arguments, while "def f(params,
    // **kwargs)" gets an empty tuple and keywords only.
    bool with_self =
        PyList_GET_SIZE(names.ptr()) > 0 && py::str(PyList_GET_ITEM(names.ptr(), 0)).equal(py::str("self"));
    // PyObject_Call needs a real tuple, even an empty one, for the positional arguments. The
    // temporary py::tuple() lives until the end of this full expression, so its pointer stays
    // valid during the call. The call returns a new reference, which steal takes over without
    // another increment.
    py::object result =
        qx::steal(PyObject_Call(function.ptr(), with_self ? p.args.ptr() : py::tuple().ptr(), p.kwargs.ptr()));
    // Read through self, so the class attribute of the concrete decorator applies. Subclasses of
    // the result type pass; a view method that forgets its return gives None and raises ViewError.
    py::object result_type = self.attr(QX_NAME("_result_type"));
    if (!py::isinstance(result, result_type))
        qx::raise(ns[QX_NAME("ViewError")], "Result of view method '" + qx::shown(function.attr(QX_NAME("__name__"))) +
                                                "' should be of type '" +
                                                qx::shown(result_type.attr(QX_NAME("__name__"))) + "'.");
    return result;
}

// Visibility is left out of this dict; it depends on the parameters and is obtained separately
// through _evaluate_visible.
py::object View_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict out;
    out[QX_NAME("label")] = self.attr(QX_NAME("_label"));
    out[QX_NAME("duration_guess")] = self.attr(QX_NAME("_duration_guess"));
    out[QX_NAME("description")] = self.attr(QX_NAME("_description"));
    out[QX_NAME("update_label")] = self.attr(QX_NAME("_update_label"));
    out[QX_NAME("view_settings")] = self.attr(QX_NAME("_view_settings"));
    // The type name comes from the result class, not from the view class, so a new decorator needs
    // a result class with _view_type_name. On a plain View this line raises NotImplementedError.
    out[QX_NAME("view_type")] = self.attr(QX_NAME("_result_type")).attr(QX_NAME("_view_type_name"));
    return out;
}

QX_SIGNATURE(ViewEvaluateVisibleParams,
             "(self, params: Munch, **kwargs) -> tuple[Optional[bool], "
             "Optional[Exception]]");
// Returns a pair of visibility and exception. A boolean gives (value, None), a callback that
// raises gives (None, exception), and a callback that returns something other than a boolean gives
// (True, None) after a warning. The caller must therefore tell None from False in the first item.
py::object View_evaluate_visible(const ViewEvaluateVisibleParams& p) {
    py::object visible = p.self.attr(QX_NAME("_visible"));
    // A plain boolean is answered at once; anything else is treated as a callable below.
    if (PyBool_Check(visible.ptr())) return py::make_tuple(visible, py::none());
    // A new dict is filled because the signature splits params off from the other keywords, and
    // the callback must get them together again.
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("params"), p.params);
    PyObject *key, *value;
    // PyDict_Next needs the position to start at 0 and hands out borrowed references. The dict
    // being walked must not change size meanwhile; the loop writes to the new kwargs and leaves
    // p.kwargs alone.
    Py_ssize_t pos = 0;
    while (PyDict_Next(p.kwargs.ptr(), &pos, &key, &value)) qx::set_item(kwargs, key, value);
    py::object result;
    try {
        result = visible(**kwargs);
    } catch (py::error_already_set& e) {
        // KeyboardInterrupt and SystemExit do not derive from Exception, so they go on to the
        // caller instead of being turned into a result.
        if (!e.matches(PyExc_Exception)) throw;
        py::handle exc = qx::with_catching_frame(e);
        py::dict log_kwargs;
        // The exception is passed explicitly because pybind11 has already taken it out of Python's
        // error state; a bare logger.exception call would find no current exception in
        // sys.exc_info().
        qx::set_item(log_kwargs, QX_NAME("exc_info"), exc);
        ns[QX_NAME("logger")].attr(QX_NAME("exception"))("", **log_kwargs);
        // exc is a plain handle, while the tuple takes its own reference, so the exception
        // outlives the catch block.
        return py::make_tuple(py::none(), exc);
    }
    // The test is for a real bool, not for truth: a callback that returns 0, None or an empty list
    // triggers the warning and the view is shown, although those values are falsy.
    if (!PyBool_Check(result.ptr())) {
        qx::warn(PyExc_UserWarning, "Function that is used to set visibility of View " +
                                        qx::repr(p.self.attr(QX_NAME("_label"))) +
                                        " does not evaluate to a boolean, please check your logic. Visibility will "
                                        "be set to True.");
        return py::make_tuple(py::bool_(true), py::none());
    }
    return py::make_tuple(result, py::none());
}

// GeometryView and GeometryAndDataView

QX_PARAMS(GeometryInitParams, self, label, duration_guess, description, update_label, view_mode, default_shadow,
          up_axis, x_axis_to_right, visible);
// Common constructor of both geometry views: it turns the axis choices into the values to be
// serialized and passes everything on to the __init__ of the base class. cls must be the class
// that defines the constructor, not type(self), because with a further subclass super would then
// find this same constructor again and recurse.
py::object geometry_init(const GeometryInitParams& p, py::handle cls) {
    py::handle self = p.self;
    // A view_mode that is not a string sets neither flag below, so the rules for '2D' and '3D' do
    // not apply to it.
    std::string view_mode = PyUnicode_Check(p.view_mode.ptr()) ? qx::str(p.view_mode) : std::string("\x01");
    bool mode_2d = view_mode == "2D", mode_3d = view_mode == "3D";
    // The comparison is exact and case-sensitive: 'y', None or a number sets neither up_y nor up_z
    // and ends in the ValueError below.
    bool up_y = PyUnicode_Check(p.up_axis.ptr()) && qx::str(p.up_axis) == "Y";
    bool up_z = PyUnicode_Check(p.up_axis.ptr()) && qx::str(p.up_axis) == "Z";
    py::list up_axis;
    if (up_y) {
        if (mode_2d) qx::raise(PyExc_ValueError, "Cannot set 'up_axis' if view_mode is set to '2D'.");
        // The axis letter is replaced by a unit vector in x, y, z order, so 'Y' becomes [0, 1, 0]
        // and 'Z' becomes [0, 0, 1].
        up_axis = py::list(py::make_tuple(0, 1, 0));
    } else if (up_z) {
        up_axis = py::list(py::make_tuple(0, 0, 1));
    } else {
        qx::raise(PyExc_ValueError, "'up_axis' should be 'Y' or 'Z'.");
    }
    py::object x_axis_to_right = qx::borrow(p.x_axis_to_right);
    // None means the argument was omitted. With '3D' and 'Z' the default is False, with a
    // deprecation warning; in the other cases it is True without one. An explicit True skips this
    // whole block and raises no warning.
    if (x_axis_to_right.is_none()) {
        if (mode_3d && !up_y) {
            qx::warn(PyExc_DeprecationWarning,
                     qx::shown(py::type::handle_of(self).attr(QX_NAME("__name__"))) +
                         " default orientation of the x-axis will be to the right. Please set `x_axis_to_right`. "
                         "See upgrade instruction U90 for more detail.");
            x_axis_to_right = py::bool_(false);
        } else {
            // The default has to be True here, since an explicit False is refused below for both
            // '2D' and up_axis 'Y'.
            x_axis_to_right = py::bool_(true);
        }
    } else if (x_axis_to_right.ptr() == Py_False) {
        if (mode_2d)
            qx::raise(PyExc_ValueError, "'x_axis_to_right=False' is currently not supported for view_mode='2D'.");
        if (up_y) qx::raise(PyExc_ValueError, "'x_axis_to_right=False' is currently not supported for up_axis='Y'.");
    }
    // View names description, update_label and visible itself; the other four keys fall into its
    // **kwargs. GeometryView('A', up_axis='Y') thus gets the view settings view_mode '3D',
    // default_shadow False, up_axis [0, 1, 0] and x_axis_to_right True.
    py::dict kwargs;
    kwargs[QX_NAME("description")] = p.description;
    kwargs[QX_NAME("update_label")] = p.update_label;
    kwargs[QX_NAME("view_mode")] = p.view_mode;
    kwargs[QX_NAME("default_shadow")] = p.default_shadow;
    kwargs[QX_NAME("up_axis")] = up_axis;
    kwargs[QX_NAME("x_axis_to_right")] = x_axis_to_right;
    kwargs[QX_NAME("visible")] = p.visible;
    // A duration_guess of None is passed on as it is, and View_init turns it into 1. The length
    // and type checks of the shared arguments also happen there, after the axis checks above.
    qx::super(cls, self).attr(QX_NAME("__init__"))(p.label, p.duration_guess, **kwargs);
    return {};
}

// Filled by build_decorator once each class is built and read on each construction. A py::handle
// owns no reference, which is why the built class goes through qx::keep before it is stored.
py::handle GeometryView_cls, GeometryAndDataView_cls;
// The class cannot be told from the parameters, so each constructor is a thin function that
// supplies its own class to geometry_init.
py::object GeometryView_init(const GeometryInitParams& p) { return geometry_init(p, GeometryView_cls); }
py::object GeometryAndDataView_init(const GeometryInitParams& p) { return geometry_init(p, GeometryAndDataView_cls); }

// Used for both geometry classes. Its parameters follow the same order as the names in
// GeometryInitParams; change the two together.
const char* const GEOMETRY_INIT_SIGNATURE =
    "(self, label: str, duration_guess: int = None, *, description: str = None, update_label: str = None, "
    "view_mode: Literal['2D', '3D'] = '3D', default_shadow: bool = False, up_axis: Literal['Y', 'Z'] = 'Z', "
    "x_axis_to_right: bool = None, visible: Union[bool, Callable] = True) -> None";

const char* const GEOMETRY_INIT_DOC =
    ":param label: name which is shown on the tab in the interface.\n"
    ":param duration_guess: estimation of view calculation time in seconds; a manual refresh button is added to\n"
    "    views that take longer than 3 seconds. The estimate need not be precise.\n"
    ":param description: more information shown to the user as a tooltip on hover (max. 200 characters).\n"
    ":param update_label: caption of the update button of a slow view (max. 30 characters).\n"
    ":param view_mode: '3D': the camera moves freely and the user chooses between orthographic and perspective\n"
    "    view; '2D': the camera is fixed on the xy-plane and the view is orthographic.\n"
    ":param default_shadow: show a shadow when the view is opened; the user can still switch it off.\n"
    ":param up_axis: the axis that points upwards, 'Y' or 'Z' (3D mode only).\n"
    ":param x_axis_to_right: whether the x-axis points to the right in the initial view ::version(v14.8.0)\n"
    ":param visible: whether the view is shown; a callback makes it depend on the parameter set ::version(v14.22.0)\n";

// The leading line breaks set the note off as a paragraph of its own after the text it is appended
// to.
const char* const DURATION_NOTE = "\n\n**(new in v14.15.0)** The 'duration_guess' argument is now optional.\n";

// One decorator class to build: name becomes the class name, result is the key in ns of the result
// class, and doc is the docstring before any note is appended.
struct Decorator {
    const char* name;
    const char* result;
    const char* doc;
};

// Builds one subclass of view. What sets most decorators apart is just the docstring and
// _result_type; checking, calling and serializing are inherited from View.
void build_decorator(qx::Module& m, const Decorator& d, py::handle view) {
    std::string doc = d.doc;
    // The std::string makes this a comparison of text; comparing two const char* would compare
    // addresses.
    if (std::string(d.name) != "HexmoorView") doc += DURATION_NOTE;
    qx::Class c(m, d.name, py::make_tuple(view), qx::lookup<"abc">("ABCMeta"));
    // The result class is looked up in ns here, so it has to be registered before the decorator is
    // built.
    c.doc(doc.c_str()).attr("_result_type", ns[d.result]);
    std::string name = d.name;
    if (name == "GeometryView" || name == "GeometryAndDataView") {
        bool data = name == "GeometryAndDataView";
        // The constructor and the handle assigned below must belong to the same class, since
        // geometry_init starts its super lookup from that handle.
        c.def({"__init__", GEOMETRY_INIT_SIGNATURE, data ? GeometryAndDataView_init : GeometryView_init,
               GEOMETRY_INIT_DOC});
        (data ? GeometryAndDataView_cls : GeometryView_cls) = qx::keep(c.build());
    } else {
        // Without an __init__ of its own the class takes View's, so unknown keywords are not
        // refused but land in the view settings.
        c.build();
    }
}

// Both arguments must be string literals, because the text is joined by placing literals side by
// side. EXAMPLE("DataView", "DataResult(data)") gives a method decorated with @DataView('Label')
// whose body is "return DataResult(data)".
#define EXAMPLE(decorator, result)                          \
    "Example::\n\n    @" decorator                          \
    "('Label')\n    def my_view(self, params, **kwargs):\n" \
    "        return " result "\n"

// init_views builds one class per row, in this order. A new row is enough for a decorator that
// needs no constructor of its own; its result class must be in ns by then.
const Decorator DECORATORS[] = {
    {"GeometryView", "GeometryResult",
     "Function decorator to instruct the controller method to return a geometry view (2D / 3D).\n\n"
     "Example 3D::\n\n    @GeometryView('3D model', x_axis_to_right=True)\n"
     "    def get_geometry_view(self, params, **kwargs):\n        return GeometryResult(geometry)\n\n"
     "Example 2D::\n\n    @GeometryView('2D model', view_mode='2D')\n"
     "    def get_geometry_view(self, params, **kwargs):\n        return GeometryResult(geometry)"},
    {"DataView", "DataResult",
     "Function decorator to instruct the controller method to return a data view that contains calculation "
     "result(s).\n\n" EXAMPLE("DataView", "DataResult(data)")},
    {"GeometryAndDataView", "GeometryAndDataResult",
     "Function decorator to instruct the controller method to return a combined view consisting of geometries "
     "and data.\n\n" EXAMPLE("GeometryAndDataView", "GeometryAndDataResult(geometry, data)")},
    {"GeoJSONView", "GeoJSONResult",
     "Function decorator to instruct the controller method to return a GeoJSON (geographic data) view.\n\n" EXAMPLE(
         "GeoJSONView", "GeoJSONResult(geojson)")},
    {"GeoJSONAndDataView", "GeoJSONAndDataResult",
     "Function decorator to instruct the controller method to return a combined view consisting of a GeoJSON "
     "and a data view.\n\n" EXAMPLE("GeoJSONAndDataView", "GeoJSONAndDataResult(geojson, data)")},
    {"MapView", "MapResult",
     "Function decorator to instruct the controller method to return a map view with map features.\n\n" EXAMPLE(
         "MapView", "MapResult(features)")},
    {"MapAndDataView", "MapAndDataResult",
     "Function decorator to instruct the controller method to return a combined view consisting of map features "
     "and data.\n\n" EXAMPLE("MapAndDataView", "MapAndDataResult(features, data)")},
    {"ImageView", "ImageResult",
     "::version(v13.7.0)\n\nFunction decorator to instruct the controller method to return an image view.\n"
     "Supported image types are 'svg', 'jpeg', 'png', 'gif'.\n\n" EXAMPLE("ImageView", "ImageResult(image)")},
    {"ImageAndDataView", "ImageAndDataResult",
     "::version(v13.7.0)\n\nFunction decorator to instruct the controller method to return a combined view "
     "consisting of an image and data.\nSupported image types are 'svg', 'jpeg', 'png', 'gif'.\n\n" EXAMPLE(
         "ImageAndDataView", "ImageAndDataResult(image, data)")},
    {"WebView", "WebResult",
     "Function decorator to instruct the controller method to return a web view.\n\n" EXAMPLE("WebView",
                                                                                              "WebResult(html=html)")},
    {"WebAndDataView", "WebAndDataResult",
     "Function decorator to instruct the controller method to return a combined view consisting of web content "
     "and data.\n\n" EXAMPLE("WebAndDataView", "WebAndDataResult(html=html, data=data)")},
    {"PlotlyView", "PlotlyResult",
     "Function decorator to instruct the controller method to return a plotly figure.\n\n" EXAMPLE(
         "PlotlyView", "PlotlyResult(figure)")},
    {"PlotlyAndDataView", "PlotlyAndDataResult",
     "Function decorator to instruct the controller method to return a combined view consisting of a plotly "
     "figure and data.\n\n" EXAMPLE("PlotlyAndDataView", "PlotlyAndDataResult(figure, data)")},
    {"PDFView", "PDFResult",
     "Function decorator to instruct the controller method to return a PDF view.\n\n" EXAMPLE(
         "PDFView", "PDFResult.from_path(path)")},
    {"IFCView", "IFCResult",
     "::version(v14.6.0)\n\nFunction decorator to instruct the controller method to return an IFC view.\n\n" EXAMPLE(
         "IFCView", "IFCResult(ifc)")},
    {"IFCAndDataView", "IFCAndDataResult",
     "::version(v14.6.0)\n\nFunction decorator to instruct the controller method to return a combined view "
     "consisting of an IFC model and data.\n\n" EXAMPLE("IFCAndDataView", "IFCAndDataResult(ifc, data)")},
    {"TableView", "TableResult",
     "::version(v14.13.0)\n\nFunction decorator to instruct the controller method to return a table view.\n\n" EXAMPLE(
         "TableView", "TableResult([[1, 2], [3, 4]])")},
};

// Kept apart from DECORATORS because init_hexmoor_view builds it in a separate step.
// build_decorator recognizes the name to leave out the note on duration_guess, so renaming it here
// means changing that comparison too.
const Decorator HEXMOOR_VIEW = {
    "HexmoorView", "HexmoorResult",
    "::version(v14.25.0)\n\nFunction decorator to instruct the controller method to return a view of a file of "
    "the Hexmoor cloud store in the Hexmoor viewer.\n\n"
    "Example::\n\n"
    "    @HexmoorView('Hexmoor model')\n"
    "    def hexmoor_view(self, params, **kwargs):\n"
    "        integration = OAuth2Integration('hexmoor-integration')\n"
    "        token = integration.get_access_token()\n"
    "        hexmoor_file = params.hexmoor_file\n"
    "        if not hexmoor_file:\n"
    "            raise UserError('Select a file first')\n"
    "        return HexmoorResult(hexmoor_file, access_token=token)\n"};

// InteractionEvent

QX_SIGNATURE(InteractionEventInitParams, "(self, event_type: str, value: Any) -> None");
// Stores both values as given, without checking them against the annotated types.
py::object InteractionEvent_init(const InteractionEventInitParams& p) {
    p.self.attr(QX_NAME("type")) = p.event_type;
    p.self.attr(QX_NAME("value")) = p.value;
    return {};
}

QX_SIGNATURE(InteractionEventFromDictParams, "(cls, event: dict) -> 'InteractionEvent'");
// Reads both entries before constructing anything, so a dict without "type" or "value" raises
// KeyError. Other keys are ignored.
py::object InteractionEvent_from_dict(const InteractionEventFromDictParams& p) {
    py::object type = p.event[QX_NAME("type")];
    py::object value = p.event[QX_NAME("value")];
    // Calls the class it was invoked on, so a subclass gets an instance of itself; its constructor
    // must accept type and value in this order.
    return p.cls(type, value);
}

}  // namespace

// Registers View and then the decorators of DECORATORS. The result classes they name must already
// be in ns, and init_hexmoor_view can run only after this, because it looks View up there.
void init_views(qx::Module& m) {
    qx::Class c(m, "View", py::make_tuple(ns[QX_NAME("ABC")]), qx::lookup<"abc">("ABCMeta"));
    // A named string, so that the pointer given to c.doc stays valid until c.build() below.
    const std::string doc(qx::cat(
        {"Warning: do not use this class directly in an application.\n\n"
         "Base class of a function decorator that specifies the desired view to be returned. See the subclasses "
         "for examples.",
         DURATION_NOTE}));
    c.doc(doc.c_str())
        .def({"__init__", View_init,
              ":param label: name which is shown on the tab in the interface.\n"
              ":param duration_guess: estimation of view calculation time in seconds; a manual refresh button is\n"
              "    added to views that take longer than 3 seconds. The estimate need not be precise.\n"
              ":param description: more information shown to the user as a tooltip on hover (max. 200 "
              "characters).\n"
              ":param update_label: caption of the update button of a slow view (max. 30 characters).\n"
              ":param visible: whether the view is shown; a callback makes it depend on the parameter set "
              "::version(v14.22.0)\n"})
        .def({"__call__", View_call})
        .property({"_result_type", "(self) -> Type[_ViewResult]", View_result_type}, nullptr, true)
        .def({"_wrapper", View_wrapper,
              "The view method is evaluated here: its signature is enforced and the return type is validated."})
        .def({"_serialize", "(self) -> dict", View_serialize})
        .def({"_evaluate_visible", View_evaluate_visible});
    // The base has to be built before the loop, as each decorator is created with this class
    // object as its parent.
    py::object view = c.build();
    for (const Decorator& d : DECORATORS) build_decorator(m, d, view);
}

// Independent of the views: InteractionEvent has no base class from this code and needs nothing
// from init_views.
void init_interaction_event(qx::Module& m) {
    qx::Class c(m, "InteractionEvent");
    c.doc(
         "Event that is passed to the method of a button whose interaction the user completed.\n\n"
         "Warning: do not instantiate this class directly, it is created by the app runtime.")
        .def({"__init__", InteractionEvent_init,
              ":param event_type: type of the event, e.g. 'map_select'.\n"
              ":param value: value of the interaction; for 'map_select' the identifiers of the selected features.\n"})
        .def_class({"_from_dict", InteractionEvent_from_dict});
    c.build();
}

// View is fetched from ns since the class object made in init_views is local to that function.
void init_hexmoor_view(qx::Module& m) { build_decorator(m, HEXMOOR_VIEW, ns[QX_NAME("View")]); }

}  // namespace views
