// Vertical drains: the simple drainage schedule and the drain definition with its checks.
#include "module.h"

namespace tovrel {
namespace {

const char* const SIMPLE_FIELDS[] = {"begin_time", "end_time", "underpressure", "dewatering_head_or_pressure"};

py::object DrainageSimpleMode_init(qx::Args a) {
    for (int i = 0; i < 4; ++i) a[0].attr(SIMPLE_FIELDS[i]) = a[i + 1];
    return py::none();
}

// Arguments of VerticalDrain.__init__, in signature order after self.
enum {
    DRAIN_SELF, DRAIN_TYPE, RANGE_FROM, RANGE_TO, BOTTOM_POSITION, CENTER_TO_CENTER, WIDTH_DIAMETER, THICKNESS,
    POSITION_DRAIN, GRID, START_OF_DRAINAGE, PHREATIC_LEVEL_IN_DRAIN, SCHEDULE
};

const char* const DRAIN_FIELDS[] = {"",           "_drain_type", "range_from", "range_to", "bottom_position",
                              "center_to_center", "width_diameter", "_thickness", "_position_drain", "_grid",
                              "_start_of_drainage", "_phreatic_level_in_drain", "_schedule"};

py::object VerticalDrain_init(qx::Args a) {
    py::handle drain_type = a[DRAIN_TYPE], schedule = a[SCHEDULE];
    py::object zero = py::int_(0), big = py::int_(100000), small = py::float_(0.001), thousand = py::int_(1000);
    bool sand_wall = eq(drain_type, DrainType.attr("SAND_WALL"));

    if (eq(drain_type, DrainType.attr("STRIP"))) {
        if (!qx::truthy(a[THICKNESS]))
            fail("'thickness' must be set for vertical drain of type '" + s(drain_type) + "'");
        if (!between(small, a[THICKNESS], thousand))
            fail("'thickness' must be between 0.001 and 1000 (" + s(a[THICKNESS]) + ")");
    }
    if (sand_wall) {
        if (qx::truthy(schedule) && a.is_none(POSITION_DRAIN))
            fail("'position_drain' must be set for vertical drain of type '" + s(drain_type) + "' with schedule");
    } else if (!qx::truthy(a[GRID])) {
        fail("'grid' must be set for vertical drain of type '" + s(drain_type) + "'");
    }

    py::object lower = py::int_(sand_wall ? -10000 : -100000), upper = py::int_(sand_wall ? 10000 : 100000);
    std::string bounds = s(lower) + " and " + s(upper);
    if (!PyList_Check(schedule.ptr())) {
        if (a.is_none(START_OF_DRAINAGE) || a.is_none(PHREATIC_LEVEL_IN_DRAIN))
            fail("'start_of_drainage' and 'phreatic_level_in_drain' must be set if drainage schedule is not of type "
                 "'List' (detailed input)");
        if (!between(zero, a[START_OF_DRAINAGE], big))
            fail("'start_of_drainage' must be between 0 and 100000 (" + s(a[START_OF_DRAINAGE]) + ")");
        if (is_a(schedule, DrainageSimpleMode_cls)) {
            for (int i = 0; i < 3; ++i) {
                if (!between(zero, schedule.attr(SIMPLE_FIELDS[i]), big))
                    fail(std::string("'schedule.") + SIMPLE_FIELDS[i] + "' must be between 0 and 100000 (" +
                         s(schedule.attr(SIMPLE_FIELDS[i])) + ")");
            }
            if (!between(lower, schedule.attr(SIMPLE_FIELDS[3]), upper))
                fail("'schedule.dewatering_head_or_pressure' must be between " + bounds + " (" +
                     s(schedule.attr(SIMPLE_FIELDS[3])) + ")");
        }
    } else {
        const char* name = sand_wall ? "tube pressure" : "water head";
        const std::string messages[3] = {
            "First entry (time) of all entries in 'schedule' must be between 0 and 100000",
            "Second entry (underpressure) of all entries in 'schedule' must be between 0 and 100000",
            std::string("Third entry (") + name + ") of all entries in 'schedule' must be between " + bounds};
        for (int pass = 0; pass < 3; ++pass) {
            py::handle lo = pass < 2 ? zero : lower, hi = pass < 2 ? big : upper;
            for (py::handle entry : schedule) {
                if (!between(lo, entry[py::int_(pass)], hi)) fail(messages[pass]);
            }
        }
    }
    if (!between(small, a[CENTER_TO_CENTER], thousand))
        fail("'center_to_center' must be between 0.001 and 1000 (" + s(a[CENTER_TO_CENTER]) + ")");
    if (!between(small, a[WIDTH_DIAMETER], thousand))
        fail("'width_diameter' must be between 0.001 and 1000 (" + s(a[WIDTH_DIAMETER]) + ")");

    for (int i = DRAIN_TYPE; i <= SCHEDULE; ++i) a[DRAIN_SELF].attr(DRAIN_FIELDS[i]) = a[i];
    return py::none();
}

py::object VerticalDrain_position_drain(qx::Args a) { return a[0].attr("_position_drain"); }

py::object or_default(py::handle value, py::object fallback) {
    return value.is_none() ? fallback : qx::borrow(value);
}

py::object VerticalDrain_serialize(qx::Args a) {
    py::handle self = a[0];
    py::object schedule = self.attr("_schedule"), grid = self.attr("_grid");
    bool simple = is_a(schedule, DrainageSimpleMode_cls);
    py::dict d;
    d["type"] = self.attr("_drain_type").attr("value");
    for (const char* key : {"range_from", "range_to", "bottom_position", "center_to_center", "width_diameter"})
        d[key] = self.attr(key);
    d["thickness"] = or_default(self.attr("_thickness"), py::float_(0.001));
    d["position_drain"] = or_default(self.attr("_position_drain"), py::float_(0.0));
    d["grid"] = grid.is_none() ? py::object(py::int_(0)) : py::object(grid.attr("value"));
    d["schedule_type"] = py::int_(schedule.is_none() ? 0 : simple ? 1 : 2);
    d["start_of_drainage"] = or_default(self.attr("_start_of_drainage"), py::float_(0.0));
    d["phreatic_level"] = or_default(self.attr("_phreatic_level_in_drain"), py::float_(0.0));
    for (const char* key : SIMPLE_FIELDS) d[key] = simple ? schedule.attr(key) : py::object(py::float_(0.0));
    if (PyList_Check(schedule.ptr())) {
        d["detailed_schedule"] = schedule;
    } else {
        py::list single;
        single.append(py::make_tuple(0.0, 40.0, 0.0));
        d["detailed_schedule"] = single;
    }
    return std::move(d);
}

const char* const DRAIN_DOC =
    "Vertical drains of a settlement model.\n\n"
    ":param drain_type: type of the drains\n"
    ":param range_from: horizontal position from which drainage takes place [m]\n"
    ":param range_to: horizontal position to which drainage takes place [m]\n"
    ":param bottom_position: level of the bottom of the drains [m]\n"
    ":param center_to_center: centre-to-centre distance of the drains [m]\n"
    ":param width_diameter: width of the drains, their diameter for drain_type = COLUMN [m]\n"
    ":param thickness: thickness of the drains [m]. Must be set for drain_type = STRIP\n"
    ":param position_drain: level of the drain position [m]. Must be set for drain_type = SAND_WALL (only if "
    "schedule is defined)\n"
    ":param grid: drain grid. Must be set for drain_type = STRIP | COLUMN\n"
    ":param start_of_drainage: start of drainage [days]. Must be set for simple and no schedule\n"
    ":param phreatic_level_in_drain: phreatic level in the drain [m]. Must be set for simple and no schedule\n"
    ":param schedule: the simple schedule (DrainageSimpleMode), the detailed schedule (a list of (time, "
    "underpressure, water head or tube pressure)), or no schedule (default)\n";

}  // namespace

void init_drains(qx::Module& m) {
    qx::Class simple(m, "DrainageSimpleMode");
    simple.doc("Simple drainage schedule of a vertical drain.")
        .def({"__init__",
              "(self, begin_time: float, end_time: float, underpressure: float, dewatering_head_or_pressure: float)",
              DrainageSimpleMode_init});
    DrainageSimpleMode_cls = qx::keep(simple.build());

    qx::Class drain(m, "VerticalDrain");
    drain.doc(DRAIN_DOC)
        .def({"__init__",
              "(self, drain_type: DrainType, range_from: float, range_to: float, bottom_position: float, "
              "center_to_center: float, width_diameter: float, thickness: float = None, position_drain: float = None, "
              "grid: DrainGrid = None, start_of_drainage: float = None, phreatic_level_in_drain: float = None, "
              "schedule: Union[DrainageSimpleMode, List[Tuple[float, float, float]]] = None)",
              VerticalDrain_init})
        .attr("position_drain", typed_property(drain, "position_drain", "Optional[float]", VerticalDrain_position_drain))
        .def({"_serialize", "(self) -> Dict[str, Any]", VerticalDrain_serialize});
    VerticalDrain_cls = qx::keep(drain.build());
}

}  // namespace tovrel
