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
    std::vector<py::object> items_;           // the tuple of each profile's points, held while its path is used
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
        : pool_(pool),
          profiles_(profiles),
          parts_(parts),
          objects_(parts.size()),
          kept_(parts.size()),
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
    std::vector<KeptProfiles::Shared> kept_;       // made for the first list of a profile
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

namespace {

// What the layout itself gives, read before any computation: reading a layer may run app code
// that changes the layout's list.
struct LayoutInput {
    py::tuple layers;
    std::vector<std::pair<size_t, size_t>> bounds;  // the profiles (bottom, top) of each layer
    size_t base_k = 0, surface_k = 0;               // the profiles of the layout's base and surface
    Path left, right;
    double left_x = 0, right_x = 0;
};

// The layers' profiles are added first, so that the layout's own profiles are found among them.
// New profiles hold the old point objects where they keep old points.
LayoutInput read_layout(py::handle self, Profiles& profiles, pl::PointPool& pool) {
    LayoutInput in;
    py::object base_points = self.attr(QX_NAME("bottom_profile")).attr(QX_NAME("points"));
    py::object surface_points = self.attr(QX_NAME("top_profile")).attr(QX_NAME("points"));
    in.left = pl::path_of(self.attr(QX_NAME("get_left_boundary_polyline"))());
    in.right = pl::path_of(self.attr(QX_NAME("get_right_boundary_polyline"))());
    in.left_x = as_double(self.attr(QX_NAME("left_boundary")));
    in.right_x = as_double(self.attr(QX_NAME("right_boundary")));
    in.layers = qx::snapshot(self.attr(QX_NAME("layers")));
    in.bounds.reserve(in.layers.size());
    for (py::handle layer : in.layers) {
        size_t bottom = profiles.add(layer.attr(QX_NAME("bottom_profile")).attr(QX_NAME("points")));
        in.bounds.emplace_back(bottom, profiles.add(layer.attr(QX_NAME("top_profile")).attr(QX_NAME("points"))));
    }
    in.base_k = profiles.add(base_points);
    in.surface_k = profiles.add(surface_points);
    profiles.convert(pool, {in.base_k, in.surface_k});
    return in;
}

enum class Refusal { none, inside, few };

// The cut line between its first and last meetings with the layout's outline, extended along the
// surface to the top of the part below (top_ext) and along the base to the bottom of the part above
// (bottom_ext).
struct CutLines {
    Refusal refusal = Refusal::none;
    size_t found = 0;  // the meetings with the outline
    Path top_ext, bottom_ext;
};

CutLines cut_lines(const Path& base, const Path& surface, const LayoutInput& in, const Path& cut, const Pt& start,
                   const Pt& end, double eps) {
    CutLines out;
    const Path &left = in.left, &right = in.right;
    Path own = poly::concatenate(poly::concatenate(poly::concatenate(base, right, eps), poly::reversed(surface), eps),
                                 poly::reversed(left), eps);
    for (const Pt& q : {start, end}) {
        size_t below = 0;
        for (const Pt& o : poly::at_x(own, q.x, eps))
            if (o.y < q.y) ++below;
        if (below % 2 == 1) {
            out.refusal = Refusal::inside;
            return out;
        }
    }
    Path meeting = poly::intersections(cut, own, eps);
    out.found = meeting.size();
    if (out.found < 2) {
        out.refusal = Refusal::few;
        return out;
    }
    Path line = poly::between(cut, meeting.front(), meeting.back(), true, eps);
    const Pt s = line.front(), e = line.back();
    auto join = [eps](const Path& x, const Path& y) { return poly::combine(x, y, eps); };
    out.top_ext = line, out.bottom_ext = line;
    bool s_top_or_left = poly::on_path(surface, s, eps) || poly::on_path(left, s, eps);
    bool e_base_or_right = s_top_or_left && (poly::on_path(base, e, eps) || poly::on_path(right, e, eps));
    bool e_top_or_right = poly::on_path(surface, e, eps) || poly::on_path(right, e, eps);
    bool s_base_or_left = e_top_or_right && (poly::on_path(base, s, eps) || poly::on_path(left, s, eps));
    if (s_top_or_left && e_base_or_right) {  // falling to the right
        if (s.x > in.left_x) out.top_ext = join(poly::split(surface, s, eps).first, line);
        if (e.x < in.right_x) out.bottom_ext = join(line, poly::split(base, e, eps).second);
    } else if (e_top_or_right && s_base_or_left) {  // rising to the right
        if (e.x < in.right_x) out.top_ext = join(line, poly::split(surface, e, eps).second);
        if (s.x > in.left_x) out.bottom_ext = join(poly::split(base, s, eps).first, line);
    } else if (poly::on_path(surface, s, eps) && poly::on_path(surface, e, eps)) {  // a hollow in the surface
        out.top_ext = join(join(poly::split(surface, s, eps).first, line), poly::split(surface, e, eps).second);
    } else {  // a bulge from the base
        out.bottom_ext = join(join(poly::split(base, s, eps).first, line), poly::split(base, e, eps).second);
    }
    return out;
}

// The parts of a layer's bottom (pb, profile b) and top (pt, profile t) differ where poly::equal()
// says so. It is decided without simplifying where the first points differ (simplified() keeps the
// first point), where the last points lie more than 4 eps apart (it keeps a last point within eps
// of the last one, so that theirs are more than eps apart) or where the parts are the same. Each
// part is simplified once.
bool parts_differ(PerProfile& simple, const Path& pb, size_t b, const Path& pt, size_t t, double eps) {
    auto apart = [eps](const Pt& u, const Pt& v) {
        return std::fabs(u.x - v.x) > 4 * eps || std::fabs(u.y - v.y) > 4 * eps;
    };
    if (!pb.empty() && !pt.empty() && (!poly::same(pb.front(), pt.front(), eps) || apart(pb.back(), pt.back())))
        return true;
    if (identical(pb, pt)) return false;
    auto simplified = [&](const Path& part, size_t k) -> const Path& {
        return simple.get(k, [&] { return poly::simplified(part, eps); });
    };
    return !poly::same_points(simplified(pb, b), simplified(pt, t), eps);
}

// The parts below and above the cut of each layer profile, and which layers keep a part on each
// side (a part between equal profiles has no area).
struct LayerParts {
    explicit LayerParts(size_t profiles) : lower(profiles), upper(profiles) {}
    PerProfile lower, upper;
    std::vector<char> lower_kept, upper_kept;
};

// Each layer profile is cut once, whichever layers share it (in the order of the layers). The order
// of the profiles that every envelope shares is checked once.
void cut_layers(const Profiles& profiles, const LayoutInput& in, const CutLines& lines, double eps, LayerParts& parts) {
    const poly::Profile base_p(profiles.paths[in.base_k], eps), surface_p(profiles.paths[in.surface_k], eps),
        top_p(lines.top_ext, eps), bottom_p(lines.bottom_ext, eps);
    std::vector<std::optional<poly::Profile>> own_p(profiles.size());
    auto layer_p = [&](size_t k) -> const poly::Profile& {
        if (!own_p[k]) own_p[k].emplace(profiles.paths[k], eps);
        return *own_p[k];
    };
    auto up = [&](size_t k) -> const Path& {
        return parts.upper.get(k, [&] {
            Path inner = poly::envelope(layer_p(k), bottom_p, false, eps);
            return poly::envelope(poly::Profile(inner, eps), surface_p, true, eps);
        });
    };
    auto down = [&](size_t k) -> const Path& {
        return parts.lower.get(k, [&] {
            Path inner = poly::envelope(layer_p(k), top_p, true, eps);
            return poly::envelope(poly::Profile(inner, eps), base_p, false, eps);
        });
    };
    PerProfile simple_lower(profiles.size()), simple_upper(profiles.size());
    for (const auto& [b, t] : in.bounds) {
        const Path& ub = up(b);
        const Path& ut = up(t);
        const Path& lb = down(b);
        const Path& lt = down(t);
        parts.lower_kept.push_back(parts_differ(simple_lower, lb, b, lt, t, eps));
        parts.upper_kept.push_back(parts_differ(simple_upper, ub, b, ut, t, eps));
    }
}

// The two layouts of the layers that keep a part, made of the kit's or the app's classes as the
// input layers are.
py::object layouts_of(const LayoutInput& in, const Profiles& profiles, pl::PointPool& pool, LayerParts& parts) {
    qx::GcPause paused;  // each pass would walk all the young point lists made so far
    ResultLists lower_lists(pool, profiles, parts.lower.paths), upper_lists(pool, profiles, parts.upper.paths);
    for (size_t i = 0; i < in.bounds.size(); ++i) {
        auto [b, t] = in.bounds[i];
        if (parts.lower_kept[i]) lower_lists.resolve(t), lower_lists.resolve(b);
        if (parts.upper_kept[i]) upper_lists.resolve(t), upper_lists.resolve(b);
    }
    py::list below, above;
    py::object lower_layout, upper_layout;
    {
        MadeProfiles made;
        for (size_t i = 0; i < in.bounds.size(); ++i) {
            auto [b, t] = in.bounds[i];
            if (parts.lower_kept[i])
                below.append(layer_like(in.layers[i], lower_lists.polyline(t, made), lower_lists.polyline(b, made)));
            if (parts.upper_kept[i])
                above.append(layer_like(in.layers[i], upper_lists.polyline(t, made), upper_lists.polyline(b, made)));
        }
        // The layouts' checks find the profiles made here.
        py::object Layout = ns[QX_NAME("SoilLayout2D")];
        lower_layout = Layout(below);
        upper_layout = Layout(above);
    }
    return py::make_tuple(lower_layout, upper_layout);
}

}  // namespace

py::object SoilLayout2D_split_into_top_and_bottom(const SplitParams& p) {
    py::handle self = p.self, polyline = p.polyline;
    if (!truthy(polyline.attr(QX_NAME("is_monotonic_ascending_x"))(false)))
        qx::raise(PyExc_ValueError,
                  "A SoilLayout2D can only be split by a polyline that is monotonic ascending in x direction");
    pl::PointPool pool;
    Profiles profiles;
    LayoutInput in = read_layout(self, profiles, pool);
    Path cut = pl::path_of(polyline, pool);
    Pt start = pl::point_of(polyline.attr(QX_NAME("start_point"))),
       end = pl::point_of(polyline.attr(QX_NAME("end_point")));
    CutLines lines;
    LayerParts parts(profiles.size());
    pl::run([&] {
        const Path& base = profiles.paths[in.base_k];
        const Path& surface = profiles.paths[in.surface_k];
        double eps = poly::tolerance({&base, &surface, &in.left, &in.right, &cut});
        lines = cut_lines(base, surface, in, cut, start, end, eps);
        if (lines.refusal == Refusal::none) cut_layers(profiles, in, lines, eps, parts);
    });
    if (lines.refusal == Refusal::inside)
        qx::raise(PyExc_ValueError, "Start point or end point of split line lies within the soil_layout to split");
    if (lines.refusal == Refusal::few)
        qx::raise(PyExc_ValueError,
                  "A SoilLayout2D can only be split by a polyline that has at least 2 intersections with "
                  "its boundary; " +
                      std::to_string(lines.found) + " intersections found.");
    return layouts_of(in, profiles, pool, parts);
}

}  // namespace geo
