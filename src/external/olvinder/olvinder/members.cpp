// Member handles: the reinforced cross-section and check section of one member section, to
// which the app adds bars, stirrups and extremes.
#include "module.h"

namespace olvinder {

namespace {



py::object Member_init(qx::Args a) {
    a[0].attr(QX_NAME("_rcs")) = a[1];
    a[0].attr(QX_NAME("_check_section")) = a[2];
    return py::none();
}

py::object bars(qx::Args a) { return qx::steal(PySequence_List(a[0].attr(QX_NAME("_rcs")).attr(QX_NAME("bars")).ptr())); }
py::object stirrups(qx::Args a) { return qx::steal(PySequence_List(a[0].attr(QX_NAME("_rcs")).attr(QX_NAME("stirrups")).ptr())); }
py::object extremes(qx::Args a) {
    return qx::steal(PySequence_List(a[0].attr(QX_NAME("_check_section")).attr(QX_NAME("extremes")).ptr()));
}

py::object create_bar(qx::Args a) {
    a[0].attr(QX_NAME("_rcs")).attr(QX_NAME("create_bar"))(a[1], a[2], a[3]);
    return py::none();
}

py::object create_bar_layer(qx::Args a) {
    call(a[0].attr(QX_NAME("_rcs")).attr(QX_NAME("create_bar_layer")), py::tuple(), keywords(a, {"origin", "diameter", "material", "number_of_bars", "delta_y", "delta_z"}));
    return py::none();
}

py::object create_stirrup(qx::Args a) {
    a[0].attr(QX_NAME("_rcs")).attr(QX_NAME("create_stirrup"))(a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    return py::none();
}

py::object create_extreme(qx::Args a) {
    call(a[0].attr(QX_NAME("_check_section")).attr(QX_NAME("create_extreme")), py::tuple(), keywords(a, {"description", "accidental", "fatigue", "frequent", "fundamental",
                                                                         "characteristic", "quasi_permanent"}));
    return py::none();
}

}  // namespace

void init_members(qx::Module& m) {
    qx::Class member(m, "Member");
    member.doc("Base class of all member types.")
        .def({"__init__", "(self, rcs: ReinforcedCrossSection, check_section: CheckSection)", Member_init})
        .property({"bars", "(self) -> List[ReinforcedBar]", bars})
        .property({"stirrups", "(self) -> List[Stirrup]", stirrups})
        .property({"extremes", "(self) -> List[CheckSectionExtreme]", extremes})
        .def({"create_bar", "(self, coordinates: Tuple[float, float], diameter: float, material: MatReinforcement)",
              create_bar,
              "Create a reinforced bar on the reinforced cross-section.\n\n"
              ":param coordinates: (X, Y) coordinate of the bar [m].\n"
              ":param diameter: Diameter of the bar [m].\n"
              ":param material: Reinforcement material (created by :meth:`~.OpenModel.create_matreinforcement_ec2`)."})
        .def({"create_bar_layer",
              "(self, *, origin: Tuple[float, float], diameter: float, material: MatReinforcement, "
              "number_of_bars: int, delta_y: float = None, delta_z: float = None)",
              create_bar_layer,
              "Create multiple reinforced bars on the reinforced cross-section, positioned on a line.\n\n"
              ":param origin: Origin point (Y, Z) [m].\n"
              ":param diameter: Diameter of the bar [m].\n"
              ":param number_of_bars: Number of bars (minimum of 2).\n"
              ":param delta_y: Distance between origin bar and the last bar in y-direction [m].\n"
              ":param delta_z: Distance between origin bar and the last bar in z-direction [m]."})
        .def({"create_stirrup",
              "(self, points: Sequence[Union[Tuple[float, float], Tuple[Tuple[float, float], Tuple[float, float]]]], "
              "diameter: float, material: MatReinforcement, distance: float, shear_check: bool = None, "
              "torsion_check: bool = None, mandrel_diameter_factor: float = None, anchorage_length: float = None)",
              create_stirrup,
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
        .def({"create_extreme",
              "(self, *, description: str = None, accidental: LoadingULS = None, fatigue: FatigueLoading = None, "
              "frequent: LoadingSLS = None, fundamental: LoadingULS = None, characteristic: LoadingSLS = None, "
              "quasi_permanent: LoadingSLS = None)",
              create_extreme,
              "Create an extreme case with corresponding internal forces on the beam for checking.\n\n"
              ":param description: Description of the extreme (default: '{section_name} - E {i}'). "
              "::version(v14.6.0)\n"
              ":param accidental: Accidental loading.\n:param fatigue: Fatigue loading.\n"
              ":param frequent: Frequent loading.\n:param fundamental: Fundamental loading.\n"
              ":param characteristic: Characteristic loading.\n:param quasi_permanent: Quasi-permanent loading."});
    member.build();

    for (const char* name : {"Beam", "CompressionMember", "OneWaySlab"}) {
        std::string factory = name == std::string("Beam")                ? "create_beam"
                              : name == std::string("CompressionMember") ? "create_compression_member"
                                                                         : "create_one_way_slab";
        qx::Class c(m, name, py::make_tuple(m.attr("Member")));
        c.doc(py::str("Do not use this __init__ directly, but create the object by :meth:`Model." + factory + "`.")
                  .cast<std::string>()
                  .c_str());
        c.build();
    }
}

}  // namespace olvinder
