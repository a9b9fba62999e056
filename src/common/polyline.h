// Plain C++ geometry of polylines in the x-y plane (z is carried along where points are kept):
// envelopes of profiles, intersections, overlaps, splits, joins and point-on-line tests.
// No Python here; the bindings convert point lists to `Path` and back.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace poly {

struct Pt {
    double x = 0, y = 0, z = 0;
};
using Path = std::vector<Pt>;

// Refusals of the geometry (degenerate or inconsistent input); the bindings raise ValueError.
struct Error : std::invalid_argument {
    explicit Error(const std::string& what) : std::invalid_argument(what) {}
};

// The distance below which two points coincide: 1e-9 times the size of the coordinates (at least 1).
double tolerance(std::initializer_list<const Path*> paths);

bool same(const Pt& a, const Pt& b, double eps);

// x never decreases (strict: always increases) from one point to the next.
bool monotonic_ascending_x(const Path& p, bool strict, double eps);

// The profile that follows, at every x both profiles cover, the lower (or the higher) of the two,
// with a vertex at every vertex of either and at every crossing. Both must ascend in x.
Path envelope(const Path& a, const Path& b, bool lowest, double eps);

// A profile with the envelope's check of its order made once, for a profile that many envelopes
// share (the path must outlive it and stay unchanged). An envelope with another eps checks again.
struct Profile {
    Profile(const Path& p, double eps);
    // The verdicts known by the caller.
    Profile(const Path& p, double eps, bool ascends, bool plain) : path(p), eps(eps), ascends(ascends), plain(plain) {}
    const Path& path;
    double eps;
    bool ascends, plain;  // x ascends within eps; x never decreases and is never NaN
};
Path envelope(const Profile& a, const Profile& b, bool lowest, double eps);

// all_on_path(top, envelope(top, bottom, false, eps), eps) without making the envelope: every
// vertex of the upper envelope lies on the top.
bool on_upper_envelope(const Path& top, const Path& bottom, double eps);

// Where the vertical line at x meets the path, in path order; a vertical stretch on the line gives
// its vertices; a closed path does not report its start twice.
Path at_x(const Path& p, double x, double eps);

// The points where `a` meets `b`, ordered along `a`; a shared stretch gives its ends.
Path intersections(const Path& a, const Path& b, double eps);

bool on_path(const Path& p, const Pt& q, double eps);
// True when every point of `points` lies on `p` (index-accelerated).
bool all_on_path(const Path& p, const Path& points, double eps);

// The stretch from p to q (q searched from p onwards); inclusive: starts at p and ends at q,
// otherwise only the vertices strictly between.
Path between(const Path& p, const Pt& a, const Pt& b, bool inclusive, double eps);

// The parts before and after a point on the path (both hold the point).
std::pair<Path, Path> split(const Path& p, const Pt& q, double eps);

// `a` then `b`, the shared joining point once.
Path concatenate(const Path& a, const Path& b, double eps);
// `a` joined with `b`: an empty side gives the other; `a` ending where `b` starts gives one path;
// `b` lying on `a` gives `a` with `b`'s vertices; `b` ending where `a` starts gives `b` then `a`;
// otherwise `a` then `b`.
Path combine(const Path& a, const Path& b, double eps);

// Both describe the same line (same direction), whatever collinear vertices they hold.
bool equal(const Path& a, const Path& b, double eps);
// equal() in parts: the path without repeated points and without the vertices that lie on the
// straight run through their neighbours; two such paths point by point.
Path simplified(const Path& p, double eps);
bool same_points(const Path& a, const Path& b, double eps);

// The stretches of positive length that both share, each in `a`'s direction, in `a`'s order.
std::vector<Path> overlaps(const Path& a, const Path& b, double eps);

Path reversed(const Path& p);

// The point rings of the regions between a top and a bottom profile, one per range between the
// points where they meet (and before the first, after the last): the top part left to right,
// then the bottom part right to left, shared corners once.
std::vector<Path> regions(const Path& top, const Path& bottom, double eps);

}  // namespace poly
