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

// One top-level member: where its key's text lies in ScanResult::keys, and its value's span.
// Kept small: a document may have tens of millions of members.
struct Member {
    enum Flags : uint8_t {
        IS_STRING = 1,     // the value is a string
        STRING_PLAIN = 2,  // ... of ASCII characters without escapes
        REPEATED = 4,      // an earlier member has the same key (set by the caller's index)
    };
    uint64_t key_offset;   // in ScanResult::keys
    uint64_t value_start;  // first byte of the value
    uint64_t value_end;    // one past its last byte
    uint32_t key_length;
    uint8_t flags;
};

// Where the text stops being JSON: Python's message and the byte offset it refers to.
struct ScanError {
    enum Kind { NONE, SYNTAX, ENCODING } kind = NONE;
    std::string message;
    uint64_t offset = 0;
};

struct ScanResult {
    bool top_is_object = false;
    bool non_ascii = false;       // a string holds a byte outside ASCII
    std::vector<Member> members;  // in document order (only when the top level is an object)
    // The top-level keys one after the other, each as the text Python's json gives it, in UTF-8
    // (lone surrogates in their three-byte form).
    std::string keys;
    ScanError error;
};

// Scans the whole document from `start` (after a byte-order mark) to `size`.
ScanResult scan_document(Source& source, uint64_t start);

// Offset of the first occurrence of `word` at or after `from`, or -1.
int64_t find_bytes(Source& source, uint64_t from, const std::string& word);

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
