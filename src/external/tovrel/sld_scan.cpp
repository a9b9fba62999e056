// The .sld scanner (see sld_scan.h). The patterns' `\s` is ASCII's six white-space characters; the
// other classes are Python's: str.split() white space, `\d` Unicode decimal digits, str.splitlines()
// line boundaries.
#include "sld_scan.h"

#include <Python.h>

#include <charconv>
#include <cstring>

namespace tovrel {
namespace sld {
namespace {

constexpr size_t NPOS = static_cast<size_t>(-1);

// The classes of the first 256 code points, read by table.
struct Latin1Classes {
    bool pattern_space[256] = {}, space[256] = {}, line_break[256] = {};
    constexpr Latin1Classes() {
        for (int c : {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20}) pattern_space[c] = true;
        for (int c : {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x1c, 0x1d, 0x1e, 0x1f, 0x20, 0x85, 0xa0}) space[c] = true;
        for (int c : {0x0a, 0x0b, 0x0c, 0x0d, 0x1c, 0x1d, 0x1e, 0x85}) line_break[c] = true;
    }
};
constexpr Latin1Classes latin1;

constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

template <class C>
struct Scanner {
    const C* p;
    size_t lo, hi;  // the region searched: matches lie inside it

    uint32_t at(size_t i) const { return static_cast<uint32_t>(p[i]); }
    static constexpr bool narrow = sizeof(C) == 1;
    // The patterns' `\s`: space, tab, LF, VT, FF and CR, nothing outside ASCII.
    static bool pattern_space(uint32_t c) { return (narrow || c < 256) && latin1.pattern_space[c]; }
    // What str.split() splits at: Python's white space.
    static bool field_space(uint32_t c) { return (narrow || c < 256) ? latin1.space[c] : Py_UNICODE_ISSPACE(c); }
    // What float() and int() strip around a number: ASCII's six white-space characters and every
    // other white space outside ASCII; U+001C..U+001F are str.split() white space but not theirs.
    static bool number_space(uint32_t c) { return c < 128 ? pattern_space(c) : field_space(c); }
    static bool digit(uint32_t c) { return c < 128 ? (c >= '0' && c <= '9') : Py_UNICODE_ISDECIMAL(c) != 0; }
    static bool line_break(uint32_t c) {
        return (narrow || c < 256) ? latin1.line_break[c] : Py_UNICODE_ISLINEBREAK(c) != 0;
    }

    // Length of the line end (LF, CR LF or CR) that starts at i, 0 when none does; the LF of a CR LF
    // starts none.
    size_t le_at(size_t i) const {
        if (i >= hi) return 0;
        uint32_t c = at(i);
        if (c == '\r') return (i + 1 < hi && at(i + 1) == '\n') ? 2 : 1;
        if (c == '\n') return (i > lo && at(i - 1) == '\r') ? 0 : 1;
        return 0;
    }
    // Start of the line end that ends at i, NPOS when none does.
    size_t le_ending_at(size_t i) const {
        if (i <= lo) return NPOS;
        uint32_t c = at(i - 1);
        if (c == '\n') return (i - 1 > lo && at(i - 2) == '\r') ? i - 2 : i - 1;
        if (c == '\r' && !(i < hi && at(i) == '\n')) return i - 1;
        return NPOS;
    }
    bool lit(size_t i, const char* s, size_t len) const {
        if (i + len > hi) return false;
        if constexpr (narrow) return std::memcmp(p + i, s, len) == 0;
        for (size_t k = 0; k < len; ++k)
            if (at(i + k) != static_cast<unsigned char>(s[k])) return false;
        return true;
    }
    // First position >= from where `s` occurs.
    size_t find(size_t from, const char* s, size_t len) const {
        if (from >= hi || len > hi - from) return NPOS;
        uint32_t c0 = static_cast<unsigned char>(s[0]);
        if constexpr (narrow) {
            const C* last = p + (hi - len);  // the last position where `s` fits
            for (const C* q = p + from; q <= last; ++q) {
                q = static_cast<const C*>(std::memchr(q, static_cast<int>(c0), static_cast<size_t>(last - q) + 1));
                if (!q) return NPOS;
                if (std::memcmp(q + 1, s + 1, len - 1) == 0) return static_cast<size_t>(q - p);
            }
            return NPOS;
        }
        for (size_t i = from; i + len <= hi; ++i)
            if (at(i) == c0 && lit(i, s, len)) return i;
        return NPOS;
    }
    // `\s*` from i.
    size_t skip_space(size_t i) const {
        while (i < hi && pattern_space(at(i))) ++i;
        return i;
    }
    size_t skip_digits(size_t i) const {
        while (i < hi && digit(at(i))) ++i;
        return i;
    }

    // Markers: "literal" followed by a line end; returns the position after it, NPOS when it does not fit.
    size_t marker_le(size_t i, const char* s) const {
        size_t len = std::strlen(s);
        if (!lit(i, s, len)) return NPOS;
        size_t l = le_at(i + len);
        return l ? i + len + l : NPOS;
    }
    // A line end at i directly followed by the markers `s...` each followed by a line end (the last
    // one's line end only when `final_le`); returns the position after the whole, NPOS when none fits.
    size_t closing(size_t i, std::initializer_list<const char*> markers, bool final_le) const {
        size_t l = le_at(i);
        if (!l) return NPOS;
        i += l;
        size_t k = 0, count = markers.size();
        for (const char* s : markers) {
            ++k;
            size_t len = std::strlen(s);
            if (!lit(i, s, len)) return NPOS;
            i += len;
            if (k < count || final_le) {
                size_t e = le_at(i);
                if (!e) return NPOS;
                i += e;
            }
        }
        return i;
    }
    // Lazy body from `from`: the first position c >= from where `closing(c, markers)` fits; returns c
    // and the end of the closing in `end`, NPOS when there is none.
    // `search` (at least `from`) is where the search for the first marker starts.
    size_t lazy(size_t from, std::initializer_list<const char*> markers, bool final_le, size_t& end,
                size_t search = 0) const {
        const char* first = *markers.begin();
        size_t len = std::strlen(first);
        for (size_t t = search > from ? search : from; (t = find(t, first, len)) != NPOS; ++t) {
            size_t c = le_ending_at(t);
            if (c == NPOS || c < from) continue;
            size_t e = closing(c, markers, final_le);
            if (e != NPOS) {
                end = e;
                return c;
            }
        }
        return NPOS;
    }

    // ---- lines, fields and numbers ----------------------------------------------------------

    template <class F>
    void lines(Span s, F&& each) const {
        size_t i = s.b;
        while (i < s.e) {
            size_t j = i;
            while (j < s.e && !line_break(at(j))) ++j;
            each(Span{i, j});
            if (j >= s.e) break;
            i = j + ((at(j) == '\r' && j + 1 < s.e && at(j + 1) == '\n') ? 2 : 1);
        }
    }
    size_t field_end(size_t i, size_t e) const {
        while (i < e && !field_space(at(i))) ++i;
        return i;
    }
    // The fields of the line that starts at i (a line ends at a line boundary or at e): read(j, e)
    // takes each of the first `limit` fields, from its start j, and returns its end; moves i past
    // the line's end and returns the line's count of fields. Line boundaries are white space, so
    // that no field crosses one.
    template <class F>
    uint32_t line_fields(size_t& i, size_t e, uint32_t limit, F&& read) const {
        uint32_t count = 0;
        while (i < e) {
            uint32_t c = at(i);
            if (field_space(c)) {
                ++i;
                if (line_break(c)) {
                    if (c == '\r' && i < e && at(i) == '\n') ++i;
                    break;
                }
                continue;
            }
            i = count < limit ? read(i, e) : field_end(i + 1, e);
            ++count;
        }
        return count;
    }

    // Python's float() of the plain ASCII decimal number that starts at b: reads its form (sign,
    // digits, point, digits, exponent) up to e and sets `stop` where the form ends; true when the
    // form is complete and v holds its value, false for anything that Python then reads. Both ways
    // round correctly: a mantissa of up to 19 digits and at most 2**53 with a power of ten up to
    // 22 is an exact quotient or product of two doubles (one rounding); other numbers go through
    // from_chars.
    bool decimal(size_t b, size_t e, double& v, size_t& stop) const {
        size_t k = b;
        bool negative = false;
        if (k < e && (at(k) == '+' || at(k) == '-')) negative = at(k++) == '-';
        uint64_t m = 0;  // wraps past 19 digits, which then go through from_chars
        size_t from = k;
        digits(k, e, m);
        size_t int_digits = k - from, frac_digits = 0;
        if (k < e && at(k) == '.') {
            from = ++k;
            digits(k, e, m);
            frac_digits = k - from;
        }
        stop = k;
        if (int_digits + frac_digits == 0) return false;
        long exponent = 0;
        if (k < e && (at(k) == 'e' || at(k) == 'E')) {
            ++k;
            bool minus = false;
            if (k < e && (at(k) == '+' || at(k) == '-')) minus = at(k++) == '-';
            from = k;
            for (uint32_t c; k < e && (c = at(k)) >= '0' && c <= '9'; ++k)
                if (exponent < 100000) exponent = exponent * 10 + (c - '0');
            stop = k;
            if (k == from) return false;
            if (minus) exponent = -exponent;
        }
        long power = exponent - static_cast<long>(frac_digits);
        if (int_digits + frac_digits <= 19 && m <= (uint64_t(1) << 53) && power >= -22 && power <= 22) {
            double x = static_cast<double>(m);
            x = power < 0 ? x / POW10[-power] : x * POW10[power];
            v = negative ? -x : x;
            return true;
        }
        return exact(b, k, v);
    }
    // The decimal digits from k on, appended to m.
    void digits(size_t& k, size_t e, uint64_t& m) const {
        for (uint32_t c; k < e && (c = at(k)) >= '0' && c <= '9'; ++k) m = m * 10 + (c - '0');
    }
    // The digits of [b, k) that the exact way does not take, read by from_chars.
    __attribute__((noinline)) bool exact(size_t b, size_t k, double& v) const {
        if (k - b > 60) return false;
        char buf[64];
        size_t n = 0;
        for (size_t i = b; i < k; ++i)
            if (at(i) != '+') buf[n++] = static_cast<char>(at(i));
        auto r = std::from_chars(buf, buf + n, v);
        return r.ec == std::errc() && r.ptr == buf + n;
    }
    // The same for a whole text, float()'s white space around it allowed.
    bool fast_float(Span s, double& v) const {
        size_t b = s.b, e = s.e;
        while (b < e && number_space(at(b))) ++b;
        while (e > b && number_space(at(e - 1))) --e;
        size_t stop = b;
        return decimal(b, e, v, stop) && stop == e;
    }
    // Reads the field that starts at i as a float; returns the field's end.
    size_t float_field(Numbers& nums, size_t i, size_t e) const {
        double v = 0;
        size_t j = i;
        bool fast = decimal(i, e, v, j);
        if (j < e && !field_space(at(j))) {
            fast = false;
            j = field_end(j, e);
        }
        size_t idx = nums.floats.size();
        if (!fast) nums.slow_floats.emplace(idx, Span{i, j});
        nums.floats.push_back(fast ? v : 0.0);
        return j;
    }
    bool fast_int(Span s, long long& v) const {
        size_t b = s.b, e = s.e;
        while (b < e && number_space(at(b))) ++b;
        while (e > b && number_space(at(e - 1))) --e;
        bool negative = false;
        if (b < e && (at(b) == '+' || at(b) == '-')) negative = at(b++) == '-';
        if (e - b == 0 || e - b > 18) return false;
        long long x = 0;
        for (size_t k = b; k < e; ++k) {
            if (at(k) < '0' || at(k) > '9') return false;
            x = x * 10 + (at(k) - '0');
        }
        v = negative ? -x : x;
        return true;
    }
    size_t add_float(Numbers& nums, Span s) const {
        double v = 0;
        size_t idx = nums.floats.size();
        if (!fast_float(s, v)) nums.slow_floats.emplace(idx, s);
        nums.floats.push_back(v);
        return idx;
    }
    size_t add_int(Numbers& nums, Span s) const {
        long long v = 0;
        size_t idx = nums.ints.size();
        if (!fast_int(s, v)) nums.slow_ints.emplace(idx, s);
        nums.ints.push_back(v);
        return idx;
    }
    // Rows of the body, each with its first `limit` fields read as floats.
    void table(Span body, uint32_t limit, Numbers& nums, Table& out) const {
        for (size_t i = body.b; i < body.e;) {
            out.first.push_back(nums.floats.size());
            uint32_t count = line_fields(i, body.e, limit, [&](size_t j, size_t e) { return float_field(nums, j, e); });
            out.fields.push_back(count);
            out.len.push_back(count < limit ? count : limit);
        }
    }
    void header_lines(Span s, std::vector<Span>& out, bool drop_first) const {
        bool first = true;
        lines(s, [&](Span line) {
            if (!(drop_first && first)) out.push_back(line);
            first = false;
        });
    }
    void whole_lines(Span s, Numbers& nums, std::vector<size_t>& out) const {
        bool first = true;
        lines(s, [&](Span line) {
            if (!first) out.push_back(add_float(nums, line));
            first = false;
        });
    }

    // ---- the patterns ------------------------------------------------------------------------

    // The opening of a block: the first "<marker>" followed by a line end; its start and its end.
    bool opening(size_t from, const char* open, Span& at) const {
        size_t len = std::strlen(open);
        for (size_t i = from; (i = find(i, open, len)) != NPOS; ++i) {
            size_t d = marker_le(i, open);
            if (d == NPOS) continue;
            at = Span{i, d};
            return true;
        }
        return false;
    }

    // "<marker>" line end, body, line end "<end marker>" [line end]: the first opening decides.
    bool simple_block(size_t from, const char* open, const char* close, bool final_le, Span& body, Span& whole) const {
        Span at;
        if (!opening(from, open, at)) return false;
        size_t end = 0, c = lazy(at.e, {close}, final_le, end);
        if (c == NPOS) return false;
        body = Span{at.e, c};
        whole = Span{at.b, end};
        return true;
    }

    // lazy(from, {close}, false, end) searched window by window: a match that a window holds whole
    // is the one that the whole region gives. The text from `passed_from` on goes to `passed` in
    // consecutive spans, each once the search has read it (while it is in the cache), up to the end.
    template <class F>
    size_t lazy_by_windows(size_t from, const char* close, size_t& end, size_t passed_from, F&& passed) const {
        constexpr size_t WINDOW = size_t(1) << 18;
        size_t len = std::strlen(close);
        for (size_t search = from;;) {
            size_t top = hi - search > WINDOW ? search + WINDOW : hi;
            size_t c = Scanner{p, lo, top}.lazy(from, {close}, false, end, search);
            if (c != NPOS) {
                passed(passed_from, end);
                return c;
            }
            if (top == hi) return NPOS;
            passed(passed_from, top);
            passed_from = top;
            search = top - len + 1;  // a match that this window cut
        }
    }

    // "<open1>" LE "<open2>" LE headers LE "<middle...>" ...: the opening with a column indication.
    size_t column_opening(const char* open) const {
        size_t len = std::strlen(open);
        for (size_t i = lo; (i = find(i, open, len)) != NPOS; ++i) {
            size_t d = marker_le(i, open);
            if (d == NPOS) continue;
            size_t h = marker_le(d, "[Column Indication]");
            if (h != NPOS) return h;
        }
        return NPOS;
    }

    // `\s*[0-9]+\s+=\s+Depth step count` and a line end, from i.
    size_t depth_count_line(size_t i) const {
        i = skip_space(i);
        size_t j = i;
        while (j < hi && at(j) >= '0' && at(j) <= '9') ++j;
        if (j == i) return NPOS;
        size_t k = skip_space(j);
        if (k == j || k >= hi || at(k) != '=') return NPOS;
        size_t m = skip_space(k + 1);
        if (m == k + 1) return NPOS;
        return marker_le(m, "Depth step count");
    }

    void stresses(Vertical& v) const {
        size_t h0 = column_opening("[Stresses]");
        if (h0 == NPOS) return;
        const char* mid = "[End of Column Indication]";
        size_t len = std::strlen(mid);
        for (size_t t = h0; (t = find(t, mid, len)) != NPOS; ++t) {
            size_t c = le_ending_at(t);
            if (c == NPOS || c < h0) continue;
            size_t e = closing(c, {mid, "[Stress Data]"}, true);
            if (e == NPOS) continue;
            size_t d0 = depth_count_line(e);
            if (d0 == NPOS) continue;
            size_t end = 0, c2 = lazy(d0, {"[End of Stress Data]", "[End of Stresses]"}, false, end);
            if (c2 == NPOS) return;
            header_lines(Span{h0, c}, v.stress_headers, false);
            table(Span{d0, c2}, static_cast<uint32_t>(v.stress_headers.size()), v.numbers, v.stress_rows);
            return;
        }
    }

    // `\s+=\s+` from i, then `words` with single white-space characters between them; returns the end.
    size_t equals_words(size_t i, std::initializer_list<const char*> words) const {
        size_t k = skip_space(i);
        if (k == i || k >= hi || at(k) != '=') return NPOS;
        size_t m = skip_space(k + 1);
        if (m == k + 1) return NPOS;
        bool first = true;
        for (const char* w : words) {
            if (!first) {
                if (m >= hi || !pattern_space(at(m))) return NPOS;
                ++m;
            }
            first = false;
            size_t len = std::strlen(w);
            if (!lit(m, w, len)) return NPOS;
            m += len;
        }
        return m;
    }

    void time_settlement(Vertical& v) const {
        const char* open = "[Time-Settlement per Load]";
        size_t len = std::strlen(open);
        for (size_t i = lo; (i = find(i, open, len)) != NPOS; ++i) {
            size_t d = marker_le(i, open);
            if (d == NPOS) continue;
            size_t a = skip_space(d), b = skip_digits(a);
            if (b == a) continue;
            size_t w = equals_words(b, {"Time", "step", "count"});
            if (w == NPOS) continue;
            size_t w_end = skip_space(w);
            bool has_le = false;
            for (size_t k = w; k < w_end; ++k) has_le = has_le || le_at(k);
            size_t a2 = w_end, b2 = skip_digits(a2);
            if (!has_le || b2 == a2) continue;
            size_t w2 = equals_words(b2, {"Load", "step", "count"});
            if (w2 == NPOS) continue;
            size_t w2_end = skip_space(w2);
            // The line ends of the white space after "count": the body starts after the last one, or
            // (empty) after the one before it when the closing marker follows directly.
            size_t last = NPOS, before_last = NPOS;
            for (size_t k = w2; k < w2_end;) {
                size_t l = le_at(k);
                if (l) {
                    before_last = last;
                    last = k;
                    k += l;
                } else {
                    ++k;
                }
            }
            if (last == NPOS) continue;
            const char* close = "[End of Time-Settlement per Load]";
            size_t end = 0, data = last + le_at(last), c = lazy(data, {close}, false, end);
            if (c == NPOS) {
                if (before_last == NPOS || data != w2_end || !lit(w2_end, close, std::strlen(close))) return;
                data = before_last + le_at(before_last);
                c = last;
            }
            v.time_settlement = true;
            v.time_step_count = add_int(v.numbers, Span{a, b});
            v.load_step_count = add_int(v.numbers, Span{a2, b2});
            table(Span{data, c}, UINT32_MAX, v.numbers, v.time_settlement_rows);
            return;
        }
    }

    void time_dependent(Vertical& v) const {
        size_t h0 = column_opening("[Time-dependent Data]");
        if (h0 == NPOS) return;
        size_t d0 = 0, c = lazy(h0, {"[End of Column Indication]"}, true, d0);
        if (c == NPOS) return;
        size_t end = 0, c2 = lazy(d0, {"[End of Time dependent Data]"}, false, end);
        if (c2 == NPOS) return;
        header_lines(Span{h0, c}, v.time_headers, false);
        uint32_t columns = static_cast<uint32_t>(v.time_headers.size());
        // The time blocks of the body.
        Scanner body{p, d0, c2};
        const char* open = "[Vertical Data at Time]";
        size_t len = std::strlen(open);
        for (size_t i = d0; (i = body.find(i, open, len)) != NPOS;) {
            size_t d = body.marker_le(i, open);
            size_t a = d == NPOS ? NPOS : body.skip_space(d);
            size_t b = a == NPOS ? NPOS : body.skip_digits(a);
            size_t w = NPOS;
            if (b != NPOS && b > a && b < c2 && body.at(b) == '.') {
                size_t f = body.skip_digits(b + 1);
                if (f > b + 1) {
                    w = body.equals_words(f, {"Time", "in", "days"});
                    if (w != NPOS) {
                        size_t l = body.le_at(w);
                        w = l ? w + l : NPOS;
                    }
                    b = f;
                }
            }
            if (w == NPOS) {
                ++i;
                continue;
            }
            size_t bend = 0, bc = body.lazy(w, {"[End of Vertical Data at Time]"}, false, bend);
            if (bc == NPOS) return;
            TimeBlock block;
            block.time = add_float(v.numbers, Span{a, b});
            table(Span{w, bc}, columns, v.numbers, block.rows);
            v.time_blocks.push_back(std::move(block));
            i = bend;
        }
    }

    // Co-ordinate lines: `(?P<coordinate>.*?)\s+=\s+ (?P<axes>[X|Z])\sco-ordinate`, within one line.
    void coordinates(Vertical& v) const {
        size_t pos = lo, run_start = NPOS, run_end = NPOS;
        size_t tail_end = NPOS;
        uint32_t tail_axis = 0;
        bool tail_known = false;
        // The tail after a white-space run [a, b): "=", white space ending in a space, the axis, one
        // white-space character, "co-ordinate".
        auto tail = [&](size_t b, size_t& end, uint32_t& axis) {
            if (b >= hi || at(b) != '=') return false;
            size_t r = skip_space(b + 1);
            if (r - (b + 1) < 2 || at(r - 1) != ' ' || r >= hi) return false;
            uint32_t c = at(r);
            if (c != 'X' && c != '|' && c != 'Z') return false;
            if (r + 1 >= hi || !pattern_space(at(r + 1)) || !lit(r + 2, "co-ordinate", 11)) return false;
            end = r + 13;
            axis = c;
            return true;
        };
        // Where a match could start that ends in the "co-ordinate" at w: at the white space before
        // the "=" of a well-formed tail; at w itself when there is none.
        auto earliest_start = [&](size_t w) {
            if (w < lo + 2) return w;
            size_t r = w - 2;
            uint32_t c = at(r);
            if ((c != 'X' && c != '|' && c != 'Z') || !pattern_space(at(w - 1))) return w;
            size_t q = r;
            while (q > lo && pattern_space(at(q - 1))) --q;
            if (r - q < 2 || at(r - 1) != ' ' || q == lo || at(q - 1) != '=') return w;
            size_t b = q - 1, start = b;
            while (start > lo && pattern_space(at(start - 1))) --start;
            return start < b ? start : w;
        };
        // Every match ends in "co-ordinate", and one that starts before such a word w ends in w (the
        // tail between holds white space, "=" and the axis only): the lines that end before the
        // earliest start for the next word hold no match and are skipped.
        size_t word = NPOS;
        // The end of the line that holds pos: kept across the matches of one line, so that a line
        // of many matches is read once.
        size_t line_end = NPOS;
        while (pos < hi) {
            if (word == NPOS || word < pos) {
                word = find(pos, "co-ordinate", 11);
                if (word == NPOS) break;
                size_t k = earliest_start(word);
                while (k > pos && at(k - 1) != '\n' && at(k - 1) != '\r') --k;
                if (k > pos) pos = k;
            }
            if (line_end == NPOS || line_end < pos) {
                line_end = pos;
                while (line_end < hi && at(line_end) != '\n' && at(line_end) != '\r') ++line_end;
            }
            bool matched = false;
            for (size_t i = pos; i <= line_end && i < hi;) {
                if (!pattern_space(at(i))) {
                    ++i;
                    continue;
                }
                size_t b;
                if (run_start != NPOS && i >= run_start && i < run_end) {
                    b = run_end;
                } else {
                    run_start = i;
                    run_end = b = skip_space(i);
                    tail_known = false;
                }
                if (!tail_known) {
                    tail_known = true;
                    if (!tail(b, tail_end, tail_axis)) tail_end = NPOS;
                }
                if (tail_end != NPOS) {
                    uint32_t axis = tail_axis;
                    if (axis >= 'A' && axis <= 'Z') axis += 'a' - 'A';
                    v.coordinates.emplace_back(axis, add_float(v.numbers, Span{pos, i}));
                    pos = tail_end;
                    matched = true;
                    break;
                }
                i = b;
            }
            if (matched) continue;
            if (line_end >= hi) break;
            pos = line_end + ((at(line_end) == '\r' && line_end + 1 < hi && at(line_end + 1) == '\n') ? 2 : 1);
        }
    }

    void vertical(Vertical& v) const {
        coordinates(v);
        stresses(v);
        time_settlement(v);
        time_dependent(v);
        Span body, whole;
        if (simple_block(lo, "[Depths]", "[End of Depths]", true, body, whole)) whole_lines(body, v.numbers, v.depths);
        if (simple_block(lo, "[Leakages]", "[End of Leakages]", true, body, whole))
            whole_lines(body, v.numbers, v.leakages);
        if (simple_block(lo, "[Drained Layers]", "[End of Drained Layers]", true, body, whole))
            whole_lines(body, v.numbers, v.drained_layers);
    }

    void residual(ResidualTable& r) const {
        size_t h0 = column_opening("[RESIDUAL SETTLEMENTS]");
        if (h0 == NPOS) return;
        size_t g0 = 0, c1 = lazy(h0, {"[End of Column Indication]", "[DATA COUNT]"}, true, g0);
        if (c1 == NPOS) return;
        size_t d0 = 0, c2 = lazy(g0, {"[END OF DATA COUNT]", "[RESIDUAL SETTLEMENT DATA]"}, true, d0);
        if (c2 == NPOS) return;
        size_t end = 0, c3 = lazy(d0, {"[END OF RESIDUAL SETTLEMENT DATA]"}, false, end);
        if (c3 == NPOS) return;
        r.found = true;
        header_lines(Span{h0, c1}, r.headers, true);
        r.data = Span{d0, c3};
    }

    void residual_rows(Span data, size_t& i, size_t max_rows, uint32_t titles, ResidualRows& r) const {
        for (size_t row = 0; row < max_rows && i < data.e; ++row) {
            r.rows.first.push_back(r.numbers.floats.size());
            bool first = true;
            uint32_t count = line_fields(i, data.e, titles + 1, [&](size_t j, size_t e) {
                if (!first) return float_field(r.numbers, j, e);
                first = false;
                size_t end = field_end(j + 1, e);
                r.vertical_number.push_back(add_int(r.numbers, Span{j, end}));
                return end;
            });
            if (count == 0) r.vertical_number.push_back(0);
            r.rows.fields.push_back(count);
            uint32_t values = count ? count - 1 : 0;
            r.rows.len.push_back(values < titles ? values : titles);
        }
        if (i >= data.e) i = data.e;
    }
};

template <class F>
auto dispatch(const Text& t, size_t lo, size_t hi, F&& f) {
    switch (t.kind) {
        case PyUnicode_1BYTE_KIND:
            return f(Scanner<Py_UCS1>{static_cast<const Py_UCS1*>(t.data), lo, hi});
        case PyUnicode_2BYTE_KIND:
            return f(Scanner<Py_UCS2>{static_cast<const Py_UCS2*>(t.data), lo, hi});
        default:
            return f(Scanner<Py_UCS4>{static_cast<const Py_UCS4*>(t.data), lo, hi});
    }
}

}  // namespace

bool find_results_opening(const Text& t, Span& opening) {
    return dispatch(t, 0, t.n, [&](const auto& s) { return s.opening(0, "[Results]", opening); });
}

size_t find_results_end(const Text& t, Span opening, const std::function<void(size_t, size_t)>& passed) {
    return dispatch(t, 0, t.n, [&](const auto& s) {
        size_t end = 0;
        return s.lazy_by_windows(opening.e, "[End of Results]", end, opening.b, passed) == NPOS ? NPOS : end;
    });
}

bool find_file_name(const Text& t, Span& path) {
    return dispatch(t, 0, t.n, [&](const auto& s) {
        for (size_t i = 0; (i = s.find(i, "FILENAME", 8)) != NPOS; ++i) {
            size_t w = s.skip_space(i + 8);
            if (w == i + 8 || !s.lit(w, ": ", 2)) continue;
            size_t b = w + 2, e = b;
            while (e < t.n && s.at(e) != '\n' && s.at(e) != '\r') ++e;
            if (e >= t.n) return false;
            path = Span{b, e};
            return true;
        }
        return false;
    });
}

void find_verticals(const Text& t, size_t lo, size_t hi, std::vector<Span>& blocks) {
    dispatch(t, lo, hi, [&](const auto& s) {
        size_t pos = lo;
        Span body, whole;
        while (s.simple_block(pos, "[Vertical]", "[End of Vertical]", false, body, whole)) {
            blocks.push_back(whole);
            pos = whole.e;
        }
        return 0;
    });
}

void scan_vertical(const Text& t, size_t lo, size_t hi, Vertical& out) {
    dispatch(t, lo, hi, [&](const auto& s) {
        s.vertical(out);
        return 0;
    });
}

void find_residual(const Text& t, size_t lo, size_t hi, ResidualTable& out) {
    dispatch(t, lo, hi, [&](const auto& s) {
        s.residual(out);
        return 0;
    });
}

void scan_residual_rows(const Text& t, Span data, size_t& pos, size_t max_rows, uint32_t titles, ResidualRows& out) {
    out.rows.first.clear();
    out.rows.len.clear();
    out.rows.fields.clear();
    out.vertical_number.clear();
    out.numbers.floats.clear();
    out.numbers.ints.clear();
    out.numbers.slow_floats.clear();
    out.numbers.slow_ints.clear();
    dispatch(t, data.b, data.e, [&](const auto& s) {
        s.residual_rows(data, pos, max_rows, titles, out);
        return 0;
    });
}

}  // namespace sld
}  // namespace tovrel
