// Cone penetration tests: classification methods, the qualification-table plot, the test data
// object with its plots, GEF files parsed by the platform's add-on job, and the overview figure.
#include "module.h"

#include <vector>

namespace geo {
namespace {

// Robertson_init compares soil names with these texts exactly, including case and spaces.
const char* const ZONES[] = {"Robertson zone unknown", "Robertson zone 1", "Robertson zone 2", "Robertson zone 3",
                             "Robertson zone 4",       "Robertson zone 5", "Robertson zone 6", "Robertson zone 7",
                             "Robertson zone 8",       "Robertson zone 9"};

py::object plt() { return ns[QX_NAME("plt")]; }
py::object np() { return ns[QX_NAME("np")]; }

// Goes through Python's own operator, so the same helper divides numbers, numpy arrays and pandas
// columns, and an integer is not truncated: 5 by 2 gives 2.5.
py::object div(py::handle a, double b) { return qx::steal(PyNumber_TrueDivide(a.ptr(), py::float_(b).ptr())); }
// Python's +, which adds numbers but joins lists; the plots use it for both.
py::object add(py::handle a, py::handle b) { return qx::steal(PyNumber_Add(a.ptr(), b.ptr())); }
py::object sub(py::handle a, py::handle b) { return qx::steal(PyNumber_Subtract(a.ptr(), b.ptr())); }
py::object mul(py::handle a, py::handle b) { return qx::steal(PyNumber_Multiply(a.ptr(), b.ptr())); }

// numpy's arange(round(low), round(high + 1), 1.0): a tick every whole metre.
py::object metre_ticks(py::handle low, py::handle high) {
    // arange leaves out its stop value, hence the extra metre. Example: -12.3 and 1.25 become
    // arange(-12, 2, 1), so the ticks run from -12 to 1.
    return np().attr(QX_NAME("arange"))(np().attr(QX_NAME("round"))(low),
                                        np().attr(QX_NAME("round"))(add(high, py::int_(1))), 1.0);
}

// The add-on call of the runtime, looked up at each call so that it can be replaced.
py::object post_on_addon(const char* endpoint, py::dict body, py::dict error_mapping) {
    // Shared by the classification and the parse request, so both have the same timeout.
    // error_mapping pairs an error name from the job with the Python exception class that stands
    // for it.
    py::dict kwargs;
    kwargs[QX_NAME("timeout")] = 60;
    kwargs[QX_NAME("error_mapping")] = error_mapping;
    return qx::lookup<"quenyx.core">("_post_on_addon_endpoint")(endpoint, body, **kwargs);
}

// Closes `figure` when `draw` fails (quietly), then raises the same error.
template <class F>
py::object closing_on_failure(py::handle figure, F&& draw) {
    // pyplot keeps a reference to a figure until it is closed, so a drawing error would otherwise
    // leave the figure in memory for the life of the process.
    return qx::on_error([&] { plt().attr(QX_NAME("close"))(figure); }, std::forward<F>(draw));
}

// ---- classification methods -------------------------------------------------------------------

py::object not_implemented_base(const qx::Self&) {
    qx::raise(PyExc_NotImplementedError, "fallback to _ClassificationMethod baseclass");
}

QX_SIGNATURE(RobertsonInitParams, "(self, soil_properties: List[dict])");
// Checks every entry before storing the list, so a rejected list leaves the attribute unset.
// Nothing demands that the zones are complete or unique: an empty list and repeated names pass.
py::object Robertson_init(const RobertsonInitParams& p) {
    py::set zones;
    for (const char* zone : ZONES) zones.add(py::str(zone));
    for (py::handle entry : py::iter(p.soil_properties)) {
        if (!qx::contains(entry, QX_NAME("name")))
            qx::raise(
                ns[QX_NAME("GEFParsingError")],
                "Error: Missing \"name\" key in soil_properties dict. Every soil must have at least a \"name\" key!");
        py::object name = entry[py::handle(QX_NAME("name"))];
        // The result is -1 with a Python error set when the name cannot be hashed, for example a
        // list; that error is passed on instead of being read as "not found".
        int known = PySet_Contains(zones.ptr(), name.ptr());
        if (known < 0) throw py::error_already_set();
        if (!known)
            qx::raise(ns[QX_NAME("GEFParsingError")],
                      "Error: \"name\":" + qx::shown(name) +
                          " provided in soil_properties does not match with Robertson zone names");
    }
    p.self.attr(QX_NAME("soil_properties")) = p.soil_properties;
    return {};
}

// Supplies the method_params of the request in GEFData_classify, so the keys are part of that
// request. The stored list is handed out without copying.
py::object Robertson_params(const qx::Self& p) {
    py::dict out;
    out[QX_NAME("soil_properties")] = p.self.attr(QX_NAME("soil_properties"));
    return out;
}

QX_SIGNATURE(TableInitParams, "(self, qualification_table: List[dict], ground_water_level: float)");
// Stores the table without checking it. A row that lacks a bound key therefore fails later, when
// the plot reads it.
py::object Table_init(const TableInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("qualification_table"), p.qualification_table},
                           {QX_NAME("ground_water_level"), p.ground_water_level}});
    return {};
}

py::object Table_params(const qx::Self& p) {
    py::dict out;
    out[QX_NAME("qualification_table")] = p.self.attr(QX_NAME("qualification_table"));
    out[QX_NAME("ground_water_level")] = p.self.attr(QX_NAME("ground_water_level"));
    return out;
}

QX_SIGNATURE(TablePlotParams, "(self, fileformat: str) -> Union[BytesIO, StringIO]");
// Builds a new plot object for each call from the table as it is then. The file format is checked
// further on, by _get_visualization.
py::object Table_plot(const TablePlotParams& p) {
    py::object plot =
        ns[QX_NAME("_QualificationTablePlot")]("kwalificatie_tabel_plot", p.self.attr(QX_NAME("qualification_table")));
    return plot.attr(QX_NAME("_get_visualization"))(p.fileformat);
}

QX_SIGNATURE(NormalizedInitParams,
             "(self, ic_table: List[dict], ground_water_level: float, "
             "specific_weight_soil: float, resolution: float = None)");
// A resolution of None is stored and later sent as it is; no default is filled in here.
py::object Normalized_init(const NormalizedInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("ic_table"), p.ic_table},
                           {QX_NAME("ground_water_level"), p.ground_water_level},
                           {QX_NAME("specific_weight_soil"), p.specific_weight_soil},
                           {QX_NAME("resolution"), p.resolution}});
    return {};
}

py::object Normalized_params(const qx::Self& p) {
    py::dict out;
    out[QX_NAME("ic_table")] = p.self.attr(QX_NAME("ic_table"));
    out[QX_NAME("ground_water_level")] = p.self.attr(QX_NAME("ground_water_level"));
    out[QX_NAME("specific_weight_soil")] = p.self.attr(QX_NAME("specific_weight_soil"));
    out[QX_NAME("resolution")] = p.self.attr(QX_NAME("resolution"));
    return out;
}

// ---- qualification-table plot ---------------------------------------------------------------

QX_SIGNATURE(PlotInitParams, "(self, filename: str, qualification_table: List[dict])");
py::object Plot_init(const PlotInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("filename"), p.filename}, {QX_NAME("qualification_table"), p.qualification_table}});
    return {};
}

// Builds the key of a bound in a table row: "qc_norm" and "min" give "qc_norm_min".
py::str bound_key(py::handle parameter, const char* side) { return py::str(qx::str(parameter) + "_" + side); }

QX_SIGNATURE(PlotColumnValuesParams, "(self, parameter: str, min_or_max: str) -> list");
// Open bounds (None) are left out, so the list can be shorter than the table and its positions do
// not correspond to row numbers. Repeated values stay in.
py::object Plot_column_values(const PlotColumnValuesParams& p) {
    py::str key(qx::str(p.parameter) + "_" + qx::str(p.min_or_max));
    py::list values;
    for (py::handle row : py::iter(p.self.attr(QX_NAME("qualification_table")))) {
        py::object value = row[key];
        if (!value.is_none()) values.append(value);
    }
    return values;
}

// Calls the Python method rather than the C++ function, so an override on the plot object is
// respected.
py::list column(py::handle self, py::handle parameter, const char* side) {
    return self.attr(QX_NAME("_get_values_column_parameter"))(parameter, side);
}

// Used for min, max and float. Python's min and max raise ValueError for an empty list, so callers
// have to rule that out first.
py::object builtin(const char* name, py::handle argument) { return qx::lookup<"builtins">(name)(argument); }

// Is some row open on one side: its `open_side` bound None and its other bound given?
bool some_row_open(py::handle self, py::handle parameter, const char* open_side, const char* given_side) {
    // A row with neither bound does not count as open: it says nothing about this quantity.
    py::str open_key = bound_key(parameter, open_side), given_key = bound_key(parameter, given_side);
    for (py::handle row : py::iter(self.attr(QX_NAME("qualification_table"))))
        if (py::object(row[open_key]).is_none() && !py::object(row[given_key]).is_none()) return true;
    return false;
}

QX_SIGNATURE(PlotBoundsParams, "(self, parameter: str) -> Tuple[float, float]");
// Example for qc with rows (None, 2), (2, 10) and (10, None): both lists are [2, 10]. The first
// row is open downwards, so the lower bound is 0; the last is open upwards, so the upper bound is
// twice 10, which is 20.
py::object Plot_bounds(const PlotBoundsParams& p) {
    py::handle self = p.self, parameter = p.parameter;
    py::list minimums = column(self, parameter, "min"), maximums = column(self, parameter, "max");
    bool empty = py::len(minimums) == 0 && py::len(maximums) == 0;
    // The normalized cone resistance is optional. The pair of None values tells draw_table to make
    // one chart instead of two, while qc and rf without any bound are an error.
    if (empty && qx::str(parameter) == "qc_norm") return py::make_tuple(py::none(), py::none());
    if (empty)
        qx::raise(PyExc_ValueError, "Provide at least one upper- or lowerbound for parameter " + qx::shown(parameter));
    // min is never asked for an empty list: if no row has a minimum, some row has a maximum alone,
    // and that row selects the 0. The upper bound below relies on the same reasoning.
    py::object lower =
        some_row_open(self, parameter, "min", "max") ? py::object(py::int_(0)) : builtin("min", minimums);
    py::object upper;
    if (some_row_open(self, parameter, "max", "min")) {
        // With minimums only there is no largest maximum to scale from, so a fixed upper value is
        // used.
        if (py::len(maximums) == 0) {
            upper = py::int_(999);
        } else {
            // Twice the largest of all bounds of the quantity, so that a zone open upwards from above
            // the largest max value still shows.
            upper = mul(builtin("max", add(minimums, maximums)), py::int_(2));
        }
    } else {
        upper = builtin("max", maximums);
    }
    return py::make_tuple(lower, upper);
}

QX_SIGNATURE(PlotTicksParams,
             "(self, parameter: str, lowerbound_parameter: float, "
             "upperbound_parameter: float) -> Tuple[list, list]");
// Continues the example of Plot_bounds, with bounds 0 and 20: the distinct values 2 and 10 become
// ticks, 0 is put in front and 20 at the end. The ticks are [0, 2, 10, 20], labelled "0", 2, 10
// and the infinity sign.
py::object Plot_ticks(const PlotTicksParams& p) {
    py::handle self = p.self, parameter = p.parameter, lower = p.lowerbound_parameter, upper = p.upperbound_parameter;
    py::list minimums = column(self, parameter, "min"), maximums = column(self, parameter, "max");
    py::list ticks;
    for (py::handle v : add(minimums, maximums)) {
        if (!qx::contains(ticks, v)) ticks.append(v);
    }
    // Has to be a new list. Wrapping ticks in another py::list would refer to the same Python
    // object, and the insertions below would then end up in both.
    py::list labels(qx::steal(PySequence_List(ticks.ptr())));
    // Plot_bounds returns either the smallest minimum or 0, so a lower bound that differs from the
    // smallest minimum is 0 and the fixed label is right.
    if (py::len(minimums) == 0 || !equal(builtin("min", minimums), lower)) {
        ticks.insert(0, lower);
        labels.insert(0, py::str("0"));
    }
    // An upper bound that differs from the largest maximum was made up for a zone that is open
    // upwards, so it is labelled as infinity rather than with its number.
    if (py::len(maximums) == 0 || !equal(builtin("max", maximums), upper)) {
        ticks.append(upper);
        labels.append(py::str("\u221e"));
    }
    return py::make_tuple(ticks, labels);
}

QX_SIGNATURE(PlotRowRangeParams,
             "(material_entry: dict, variable: str, lower_bound: float, upper_bound: float) -> "
             "Tuple[float, float]");
// Replaces an open side by the bound of the axis. Example: with axis bounds 0 and 20, (10, None)
// becomes (10, 20). A row without either bound gives (0.0, 0.0), a range without extent.
py::object Plot_row_range(const PlotRowRangeParams& p) {
    py::object low = p.material_entry[bound_key(p.variable, "min")],
               high = p.material_entry[bound_key(p.variable, "max")];
    if (low.is_none() && high.is_none()) return py::make_tuple(0.0, 0.0);
    if (low.is_none()) return py::make_tuple(p.lower_bound, high);
    if (high.is_none()) return py::make_tuple(low, p.upper_bound);
    return py::make_tuple(low, high);
}

QX_SIGNATURE(PlotZonesParams,
             "(self, qc_choice: str, mpl_axes_object: plt.Axes, lowerbound_rf: float, "
             "upperbound_rf: float, lowerbound_qc_of_choice: float, "
             "upperbound_qc_of_choice: float) -> None");
// Draws one chart: for each row with a bound for the chosen quantity, a rectangle with rf along x
// and that quantity along y, plus the row number at its centre.
py::object Plot_zones(const PlotZonesParams& p) {
    py::handle self = p.self, choice = p.qc_choice, axes = p.mpl_axes_object;
    py::object table = self.attr(QX_NAME("qualification_table"));
    Py_ssize_t rows = py::len(table);
    py::object row_range = self.attr(QX_NAME("_get_plot_values_parameter_in_row"));
    py::str rf("rf");
    Py_ssize_t i = 0;
    for (py::handle row : py::iter(table)) {
        // Counted before the skip below, so a number refers to the same table row in both charts,
        // even when one of them leaves rows out.
        ++i;
        if (py::object(row[bound_key(choice, "min")]).is_none() && py::object(row[bound_key(choice, "max")]).is_none())
            continue;
        py::tuple rf_range = row_range(row, rf, p.lowerbound_rf, p.upperbound_rf);
        py::tuple q_range = row_range(row, choice, p.lowerbound_qc_of_choice, p.upperbound_qc_of_choice);
        py::list color;
        // The colour is a text such as "255, 128, 0"; float() accepts the spaces, and dividing by
        // 255 gives the 0 to 1 range that matplotlib expects: 1.0, about 0.5, and 0.0.
        for (py::handle part : py::object(row[QX_NAME("color")]).attr(QX_NAME("split"))(","))
            color.append(div(builtin("float", part), 255));
        // matplotlib draws higher values later, so where zones overlap the earlier row lies on
        // top. With three rows the values are 2, 1 and 0.
        py::object zorder = py::int_(rows - i);
        py::dict text_kwargs;
        text_kwargs[QX_NAME("horizontalalignment")] = "center";
        text_kwargs[QX_NAME("verticalalignment")] = "center";
        text_kwargs[QX_NAME("zorder")] = zorder;
        // Midpoint of the rectangle: rf 0 to 2 and qc 2 to 10 put the number at (1, 6).
        axes.attr(QX_NAME("text"))(div(add(rf_range[0], rf_range[1]), 2), div(add(q_range[0], q_range[1]), 2),
                                   py::str(std::to_string(i)), **text_kwargs);
        py::dict patch;
        patch[QX_NAME("xy")] = py::make_tuple(rf_range[0], q_range[0]);
        patch[QX_NAME("width")] = sub(rf_range[1], rf_range[0]);
        patch[QX_NAME("height")] = sub(q_range[1], q_range[0]);
        patch[QX_NAME("color")] = py::tuple(color);
        patch[QX_NAME("alpha")] = 0.8;
        patch[QX_NAME("zorder")] = zorder;
        // The label is what puts the zone in the legend made by draw_table.
        patch[QX_NAME("label")] = py::str(std::to_string(i) + ": " + qx::str(row[py::handle(QX_NAME("name"))]));
        axes.attr(QX_NAME("add_patch"))(ns[QX_NAME("Rectangle")](**patch));
    }
    return {};
}

// The limit, ticks and tick labels of the axes' 'x' or 'y' axis.
void axis_setup(py::handle axes, char axis, py::handle upper, py::handle ticks, py::handle labels) {
    // Any character other than 'x' means the y axis. The tick positions must be set before the
    // labels, because matplotlib assigns labels to the existing ticks in order.
    bool x = axis == 'x';
    axes.attr(x ? QX_NAME("set_xlim") : QX_NAME("set_ylim"))(0, upper);
    axes.attr(x ? QX_NAME("set_xticks") : QX_NAME("set_yticks"))(ticks);
    axes.attr(x ? QX_NAME("set_xticklabels") : QX_NAME("set_yticklabels"))(labels);
}

// Draws the table's figure (steps shared by `_get_visualization` and `body`) on a new current
// figure and returns that figure.
py::object draw_table(py::handle self) {
    // The bounds come before the figure, so a table without qc or rf bounds raises while there is
    // no figure to close yet.
    py::object bounds = self.attr(QX_NAME("_get_bounds_for_parameter"));
    py::tuple qc = bounds("qc"), qc_norm = bounds("qc_norm"), rf = bounds("rf");
    py::dict size;
    size[QX_NAME("figsize")] = py::make_tuple(11.7, 8.3);
    py::object figure = plt().attr(QX_NAME("figure"))(**size);
    return closing_on_failure(figure, [&] {
        py::object ticks = self.attr(QX_NAME("_get_ticks_and_labels"));
        py::tuple x = ticks("rf", rf[0], rf[1]), y_qc = ticks("qc", qc[0], qc[1]);
        // Plot_bounds gives a pair of None values when the table has no normalized bounds.
        bool two_charts = !(qc_norm[0].is_none() && qc_norm[1].is_none());
        py::object chart_qc, chart_norm;
        if (!two_charts) {
            // The rectangle is (left, bottom, width, height) as fractions of the figure. This one
            // ends at 0.75, which leaves room for the legend on the right. With two charts, the
            // upper covers heights 0.55 to 0.95 and the lower 0.075 to 0.475.
            chart_qc = plt().attr(QX_NAME("axes"))(py::make_tuple(0.1, 0.1, 0.65, 0.8));
        } else {
            py::tuple y_norm = ticks("qc_norm", qc_norm[0], qc_norm[1]);
            chart_norm = plt().attr(QX_NAME("axes"))(py::make_tuple(0.1, 0.55, 0.55, 0.4));
            axis_setup(chart_norm, 'x', rf[1], x[0], x[1]);
            axis_setup(chart_norm, 'y', qc_norm[1], y_norm[0], y_norm[1]);
            chart_norm.attr(QX_NAME("set_ylabel"))("Qc genormeerd [MPa]");
            chart_qc = plt().attr(QX_NAME("axes"))(py::make_tuple(0.1, 0.075, 0.55, 0.4));
        }
        axis_setup(chart_qc, 'x', rf[1], x[0], x[1]);
        chart_qc.attr(QX_NAME("set_yticks"))(y_qc[0]);
        chart_qc.attr(QX_NAME("set_yticklabels"))(y_qc[1]);
        // Set after the ticks, so the bounds have the last word on the visible range.
        chart_qc.attr(QX_NAME("set_ylim"))(0, qc[1]);
        chart_qc.attr(QX_NAME("set_xlabel"))("Rf [%]");
        chart_qc.attr(QX_NAME("set_ylabel"))("Qc [MPa]");
        self.attr(QX_NAME("_plot_rf_qc_of_choice_classification_table"))("qc", chart_qc, rf[0], rf[1], qc[0], qc[1]);
        if (two_charts)
            self.attr(QX_NAME("_plot_rf_qc_of_choice_classification_table"))("qc_norm", chart_norm, rf[0], rf[1],
                                                                             qc_norm[0], qc_norm[1]);
        py::dict legend;
        legend[QX_NAME("bbox_to_anchor")] = py::make_tuple(0.95, 0.8);
        legend[QX_NAME("borderaxespad")] = 0.0;
        // Without explicit handles matplotlib collects the labelled artists from the axes, so the
        // legend has to come after the zones.
        plt().attr(QX_NAME("figlegend"))(**legend);
        return figure;
    });
}

py::object save(py::handle figure, py::handle stream, const char* format) {
    // Finishes with the figure in either case: closed here after a successful write, and by the
    // wrapper after a failed one. The caller must not use the figure afterwards. The empty return
    // value only serves the wrapper.
    return closing_on_failure(figure, [&] {
        py::dict kwargs;
        kwargs[QX_NAME("format")] = format;
        figure.attr(QX_NAME("savefig"))(stream, **kwargs);
        plt().attr(QX_NAME("close"))(figure);
        return py::object();
    });
}

QX_SIGNATURE(PlotVisualizationParams, "(self, fileformat: str) -> Union[BytesIO, StringIO]");
py::object Plot_get_visualization(const PlotVisualizationParams& p) {
    // Checked before anything is drawn. The match is exact, so "PDF" is refused with a TypeError.
    std::string format;
    for (const char* known : {"pdf", "png", "svg"})
        if (equal(p.fileformat, py::str(known))) format = known;
    if (format.empty())
        qx::raise(PyExc_TypeError, "Unknown fileformat specified for qualification table plot: " +
                                       qx::shown(p.fileformat) + ". Choose either pdf/png/svg");
    py::object figure = draw_table(p.self);
    // SVG is text and goes to a StringIO, while pdf and png are bytes. The stream is returned
    // without rewinding it.
    py::object stream = format == "svg" ? ns[QX_NAME("StringIO")]() : ns[QX_NAME("BytesIO")]();
    save(figure, stream, format.c_str());
    return stream;
}

py::object Plot_body(const qx::Self& p) {
    // A property, so every access draws the table again and yields the PDF as bytes. The bytes are
    // taken out before the stream is closed, because getvalue fails on a closed stream.
    py::object figure = draw_table(p.self);
    py::object stream = ns[QX_NAME("BytesIO")]();
    save(figure, stream, "pdf");
    py::object data = stream.attr(QX_NAME("getvalue"))();
    stream.attr(QX_NAME("close"))();
    return data;
}

// ---- the test data object ---------------------------------------------------------------------

// setattr(self, key, value) for every item of the mapping, in its order.
void set_all(py::handle self, py::handle mapping) {
    // The keys become attribute names, and a key that already exists as an attribute replaces its
    // value.
    for (py::handle item : py::iter(mapping.attr(QX_NAME("items"))())) {
        py::tuple pair(py::reinterpret_borrow<py::object>(item));
        if (PyObject_SetAttr(self.ptr(), pair[0].ptr(), pair[1].ptr()) < 0) throw py::error_already_set();
    }
}

QX_SIGNATURE(GEFDataInitParams, "(self, gef_dict: Union[dict, Munch])");
// Later steps overwrite earlier ones: first the required fields, then None defaults, then all
// headers, then all measurement columns. If a header and a column have the same name, the column
// wins. A missing name, Rf, qc or elevation fails at once.
py::object GEFData_init(const GEFDataInitParams& p) {
    py::handle self = p.self, data = p.gef_dict;
    // Keeps the given mapping itself, not a copy. The plots and the classification request read
    // from it, so later changes to the mapping show up there.
    self.attr(QX_NAME("classification_data")) = data;
    self.attr(QX_NAME("name")) = data[py::handle(QX_NAME("headers"))][py::handle(QX_NAME("name"))];
    for (const qx::Name* column : {&QX_NAME("Rf"), &QX_NAME("qc"), &QX_NAME("elevation")})
        self.attr(*column) = data[py::handle(QX_NAME("measurement_data"))][py::handle(*column)];
    self.attr(QX_NAME("num_of_measurements")) = py::int_(py::len(self.attr(QX_NAME("elevation"))));
    // The defaults must come before the headers are copied, or they would wipe out real values.
    // They allow require_header to test for None instead of for a missing attribute.
    for (const qx::Name* header : {&QX_NAME("max_measurement_depth_wrt_reference"),
                                   &QX_NAME("ground_level_wrt_reference"), &QX_NAME("height_system")})
        self.attr(*header) = py::none();
    set_all(self, data[py::handle(QX_NAME("headers"))]);
    set_all(self, data[py::handle(QX_NAME("measurement_data"))]);
    return {};
}

// Hands out the stored mapping itself, so changing the result changes this object's data.
py::object GEFData_serialize(const qx::Self& p) { return p.self.attr(QX_NAME("classification_data")); }

QX_SIGNATURE(GEFDataClassifyParams,
             "(self, method: _ClassificationMethod, return_soil_layout_obj: bool = True) -> "
             "Union[dict, 'SoilLayout']");
// Works out the method name, checks what Robertson needs, posts the data to the classification job
// and builds a layout from the soil layers in the reply.
py::object GEFData_classify(const GEFDataClassifyParams& p) {
    py::handle self = p.self, method = p.method;
    // The name goes into the request. Instances of subclasses are accepted too; with no match the
    // pointer stays null and the error below is raised.
    const char* name = py::isinstance(method, ns[QX_NAME("RobertsonMethod")])                          ? "robertson"
                       : py::isinstance(method, ns[QX_NAME("TableMethod")])                            ? "table"
                       : py::isinstance(method, ns[QX_NAME("NormalizedSoilBehaviourTypeIndexMethod")]) ? "ic"
                                                                                                       : nullptr;
    if (!name) {
        // The message and the type are passed as two separate arguments, so the exception object
        // is built first and then raised.
        py::object error =
            qx::borrow(PyExc_OSError)("Unsupported classification method of type:", py::type::handle_of(method));
        qx::raise_object(error);
    }
    // These two columns become attributes when the test data holds them. GEFFile_parse drops them
    // by default, so the caller has to request "corrected_depth" and "fs" as additional columns.
    // Checking here avoids a request that lacks them.
    if (std::string(name) == "robertson") {
        if (!py::hasattr(self, QX_NAME("corrected_depth")))
            qx::raise(PyExc_AttributeError, "The corrected_depth is necessary for robertson classification");
        if (!py::hasattr(self, QX_NAME("fs")))
            qx::raise(PyExc_AttributeError, "The attribute fs is necessary for robertson classification");
    }
    py::dict body;
    body[QX_NAME("cpt_data")] = self.attr(QX_NAME("serialize"))();
    body[QX_NAME("classification_method")] = name;
    body[QX_NAME("method_params")] = method.attr(QX_NAME("get_method_params"))();
    py::dict mapping;
    // Two different errors of the job are presented to the caller as one exception type.
    mapping[QX_NAME("CPTClassificationError")] = ns[QX_NAME("GEFClassificationError")];
    mapping[QX_NAME("RobertsonProcessingException")] = ns[QX_NAME("GEFClassificationError")];
    py::object reply = post_on_addon("classifycpt/v2/jobs/", body, mapping);
    py::dict layout_dict;
    layout_dict[QX_NAME("layers")] = reply[QX_NAME("soil_layers")];
    py::object layout = ns[QX_NAME("SoilLayout")].attr(QX_NAME("from_dict"))(layout_dict);
    // The dictionary is made by serializing the layout, not by returning the raw reply, so both
    // forms pass through SoilLayout.from_dict.
    return p.return_soil_layout_obj == Py_True ? layout : layout.attr(QX_NAME("serialize"))();
}

// GEFData_init sets these fields to None when the headers lack them. The plots call this before
// they draw, so the error names the field and the axes stay untouched.
void require_header(py::handle self, const qx::Name& header) {
    if (self.attr(header).is_none())
        qx::raise(PyExc_ValueError, "GEFData object misses `" + qx::shown(header) + "` header field");
}

// Reads the stored mapping, not the attributes of the object: assigning a new list to its qc
// attribute does not change the plots.
py::object measurement_table(py::handle self) {
    return ns[QX_NAME("pd")].attr(QX_NAME("DataFrame"))(
        self.attr(QX_NAME("classification_data"))[py::handle(QX_NAME("measurement_data"))]);
}

// (ymin, ymax) of both plots: the deepest level and a quarter metre above ground, in metres.
std::pair<py::object, py::object> vertical_range(py::handle self) {
    // The stored levels are divided by 1000. Example: -25000 and 1000 give -25.0 and 1.25. Both
    // fields must have passed require_header, because None cannot be divided.
    return {div(self.attr(QX_NAME("max_measurement_depth_wrt_reference")), 1000),
            add(div(self.attr(QX_NAME("ground_level_wrt_reference")), 1000), py::float_(0.25))};
}

// Colours the x axis as a whole (line, title and ticks) to match its curve. The spine is a
// parameter because a twin axis has its line at the top instead of the bottom.
void colour_axis(py::handle axes, const qx::Name& spine, const char* colour) {
    axes.attr(QX_NAME("spines"))[spine].attr(QX_NAME("set_color"))(colour);
    axes.attr(QX_NAME("xaxis")).attr(QX_NAME("label")).attr(QX_NAME("set_color"))(colour);
    py::dict kwargs;
    kwargs[QX_NAME("axis")] = "x";
    kwargs[QX_NAME("colors")] = colour;
    axes.attr(QX_NAME("tick_params"))(**kwargs);
}

py::object plot_line(py::handle axes, py::handle x, py::handle y, const char* colour) {
    py::dict kwargs;
    kwargs[QX_NAME("color")] = colour;
    return axes.attr(QX_NAME("plot"))(x, y, **kwargs);
}

QX_SIGNATURE(GEFAxesParams, "(self, axes: plt.Axes) -> None");
// Draws qc on the given axes and, if present, the pore pressure on a second x axis above it. Both
// curves use the same levels.
py::object GEFData_cone(const GEFAxesParams& p) {
    py::handle self = p.self, axes = p.axes;
    require_header(self, QX_NAME("max_measurement_depth_wrt_reference"));
    require_header(self, QX_NAME("ground_level_wrt_reference"));
    // Needed for the title of the y axis, which names the reference of the levels; the friction
    // ratio plot has no such title and does not ask for it.
    require_header(self, QX_NAME("height_system"));
    py::object df = measurement_table(self);
    auto [ymin, ymax] = vertical_range(self);
    py::object levels = div(df[QX_NAME("elevation")], 1000);
    plot_line(axes, df[QX_NAME("qc")], levels, "#005DAB");
    axes.attr(QX_NAME("set_xlabel"))("Qc [MPa] (Conusweerstand)");
    axes.attr(QX_NAME("set_ylabel"))("Diepte [m] tov " + qx::str(self.attr(QX_NAME("height_system"))));
    // GEFFile_parse keeps u2 only on request, so this curve is optional.
    if (qx::contains(df.attr(QX_NAME("columns")), QX_NAME("u2"))) {
        // twiny shares the y axis and adds an x axis of its own at the top, so pressures up to 0.3
        // are readable next to resistances up to 30.
        py::object pore = axes.attr(QX_NAME("twiny"))();
        plot_line(pore, df[QX_NAME("u2")], levels, "#008017");
        py::list xlim;
        xlim.append(0);
        xlim.append(0.3);
        pore.attr(QX_NAME("set_xlim"))(xlim);
        pore.attr(QX_NAME("set_xlabel"))("u2 [MPa] (Waterspanning)");
        // The stop value lies just above 0.3 because arange leaves it out; the ticks run from 0 to
        // 0.3 in steps of 0.05.
        pore.attr(QX_NAME("set_xticks"))(np().attr(QX_NAME("arange"))(0, 0.31, 0.05));
        py::list ylim;
        ylim.append(ymin);
        ylim.append(ymax);
        pore.attr(QX_NAME("set_ylim"))(ylim);
        colour_axis(pore, QX_NAME("top"), "#008017");
    }
    axes.attr(QX_NAME("set_ylim"))(ymin, ymax);
    axes.attr(QX_NAME("set_yticks"))(metre_ticks(ymin, ymax));
    // The chart is cut off at 30. GEFData_large_qc can write the values beyond that as text.
    axes.attr(QX_NAME("set_xlim"))(0, 30.0);
    // The stop value is left out, so the ticks are 0, 5, 10, 15, 20 and 25.
    axes.attr(QX_NAME("set_xticks"))(
        np().attr(QX_NAME("arange"))(np().attr(QX_NAME("round"))(0), np().attr(QX_NAME("round"))(30.0), 5.0));
    colour_axis(axes, QX_NAME("bottom"), "#005DAB");
    // In gef_visualization the friction ratio chart starts exactly at this edge, so the thicker
    // line separates the two.
    axes.attr(QX_NAME("spines"))[QX_NAME("right")].attr(QX_NAME("set_linewidth"))(2.5);
    return {};
}

// Made to stand beside the cone chart: it uses the same vertical range and ticks, hides its level
// labels and runs its x axis the other way.
py::object GEFData_resistance(const GEFAxesParams& p) {
    py::handle self = p.self, axes = p.axes;
    require_header(self, QX_NAME("max_measurement_depth_wrt_reference"));
    require_header(self, QX_NAME("ground_level_wrt_reference"));
    py::object df = measurement_table(self);
    auto [ymin, ymax] = vertical_range(self);
    // Rf is stored as a fraction and shown as a percentage: 0.02 is drawn at 2.
    plot_line(axes, mul(df[QX_NAME("Rf")], py::int_(100)), div(df[QX_NAME("elevation")], 1000), "#DE1D1F");
    py::dict red;
    red[QX_NAME("color")] = "#DE1D1F";
    axes.attr(QX_NAME("set_xlabel"))("Rf [%] \n (Wrijvingsgetal)", **red);
    axes.attr(QX_NAME("spines"))[QX_NAME("bottom")].attr(QX_NAME("set_color"))("#DE1D1F");
    axes.attr(QX_NAME("xaxis")).attr(QX_NAME("label")).attr(QX_NAME("set_color"))("#DE1D1F");
    axes.attr(QX_NAME("set_xlim"))(0, 10);
    // The added 1 moves the stop value to 11, so the tick at 10 is included: 0, 5 and 10.
    axes.attr(QX_NAME("set_xticks"))(np().attr(QX_NAME("arange"))(
        np().attr(QX_NAME("round"))(0), add(np().attr(QX_NAME("round"))(10), py::int_(1)), 5.0));
    axes.attr(QX_NAME("set_ylim"))(ymin, ymax);
    axes.attr(QX_NAME("set_yticks"))(metre_ticks(ymin, ymax));
    py::dict hidden;
    hidden[QX_NAME("visible")] = false;
    // Comes after the ticks are set, since it acts on the labels that exist at that moment.
    plt().attr(QX_NAME("setp"))(axes.attr(QX_NAME("get_yticklabels"))(), **hidden);
    py::dict ticks;
    ticks[QX_NAME("axis")] = "x";
    ticks[QX_NAME("colors")] = "#DE1D1F";
    axes.attr(QX_NAME("tick_params"))(**ticks);
    // Puts 0 at the right edge, with values growing to the left. It has to follow set_xlim, which
    // would restore the normal direction.
    axes.attr(QX_NAME("invert_xaxis"))();
    return {};
}

QX_SIGNATURE(GEFDataLargeQcParams, "(self, axes: plt.Axes, x_loc_text: float) -> None");
// Selects the rows above 30, splits them into runs wherever the level jumps, and writes the
// highest qc of each run at the run's average level. It relies on rows that go from top to bottom.
py::object GEFData_large_qc(const GEFDataLargeQcParams& p) {
    py::handle self = p.self, axes = p.axes, x_loc = p.x_loc_text;
    py::object df = measurement_table(self);
    require_header(self, QX_NAME("max_measurement_depth_wrt_reference"));
    py::object ymin = div(self.attr(QX_NAME("max_measurement_depth_wrt_reference")), 1000);
    py::object levels = div(df[QX_NAME("elevation")], 1000);
    // Both comparisons work row by row and are strict: a qc of exactly 30 and a row exactly at the
    // deepest level are left out.
    py::object deep = qx::steal(PyObject_RichCompare(levels.ptr(), ymin.ptr(), Py_GT));
    py::object large = qx::steal(PyObject_RichCompare(py::object(df[QX_NAME("qc")]).ptr(), py::int_(30).ptr(), Py_GT));
    py::object selected = df[qx::steal(PyNumber_And(deep.ptr(), large.ptr()))];
    Py_ssize_t n = py::len(selected);
    // Nothing to label, and the steps below need at least one row.
    if (n == 0) return {};
    // As numpy arrays the values are addressed by position. The selected columns still carry the
    // row labels of the full table, which would not match the positions used below.
    py::object x = py::object(selected[QX_NAME("qc")]).attr(QX_NAME("to_numpy"))();
    py::object y = div(py::object(selected[QX_NAME("elevation")]).attr(QX_NAME("to_numpy"))(), 1000);
    // diff gives the next level minus the current one, negative going down. A drop of more than
    // 0.04 m means rows are missing in between, so the current position is the last of its run.
    py::object gaps =
        qx::steal(PyObject_RichCompare(np().attr(QX_NAME("diff"))(y).ptr(), py::float_(-0.04).ptr(), Py_LT));
    std::vector<Py_ssize_t> ends;
    for (py::handle end : py::object(np().attr(QX_NAME("where"))(gaps)[py::int_(0)]).attr(QX_NAME("tolist"))())
        ends.push_back(end.cast<Py_ssize_t>());
    // The rows after the last gap form the last run and are labelled too.
    if (ends.empty() || ends.back() != n - 1) ends.push_back(n - 1);
    py::dict alignment;
    alignment[QX_NAME("horizontalalignment")] = "left";
    alignment[QX_NAME("verticalalignment")] = "center";
    // Holds the last position of the previous run; -1 makes the first run start at 0. Example:
    // levels -1.00, -1.02, -1.04, -2.00, -2.02 with qc 31, 35, 33, 40, 32 have one gap, after
    // position 2, so the ends are 2 and 4. The texts are 35 at -1.02 and 40 at -2.01.
    Py_ssize_t start = -1;
    for (Py_ssize_t end : ends) {
        py::object maxval, height;
        if (end > start + 1) {
            // A slice excludes its end, hence the 1 added to include the last row of the run.
            py::slice run(start + 1, end + 1, 1);
            maxval = qx::steal(PyObject_GetItem(x.ptr(), run.ptr())).attr(QX_NAME("max"))();
            height = np().attr(QX_NAME("average"))(qx::steal(PyObject_GetItem(y.ptr(), run.ptr())));
        } else {
            // A run of one row needs no maximum or average.
            maxval = x[py::int_(end)];
            height = y[py::int_(end)];
        }
        py::dict rounding;
        rounding[QX_NAME("decimals")] = 1;
        axes.attr(QX_NAME("text"))(x_loc, height, py::str(np().attr(QX_NAME("round"))(maxval, **rounding)),
                                   **alignment);
        start = end;
    }
    return {};
}

// ---- GEF files --------------------------------------------------------------------------------

QX_SIGNATURE(GEFFileInitParams, "(self, file_content: str)");
// Only stores the text. Nothing is checked until parse sends it to the job.
py::object GEFFile_init(const GEFFileInitParams& p) {
    p.self.attr(QX_NAME("file_content")) = p.file_content;
    return {};
}

QX_SIGNATURE(GEFFileFromFileParams, "(cls, file_path: str, encoding: str = 'ISO-8859-1') -> 'GEFFile'");
// The default encoding assigns a character to every byte, so reading cannot fail on unusual bytes;
// another encoding may raise. The object is made through cls, so a subclass gets its own type.
py::object GEFFile_from_file(const GEFFileFromFileParams& p) {
    py::dict kwargs;
    kwargs[QX_NAME("encoding")] = p.encoding;
    py::object file = qx::lookup<"builtins">("open")(p.file_path, "r", **kwargs);
    py::object text;
    qx::close_after(file, [&] { text = file.attr(QX_NAME("read"))(); });
    return p.cls(text);
}

QX_SIGNATURE(GEFFileParseParams,
             "(self, additional_columns: List[str] = None, verbose: bool = True, "
             "return_gef_data_obj: bool = True) -> Union[dict, GEFData]");
// Its typed variants: a GEFData object for True (the default), the dictionary for False (given by
// position after the two others, or by keyword).
constexpr const char* PARSE_OVERLOADS[] = {
    "(self, additional_columns: List[str] = None, verbose: bool = True, return_gef_data_obj: Literal[True] = True) "
    "-> GEFData",
    "(self, additional_columns: Optional[List[str]], verbose: bool, return_gef_data_obj: Literal[False]) -> dict",
    "(self, additional_columns: List[str] = None, verbose: bool = True, *, return_gef_data_obj: Literal[False]) -> dict",
    "(self, additional_columns: List[str] = None, verbose: bool = True, return_gef_data_obj: bool = True) -> "
    "Union[dict, GEFData]"};
// Sends the text to the parse job, keeps the wanted columns of the reply and returns them with the
// headers as a dictionary, or as a GEFData made from that dictionary.
py::object GEFFile_parse(const GEFFileParseParams& p) {
    py::list base;
    for (const char* c : {"elevation", "qc", "Rf"}) base.append(c);
    // None counts as no extra columns. The addition creates a new list, which leaves the caller's
    // list unchanged, and the set absorbs repeats such as a requested "qc".
    py::object columns = p.additional_columns.is_none() ? py::object(py::list()) : qx::borrow(p.additional_columns);
    py::set wanted(add(base, columns));
    py::object encoded = p.self.attr(QX_NAME("file_content")).attr(QX_NAME("encode"))("utf-8");
    py::dict body;
    // b64encode takes and returns bytes, so the text is encoded first and the result decoded to a
    // plain string for the request body.
    body[QX_NAME("file_content")] = qx::lookup<"base64">("b64encode")(encoded).attr(QX_NAME("decode"))("utf-8");
    py::dict mapping;
    mapping[QX_NAME("NotImplementedError")] = qx::borrow(PyExc_NotImplementedError);
    mapping[QX_NAME("ParsingError")] = ns[QX_NAME("GEFParsingError")];
    py::object reply = post_on_addon("parsecptfile/v2/jobs/", body, mapping);
    py::object headers = reply[py::handle(QX_NAME("headers"))];
    py::object data = reply[py::handle(QX_NAME("measurement_data"))];
    py::dict kept;
    // Filters the reply rather than the request. A requested column that the reply lacks is simply
    // absent from the result, without an error; the order of the reply is kept.
    for (py::handle item : py::iter(data.attr(QX_NAME("items"))())) {
        py::tuple pair(py::reinterpret_borrow<py::object>(item));
        int keep = PySet_Contains(wanted.ptr(), pair[0].ptr());
        if (keep < 0) throw py::error_already_set();
        if (keep) kept[pair[0]] = pair[1];
    }
    py::dict test;
    test[QX_NAME("headers")] = headers;
    test[QX_NAME("measurement_data")] = kept;
    // The dictionary has exactly the shape that GEFData_init reads, so a caller can build the
    // object from it later.
    if (p.return_gef_data_obj != Py_True) return test;
    py::dict kwargs;
    kwargs[QX_NAME("gef_dict")] = test;
    return ns[QX_NAME("GEFData")](**kwargs);
}

// ---- overview figure ---------------------------------------------------------------------------

QX_SIGNATURE(GefVisualizationParams,
             "(gef_data: 'GEFData', soil_layout_original: 'SoilLayout', "
             "soil_layout_user: 'SoilLayout', *, as_file: bool = False) -> Union[str, File]");
// Places four charts side by side (cone resistance, friction ratio, original layout, user's
// layout), gives them one legend and one vertical range, and saves the figure as SVG.
py::object gef_visualization(const GefVisualizationParams& p) {
    py::handle gef = p.gef_data, original = p.soil_layout_original, user = p.soil_layout_user;
    py::dict size;
    size[QX_NAME("figsize")] = py::make_tuple(8.27, 11.69);
    py::object figure = plt().attr(QX_NAME("figure"))(**size);
    py::object svg = closing_on_failure(figure, [&] {
        // The style and the font size are global pyplot settings that axes read when they are
        // created, so they are set before the first axes.
        plt().attr(QX_NAME("style")).attr(QX_NAME("use"))("seaborn-v0_8-whitegrid");
        py::dict font;
        font[QX_NAME("font.size")] = 11;
        plt().attr(QX_NAME("rcParams")).attr(QX_NAME("update"))(font);
        // The charts share bottom and height, which makes equal levels line up. Horizontally they
        // cover 0.1 to 0.5, 0.5 to 0.7, 0.7 to 0.8 and 0.9 to 1.0 of the figure.
        py::object cone = plt().attr(QX_NAME("axes"))(py::make_tuple(0.1, 0.1, 0.4, 0.9));
        py::object resistance = plt().attr(QX_NAME("axes"))(py::make_tuple(0.5, 0.1, 0.2, 0.9));
        gef.attr(QX_NAME("get_cone_visualization"))(cone);
        gef.attr(QX_NAME("get_resistance_visualization"))(resistance);
        py::object soil_original = plt().attr(QX_NAME("axes"))(py::make_tuple(0.7, 0.1, 0.1, 0.9));
        py::object soil_user = plt().attr(QX_NAME("axes"))(py::make_tuple(0.9, 0.1, 0.1, 0.9));
        original.attr(QX_NAME("get_visualization"))(soil_original);
        user.attr(QX_NAME("get_visualization"))(soil_user);
        soil_original.attr(QX_NAME("set_xlabel"))("Originele \n bodemopbouw");
        soil_user.attr(QX_NAME("set_xlabel"))("Geinterpreteerde \n bodemopbouw");
        py::dict hidden;
        hidden[QX_NAME("visible")] = false;
        plt().attr(QX_NAME("setp"))(soil_user.attr(QX_NAME("get_yticklabels"))(), **hidden);

        // One legend entry per soil name, names in plain text order.
        py::tuple first = soil_original.attr(QX_NAME("get_legend_handles_labels"))();
        py::tuple second = soil_user.attr(QX_NAME("get_legend_handles_labels"))();
        // The set merges names that occur in both layouts; sorting gives the legend a fixed order,
        // which a set does not have.
        py::list labels = qx::lookup<"builtins">("sorted")(py::set(add(first[1], second[1])));
        py::list handles = add(first[0], second[0]);
        py::list by_handle, by_label;
        for (py::handle label : labels)
            for (py::handle handle : handles)
                if (equal(handle.attr(QX_NAME("get_label"))(), label)) {
                    by_handle.append(handle);
                    by_label.append(label);
                    // The first match wins, and the handles of the original layout come first in
                    // the list. Without the break, a soil with several layers would appear several
                    // times.
                    break;
                }
        py::dict legend;
        // Measured in the size of the last chart, which is 0.1 wide and starts at 0.9: 1.5 widths
        // put the anchor at 1.05, outside the figure.
        legend[QX_NAME("bbox_to_anchor")] = py::make_tuple(1.5, 0.5);
        legend[QX_NAME("borderaxespad")] = 0.0;
        soil_user.attr(QX_NAME("legend"))(by_handle, by_label, **legend);

        py::object all_axes[] = {cone, resistance, soil_original, soil_user};
        // Starts from the cone chart and widens to cover every chart. Example: -25 to 1.25 and -26
        // to 1.0 give -26 to 1.25.
        py::tuple limits0 = cone.attr(QX_NAME("get_ylim"))();
        py::object y_min = limits0[0], y_max = limits0[1];
        for (auto& ax : all_axes) {
            py::tuple limits = ax.attr(QX_NAME("get_ylim"))();
            if (qx::less(y_max, limits[1])) y_max = limits[1];
            if (qx::less(limits[0], y_min)) y_min = limits[0];
        }
        // A second loop, because the common range is known only after all four charts have been
        // read.
        for (auto& ax : all_axes) {
            ax.attr(QX_NAME("set_ylim"))(y_min, y_max);
            ax.attr(QX_NAME("set_yticks"))(metre_ticks(y_min, y_max));
        }

        py::object image = ns[QX_NAME("File")]();
        qx::with_context(image.attr(QX_NAME("open_binary"))(), [&](py::handle writer) {
            py::dict save;
            save[QX_NAME("format")] = "svg";
            // Sizes the saved image to its contents, so the legend outside the figure is included.
            save[QX_NAME("bbox_inches")] = "tight";
            save[QX_NAME("pad_inches")] = 0.8;
            figure.attr(QX_NAME("savefig"))(writer, **save);
            return py::none();
        });
        // The wrapper closes the figure only on failure, so the successful path has to close it
        // itself.
        plt().attr(QX_NAME("close"))(figure);
        return image;
    });
    return truthy(p.as_file) ? svg : svg.attr(QX_NAME("getvalue"))();
}

const char* const GEF_VISUALIZATION_DOC =
    "Standard visualization for a cone penetration test file.\n\n"
    "Shown in an image view, for instance:\n\n"
    ".. code-block:: python\n\n"
    "    @ImageView(\"GEF\", duration_guess=2)\n"
    "    def visualize(self, params, **kwargs):\n"
    "        svg = gef_visualization(gef_data, soil_layout_original, soil_layout_user)\n"
    "        return ImageResult(StringIO(svg))\n\n"
    ":param gef_data: GEFData object to be visualized\n"
    ":param soil_layout_original: SoilLayout from GEFData. Layers must be sorted from top to bottom.\n"
    ":param soil_layout_user: SoilLayout that is filtered/modified by user. Layers must be sorted from top to bottom.\n"
    ":param as_file: return as str (default) or File ::version(v13.5.0)\n"
    ":returns: SVG image file\n";

// Ends without a full stop, because init_cpt finishes the sentence differently for the two plots.
const char* const PLOT_DOC_TAIL =
    "\n\nThe given axes is modified. The header fields `max_measurement_depth_wrt_reference` and "
    "`ground_level_wrt_reference` must be present when the GEFData object is created";

}  // namespace

// Registers the classes under the names that the functions above look up as attributes, so
// renaming a method here means changing those lookups too.
void init_cpt(qx::Module& m) {
    qx::Class base(m, "_ClassificationMethod", py::make_tuple(ns[QX_NAME("ABC")]));
    base.def_abstract({"get_method_params", "(self) -> dict", not_implemented_base});
    // The three method classes inherit from this class object, so it has to be built before them.
    py::object base_cls = base.build();

    qx::Class robertson(m, "RobertsonMethod", py::make_tuple(base_cls));
    robertson.doc("Classification of a cone penetration test with the Robertson method.")
        .def({"__init__", Robertson_init,
              ":param soil_properties: one dictionary per Robertson zone, with at least its \"name\" (\"Robertson zone "
              "unknown\", \"Robertson zone 1\" ... \"Robertson zone 9\") and the soil properties to attach"})
        .def({"get_method_params", "(self) -> dict", Robertson_params});
    robertson.build();

    qx::Class table(m, "TableMethod", py::make_tuple(base_cls));
    table
        .doc(
            "Classification of a cone penetration test with a qualification table.\n\n"
            "Each row of the table holds a soil's \"name\", its \"color\" (\"r, g, b\"), the bounds \"qc_min\", "
            "\"qc_max\", \"qc_norm_min\", \"qc_norm_max\", \"rf_min\", \"rf_max\" (None: no bound) and the unit weights "
            "\"gamma_dry_min\", \"gamma_dry_max\", \"gamma_wet_min\", \"gamma_wet_max\".")
        .def({"__init__", Table_init})
        .def({"get_method_params", "(self) -> dict", Table_params})
        .def({"get_qualification_table_plot", Table_plot,
              "Plot of the qualification table.\n\n:param fileformat: \"pdf\", \"png\" or \"svg\"\n"
              ":returns: BytesIO (pdf, png) or StringIO (svg)"});
    table.build();

    qx::Class normalized(m, "NormalizedSoilBehaviourTypeIndexMethod", py::make_tuple(base_cls));
    normalized.doc("Classification of a cone penetration test with the normalized soil behaviour type index Ic.")
        .def({"__init__", Normalized_init,
              ":param ic_table: rows with \"name\", \"color\", \"ic_min\", \"ic_max\" and optionally \"cone_factor\"\n"
              ":param ground_water_level: level of the ground water\n"
              ":param specific_weight_soil: specific weight of the soil [kN/m^3]\n"
              ":param resolution: layer resolution [m]; None classifies every measurement row"})
        .def({"get_method_params", "(self) -> dict", Normalized_params});
    normalized.build();

    qx::Class plot(m, "_QualificationTablePlot");
    plot.def({"__init__", Plot_init})
        .def({"_get_visualization", Plot_get_visualization})
        .property({"body", "(self) -> bytes", Plot_body})
        .def({"_get_values_column_parameter", Plot_column_values})
        .def({"_get_bounds_for_parameter", Plot_bounds})
        .def({"_get_ticks_and_labels", Plot_ticks})
        .def_static({"_get_plot_values_parameter_in_row", Plot_row_range})
        .def({"_plot_rf_qc_of_choice_classification_table", Plot_zones});
    plot.build();

    // Named variables rather than temporaries, so the character pointers given to the class stay
    // valid until it is built.
    std::string cone_doc = std::string(
                               "Draw the cone resistance (and the pore pressure u2, when measured) against "
                               "the level.") +
                           PLOT_DOC_TAIL + ", and also `height_system`.";
    std::string resistance_doc = std::string("Draw the friction ratio against the level.") + PLOT_DOC_TAIL + ".";
    qx::Class data(m, "GEFData");
    data.def({"__init__", GEFData_init})
        .def(qx::Fn{"classify", GEFData_classify,
                    "Classify the test into a soil layout with the platform's classification job.\n\n"
                    ":param method: RobertsonMethod, TableMethod or NormalizedSoilBehaviourTypeIndexMethod\n"
                    ":param return_soil_layout_obj: True returns the SoilLayout, otherwise its dictionary"}
                 .overloaded(qx::Flag{"return_soil_layout_obj", "dict", "SoilLayout"}))
        .def({"serialize", "(self) -> Union[dict, Munch]", GEFData_serialize})
        .def({"get_cone_visualization", GEFData_cone, cone_doc.c_str()})
        .def({"get_resistance_visualization", GEFData_resistance, resistance_doc.c_str()})
        .def({"get_plotted_denotation_large_qc_values", GEFData_large_qc,
              "Write the maximum qc of each stretch above 30 MPa beside a cone resistance chart.\n\n"
              ":param axes: the axes object that will be modified\n"
              ":param x_loc_text: the maximum qc value of the chart, where the texts start (e.g. 30)\n\n"
              "The header field `max_measurement_depth_wrt_reference` is compulsory and must be present when the "
              "GEFData object is created."});
    data.build();

    qx::Class gef_file(m, "GEFFile");
    gef_file.def({"__init__", GEFFile_init})
        .def_class({"from_file", GEFFile_from_file})
        .def(qx::Fn{"parse", GEFFile_parse,
                    "Parse the file with the platform's parse job.\n\n"
                    ":param additional_columns: columns to keep besides \"elevation\", \"qc\" and \"Rf\": "
                    "\"penetration_length\", \"corrected_depth\", \"fs\", \"u2\", \"inclination\", "
                    "\"inclination_n_s\", \"inclination_e_w\"\n"
                    ":param verbose: no effect\n"
                    ":param return_gef_data_obj: True returns a GEFData object, otherwise its dictionary"}
                 .overloaded(std::vector<std::string>(std::begin(PARSE_OVERLOADS), std::end(PARSE_OVERLOADS))));
    gef_file.build();

    // The flag names the type for False first and the one for True second, as with classify: text
    // by default, a File on request.
    qx::def(m, qx::Fn{"gef_visualization", gef_visualization, GEF_VISUALIZATION_DOC}.overloaded(
                   qx::Flag{"as_file", "str", "File"}));
}

}  // namespace geo
