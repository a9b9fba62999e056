// Vertical drains: the simple drainage schedule and the drain definition with its checks.
#include "module.h"

#include "declared.h"

namespace tovrel {
namespace {

// The simple schedule's fields, resolved by name when DrainageSimpleMode is made: all four for
// the serializer, the three times (between 0 and 100000) and the dewatering head for the checks.
qx::Forever<declared::Fields> simple_fields, simple_times;
// A plain handle holds no reference, so the attribute name it points to must be kept alive
// elsewhere. It is empty until init_drains has run.
py::handle simple_head;
// What VerticalDrain serializes of its own fields, before and after the schedule type.
qx::Forever<declared::Fields> drain_head_fields, drain_tail_fields;

QX_PARAMS(VerticalDrainCheckParams, self, drain_type, range_from, range_to, bottom_position, center_to_center,
          width_diameter, thickness, position_drain, grid, start_of_drainage, phreatic_level_in_drain, schedule);
// Checks the constructor arguments of VerticalDrain in a fixed order: what the drain type
// requires, then the schedule, then the spacing and width. The first rule that is broken decides
// the message, so moving a check changes which error a caller sees when several arguments are
// wrong.
py::object VerticalDrain_check(const VerticalDrainCheckParams& p) {
    py::handle drain_type = p.drain_type, schedule = p.schedule;
    py::object zero = py::int_(0), big = py::int_(100000), small = py::float_(0.001), thousand = py::int_(1000);
    bool sand_wall = qx::equal(drain_type, DrainType.attr(QX_NAME("SAND_WALL")));

    if (qx::equal(drain_type, DrainType.attr(QX_NAME("STRIP")))) {
        // The test is for truth, not for None, so a thickness of 0 is reported as not set, while
        // 0.0005 passes here and fails the range check below.
        if (!qx::truthy(p.thickness))
            fail("'thickness' must be set for vertical drain of type '" + qx::shown(drain_type) + "'");
        if (!between(small, p.thickness, thousand))
            fail("'thickness' must be between 0.001 and 1000 (" + qx::shown(p.thickness) + ")");
    }
    if (sand_wall) {
        // A schedule of None or an empty list counts as no schedule and needs no position. The
        // position itself is compared with None, because 0.0 is a valid level.
        if (qx::truthy(schedule) && p.position_drain.is_none())
            fail("'position_drain' must be set for vertical drain of type '" + qx::shown(drain_type) +
                 "' with schedule");
    } else if (!qx::truthy(p.grid)) {
        fail("'grid' must be set for vertical drain of type '" + qx::shown(drain_type) + "'");
    }

    // The limits for the head or pressure depend on the drain type: -10000 to 10000 for a sand
    // wall, -100000 to 100000 for the others. Simple and detailed schedules share them, and the
    // message text is built from the same two values so that it cannot differ from the check.
    py::object lower = py::int_(sand_wall ? -10000 : -100000), upper = py::int_(sand_wall ? 10000 : 100000);
    std::string bounds = qx::shown(lower) + " and " + qx::shown(upper);
    // Covers both no schedule and the simple schedule. With a list, these two arguments may stay
    // None, and the serializer then writes its fallback for them. Zero is accepted for both, as
    // only None counts as missing.
    if (!PyList_Check(schedule.ptr())) {
        if (p.start_of_drainage.is_none() || p.phreatic_level_in_drain.is_none())
            fail(
                "'start_of_drainage' and 'phreatic_level_in_drain' must be set if drainage schedule is not of type "
                "'List' (detailed input)");
        if (!between(zero, p.start_of_drainage, big))
            fail("'start_of_drainage' must be between 0 and 100000 (" + qx::shown(p.start_of_drainage) + ")");
        if (py::isinstance(schedule, DrainageSimpleMode_cls)) {
            // The three fields share the range 0 to 100000 and can be checked in one loop. The
            // head is read separately because its limits follow the drain type.
            for (const declared::Field& f : simple_times->items()) {
                py::object value = schedule.attr(f.attribute);
                if (!between(zero, value, big))
                    fail("'schedule." + qx::shown(f.key) + "' must be between 0 and 100000 (" + qx::shown(value) + ")");
            }
            py::object head = schedule.attr(simple_head);
            if (!between(lower, head, upper))
                fail("'schedule.dewatering_head_or_pressure' must be between " + bounds + " (" + qx::shown(head) + ")");
        }
    } else {
        const char* name = sand_wall ? "tube pressure" : "water head";
        const std::string messages[3] = {
            "First entry (time) of all entries in 'schedule' must be between 0 and 100000",
            "Second entry (underpressure) of all entries in 'schedule' must be between 0 and 100000",
            std::string("Third entry (") + name + ") of all entries in 'schedule' must be between " + bounds};
        // Goes through the schedule once per column, not once per entry, so a wrong time anywhere
        // is reported before a wrong underpressure. For [(0, -5, 0), (200000, 10, 0)] the first
        // pass stops at 200000 in the second entry, and the -5 in the first entry is not reached.
        // An empty list passes.
        for (int pass = 0; pass < 3; ++pass) {
            // Passes 0 and 1, time and underpressure, use 0 to 100000; pass 2 uses the limits
            // chosen by drain type.
            py::handle lo = pass < 2 ? zero : lower, hi = pass < 2 ? big : upper;
            for (py::handle entry : schedule) {
                if (!between(lo, entry[py::int_(pass)], hi)) fail(messages[pass]);
            }
        }
    }
    if (!between(small, p.center_to_center, thousand))
        fail("'center_to_center' must be between 0.001 and 1000 (" + qx::shown(p.center_to_center) + ")");
    if (!between(small, p.width_diameter, thousand))
        fail("'width_diameter' must be between 0.001 and 1000 (" + qx::shown(p.width_diameter) + ")");
    return py::none();
}

// The value is stored with an underscore, unlike the fields listed as unprefixed in init_drains,
// so reading it under its public name needs this getter.
py::object VerticalDrain_position_drain(const qx::Self& p) { return p.self.attr(QX_NAME("_position_drain")); }

// Builds one flat dict from the drain and its schedule. The simple schedule's keys and
// "detailed_schedule" are written for every kind of schedule, so a reader must look at
// "schedule_type" to know which of them apply.
py::object VerticalDrain_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::object schedule = self.attr(QX_NAME("_schedule"));
    bool simple = py::isinstance(schedule, DrainageSimpleMode_cls);
    py::dict d;
    drain_head_fields->copy(d, self);
    // Gives 0 for no schedule, 1 for a simple one and 2 for anything else, which is the detailed
    // list. An empty list is not None and so also gives 2.
    d[QX_NAME("schedule_type")] = py::int_(schedule.is_none() ? 0 : simple ? 1 : 2);
    drain_tail_fields->copy(d, self);
    if (simple) {
        simple_fields->copy(d, schedule);
    } else {
        // Without a simple schedule its keys are still written, each as 0.0, so the set of keys
        // stays the same.
        for (const declared::Field& f : simple_fields->items()) qx::set_item(d, f.key, py::float_(0.0));
    }
    if (PyList_Check(schedule.ptr())) {
        // Puts the drain's own list into the dict, not a copy, so changing it there also changes
        // the drain.
        d[QX_NAME("detailed_schedule")] = schedule;
    } else {
        py::list single;
        // No schedule and a simple schedule both give a list with this one row, which keeps the
        // value a list of three-number tuples.
        single.append(py::make_tuple(0.0, 40.0, 0.0));
        d[QX_NAME("detailed_schedule")] = single;
    }
    return d;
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

// Builds both classes and fills the field lists that the check and the serializer read. All of
// this must be done before the first drain is made, as those functions use the lists and class
// handles without testing them.
void init_drains(qx::Module& m) {
    qx::Class simple(m, "DrainageSimpleMode");
    simple.doc("Simple drainage schedule of a vertical drain.");
    // The empty prefix stores the values under their plain parameter names, so they are read as
    // schedule.begin_time and so on.
    declared::Stores stored =
        declared::init(simple, {.signature = "(self, begin_time: float, end_time: float, underpressure: float, "
                                             "dewatering_head_or_pressure: float)",
                                .prefix = ""});
    *simple_fields = stored.all("_serialize");
    *simple_times = stored.pick("__init__", {{"begin_time"}, {"end_time"}, {"underpressure"}});
    simple_head = stored.field("__init__", "dewatering_head_or_pressure").attribute;
    DrainageSimpleMode_cls = qx::keep(simple.build());

    qx::Class drain(m, "VerticalDrain");
    drain.doc(DRAIN_DOC);
    // Reuses the variable that described the simple schedule, so everything needed from that one
    // has to be taken out before this point.
    stored = declared::init(
        drain,
        {.signature = "(self, drain_type: DrainType, range_from: float, range_to: float, bottom_position: float, "
                      "center_to_center: float, width_diameter: float, thickness: float = None, "
                      "position_drain: float = None, grid: DrainGrid = None, start_of_drainage: float = None, "
                      "phreatic_level_in_drain: float = None, "
                      "schedule: Union[DrainageSimpleMode, List[Tuple[float, float, float]]] = None)",
         .check = VerticalDrain_check,
         .unprefixed = {"range_from", "range_to", "bottom_position", "center_to_center", "width_diameter"}});
    // The fallbacks replace optional values that were not given: 0.001 for the thickness, which is
    // also the lower limit in the check, and zero for the others. The three fields excluded from
    // the head list are handled elsewhere: two are in the tail list, so that they follow
    // "schedule_type", and the schedule is written by VerticalDrain_serialize itself.
    py::float_ zero(0.0);
    *drain_head_fields = stored.all("_serialize", {"start_of_drainage", "phreatic_level_in_drain", "schedule"},
                                    {{.name = "drain_type", .form = declared::member_value, .key = "type"},
                                     {.name = "thickness", .fallback = py::float_(0.001)},
                                     {.name = "position_drain", .fallback = zero},
                                     {.name = "grid", .fallback = py::int_(0), .form = declared::member_value}});
    *drain_tail_fields =
        stored.pick("_serialize", {{.name = "start_of_drainage", .fallback = zero},
                                   {.name = "phreatic_level_in_drain", .fallback = zero, .key = "phreatic_level"}});
    drain
        .attr("position_drain",
              typed_property(drain, "position_drain", "Optional[float]", VerticalDrain_position_drain))
        .def({"_serialize", "(self) -> Dict[str, Any]", VerticalDrain_serialize});
    VerticalDrain_cls = qx::keep(drain.build());
}

}  // namespace tovrel
