// The table search of the output reader (see table_scan.h).
#include "table_scan.h"

#include <cstring>

namespace korvath {

namespace {
constexpr size_t LIMIT = 0xf0000000u;  // below the 32-bit offsets of the arena, with room for one element

// The local name (after the last '}') is "table".
bool is_table(const char* name) {
    // The n == 5 test comes first, so name[n - 6] is read only when a sixth character from the end
    // exists. "uri}table" has n = 9 and '}' at index 3, so it matches; "subtable" has 'b' at index
    // 2 and does not.
    size_t n = std::strlen(name);
    return n >= 5 && std::memcmp(name + n - 5, "table", 5) == 0 && (n == 5 || name[n - 6] == '}');
}
}  // namespace

TableScan::TableScan(std::string table_name, bool table_name_is_text, std::string parent, bool with_text)
    : table_name_(std::move(table_name)),
      parent_(std::move(parent)),
      table_name_is_text_(table_name_is_text),
      with_text_(with_text) {}

// A direct-mapped cache of 256 slots saves the hash lookup. It needs names that stay at one
// address, as a reused buffer could hold another name under a cached address. Two names sharing a
// slot just overwrite each other.
uint32_t TableScan::intern(const char* name) {
    if (!stable_) return lookup(name);
    Seen& s = seen_[(reinterpret_cast<uintptr_t>(name) >> 3) & 255];
    if (s.address != name) s = Seen{name, lookup(name)};
    return s.id;
}

uint32_t TableScan::lookup(const char* name) {
    std::string_view key(name);
    auto it = tag_ids_.find(key);
    if (it != tag_ids_.end()) return it->second;
    uint32_t id = static_cast<uint32_t>(tags.size());
    // The name is copied into tags first, because the map's key must view that copy and not the
    // caller's buffer.
    tags.emplace_back(key);
    tag_ids_.emplace(std::string_view(tags.back()), id);
    return id;
}

// Looks up without adding, so a query for an unseen name leaves the ids unchanged.
int TableScan::tag_id(const std::string& name) const {
    auto it = tag_ids_.find(std::string_view(name));
    return it == tag_ids_.end() ? -1 : static_cast<int>(it->second);
}

std::string_view TableScan::local_name(uint32_t tag) const {
    const std::string& t = tags[tag];
    size_t cut = t.rfind('}');
    return cut == std::string::npos ? std::string_view(t) : std::string_view(t).substr(cut + 1);
}

// The value is copied into buf and the result points there, so it lasts until buf is reused. An
// empty value gives a pointer to an empty string, not nullptr.
const std::string* TableScan::attr(uint32_t node, uint32_t name_tag, std::string& buf) const {
    const XNode& n = nodes[node];
    for (uint32_t i = 0; i < n.attr_count; ++i) {
        const XAttr& a = attrs[n.attr_begin + i];
        if (a.name == name_tag) {
            buf.assign(chars.data() + a.off, a.len);
            return &buf;
        }
    }
    return nullptr;
}

// Adds the element to the arena, under the innermost kept one; NONE when the arena is full.
uint32_t TableScan::keep(const char* name, const char** atts) {
    if (nodes.size() >= LIMIT || attrs.size() >= LIMIT || chars.size() >= LIMIT) {
        too_large_ = true;
        reader_->stop();
        return XNode::NONE;
    }
    uint32_t index = static_cast<uint32_t>(nodes.size());
    XNode n;
    n.tag = intern(name);
    n.parent = kept_.empty() ? XNode::NONE : kept_.back();
    n.attr_begin = static_cast<uint32_t>(attrs.size());
    uint32_t count = 0;
    for (const char** at = atts; *at; at += 2) {
        size_t len = std::strlen(at[1]);
        // The loop goes on with an empty value, so attr_count and the stored attributes still
        // agree after the overflow.
        if (chars.size() + len >= LIMIT) {
            too_large_ = true;
            reader_->stop();
            len = 0;
        }
        attrs.push_back({intern(at[0]), static_cast<uint32_t>(chars.size()), static_cast<uint32_t>(len)});
        chars.append(at[1], len);
        ++count;
    }
    n.attr_count = count;
    // The node is added before it is linked: push_back may move the array, so the reference to the
    // parent is taken afterwards.
    nodes.push_back(n);
    if (n.parent != XNode::NONE) {
        XNode& p = nodes[n.parent];
        if (p.last == XNode::NONE)
            p.first = index;
        else
            nodes[p.last].next = index;
        p.last = index;
    }
    kept_.push_back(index);
    return index;
}

void TableScan::start(const char* name, const char** atts) {
    if (done_ || too_large_) return;
    // The root has depth 0. A table opened at depth 2 raises depth_ to 3, and its end brings it
    // back to 2, which is how end() recognises it.
    size_t depth = depth_++;
    const char* table_name = nullptr;
    for (const char** at = atts; *at; at += 2)
        if (at[0][0] == 'n' && std::strcmp(at[0], "name") == 0) {
            table_name = at[1];
            break;
        }
    if (kept_.empty()) {
        // Outside the kept tables only a table named as the wanted one or the parent matters:
        // every other element is passed by without a look at its name.
        bool named = table_name && ((table_name_is_text_ && table_name_ == table_name) ||
                                    (!parent_.empty() && parent_ == table_name));
        if (!named || !is_table(name)) return;
    } else if (!is_table(name)) {
        keep(name, atts);
        return;
    }
    // The marks are taken before keep() adds the table's attributes, so emptying the table drops
    // those too.
    Table o{depth, false, false, false, XNode::NONE, attrs.size(), chars.size()};
    if (table_name) {
        o.is_wanted = table_name_is_text_ && table_name_ == table_name;
        o.is_parent = !parent_.empty() && parent_ == table_name;
    }
    // A wanted table is stored even if the parent has not ended yet, since a parent nested in it
    // may still end first. A table that is itself the parent is merely tracked, unless it lies in
    // a kept one.
    if (!kept_.empty() || (o.is_wanted && !o.is_parent)) {
        o.node = keep(name, atts);
        o.kept = o.node != XNode::NONE;
    }
    tables_.push_back(o);
}

void TableScan::empty_node(uint32_t node, size_t attrs_mark, size_t chars_mark) {
    // Its subtree is everything allocated after it: drop that, its attributes and its text.
    nodes.resize(node + 1);
    attrs.resize(attrs_mark);
    chars.resize(chars_mark);
    XNode& n = nodes[node];
    // The children are gone, so these links would point past the end of nodes. The node's own
    // parent and next links stay.
    n.first = n.last = XNode::NONE;
    n.attr_count = 0;
    n.text_len = n.tail_len = 0;
}

void TableScan::end(const char*) {
    if (done_ || too_large_) return;
    --depth_;
    // The innermost open element is kept exactly when any open one is.
    if (!kept_.empty()) kept_.pop_back();
    if (tables_.empty() || tables_.back().depth != depth_) return;
    Table o = tables_.back();
    tables_.pop_back();
    table_end(o);
}

void TableScan::table_end(const Table& o) {
    bool result = false;
    // The parent test goes first, so a table matching both names counts as the parent and is not
    // returned.
    if (o.is_parent)
        parent_seen_ = true;
    else if (o.is_wanted && (parent_.empty() || parent_seen_))
        result = true;
    if (!o.kept) return;
    if (result) {
        result_ = o.node;
        // The document root is emptied after every element: a root table is returned empty.
        if (depth_ == 0) empty_node(o.node, o.attrs_mark, o.chars_mark);
        done_ = true;
        reader_->stop();
        return;
    }
    // end() has already popped this table, so an empty kept_ means it was the outermost and the
    // whole arena can go. The tags stay, which keeps cached ids valid.
    if (kept_.empty()) {
        nodes.clear();
        attrs.clear();
        chars.clear();
    } else {
        empty_node(o.node, o.attrs_mark, o.chars_mark);
    }
}

void TableScan::text(const char* data, int size) {
    if (!with_text_ || kept_.empty() || too_large_ || done_) return;
    if (chars.size() + static_cast<size_t>(size) >= LIMIT) {
        too_large_ = true;
        reader_->stop();
        return;
    }
    XNode& cur = nodes[kept_.back()];
    // Text before the first child belongs to the element, later text to the tail of its last
    // child: in <a>x<b/>y</a>, x is a's text and y is b's tail.
    uint32_t& off = cur.last == XNode::NONE ? cur.text_off : nodes[cur.last].tail_off;
    uint32_t& len = cur.last == XNode::NONE ? cur.text_len : nodes[cur.last].tail_len;
    // A run may arrive in pieces. With off 10, len 4 and 14 characters stored, a piece of 3
    // extends it to len 7; otherwise a new run starts at the end of chars.
    if (len == 0 || off + len != chars.size()) {
        off = static_cast<uint32_t>(chars.size());
        len = 0;
    }
    chars.append(data, static_cast<size_t>(size));
    len += static_cast<uint32_t>(size);
}

}  // namespace korvath
