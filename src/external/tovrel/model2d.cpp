// Model2D: the two-dimensional settlement model of points, boundaries, PL-lines, layers, verticals and
// non-uniform loads, with its validation and its numbered serialization.
#include "module.h"

#include "declared.h"

#include "qx_signatures.h"

namespace tovrel {
namespace {

// The registries of the geometry, and the bottom boundary through the given points.
QX_PARAMS(Model2DGeometryParams, self, calculation_model, consolidation_model, boundary_bottom);
// Runs as the `then` step that init_model2d hands to declared::init. The lists have to exist
// before the points are made, because create_point appends to _points and _create_boundary
// searches and extends _boundaries.
py::object Model2D_geometry(const Model2DGeometryParams& p) {
    py::handle self = p.self;
    self.attr(QX_NAME("_points")) = py::list();
    self.attr(QX_NAME("_pl_lines")) = py::list();
    // 0 stands for "no phreatic line yet"; create_pl_line replaces it with the 1-based number of
    // the line, and _validate refuses a model in which it is still 0.
    self.attr(QX_NAME("_phreatic_line")) = py::int_(0);
    self.attr(QX_NAME("_boundaries")) = py::list();
    self.attr(QX_NAME("_layers")) = py::list();
    py::list points;
    py::object create_point = self.attr(QX_NAME("create_point"));
    for (py::handle entry : p.boundary_bottom) {
        std::vector<py::object> xy = qx::unpack(entry, 2);
        points.append(create_point(xy[0], xy[1]));
    }
    // The bottom passes the same checks as a later boundary, so its first and last x must equal
    // _limits: with limits (0.0, 100.0), the points (0, 0) and (50, 0) are refused.
    self.attr(QX_NAME("_create_boundary"))(points);
    return py::none();
}

// Curves are not stored on the model; the list is put together from the registered boundaries and
// pl-lines on each read. A curve shared by two of them is listed twice, and the serialization
// refers to its first place.
py::object Model2D_curves(const qx::Self& p) {
    py::list out;
    // This order decides the curve numbers. With two boundaries of one curve each and one such
    // pl-line, the boundaries hold curves 1 and 2 and the pl-line holds curve 3. Registering
    // another boundary therefore moves the numbers of the pl-line curves.
    for (const char* registry : {"_boundaries", "_pl_lines"})
        for (py::handle list : p.self.attr(registry))
            for (py::handle c : list.attr(QX_NAME("curves"))) out.append(c);
    return out;
}

QX_SIGNATURE(Model2DCreatePointParams, "(self, x: float, y: float) -> _Point");
// No search for an equal point is made here, so equal points each keep an entry. The serialization
// writes all entries and lets references point to the first equal one.
py::object Model2D_create_point(const Model2DCreatePointParams& p) {
    py::object point = Point_cls(p.x, p.y);
    p.self.attr(QX_NAME("_points")).attr(QX_NAME("append"))(point);
    return point;
}

// The first entry of `registry` equal to `obj` (the entry as the left operand), or an empty object.
py::object find_equal(py::handle registry, py::handle obj) {
    for (py::handle entry : registry)
        if (qx::equal(entry, obj)) return qx::borrow(entry);
    return py::object();
}

// A curve list of kind `cls` over the model's curves through `points`; a chain that is not connected
// (x turning back) is refused with `message`.
py::object make_curve_list(py::handle self, py::handle points, py::handle cls, const char* message) {
    // Stands outside the try block, so an error raised while the curves are made, such as end
    // points off the limits, reaches the caller unchanged. Only the constructor's AssertionError
    // is turned into `message`.
    py::object curves = self.attr(QX_NAME("_create_curves"))(points);
    py::object list;
    bool connected = true;
    try {
        list = cls(curves);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_AssertionError)) throw;
        connected = false;
    }
    // Raised after the handler has ended, when the caught Python error has already been released,
    // so the ModelError does not start inside the handling of the assertion.
    if (!connected) fail(message);
    return list;
}

// The key calls area_above_horizontal() on each boundary. Sorting by it in ascending order gives
// the boundaries their bottom-to-top order, which create_layer relies on when it takes entry 0 as
// the lowest.
py::object area_key() {
    py::handle key = QX_ONCE(qx::lookup<"operator">("methodcaller")("area_above_horizontal"));
    return qx::borrow(key);
}

// Appends and then sorts, so the registry is in order after each registration. Positions can shift
// when a lower boundary arrives later, which is why boundary numbers are worked out at
// serialization and not kept in the layers.
void register_boundary(py::handle self, py::handle boundary) {
    py::object boundaries = self.attr(QX_NAME("_boundaries"));
    boundaries.attr(QX_NAME("append"))(boundary);
    boundaries.attr(QX_NAME("sort"))(py::arg("key") = area_key());
}

QX_SIGNATURE(Model2DCreatePlLineParams, "(self, points: List[_Point], is_phreatic: bool = False) -> _PlLine");
// Checks first and appends last: a chain that turns back, or a second phreatic line, leaves
// _pl_lines and _phreatic_line as they were.
py::object Model2D_create_pl_line(const Model2DCreatePlLineParams& p) {
    py::handle self = p.self;
    py::object pl_line =
        make_curve_list(self, p.points, PlLine_cls, "Points of the pl-line must be ascending in X-direction");
    py::object pl_lines = self.attr(QX_NAME("_pl_lines"));
    // An equal line that is already registered is handed back, so _pl_lines gets no two equal
    // entries and one number belongs to one line.
    if (py::object existing = find_equal(pl_lines, pl_line)) return existing;
    bool phreatic = qx::truthy(p.is_phreatic);
    if (phreatic && !qx::equal(self.attr(QX_NAME("_phreatic_line")), py::int_(0)))
        fail("Phreatic line is already set: " + qx::shown(self.attr(QX_NAME("_phreatic_line"))));
    pl_lines.attr(QX_NAME("append"))(pl_line);
    // The length after the append is the 1-based number of the new line: with two lines present, a
    // third one that is phreatic stores 3. The number stays right because pl-lines are only
    // appended, not sorted as the boundaries are. Layers count pl-lines the same way.
    if (phreatic) self.attr(QX_NAME("_phreatic_line")) = py::int_(py::len(pl_lines));
    return pl_line;
}

// Accepts a _PlLine, or a number equal to 0 or 99. The comparison is by value, so 99.0 passes as
// well, while the string "99" does not.
bool valid_pl_line_reference(py::handle value) {
    if (py::isinstance(value, PlLine_cls)) return true;
    // The type test comes before the comparisons, so an object that is no number is turned down
    // without its own `==` being called.
    if (!py::isinstance(value, qx::lookup<"numbers">("Number"))) return false;
    return qx::equal(value, py::int_(0)) || qx::equal(value, py::int_(99));
}

QX_SIGNATURE(Model2DCreateLayerParams,
             "(self, boundary_top: List[_Point], material: str, "
             "pl_line_top: Union[_PlLine, int], "
             "pl_line_bottom: Union[_PlLine, int]) -> _Layer");
// Stacks one layer on the previous one. The method works out top and bottom, tests them, and only
// then touches _boundaries and _layers, so a refused call leaves both registries unchanged. Layers
// must be created from the bottom up, since each new one takes the last one's top as its bottom.
py::object Model2D_create_layer(const Model2DCreateLayerParams& p) {
    py::handle self = p.self, material = p.material, pl_top = p.pl_line_top, pl_bottom = p.pl_line_bottom;
    if (!qx::contains(self.attr(QX_NAME("_materials")), material))
        fail("Material with name '" + qx::shown(material) + "' does not exist");
    if (!valid_pl_line_reference(pl_top))
        fail("'pl_line_top' must be 0 or 99 or of type _PlLine created with 'create_pl_line'");
    if (!valid_pl_line_reference(pl_bottom))
        fail("'pl_line_bottom' must be 0 or 99 or of type _PlLine created with 'create_pl_line'");
    py::object layers = self.attr(QX_NAME("_layers")), boundaries = self.attr(QX_NAME("_boundaries"));
    // Only the lowest layer is barred from 99 at its bottom. The matching rule for the top of the
    // highest layer is tested in _validate, because which layer is the highest is not known until
    // all have been added.
    bool first_layer = py::len(layers) == 0;
    if (first_layer && qx::equal(pl_bottom, py::int_(99)))
        fail("Interpolation value for pl-line (99) cannot be assigned to bottom of geometry.");

    // The top boundary is registered only once the layer is accepted.
    py::object candidate =
        make_curve_list(self, p.boundary_top, Boundary_cls, "Points of the boundary must be ascending in X-direction");
    // A top that equals a registered boundary is replaced by that boundary, so the layers share
    // one object and the registry gets no duplicate.
    py::object existing = find_equal(boundaries, candidate);
    py::object top = existing ? existing : candidate, bottom;
    if (!first_layer) {
        // The last entry of _layers is the highest layer so far, and its top becomes the bottom of
        // this one. Neighbouring layers thus share a boundary and leave no gap.
        bottom = layers[py::int_(-1)].attr(QX_NAME("boundary_top"));
    } else if (existing) {
        // The top is already in the registry, so nothing will be added and the sorted list can be
        // read directly: its entry 0 is the lowest boundary.
        bottom = boundaries[py::int_(0)];
    } else {
        // Sorts a copy to learn which boundary would come first once the candidate is registered,
        // without changing the registry while the layer can still be refused. If the candidate
        // itself sorts first, it becomes its own bottom and the equality test below refuses it.
        py::list with_top = qx::steal(PySequence_List(boundaries.ptr()));
        with_top.append(candidate);
        with_top.attr(QX_NAME("sort"))(py::arg("key") = area_key());
        bottom = with_top[0];
    }
    // Has to come before register_boundary; after it, a refused layer would leave its top behind
    // in _boundaries.
    if (qx::equal(top, bottom)) fail("Boundary top is similar to boundary bottom.");
    if (!existing) register_boundary(self, candidate);
    py::object layer = Layer_cls(top, bottom, material, pl_top, pl_bottom);
    layers.attr(QX_NAME("append"))(layer);
    return layer;
}

py::object vertical_x_key() {
    py::handle key = QX_ONCE(qx::lookup<"operator">("attrgetter")("x"));
    return qx::borrow(key);
}

QX_SIGNATURE(Model2DCreateVerticalParams, "(self, x: float) -> _Vertical");
// Returns the vertical at x, making it only when there is none, and keeps _verticals sorted by x
// whatever the order of creation: verticals made at 50 and then at 10 are held as 10, 50.
py::object Model2D_create_vertical(const Model2DCreateVerticalParams& p) {
    py::handle self = p.self, x = p.x;
    py::object limits = self.attr(QX_NAME("_limits"));
    py::object left = limits[py::int_(0)], right = limits[py::int_(1)];
    // Both limits belong to the geometry: with limits (0.0, 100.0), x = 0 and x = 100 are accepted
    // and x = 100.5 is refused by the second test.
    if (qx::less(x, left))
        fail("Vertical with x-coordinate " + qx::shown(x) + " is smaller than left limit of geometry (" +
             qx::shown(left) + ").");
    if (qx::less(right, x))
        fail("Vertical with x-coordinate " + qx::shown(x) + " is greater than right limit of geometry (" +
             qx::shown(right) + ").");
    py::object verticals = self.attr(QX_NAME("_verticals"));
    // A vertical with the same x is reused, so each position occurs once. The match is exact,
    // without a tolerance.
    for (py::handle v : verticals)
        if (qx::equal(v.attr(QX_NAME("x")), x)) return qx::borrow(v);
    py::object vertical = Vertical_cls(x);
    verticals.attr(QX_NAME("append"))(vertical);
    verticals.attr(QX_NAME("sort"))(py::arg("key") = vertical_x_key());
    return vertical;
}

// The end point as an (x, y) tuple for the membership test, or an empty object when it has no two values.
py::object as_pair(py::handle point) {
    PyObject* t = PySequence_Check(point.ptr()) ? PySequence_Tuple(point.ptr()) : nullptr;
    if (!t) {
        // Clears the error of a sequence that could not be read. When the object was no sequence
        // at all no error is set and the call does nothing. Both cases mean "not a pair" to the
        // callers.
        PyErr_Clear();
        return py::object();
    }
    // Takes over the new reference before the length is tested, so the early return for a tuple of
    // another length releases it.
    py::object pair = py::reinterpret_steal<py::object>(t);
    if (PyTuple_GET_SIZE(t) != 2) return py::object();
    return pair;
}

// Falls back to the plain text of the object when it is not a pair, so that the error message can
// be made for whatever was passed as an end point.
std::string pair_text(py::handle point) {
    py::object pair = as_pair(point);
    if (!pair) return qx::shown(point);
    return "(" + qx::shown(pair[py::int_(0)]) + ", " + qx::shown(pair[py::int_(1)]) + ")";
}

QX_SIGNATURE(Model2DCreateNonUniformLoadParams,
             "(self, name: str, points: List[Tuple[float, float]], time: int = 0, "
             "end_time: int = 0, gamma_dry: float = 10.0, "
             "gamma_wet: float = 10.0, temporary: bool = False) -> _NonUniformLoad");
// A non-uniform load must start and end on a point that already exists in the geometry or in an
// earlier load; the points in between are not tested. The load is built before it is stored, so a
// constructor error leaves _non_uniform_loads unchanged.
py::object Model2D_create_non_uniform_load(const Model2DCreateNonUniformLoadParams& in) {
    py::handle self = in.self, name = in.name, points = in.points;
    // For a str the length counts characters, not bytes: a name of 25 characters passes and one of
    // 26 is refused.
    Py_ssize_t n = py::len(name);
    if (n > 25)
        fail("Name of non-uniform load can be max 25 characters long (is " + std::to_string(n) + " for " +
             qx::shown(name) + ").");
    py::object loads = self.attr(QX_NAME("_non_uniform_loads"));
    if (qx::contains(loads, name)) fail("Non-uniform load with name '" + qx::shown(name) + "' already exists.");
    // An empty list of points raises IndexError here, before the set is built.
    py::object first = points[py::int_(0)], last = points[py::int_(-1)];

    // Holds the allowed end points as tuples: those of the loads made so far and those of the
    // registered boundaries. Points of pl-lines do not count. Loads can thus be stacked by
    // starting a new one on a corner of an earlier one.
    py::set snapping;
    for (py::handle load : loads.attr(QX_NAME("values"))())
        for (py::handle p : load.attr(QX_NAME("points")))
            if (py::object pair = as_pair(p)) snapping.add(pair);
    for (py::handle boundary : self.attr(QX_NAME("_boundaries")))
        for (py::handle p : boundary.attr(QX_NAME("points")))
            snapping.add(py::make_tuple(p.attr(QX_NAME("x")), p.attr(QX_NAME("y"))));
    auto snaps = [&](py::handle point) {
        py::object pair = as_pair(point);
        if (!pair) return false;
        // The lookup goes by hash and equality, so (0, 5) matches (0.0, 5.0) but (0, 5.001) does
        // not. A result of -1 means that the comparison or the hash failed, for instance on an
        // unhashable coordinate, and that Python error is passed on.
        int r = PySet_Contains(snapping.ptr(), pair.ptr());
        if (r < 0) throw py::error_already_set();
        return r == 1;
    };
    if (!snaps(first))
        fail("First point of non-uniform load " + pair_text(first) +
             " is not in points or in points of non-uniform load.");
    if (!snaps(last))
        fail("Last point of non-uniform load " + pair_text(last) +
             " is not in points or in points of non-uniform load.");
    py::object load = NonUniformLoad_cls(name, points, in.time, in.end_time, in.gamma_dry, in.gamma_wet, in.temporary);
    qx::set_item(loads, name, load);
    return load;
}

QX_SIGNATURE(Model2DCreateCurvesParams, "(self, points: List[_Point]) -> List[_Curve]");
// Turns a chain of points into the curves between neighbours. Both boundaries and pl-lines come
// through here by way of make_curve_list, so each of them spans the full width of the model.
py::object Model2D_create_curves(const Model2DCreateCurvesParams& p) {
    py::handle self = p.self, points = p.points;
    py::object limits = self.attr(QX_NAME("_limits"));
    // The end points must equal the limits by value, with no tolerance; 0 and 0.0 count as equal.
    // Points in between are not compared with the limits. An empty list raises IndexError at the
    // first access.
    if (!qx::equal(points[py::int_(0)].attr(QX_NAME("x")), limits[py::int_(0)]) ||
        !qx::equal(points[py::int_(-1)].attr(QX_NAME("x")), limits[py::int_(1)]))
        fail("First and last points must be on the left and right boundary limits respectively");
    py::object create_curve = self.attr(QX_NAME("_create_curve"));
    Py_ssize_t n = py::len(points);
    py::list curves;
    // n points give n - 1 curves: A, B, C become A-B and B-C. Writing the bound as i + 1 < n keeps
    // the second index inside the list.
    for (Py_ssize_t i = 0; i + 1 < n; ++i) curves.append(create_curve(points[py::int_(i)], points[py::int_(i + 1)]));
    return curves;
}

QX_SIGNATURE(Model2DCreateCurveParams, "(self, p1: _Point, p2: _Point) -> _Curve");
// Reuses an equal curve of a registered boundary or pl-line, so that neighbours share the object.
// A new curve is not recorded here; it appears in _curves only when the list that holds it is
// registered, and a refused boundary leaves no stray curve behind.
py::object Model2D_create_curve(const Model2DCreateCurveParams& p) {
    py::object candidate = Curve_cls(p.p1, p.p2);
    if (py::object existing = find_equal(p.self.attr(QX_NAME("_curves")), candidate)) return existing;
    return candidate;
}

QX_SIGNATURE(Model2DCreateBoundaryParams, "(self, points: List[_Point]) -> _Boundary");
py::object Model2D_create_boundary(const Model2DCreateBoundaryParams& p) {
    py::handle self = p.self;
    py::object boundary =
        make_curve_list(self, p.points, Boundary_cls, "Points of the boundary must be ascending in X-direction");
    // Asking for a boundary that already exists gives the registered one, so calling this twice
    // with equal points adds one entry.
    if (py::object existing = find_equal(self.attr(QX_NAME("_boundaries")), boundary)) return existing;
    register_boundary(self, boundary);
    return boundary;
}

py::object Model2D_validate(const qx::Self& p) {
    py::handle self = p.self;
    // The base class checks run first, so their errors take precedence over the ones below.
    qx::super(Model2D_cls, self).attr(QX_NAME("_validate"))();
    py::object layers = self.attr(QX_NAME("_layers"));
    if (py::len(layers) == 0) fail("Model should have at least 1 layer.");
    // Layers are appended from the bottom up, so the last one is the top layer. Nothing lies above
    // it to interpolate towards.
    py::object top = layers[py::int_(-1)].attr(QX_NAME("pl_line_top"));
    if (qx::equal(top, py::int_(99)))
        fail("pl_line_top for top layer cannot have interpolation value (99): " + qx::shown(top));
    if (qx::equal(self.attr(QX_NAME("_phreatic_line")), py::int_(0))) fail("No phreatic line is set for the model.");
    return py::none();
}

// ---- serialization: positions of the first equal entries, through one look-up table each ------

py::dict first_positions(py::handle registry) {
    py::dict positions;
    Py_ssize_t i = 0;
    for (py::handle entry : registry) {
        // PyDict_SetDefault leaves an existing key alone, so the first position wins: [A, B, A, C]
        // gives A 0, B 1, C 3. The counter runs on over duplicates because the positions have to
        // stay indices into the full list. Entries must be hashable, with a hash that agrees with
        // their equality.
        if (PyDict_SetDefault(positions.ptr(), entry.ptr(), py::int_(i).ptr()) == nullptr)
            throw py::error_already_set();
        ++i;
    }
    return positions;
}

// Returns the 0-based position; callers that write 1-based numbers add 1 themselves. An object
// without an equal entry raises ValueError, in the manner of list.index.
long position(const py::dict& positions, py::handle obj) {
    PyObject* found = PyDict_GetItemWithError(positions.ptr(), obj.ptr());
    if (!found) {
        // A null result means either "missing" or "the hash or comparison failed". Only the
        // pending error tells them apart, and it must not be hidden behind the ValueError.
        if (PyErr_Occurred()) throw py::error_already_set();
        qx::raise(PyExc_ValueError, qx::repr(obj) + " is not in list");
    }
    return PyLong_AsLong(found);
}

// Merges the base class entries into a new dict and then adds the geometry, whose keys replace
// equal ones of the base. The parts refer to each other by position, so the model must not change
// between the calls.
py::object Model2D_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict d;
    py::object base = qx::super(Model2D_cls, self).attr(QX_NAME("_serialize"))();
    if (PyDict_Merge(d.ptr(), base.ptr(), 1) < 0) throw py::error_already_set();
    d[QX_NAME("model_type")] = py::int_(1);
    d[QX_NAME("points")] = self.attr(QX_NAME("_serialize_points"))();
    d[QX_NAME("curves")] = self.attr(QX_NAME("_serialize_curves"))();
    d[QX_NAME("boundaries")] = self.attr(QX_NAME("_serialize_boundaries"))();
    d[QX_NAME("pl_lines")] = self.attr(QX_NAME("_serialize_pl_lines"))();
    d[QX_NAME("layers")] = self.attr(QX_NAME("_serialize_layers"))();
    // Needs no conversion: the attribute already holds the 1-based number of the pl-line, or 0.
    d[QX_NAME("phreatic_line")] = self.attr(QX_NAME("_phreatic_line"));
    return d;
}

// Writes one row per registered point, duplicates included. Dropping them would shift the rows and
// break the numbers that the curves use.
py::object Model2D_serialize_points(const qx::Self& in) {
    py::list out;
    for (py::handle p : in.self.attr(QX_NAME("_points")))
        out.append(py::make_tuple(p.attr(QX_NAME("x")), p.attr(QX_NAME("y")), 0));
    return out;
}

// Each curve becomes the 1-based numbers of its two end points: a curve from the first to the
// third point is written as (1, 3).
py::object Model2D_serialize_curves(const qx::Self& p) {
    py::dict points = first_positions(p.self.attr(QX_NAME("_points")));
    py::list out;
    for (py::handle c : p.self.attr(QX_NAME("_curves")))
        out.append(
            py::make_tuple(1 + position(points, c.attr(QX_NAME("p1"))), 1 + position(points, c.attr(QX_NAME("p2")))));
    return out;
}

// Shared by boundaries and pl-lines: each entry becomes the list of its 1-based curve numbers. For
// a bottom, a top and a pl-line of one curve each, the boundaries give [[1], [2]] and the pl-lines
// [[3]].
py::object serialize_curve_lists(py::handle self, const qx::Name& registry) {
    py::dict curves = first_positions(self.attr(QX_NAME("_curves")));
    py::list out;
    for (py::handle list : self.attr(registry)) {
        py::list numbers;
        for (py::handle c : list.attr(QX_NAME("curves"))) numbers.append(1 + position(curves, c));
        out.append(numbers);
    }
    return out;
}

py::object Model2D_serialize_boundaries(const qx::Self& p) {
    return serialize_curve_lists(p.self, QX_NAME("_boundaries"));
}
py::object Model2D_serialize_pl_lines(const qx::Self& p) { return serialize_curve_lists(p.self, QX_NAME("_pl_lines")); }

py::object Model2D_serialize_layers(const qx::Self& in) {
    py::dict boundaries = first_positions(in.self.attr(QX_NAME("_boundaries")));
    py::dict pl_lines = first_positions(in.self.attr(QX_NAME("_pl_lines")));
    auto boundary_ref = [&](py::object b) -> py::object {
        if (PyLong_Check(b.ptr())) return b;
        return py::int_(position(boundaries, b));
    };
    // Numbers such as 0 and 99 pass through as they are. Counting the pl-lines from 1 keeps the
    // first of them distinct from the plain 0.
    auto pl_ref = [&](py::object p) -> py::object {
        if (!py::isinstance(p, PlLine_cls)) return p;
        return py::int_(1 + position(pl_lines, p));
    };
    py::list out;
    for (py::handle layer : in.self.attr(QX_NAME("_layers"))) {
        py::dict d;
        d[QX_NAME("material")] = layer.attr(QX_NAME("material"));
        d[QX_NAME("boundary_top")] = boundary_ref(layer.attr(QX_NAME("boundary_top")));
        d[QX_NAME("boundary_bottom")] = boundary_ref(layer.attr(QX_NAME("boundary_bottom")));
        d[QX_NAME("pl_top")] = pl_ref(layer.attr(QX_NAME("pl_line_top")));
        d[QX_NAME("pl_bottom")] = pl_ref(layer.attr(QX_NAME("pl_line_bottom")));
        out.append(d);
    }
    return out;
}

// Returns the largest y over the points of the boundary, or an empty object if it has no points.
py::object highest_y(py::handle boundary) {
    py::object best;
    for (py::handle p : boundary.attr(QX_NAME("points"))) {
        py::object y = p.attr(QX_NAME("y"));
        if (!best || qx::less(best, y)) best = y;
    }
    return best;
}

// The value is the highest point of the lowest layer's bottom boundary, not its lowest one: for a
// bottom with y values 0, 2 and 1 it is 2.
py::object Model2D_min_vertical_drains(const qx::Self& p) {
    py::object layers = p.self.attr(QX_NAME("_layers"));
    if (py::len(layers) == 0) fail("Create at least 1 layer");
    return highest_y(layers[py::int_(0)].attr(QX_NAME("boundary_bottom")));
}

py::object Model2D_max_vertical_drains(const qx::Self& p) {
    py::object layers = p.self.attr(QX_NAME("_layers"));
    if (py::len(layers) == 0) fail("Create at least 1 layer");
    // The last layer is the top one, so this is the highest point of the ground surface formed by
    // the layers.
    return highest_y(layers[py::int_(-1)].attr(QX_NAME("boundary_top")));
}

const char* const MODEL2D_DOC =
    "Model for a 2D Tovrel analysis.\n\n"
    "Example::\n\n"
    "    drain = VerticalDrain(DrainType.STRIP, range_from=10.0, range_to=40.0, bottom_position=-5.0,\n"
    "                          center_to_center=3.0, width_diameter=0.1, thickness=0.003,\n"
    "                          grid=DrainGrid.RECTANGULAR, start_of_drainage=0.0, phreatic_level_in_drain=2.0)\n"
    "    model = Model2D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.TERZAGHI,\n"
    "                    [(0.0, 0.0), (100.0, 0.0)], vertical_drain=drain)\n"
    "    p1, p2 = model.create_point(0.0, 4.0), model.create_point(100.0, 4.0)\n"
    "    pl_line = model.create_pl_line([p1, p2], is_phreatic=True)\n"
    "    p3, p4 = model.create_point(0.0, 5.0), model.create_point(100.0, 5.0)\n"
    "    model.create_layer([p3, p4], \"Sand\", pl_line, pl_line)  # layers from the bottom up; 0 or 99 in place of a pl-line\n"
    "    model.create_vertical(50.0)\n"
    "    model.create_non_uniform_load(\"load1\", [(0.0, 5.0), (50.0, 7.0), (100.0, 5.0)])\n"
    "    model.set_calculation_times(10, 100)\n"
    "    input_file = model.generate_input_file()\n";

}  // namespace

void init_model2d(qx::Module& m) {
    // Reads Model_cls at once, so init_model must have run before this function.
    qx::Class c(m, "Model2D", py::make_tuple(Model_cls), m.attr("ABCMeta"));
    c.doc(MODEL2D_DOC);
    // The models' settings go to _Model, the keyword-only ones as keywords; the bottom boundary is
    // the geometry's.
    declared::init(
        c, {.signature = "(self, calculation_model: CalculationModel, consolidation_model: ConsolidationModel, "
                         "boundary_bottom: List[Tuple[float, float]], create_default_materials: bool = True, *, "
                         "natural_strain: bool = False, limits: Tuple[float, float] = (0.0, 100.0), "
                         "water_unit_weight: float = 9.81, verticals_discretization: int = 100, "
                         "verticals_z_coordinate: float = 0.0, maintain_profile: bool = False, profile_time: int = 0, "
                         "profile_unit_weight_above_phreatic_level: float = 10.0, "
                         "profile_unit_weight_below_phreatic_level: float = 10.0, "
                         "end_of_settlement_calculation: int = 10000, stress_distribution_loads: bool = False, "
                         "vertical_drain: VerticalDrain = None) -> None",
            .base = Model_cls,
            .cls = &Model2D_cls,
            .base_args = {"calculation_model", "consolidation_model", "create_default_materials"},
            .base_keywords = true,
            .unstored = {"boundary_bottom"},
            .then = Model2D_geometry});
    // Registered as a getter-only property, which lets the bodies read self._curves like a stored
    // list. The underscore methods below are registered as well because the bodies call each other
    // through attributes of self, where a subclass can replace them.
    c.attr("_curves", typed_property(c, "_curves", "List[_Curve]", Model2D_curves))
        .def({"create_point", Model2D_create_point, "Create a point [m]."})
        .def({"create_pl_line", Model2D_create_pl_line,
              "Create a piezometric level line (pl-line) from the given points.\n\n"
              ":param points: points that define the pl-line\n"
              ":param is_phreatic: the pl-line becomes the phreatic line\n"
              ":returns: the pl-line\n"
              ":raises ModelError: on duplicate points, first and last points not on the left and right limits, "
              "points not ascending in x, or a phreatic line set a second time\n"})
        .def({"create_layer", Model2D_create_layer,
              "Create a layer on top of the previous one (or of the bottom boundary)."})
        .def({"create_vertical", Model2D_create_vertical, "Create a vertical at x [m]."})
        .def({"create_non_uniform_load", Model2D_create_non_uniform_load,
              "Create a non-uniform load (soil self weight) on the geometry."})
        .def({"_create_curves", Model2D_create_curves})
        .def({"_create_curve", Model2D_create_curve})
        .def({"_create_boundary", Model2D_create_boundary})
        .def({"_validate", "(self) -> None", Model2D_validate})
        .def({"_serialize", "(self) -> Dict[str, Any]", Model2D_serialize})
        .def({"_serialize_points", "(self) -> List[Tuple[float, float, float]]", Model2D_serialize_points})
        .def({"_serialize_curves", "(self) -> List[Tuple[int, int]]", Model2D_serialize_curves})
        .def({"_serialize_boundaries", "(self) -> List[List[int]]", Model2D_serialize_boundaries})
        .def({"_serialize_pl_lines", "(self) -> List[List[int]]", Model2D_serialize_pl_lines})
        .def({"_serialize_layers", "(self) -> List[Dict[str, Any]]", Model2D_serialize_layers})
        .attr("_min_vertical_drains", typed_property(c, "_min_vertical_drains", "float", Model2D_min_vertical_drains))
        .attr("_max_vertical_drains", typed_property(c, "_max_vertical_drains", "float", Model2D_max_vertical_drains));
    // declared::init took only the address of this handle, as the class did not exist yet. The
    // handle is filled here, and the bodies that name it in their super calls run later, on
    // instances.
    Model2D_cls = qx::keep(c.build());
}

}  // namespace tovrel
