// The table search of the output reader (see table_scan.h).
#include "table_scan.h"

#include <cstring>

namespace korvath {

namespace {
constexpr size_t LIMIT = 0xf0000000u;  // below the 32-bit offsets of the arena, with room for one element
}

TableScan::TableScan(std::string table_name, bool table_name_is_text, std::string parent, bool with_text)
    : table_name_(std::move(table_name)),
      parent_(std::move(parent)),
      table_name_is_text_(table_name_is_text),
      with_text_(with_text),
      stream_(*this, with_text) {}

uint32_t TableScan::intern(const char* name) {
    auto it = tag_ids_.find(name);
    if (it != tag_ids_.end()) return it->second;
    uint32_t id = static_cast<uint32_t>(tags.size());
    tags.emplace_back(name);
    tag_ids_.emplace(tags.back(), id);
    return id;
}

int TableScan::tag_id(const std::string& name) const {
    auto it = tag_ids_.find(name);
    return it == tag_ids_.end() ? -1 : static_cast<int>(it->second);
}

std::string_view TableScan::local_name(uint32_t tag) const {
    const std::string& t = tags[tag];
    size_t cut = t.rfind('}');
    return cut == std::string::npos ? std::string_view(t) : std::string_view(t).substr(cut + 1);
}

const std::string* TableScan::attr(uint32_t node, uint32_t name_tag, std::string& buf) const {
    const XNode& n = nodes[node];
    for (uint32_t i = 0; i < n.attr_count; ++i) {
        const XAttr& a = attrs[n.attr_begin + i];
        if (a.name == name_tag) {
            buf.assign(chars, a.off, a.len);
            return &buf;
        }
    }
    return nullptr;
}

bool TableScan::is_table(const char* name) const {
    const char* cut = std::strrchr(name, '}');
    const char* local = cut ? cut + 1 : name;
    return std::strcmp(local, "table") == 0;
}

void TableScan::start(const char* name, const char** atts) {
    ++depth_;
    Open o{is_table(name), false, XNode::NONE, std::nullopt, attrs.size(), chars.size()};
    if (o.table) {
        for (const char** a = atts; *a; a += 2)
            if (std::strcmp(a[0], "name") == 0) {
                o.name = a[1];
                break;
            }
    }
    bool candidate = o.table && table_name_is_text_ && o.name && *o.name == table_name_ &&
                     !(!parent_.empty() && *o.name == parent_);
    o.kept = kept_depth_ > 0 || candidate;
    if (o.kept && (nodes.size() >= LIMIT || attrs.size() >= LIMIT || chars.size() >= LIMIT)) {
        too_large_ = true;
        stream_.stop();
        o.kept = false;
    }
    if (o.kept) {
        uint32_t index = static_cast<uint32_t>(nodes.size());
        XNode n;
        n.tag = intern(name);
        n.parent = kept_depth_ > 0 ? open_.back().node : XNode::NONE;
        n.attr_begin = static_cast<uint32_t>(attrs.size());
        uint32_t count = 0;
        for (const char** a = atts; *a; a += 2) {
            size_t len = std::strlen(a[1]);
            if (chars.size() + len >= LIMIT) {
                too_large_ = true;
                stream_.stop();
                len = 0;
            }
            attrs.push_back({intern(a[0]), static_cast<uint32_t>(chars.size()), static_cast<uint32_t>(len)});
            chars.append(a[1], len);
            ++count;
        }
        n.attr_count = count;
        nodes.push_back(n);
        if (n.parent != XNode::NONE) {
            XNode& p = nodes[n.parent];
            if (p.last == XNode::NONE) p.first = index;
            else nodes[p.last].next = index;
            p.last = index;
        }
        o.node = index;
        ++kept_depth_;
    }
    open_.push_back(std::move(o));
}

void TableScan::empty_node(uint32_t node, size_t attrs_mark, size_t chars_mark) {
    // Its subtree is everything allocated after it: drop that, its attributes and its text.
    nodes.resize(node + 1);
    attrs.resize(attrs_mark);
    chars.resize(chars_mark);
    XNode& n = nodes[node];
    n.first = n.last = XNode::NONE;
    n.attr_count = 0;
    n.text_len = n.tail_len = 0;
}

void TableScan::end(const char*) {
    Open o = std::move(open_.back());
    open_.pop_back();
    --depth_;
    if (o.kept) --kept_depth_;
    if (!o.table) return;
    bool result = false;
    if (o.name) {
        const std::string& name = *o.name;
        if (!parent_.empty()) {
            if (name == parent_) parent_seen_ = true;
            else if (parent_seen_ && table_name_is_text_ && name == table_name_) result = true;
        } else if (table_name_is_text_ && name == table_name_) {
            result = true;
        }
    }
    if (!o.kept) return;
    if (result) {
        result_ = o.node;
        // The document root is emptied after every element: a root table is returned empty.
        if (depth_ == 0) empty_node(o.node, o.attrs_mark, o.chars_mark);
        stream_.stop();
        return;
    }
    if (kept_depth_ == 0) {
        nodes.clear();
        attrs.clear();
        chars.clear();
    } else {
        empty_node(o.node, o.attrs_mark, o.chars_mark);
    }
}

void TableScan::text(const char* data, int size) {
    if (!with_text_ || kept_depth_ == 0 || open_.empty() || !open_.back().kept || too_large_) return;
    if (chars.size() + static_cast<size_t>(size) >= LIMIT) {
        too_large_ = true;
        stream_.stop();
        return;
    }
    XNode& cur = nodes[open_.back().node];
    uint32_t& off = cur.last == XNode::NONE ? cur.text_off : nodes[cur.last].tail_off;
    uint32_t& len = cur.last == XNode::NONE ? cur.text_len : nodes[cur.last].tail_len;
    if (len == 0 || off + len != chars.size()) {
        off = static_cast<uint32_t>(chars.size());
        len = 0;
    }
    chars.append(data, static_cast<size_t>(size));
    len += static_cast<uint32_t>(size);
}

}  // namespace korvath
