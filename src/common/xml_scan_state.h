// The state of the XML scanner (xml_scan.h) between its scans: the encoding and the chunks, the
// names met (each kept once, with guesses of the next), the namespaces in scope, the open
// elements and the start tag being read. Internal to the scanner's files.
#pragma once

#include "xml_chars.h"
#include "xml_stream.h"

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qx::xml {

constexpr size_t MAX_ATTRIBUTES = 64;  // per element (the duplicate check is pairwise)
constexpr size_t MAX_NAMES = 1 << 16;  // distinct names kept; past it, given up on
constexpr size_t MAX_NAME_BYTES = 4u << 20;
constexpr int NO_URI = -1;   // the empty namespace
constexpr int UNBOUND = -2;  // a prefix without a binding

struct State {
    XmlHandler& handler;
    bool utf8, ns;
    State(XmlHandler& h, bool u, bool n) : handler(h), utf8(u), ns(n) {}

    enum Encoding { Unknown, Utf8, Utf16LE, Utf16BE } encoding = Unknown;
    bool fresh = true;  // nothing read yet: the XML declaration may come
    bool root_seen = false;

    // Chunks: the carry (UTF-8 left over from the last chunk), the size it must reach before the
    // next attempt at a construct that did not fit, and the bytes of a UTF-16 code unit or pair
    // cut by the chunk's end.
    std::string carry;
    std::string text16;  // UTF-16 documents: the transcoded text not read yet, in [0, used)
    size_t used = 0;
    size_t need = 0;
    std::string cut16;

    // Names as written, each once: the hash index, its entries, and where a name's element and
    // attribute readings were last resolved.
    struct Name {
        std::string raw;
        uint64_t head = 0;     // its first bytes (up to 8), as head_word reads them
        uint32_t local = 0;    // start of the local part (after the prefix's colon)
        int slot = 0;          // prefix slot (0: no prefix)
        int declares = -1;     // namespaces: the slot that an "xmlns" / "xmlns:p" attribute binds
        int element_uri = -3;  // the binding it was last resolved with as an element, and the name
        const std::string* element_name = nullptr;
        // Guesses of the next name: the one read after it last time in its place (the next start
        // tag's, or the next attribute's), and its first attribute's.
        Name* follows = nullptr;
        Name* first_attribute = nullptr;
        int attribute_uri = -3;
        const std::string* attribute_name = nullptr;
    };
    struct Slot {
        uint32_t hash = 0;
        Name* name = nullptr;
    };
    std::vector<Slot> index = std::vector<Slot>(1024);
    std::deque<Name> names;
    size_t name_bytes = 0;

    // Namespaces: the prefixes (slot 0 the default namespace), the URIs bound to each (innermost
    // last), the bindings made by the open elements, the URIs, and the expanded names.
    std::vector<std::string> prefixes{std::string()};
    std::unordered_map<std::string, int> prefix_ids;
    std::vector<std::vector<int>> bound{std::vector<int>()};
    std::vector<int> bindings;  // slots, in the order bound
    std::vector<std::string> uris;
    std::unordered_map<std::string, int> uri_ids;
    std::deque<std::string> expanded;
    std::unordered_map<std::string_view, const std::string*> expanded_ids;

    struct Open {
        const Name* name;
        const std::string* reported;  // the name as the handler has it
        size_t bindings;              // bindings before its start tag
    };
    std::vector<Open> open;

    // The start tag being read: its attributes (name, value offset) and the values.
    struct Attribute {
        Name* name;
        size_t value;
        const std::string* reported;
    };
    Attribute attributes[MAX_ATTRIBUTES];
    const char* atts[2 * MAX_ATTRIBUTES + 1];
    struct Values {
        std::string bytes;
        size_t used = 0;
        void clear() { used = 0; }
        size_t size() const { return used; }
        const char* data() const { return bytes.data(); }
        char* grow(size_t n) {  // room for n more bytes
            if (used + n > bytes.size()) bytes.resize(std::max(bytes.size() * 2, used + n));
            return bytes.data() + used;
        }
        void set_end(const char* end) { used = static_cast<size_t>(end - bytes.data()); }
    } values;

    // The name [p, p + n), its first bytes `head`; nullptr for one the scanner leaves to expat, or
    // past the limits.
    Name* intern(const char* p, size_t n, uint64_t head);
    // The name at p when it is `guess` (the same bytes, then no name character).
    static Name* guessed(Name* guess, const char* p, const char* end) {
        if (!guess) return nullptr;
        size_t n = guess->raw.size();
        if (static_cast<size_t>(end - p) <= n || K.name[static_cast<uchar>(p[n])]) return nullptr;
        bool same = n <= 8 ? head_word(p, n, end) == guess->head : std::memcmp(p, guess->raw.data(), n) == 0;
        return same ? guess : nullptr;
    }
    Name* last_start = nullptr;  // the last start tag's
    // The name [p, p + n) (the buffer ending at `end`), first among the names met last (by their
    // first bytes and length).
    Name* recent[512] = {};
    Name* name(const char* p, size_t n, const char* end) {
        if (n == 0) return nullptr;
        uint64_t head = head_word(p, n, end);
        Name*& r = recent[((head ^ n) * 0x9e3779b97f4a7c15ull) >> 55];
        if (r && r->head == head && r->raw.size() == n && (n <= 8 || std::memcmp(r->raw.data() + 8, p + 8, n - 8) == 0))
            return r;
        Name* e = intern(p, n, head);
        if (e) r = e;
        return e;
    }
    int slot_of(std::string_view prefix);
    const std::string* expand(int uri, const Name& name);
    // The name as reported: "uri}local" or the local name; nullptr for an unbound prefix.
    const std::string* element_name(Name& name) {
        if (!ns) return &name.raw;
        const std::vector<int>& b = bound[static_cast<size_t>(name.slot)];
        int uri = !b.empty() ? b.back() : name.slot == 0 ? NO_URI : UNBOUND;
        if (uri == name.element_uri) return name.element_name;
        return resolve_element(name, uri);
    }
    const std::string* attribute_name(Name& name) {
        if (!ns || name.slot == 0) return &name.raw;
        const std::vector<int>& b = bound[static_cast<size_t>(name.slot)];
        int uri = !b.empty() ? b.back() : UNBOUND;
        if (uri == name.attribute_uri) return name.attribute_name;
        return resolve_attribute(name, uri);
    }
    const std::string* resolve_element(Name& name, int uri);
    const std::string* resolve_attribute(Name& name, int uri);
    bool declare(int slot, std::string_view uri);
    void unbind(size_t mark) {
        while (bindings.size() > mark) {
            bound[static_cast<size_t>(bindings.back())].pop_back();
            bindings.pop_back();
        }
    }
};

}  // namespace qx::xml
