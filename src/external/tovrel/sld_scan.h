// One-pass scanner of the Tovrel .sld text output: plain C++, no Python objects, safe to run without
// the GIL. It finds the results section, the vertical blocks and their sub-blocks, and the residual
// settlement table as the output's bracketed markers delimit them, and reads their numbers.
//
// Line ends are LF, CR LF (always one line end) and a lone CR. A sub-block's lazy body ends at the
// first closing marker that lets the rest of its structure match; since a later choice only moves
// every later position further right, the first choice that fits is the only one to try, and every
// search is linear in the text, also on malformed input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace tovrel {
namespace sld {

// A text as Python holds it: 1, 2 or 4 bytes per code point.
struct Text {
    int kind;
    const void* data;
    size_t n;
};

struct Span {
    size_t b = 0, e = 0;
};

// Numbers read from the text, in the order in which Python would convert them. A number that the
// fast path (plain ASCII decimal) does not read keeps its span, for Python's own float() or int().
struct Numbers {
    std::vector<double> floats;
    std::vector<long long> ints;
    std::unordered_map<size_t, Span> slow_floats, slow_ints;
};

// Rows of fields: row r holds `len[r]` numbers from `first[r]` on (at most the fields asked for);
// `fields[r]` is the row's full count of fields.
struct Table {
    std::vector<size_t> first;
    std::vector<uint32_t> len, fields;
    size_t rows() const { return first.size(); }
};

struct TimeBlock {
    size_t time;  // float index
    Table rows;
};

struct Vertical {
    std::vector<std::pair<uint32_t, size_t>> coordinates;  // axis code point, float index
    std::vector<size_t> depths, leakages, drained_layers;  // float indices
    std::vector<Span> stress_headers;
    Table stress_rows;
    bool time_settlement = false;
    size_t load_step_count = 0, time_step_count = 0;  // int indices
    Table time_settlement_rows;                       // every field of every row
    std::vector<Span> time_headers;
    std::vector<TimeBlock> time_blocks;
    Numbers numbers;
};

// The residual settlement table: its value columns' titles (the first title line dropped) and
// the text of its rows.
struct ResidualTable {
    bool found = false;
    std::vector<Span> headers;
    Span data;
};

// Rows of the residual table: first field an int (index into ints), then one float per title.
struct ResidualRows {
    Table rows;
    std::vector<size_t> vertical_number;  // int index per row (valid where the row has a field)
    Numbers numbers;
};

// The match of "[Results]" ... "[End of Results]" in two steps: its opening ("[Results]" and its line
// end; false when there is none), then its end, size_t(-1) when there is none. `passed(b, e)`
// receives the match's text in consecutive spans, each as the search has just read it.
bool find_results_opening(const Text& t, Span& opening);
size_t find_results_end(const Text& t, Span opening, const std::function<void(size_t, size_t)>& passed);
// The path of the first "FILENAME<white space>: " line, or false.
bool find_file_name(const Text& t, Span& path);
// Every "[Vertical]" ... "[End of Vertical]" block in [lo, hi), left to right.
void find_verticals(const Text& t, size_t lo, size_t hi, std::vector<Span>& blocks);
// Reads one vertical block.
void scan_vertical(const Text& t, size_t lo, size_t hi, Vertical& out);
// Finds the residual settlement table of [lo, hi).
void find_residual(const Text& t, size_t lo, size_t hi, ResidualTable& out);
// Reads the rows of `data` from `pos` on, at most `max_rows` of them, into `out` (cleared first);
// moves `pos` past them (to data.e after the last row).
void scan_residual_rows(const Text& t, Span data, size_t& pos, size_t max_rows, uint32_t titles, ResidualRows& out);

}  // namespace sld
}  // namespace tovrel
