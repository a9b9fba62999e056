// Combining two-dimensional layouts: the seam where two layouts touch, the re-profiled layers of
// both and their zero-thickness continuation along the other layout's outline.
#include "layout2d.h"
#include "qx_signatures.h"

namespace geo {
namespace {

// Turns a side boundary around, so that the contours handed to follow() run from left to right as
// one line.
py::object reversed(py::handle polyline) { return polyline.attr(QX_NAME("get_reversed_polyline"))(); }
py::object left_polyline(py::handle layout) { return layout.attr(QX_NAME("get_left_boundary_polyline"))(); }
py::object right_polyline(py::handle layout) { return layout.attr(QX_NAME("get_right_boundary_polyline"))(); }
// The callers compare the count with exactly 1, so outlines that touch in two separate stretches
// are treated like outlines that do not touch.
size_t overlap_count(py::handle a, py::handle b) { return py::len(a.attr(QX_NAME("find_overlaps"))(b)); }

py::object two_point_line(py::handle from, py::handle to) {
    py::list points;
    points.append(from);
    points.append(to);
    return new_polyline(points);
}

// The first stretch that the straight line from `from` to `to` shares with the guide (IndexError
// when there is none).
py::object connecting_piece(py::handle from, py::handle to, py::handle guide) {
    // Returns the shared stretch, not the straight line itself, so the piece follows the guide.
    // Later stretches are ignored. PySequence_GetItem hands over a new reference, hence steal.
    py::object overlaps = two_point_line(from, to).attr(QX_NAME("find_overlaps"))(guide);
    return qx::steal(PySequence_GetItem(overlaps.ptr(), 0));
}

// Selects the end of the seam where the contour is cut, and whether the connecting piece comes
// before the contour stretch (right) or after it (left).
enum class Side { left, right };

// One side of one layer, continued along the other layout's outline (the contour path) to the
// new boundary; returns (bottom piece, top piece).
py::object follow(Side side, py::handle boundary, py::handle contour, py::handle layer, py::handle seem) {
    // A corner of a layer reaches the contour along its own layout's side boundary or along the
    // seam, so the guide has to hold both.
    py::object guide = combined(boundary, seem);
    py::object pieces[2];
    // Index 0 is the bottom and 1 the top, the order in which loop_through unpacks the pair.
    const qx::Name* profiles[2] = {&QX_NAME("bottom_profile"), &QX_NAME("top_profile")};
    if (side == Side::right) {
        // The contour runs left to right, so part 1 is what lies beyond the seam's end. Example:
        // the seam runs from (0, 0) to (10, 0), the other layout reaches x = 20, and a layer's
        // profiles end at (10, -5) and (10, -1). Both pieces climb the boundary to (10, 0) and
        // then share the stretch to (20, 0), where the layer has no thickness.
        py::object parts = contour.attr(QX_NAME("split"))(seem.attr(QX_NAME("end_point")));
        py::object stretch = qx::steal(PySequence_GetItem(parts.ptr(), 1));
        py::object stretch_start = stretch.attr(QX_NAME("start_point"));
        for (int k = 0; k < 2; ++k) {
            py::object piece = empty_polyline();
            py::object corner = layer.attr(*profiles[k]).attr(QX_NAME("end_point"));
            // When the corner already is the start of the stretch there is no line to draw between
            // them, and asking for a connecting piece would find no overlap.
            if (!equal(corner, stretch_start)) piece = combined(piece, connecting_piece(corner, stretch_start, guide));
            pieces[k] = piece;
        }
        for (auto& piece : pieces) piece = combined(piece, stretch);
    } else {
        // Mirror image of the right side: part 0 lies before the seam's start, and the stretch
        // comes first, followed by the connection to the profile's start, so the result still runs
        // left to right.
        py::object parts = contour.attr(QX_NAME("split"))(seem.attr(QX_NAME("start_point")));
        py::object stretch = qx::steal(PySequence_GetItem(parts.ptr(), 0));
        py::object stretch_end = stretch.attr(QX_NAME("end_point"));
        for (int k = 0; k < 2; ++k) {
            py::object corner = layer.attr(*profiles[k]).attr(QX_NAME("start_point"));
            // Without a connection the stretch itself is used, so both pieces can be the same
            // Python object.
            pieces[k] =
                equal(stretch_end, corner) ? stretch : combined(stretch, connecting_piece(stretch_end, corner, guide));
        }
    }
    return py::make_tuple(pieces[0], pieces[1]);
}

QX_SIGNATURE(FollowRightBottomParams,
             "(top_right_boundary: Polyline, bottom_soil_layout: SoilLayout2D, "
             "layer: SoilLayer2D, seem: Polyline) -> Tuple[Polyline, Polyline]");
// Continues a layer of the top layout to the right: up the bottom layout's left side, then along
// its top. Including the side lets the seam lie on a side boundary as well as on the profile.
py::object follow_right_portion_of_bottom_profile(const FollowRightBottomParams& p) {
    py::handle bottom = p.bottom_soil_layout;
    py::object contour = combined(left_polyline(bottom), bottom.attr(QX_NAME("top_profile")));
    return follow(Side::right, p.top_right_boundary, contour, p.layer, p.seem);
}

QX_SIGNATURE(FollowRightTopParams,
             "(bottom_right_boundary: Polyline, top_soil_layout: SoilLayout2D, "
             "layer: SoilLayer2D, seem: Polyline) -> Tuple[Polyline, Polyline]");
// For a layer of the bottom layout: the contour goes down the top layout's left side before
// following its bottom profile, so here the left boundary is the one that is reversed.
py::object follow_right_portion_of_top_profile(const FollowRightTopParams& p) {
    py::handle top = p.top_soil_layout;
    py::object contour = combined(reversed(left_polyline(top)), top.attr(QX_NAME("bottom_profile")));
    return follow(Side::right, p.bottom_right_boundary, contour, p.layer, p.seem);
}

QX_SIGNATURE(FollowLeftBottomParams,
             "(top_left_boundary: Polyline, bottom_soil_layout: SoilLayout2D, "
             "layer: SoilLayer2D, seem: Polyline) -> Tuple[Polyline, Polyline]");
// The contour follows the top profile and then goes down the right side; follow() keeps the part
// before the seam's start.
py::object follow_left_portion_of_bottom_profile(const FollowLeftBottomParams& p) {
    py::handle bottom = p.bottom_soil_layout;
    py::object contour = combined(bottom.attr(QX_NAME("top_profile")), reversed(right_polyline(bottom)));
    return follow(Side::left, p.top_left_boundary, contour, p.layer, p.seem);
}

QX_SIGNATURE(FollowLeftTopParams,
             "(bottom_left_boundary: Polyline, top_soil_layout: SoilLayout2D, "
             "layer: SoilLayer2D, seem: Polyline) -> Tuple[Polyline, Polyline]");
// The contour follows the bottom profile and then goes up the right side, which therefore needs no
// reversal.
py::object follow_left_portion_of_top_profile(const FollowLeftTopParams& p) {
    py::handle top = p.top_soil_layout;
    py::object contour = combined(top.attr(QX_NAME("bottom_profile")), right_polyline(top));
    return follow(Side::left, p.bottom_left_boundary, contour, p.layer, p.seem);
}

QX_SIGNATURE(FollowOldParams, "(layer: SoilLayer2D, seem: Polyline) -> Tuple[Polyline, Polyline]");
// A profile that shares exactly one stretch with the seam is combined with that stretch. With none
// or several it is passed on unchanged.
py::object follow_old_layer_profiles(const FollowOldParams& p) {
    py::handle layer = p.layer, seem = p.seem;
    py::object out[2];
    const qx::Name* names[2] = {&QX_NAME("bottom_profile"), &QX_NAME("top_profile")};
    for (int k = 0; k < 2; ++k) {
        py::object profile = layer.attr(*names[k]);
        py::object overlaps = profile.attr(QX_NAME("find_overlaps"))(seem);
        out[k] = py::len(overlaps) == 1 ? combined(profile, overlaps[py::int_(0)]) : profile;
    }
    return py::make_tuple(out[0], out[1]);
}

// The layers of `own` (one of the two layouts) continued to the combined boundaries.
py::object loop_through(py::handle bottom, py::handle top, py::handle seem, bool own_is_bottom) {
    py::handle own = own_is_bottom ? bottom : top;
    py::handle other = own_is_bottom ? top : bottom;
    py::object bl = bottom.attr(QX_NAME("left_boundary")), tl = top.attr(QX_NAME("left_boundary"));
    py::object br = bottom.attr(QX_NAME("right_boundary")), tr = top.attr(QX_NAME("right_boundary"));
    // The outermost boundaries of the two layouts. Example: bottom 0 to 10 and top 5 to 20 give
    // left 0 and right 20, so bottom layers are continued to the right and top layers to the left.
    py::object left = qx::less(bl, tl) ? bl : tl;
    py::object right = qx::less(tr, br) ? br : tr;
    // A layer follows the outline of the other layout, so bottom layers use the top_profile
    // functions. The names must match those registered in init_layout_functions_2d.
    const qx::Name& left_fn = own_is_bottom ? QX_NAME("_follow_left_portion_of_top_profile")
                                            : QX_NAME("_follow_left_portion_of_bottom_profile");
    const qx::Name& right_fn = own_is_bottom ? QX_NAME("_follow_right_portion_of_top_profile")
                                             : QX_NAME("_follow_right_portion_of_bottom_profile");
    py::list layers;
    for (py::handle layer : py::iter(own.attr(QX_NAME("layers")))) {
        py::object new_bottom = empty_polyline(), new_top = empty_polyline();
        // Appends a (bottom, top) pair to the two growing profiles. The calls below go left,
        // middle, right, which keeps both profiles in order.
        auto join = [&](py::object pair) {
            std::vector<py::object> pieces = qx::unpack(pair, 2);
            new_bottom = combined(new_bottom, pieces[0]);
            new_top = combined(new_top, pieces[1]);
        };
        // The comparison is strict: a layout that already reaches the outermost boundary gets no
        // extra piece on that side.
        if (qx::less(left, own.attr(QX_NAME("left_boundary"))))
            join(ns[left_fn](left_polyline(own), other, layer, seem));
        join(ns[QX_NAME("_follow_old_layer_profiles")](layer, seem));
        if (qx::less(own.attr(QX_NAME("right_boundary")), right))
            join(ns[right_fn](right_polyline(own), other, layer, seem));
        // The top profile goes first here, the reverse of the order within the pairs.
        layers.append(layer_like(layer, new_top, new_bottom));
    }
    return layers;
}

QX_SIGNATURE(LoopParams,
             "(bottom_soil_layout: SoilLayout2D, top_soil_layout: SoilLayout2D, "
             "seem: Polyline) -> List[SoilLayer2D]");
py::object loop_through_bottom_layout(const LoopParams& p) {
    return loop_through(p.bottom_soil_layout, p.top_soil_layout, p.seem, true);
}
py::object loop_through_top_layout(const LoopParams& p) {
    return loop_through(p.bottom_soil_layout, p.top_soil_layout, p.seem, false);
}

}  // namespace

// Joins the layouts one after another into a growing result. The order of the input matters: each
// layout must touch what has been joined before it, so one that touches just a later layout raises
// ValueError.
py::object SoilLayout2D_combine_soil_layouts_2d(const CombineParams& p) {
    py::handle cls = p.cls;
    py::tuple layouts = py::reinterpret_borrow<py::tuple>(p.soil_layouts_2d);
    if (layouts.size() < 2)
        qx::raise(PyExc_ValueError, "Combine soil_layouts_2d needs at least 2 SoilLayout2D instances");
    py::object result = layouts[0];
    // Taken from cls, so an override in a subclass is used.
    py::object join = cls.attr(QX_NAME("_combine_top_bottom_layouts"));
    for (size_t i = 1; i < layouts.size(); ++i) {
        py::object added = layouts[i];
        // The added layout lies on the result when its bottom profile meets the result's top
        // profile, so it goes in as the top one; the next branch is the reverse.
        if (overlap_count(result.attr(QX_NAME("top_profile")), added.attr(QX_NAME("bottom_profile"))) == 1) {
            result = join(added, result);
        } else if (overlap_count(result.attr(QX_NAME("bottom_profile")), added.attr(QX_NAME("top_profile"))) == 1) {
            result = join(result, added);
        } else if (isclose(result.attr(QX_NAME("right_boundary")), added.attr(QX_NAME("left_boundary"))) ||
                   isclose(result.attr(QX_NAME("left_boundary")), added.attr(QX_NAME("right_boundary")))) {
            // Side by side, the added layout takes the top role. Matching boundary values do not
            // prove contact; the join checks that itself.
            result = join(added, result);
        } else {
            qx::raise(PyExc_ValueError, "Combined soil layout 2d's have no intersection");
        }
    }
    return result;
}

py::object SoilLayout2D_combine_top_bottom_layouts(const CombineTopBottomParams& p) {
    py::handle top = p.top_soil_layout, bottom = p.bottom_soil_layout;
    // The outline of the bottom layout without its underside, and below it the outline of the top
    // layout without its upper side, both running left to right. Their common stretch is the seam,
    // whether it is horizontal or along a side.
    py::object upper = combined(combined(left_polyline(bottom), bottom.attr(QX_NAME("top_profile"))),
                                reversed(right_polyline(bottom)));
    py::object lower =
        combined(combined(reversed(left_polyline(top)), top.attr(QX_NAME("bottom_profile"))), right_polyline(top));
    py::object overlaps = upper.attr(QX_NAME("find_overlaps"))(lower);
    // follow() cuts the contours at the start and end of one seam, so several contacts cannot be
    // handled.
    if (py::len(overlaps) != 1)
        qx::raise(PyExc_ValueError, "Two soil layouts to combine should have exactly one intersection.");
    py::object seem = overlaps[py::int_(0)];
    py::list layers;
    // Layers of the bottom layout come first in the new layout, then those of the top layout.
    for (py::handle layer : py::iter(ns[QX_NAME("_loop_through_bottom_layout")](bottom, top, seem)))
        layers.append(layer);
    for (py::handle layer : py::iter(ns[QX_NAME("_loop_through_top_layout")](bottom, top, seem))) layers.append(layer);
    return p.cls(layers);
}

void init_layout_functions_2d(qx::Module& m) {
    qx::def(m, {"_loop_through_bottom_layout", loop_through_bottom_layout,
                "The layers of the bottom layout, continued to the boundaries of the combined layout."});
    qx::def(m, {"_loop_through_top_layout", loop_through_top_layout,
                "The layers of the top layout, continued to the boundaries of the combined layout."});
    qx::def(m, {"_follow_left_portion_of_top_profile", follow_left_portion_of_top_profile});
    qx::def(m, {"_follow_right_portion_of_top_profile", follow_right_portion_of_top_profile});
    qx::def(m, {"_follow_left_portion_of_bottom_profile", follow_left_portion_of_bottom_profile});
    qx::def(m, {"_follow_right_portion_of_bottom_profile", follow_right_portion_of_bottom_profile});
    qx::def(m, {"_follow_old_layer_profiles", follow_old_layer_profiles});
}

}  // namespace geo
