// Cutting a two-dimensional layout along a polyline into the layout below and the layout above it.
#include "layout2d.h"

namespace geo {
namespace {

using poly::Path;
using poly::Pt;

struct Part {
    Path bottom, top;
    bool kept = false;
};

struct LayerParts {
    Part lower, upper;
};

}  // namespace

py::object SoilLayout2D_split_into_top_and_bottom(Args a) {
    py::handle self = a[0], polyline = a[1];
    if (!truthy(polyline.attr("is_monotonic_ascending_x")(false)))
        throw py::value_error("A SoilLayout2D can only be split by a polyline that is monotonic ascending in x direction");

    // The outline, anticlockwise from the bottom-left corner.
    pl::PointPool pool;  // new profiles hold the old point objects where they keep old points
    Path base = pl::path_of(self.attr(QX_NAME("bottom_profile")));
    Path surface = pl::path_of(self.attr(QX_NAME("top_profile")));
    Path left = pl::path_of(self.attr(QX_NAME("get_left_boundary_polyline"))());
    Path right = pl::path_of(self.attr(QX_NAME("get_right_boundary_polyline"))());
    Path cut = pl::path_of(polyline, pool);
    Pt start = pl::point_of(polyline.attr(QX_NAME("start_point"))), end = pl::point_of(polyline.attr(QX_NAME("end_point")));
    double left_x = as_double(self.attr(QX_NAME("left_boundary"))), right_x = as_double(self.attr(QX_NAME("right_boundary")));

    py::list layers(self.attr(QX_NAME("layers")));
    std::vector<std::pair<Path, Path>> profiles;  // (bottom, top) of each layer
    profiles.reserve(layers.size());
    size_t total = 0;
    for (py::handle layer : layers)
        total += py::len(layer.attr(QX_NAME("bottom_profile")).attr(QX_NAME("points"))) + py::len(layer.attr(QX_NAME("top_profile")).attr(QX_NAME("points")));
    pool.reserve(total + py::len(polyline.attr(QX_NAME("points"))));
    for (py::handle layer : layers)
        profiles.emplace_back(pl::path_of(layer.attr(QX_NAME("bottom_profile")), pool), pl::path_of(layer.attr(QX_NAME("top_profile")), pool));

    enum Refusal { none, inside, few } refusal = none;
    size_t found = 0;
    std::vector<LayerParts> parts;
    pl::run([&] {
        double eps = poly::tolerance({&base, &surface, &left, &right, &cut});
        Path own = poly::concatenate(poly::concatenate(poly::concatenate(base, right, eps), poly::reversed(surface), eps),
                                     poly::reversed(left), eps);
        for (const Pt& p : {start, end}) {
            size_t below = 0;
            for (const Pt& q : poly::at_x(own, p.x, eps))
                if (q.y < p.y) ++below;
            if (below % 2 == 1) {
                refusal = inside;
                return;
            }
        }
        Path meeting = poly::intersections(cut, own, eps);
        found = meeting.size();
        if (found < 2) {
            refusal = few;
            return;
        }
        Path line = poly::between(cut, meeting.front(), meeting.back(), true, eps);
        const Pt s = line.front(), e = line.back();
        auto join = [eps](const Path& x, const Path& y) { return poly::combine(x, y, eps); };
        Path top_ext = line, bottom_ext = line;
        bool s_top_or_left = poly::on_path(surface, s, eps) || poly::on_path(left, s, eps);
        bool e_base_or_right = s_top_or_left && (poly::on_path(base, e, eps) || poly::on_path(right, e, eps));
        bool e_top_or_right = poly::on_path(surface, e, eps) || poly::on_path(right, e, eps);
        bool s_base_or_left = e_top_or_right && (poly::on_path(base, s, eps) || poly::on_path(left, s, eps));
        if (s_top_or_left && e_base_or_right) {  // falling to the right
            if (s.x > left_x) top_ext = join(poly::split(surface, s, eps).first, line);
            if (e.x < right_x) bottom_ext = join(line, poly::split(base, e, eps).second);
        } else if (e_top_or_right && s_base_or_left) {  // rising to the right
            if (e.x < right_x) top_ext = join(line, poly::split(surface, e, eps).second);
            if (s.x > left_x) bottom_ext = join(poly::split(base, s, eps).first, line);
        } else if (poly::on_path(surface, s, eps) && poly::on_path(surface, e, eps)) {  // a hollow in the surface
            top_ext = join(join(poly::split(surface, s, eps).first, line), poly::split(surface, e, eps).second);
        } else {  // a bulge from the base
            bottom_ext = join(join(poly::split(base, s, eps).first, line), poly::split(base, e, eps).second);
        }
        parts.resize(profiles.size());
        for (size_t i = 0; i < profiles.size(); ++i) {
            const Path& lb = profiles[i].first;
            const Path& lt = profiles[i].second;
            LayerParts& lp = parts[i];
            using poly::envelope;
            lp.upper.bottom = envelope(envelope(lb, bottom_ext, false, eps), surface, true, eps);
            lp.upper.top = envelope(envelope(lt, bottom_ext, false, eps), surface, true, eps);
            lp.lower.bottom = envelope(envelope(lb, top_ext, true, eps), base, false, eps);
            lp.lower.top = envelope(envelope(lt, top_ext, true, eps), base, false, eps);
            lp.lower.kept = !poly::equal(lp.lower.bottom, lp.lower.top, eps);
            lp.upper.kept = !poly::equal(lp.upper.bottom, lp.upper.top, eps);
        }
    });
    if (refusal == inside)
        throw py::value_error("Start point or end point of split line lies within the soil_layout to split");
    if (refusal == few)
        throw py::value_error("A SoilLayout2D can only be split by a polyline that has at least 2 intersections with "
                              "its boundary; " + std::to_string(found) + " intersections found.");

    py::list below, above;
    for (size_t i = 0; i < parts.size(); ++i) {
        py::handle layer = layers[i];
        const LayerParts& lp = parts[i];
        if (lp.lower.kept) below.append(layer_like(layer, pool.polyline(lp.lower.top), pool.polyline(lp.lower.bottom)));
        if (lp.upper.kept) above.append(layer_like(layer, pool.polyline(lp.upper.top), pool.polyline(lp.upper.bottom)));
    }
    py::object Layout = ns[QX_NAME("SoilLayout2D")];
    py::object lower = Layout(below);
    py::object upper = Layout(above);
    return py::make_tuple(lower, upper);
}

}  // namespace geo
