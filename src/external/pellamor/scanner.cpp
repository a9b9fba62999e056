// One-pass readers of the pile program's text output (see scanner.h).
//
// Each reader gives the results of the output's patterns under their own rules: the leftmost
// match, the next search from the end of the previous match, and a candidate without its
// closing marker dropped with the search resumed after its "[". Where a pattern could
// backtrack, the structure of the blocks makes the outcome depend on a few positions only,
// which the readers look up in tables built in one pass, so the time stays linear in the text.
#include "scanner.h"

#include <Python.h>  // Py_UNICODE_ISSPACE / ISDECIMAL: table lookups that need no GIL

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pellamor {
namespace scan {
namespace {

template <class C>
struct Scanner {
    Scanner(const C* s, size_t n) : s(s), n(n) {}
    const C* s;
    size_t n;

    uint32_t at(size_t i) const { return static_cast<uint32_t>(s[i]); }
    static bool eol_char(uint32_t c) { return c == '\r' || c == '\n'; }
    static bool space(uint32_t c) { return Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(c)); }
    static bool digit(uint32_t c) { return Py_UNICODE_ISDECIMAL(static_cast<Py_UCS4>(c)); }

    // Length of the line end that starts at i (0 when none); a LF after a CR belongs to it.
    size_t eol(size_t i) const {
        if (i >= n) return 0;
        uint32_t c = at(i);
        if (c == '\r') return (i + 1 < n && at(i + 1) == '\n') ? 2 : 1;
        if (c == '\n') return (i > 0 && at(i - 1) == '\r') ? 0 : 1;
        return 0;
    }
    // Length of the line end that ends right before m (0 when none).
    size_t eol_before(size_t m) const {
        if (m >= 2 && at(m - 2) == '\r' && at(m - 1) == '\n') return 2;
        if (m >= 1 && eol_char(at(m - 1))) return (at(m - 1) == '\r' && m < n && at(m) == '\n') ? 0 : 1;
        return 0;
    }
    size_t line_end(size_t i) const {
        while (i < n && !eol_char(at(i))) ++i;
        return i;
    }
    bool lit(size_t i, const char* text, size_t len) const {
        if (i > n || len > n - i) return false;
        for (size_t k = 0; k < len; ++k)
            if (at(i + k) != static_cast<unsigned char>(text[k])) return false;
        return true;
    }
    bool lit(size_t i, std::string_view text) const { return lit(i, text.data(), text.size()); }
    bool same(size_t a, size_t b, size_t len) const {
        for (size_t k = 0; k < len; ++k)
            if (s[a + k] != s[b + k]) return false;
        return true;
    }
    size_t next_char(uint32_t c, size_t from) const {
        if (from >= n) return npos;
        if (sizeof(C) == 1) {
            const void* hit = std::memchr(s + from, static_cast<int>(c), n - from);
            return hit ? static_cast<size_t>(static_cast<const C*>(hit) - s) : npos;
        }
        for (size_t i = from; i < n; ++i)
            if (at(i) == c) return i;
        return npos;
    }
    size_t find(std::string_view text, size_t from) const {
        for (size_t i = next_char(static_cast<unsigned char>(text[0]), from); i != npos;
             i = next_char(static_cast<unsigned char>(text[0]), i + 1))
            if (lit(i, text)) return i;
        return npos;
    }
    size_t skip_space(size_t i) const {
        while (i < n && space(at(i))) ++i;
        return i;
    }
    // `lit` followed by a line end; returns the position after both, or npos.
    size_t lit_eol(size_t i, std::string_view text) const {
        if (!lit(i, text)) return npos;
        size_t e = eol(i + text.size());
        return e ? i + text.size() + e : npos;
    }

    // ---- single blocks ------------------------------------------------------------------

    bool version(Span& v) const {
        static constexpr std::string_view open = "[VERSION EXTERNALS]", close = "[END OF VERSION EXTERNALS]";
        for (size_t p = find(open, 0); p != npos; p = find(open, p + 1)) {
            size_t q = lit_eol(p, open);
            // "DAZAvivedorudEvev.dll=": the "." of the pattern is any character but a line end.
            if (q == npos || !lit(q, "DAZAvivedorudEvev", 17) || q + 17 >= n || eol_char(at(q + 17)) ||
                !lit(q + 18, "dll=", 4))
                continue;
            size_t b = q + 22, end = line_end(b), e = eol(end);
            if (e && lit(end + e, close)) {
                v = {b, end};
                return true;
            }
        }
        return false;
    }

    bool model(Span& type, Span& name) const {
        static constexpr std::string_view open = "[MODEL]", close = "[END OF MODEL]";
        for (size_t p = find(open, 0); p != npos; p = find(open, p + 1)) {
            size_t q = lit_eol(p, open);
            if (q == npos || q >= n || !digit(at(q)) || !lit(q + 1, " : Model = ", 11)) continue;
            size_t b = q + 12, end = line_end(b), e = eol(end);
            if (e && lit(end + e, close)) {
                type = {q, q + 1};
                name = {b, end};
                return true;
            }
        }
        return false;
    }

    // \s+ (\d) <text> ( = )? EOL, from q; returns the position after it, or npos.
    size_t calculation_line(size_t q, const char* text, size_t len, Span& value) const {
        size_t w = skip_space(q);
        if (w == q || w >= n || !digit(at(w)) || !lit(w + 1, text, len)) return npos;
        value = {w, w + 1};
        q = w + 1 + len;
        if (lit(q, " = ", 3)) q += 3;
        size_t e = eol(q);
        return e ? q + e : npos;
    }

    bool calculation_type(Span& main, Span& sub) const {
        static constexpr std::string_view open = "[CALCULATIONTYPE]", close = "[END OF CALCULATIONTYPE]";
        for (size_t p = find(open, 0); p != npos; p = find(open, p + 1)) {
            size_t q = lit_eol(p, open);
            if (q == npos) continue;
            q = calculation_line(q, " : Main calculationtype", 23, main);
            if (q == npos) continue;
            q = calculation_line(q, " : Sub calculationtype", 22, sub);
            if (q != npos && lit(q, close)) return true;
        }
        return false;
    }

    // ---- blocks with the shortest data between two markers -------------------------------

    // Closing markers in text order, each valid when a line end stands right before it; the
    // cursor only moves forward, since the data of later candidates starts later.
    struct Closer {
        const Scanner& sc;
        std::string_view marker;
        bool dump;  // "[END OF DUMPFILE" followed by "]" or " OUTPUT]"
        size_t next = 0;

        // The first valid closing whose data end is at or after s0: data end and match end.
        bool first(size_t s0, size_t& d, size_t& end) {
            while (next != npos) {
                size_t m = sc.find(marker, next);
                if (m == npos) {
                    next = npos;
                    break;
                }
                size_t k = sc.eol_before(m), after = m + marker.size();
                if (dump) {
                    if (sc.lit(after, "]", 1))
                        after += 1;
                    else if (sc.lit(after, " OUTPUT]", 8))
                        after += 8;
                    else
                        k = 0;
                }
                if (k && m - k >= s0) {
                    next = m;
                    d = m - k;
                    end = after;
                    return true;
                }
                next = m + 1;
            }
            return false;
        }
    };

    struct BlockSearch {
        const Scanner& sc;
        std::string_view open;
        Closer closer;
        BlockSearch(const Scanner& s, std::string_view o, std::string_view c, bool dump = false)
            : sc(s), open(o), closer{s, c, dump} {}

        bool next(size_t from, size_t& start, Span& data, size_t& end) {
            for (size_t p = sc.find(open, from); p != npos; p = sc.find(open, p + 1)) {
                size_t s0 = sc.lit_eol(p, open);
                if (s0 == npos) continue;
                size_t d;
                if (!closer.first(s0, d, end)) return false;  // no closing after this: none later either
                start = p;
                data = {s0, d};
                return true;
            }
            return false;
        }
    };

    bool output(Span& data) const {
        static constexpr std::string_view open = "[END OF INPUT DATA]";
        Closer closer{*this, "[END OF DUMPFILE", true};
        for (size_t p = find(open, 0); p != npos; p = find(open, p + 1)) {
            size_t q = lit_eol(p, open);
            if (q == npos || !lit(q, "[DUMPFILE", 9)) continue;
            q += 9;
            if (lit(q, " OUTPUT", 7)) q += 7;
            if (!lit(q, "]", 1)) continue;
            size_t e = eol(q + 1);
            if (!e) continue;
            size_t s0 = q + 1 + e, d, end;
            if (!closer.first(s0, d, end)) return false;
            data = {s0, d};
            return true;
        }
        return false;
    }

    // ---- version 19 table blocks ------------------------------------------------------------

    struct TableHead {
        size_t h, c0;  // closing "]" of the name, start of the column part
    };
    struct TableColEnd {
        size_t d, s0;  // end of the column part, start of the data part
    };
    struct TableTail {
        size_t e, r;  // end of the data part, start of the closing name
    };
    // The marks of the table blocks, each list in text order: every "[" (a name may open at any),
    // the "[TABLE]" lines after a name, the "[END OF COLUMN INDICATION]" lines before "[DATA]", and
    // the "[END OF DATA]" lines before "[END OF TABLE]" and the "[END OF " of the closing name.
    struct TableMarks {
        std::vector<TableHead> heads;
        std::vector<TableColEnd> colends;
        std::vector<TableTail> tails;
        std::vector<size_t> brackets;
    };

    TableMarks table_marks() const {
        static constexpr std::string_view TABLE = "[TABLE]", COLS = "[COLUMN INDICATION]",
                                          END_COLS = "[END OF COLUMN INDICATION]", DATA = "[DATA]",
                                          END_DATA = "[END OF DATA]", END_TABLE = "[END OF TABLE]", END_OF = "[END OF ";
        TableMarks marks;
        for (size_t m = next_char('[', 0); m != npos; m = next_char('[', m + 1)) {
            marks.brackets.push_back(m);
            size_t k = eol_before(m);
            if (lit(m, TABLE)) {
                size_t q = lit_eol(m, TABLE);
                if (k && m >= k + 1 && at(m - k - 1) == ']' && q != npos) {
                    size_t c0 = lit_eol(q, COLS);
                    if (c0 != npos) marks.heads.push_back({m - k - 1, c0});
                }
            } else if (lit(m, END_COLS)) {
                size_t q = lit_eol(m, END_COLS);
                if (k && q != npos) {
                    size_t s0 = lit_eol(q, DATA);
                    if (s0 != npos) marks.colends.push_back({m - k, s0});
                }
            } else if (lit(m, END_DATA)) {
                size_t q = lit_eol(m, END_DATA);
                if (k && q != npos) {
                    q = lit_eol(q, END_TABLE);
                    if (q != npos && lit(q, END_OF)) marks.tails.push_back({m - k, q + END_OF.size()});
                }
            }
        }
        return marks;
    }

    // Hashes of the line content from each position to its line end, built right to left over
    // the lines that hold a position (the others are not read); positions are increasing.
    std::vector<uint64_t> suffix_hashes(const std::vector<size_t>& positions) const {
        const uint64_t B = 1000003;
        std::vector<uint64_t> hs(positions.size());
        uint64_t hash = 0;  // of [i, the end of i's line)
        size_t i = n;
        for (size_t idx = positions.size(); idx-- > 0;) {
            size_t target = positions[idx], stop = target;
            while (stop < i && !eol_char(at(stop))) ++stop;
            if (stop < i) {  // a line of its own: its end starts the hash
                hash = 0;
                i = stop;
            }
            while (i > target) hash = hash * B + at(--i) + 1;
            hs[idx] = hash;
        }
        return hs;
    }

    // The table blocks found so far and what is needed to find the next: the marks, the closing
    // names that repeat the rest of a line (by hash: Le == P), and where the next name may open.
    struct TableSearch {
        const TableMarks& marks;
        std::vector<uint64_t> name_hash;
        std::unordered_map<uint64_t, std::vector<uint32_t>> by_line;
        std::vector<TableBlock> out;
        size_t pos = 0;
    };

    // Name text [p+1, h) closed at tail t: "[END OF " name "]" EOL; `end` is past that line.
    bool table_closes(size_t p, size_t h, const TableTail& t, size_t& end) const {
        size_t len = h - p - 1;
        if (t.r + len >= n || !same(p + 1, t.r, len) || at(t.r + len) != ']') return false;
        size_t e = eol(t.r + len + 1);
        if (!e) return false;
        end = t.r + len + 1 + e;
        return true;
    }

    // How far the text after the "[" at p is repeated by one of the candidate closing names.
    size_t table_name_reach(size_t p, size_t line_stop, const TableSearch& ts,
                            const std::vector<uint32_t>& cands) const {
        size_t reach = line_stop;
        for (uint32_t ci : cands) {
            const TableTail& t = ts.marks.tails[ci];
            size_t l = 0;
            while (t.r + l < n && p + 1 + l < t.r && s[p + 1 + l] == s[t.r + l]) ++l;
            reach = std::max(reach, p + 1 + l);
        }
        return reach;
    }

    // The first table block whose name opens at the "[" at p, in text order of the name ends:
    // first on the opening line, then beyond it as far as some closing line repeats the text
    // after the "[". Appends it and moves the search past it.
    void table_at(size_t p, const std::vector<uint32_t>& cands, TableSearch& ts) const {
        const TableMarks& mk = ts.marks;
        size_t line_stop = line_end(p + 1), reach = line_stop;
        bool reach_known = false;
        for (auto hd = head_at_or_after(mk, p + 1); hd != mk.heads.end(); ++hd) {
            if (hd->h >= line_stop) {
                if (!reach_known) {
                    reach = table_name_reach(p, line_stop, ts, cands);
                    reach_known = true;
                }
                if (hd->h > reach) return;
            }
            auto ce = std::lower_bound(mk.colends.begin(), mk.colends.end(), hd->c0,
                                       [](const TableColEnd& a, size_t v) { return a.d < v; });
            if (ce == mk.colends.end()) return;
            size_t s0 = ce->s0, end = 0;
            auto first = std::lower_bound(cands.begin(), cands.end(), s0,
                                          [&](uint32_t ci, size_t v) { return mk.tails[ci].e < v; });
            for (auto it = first; it != cands.end(); ++it) {
                if (table_closes(p, hd->h, mk.tails[*it], end)) {
                    ts.out.push_back({{p + 1, hd->h}, {hd->c0, ce->d}, {s0, mk.tails[*it].e}});
                    ts.pos = end;
                    return;
                }
            }
        }
    }

    static typename std::vector<TableHead>::const_iterator head_at_or_after(const TableMarks& mk, size_t pos) {
        return std::lower_bound(mk.heads.begin(), mk.heads.end(), pos,
                                [](const TableHead& a, size_t v) { return a.h < v; });
    }

    std::vector<TableBlock> tables() const {
        TableMarks marks = table_marks();
        if (marks.heads.empty() || marks.colends.empty() || marks.tails.empty()) return {};
        std::vector<size_t> name_starts(marks.brackets.size()), tail_starts(marks.tails.size());
        for (size_t i = 0; i < marks.brackets.size(); ++i) name_starts[i] = marks.brackets[i] + 1;
        for (size_t i = 0; i < marks.tails.size(); ++i) tail_starts[i] = marks.tails[i].r;
        TableSearch ts{marks, suffix_hashes(name_starts), {}, {}, 0};
        std::vector<uint64_t> tail_hash = suffix_hashes(tail_starts);
        for (size_t i = 0; i < marks.tails.size(); ++i) ts.by_line[tail_hash[i]].push_back(static_cast<uint32_t>(i));
        for (size_t bi = 0; bi < marks.brackets.size(); ++bi) {
            size_t p = marks.brackets[bi];
            if (p < ts.pos) continue;
            if (head_at_or_after(marks, p + 1) == marks.heads.end()) break;  // no name can close after here
            auto hit = ts.by_line.find(ts.name_hash[bi]);
            if (hit != ts.by_line.end()) table_at(p, hit->second, ts);
        }
        return std::move(ts.out);
    }

    // ---- version 17 results sections ------------------------------------------------------------

    enum : uint8_t { PG = 1, C1 = 2, P = 4, C2 = 8 };
    struct Line {
        size_t start, cend, eollen;
        size_t nws;  // offset of the first non-space character of the content, or npos
        uint8_t kinds;
    };
    std::vector<Line> lines;
    std::vector<uint32_t> ncl, runend;  // next content line; end of the run of non-empty lines
    static constexpr uint32_t NONE = 0xFFFFFFFFu;

    bool nonempty(size_t L) const { return lines[L].cend > lines[L].start && lines[L].eollen; }
    bool empty_line(size_t L) const { return lines[L].cend == lines[L].start && lines[L].eollen; }
    bool wsfirst(size_t L) const {
        const Line& l = lines[L];
        return l.cend == l.start ? l.eollen > 0 : space(at(l.start));
    }

    size_t digits(size_t i, size_t end) const {
        size_t j = i;
        while (j < end && digit(at(j))) ++j;
        return j;
    }

    void build_lines() {
        size_t i = 0;
        while (i < n) {
            size_t ce = line_end(i), e = eol(ce);
            lines.push_back({i, ce, e, npos, 0});
            if (!e) {
                i = n;
                goto done;
            }
            i = ce + e;
        }
        lines.push_back({n, n, 0, npos, 0});  // the position after the last line end
    done:
        for (Line& l : lines) {
            size_t k = l.start;
            while (k < l.cend && space(at(k))) ++k;
            if (k == l.cend) continue;
            l.nws = k - l.start;
            if (!l.eollen) continue;
            static constexpr std::string_view group = "PILE GROUP ", in_group = " : Number of piles in group",
                                              rows = " : Number of data rows";
            if (lit(k, group)) {
                size_t d = digits(k + group.size(), l.cend);
                if (d > k + group.size() && d == l.cend) l.kinds |= PG;
            }
            size_t d = digits(k, l.cend);
            if (d > k) {
                if (d == l.cend)
                    l.kinds |= P;
                else if (d + in_group.size() == l.cend && lit(d, in_group))
                    l.kinds |= C1;
                else if (d + rows.size() == l.cend && lit(d, rows))
                    l.kinds |= C2;
            }
        }
        size_t count = lines.size();
        ncl.assign(count, NONE);
        runend.assign(count, 0);
        uint32_t next = NONE, run = static_cast<uint32_t>(count);
        for (size_t L = count; L-- > 0;) {
            if (lines[L].nws != npos) next = static_cast<uint32_t>(L);
            ncl[L] = next;
            if (!nonempty(L)) run = static_cast<uint32_t>(L);
            runend[L] = run;
        }
    }

    // "\s+<kind>EOL" from the start of line L, within lines below hi: the line after it, or NONE.
    uint32_t elem(uint8_t kind, size_t L, size_t hi) const {
        if (L >= hi || !wsfirst(L)) return NONE;
        uint32_t c = ncl[L];
        if (c == NONE || c >= hi || !(lines[c].kinds & kind)) return NONE;
        return c + 1;
    }

    // The fixed part of a pile table from line y (with or without a test line): the line after
    // its closing empty line, or NONE.
    uint32_t core(size_t y, bool with_cpt, size_t hi, PileTable* t) const {
        size_t L = y;
        if (with_cpt) {
            if (L >= hi || !nonempty(L)) return NONE;
            ++L;
        }
        if (L >= hi || !nonempty(L)) return NONE;
        size_t type_line = L++;
        uint32_t g = elem(PG, L, hi);
        if (g == NONE) return NONE;
        uint32_t c1 = elem(C1, g, hi);
        if (c1 == NONE) return NONE;
        size_t piles_end = c1;
        for (uint32_t q = elem(P, piles_end, hi); q != NONE; q = elem(P, piles_end, hi)) piles_end = q;
        uint32_t c2 = elem(C2, piles_end, hi);
        if (c2 == NONE || c2 >= hi || !nonempty(c2)) return NONE;
        size_t frame_start = c2 + 1;
        if (frame_start >= hi || !nonempty(frame_start)) return NONE;
        size_t f = runend[frame_start];
        if (f >= hi || !empty_line(f)) return NONE;
        if (t) {
            const Line& gl = lines[g - 1];
            t->has_cpt = with_cpt;
            t->cpt = {lines[y].start, lines[y].cend};
            t->pile_type = {lines[type_line].start, lines[type_line].cend};
            t->group = {gl.start + gl.nws + 11, gl.cend};
            t->piles = {lines[c1].start, lines[piles_end].start};
            t->columns = {lines[c2].start, lines[c2].cend};
            t->frame = {lines[frame_start].start, lines[f].start};
        }
        return static_cast<uint32_t>(f + 1);
    }

    uint32_t table_end(size_t y, size_t hi, PileTable* t) const {
        uint32_t x = core(y, true, hi, t);
        if (x == NONE) x = core(y, false, hi, t);
        return x;
    }
    bool extra(size_t x, size_t hi) const { return x + 1 < hi && nonempty(x) && empty_line(x + 1); }

    bool end_line(size_t y, Span name) const {
        const Line& l = lines[y];
        size_t len = name.size();
        return lit(l.start, "[END OF ", 8) && l.start + 8 + len < n && same(l.start + 8, name.b, len) &&
               at(l.start + 8 + len) == ']';
    }

    std::vector<Section> sections() {
        build_lines();
        std::vector<Section> out;
        const size_t count = lines.size();
        // Table ends from each line, for the whole text (name-independent, computed once).
        std::vector<uint32_t> table_from(count, NONE - 1);
        auto children_of = [&](size_t y, uint32_t kids[2]) {
            if (table_from[y] == NONE - 1) table_from[y] = table_end(y, count, nullptr);
            uint32_t x = table_from[y];
            if (x == NONE) return 0;
            if (extra(x, count)) {
                kids[0] = x + 2;
                kids[1] = x;
                return 2;
            }
            kids[0] = x;
            return 1;
        };
        // Lines known to lead to no closing line for a name, stamped with the name's number.
        std::vector<uint32_t> failed(count, NONE);
        std::unordered_map<std::u32string, uint32_t> name_ids;
        struct Frame {
            uint32_t y;
            uint8_t next, count;
            uint32_t kids[2];
        };
        std::vector<Frame> stack;

        size_t h = 0;
        while (h < count) {
            const Line& hl = lines[h];
            bool header = hl.eollen && hl.cend >= hl.start + 3 && at(hl.start) == '[' && at(hl.cend - 1) == ']';
            uint32_t root_kids[2] = {0, 0};
            int root_count = header && h + 1 < count ? children_of(h + 1, root_kids) : 0;
            if (!root_count) {
                ++h;
                continue;
            }
            Span name{hl.start + 1, hl.cend - 1};
            std::u32string key(name.size(), U'\0');
            for (size_t k = 0; k < name.size(); ++k) key[k] = at(name.b + k);
            uint32_t id = name_ids.emplace(key, static_cast<uint32_t>(name_ids.size())).first->second;
            // First line in depth-first post-order (more tables before the closing line) that
            // closes the section.
            uint32_t found = NONE;
            stack.clear();
            Frame root{static_cast<uint32_t>(h + 1), 0, static_cast<uint8_t>(root_count), {root_kids[0], root_kids[1]}};
            stack.push_back(root);
            while (!stack.empty() && found == NONE) {
                Frame& top = stack.back();
                if (top.next < top.count) {
                    uint32_t c = top.kids[top.next++];
                    if (c >= count || failed[c] == id) continue;
                    Frame f{c, 0, 0, {0, 0}};
                    f.count = static_cast<uint8_t>(children_of(c, f.kids));
                    stack.push_back(f);
                    continue;
                }
                uint32_t y = top.y;
                bool is_root = stack.size() == 1;
                stack.pop_back();
                if (is_root) break;
                if (end_line(y, name))
                    found = y;
                else
                    failed[y] = id;
            }
            if (found == NONE) {
                ++h;
                continue;
            }
            Section sec;
            sec.name = name;
            // The tables of the section's data, read on their own (leftmost, one after another).
            for (size_t y = h + 1; y < found;) {
                PileTable t;
                uint32_t x = table_end(y, found, &t);
                if (x == NONE) {
                    ++y;
                    continue;
                }
                if (extra(x, found)) x += 2;
                sec.tables.push_back(t);
                y = x;
            }
            out.push_back(std::move(sec));
            h = found + 1;
        }
        return out;
    }

    // ---- lines and cells -----------------------------------------------------------------------

    static bool line_break(uint32_t c) {
        return c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || c == 0x1c || c == 0x1d || c == 0x1e || c == 0x85 ||
               c == 0x2028 || c == 0x2029;
    }

    std::vector<Span> split_lines(Span sp) const {
        std::vector<Span> out;
        size_t i = sp.b, b = sp.b;
        while (i < sp.e) {
            uint32_t c = at(i);
            if (line_break(c)) {
                out.push_back({b, i});
                i += (c == '\r' && i + 1 < sp.e && at(i + 1) == '\n') ? 2 : 1;
                b = i;
            } else {
                ++i;
            }
        }
        if (b < sp.e) out.push_back({b, sp.e});
        return out;
    }

    void split_whitespace(Span line, std::vector<Span>& cells) const {
        size_t i = line.b;
        while (true) {
            while (i < line.e && space(at(i))) ++i;
            if (i >= line.e) return;
            size_t b = i;
            while (i < line.e && !space(at(i))) ++i;
            cells.push_back({b, i});
        }
    }

    // ---- numbers of cells ------------------------------------------------------------------------

    enum class Cell { Whole, Point, Refused, Unknown };

    // One cell (see read_column): a whole number sets `whole`, a number with a point `value`;
    // `negative_zero` a whole "-0...".
    Cell number_cell(Span cell, int64_t& whole, double& value, bool& negative_zero) const {
        size_t i = cell.b, e = cell.e;
        bool negative = i < e && at(i) == '-';
        size_t first = i + negative, point = npos;
        uint64_t m = 0;
        for (i = first; i < e; ++i) {
            uint32_t c = at(i);
            if (c >= '0' && c <= '9')
                m = m * 10 + (c - '0');  // 18 digits at most: no wrap
            else if (c == '.' && point == npos && i > first && i + 1 < e)
                point = i;
            else
                return refused(cell) ? Cell::Refused : Cell::Unknown;
        }
        size_t digits = e - first - (point != npos);
        if (digits == 0 || digits > (point == npos ? 18u : 17u)) return refused(cell) ? Cell::Refused : Cell::Unknown;
        if (point == npos) {
            whole = negative ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
            negative_zero = negative && m == 0;
            return Cell::Whole;
        }
        size_t decimals = e - point - 1;
        if (m <= (uint64_t(1) << 53)) {  // one correctly rounded division of two exact doubles
            static constexpr double POW10[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                               1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
            double x = static_cast<double>(m) / POW10[decimals];
            value = negative ? -x : x;
            return Cell::Point;
        }
        char buf[24];  // "-", 17 digits and the point
        size_t n = 0;
        for (size_t k = cell.b; k < e; ++k) buf[n++] = static_cast<char>(at(k));
        std::from_chars(buf, buf + n, value);
        return Cell::Point;
    }

    // The cell holds a character that none of to_numeric's forms holds (a NUL, after which pandas
    // may read no further, or a character outside ASCII leaves it unknown).
    bool refused(Span cell) const {
        bool outside = false;
        for (size_t i = cell.b; i < cell.e; ++i) {
            uint32_t c = at(i);
            if (c == 0 || c >= 128) return false;
            if (!outside && !numeric_alphabet(c)) outside = true;
        }
        return outside;
    }
    static bool numeric_alphabet(uint32_t c) {
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == ' ' || (c >= '\t' && c <= '\r'))
            return true;
        switch (c | 0x20) {  // ASCII letters in lower case
            case 'e':
            case 'i':
            case 'n':
            case 'f':
            case 't':
            case 'y':
                return true;
            default:
                return false;
        }
    }

    Column read_column(const std::vector<Span>& cells, size_t first, size_t stride, size_t count,
                       std::vector<int64_t>& ints, std::vector<double>& floats) const {
        ints.clear();
        floats.clear();
        bool numeric = true, all_whole = true, negative_zero = false;
        for (size_t r = 0; r < count; ++r) {
            int64_t whole = 0;
            double value = 0;
            bool zero = false;
            Cell kind = numeric ? number_cell(cells[first + r * stride], whole, value, zero)
                                : (refused(cells[first + r * stride]) ? Cell::Refused : Cell::Unknown);
            if (kind == Cell::Refused) return Column::Refused;
            if (kind == Cell::Unknown) {
                numeric = false;
                continue;
            }
            if (!numeric) continue;
            negative_zero = negative_zero || zero;
            if (kind == Cell::Whole) {
                if (all_whole) ints.push_back(whole);
                floats.push_back(static_cast<double>(whole));  // correctly rounded: at most 18 digits
            } else {
                all_whole = false;
                floats.push_back(value);
            }
        }
        if (!numeric || (!all_whole && negative_zero)) return Column::Unknown;
        return all_whole ? Column::Int : Column::Float;
    }

    bool split_shell(Span line, std::vector<Span>& cells) const {
        size_t i = line.b;
        while (true) {
            while (i < line.e && (at(i) == ' ' || at(i) == '\t')) ++i;
            if (i >= line.e) return true;
            uint32_t c = at(i);
            size_t b = i;
            if (c == '"' || c == '\'') {
                size_t j = i + 1;
                while (j < line.e && at(j) != c) ++j;
                if (j >= line.e) return false;
                i = j + 1;
            } else {
                while (i < line.e && at(i) != ' ' && at(i) != '\t') ++i;
            }
            cells.push_back({b, i});
        }
    }
};

template <class F>
auto dispatch(const Text& t, F&& f) {
    switch (t.kind) {
        case 1:
            return f(Scanner<Py_UCS1>{static_cast<const Py_UCS1*>(t.data), t.n});
        case 2:
            return f(Scanner<Py_UCS2>{static_cast<const Py_UCS2*>(t.data), t.n});
        default:
            return f(Scanner<Py_UCS4>{static_cast<const Py_UCS4*>(t.data), t.n});
    }
}

}  // namespace

bool find_version(const Text& t, Span& v) {
    return dispatch(t, [&](auto sc) { return sc.version(v); });
}
bool find_model(const Text& t, Span& type, Span& name) {
    return dispatch(t, [&](auto sc) { return sc.model(type, name); });
}
bool find_calculation_type(const Text& t, Span& main, Span& sub) {
    return dispatch(t, [&](auto sc) { return sc.calculation_type(main, sub); });
}
bool find_output(const Text& t, Span& data) {
    return dispatch(t, [&](auto sc) { return sc.output(data); });
}
bool find_block(const Text& t, std::string_view open, std::string_view close, size_t from, Span& data, size_t& end,
                size_t* start) {
    return dispatch(t, [&](auto sc) {
        typename decltype(sc)::BlockSearch search(sc, open, close);
        size_t p = 0;
        bool ok = search.next(from, p, data, end);
        if (ok && start) *start = p;
        return ok;
    });
}
std::vector<Span> find_blocks(const Text& t, std::string_view open, std::string_view close) {
    return dispatch(t, [&](auto sc) {
        typename decltype(sc)::BlockSearch search(sc, open, close);
        std::vector<Span> out;
        size_t from = 0, start = 0, end = 0;
        Span data;
        while (search.next(from, start, data, end)) {
            out.push_back({start, end});
            from = end;
        }
        return out;
    });
}
std::vector<TableBlock> find_tables(const Text& t) {
    return dispatch(t, [&](auto sc) { return sc.tables(); });
}
std::vector<Section> find_sections(const Text& t) {
    return dispatch(t, [&](auto sc) { return sc.sections(); });
}
std::vector<Span> split_lines(const Text& t, Span s) {
    return dispatch(t, [&](auto sc) { return sc.split_lines(s); });
}
void split_whitespace(const Text& t, Span line, std::vector<Span>& cells) {
    dispatch(t, [&](auto sc) {
        sc.split_whitespace(line, cells);
        return 0;
    });
}
bool split_shell(const Text& t, Span line, std::vector<Span>& cells) {
    return dispatch(t, [&](auto sc) { return sc.split_shell(line, cells); });
}
Column read_column(const Text& t, const std::vector<Span>& cells, size_t first, size_t stride, size_t count,
                   std::vector<int64_t>& ints, std::vector<double>& floats) {
    return dispatch(t, [&](auto sc) { return sc.read_column(cells, first, stride, count, ints, floats); });
}

}  // namespace scan
}  // namespace pellamor
