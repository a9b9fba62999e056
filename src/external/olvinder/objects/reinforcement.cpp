// Reinforcement: bars and stirrups, and the reinforced cross-section that holds them.
#include "module.h"
#include "qx_signatures.h"

namespace olvinder_objects {

// The first entry of the points is a vertex (y, z), not an arc.
void start_point(declared::Ctx&, const StartPointNames& p) {
    // The index 0 serves twice: it picks the first entry of the points and then the first item of
    // that entry. That inner item is enough to tell the two kinds of entry apart, so the second
    // coordinate is not looked at here.
    py::object zero = py::int_(0);
    py::object first = qx::steal(PyObject_GetItem(p.points.get().ptr(), zero.ptr()));
    py::object y = qx::steal(PyObject_GetItem(first.ptr(), zero.ptr()));
    // In a vertex such as (0, 0.5) the inner item is the int 0 and passes. In an arc such as
    // ((0.1, 0.2), (0.3, 0.4)) it is the tuple (0.1, 0.2), and the ValueError is raised. Ints are
    // accepted next to floats so that whole-number coordinates need no decimal point.
    if (!PyFloat_Check(y.ptr()) && !PyLong_Check(y.ptr()))
        qx::raise(PyExc_ValueError,
                  "First entry of 'points' is the start-point and must be of type Tuple[float, float].");
}

namespace {

// Plain handles hold no reference of their own. They are empty until init_reinforcement assigns
// them, so create_bar, create_bar_layer and create_stirrup can run only after that.
py::handle ReinforcedBar_cls, Stirrup_cls;

// A string literal, so that it joins with the literals around it at compile time. The Stirrup
// signature, its points property and create_stirrup share it and thereby keep the same annotation.
// The second form in the Union, a pair of pairs, is the arc segment.
#define STIRRUP_POINTS "Sequence[Union[Tuple[float, float], Tuple[Tuple[float, float], Tuple[float, float]]]]"

// The underscore names in the store text are the attributes that bar_coordinates, bar_diameter and
// material_id read. Renaming one here without changing its getter breaks the property at run time,
// not at compile time.
const qx::Forever<Row> REINFORCED_BAR(Row{
    .name = "ReinforcedBar",
    .bases = "_OpenObject",
    .init = {.signature =
                 "(self, coordinates: Tuple[float, float], diameter: float, material: _ReferenceElement) -> None",
             .doc = "Do not use this __init__ directly, but create the object by "
                    ":meth:`~.ReinforcedCrossSection.create_bar`",
             .store = "_coordinates _diameter _material"},
    .fields = {{"*"}},
    .record = Record::Own,
});

// Diameter and distance are stored under their public names and therefore need no property in
// init_reinforcement. The underscored attributes are reached through getters, which can replace an
// unset value by a default. The four optional settings may stay None in the object, hence the
// NotNone condition on their fields. The start_point hook rejects points that begin with an arc.
const qx::Forever<Row> STIRRUP(Row{
    .name = "Stirrup",
    .bases = "_OpenObject",
    .init =
        {.signature = "(self, points: " STIRRUP_POINTS
                      ", diameter: float, material: _ReferenceElement, distance: float, "
                      "shear_check: bool = None, torsion_check: bool = None, mandrel_diameter_factor: float = None, "
                      "anchorage_length: float = None) -> None",
         .doc = "Do not use this __init__ directly, but create the object by "
                ":meth:`~.ReinforcedCrossSection.create_stirrup`",
         .store = "_points=[*points] diameter _material distance _shear_check _torsion_check _mandrel_diameter_factor "
                  "_anchorage_length",
         .after_base = "start_point"},
    .fields = {{"points"},
               {"diameter"},
               {"material"},
               {"distance"},
               {"shear_check", nullptr, When::NotNone},
               {"torsion_check", nullptr, When::NotNone},
               {"mandrel_diameter_factor", nullptr, When::NotNone},
               {"anchorage_length", nullptr, When::NotNone}},
    .record = Record::Own,
});

// The create methods append to _bars and _stirrups, so both must be lists from the start, also
// when the caller passes None. A section without bars thus holds an empty list rather than None,
// which is why these two fields test for Truthy where Stirrup tests for NotNone.
const qx::Forever<Row> REINFORCED_CROSS_SECTION(Row{
    .name = "ReinforcedCrossSection",
    .bases = "_OpenElementId",
    .init = {.signature =
                 "(self, id_: int, name: str, cross_section: _ReferenceElement, bars: List[ReinforcedBar] = None, "
                 "stirrups: List[Stirrup] = None) -> None",
             .doc = "Do not use this __init__ directly, but create the object by "
                    ":meth:`~.olvinder.OpenModel.create_reinforced_cross_section`",
             .base_args = "id_",
             .store = "_name _cross_section _bars=[*bars]|[] _stirrups=[*stirrups]|[]"},
    .fields = {{"name"}, {"cross_section"}, {"bars", nullptr, When::Truthy}, {"stirrups", nullptr, When::Truthy}},
    .record = Record::Extends,
});

// PySequence_List makes a new list on each call. A caller can change the returned list without
// changing the object, but the items in it are shared with the stored list.
py::object attr_list(py::handle obj, const qx::Name& name) { return qx::steal(PySequence_List(obj.attr(name).ptr())); }
// The test is on truth, not on None, so a stored zero or False also gives the fallback. For the
// two checks this makes no difference, as the fallback is False itself; for the mandrel factor a
// stored 0.0 reads as 1.0.
py::object stored_or(py::handle self, const qx::Name& name, py::object fallback) {
    py::object value = self.attr(name);
    return qx::truthy(value) ? value : fallback;
}

py::object bar_coordinates(const qx::Self& p) { return p.self.attr(QX_NAME("_coordinates")); }
py::object bar_diameter(const qx::Self& p) { return p.self.attr(QX_NAME("_diameter")); }
// Serves both ReinforcedBar and Stirrup, which is possible because both rows store the reference
// under _material. The id is read from that reference at each access.
py::object material_id(const qx::Self& p) { return p.self.attr(QX_NAME("_material")).attr(QX_NAME("id")); }
py::object stirrup_points(const qx::Self& p) { return attr_list(p.self, QX_NAME("_points")); }
// None, the signature's default, reads as False here, so the property returns a bool for a stirrup
// made without the argument. The stored attribute is left as it was.
py::object shear_check(const qx::Self& p) { return stored_or(p.self, QX_NAME("_shear_check"), py::bool_(false)); }
py::object torsion_check(const qx::Self& p) { return stored_or(p.self, QX_NAME("_torsion_check"), py::bool_(false)); }
py::object mandrel_diameter_factor(const qx::Self& p) {
    return stored_or(p.self, QX_NAME("_mandrel_diameter_factor"), py::float_(1.0));
}
py::object anchorage_length(const qx::Self& p) {
    return stored_or(p.self, QX_NAME("_anchorage_length"), py::float_(0.0));
}

// The result is a copy, so appending to it adds no bar to the section. New bars have to go through
// create_bar or create_bar_layer, which reach for _bars directly.
py::object bars(const qx::Self& p) { return attr_list(p.self, QX_NAME("_bars")); }
py::object stirrups(const qx::Self& p) { return attr_list(p.self, QX_NAME("_stirrups")); }

QX_SIGNATURE(CreateBarParams,
             "(self, coordinates: Tuple[float, float], diameter: float, "
             "material: MatReinforcement) -> None");
// The append comes last: if taking the material reference or constructing the bar raises, the
// section's list has not been touched.
py::object create_bar(const CreateBarParams& p) {
    py::object material = reference_to(p.material, "MatReinforcement");
    py::object bar = qx::borrow(ReinforcedBar_cls)(p.coordinates, p.diameter, material);
    p.self.attr(QX_NAME("_bars")).attr(QX_NAME("append"))(bar);
    return py::none();
}

// Bars at origin + step * i, i from 0, the step being delta / (number_of_bars - 1).
QX_SIGNATURE(CreateBarLayerParams,
             "(self, *, origin: Tuple[float, float], diameter: float, "
             "material: MatReinforcement, number_of_bars: int, delta_y: float = None, "
             "delta_z: float = None) -> None");
// Both deltas span the whole layer, from the first bar to the last, and are not the spacing
// between neighbours. With origin (-0.2, -0.45), delta_y 0.4 and 5 bars there are 4 intervals, dy
// is 0.1, and the bars lie at y = -0.2, -0.1, 0, 0.1 and 0.2 (up to rounding), each with z =
// -0.45.
py::object create_bar_layer(const CreateBarLayerParams& p) {
    py::handle origin = p.origin, diameter = p.diameter, count = p.number_of_bars, delta_y = p.delta_y,
               delta_z = p.delta_z;
    py::object two = py::int_(2);
    // This also protects the division in step: a count of 1 would leave 0 intervals. The smallest
    // accepted count, 2, gives 1 interval and places the bars at the two ends.
    if (qx::truthy(qx::steal(PyObject_RichCompare(count.ptr(), two.ptr(), Py_LT))))
        qx::raise(PyExc_ValueError, "'number_of_bars' should be > 1");
    // One delta is enough, and giving both yields a slanted layer. With neither, the bars would
    // coincide at the origin.
    if (delta_y.is_none() && delta_z.is_none())
        qx::raise(PyExc_ValueError, "Either 'delta_y' or 'delta_z' should be defined");
    py::object material = reference_to(p.material, "MatReinforcement");
    py::object intervals = qx::steal(PyNumber_Subtract(count.ptr(), py::int_(1).ptr()));
    // A missing delta becomes a step of 0.0, which keeps that coordinate at the origin's value for
    // the whole layer. True division is used so that int input keeps its fraction: a delta of 1
    // over 2 intervals gives 0.5, not 0.
    auto step = [&](py::handle delta) {
        return delta.is_none() ? py::object(py::float_(0.0))
                               : qx::steal(PyNumber_TrueDivide(delta.ptr(), intervals.ptr()));
    };
    py::object dy = step(delta_y), dz = step(delta_z);
    // Access by index rather than by tuple type, so another indexable pair, such as a list, works
    // as origin too.
    py::object y0 = qx::steal(PyObject_GetItem(origin.ptr(), py::int_(0).ptr()));
    py::object z0 = qx::steal(PyObject_GetItem(origin.ptr(), py::int_(1).ptr()));
    // All bars are made before the first is appended, so that a failure adds none.
    py::list layer;
    // Python's range runs i from 0 to count - 1, and that last value equals the number of
    // intervals, so the final bar lands on origin + delta. It also refuses a float count such as
    // 3.0, which the comparison with 2 lets through.
    for (py::handle i : qx::lookup<"builtins">("range")(count)) {
        // Each position is computed from its index instead of by adding the step to the previous
        // bar, so rounding errors do not build up along the layer.
        py::object y = qx::steal(PyNumber_Add(y0.ptr(), qx::steal(PyNumber_Multiply(dy.ptr(), i.ptr())).ptr()));
        py::object z = qx::steal(PyNumber_Add(z0.ptr(), qx::steal(PyNumber_Multiply(dz.ptr(), i.ptr())).ptr()));
        // The bars of one layer share a single material reference, taken once before the loop.
        layer.append(qx::borrow(ReinforcedBar_cls)(py::make_tuple(y, z), diameter, material));
    }
    // This must be the stored list itself. The bars property would return a copy, and the appended
    // bars would be lost.
    py::object list = p.self.attr(QX_NAME("_bars"));
    for (py::handle bar : layer) list.attr(QX_NAME("append"))(bar);
    return py::none();
}

QX_PARAMS(CreateStirrupParams, self, points, diameter, material, distance, shear_check, torsion_check,
          mandrel_diameter_factor, anchorage_length);
// The optional arguments are passed on as given, None included. Defaults appear when the Stirrup
// properties are read, so the object still knows which settings the caller left out. The points
// are checked while the Stirrup is constructed, before the append, so a bad start-point leaves
// _stirrups unchanged.
py::object create_stirrup(const CreateStirrupParams& p) {
    py::object material = reference_to(p.material, "MatReinforcement");
    py::object stirrup = qx::borrow(Stirrup_cls)(p.points, p.diameter, material, p.distance, p.shear_check,
                                                 p.torsion_check, p.mandrel_diameter_factor, p.anchorage_length);
    p.self.attr(QX_NAME("_stirrups")).attr(QX_NAME("append"))(stirrup);
    return py::none();
}

}  // namespace

// The bar and stirrup handles have to be assigned before a section method is called, since those
// methods construct their objects through them. For this reason the section class is built last.
void init_reinforcement(qx::Module& m) {
    declared::ClassBuilder bar(declarations(), m, *REINFORCED_BAR);
    bar.init()
        .cls()
        .property({"coordinates", "(self) -> Tuple[float, float]", bar_coordinates})
        .property({"diameter", "(self) -> float", bar_diameter})
        .property({"material_id", "(self) -> int", material_id});
    ReinforcedBar_cls = bar.record().build();

    // The property names must stay in step with the STIRRUP row: each getter reads the underscored
    // attribute that the store text creates there.
    declared::ClassBuilder stirrup(declarations(), m, *STIRRUP);
    stirrup.init()
        .cls()
        .property({"points", "(self) -> " STIRRUP_POINTS, stirrup_points})
        .property({"material_id", "(self) -> int", material_id})
        .property({"shear_check", "(self) -> bool", shear_check})
        .property({"torsion_check", "(self) -> bool", torsion_check})
        .property({"mandrel_diameter_factor", "(self) -> float", mandrel_diameter_factor})
        .property({"anchorage_length", "(self) -> float", anchorage_length});
    Stirrup_cls = stirrup.record().build();

    declared::ClassBuilder section(declarations(), m, *REINFORCED_CROSS_SECTION);
    // For create_bar and create_bar_layer the signature text is attached to their parameter
    // structs by QX_SIGNATURE. CreateStirrupParams lists names alone, so create_stirrup has its
    // signature spelled out here, and a parameter added to one must be added to the other.
    section.init()
        .cls()
        .property({"bars", "(self) -> List[ReinforcedBar]", bars})
        .property({"stirrups", "(self) -> List[Stirrup]", stirrups})
        .def({"create_bar", create_bar,
              "Create a reinforced bar.\n\n"
              ":param coordinates: coordinates (X, Y) of the bar [m].\n"
              ":param diameter: diameter of the bar [m].\n"
              ":param material: reinforcement material, created by "
              ":meth:`~.olvinder.OpenModel.create_matreinforcement_ec2`."})
        .def({"create_bar_layer", create_bar_layer,
              "Create a layer of reinforced bars.\n\n"
              ":param origin: origin point (Y, Z) [m].\n"
              ":param diameter: diameter of the bar [m].\n"
              ":param material: reinforcement material, created by "
              ":meth:`~.olvinder.OpenModel.create_matreinforcement_ec2`.\n"
              ":param number_of_bars: number of bars (minimum of 2).\n"
              ":param delta_y: distance between origin bar and the last bar in y-direction [m].\n"
              ":param delta_z: distance between origin bar and the last bar in z-direction [m]."})
        .def({"create_stirrup",
              "(self, points: " STIRRUP_POINTS ", diameter: float, material: MatReinforcement, distance: float, "
              "shear_check: bool = None, torsion_check: bool = None, mandrel_diameter_factor: float = None, "
              "anchorage_length: float = None) -> None",
              create_stirrup,
              "Create a stirrup.\n\n"
              ":param points: vertices (X, Y) of the stirrup [m], joined by straight segments; an arc segment is "
              "given as ((X, Y) of the end of the arc, (X, Y) of a point on the arc).\n"
              ":param diameter: diameter of the stirrup [m].\n"
              ":param material: reinforcement material, created by "
              ":meth:`~.olvinder.OpenModel.create_matreinforcement_ec2`.\n"
              ":param distance: longitudinal distance between stirrups [m].\n"
              ":param shear_check: take stirrup into account in shear check (default: False).\n"
              ":param torsion_check: take stirrup into account in torsion check (default: False).\n"
              ":param mandrel_diameter_factor: inner diameter of mandrel as multiple of the stirrup diameter [-] "
              "(default: 1.0).\n"
              ":param anchorage_length: anchorage length [m] (default: 0.0)."});
    section.record().build();
}

}  // namespace olvinder_objects
