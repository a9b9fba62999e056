// The search for one result table in a Korvath output XML: plain C++ over the chunk readers
// (qx::XmlReader: the scanner, or expat alone on its ExpatAlone route).
//
// Tables are found by their attribute "name" at their end, in document order of the end tags.
// Only tables that may turn out to be the result are kept, in a compact arena; every other
// element is forgotten as soon as it ends, and a table nested in a kept one is emptied at its end
// (its subtree dropped), as the element-tree reading of the same search does. Outside the kept
// tables an element costs a depth count and, for a table, a look at its "name".
#pragma once

#include "xml_scan.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace korvath {

// A growable array of plain values, grown with realloc: a large one is moved by remapping its
// pages, neither copied nor held twice while it grows.
template <class T>
class PodArray {
    static_assert(std::is_trivially_copyable_v<T>, "plain values only");

  public:
    PodArray() = default;
    PodArray(const PodArray&) = delete;
    PodArray& operator=(const PodArray&) = delete;
    ~PodArray() { std::free(data_); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    void push_back(const T& value) {
        if (size_ == capacity_) grow(size_ + 1);
        data_[size_++] = value;
    }
    void append(const T* values, size_t n) {
        if (n == 0) return;
        if (size_ + n > capacity_) grow(size_ + n);
        std::memcpy(data_ + size_, values, n * sizeof(T));
        size_ += n;
    }
    void resize(size_t n) {  // shrinking only
        if (n < size_) size_ = n;
    }
    void clear() { size_ = 0; }

  private:
    void grow(size_t needed) {
        size_t capacity = capacity_ ? capacity_ : 64;
        while (capacity < needed) capacity *= 2;
        void* p = std::realloc(data_, capacity * sizeof(T));
        if (!p) throw std::bad_alloc();
        data_ = static_cast<T*>(p);
        capacity_ = capacity;
    }
    T* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

struct XNode {
    uint32_t tag;     // index into TableScan::tags ("uri}local" or "local")
    uint32_t parent;  // arena index, NONE for a kept table
    uint32_t first = NONE, last = NONE, next = NONE;
    uint32_t attr_begin, attr_count;
    uint32_t text_off = 0, text_len = 0, tail_off = 0, tail_len = 0;
    static constexpr uint32_t NONE = 0xffffffffu;
};

struct XAttr {
    uint32_t name;  // index into TableScan::tags
    uint32_t off, len;
};

class TableScan : public qx::XmlHandler {
  public:
    // `parent` empty: none. `with_text`: keep character data (for element trees).
    TableScan(std::string table_name, bool table_name_is_text, std::string parent, bool with_text);

    // The reader that calls this scan (and is stopped by it once the table is found).
    void attach(qx::XmlControl& reader) override {
        reader_ = &reader;
        stable_ = reader.stable_names();
    }
    bool found() const { return result_ != XNode::NONE; }
    // The kept table outgrew the arena's 32-bit offsets; the search stopped.
    bool too_large() const { return too_large_; }
    uint32_t result() const { return result_; }

    // Arena access.
    PodArray<XNode> nodes;
    PodArray<XAttr> attrs;
    PodArray<char> chars;
    std::deque<std::string> tags;  // entries never move: the index below holds views into them
    // Attribute value, or nullptr.
    const std::string* attr(uint32_t node, uint32_t name_tag, std::string& buf) const;
    int tag_id(const std::string& name) const;  // -1 when never seen
    std::string_view local_name(uint32_t tag) const;

    void start(const char* name, const char** atts) override;
    void end(const char* name) override;
    void text(const char* data, int size) override;

  private:
    // An open table: its depth, what its "name" says and, when kept, its node and arena marks.
    struct Table {
        size_t depth;
        bool is_wanted, is_parent, kept;
        uint32_t node;
        size_t attrs_mark, chars_mark;
    };
    uint32_t intern(const char* name);
    uint32_t lookup(const char* name);
    uint32_t keep(const char* name, const char** atts);
    void empty_node(uint32_t node, size_t attrs_mark, size_t chars_mark);
    void table_end(const Table& table);

    std::string table_name_, parent_;
    bool table_name_is_text_, with_text_;
    bool parent_seen_ = false, done_ = false;
    size_t depth_ = 0;            // open elements
    std::vector<Table> tables_;   // open tables, the innermost last
    std::vector<uint32_t> kept_;  // open kept elements (every descendant of a kept one is kept)
    std::unordered_map<std::string_view, uint32_t> tag_ids_;
    uint32_t result_ = XNode::NONE;
    bool too_large_ = false;
    qx::XmlControl* reader_ = nullptr;
    // With a reader whose names stay at one address: the last names met, by address.
    bool stable_ = false;
    struct Seen {
        const char* address = nullptr;
        uint32_t id = 0;
    };
    Seen seen_[256];
};

}  // namespace korvath
