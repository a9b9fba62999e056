// Member handles: the reinforced cross-section and check section of one member section, to
// which the app adds bars, stirrups and extremes.
#include "module.h"
#include "qx_signatures.h"

namespace olvinder {

namespace {

QX_SIGNATURE(MemberInitParams, "(self, rcs: ReinforcedCrossSection, check_section: CheckSection)");
// Keeps the two objects that the rest of the handle works on: bars and stirrups go through _rcs,
// extremes through _check_section. The handle stores no bars or loads of its own, so both
// attributes must be set before any other member is used.
py::object Member_init(const MemberInitParams& p) {
    p.self.attr(QX_NAME("_rcs")) = p.rcs;
    p.self.attr(QX_NAME("_check_section")) = p.check_section;
    // Python raises a TypeError when __init__ returns anything but None.
    return py::none();
}

// Copies the section's bars into a new list on each read. A caller may add to or sort that list
// without touching the section, but its elements are the same bar objects.
py::object bars(const qx::Self& p) {
    // PySequence_List returns a new reference, which steal takes over; counting it a second time
    // would leak one list per read.
    return qx::steal(PySequence_List(p.self.attr(QX_NAME("_rcs")).attr(QX_NAME("bars")).ptr()));
}
// A list fetched earlier does not follow later changes of the section, so read the property again
// after adding a stirrup.
py::object stirrups(const qx::Self& p) {
    return qx::steal(PySequence_List(p.self.attr(QX_NAME("_rcs")).attr(QX_NAME("stirrups")).ptr()));
}
// The extremes belong to the check section, not to the reinforced cross-section that holds bars
// and stirrups.
py::object extremes(const qx::Self& p) {
    return qx::steal(PySequence_List(p.self.attr(QX_NAME("_check_section")).attr(QX_NAME("extremes")).ptr()));
}

QX_SIGNATURE(BarParams, "(self, coordinates: Tuple[float, float], diameter: float, material: MatReinforcement)");
// Passes its values by position, so their order has to match create_bar of the reinforced
// cross-section. What that call returns is dropped and the caller gets None.
py::object create_bar(const BarParams& p) {
    p.self.attr(QX_NAME("_rcs")).attr(QX_NAME("create_bar"))(p.coordinates, p.diameter, p.material);
    return py::none();
}

QX_SIGNATURE(BarLayerParams,
             "(self, *, origin: Tuple[float, float], diameter: float, material: MatReinforcement, "
             "number_of_bars: int, delta_y: float = None, delta_z: float = None)");
// The star in the signature makes each argument keyword-only, and they are passed on by name as
// well. Order therefore does not matter, but the keys must equal the parameter names of the
// section's create_bar_layer.
py::object create_bar_layer(const BarLayerParams& p) {
    py::dict kw = keywords({{"origin", p.origin},
                            {"diameter", p.diameter},
                            {"material", p.material},
                            {"number_of_bars", p.number_of_bars},
                            {"delta_y", p.delta_y},
                            {"delta_z", p.delta_z}});
    call(p.self.attr(QX_NAME("_rcs")).attr(QX_NAME("create_bar_layer")), py::tuple(), kw);
    return py::none();
}

// A point is either a pair, which ends a straight segment, or a pair of pairs, which ends an arc.
// For example ((1.0, 0.0), (0.5, 0.2)) is an arc to (1.0, 0.0) that passes through (0.5, 0.2).
QX_SIGNATURE(StirrupParams,
             "(self, points: Sequence[Union[Tuple[float, float], Tuple[Tuple[float, float], "
             "Tuple[float, float]]]], diameter: float, material: MatReinforcement, distance: float, "
             "shear_check: bool = None, torsion_check: bool = None, "
             "mandrel_diameter_factor: float = None, anchorage_length: float = None)");
// Hands over eight values by position, with points unconverted. The optional ones default to None
// in the signature and are not replaced here, so the defaults named in the help text are left to
// the call that receives them.
py::object create_stirrup(const StirrupParams& p) {
    p.self.attr(QX_NAME("_rcs"))
        .attr(QX_NAME("create_stirrup"))(p.points, p.diameter, p.material, p.distance, p.shear_check, p.torsion_check,
                                         p.mandrel_diameter_factor, p.anchorage_length);
    return py::none();
}

QX_SIGNATURE(ExtremeParams,
             "(self, *, description: str = None, accidental: LoadingULS = None, "
             "fatigue: FatigueLoading = None, frequent: LoadingSLS = None, "
             "fundamental: LoadingULS = None, characteristic: LoadingSLS = None, "
             "quasi_permanent: LoadingSLS = None)");
// Each loading is optional and keyword-only. The dictionary keys are the parameter names of the
// check section's create_extreme, so a renamed parameter there has to be renamed here too.
py::object create_extreme(const ExtremeParams& p) {
    py::dict kw = keywords({{"description", p.description},
                            {"accidental", p.accidental},
                            {"fatigue", p.fatigue},
                            {"frequent", p.frequent},
                            {"fundamental", p.fundamental},
                            {"characteristic", p.characteristic},
                            {"quasi_permanent", p.quasi_permanent}});
    call(p.self.attr(QX_NAME("_check_section")).attr(QX_NAME("create_extreme")), py::tuple(), kw);
    return py::none();
}

}  // namespace

void init_members(qx::Module& m) {
    qx::Class member(m, "Member");
    member.doc("Base class of all member types.")
        .def({"__init__", Member_init})
        .property({"bars", "(self) -> List[ReinforcedBar]", bars})
        .property({"stirrups", "(self) -> List[Stirrup]", stirrups})
        .property({"extremes", "(self) -> List[CheckSectionExtreme]", extremes})
        .def({"create_bar", create_bar,
              "Create a reinforced bar on the reinforced cross-section.\n\n"
              ":param coordinates: (X, Y) coordinate of the bar [m].\n"
              ":param diameter: Diameter of the bar [m].\n"
              ":param material: Reinforcement material (created by :meth:`~.OpenModel.create_matreinforcement_ec2`)."})
        .def({"create_bar_layer", create_bar_layer,
              "Create multiple reinforced bars on the reinforced cross-section, positioned on a line.\n\n"
              ":param origin: Origin point (Y, Z) [m].\n"
              ":param diameter: Diameter of the bar [m].\n"
              ":param number_of_bars: Number of bars (minimum of 2).\n"
              ":param delta_y: Distance between origin bar and the last bar in y-direction [m].\n"
              ":param delta_z: Distance between origin bar and the last bar in z-direction [m]."})
        .def({"create_stirrup", create_stirrup,
              "Create a stirrup on the reinforced cross-section.\n\n"
              ":param points: (X, Y) coordinates of the vertices [m], joined by straight segments. For "
              "arc-segments use ((X_end, Y_end), (X_on_arc, Y_on_arc)).\n"
              ":param diameter: Diameter of the stirrup [m].\n"
              ":param distance: Longitudinal distance between stirrups [m].\n"
              ":param shear_check: Take stirrup into account in shear check (default: False).\n"
              ":param torsion_check: Take stirrup into account in torsion check (default: False).\n"
              ":param mandrel_diameter_factor: Inner diameter of mandrel as multiple of stirrup diameter [-] "
              "(default: 1.0).\n"
              ":param anchorage_length: Anchorage length [m] (default: 0.0)."})
        .def({"create_extreme", create_extreme,
              "Create an extreme case with corresponding internal forces on the beam for checking.\n\n"
              ":param description: Description of the extreme (default: '{section_name} - E {i}'). "
              "::version(v14.6.0)\n"
              ":param accidental: Accidental loading.\n:param fatigue: Fatigue loading.\n"
              ":param frequent: Frequent loading.\n:param fundamental: Fundamental loading.\n"
              ":param characteristic: Characteristic loading.\n:param quasi_permanent: Quasi-permanent loading."});
    // The loop below reads Member back from the module as a base class, so it has to be built
    // first.
    member.build();

    // The three subclasses add no methods; they inherit everything from Member and differ in name
    // and help text, which lets callers tell them apart by type.
    for (const char* name : {"Beam", "CompressionMember", "OneWaySlab"}) {
        // The std::string on the right makes this compare text instead of pointers.
        // "CompressionMember" fails the first test and passes the second, giving
        // create_compression_member. The last branch takes every other name, so a fourth class
        // needs a test of its own.
        std::string factory = name == std::string("Beam")                ? "create_beam"
                              : name == std::string("CompressionMember") ? "create_compression_member"
                                                                         : "create_one_way_slab";
        qx::Class c(m, name, py::make_tuple(m.attr("Member")));
        c.doc(("Do not use this __init__ directly, but create the object by :meth:`Model." + factory + "`.").c_str());
        c.build();
    }
}

}  // namespace olvinder
