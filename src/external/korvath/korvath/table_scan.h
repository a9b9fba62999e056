// The search for one result table in a Korvath output XML: plain C++ over the expat chunk reader.
//
// Tables are found by their attribute "name" at their end, in document order of the end tags.
// Only tables that may turn out to be the result are kept, in a compact arena; every other
// element is forgotten as soon as it ends, and a table nested in a kept one is emptied at its end
// (its subtree dropped), as the element-tree reading of the same search does.
#pragma once

#include "xml_stream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvath {

struct XNode {
    uint32_t tag;            // index into TableScan::tags ("uri}local" or "local")
    uint32_t parent;         // arena index, NONE for a kept table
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

    qx::XmlStream& stream() { return stream_; }
    bool found() const { return result_ != XNode::NONE; }
    // The kept table outgrew the arena's 32-bit offsets; the search stopped.
    bool too_large() const { return too_large_; }
    uint32_t result() const { return result_; }

    // Arena access.
    std::vector<XNode> nodes;
    std::vector<XAttr> attrs;
    std::string chars;
    std::vector<std::string> tags;
    // Attribute value, or nullptr.
    const std::string* attr(uint32_t node, uint32_t name_tag, std::string& buf) const;
    int tag_id(const std::string& name) const;  // -1 when never seen
    std::string_view local_name(uint32_t tag) const;

    void start(const char* name, const char** atts) override;
    void end(const char* name) override;
    void text(const char* data, int size) override;

  private:
    struct Open {
        bool table, kept;
        uint32_t node;
        std::optional<std::string> name;  // of a table
        size_t attrs_mark, chars_mark;
    };
    uint32_t intern(const char* name);
    bool is_table(const char* name) const;
    void empty_node(uint32_t node, size_t attrs_mark, size_t chars_mark);

    std::string table_name_, parent_;
    bool table_name_is_text_, with_text_;
    bool parent_seen_ = false;
    int kept_depth_ = 0;  // open kept elements
    size_t depth_ = 0;
    std::vector<Open> open_;
    std::unordered_map<std::string, uint32_t> tag_ids_;
    uint32_t result_ = XNode::NONE;
    bool too_large_ = false;
    qx::XmlStream stream_;
};

}  // namespace korvath
