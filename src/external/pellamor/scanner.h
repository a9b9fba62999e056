// One-pass readers of the pile program's text output: plain C++, no Python objects, so that
// the callers can release the GIL around them. Positions are code-point indices into the text.
//
// Line ends are CR LF, LF or CR; a CR LF is always one line end. "." of the patterns matches
// any character but CR and LF, "\s" any white space (line ends included), "\d" a decimal digit,
// as Python's `re` reads them in a str pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace pellamor {
namespace scan {

// The text as Python holds it: 1, 2 or 4 bytes per code point.
struct Text {
    int kind;  // 1, 2 or 4
    const void* data;
    size_t n;
};

struct Span {
    size_t b = 0, e = 0;
    size_t size() const { return e - b; }
};

constexpr size_t npos = static_cast<size_t>(-1);

// [VERSION EXTERNALS] ... version; [MODEL] digit and name; [CALCULATIONTYPE] main and sub digit.
bool find_version(const Text& t, Span& version);
bool find_model(const Text& t, Span& type, Span& name);
bool find_calculation_type(const Text& t, Span& main, Span& sub);
// The data of the dump block that follows [END OF INPUT DATA].
bool find_output(const Text& t, Span& data);

// Blocks "<open>" EOL data EOL "<close>" with the shortest data, searched from `from`; `end`
// receives the position after the closing marker.
bool find_block(const Text& t, std::string_view open, std::string_view close, size_t from, Span& data, size_t& end,
                size_t* start = nullptr);

// Every such block from the start, as a non-overlapping search finds them: (start, end) of each.
std::vector<Span> find_blocks(const Text& t, std::string_view open, std::string_view close);

// Every table block of version 19 output, in text order, without overlap.
struct TableBlock {
    Span name, columns, data;
};
std::vector<TableBlock> find_tables(const Text& t);

// Every results section of version 17 tension output and, inside each, its pile tables.
struct PileTable {
    bool has_cpt = false;
    Span cpt, pile_type, group, piles, columns, frame;
};
struct Section {
    Span name;
    std::vector<PileTable> tables;
};
std::vector<Section> find_sections(const Text& t);

// Lines of a span as `str.splitlines` gives them (line ends dropped).
std::vector<Span> split_lines(const Text& t, Span s);
// Cells of a line as `str.split()` gives them.
void split_whitespace(const Text& t, Span line, std::vector<Span>& cells);
// Cells of a line as `shlex.split(line, posix=False)` gives them; false for an unclosed quote.
bool split_shell(const Text& t, Span line, std::vector<Span>& cells);

// A column of cells as pandas' `to_numeric` (default settings) reads it, where that is known
// without calling it:
// - Int: every cell a plain whole number (an optional "-" and at most 18 ASCII digits), read as
//   int64;
// - Float: every cell a plain number (the same, or with a "." between digits, at most 17 digits),
//   not all whole, and no whole one a negative zero: read as float64, correctly rounded (as
//   float() and pandas read them);
// - Refused: a cell holds a character that no numeric form of pandas holds (anything but ASCII
//   white space, digits, signs, ".", "e", "E" and the letters of "inf" and "infinity" in either
//   case), so that `to_numeric` raises;
// - Unknown: anything else, for `to_numeric` itself.
// `cells[first + k * stride]` are the column's `count` cells; `ints` or `floats` receive the
// values of an Int or Float column (cleared first).
enum class Column { Int, Float, Refused, Unknown };
Column read_column(const Text& t, const std::vector<Span>& cells, size_t first, size_t stride, size_t count,
                   std::vector<int64_t>& ints, std::vector<double>& floats);

}  // namespace scan
}  // namespace pellamor
