// The two-dimensional soil layout: its checks, dictionary form, profiles and boundary polylines,
// building from positional layouts, splitting and drawing.
#include "layout2d.h"
#include "qx_signatures.h"

namespace geo {

// Represents a soil body as a stack of layers, listed from the bottom up, that share their left
// and right boundaries and whose profiles coincide where they meet. Dictionaries and soil columns
// are turned into layers and then pass the constructor's checks; columns are first compared with
// each other by `_check_soil_layouts`. While a split runs, a per-thread chain of MadeProfiles
// scopes remembers the profiles made by its cuts, so that constructors can recognize them without
// reading or comparing points again. Boundaries and depths are compared with tolerances that are
// read from the Python namespace at every call.
bool isclose(py::handle a, py::handle b) {
    double x = as_double(a), y = as_double(b);
    double rtol = as_double(ns[QX_NAME("ISCLOSE_RTOL")]), atol = as_double(ns[QX_NAME("ISCLOSE_ATOL")]);
    // Equal infinities have to be caught here: their difference below would be NaN, and the
    // comparison false.
    if (x == y) return true;
    // The larger of the two allowances counts: the relative one for large values, the absolute one
    // near zero, where the relative one shrinks to nothing.
    return std::fabs(x - y) <= std::max(rtol * std::max(std::fabs(x), std::fabs(y)), atol);
}

py::object new_polyline(py::handle points) { return ns[QX_NAME("Polyline")](points); }
py::object empty_polyline() { return ns[QX_NAME("Polyline")](py::list()); }

// Only the profiles are new; soil, properties and piezometric lines are handed over from the given
// layer. The call runs the layer's constructor, so a top below the bottom raises ValueError here
// as well.
py::object layer_like(py::handle layer, py::handle top, py::handle bottom) {
    return ns[QX_NAME("SoilLayer2D")](layer.attr(QX_NAME("soil")), top, bottom, layer.attr(QX_NAME("properties")),
                                      layer.attr(QX_NAME("piezo_line_top")), layer.attr(QX_NAME("piezo_line_bottom")));
}

namespace {
// Per thread: the Python code that a split runs lets other threads in, whose splits and layers
// must not see this one's profiles.
thread_local MadeProfiles* current_made = nullptr;
}  // namespace

// Scopes nest: each one remembers the scope that was current and puts it back on destruction. They
// must therefore end in reverse order and on the thread that opened them.
MadeProfiles::MadeProfiles() : outer_(current_made) { current_made = this; }
MadeProfiles::~MadeProfiles() { current_made = outer_; }

// The record holds on to the list, so its address cannot be reused by another list while the
// record exists. The vector and the path are kept as bare pointers: the caller must keep both
// alive and in place for as long as the scope can be searched.
void MadeProfiles::add(py::handle list, const std::vector<PyObject*>& objects, const poly::Path& path) {
    made_.push_back({qx::borrow(list), &objects, &path});
}

// Searches the innermost scope only, and by the identity of the list, not by its contents. A null
// result just means that the caller has to read or compare the points itself.
const poly::Path* MadeProfiles::find(py::handle points) {
    if (!current_made || !PyList_CheckExact(points.ptr())) return nullptr;
    for (const Made& m : current_made->made_) {
        if (!m.list.is(points)) continue;
        size_t n = size_t(PyList_GET_SIZE(points.ptr()));
        PyObject** now = PySequence_Fast_ITEMS(points.ptr());
        // A recorded list may have been changed since. Its path is returned only if it still holds
        // the same objects in the same order: a list recorded with 3 points and now holding 4 is
        // no match.
        return n == m.objects->size() && std::equal(now, now + n, m.objects->data()) ? m.path : nullptr;
    }
    return nullptr;
}

// True only if both lists lead to the same recorded path. False does not mean that the lines
// differ, only that the ordinary comparison has to decide.
bool MadeProfiles::same_line(py::handle a, py::handle b) {
    const poly::Path* path = find(a);
    if (!path || path != find(b)) return false;
    // A NaN coordinate is not equal even to itself, so a path with a non-finite value gets no
    // shortcut and goes to the full comparison.
    return std::all_of(path->begin(), path->end(),
                       [](const poly::Pt& q) { return std::isfinite(q.x) && std::isfinite(q.y); });
}

namespace {

py::object item(py::handle sequence, Py_ssize_t i) { return qx::steal(PySequence_GetItem(sequence.ptr(), i)); }

QX_SIGNATURE(Layout2DInitParams, "(self, soil_layers: List[SoilLayer2D], piezo_lines: List[PiezoLine] = None)");
// Runs all checks before it sets an attribute, so a rejected layout is left without layers. The
// list must run from the bottom layer to the top one, since each bottom is compared with the top
// of the entry before it.
py::object SoilLayout2D_init(const Layout2DInitParams& p) {
    py::handle self = p.self, layers = p.soil_layers;
    Py_ssize_t n = py::len(layers);
    if (n == 0) qx::raise(PyExc_ValueError, "soil layers are empty");
    py::object first = item(layers, 0);
    py::object left = first.attr(QX_NAME("left_boundary")), right = first.attr(QX_NAME("right_boundary"));
    py::object previous_top;
    Py_ssize_t i = 0;
    for (py::handle layer : py::iter(layers)) {
        // Every layer is compared with the first one, not with its neighbour, so small deviations
        // cannot add up from layer to layer.
        if (!isclose(layer.attr(QX_NAME("left_boundary")), left))
            qx::raise(PyExc_ValueError, "Left boundary of SoilLayer2D does not match with the SoilLayout2D");
        if (!isclose(layer.attr(QX_NAME("right_boundary")), right))
            qx::raise(PyExc_ValueError, "Right boundary of SoilLayer2D does not match with the SoilLayout2D");
        py::object bottom = layer.attr(QX_NAME("bottom_profile"));
        // A split's layers share the profiles it made: those need no comparison.
        if (i > 0 && !MadeProfiles::same_line(bottom.attr(QX_NAME("points")), previous_top.attr(QX_NAME("points"))) &&
            !truthy(bottom.attr(QX_NAME("is_equal_to"))(previous_top)))
            qx::raise(PyExc_ValueError, "Bottom profile of layer " + std::to_string(i) +
                                            " does not coincide with top profile of previous layer");
        // Kept for the next layer, whose bottom has to coincide with it. The number in the error
        // message is the zero-based index of that upper layer.
        previous_top = layer.attr(QX_NAME("top_profile"));
        ++i;
    }
    // None and an empty list both lead to a new empty list, so layouts do not share one; a list
    // with lines in it is stored as given.
    py::object piezo_lines = qx::truthy(p.piezo_lines) ? qx::borrow(p.piezo_lines) : py::list();
    for (py::handle line : py::iter(piezo_lines)) {
        if (!isclose(line.attr(QX_NAME("start_point")).attr(QX_NAME("x")), left) ||
            !isclose(line.attr(QX_NAME("end_point")).attr(QX_NAME("x")), right))
            qx::raise(PyExc_ValueError, "Not all pl lines span the entire soil layout from left to right boundary.");
    }
    // The boundaries are those of the first layer; the others may deviate from them within the
    // tolerance.
    self.attr(QX_NAME("left_boundary")) = left;
    self.attr(QX_NAME("right_boundary")) = right;
    self.attr(QX_NAME("piezo_lines")) = piezo_lines;
    self.attr(QX_NAME("layers")) = layers;
    return {};
}

QX_SIGNATURE(FromPositionalParams,
             "(cls, positional_soil_layouts: List[PositionalSoilLayout], "
             "top_profile: Polyline, piezo_lines: List[PiezoLine] = None) -> SoilLayout2D");
// Layer i of the result joins the i-th layers of all columns: its top and bottom are polylines
// through the columns' depths, cut off where they rise above the ground profile.
py::object SoilLayout2D_from_positional_soil_layouts(const FromPositionalParams& p) {
    py::handle columns = p.positional_soil_layouts, ground = p.top_profile;
    // Has to come first: it guarantees at least two columns, with x not descending and equal
    // numbers of layers, which the indexing below depends on.
    ns[QX_NAME("_check_soil_layouts")](columns);
    if (!truthy(ground.attr(QX_NAME("is_monotonic_ascending_x"))(false)))
        qx::raise(PyExc_ValueError, "X values of top profile points are not ascending");
    py::object first_layers = item(columns, 0).attr(QX_NAME("layers"));
    Py_ssize_t n = py::len(first_layers);
    py::object Point = ns[QX_NAME("Point")];
    py::object envelope = ns[QX_NAME("Polyline")].attr(QX_NAME("get_lowest_or_highest_profile_x"));
    py::list layers;
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::list tops, bottoms;
        for (py::handle column : py::iter(columns)) {
            py::object x = column.attr(QX_NAME("x"));
            py::object layer = item(column.attr(QX_NAME("layers")), i);
            tops.append(Point(x, layer.attr(QX_NAME("top_of_layer"))));
            bottoms.append(Point(x, layer.attr(QX_NAME("bottom_of_layer"))));
        }
        // The uppermost layer takes the ground profile itself as its top, whatever top depths the
        // columns give. For the others the lower of boundary and ground counts: with a boundary at
        // 2 and a ground rising from 1 at x = 0 to 3 at x = 10, the top follows the ground up to x
        // = 5 and stays at 2 from there.
        py::object top =
            i == n - 1 ? qx::borrow(ground) : envelope(new_polyline(tops), ground, py::arg("lowest") = true);
        // Made in the same way as the top of the layer below and from depths that the check found
        // to match, so the two profiles coincide as the constructor demands.
        py::object bottom = envelope(new_polyline(bottoms), ground, py::arg("lowest") = true);
        // Soil and properties can be taken from the first column, because the check has
        // established that they are equal in all columns.
        py::object layer = item(first_layers, i);
        layers.append(
            ns[QX_NAME("SoilLayer2D")](layer.attr(QX_NAME("soil")), top, bottom, layer.attr(QX_NAME("properties"))));
    }
    return p.cls(layers, p.piezo_lines);
}

QX_SIGNATURE(FromSingleParams,
             "(cls, soil_layout: SoilLayout, left_boundary: float, right_boundary: float, "
             "top_profile: Polyline, piezo_lines: List[PiezoLine] = None) -> SoilLayout2D");
// Two columns with the same layers, one at each boundary, make every layer boundary horizontal.
// The rest, including the cut at the ground profile, is left to from_positional_soil_layouts,
// called on p.cls so that a subclass stays in effect.
py::object SoilLayout2D_from_single_soil_layout(const FromSingleParams& p) {
    py::object layers = p.soil_layout.attr(QX_NAME("layers"));
    py::object Positional = ns[QX_NAME("PositionalSoilLayout")];
    py::list columns;
    columns.append(Positional(p.left_boundary, layers));
    columns.append(Positional(p.right_boundary, layers));
    return p.cls.attr(QX_NAME("from_positional_soil_layouts"))(columns, p.top_profile, p.piezo_lines);
}

QX_SIGNATURE(Layout2DFromDictParams, "(cls, soil_layout_2d_dict: Union[dict, Munch]) -> SoilLayout2D");
// Only the key "layers" is read. The constructor gets no piezometric lines and so starts the
// layout with an empty list of them.
py::object SoilLayout2D_from_dict(const Layout2DFromDictParams& p) {
    py::object from_dict = ns[QX_NAME("SoilLayer2D")].attr(QX_NAME("from_dict"));
    py::list layers;
    for (py::handle d : py::iter(p.soil_layout_2d_dict[py::str("layers")])) layers.append(from_dict(d));
    return p.cls(layers);
}

py::object SoilLayout2D_serialize(const qx::Self& p) {
    py::list layers;
    for (py::handle layer : py::iter(p.self.attr(QX_NAME("layers")))) layers.append(layer.attr(QX_NAME("serialize"))());
    py::dict out;
    out["layers"] = layers;
    return out;
}

// Layers are listed from the bottom up, so the layout's top is that of the last layer and its
// bottom that of the first.
py::object SoilLayout2D_top_profile(const qx::Self& p) {
    return item(p.self.attr(QX_NAME("layers")), -1).attr(QX_NAME("top_profile"));
}
py::object SoilLayout2D_bottom_profile(const qx::Self& p) {
    return item(p.self.attr(QX_NAME("layers")), 0).attr(QX_NAME("bottom_profile"));
}

QX_SIGNATURE(Layout2DVisualizeParams,
             "(self, visualize_border: bool = False, opacity: float = 1) -> "
             "Tuple[Group, List[Label]]");
// Each layer's group becomes one member of the outer group, so the drawing stays nested by layer,
// while the labels of all layers are joined into one flat list.
py::object SoilLayout2D_visualize_geometry(const Layout2DVisualizeParams& p) {
    py::list geometries, labels;
    for (py::handle layer : py::iter(p.self.attr(QX_NAME("layers")))) {
        py::object drawn = layer.attr(QX_NAME("visualize_geometry"))(p.visualize_border, p.opacity);
        std::vector<py::object> pair = qx::unpack(drawn, 2);
        geometries.append(pair[0]);
        for (py::handle label : py::iter(pair[1])) labels.append(label);
    }
    return py::make_tuple(ns[QX_NAME("Group")](geometries), labels);
}

// Every piece of the working list is replaced by its two parts below and above each split line in
// turn, or kept when the line cannot cut it; no line leaves the layout itself.
QX_SIGNATURE(Layout2DSplitParams, "(self, *split_lines: Polyline) -> List['SoilLayout2D']");
// The pieces left by one line are the input for the next. Two lines that do not cross each other
// give 1, 2 and then 3 pieces, as the second cannot cut one of the first two; lines that cross
// inside the layout can give 4. Without lines the result is a list holding the layout itself.
py::object SoilLayout2D_split(const Layout2DSplitParams& p) {
    // The pieces cut and dropped along the way are freed by their counts, before any pass of the
    // collector would walk the points made for them.
    qx::GcPause paused;
    KeptProfiles kept;  // the profiles its cuts make, for the cuts after them
    py::list working;
    working.append(p.self);
    for (py::handle line : py::iter(p.split_lines)) {
        py::list result;
        for (py::handle piece : working) {
            std::vector<py::object> parts;
            try {
                parts = qx::unpack(piece.attr(QX_NAME("_split_into_top_and_bottom"))(line), 2);
            } catch (py::error_already_set& e) {
                // A ValueError raised while cutting marks a piece that this line cannot divide,
                // and the piece goes on whole to the next line. Other exceptions end the split.
                if (!e.matches(PyExc_ValueError)) throw;
                result.append(piece);
                continue;
            }
            result.append(parts[0]);
            result.append(parts[1]);
        }
        // Replaced only after the inner loop has finished, because that loop is still walking the
        // old list.
        working = result;
    }
    return working;
}

// The points up one edge: the first layer's bottom point, then each layer's top point unless it
// equals the point below it.
py::object boundary_polyline(py::handle self, const qx::Name& end) {
    py::list points;
    Py_ssize_t i = 0;
    for (py::handle layer : py::iter(self.attr(QX_NAME("layers")))) {
        if (i++ == 0) points.append(layer.attr(QX_NAME("bottom_profile")).attr(end));
        py::object point = layer.attr(QX_NAME("top_profile")).attr(end);
        // The list is never empty here, as the first pass has added the bottom point. Heights 0
        // for the bottom and 2, 2, 5 for the tops give 0, 2, 5: a layer without thickness at this
        // edge adds no point.
        if (!equal(point, points[py::len(points) - 1])) points.append(point);
    }
    return new_polyline(points);
}

py::object SoilLayout2D_left_polyline(const qx::Self& p) { return boundary_polyline(p.self, QX_NAME("start_point")); }
py::object SoilLayout2D_right_polyline(const qx::Self& p) { return boundary_polyline(p.self, QX_NAME("end_point")); }

// _check_soil_layouts

QX_SIGNATURE(CheckSoilLayoutsParams, "(soil_layouts: List[PositionalSoilLayout]) -> None");
// Works in two passes: first each column by itself, for its position and the continuity of its
// layers, then every column against the first one. Nothing is returned; a violation raises
// ValueError.
py::object check_soil_layouts(const CheckSoilLayoutsParams& p) {
    py::handle columns = p.soil_layouts;
    if (py::len(columns) < 2) qx::raise(PyExc_ValueError, "A SoilLayout2D needs at least 2 positional soil layouts.");
    py::object previous_x;
    for (py::handle column : py::iter(columns)) {
        py::object x = column.attr(QX_NAME("x"));
        // Only a smaller x is refused, so two columns at the same x pass. For the first column
        // there is nothing to compare yet.
        if (previous_x && qx::less(x, previous_x))
            qx::raise(PyExc_ValueError, "X locations of positional soil layouts are not ascending.");
        previous_x = x;
        py::object previous_layer;
        // Columns are listed from the bottom up: a layer from 0 to 2 followed by one from 2 to 5
        // is continuous. Listed the other way round, the bottom at 0 would be held against a top
        // at 5 and refused.
        for (py::handle layer : py::iter(column.attr(QX_NAME("layers")))) {
            if (previous_layer &&
                !isclose(layer.attr(QX_NAME("bottom_of_layer")), previous_layer.attr(QX_NAME("top_of_layer"))))
                qx::raise(PyExc_ValueError, "SoilLayout is not ordered from bottom to top or not continuous");
            previous_layer = qx::borrow(layer);
        }
    }
    py::object reference = item(columns, 0).attr(QX_NAME("layers"));
    Py_ssize_t n = py::len(reference);
    Py_ssize_t c = 0;
    for (py::handle column : py::iter(columns)) {
        // The first column is the reference and need not be compared with itself.
        if (c++ == 0) continue;
        py::object layers = column.attr(QX_NAME("layers"));
        // Comes before the loop over the layers, so that index i is valid in the reference for
        // each of them.
        if (py::len(layers) != size_t(n))
            qx::raise(PyExc_ValueError,
                      "Number of soil layers is not identical in all soil layouts for soil layout at " +
                          qx::shown(column.attr(QX_NAME("x"))));
        Py_ssize_t i = 0;
        for (py::handle layer : py::iter(layers)) {
            py::object ref = item(reference, i);
            // Layer properties, soil name and soil properties have to agree, because only the
            // first column's are used for the result. Depths are not compared: their differences
            // between columns give the boundaries their slope.
            if (!equal(ref.attr(QX_NAME("properties")), layer.attr(QX_NAME("properties"))))
                qx::raise(PyExc_ValueError,
                          "Soil layer " + std::to_string(i) + " is not identical in all soil layouts");
            py::object rs = ref.attr(QX_NAME("soil")), ls = layer.attr(QX_NAME("soil"));
            if (!equal(rs.attr(QX_NAME("name")), ls.attr(QX_NAME("name"))) ||
                !equal(rs.attr(QX_NAME("properties")), ls.attr(QX_NAME("properties"))))
                qx::raise(PyExc_ValueError,
                          "The soil in layer " + std::to_string(i) + " is not identical in all soil layouts");
            ++i;
        }
    }
    return {};
}

}  // namespace

// Handlers and their documentation are tied together here, and build is called once the table is
// complete. The order of the layers described in the texts is the one that the constructor's
// checks enforce.
void init_layouts_2d(qx::Module& m) {
    qx::Class layout(m, "SoilLayout2D");
    layout
        .doc(
            "A 2D representation of a soil body: layers from the bottom up between one left and one right "
            "boundary, and piezometric lines.")
        .def({"__init__", SoilLayout2D_init,
              ":param soil_layers: the layers, from the bottom layer to the top layer\n"
              ":param piezo_lines: piezometric lines spanning the layout from left to right"})
        .def_class({"from_positional_soil_layouts", SoilLayout2D_from_positional_soil_layouts,
                    "Build a layout between soil columns at known x, with layer boundaries running straight from "
                    "column to column and cut off at the ground profile `top_profile`.\n\n"
                    "Each column lists its layers from the bottom up; all columns hold the same soils."})
        .def_class({"from_single_soil_layout", SoilLayout2D_from_single_soil_layout,
                    "Build a layout with horizontal layer boundaries from one soil layout (layers from the bottom "
                    "up) between two boundaries, cut off at the ground profile `top_profile`."})
        .def_class({"combine_soil_layouts_2d", SoilLayout2D_combine_soil_layouts_2d,
                    "Combine layouts that touch, on top of each other or side by side, into one; each layout must "
                    "touch the combination of those before it. Every layer is continued with zero thickness to "
                    "the new boundaries."})
        .def_class({"from_dict", SoilLayout2D_from_dict})
        .def({"serialize", "(self) -> dict", SoilLayout2D_serialize})
        .property({"top_profile", "(self) -> Polyline", SoilLayout2D_top_profile})
        .property({"bottom_profile", "(self) -> Polyline", SoilLayout2D_bottom_profile})
        .def({"visualize_geometry", SoilLayout2D_visualize_geometry,
              "The layout as a group of coloured soil polygons and a label per region.\n\n"
              ":param visualize_border: also draw the border of each region\n"
              ":param opacity: opacity of the soil colours, 0 (transparent) to 1 (opaque)"})
        .def_class({"_combine_top_bottom_layouts", SoilLayout2D_combine_top_bottom_layouts})
        .def({"split", SoilLayout2D_split,
              "Split the layout along polylines into new layouts.\n\n"
              "A split line starts and ends outside the layout, crosses it (at least two intersections with its "
              "boundary) and is monotonic ascending in x (vertical stretches allowed); a line that cannot cut a "
              "piece leaves it whole."})
        .def({"_split_into_top_and_bottom", SoilLayout2D_split_into_top_and_bottom})
        .def({"get_left_boundary_polyline", "(self) -> Polyline", SoilLayout2D_left_polyline})
        .def({"get_right_boundary_polyline", "(self) -> Polyline", SoilLayout2D_right_polyline});
    layout.build();

    init_layout_functions_2d(m);
    // from_positional_soil_layouts looks this function up by this name when it runs, so the two
    // must be renamed together.
    qx::def(m, {"_check_soil_layouts", check_soil_layouts});
}

}  // namespace geo
