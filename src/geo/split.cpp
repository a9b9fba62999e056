// Cutting a two-dimensional layout along a polyline into the layout below and the layout above it.
#include "layout2d.h"

#include <cstring>
#include <optional>

namespace geo {
namespace {

using poly::Path;
using poly::Pt;

// The distinct profiles read from a layout, each converted once: stacked layers share their
// boundary (the same points list, or lists of the same Point objects).
class Profiles {
  public:
    // The index of the profile with these points (a sequence of Point). A profile that an earlier
    // cut of this split made keeps its tuple of points and its path.
    size_t add(py::handle points) {
        py::object sequence = pl::point_sequence(points);
        size_t k = items_.size();  // latest first: a layer's bottom is the top below it
        while (k > 0 && !pl::same_items(items_[k - 1], sequence)) --k;
        KeptProfiles::Shared kept = k ? nullptr : KeptProfiles::find(points, sequence);
        KeptProfiles::forget(points);  // the piece is being cut: its list is needed no more
        if (k) return k - 1;
        items_.push_back(kept ? kept->items : pl::point_items(sequence));
        kept_.push_back(std::move(kept));
        return items_.size() - 1;
    }

    // Converts the profiles added (or takes the paths kept); the pool receives the points of those
    // given (the layout's base and surface), the others are found from the parts cut from them.
    void convert(pl::PointPool& pool, std::initializer_list<size_t> pooled) {
        for (size_t k = 0; k < items_.size(); ++k)
            paths.push_back(kept_[k] ? kept_[k]->path : pl::path_of_points(items_[k]));
        kept_.clear();
        for (size_t k : pooled) pool.add(paths[k], items_[k]);
    }

    py::handle items(size_t k) const { return items_[k]; }
    size_t size() const { return items_.size(); }
    std::vector<Path> paths;

  private:
    std::vector<py::object> items_;  // the tuple of each profile's points, held while its path is used
    std::vector<KeptProfiles::Shared> kept_;  // until converted: what an earlier cut kept of each
};

// The same finite points in the same order, bit for bit.
bool identical(const Path& a, const Path& b) {
    auto finite = [](const Pt& q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z); };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](const Pt& u, const Pt& v) {
               return finite(u) && std::memcmp(&u, &v, sizeof(Pt)) == 0;
           });
}

// Paths computed once per profile, when first asked for.
class PerProfile {
  public:
    explicit PerProfile(size_t n) : paths(n), done_(n) {}

    template <class F>
    const Path& get(size_t k, F&& make) {
        if (!done_[k]) paths[k] = make();
        done_[k] = true;
        return paths[k];
    }

    std::vector<Path> paths;

  private:
    std::vector<char> done_;
};

// The parts cut from each profile as Python points. All points are found or made before any
// list: the collector walks every young list at each pass, and new points set it off.
class ResultLists {
  public:
    ResultLists(pl::PointPool& pool, const Profiles& profiles, const std::vector<Path>& parts)
        : pool_(pool), profiles_(profiles), parts_(parts), objects_(parts.size()), kept_(parts.size()),
          done_(parts.size()) {}

    void resolve(size_t k) {
        if (!done_[k]) pool_.objects(parts_[k], profiles_.paths[k], profiles_.items(k), objects_[k]);
        done_[k] = true;
    }

    py::object polyline(size_t k, MadeProfiles& made) {
        resolve(k);
        py::object polyline = pl::polyline_of(pl::list_of(objects_[k]));
        // The list that the polyline gives as its points (the one passed or a copy of its own) is
        // what the layer constructor reads back.
        py::object points = polyline.attr(QX_NAME("points"));
        made.add(points, objects_[k], parts_[k]);
        if (KeptProfiles::active()) {  // one tuple and path for the lists of both layers at a profile
            if (!kept_[k]) kept_[k] = kept_profile(k);
            KeptProfiles::keep(points, kept_[k]);
        }
        return polyline;
    }

  private:
    KeptProfiles::Shared kept_profile(size_t k) const {
        const std::vector<PyObject*>& objects = objects_[k];
        py::object items = qx::steal(PyTuple_New(Py_ssize_t(objects.size())));
        for (size_t i = 0; i < objects.size(); ++i) PyTuple_SET_ITEM(items.ptr(), Py_ssize_t(i), Py_NewRef(objects[i]));
        PyObject_GC_UnTrack(items.ptr());  // our own, in no cycle
        return std::make_shared<const KeptProfiles::Profile>(KeptProfiles::Profile{std::move(items), parts_[k]});
    }

    pl::PointPool& pool_;
    const Profiles& profiles_;
    const std::vector<Path>& parts_;
    std::vector<std::vector<PyObject*>> objects_;  // held by the pool or the profiles' tuples
    std::vector<KeptProfiles::Shared> kept_;  // made for the first list of a profile
    std::vector<char> done_;
};

thread_local KeptProfiles* current_kept = nullptr;

}  // namespace

KeptProfiles::KeptProfiles() : outer_(current_kept) { current_kept = this; }
KeptProfiles::~KeptProfiles() { current_kept = outer_; }

bool KeptProfiles::active() { return current_kept; }

void KeptProfiles::keep(py::handle list, const Shared& profile) {
    if (!current_kept || !PyList_CheckExact(list.ptr()) || !pl::same_items(list, profile->items)) return;
    Kept entry{qx::borrow(list), profile};
    // An entry replaced or dropped is released only once the map is whole again: releasing
    // objects may run Python code.
    std::swap(current_kept->kept_[list.ptr()], entry);
}

void KeptProfiles::forget(py::handle list) {
    if (!current_kept) return;
    auto it = current_kept->kept_.find(list.ptr());
    if (it == current_kept->kept_.end()) return;
    Kept gone = std::move(it->second);
    current_kept->kept_.erase(it);
}

KeptProfiles::Shared KeptProfiles::find(py::handle list, py::handle items) {
    if (!current_kept) return nullptr;
    auto it = current_kept->kept_.find(list.ptr());
    if (it == current_kept->kept_.end() || !pl::same_items(it->second.profile->items, items)) return nullptr;
    return it->second.profile;
}

py::object SoilLayout2D_split_into_top_and_bottom(const SplitParams& p) {
    py::handle self = p.self, polyline = p.polyline;
    if (!truthy(polyline.attr(QX_NAME("is_monotonic_ascending_x"))(false)))
        qx::raise(PyExc_ValueError,
                  "A SoilLayout2D can only be split by a polyline that is monotonic ascending in x direction");

    // What the layout itself gives is read first: reading a layer may run app code that changes
    // the layout's list. The layers' profiles are added first, so that the layout's own profiles
    // are found among them. New profiles hold the old point objects where they keep old points.
    pl::PointPool pool;
    Profiles profiles;
    py::object base_points = self.attr(QX_NAME("bottom_profile")).attr(QX_NAME("points"));
    py::object surface_points = self.attr(QX_NAME("top_profile")).attr(QX_NAME("points"));
    Path left = pl::path_of(self.attr(QX_NAME("get_left_boundary_polyline"))());
    Path right = pl::path_of(self.attr(QX_NAME("get_right_boundary_polyline"))());
    double left_x = as_double(self.attr(QX_NAME("left_boundary"))),
           right_x = as_double(self.attr(QX_NAME("right_boundary")));
    py::tuple layers = qx::snapshot(self.attr(QX_NAME("layers")));
    std::vector<std::pair<size_t, size_t>> bounds;  // (bottom, top) of each layer
    bounds.reserve(layers.size());
    for (py::handle layer : layers) {
        size_t bottom = profiles.add(layer.attr(QX_NAME("bottom_profile")).attr(QX_NAME("points")));
        bounds.emplace_back(bottom, profiles.add(layer.attr(QX_NAME("top_profile")).attr(QX_NAME("points"))));
    }
    size_t base_k = profiles.add(base_points);
    size_t surface_k = profiles.add(surface_points);
    profiles.convert(pool, {base_k, surface_k});
    Path cut = pl::path_of(polyline, pool);
    Pt start = pl::point_of(polyline.attr(QX_NAME("start_point"))),
       end = pl::point_of(polyline.attr(QX_NAME("end_point")));

    enum Refusal { none, inside, few } refusal = none;
    size_t found = 0;
    PerProfile lower(profiles.size()),
        upper(profiles.size());  // the parts below and above the cut of each layer profile
    std::vector<char> lower_kept, upper_kept;
    pl::run([&] {
        const Path& base = profiles.paths[base_k];
        const Path& surface = profiles.paths[surface_k];
        double eps = poly::tolerance({&base, &surface, &left, &right, &cut});
        Path own =
            poly::concatenate(poly::concatenate(poly::concatenate(base, right, eps), poly::reversed(surface), eps),
                              poly::reversed(left), eps);
        for (const Pt& q : {start, end}) {
            size_t below = 0;
            for (const Pt& o : poly::at_x(own, q.x, eps))
                if (o.y < q.y) ++below;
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
        // Each layer profile is cut once, whichever layers share it (in the order of the layers),
        // and each part simplified once for the comparisons of equal().
        PerProfile simple_lower(lower.paths.size()), simple_upper(upper.paths.size());
        // The order of the profiles that every envelope shares is checked once.
        const poly::Profile base_p(base, eps), surface_p(surface, eps), top_p(top_ext, eps), bottom_p(bottom_ext, eps);
        std::vector<std::optional<poly::Profile>> own_p(profiles.size());
        auto layer_p = [&](size_t k) -> const poly::Profile& {
            if (!own_p[k]) own_p[k].emplace(profiles.paths[k], eps);
            return *own_p[k];
        };
        for (const auto& [b, t] : bounds) {
            auto up = [&](size_t k) -> const Path& {
                return upper.get(k, [&] {
                    Path inner = poly::envelope(layer_p(k), bottom_p, false, eps);
                    return poly::envelope(poly::Profile(inner, eps), surface_p, true, eps);
                });
            };
            auto down = [&](size_t k) -> const Path& {
                return lower.get(k, [&] {
                    Path inner = poly::envelope(layer_p(k), top_p, true, eps);
                    return poly::envelope(poly::Profile(inner, eps), base_p, false, eps);
                });
            };
            const Path& ub = up(b);
            const Path& ut = up(t);
            const Path& lb = down(b);
            const Path& lt = down(t);
            // The parts differ where poly::equal() says so. It is decided without simplifying where
            // the first points differ (simplified() keeps the first point), where the last points
            // lie more than 4 eps apart (it keeps a last point within eps of the last one, so that
            // theirs are more than eps apart) or where the parts are the same.
            auto differ = [eps](PerProfile& simple, const Path& pb, size_t b, const Path& pt, size_t t) {
                auto apart = [eps](const Pt& u, const Pt& v) {
                    return std::fabs(u.x - v.x) > 4 * eps || std::fabs(u.y - v.y) > 4 * eps;
                };
                if (!pb.empty() && !pt.empty() &&
                    (!poly::same(pb.front(), pt.front(), eps) || apart(pb.back(), pt.back())))
                    return true;
                if (identical(pb, pt)) return false;
                auto simplified = [&](const Path& part, size_t k) -> const Path& {
                    return simple.get(k, [&] { return poly::simplified(part, eps); });
                };
                return !poly::same_points(simplified(pb, b), simplified(pt, t), eps);
            };
            lower_kept.push_back(differ(simple_lower, lb, b, lt, t));
            upper_kept.push_back(differ(simple_upper, ub, b, ut, t));
        }
    });
    if (refusal == inside)
        qx::raise(PyExc_ValueError, "Start point or end point of split line lies within the soil_layout to split");
    if (refusal == few)
        qx::raise(PyExc_ValueError,
                  "A SoilLayout2D can only be split by a polyline that has at least 2 intersections with "
                  "its boundary; " +
                      std::to_string(found) + " intersections found.");

    qx::GcPause paused;  // each pass would walk all the young point lists made so far
    ResultLists lower_lists(pool, profiles, lower.paths), upper_lists(pool, profiles, upper.paths);
    for (size_t i = 0; i < bounds.size(); ++i) {
        auto [b, t] = bounds[i];
        if (lower_kept[i]) lower_lists.resolve(t), lower_lists.resolve(b);
        if (upper_kept[i]) upper_lists.resolve(t), upper_lists.resolve(b);
    }
    py::list below, above;
    py::object lower_layout, upper_layout;
    {
        MadeProfiles made;
        for (size_t i = 0; i < bounds.size(); ++i) {
            auto [b, t] = bounds[i];
            if (lower_kept[i])
                below.append(layer_like(layers[i], lower_lists.polyline(t, made), lower_lists.polyline(b, made)));
            if (upper_kept[i])
                above.append(layer_like(layers[i], upper_lists.polyline(t, made), upper_lists.polyline(b, made)));
        }
        // The layouts' checks find the profiles made here.
        py::object Layout = ns[QX_NAME("SoilLayout2D")];
        lower_layout = Layout(below);
        upper_layout = Layout(above);
    }
    return py::make_tuple(lower_layout, upper_layout);
}

}  // namespace geo
