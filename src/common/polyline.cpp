// Polyline geometry in the x-y plane; see polyline.h.
#include "polyline.h"

#include "glibc_compat.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace poly {
namespace {

inline double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

Pt lerp(const Pt& a, const Pt& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// A computed point replaced by the vertex it coincides with, so that shared corners keep their exact coordinates.
Pt snapped(const Pt& h, std::initializer_list<const Pt*> vertices, double eps) {
    for (const Pt* v : vertices)
        if (std::fabs(h.x - v->x) <= eps && std::fabs(h.y - v->y) <= eps) return *v;
    return h;
}

void push_unique(Path& out, const Pt& q, double eps) {
    if (out.empty() || !same(out.back(), q, eps)) out.push_back(q);
}

// Whether q lies within eps of the segment a-b, with the parameter of its foot (clamped to
// [0, 1]). The squared distance decides where it is clearly inside or outside; near the bound,
// and where squares leave the range of doubles, the rounded distance does.
bool near_segment(const Pt& a, const Pt& b, const Pt& q, double eps, double* t_out = nullptr) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    double t = 0;
    if (len2 > 0) t = std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / len2, 0.0, 1.0);
    if (t_out) *t_out = t;
    double ex = a.x + dx * t - q.x, ey = a.y + dy * t - q.y;
    double d2 = ex * ex + ey * ey, e2 = eps * eps;
    if (std::isfinite(d2) && std::isnormal(e2)) {
        if (d2 < e2 * (1 - 1e-9)) return true;
        if (d2 > e2 * (1 + 1e-9)) return false;
    }
    return std::hypot(ex, ey) <= eps;
}

// The segments of a path by their x range, sorted by its start, as an implicit balanced tree
// whose every node keeps the largest end in its subtree: a query visits the segments whose range
// meets its own and O(log n) others for each, in memory linear in the path.
class SegmentIndex {
  public:
    // A hit lies within eps of both segments, so their x ranges are at most 2 eps apart; queries
    // reach twice as far, leaving room for rounding.
    SegmentIndex(const Path& p, double eps) : reach_(4 * eps) {
        size_t n = p.size() < 2 ? 0 : p.size() - 1;
        seg_.resize(n);
        for (size_t i = 0; i < n; ++i) seg_[i] = {i, span(p[i].x, p[i + 1].x, 0)};
        std::sort(seg_.begin(), seg_.end(), [](const Seg& u, const Seg& v) {
            return u.x.first < v.x.first || (u.x.first == v.x.first && u.i < v.i);
        });
        max_end_.resize(n);
        if (n) build(0, n);
    }

    // Calls f(i) for the segments i whose x range may meet [x0, x1], in no particular order, until
    // f returns true; returns whether it did.
    template <class F>
    bool visit(double x0, double x1, F&& f) const {
        Range q = span(x0, x1, reach_);
        return !seg_.empty() && visit(0, seg_.size(), q, f);
    }

    // The segments whose x range may meet [x0, x1], ascending.
    const std::vector<size_t>& query(double x0, double x1) {
        found_.clear();
        visit(x0, x1, [this](size_t i) { return found_.push_back(i), false; });
        std::sort(found_.begin(), found_.end());
        return found_;
    }

  private:
    using Range = std::pair<double, double>;
    struct Seg {
        size_t i;
        Range x;
    };

    // [min - d, max + d]; NaN spans every x, so that nothing with it is left out.
    static Range span(double u, double v, double d) {
        if (std::isnan(u) || std::isnan(v)) return {-INFINITY, INFINITY};
        return {std::min(u, v) - d, std::max(u, v) + d};
    }

    double build(size_t l, size_t r) {
        size_t m = l + (r - l) / 2;
        double end = seg_[m].x.second;
        if (l < m) end = std::max(end, build(l, m));
        if (m + 1 < r) end = std::max(end, build(m + 1, r));
        return max_end_[m] = end;
    }

    template <class F>
    bool visit(size_t l, size_t r, const Range& q, F& f) const {
        while (l < r) {
            size_t m = l + (r - l) / 2;
            if (max_end_[m] < q.first) return false;  // nothing in [l, r) reaches the query
            if (l < m && visit(l, m, q, f)) return true;
            if (seg_[m].x.first > q.second) return false;  // nor does anything from m on start in it
            if (seg_[m].x.second >= q.first && f(seg_[m].i)) return true;
            l = m + 1;
        }
        return false;
    }

    double reach_;
    std::vector<Seg> seg_;
    std::vector<double> max_end_;
    std::vector<size_t> found_;
};

// A position on a path: segment index and parameter on it.
struct Loc {
    size_t i = 0;
    double t = 0;
    bool operator<(const Loc& o) const { return i < o.i || (i == o.i && t < o.t); }
};

// The first position of q on p at or after `from`.
bool locate(const Path& p, const Pt& q, double eps, Loc from, Loc& out) {
    if (p.empty()) return false;
    if (p.size() == 1) {
        if (!same(p[0], q, eps)) return false;
        out = {0, 0};
        return true;
    }
    for (size_t i = from.i; i + 1 < p.size(); ++i) {
        double t;
        if (!near_segment(p[i], p[i + 1], q, eps, &t)) continue;
        if (i == from.i && t < from.t) {
            // Only the part of the first segment from `from` on counts.
            if (!same(lerp(p[i], p[i + 1], from.t), q, eps)) continue;
            t = from.t;
        }
        out = {i, t};
        return true;
    }
    return false;
}

// The profile on the vertical line at x: its vertices within eps (a run of the path), else the
// interpolated height; `k` walks forward through an ascending profile.
struct Column {
    const Pt* run = nullptr;  // null: the single height `first`
    size_t n = 1;
    double first = 0, last = 0;  // the heights at the start and the end of the run
    double y(size_t i) const { return run ? run[i].y : first; }
    double front() const { return first; }
    double back() const { return last; }
};

// The points of a path as plain locals: stores through other pointers cannot change them.
struct Points {
    const Pt* begin;
    const Pt* end;
    explicit Points(const Path& path) : begin(path.data()), end(path.data() + path.size()) {}
};

// The height at x where no vertex is within eps of it: interpolated between the vertices around
// it (k is the first one after x), or the height of the end that x lies beyond.
[[gnu::always_inline]] inline Column between_vertices(Points p, double x, const Pt* k) {
    double y;
    if (k == p.begin) {
        y = k->y;
    } else if (k == p.end) {
        y = (k - 1)->y;
    } else {
        const Pt& a = k[-1];
        const Pt& b = k[0];
        double t = (x - a.x) / (b.x - a.x);
        y = a.y + (b.y - a.y) * t;
    }
    return {nullptr, 1, y, y};
}

// Inlined into the envelope's loop, which calls it twice for every breakpoint; `k` points into p.
[[gnu::always_inline]] inline Column column(Points p, double x, double eps, const Pt*& k) {
    double from = x - eps;
    while (k < p.end && k->x < from) ++k;
    const Pt* j = k;
    while (j < p.end && std::fabs(j->x - x) <= eps) ++j;
    if (j > k) return {k, size_t(j - k), k->y, (j - 1)->y};
    return between_vertices(p, x, k);
}

// The same for a profile whose vertices lie more than 4 eps from x unless at x exactly (so that
// they are the run column() finds, and `k` the vertex it stops at); `k`, the first vertex not
// before x, moves past those at x.
[[gnu::always_inline]] inline Column exact_column(Points p, double x, const Pt*& k) {
    const Pt* j = k;
    while (j < p.end && j->x == x) ++j;
    if (j == k) return between_vertices(p, x, k);
    Column c{k, size_t(j - k), k->y, (j - 1)->y};
    k = j;
    return c;
}

}  // namespace

double tolerance(std::initializer_list<const Path*> paths) {
    double size = 1;
    for (const Path* p : paths)
        for (const Pt& q : *p) size = std::max({size, std::fabs(q.x), std::fabs(q.y)});
    return 1e-9 * size;
}

bool same(const Pt& a, const Pt& b, double eps) { return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps; }

bool monotonic_ascending_x(const Path& p, bool strict, double eps) {
    for (size_t i = 1; i < p.size(); ++i) {
        double d = p[i].x - p[i - 1].x;
        if (strict ? d <= eps : d < -eps) return false;
    }
    return true;
}

namespace {

// The envelope's demand: x ascends within eps. `plain`: x never decreases and is never NaN, so
// that the points inside any x range are one stretch of the path.
bool ascends(const Path& p, double eps, bool& plain) {
    plain = !p.empty() && !std::isnan(p[0].x);
    for (size_t i = 1; i < p.size(); ++i) {
        double d = p[i].x - p[i - 1].x;
        if (d < -eps) return false;
        plain &= d >= 0;
    }
    return true;
}

// The envelope's x values: lo, those of both profiles inside (lo, hi) in ascending order, hi; each
// more than eps after the one kept before it, the last one hi where it lies within eps of it.
size_t breakpoints(const Path& a, const Path& b, bool plain, double lo, double hi, double eps,
                   std::vector<double>& bps) {
    bps.resize(a.size() + b.size() + 2);
    double* x_at = bps.data();
    size_t n = 0;
    x_at[n++] = lo;
    if (plain) {
        // Each profile's points inside are one stretch, and the merge of two is sorted: the values
        // are thinned out as they come.
        auto stretch = [lo, hi](const Path& p) {
            const Pt* first =
                std::partition_point(p.data(), p.data() + p.size(), [lo](const Pt& q) { return !(q.x > lo); });
            const Pt* last = std::partition_point(first, p.data() + p.size(), [hi](const Pt& q) { return q.x < hi; });
            return std::make_pair(first, last);
        };
        auto [pa, ea] = stretch(a);
        auto [pb, eb] = stretch(b);
        double last = lo;
        auto keep = [&](double x) {
            if (x - last > eps) x_at[n++] = last = x;
        };
        while (pa < ea && pb < eb) keep(!(pb->x < pa->x) ? (pa++)->x : (pb++)->x);
        for (; pa < ea; ++pa) keep(pa->x);
        for (; pb < eb; ++pb) keep(pb->x);
        keep(hi);
    } else {
        // Both profiles ascend: merge their x values inside (lo, hi) instead of sorting them.
        auto inside = [lo, hi](const Path& p, size_t& k) {
            while (k < p.size() && !(p[k].x > lo && p[k].x < hi)) ++k;
        };
        size_t ia = 0, ib = 0;
        inside(a, ia), inside(b, ib);
        bool sorted = true;  // as std::is_sorted: no value less than the one before it
        auto append = [&](double x) { sorted &= !(x < x_at[n - 1]), x_at[n++] = x; };
        while (ia < a.size() || ib < b.size()) {
            if (ib >= b.size() || (ia < a.size() && !(b[ib].x < a[ia].x)))
                append(a[ia++].x), inside(a, ia);
            else
                append(b[ib++].x), inside(b, ib);
        }
        append(hi);
        if (!sorted) std::sort(x_at, x_at + n);
        size_t kept = 0;  // breakpoints more than eps apart
        for (size_t i = 0; i < n; ++i)
            if (kept == 0 || x_at[i] - x_at[kept - 1] > eps) x_at[kept++] = x_at[i];
        n = kept;
    }
    if (n > 1 && hi - x_at[n - 1] <= eps) x_at[n - 1] = hi;
    return n;
}

// The envelope's points from the columns of both profiles at each breakpoint in turn, each passed
// to emit(x, y) unless it coincides with the one before.
template <bool lowest, class Emit>
class EnvelopeSteps {
  public:
    EnvelopeSteps(double eps, Emit& emit) : eps_(eps), emit_(emit) {}

    [[gnu::always_inline]] void step(double x, const Column& ca, const Column& cb) {
        if (started_) {
            // Crossing between the previous breakpoint and this one.
            double d0 = prev_ar_ - prev_br_, d1 = ca.front() - cb.front();
            if ((d0 > eps_ && d1 < -eps_) || (d0 < -eps_ && d1 > eps_)) {
                double t = d0 / (d0 - d1);
                push(prev_x_ + (x - prev_x_) * t, prev_ar_ + (ca.front() - prev_ar_) * t);
            }
        }
        started_ = true;
        if (ca.n == 1 && cb.n == 1) {
            push(x, pick(ca.front(), cb.front()));
        } else if (ca.n == 1) {
            for (size_t j = 0; j < cb.n; ++j) push(x, pick(cb.y(j), ca.front()));
        } else if (cb.n == 1) {
            for (size_t j = 0; j < ca.n; ++j) push(x, pick(ca.y(j), cb.front()));
        } else {
            push(x, pick(ca.front(), cb.front()));
            push(x, pick(ca.back(), cb.back()));
        }
        prev_ar_ = ca.back(), prev_br_ = cb.back(), prev_x_ = x;
    }

  private:
    static double pick(double u, double v) { return lowest ? std::min(u, v) : std::max(u, v); }
    [[gnu::always_inline]] void push(double x, double y) {
        if (any_ && std::fabs(last_x_ - x) <= eps_ && std::fabs(last_y_ - y) <= eps_) return;
        any_ = true, last_x_ = x, last_y_ = y;
        emit_(x, y);
    }

    double eps_;
    Emit& emit_;
    bool started_ = false, any_ = false;
    double last_x_ = 0, last_y_ = 0;
    double prev_ar_ = 0, prev_br_ = 0, prev_x_ = 0;
};

// The envelope's points at the breakpoints x_at.
template <bool lowest, class Emit>
void envelope_points(const Path& a, const Path& b, const double* x_at, size_t n, double eps, Emit& emit) {
    EnvelopeSteps<lowest, Emit> steps(eps, emit);
    Points pa(a), pb(b);
    const Pt *ka = pa.begin, *kb = pb.begin;
    for (size_t i = 0; i < n; ++i) {
        double x = x_at[i];
        steps.step(x, column(pa, x, eps, ka), column(pb, x, eps, kb));
    }
}

// The same for two plain profiles in one pass, without the breakpoints, where the x values of
// their vertices in and next to [lo, hi] lie more than 4 eps apart and from lo and hi unless
// equal (the common case): then the breakpoints are lo, the x values inside and hi, none
// thinned out but repeats, and each column holds the vertices at its x exactly. False where
// that does not hold; what was emitted until then is to be dropped.
template <bool lowest, class Emit>
bool sparse_envelope_points(const Path& a, const Path& b, double lo, double hi, double eps, Emit& emit) {
    double margin = 4 * eps;
    if (!(margin >= 0 && margin < INFINITY) || !std::isfinite(lo) || !std::isfinite(hi)) return false;
    Points pa(a), pb(b);
    // The first vertex from lo on, with the vertices nearest outside [lo, hi] far enough.
    auto start = [lo, hi, margin](Points p, const Pt*& k) {
        k = std::partition_point(p.begin, p.end, [lo](const Pt& q) { return q.x < lo; });
        const Pt* after = std::partition_point(k, p.end, [hi](const Pt& q) { return q.x <= hi; });
        return (k == p.begin || lo - k[-1].x > margin) && (after == p.end || after->x - hi > margin);
    };
    const Pt *ka, *kb;
    if (!start(pa, ka) || !start(pb, kb)) return false;
    EnvelopeSteps<lowest, Emit> steps(eps, emit);
    for (double x = lo;;) {
        steps.step(x, exact_column(pa, x, ka), exact_column(pb, x, kb));
        if (x == hi) return true;
        double next = hi;  // a vertex at hi is in its column
        if (ka < pa.end && ka->x < next) next = ka->x;
        if (kb < pb.end && kb->x < next) next = kb->x;
        if (!(next - x > margin)) return false;
        x = next;
    }
}

// The checks of envelope(a, b) and the x range the profiles share.
struct Shared {
    double lo, hi;
    bool plain;  // both profiles plain
};
Shared envelope_range(const Profile& pa, const Profile& pb, double eps) {
    const Path &a = pa.path, &b = pb.path;
    if (a.empty() || b.empty()) throw Error("The profiles of an envelope must have points");
    auto checked = [eps](const Profile& p, bool& plain) {
        if (p.eps != eps) return ascends(p.path, eps, plain);
        plain = p.plain;
        return p.ascends;
    };
    bool plain_a, plain_b;
    if (!checked(pa, plain_a) || !checked(pb, plain_b))
        throw Error("The profiles of an envelope must be monotonic ascending in x");
    double lo = std::max(a.front().x, b.front().x), hi = std::min(a.back().x, b.back().x);
    if (lo > hi + eps) throw Error("The profiles have no x range in common");
    return {lo, std::max(hi, lo), plain_a && plain_b};
}

std::vector<double>& breakpoint_buffer();
void trim(std::vector<double>& buffer);

// The envelope's points, passed to emit(x, y); restart() drops those emitted when the one-pass
// walk gives up.
template <bool lowest, class Emit, class Restart>
void envelope_walk(const Profile& pa, const Profile& pb, double eps, Emit&& emit, Restart&& restart) {
    const Path &a = pa.path, &b = pb.path;
    Shared range = envelope_range(pa, pb, eps);
    if (range.plain) {
        if (sparse_envelope_points<lowest>(a, b, range.lo, range.hi, eps, emit)) return;
        restart();
    }
    std::vector<double>& bps = breakpoint_buffer();
    size_t n = breakpoints(a, b, range.plain, range.lo, range.hi, eps, bps);
    envelope_points<lowest>(a, b, bps.data(), n, eps, emit);
    trim(bps);
}

// From call to call: fresh large blocks cost page faults. Keeps at most 8 MiB. Each thread's own,
// destroyed when that thread ends (exit() destroys the exiting thread's alone), so no other thread
// reads it then; clang's -Wexit-time-destructors (scripts/check-statics.sh) counts it all the same.
std::vector<double>& breakpoint_buffer() {
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wexit-time-destructors"
#endif
    thread_local std::vector<double> buffer;
#ifdef __clang__
#pragma clang diagnostic pop
#endif
    return buffer;
}
void trim(std::vector<double>& buffer) {
    if (buffer.capacity() > (size_t(1) << 20)) std::vector<double>().swap(buffer);
}

}  // namespace

Profile::Profile(const Path& p, double eps) : path(p), eps(eps) { ascends = poly::ascends(p, eps, plain); }

Path envelope(const Path& a, const Path& b, bool lowest, double eps) {
    return envelope(Profile(a, eps), Profile(b, eps), lowest, eps);
}

Path envelope(const Profile& pa, const Profile& pb, bool lowest, double eps) {
    // The output is written through a pointer; it holds about as many points as the longer
    // profile, and grows where crossings add more.
    Path out(std::max(pa.path.size(), pb.path.size()) + 16);
    Pt* o = out.data();
    size_t m = 0, size = out.size();
    auto emit = [&](double x, double y) {
        if (m == size) out.resize(size = 2 * m), o = out.data();
        o[m++] = {x, y, 0};
    };
    auto restart = [&] { m = 0; };
    if (lowest)
        envelope_walk<true>(pa, pb, eps, emit, restart);
    else
        envelope_walk<false>(pa, pb, eps, emit, restart);
    out.resize(m);
    return out;
}

bool on_upper_envelope(const Path& top, const Path& bottom, double eps) {
    auto plain = [&] { return all_on_path(top, envelope(top, bottom, false, eps), eps); };
    // The walk of all_on_path() along the envelope's points as they come. A point that is a vertex
    // of the top is on it: the walk reaches the segment that ends there, whose distance to it is
    // rounding, far below eps while the coordinates stay within the bounds checked here. Whatever
    // else (points that do not ascend, one that is not found) is left to the plain computation.
    if (top.size() < 2 || !(eps <= 1e140)) return plain();
    double size = 1;
    for (size_t i = 0; i < top.size(); ++i) {
        const Pt& q = top[i];
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || (i > 0 && q.x < top[i - 1].x)) return plain();
        size = std::max({size, std::fabs(q.x), std::fabs(q.y)});
    }
    if (!(size <= 1e150 && eps >= 1e-12 * size)) return plain();
    const Pt* p = top.data();
    size_t m = top.size(), j = 0, r = 0;
    bool ok = true;
    double last = -INFINITY;
    auto emit = [&](double x, double y) __attribute__((always_inline)) {
        if (!ok) return;
        if (!(x >= last)) {
            ok = false;
            return;
        }
        last = x;
        while (r < m && p[r].x < x) ++r;
        if (r < m && p[r].x == x && p[r].y == y) return;
        Pt q{x, y, 0};
        while (j + 1 < m - 1 && p[j + 1].x < q.x - eps) ++j;
        for (size_t i = j; i + 1 < m && p[i].x <= q.x + eps; ++i)
            if (near_segment(p[i], p[i + 1], q, eps)) return;
        ok = false;
    };
    auto restart = [&] { j = 0, r = 0, ok = true, last = -INFINITY; };
    // The top's points are finite and x never decreases: it ascends plainly.
    envelope_walk<false>(Profile(top, eps, true, true), Profile(bottom, eps), eps, emit, restart);
    return ok || plain();
}

Path at_x(const Path& p, double x, double eps) {
    Path out;
    if (p.size() == 1) {
        if (std::fabs(p[0].x - x) <= eps) out.push_back(p[0]);
        return out;
    }
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        const Pt& a = p[i];
        const Pt& b = p[i + 1];
        if (std::fabs(a.x - b.x) <= eps) {
            if (std::fabs(a.x - x) <= eps) push_unique(out, a, eps), push_unique(out, b, eps);
            continue;
        }
        if (x < std::min(a.x, b.x) - eps || x > std::max(a.x, b.x) + eps) continue;
        Pt q = lerp(a, b, std::clamp((x - a.x) / (b.x - a.x), 0.0, 1.0));
        q.x = x;
        push_unique(out, q, eps);
    }
    if (out.size() > 1 && p.size() > 2 && same(p.front(), p.back(), eps) && same(out.front(), out.back(), eps))
        out.pop_back();
    return out;
}

Path intersections(const Path& a, const Path& b, double eps) {
    Path out;
    if (a.empty() || b.empty()) return out;
    if (a.size() == 1) {
        if (on_path(b, a[0], eps)) out.push_back(a[0]);
        return out;
    }
    SegmentIndex index(b, eps);
    std::vector<std::pair<double, Pt>> hits;
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        const Pt& p = a[i];
        const Pt& q = a[i + 1];
        double rx = q.x - p.x, ry = q.y - p.y, rl = std::hypot(rx, ry);
        if (rl <= eps) continue;
        hits.clear();
        if (b.size() == 1) {
            double t;
            if (near_segment(p, q, b[0], eps, &t)) hits.push_back({t, lerp(p, q, t)});
        }
        for (size_t j : index.query(std::min(p.x, q.x), std::max(p.x, q.x))) {
            const Pt& c = b[j];
            const Pt& d = b[j + 1];
            double sx = d.x - c.x, sy = d.y - c.y, sl = std::hypot(sx, sy);
            if (sl <= eps) continue;
            double den = cross(rx, ry, sx, sy);
            double dc = std::fabs(cross(rx, ry, c.x - p.x, c.y - p.y)) / rl;
            double dd = std::fabs(cross(rx, ry, d.x - p.x, d.y - p.y)) / rl;
            if (dc <= eps && dd <= eps) {
                // Collinear: the ends of the shared part.
                double tc = ((c.x - p.x) * rx + (c.y - p.y) * ry) / (rl * rl);
                double td = ((d.x - p.x) * rx + (d.y - p.y) * ry) / (rl * rl);
                double t0 = std::max(0.0, std::min(tc, td)), t1 = std::min(1.0, std::max(tc, td));
                if ((t1 - t0) * rl < -eps) continue;
                t0 = std::clamp(t0, 0.0, 1.0), t1 = std::clamp(t1, 0.0, 1.0);
                hits.push_back({t0, snapped(lerp(p, q, t0), {&c, &d}, eps)});
                if (t1 > t0) hits.push_back({t1, snapped(lerp(p, q, t1), {&c, &d}, eps)});
                continue;
            }
            if (std::fabs(den) <= 1e-15 * rl * sl) {
                continue;  // parallel, apart
            }
            double wx = c.x - p.x, wy = c.y - p.y;
            double t = cross(wx, wy, sx, sy) / den;
            double u = cross(wx, wy, rx, ry) / den;
            double et = eps / rl, eu = eps / sl;
            if (t < -et || t > 1 + et || u < -eu || u > 1 + eu) {
                // Near misses at the ends: an end point lying on the other segment.
                double tt;
                if (near_segment(p, q, c, eps, &tt))
                    hits.push_back({tt, c});
                else if (near_segment(p, q, d, eps, &tt))
                    hits.push_back({tt, d});
                else if (near_segment(c, d, p, eps))
                    hits.push_back({0, p});
                else if (near_segment(c, d, q, eps))
                    hits.push_back({1, q});
                continue;
            }
            t = std::clamp(t, 0.0, 1.0);
            hits.push_back({t, snapped(lerp(p, q, t), {&c, &d}, eps)});
        }
        std::sort(hits.begin(), hits.end(), [](const auto& u, const auto& v) { return u.first < v.first; });
        for (const auto& h : hits) push_unique(out, snapped(h.second, {&p, &q}, eps), eps);
    }
    return out;
}

bool on_path(const Path& p, const Pt& q, double eps) {
    if (p.size() == 1) return same(p[0], q, eps);
    for (size_t i = 0; i + 1 < p.size(); ++i)
        if (near_segment(p[i], p[i + 1], q, eps)) return true;
    return false;
}

bool all_on_path(const Path& p, const Path& points, double eps) {
    if (p.size() < 2) {
        for (const Pt& q : points)
            if (!on_path(p, q, eps)) return false;
        return true;
    }
    if (monotonic_ascending_x(p, false, 0) && monotonic_ascending_x(points, false, 0)) {
        // Both ascend in x: walk the segments along with the points.
        size_t j = 0;
        for (const Pt& q : points) {
            while (j + 1 < p.size() - 1 && p[j + 1].x < q.x - eps) ++j;
            bool found = false;
            for (size_t i = j; i + 1 < p.size() && p[i].x <= q.x + eps; ++i)
                if (near_segment(p[i], p[i + 1], q, eps)) {
                    found = true;
                    break;
                }
            if (!found) return false;
        }
        return true;
    }
    SegmentIndex index(p, eps);
    for (const Pt& q : points)
        if (!index.visit(q.x, q.x, [&](size_t i) { return near_segment(p[i], p[i + 1], q, eps); })) return false;
    return true;
}

Path between(const Path& p, const Pt& a, const Pt& b, bool inclusive, double eps) {
    Loc la, lb;
    if (!locate(p, a, eps, {}, la) || !locate(p, b, eps, la, lb)) throw Error("Point does not lie on the polyline");
    Path out;
    if (inclusive) out.push_back(a);
    if (p.size() > 1)
        for (size_t k = la.i + 1; k <= lb.i; ++k) {
            if (same(p[k], a, eps) || same(p[k], b, eps)) continue;
            push_unique(out, p[k], eps);
        }
    if (inclusive) push_unique(out, b, eps);
    return out;
}

std::pair<Path, Path> split(const Path& p, const Pt& q, double eps) {
    Loc l;
    if (!locate(p, q, eps, {}, l)) throw Error("Point does not lie on the polyline");
    Path first, second;
    if (p.size() == 1) return {{p[0]}, {p[0]}};
    for (size_t k = 0; k <= l.i; ++k) push_unique(first, p[k], eps);
    push_unique(first, q, eps);
    second.push_back(q);
    for (size_t k = l.i + 1; k < p.size(); ++k) push_unique(second, p[k], eps);
    return {first, second};
}

Path concatenate(const Path& a, const Path& b, double eps) {
    Path out = a;
    out.reserve(a.size() + b.size());
    size_t k = 0;
    if (!a.empty() && !b.empty() && same(a.back(), b.front(), eps)) k = 1;
    out.insert(out.end(), b.begin() + k, b.end());
    return out;
}

Path combine(const Path& a, const Path& b, double eps) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    if (same(a.back(), b.front(), eps)) return concatenate(a, b, eps);
    // `b` lying on `a`, vertex after vertex: insert its vertices.
    std::vector<Loc> locs(b.size());
    bool on = true;
    Loc from;
    for (size_t k = 0; k < b.size() && on; ++k) {
        on = locate(a, b[k], eps, from, locs[k]);
        from = locs[k];
    }
    if (on && a.size() > 1) {
        Path out;
        out.reserve(a.size() + b.size());
        size_t k = 0;
        for (size_t i = 0; i + 1 < a.size(); ++i) {
            push_unique(out, a[i], eps);
            for (; k < b.size() && locs[k].i == i; ++k) push_unique(out, b[k], eps);
        }
        push_unique(out, a.back(), eps);
        return out;
    }
    if (on) return a;
    if (same(b.back(), a.front(), eps)) return concatenate(b, a, eps);
    return concatenate(a, b, eps);
}

Path simplified(const Path& p, double eps) {
    Path out;
    out.reserve(p.size());
    for (const Pt& q : p) {
        if (!out.empty() && same(out.back(), q, eps)) continue;
        while (out.size() >= 2) {
            const Pt& a = out[out.size() - 2];
            const Pt& m = out.back();
            bool forward = (m.x - a.x) * (q.x - m.x) + (m.y - a.y) * (q.y - m.y) > 0;
            if (forward && near_segment(a, q, m, eps))
                out.pop_back();
            else
                break;
        }
        out.push_back(q);
    }
    return out;
}

bool equal(const Path& a, const Path& b, double eps) {
    return same_points(simplified(a, eps), simplified(b, eps), eps);
}

bool same_points(const Path& sa, const Path& sb, double eps) {
    if (sa.size() != sb.size()) return false;
    for (size_t i = 0; i < sa.size(); ++i)
        if (!same(sa[i], sb[i], eps)) return false;
    return true;
}

std::vector<Path> overlaps(const Path& a, const Path& b, double eps) {
    std::vector<Path> out;
    if (a.size() < 2 || b.size() < 2) return out;
    SegmentIndex index(b, eps);
    Path current;
    bool open = false;  // the current stretch ends at vertex i (the start of the next segment)
    struct Span {
        double t0, t1;
        Pt p0, p1;
    };
    std::vector<Span> spans;
    auto close = [&]() {
        if (current.size() >= 2) out.push_back(current);
        current.clear();
        open = false;
    };
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        const Pt& p = a[i];
        const Pt& q = a[i + 1];
        double rx = q.x - p.x, ry = q.y - p.y, rl = std::hypot(rx, ry);
        if (rl <= eps) continue;  // a repeated point keeps the stretch as it is
        spans.clear();
        for (size_t j : index.query(std::min(p.x, q.x), std::max(p.x, q.x))) {
            const Pt& c = b[j];
            const Pt& d = b[j + 1];
            if (std::fabs(cross(rx, ry, c.x - p.x, c.y - p.y)) / rl > eps) continue;
            if (std::fabs(cross(rx, ry, d.x - p.x, d.y - p.y)) / rl > eps) continue;
            double tc = ((c.x - p.x) * rx + (c.y - p.y) * ry) / (rl * rl);
            double td = ((d.x - p.x) * rx + (d.y - p.y) * ry) / (rl * rl);
            const Pt& lo_end = tc < td ? c : d;
            const Pt& hi_end = tc < td ? d : c;
            double t0 = std::max(0.0, std::min(tc, td)), t1 = std::min(1.0, std::max(tc, td));
            if ((t1 - t0) * rl > eps) spans.push_back({t0, t1, t0 > 0 ? lo_end : p, t1 < 1 ? hi_end : q});
        }
        if (spans.empty()) {
            close();
            continue;
        }
        std::sort(spans.begin(), spans.end(), [](const Span& u, const Span& v) { return u.t0 < v.t0; });
        double et = eps / rl;
        // Merge touching spans.
        std::vector<Span> merged;
        for (const Span& s : spans) {
            if (!merged.empty() && s.t0 <= merged.back().t1 + et) {
                if (s.t1 > merged.back().t1) merged.back().t1 = s.t1, merged.back().p1 = s.p1;
            } else {
                merged.push_back(s);
            }
        }
        for (const Span& s : merged) {
            if (!(open && s.t0 <= et)) {
                close();
                current.push_back(s.t0 <= et ? p : s.p0);
            }
            if (s.t1 >= 1 - et) {
                push_unique(current, q, eps);
                open = true;
            } else {
                push_unique(current, s.p1, eps);
                close();
            }
        }
    }
    close();
    return out;
}

Path reversed(const Path& p) { return Path(p.rbegin(), p.rend()); }

std::vector<Path> regions(const Path& top, const Path& bottom, double eps) {
    if (top.empty() || bottom.empty()) throw Error("The profiles of a layer must have points");
    Path meet = intersections(bottom, top, eps);
    // The stretch of `p` from a to b, found from `hint` on; `hint` moves to b.
    auto part = [eps](const Path& p, const Pt& a, const Pt& b, Loc& hint) {
        Loc la, lb;
        if (!locate(p, a, eps, hint, la) && !locate(p, a, eps, {}, la))
            throw Error("Point does not lie on the polyline");
        if (!locate(p, b, eps, la, lb)) throw Error("Point does not lie on the polyline");
        hint = lb;
        Path out{a};
        if (p.size() > 1)
            for (size_t k = la.i + 1; k <= lb.i; ++k)
                if (!same(p[k], a, eps) && !same(p[k], b, eps)) push_unique(out, p[k], eps);
        push_unique(out, b, eps);
        return out;
    };
    std::vector<Path> out;
    Loc top_hint, bottom_hint;
    const Pt* prev = nullptr;
    for (size_t i = 0; i <= meet.size(); ++i) {
        const Pt* next = i < meet.size() ? &meet[i] : nullptr;
        Path ring = part(top, prev ? *prev : top.front(), next ? *next : top.back(), top_hint);
        Path low = part(bottom, prev ? *prev : bottom.front(), next ? *next : bottom.back(), bottom_hint);
        for (size_t k = low.size(); k-- > 0;) {
            if (same(low[k], ring.front(), eps) || same(low[k], ring.back(), eps)) continue;
            ring.push_back(low[k]);
        }
        out.push_back(std::move(ring));
        prev = next;
    }
    return out;
}

}  // namespace poly
