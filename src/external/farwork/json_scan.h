// A scanner over a JSON document in a file: finds the top-level members and the spans of their
// values without building the document, and checks the whole text as Python's `json` does.
// Plain C++: no Python objects, so it runs without the GIL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace farwork {

// Random-access bytes of a document. `read_at` returns 0 only at the end; it may throw.
class Source {
  public:
    virtual ~Source() = default;
    virtual size_t read_at(uint64_t offset, char* buffer, size_t size) = 0;
};

// A forward reader over a Source with a buffer, starting at any offset.
class Reader {
  public:
    Reader(Source& source, uint64_t offset, size_t buffer_size = 1 << 20);
    // The next byte, or -1 at the end.
    int peek() { return pos_ < len_ || refill() ? static_cast<unsigned char>(buf_[pos_]) : -1; }
    int get() {
        int c = peek();
        if (c >= 0) ++pos_;
        return c;
    }
    uint64_t offset() const { return base_ + pos_; }
    // The bytes buffered from the current offset on (at least `want` of them unless the end is
    // nearer); a pointer into the buffer and their count.
    size_t window(const char** data, size_t want = 1);
    void skip(size_t n) { pos_ += n; }

  private:
    bool refill();
    Source& source_;
    std::vector<char> buf_;
    size_t pos_ = 0, len_ = 0;
    uint64_t base_;
    bool end_ = false;
};

// One top-level member: its key as it stands between the quotes, and its value's span.
struct Member {
    std::string key;           // raw bytes of the key's text (escapes as written)
    bool key_plain;            // no escape sequence in the key
    uint64_t value_start;      // first byte of the value
    uint64_t value_end;        // one past its last byte
    bool is_string;
    bool string_plain;         // a string of ASCII characters without escapes
};

// Where the text stops being JSON: Python's message and the byte offset it refers to.
struct ScanError {
    enum Kind { NONE, SYNTAX, ENCODING } kind = NONE;
    std::string message;
    uint64_t offset = 0;
};

struct ScanResult {
    bool top_is_object = false;
    std::vector<Member> members;  // in document order (only when the top level is an object)
    ScanError error;
};

// Scans the whole document from `start` (after a byte-order mark) to `size`.
ScanResult scan_document(Source& source, uint64_t start);

// Character index, line and column (as Python's JSONDecodeError counts them) of a byte offset.
struct Location {
    uint64_t pos, lineno, colno;
};
Location locate(Source& source, uint64_t start, uint64_t offset);

// Decodes the text of a JSON string (between its quotes, already checked by the scanner) into
// UTF-8 (lone surrogates as their three-byte forms), in pieces that never split a character.
class StringDecoder {
  public:
    StringDecoder(Source& source, uint64_t start, uint64_t end) : reader_(source, start), end_(end) {}
    // Appends the characters of at most `limit` bytes of the document (at least one whole
    // character or escape) to `out`; false when the string is exhausted.
    bool next(size_t limit, std::string& out);
    bool done() { return reader_.offset() >= end_; }

  private:
    Reader reader_;
    uint64_t end_;
};

}  // namespace farwork
