// The scanner of the result documents' common shape, and the reader with expat behind it (see
// xml_scan.h).
//
// The scan runs over a contiguous buffer and stops only between constructs: a construct cut by
// the buffer's end is left for the next call, which sees it whole (the carry). Every check is
// made on what the scan reads, before the handler hears of it; whatever the scanner does not
// read itself (or finds wrong) makes it give up, and expat reads the document instead.
#include "xml_scan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qx {

namespace {

using uchar = unsigned char;

// Byte classes. Text: 0 for a byte that is plain character data (ASCII from the space up, tab
// and line feed), else one to look at. Attribute values (up to the closing quote): the same, with
// the white space (normalised) to look at. Names: 1 for a name character, 2 for one that may start
// a name (ASCII only: any other byte ends the name, and the scanner gives up there).
struct Classes {
    uchar text[256], value[256], name[256];
    constexpr Classes() : text(), value(), name() {
        for (int c = 0; c < 256; ++c) {
            bool plain = (c >= 0x20 && c < 0x80) || c == '\t' || c == '\n';
            text[c] = plain && c != '<' && c != '&' && c != ']' ? 0 : 1;
            value[c] = c >= 0x20 && c < 0x80 && c != '<' && c != '&' ? 0 : 1;
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            name[c] = letter ? 2 : ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':') ? 1 : 0;
        }
    }
};
constexpr Classes K;

inline bool space(uchar c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The length of the UTF-8 sequence of one XML character at p (lead byte 0x80 or above): 2 to 4;
// 0 when it is malformed, overlong, a surrogate, U+FFFE, U+FFFF or beyond U+10FFFF; -1 when the
// buffer ends inside it.
int utf8_char(const uchar* p, const uchar* end) {
    uchar c = p[0];
    long left = end - p;
    auto cont = [](uchar b) { return (b & 0xc0) == 0x80; };
    if (c < 0xc2) return 0;
    if (c < 0xe0) {
        if (left < 2) return -1;
        return cont(p[1]) ? 2 : 0;
    }
    if (c < 0xf0) {
        if (left < 2) return -1;
        uchar lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
        if (p[1] < lo || p[1] > hi) return 0;
        if (left < 3) return -1;
        if (!cont(p[2])) return 0;
        if (c == 0xef && p[1] == 0xbf && p[2] >= 0xbe) return 0;
        return 3;
    }
    if (c < 0xf5) {
        if (left < 2) return -1;
        uchar lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
        if (p[1] < lo || p[1] > hi) return 0;
        if (left < 3) return -1;
        if (!cont(p[2])) return 0;
        if (left < 4) return -1;
        return cont(p[3]) ? 4 : 0;
    }
    return 0;
}

bool xml_char(uint32_t c) {
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) ||
           (c >= 0x10000 && c <= 0x10ffff);
}

int put_utf8(uint32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xc0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3f));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xe0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out[2] = static_cast<char>(0x80 | (c & 0x3f));
        return 3;
    }
    out[0] = static_cast<char>(0xf0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out[3] = static_cast<char>(0x80 | (c & 0x3f));
    return 4;
}

bool equal_nocase(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (x != b[i]) return false;
    }
    return true;
}

// The end of the name characters from p.
inline const char* name_end(const char* p, const char* end) {
    const uchar* q = reinterpret_cast<const uchar*>(p);
    const uchar* e = reinterpret_cast<const uchar*>(end);
    while (q < e && K.name[*q]) ++q;
    return reinterpret_cast<const char*>(q);
}

// Up to 8 bytes of [p, p + n) as a word, zeros past n (n > 0); read whole when the buffer allows.
inline uint64_t head_word(const char* p, size_t n, const char* end) {
    uint64_t w = 0;
    if (end - p >= 8) {
        std::memcpy(&w, p, 8);
        if (n < 8) w &= ~uint64_t(0) >> (64 - 8 * n);
    } else {
        std::memcpy(&w, p, n < 8 ? n : 8);
    }
    return w;
}

inline uint32_t name_hash(uint64_t head, const char* p, size_t n) {
    uint64_t h = (head ^ n) * 0x9e3779b97f4a7c15ull;
    for (size_t i = 8; i < n; ++i) h = (h ^ static_cast<uchar>(p[i])) * 0x100000001b3ull;
    return static_cast<uint32_t>(h >> 32) ^ static_cast<uint32_t>(h);
}

// Words of 8 bytes: the high bit of each zero byte (exact up to the first zero byte, which is all
// that is read of it: a borrow only runs upwards).
constexpr uint64_t ONES = 0x0101010101010101ull, HIGH = 0x8080808080808080ull;
inline uint64_t zero_bytes(uint64_t v) { return (v - ONES) & ~v & HIGH; }
// The bytes to look at in an attribute value: below the space, from 0x80 up, '<' and '&'.
inline uint64_t special_value_bytes(uint64_t w) {
    return (w & HIGH) | ((w - 0x20 * ONES) & ~w & HIGH) | zero_bytes(w ^ (0x3c * ONES)) | zero_bytes(w ^ (0x26 * ONES));
}
// The bytes to look at in character data: the same, with ']' and without '<' (found apart).
inline uint64_t special_text_bytes(uint64_t w) {
    return (w & HIGH) | ((w - 0x20 * ONES) & ~w & HIGH) | zero_bytes(w ^ (0x5d * ONES)) | zero_bytes(w ^ (0x26 * ONES));
}

// A name the scanner reads itself: ASCII name characters, starting with a letter or '_', with at
// most one colon, between a prefix and a local part that each start so.
bool valid_name(const char* p, size_t n, size_t& colon) {
    colon = std::string::npos;
    if (n == 0 || K.name[static_cast<uchar>(p[0])] != 2) return false;
    for (size_t i = 1; i < n; ++i) {
        uchar c = static_cast<uchar>(p[i]);
        if (!K.name[c]) return false;
        if (c == ':') {
            if (colon != std::string::npos || i + 1 == n || K.name[static_cast<uchar>(p[i + 1])] != 2) return false;
            colon = i;
        }
    }
    return true;
}

constexpr long MAX_REFERENCE = 32;     // "&...;" longer than this: given up on
constexpr size_t MAX_ATTRIBUTES = 64;  // per element (the duplicate check is pairwise)
constexpr size_t MAX_NAMES = 1 << 16;  // distinct names kept; past it, given up on
constexpr size_t MAX_NAME_BYTES = 4u << 20;
constexpr size_t MAX_DECLARATION = 512;
constexpr int NO_URI = -1;   // the empty namespace
constexpr int UNBOUND = -2;  // a prefix without a binding
const char* const SEPARATOR = "}";

// A reference &...; at p (the '&'), up to `end`: its code point in `c`. Returns the length, 0 to
// give up, -1 when the buffer ends first.
long reference(const char* p, const char* end, uint32_t& c) {
    long left = end - p;
    const char* semi =
        static_cast<const char*>(std::memchr(p + 1, ';', static_cast<size_t>(std::min(left, MAX_REFERENCE) - 1)));
    if (!semi) return left >= MAX_REFERENCE ? 0 : -1;
    std::string_view name(p + 1, static_cast<size_t>(semi - p - 1));
    long length = semi + 1 - p;
    if (name == "lt")
        c = '<';
    else if (name == "gt")
        c = '>';
    else if (name == "amp")
        c = '&';
    else if (name == "quot")
        c = '"';
    else if (name == "apos")
        c = '\'';
    else if (name.size() >= 2 && name[0] == '#') {
        bool hex = name[1] == 'x';
        size_t i = hex ? 2 : 1;
        if (i == name.size()) return 0;
        uint32_t v = 0;
        for (; i < name.size(); ++i) {
            char d = name[i];
            uint32_t digit;
            if (d >= '0' && d <= '9')
                digit = static_cast<uint32_t>(d - '0');
            else if (hex && d >= 'a' && d <= 'f')
                digit = static_cast<uint32_t>(d - 'a' + 10);
            else if (hex && d >= 'A' && d <= 'F')
                digit = static_cast<uint32_t>(d - 'A' + 10);
            else
                return 0;
            v = v * (hex ? 16 : 10) + digit;
            if (v > 0x10ffff) return 0;
        }
        if (!xml_char(v)) return 0;
        c = v;
    } else {
        return 0;
    }
    return length;
}

}  // namespace

// ---- the scanner's state -----------------------------------------------------------------------

struct XmlScan::State {
    XmlHandler& handler;
    bool utf8, ns;
    State(XmlHandler& h, bool u, bool n) : handler(h), utf8(u), ns(n) {}

    enum Encoding { Unknown, Utf8, Utf16LE, Utf16BE } encoding = Unknown;
    bool fresh = true;  // nothing read yet: the XML declaration may come
    bool root_seen = false;

    // Chunks: the carry (UTF-8 left over from the last chunk), the
    // size it must reach before the next attempt at a construct that did not fit, and the bytes
    // of a UTF-16 code unit or pair cut by the chunk's end.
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

    // The name [p, p + n) (the buffer ending at `end`); nullptr for one the scanner leaves to
    // expat, or past the limits.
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
    // The same, first among the names met last (by their first bytes and length).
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

XmlScan::State::Name* XmlScan::State::intern(const char* p, size_t n, uint64_t head) {
    uint32_t hash = name_hash(head, p, n);
    size_t mask = index.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& s = index[i];
        if (!s.name) break;
        if (s.hash == hash && s.name->head == head && s.name->raw.size() == n &&
            (n <= 8 || std::memcmp(s.name->raw.data() + 8, p + 8, n - 8) == 0))
            return s.name;
    }
    size_t colon;
    if (!valid_name(p, n, colon)) return nullptr;
    if (names.size() >= MAX_NAMES || name_bytes + n > MAX_NAME_BYTES) return nullptr;
    names.emplace_back();
    Name& e = names.back();
    e.raw.assign(p, n);
    e.head = head;
    name_bytes += n;
    if (colon != std::string::npos) {
        e.local = static_cast<uint32_t>(colon + 1);
        std::string_view prefix(p, colon);
        if (ns && prefix == "xmlns") {
            e.declares = slot_of(std::string_view(p + colon + 1, n - colon - 1));
        } else {
            e.slot = slot_of(prefix);
        }
    } else if (ns && e.raw == "xmlns") {
        e.declares = 0;
    }
    if (names.size() * 2 > index.size()) {
        std::vector<Slot> grown(index.size() * 2);
        size_t m = grown.size() - 1;
        for (const Slot& s : index)
            if (s.name) {
                size_t i = s.hash & m;
                while (grown[i].name) i = (i + 1) & m;
                grown[i] = s;
            }
        index.swap(grown);
    }
    mask = index.size() - 1;
    size_t i = hash & mask;
    while (index[i].name) i = (i + 1) & mask;
    index[i] = Slot{hash, &e};
    return &e;
}

int XmlScan::State::slot_of(std::string_view prefix) {
    auto it = prefix_ids.find(std::string(prefix));
    if (it != prefix_ids.end()) return it->second;
    prefix_ids.emplace(std::string(prefix), static_cast<int>(prefixes.size()));
    prefixes.emplace_back(prefix);
    bound.emplace_back();
    return static_cast<int>(prefixes.size() - 1);
}

const std::string* XmlScan::State::expand(int uri, const Name& name) {
    std::string full;
    if (uri != NO_URI) full = uris[static_cast<size_t>(uri)] + SEPARATOR;
    full.append(name.raw, name.local, std::string::npos);
    auto it = expanded_ids.find(full);
    if (it != expanded_ids.end()) return it->second;
    if (expanded.size() >= MAX_NAMES) return nullptr;
    expanded.push_back(std::move(full));
    const std::string* e = &expanded.back();
    expanded_ids.emplace(std::string_view(*e), e);
    return e;
}

const std::string* XmlScan::State::resolve_element(Name& name, int uri) {
    if (uri == UNBOUND || (uri == NO_URI && name.slot != 0)) return nullptr;  // an unbound prefix
    name.element_uri = uri;
    return name.element_name = expand(uri, name);
}

const std::string* XmlScan::State::resolve_attribute(Name& name, int uri) {
    if (uri == UNBOUND || uri == NO_URI) return nullptr;
    name.attribute_uri = uri;
    return name.attribute_name = expand(uri, name);
}

// Binds a prefix (slot > 0) or the default namespace; false for what the scanner leaves to expat
// (a prefix undeclared, the reserved prefixes and URIs, the separator in a URI).
bool XmlScan::State::declare(int slot, std::string_view uri) {
    const std::string& prefix = prefixes[static_cast<size_t>(slot)];
    if (prefix == "xml" || prefix == "xmlns") return false;
    if (slot != 0 && uri.empty()) return false;
    if (uri.find(SEPARATOR[0]) != std::string_view::npos) return false;
    if (uri.find("www.w3.org/XML/1998/namespace") != std::string_view::npos ||
        uri.find("www.w3.org/2000/xmlns") != std::string_view::npos)
        return false;
    int id = NO_URI;
    if (!uri.empty()) {
        auto it = uri_ids.find(std::string(uri));
        if (it == uri_ids.end()) {
            if (uris.size() >= MAX_NAMES) return false;
            id = static_cast<int>(uris.size());
            uris.emplace_back(uri);
            uri_ids.emplace(std::string(uri), id);
        } else {
            id = it->second;
        }
    }
    bound[static_cast<size_t>(slot)].push_back(id);
    bindings.push_back(slot);
    return true;
}

// ---- the scan ----------------------------------------------------------------------------------

XmlScan::XmlScan(XmlHandler& handler, bool with_text, bool utf8, bool namespaces)
    : s_(std::make_unique<State>(handler, utf8, namespaces)), text_on_(with_text) {
    if (utf8) s_->encoding = State::Utf8;
}

XmlScan::~XmlScan() = default;

namespace {}  // namespace

// Scans [p, end): returns how much was read. Sets status_ when the scan gives up, is stopped or
// the handler fails; otherwise what is left is a construct cut by the buffer's end.
size_t XmlScan::scan(const char* const begin, const char* const end, bool final) {
    State& s = *s_;
    const char* p = begin;
    auto give_up = [&]() -> size_t {
        status_ = GaveUp;
        return static_cast<size_t>(p - begin);
    };
    auto call = [&](auto&& body) -> bool {
        try {
            body();
        } catch (...) {
            status_ = HandlerFailed;
            return false;
        }
        if (stop_) {
            status_ = Stopped;
            return false;
        }
        return true;
    };
    // Character data [from, to) to the handler, when it reads it.
    auto deliver = [&](const char* from, const char* to) -> bool {
        if (!text_on_ || from == to) return true;
        return call([&] {
            while (to - from > 0x40000000) {
                s.handler.text(from, 0x40000000);
                from += 0x40000000;
            }
            s.handler.text(from, static_cast<int>(to - from));
        });
    };
    // Checks the characters of a comment or PI body [from, to): false to give up.
    auto plain_chars = [&](const char* from, const char* to) -> bool {
        const uchar* q = reinterpret_cast<const uchar*>(from);
        const uchar* e = reinterpret_cast<const uchar*>(to);
        while (q < e) {
            uchar c = *q;
            if (c >= 0x20 && c < 0x80) {
                ++q;
            } else if (c == '\t' || c == '\n' || c == '\r') {
                ++q;
            } else if (c >= 0x80) {
                int n = utf8_char(q, e);
                if (n <= 0) return false;
                q += n;
            } else {
                return false;
            }
        }
        return true;
    };

    while (status_ == Ok) {
        if (p == end) break;
        if (*p != '<') {
            // Character data: inside the root element to the handler, outside it white space only.
            if (s.open.empty()) {
                while (p < end && space(static_cast<uchar>(*p))) ++p;
                if (p < end && *p != '<') return give_up();
                s.fresh = false;
                continue;
            }
            if (end - p >= 8) {
                // A short run read as one word: the next '<' among its bytes, plain bytes before it.
                uint64_t w;
                std::memcpy(&w, p, 8);
                uint64_t lt = zero_bytes(w ^ (0x3c * ONES));
                if (lt) {
                    unsigned length = static_cast<unsigned>(__builtin_ctzll(lt)) / 8;
                    if ((special_text_bytes(w) & ((uint64_t(1) << (8 * length)) - 1)) == 0) {
                        if (!deliver(p, p + length)) return static_cast<size_t>(p - begin);
                        p += length;
                        continue;
                    }
                }
            }
            const char* run = p;
            while (true) {
                const uchar* q = reinterpret_cast<const uchar*>(p);
                const uchar* e = reinterpret_cast<const uchar*>(end);
                while (q < e && K.text[*q] == 0) ++q;
                p = reinterpret_cast<const char*>(q);
                if (p == end || *p == '<') break;
                uchar c = static_cast<uchar>(*p);
                if (c == ']') {
                    if (end - p < 3) {
                        if (end - p == 2 && p[1] != ']') {
                            p += 1;
                            continue;
                        }
                        break;  // "]]>" may follow
                    }
                    if (p[1] == ']' && p[2] == '>') return give_up();
                    ++p;
                } else if (c == '&') {
                    uint32_t code = 0;
                    long n = reference(p, end, code);
                    if (n == 0) return give_up();
                    if (n < 0) break;
                    if (!deliver(run, p)) return static_cast<size_t>(p - begin);
                    char out[4];
                    int k = put_utf8(code, out);
                    if (!deliver(out, out + k)) return static_cast<size_t>(p - begin);
                    p += n;
                    run = p;
                } else if (c == '\r') {
                    if (end - p < 2 && !final) break;  // a line feed may follow
                    if (!deliver(run, p)) return static_cast<size_t>(p - begin);
                    static const char LF = '\n';
                    if (!deliver(&LF, &LF + 1)) return static_cast<size_t>(p - begin);
                    p += end - p >= 2 && p[1] == '\n' ? 2 : 1;
                    run = p;
                } else if (c >= 0x80) {
                    int n = utf8_char(q, e);
                    if (n == 0) return give_up();
                    if (n < 0) break;
                    p += n;
                } else {
                    return give_up();  // a control character
                }
            }
            if (!deliver(run, p)) return static_cast<size_t>(p - begin);
            if (p < end && *p != '<') break;  // cut by the buffer's end
            continue;
        }

        // Markup.
        if (end - p < 2) break;
        char kind = p[1];
        if (kind == '!') {
            if (end - p < 4) break;
            if (p[2] != '-' || p[3] != '-') return give_up();  // a DOCTYPE, CDATA, a declaration
            // A comment: no "--" inside, "-->" at its end.
            const char* q = p + 4;
            const char* close = nullptr;
            while (true) {
                const char* d = static_cast<const char*>(std::memchr(q, '-', static_cast<size_t>(end - q)));
                if (!d || end - d < 2) break;
                if (d[1] == '-') {
                    if (end - d < 3) break;
                    if (d[2] != '>') return give_up();
                    close = d;
                    break;
                }
                q = d + 1;
            }
            if (!close) break;
            if (!plain_chars(p + 4, close)) return give_up();
            p = close + 3;
            s.fresh = false;
            continue;
        }
        if (kind == '?') {
            const char* stop = name_end(p + 2, end);
            if (stop == end) break;
            std::string_view target(p + 2, static_cast<size_t>(stop - p - 2));
            size_t colon;
            if (!valid_name(target.data(), target.size(), colon) || colon != std::string::npos) return give_up();
            const char* body = stop;
            if (*stop == '?') {
                if (end - stop < 2) break;
                if (stop[1] != '>') return give_up();
            } else if (!space(static_cast<uchar>(*stop))) {
                return give_up();
            }
            const char* close = nullptr;
            for (const char* q = body;;) {
                const char* d = static_cast<const char*>(std::memchr(q, '?', static_cast<size_t>(end - q)));
                if (!d || end - d < 2) break;
                if (d[1] == '>') {
                    close = d;
                    break;
                }
                q = d + 1;
            }
            if (target.size() == 3 && equal_nocase(target, "XML")) {
                // The XML declaration, at the very start only, in its plain form.
                if (!close) {
                    if (static_cast<size_t>(end - p) > MAX_DECLARATION) return give_up();
                    break;
                }
                if (!s.fresh || target != "xml") return give_up();
                if (!declaration(body, close)) return give_up();
                p = close + 2;
                s.fresh = false;
                continue;
            }
            if (!close) break;
            if (!plain_chars(body, close)) return give_up();
            p = close + 2;
            s.fresh = false;
            continue;
        }
        if (kind == '/') {
            // An end tag: the name of the innermost open element, white space, '>'.
            if (s.open.empty()) return give_up();
            const State::Name* name = s.open.back().name;
            size_t n = name->raw.size();
            if (static_cast<size_t>(end - p) < n + 3) {
                if (std::memcmp(p + 2, name->raw.data(), std::min(n, static_cast<size_t>(end - p - 2))) != 0)
                    return give_up();
                break;
            }
            if (n <= 8 ? head_word(p + 2, n, end) != name->head : std::memcmp(p + 2, name->raw.data(), n) != 0)
                return give_up();
            const char* q = p + 2 + n;
            while (q < end && space(static_cast<uchar>(*q))) ++q;
            if (q == end) break;
            if (*q != '>') return give_up();
            const std::string* reported = s.open.back().reported;
            s.unbind(s.open.back().bindings);
            s.open.pop_back();
            p = q + 1;
            if (!call([&] { s.handler.end(reported->c_str()); })) return static_cast<size_t>(p - begin);
            continue;
        }

        // A start tag.
        if (s.root_seen && s.open.empty()) return give_up();  // a second root element
        State::Name*& guess = s.last_start ? s.last_start->follows : s.last_start;
        State::Name* element = State::guessed(guess, p + 1, end);
        const char* stop;
        if (element) {
            stop = p + 1 + element->raw.size();
        } else {
            stop = name_end(p + 1, end);
            if (stop == end) break;
            element = s.name(p + 1, static_cast<size_t>(stop - p - 1), end);
            if (!element) return give_up();
            guess = element;
        }
        if (element->declares >= 0) return give_up();
        State::Name* previous = nullptr;  // the last attribute read
        size_t count = 0;
        s.values.clear();
        const char* q = stop;
        bool empty = false, cut = false;
        while (true) {
            if (q == end) {
                cut = true;
                break;
            }
            uchar c = static_cast<uchar>(*q);
            if (c == '>') {
                ++q;
                break;
            }
            if (c == '/') {
                if (end - q < 2) {
                    cut = true;
                    break;
                }
                if (q[1] != '>') return give_up();
                q += 2;
                empty = true;
                break;
            }
            if (!space(c)) return give_up();
            while (q < end && space(static_cast<uchar>(*q))) ++q;
            if (q == end) {
                cut = true;
                break;
            }
            if (*q == '>' || *q == '/') continue;
            // An attribute: name, '=', a quoted value.
            State::Name*& expected = previous ? previous->follows : element->first_attribute;
            State::Name* name = State::guessed(expected, q, end);
            if (name) {
                q += name->raw.size();
            } else {
                stop = name_end(q, end);
                if (stop == end) {
                    cut = true;
                    break;
                }
                name = s.name(q, static_cast<size_t>(stop - q), end);
                if (!name) return give_up();
                expected = name;
                q = stop;
            }
            if (count == MAX_ATTRIBUTES) return give_up();
            previous = name;
            while (q < end && space(static_cast<uchar>(*q))) ++q;
            if (q == end) {
                cut = true;
                break;
            }
            if (*q != '=') return give_up();
            ++q;
            while (q < end && space(static_cast<uchar>(*q))) ++q;
            if (q == end) {
                cut = true;
                break;
            }
            char quote = *q;
            if (quote != '"' && quote != '\'') return give_up();
            ++q;
            size_t value = s.values.size();
            if (end - q >= 8) {
                // A short value read as one word: its closing quote among the word's bytes, plain
                // bytes before it, copied as they are.
                uint64_t w;
                std::memcpy(&w, q, 8);
                uint64_t quotes = zero_bytes(w ^ (0x0101010101010101ull * static_cast<uchar>(quote)));
                if (quotes) {
                    unsigned length = static_cast<unsigned>(__builtin_ctzll(quotes)) / 8;
                    uint64_t mask = (uint64_t(1) << (8 * length)) - 1;
                    if ((special_value_bytes(w) & mask) == 0) {
                        char* out = s.values.grow(9);
                        std::memcpy(out, &w, 8);
                        out[length] = '\0';
                        s.values.set_end(out + length + 1);
                        s.attributes[count++] = {name, value, nullptr};
                        q += length + 1;
                        continue;
                    }
                }
            }
            const char* close = static_cast<const char*>(std::memchr(q, quote, static_cast<size_t>(end - q)));
            if (!close) {
                cut = true;
                break;
            }
            // The value, normalised: white space to a space (CR LF as one), references replaced.
            char* out = s.values.grow(static_cast<size_t>(close - q) + 1);
            const uchar* v = reinterpret_cast<const uchar*>(q);
            const uchar* e = reinterpret_cast<const uchar*>(close);
            while (v < e) {
                while (v < e && K.value[*v] == 0) *out++ = static_cast<char>(*v++);
                if (v == e) break;
                uchar d = *v;
                if (d == '\t' || d == '\n') {
                    *out++ = ' ';
                    ++v;
                } else if (d == '\r') {
                    *out++ = ' ';
                    v += v + 1 < e && v[1] == '\n' ? 2 : 1;
                } else if (d == '&') {
                    uint32_t code = 0;
                    long n = reference(reinterpret_cast<const char*>(v), close, code);
                    if (n <= 0) return give_up();  // a reference cut by the quote is a fault
                    out += put_utf8(code, out);    // never longer than the reference
                    v += n;
                } else if (d >= 0x80) {
                    int n = utf8_char(v, e);
                    if (n <= 0) return give_up();
                    std::memcpy(out, v, static_cast<size_t>(n));
                    out += n;
                    v += n;
                } else {
                    return give_up();  // '<' or a control character
                }
            }
            *out++ = '\0';
            s.values.set_end(out);
            s.attributes[count++] = {name, value, nullptr};
            q = close + 1;
        }
        if (cut) break;

        // Namespaces first (the tag's own declarations apply to its names), then the checks.
        size_t mark = s.bindings.size();
        auto fail = [&]() -> size_t {
            s.unbind(mark);
            return give_up();
        };
        bool declarations = false;
        for (size_t i = 0; i < count; ++i) {
            declarations |= s.attributes[i].name->declares >= 0;
            for (size_t j = 0; j < i; ++j)
                if (s.attributes[i].name == s.attributes[j].name) return fail();
        }
        if (declarations) {
            for (size_t i = 0; i < count; ++i) {
                const State::Attribute& a = s.attributes[i];
                if (a.name->declares < 0) continue;
                const char* v = s.values.data() + a.value;
                if (!s.declare(a.name->declares, std::string_view(v, std::strlen(v)))) return fail();
            }
        }
        const std::string* reported = s.element_name(*element);
        if (!reported) return fail();
        const char** at = s.atts;
        for (size_t i = 0; i < count; ++i) {
            State::Attribute& a = s.attributes[i];
            if (a.name->declares >= 0) continue;
            a.reported = s.attribute_name(*a.name);
            if (!a.reported) return fail();
            if (a.reported != &a.name->raw)  // a prefixed name: another prefix may give the same
                for (size_t j = 0; j < i; ++j)
                    if (s.attributes[j].reported == a.reported) return fail();
            *at++ = a.reported->c_str();
            *at++ = s.values.data() + a.value;
        }
        *at = nullptr;
        s.root_seen = true;
        s.fresh = false;
        s.last_start = element;
        p = q;
        // An empty element ends even when its start stopped the reading, as with expat.
        bool stopping = !call([&] { s.handler.start(reported->c_str(), s.atts); });
        if (status_ == HandlerFailed) return static_cast<size_t>(p - begin);
        if (empty) {
            s.unbind(mark);
            stop_ = false;
            if (!call([&] { s.handler.end(reported->c_str()); }) || stopping) {
                if (status_ == Ok) status_ = Stopped;
                return static_cast<size_t>(p - begin);
            }
        } else {
            s.open.push_back({element, reported, mark});
            if (stopping) return static_cast<size_t>(p - begin);
        }
    }
    if (status_ == Ok && final) {
        // The end of the document: the root element read and closed, nothing cut.
        if (p != end || !s.root_seen || !s.open.empty()) return give_up();
    }
    return static_cast<size_t>(p - begin);
}

// The XML declaration's pseudo-attributes [p, close): version "1.0", an encoding that is the
// document's own, standalone "yes" or "no", in that order, each after white space.
bool XmlScan::declaration(const char* p, const char* close) {
    const State& s = *s_;
    const char* keys[] = {"version", "encoding", "standalone"};
    int next = 0;
    while (true) {
        const char* q = p;
        while (q < close && space(static_cast<uchar>(*q))) ++q;
        if (q == close) return next > 0;
        if (q == p) return false;  // no white space before it
        p = q;
        int key = -1;
        for (int k = next; k < 3 && key < 0; ++k) {
            size_t n = std::strlen(keys[k]);
            if (static_cast<size_t>(close - p) > n && std::memcmp(p, keys[k], n) == 0) key = k;
        }
        if (key < 0 || (next == 0 && key != 0)) return false;
        p += std::strlen(keys[key]);
        while (p < close && space(static_cast<uchar>(*p))) ++p;
        if (p == close || *p != '=') return false;
        ++p;
        while (p < close && space(static_cast<uchar>(*p))) ++p;
        if (p == close || (*p != '"' && *p != '\'')) return false;
        const char* end = static_cast<const char*>(std::memchr(p + 1, *p, static_cast<size_t>(close - p - 1)));
        if (!end) return false;
        std::string_view value(p + 1, static_cast<size_t>(end - p - 1));
        for (char c : value)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_'))
                return false;
        if (key == 0 && value != "1.0") return false;
        if (key == 1) {
            if (value.empty() || !((value[0] >= 'a' && value[0] <= 'z') || (value[0] >= 'A' && value[0] <= 'Z')))
                return false;
            if (!s.utf8 && !equal_nocase(value, s.encoding == State::Utf8 ? "UTF-8" : "UTF-16")) return false;
        }
        if (key == 2 && value != "yes" && value != "no") return false;
        next = key + 1;
        p = end + 1;
        if (p < close && !space(static_cast<uchar>(*p))) return false;
    }
}

// ---- chunks ------------------------------------------------------------------------------------

XmlScan::Status XmlScan::feed(const char* data, size_t size, bool final) {
    if (status_ != Ok) return status_;
    State& s = *s_;
    if (s.encoding == State::Unknown) {
        // The encoding from the document's first bytes: a mark, or UTF-8.
        s.carry.append(data, size);
        if (s.carry.size() < 3 && !final) return status_;
        std::string head;
        head.swap(s.carry);
        const uchar* h = reinterpret_cast<const uchar*>(head.data());
        size_t n = head.size(), skip = 0;
        if (n >= 3 && h[0] == 0xef && h[1] == 0xbb && h[2] == 0xbf) {
            s.encoding = State::Utf8;
            skip = 3;
        } else if (n >= 2 && h[0] == 0xff && h[1] == 0xfe) {
            s.encoding = State::Utf16LE;
            skip = 2;
        } else if (n >= 2 && h[0] == 0xfe && h[1] == 0xff) {
            s.encoding = State::Utf16BE;
            skip = 2;
        } else if ((n >= 1 && h[0] == 0) || (n >= 2 && h[1] == 0) || n == 0) {
            return status_ = GaveUp;
        } else {
            s.encoding = State::Utf8;
        }
        return feed_chunk(head.data() + skip, n - skip, final);
    }
    return feed_chunk(data, size, final);
}

// UTF-16 to UTF-8 after the text not read yet; false for a lone surrogate.
bool XmlScan::transcode(const char* data, size_t size) {
    State& s = *s_;
    bool little = s.encoding == State::Utf16LE;
    const uchar* p = reinterpret_cast<const uchar*>(data);
    const uchar* e = p + size;
    size_t room = s.used + (size + s.cut16.size()) / 2 * 3 + 4;
    if (s.text16.size() < room) s.text16.resize(std::max(room, s.text16.size() * 2));
    char* o = s.text16.data() + s.used;
    auto unit = [little](const uchar* q) -> uint32_t {
        return little ? static_cast<uint32_t>(q[0] | (q[1] << 8)) : static_cast<uint32_t>((q[0] << 8) | q[1]);
    };
    // A code unit or pair cut by the last chunk's end, completed first.
    while (!s.cut16.empty() && p < e) {
        s.cut16.push_back(static_cast<char>(*p++));
        const uchar* c = reinterpret_cast<const uchar*>(s.cut16.data());
        size_t n = s.cut16.size();
        if (n == 2) {
            uint32_t u = unit(c);
            if (u >= 0xdc00 && u <= 0xdfff) return false;
            if (u < 0xd800 || u > 0xdbff) {
                o += put_utf8(u, o);
                s.cut16.clear();
            }
        } else if (n == 4) {
            uint32_t lo = unit(c + 2);
            if (lo < 0xdc00 || lo > 0xdfff) return false;
            o += put_utf8(0x10000 + ((unit(c) - 0xd800) << 10) + (lo - 0xdc00), o);
            s.cut16.clear();
        }
    }
    while (e - p >= 2) {
#ifdef __SSE2__
        // Eight ASCII code units at a time.
        while (e - p >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (!little) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xff80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xffff) break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
            o += 8;
            p += 16;
        }
        if (e - p < 2) break;
#endif
        uint32_t u = unit(p);
        if (u < 0x80) {
            *o++ = static_cast<char>(u);
            p += 2;
        } else if (u < 0xd800 || u > 0xdfff) {
            o += put_utf8(u, o);
            p += 2;
        } else if (u <= 0xdbff) {
            if (e - p < 4) break;
            uint32_t lo = unit(p + 2);
            if (lo < 0xdc00 || lo > 0xdfff) return false;
            o += put_utf8(0x10000 + ((u - 0xd800) << 10) + (lo - 0xdc00), o);
            p += 4;
        } else {
            return false;
        }
    }
    s.cut16.append(reinterpret_cast<const char*>(p), static_cast<size_t>(e - p));
    s.used = static_cast<size_t>(o - s.text16.data());
    return true;
}

XmlScan::Status XmlScan::feed_chunk(const char* data, size_t size, bool final) {
    State& s = *s_;
    if (s.encoding != State::Utf8) {
        if (!transcode(data, size)) return status_ = GaveUp;
        if (final && !s.cut16.empty()) return status_ = GaveUp;
        if (!final && s.used < s.need) return status_;
        size_t n = scan(s.text16.data(), s.text16.data() + s.used, final);
        if (status_ != Ok) return status_;
        s.need = n == 0 ? s.used * 2 : 0;
        std::memmove(s.text16.data(), s.text16.data() + n, s.used - n);
        s.used -= n;
        return status_;
    }
    // UTF-8: in place, but for a construct carried over from the last chunk, which is completed
    // first from the new data, a growing piece at a time.
    size_t taken = 0;
    while (!s.carry.empty()) {
        size_t piece = std::min(size - taken, std::max<size_t>(s.carry.size(), 4096));
        s.carry.append(data + taken, piece);
        taken += piece;
        bool last = final && taken == size;
        if (!last && s.carry.size() < s.need) {
            if (taken == size) return status_;
            continue;
        }
        size_t n = scan(s.carry.data(), s.carry.data() + s.carry.size(), last);
        if (status_ != Ok) return status_;
        if (n == 0) {
            s.need = s.carry.size() * 2;
            if (taken == size) return status_;
            continue;
        }
        s.need = 0;
        size_t rest = s.carry.size() - n;  // not read yet, all from the new data when <= taken
        if (rest <= taken) {
            taken -= rest;
            s.carry.clear();
            break;
        }
        s.carry.erase(0, n);
        if (taken == size) return status_;
    }
    if (taken == size && !(final && taken == 0)) return status_;
    size_t n = scan(data + taken, data + size, final);
    if (status_ == Ok && taken + n < size) s.carry.assign(data + taken + n, size - taken - n);
    return status_;
}

// ---- the reader ----------------------------------------------------------------------------

bool xml_expat_only() {
#ifdef QUENYX_TEST_HOOKS
    static const bool only = [] {
        const char* route = std::getenv("QUENYX_XML_ROUTE");
        return route && std::strcmp(route, "expat") == 0;
    }();
    return only;
#else
    return false;
#endif
}

XmlReader::XmlReader(XmlHandler& handler, bool with_text, const char* encoding, bool namespaces, bool scan)
    : with_text_(with_text), namespaces_(namespaces), encoding_(encoding) {
    bool utf8 = encoding && std::strcmp(encoding, "UTF-8") == 0;
    if (scan && (encoding == nullptr || utf8) && !xml_expat_only())
        scan_ = std::make_unique<XmlScan>(handler, with_text, utf8, namespaces);
    else
        expat_ = std::make_unique<XmlStream>(handler, with_text, encoding, namespaces);
}

XmlReader::Status XmlReader::feed(const char* data, size_t size, bool final) {
    if (scan_) {
        switch (scan_->feed(data, size, final)) {
            case XmlScan::Ok:
                return Ok;
            case XmlScan::Stopped:
                return Stopped;
            case XmlScan::HandlerFailed:
                return HandlerFailed;
            case XmlScan::GaveUp:
                gave_up_ = true;
                return Restart;
        }
    }
    switch (expat_->feed(data, size, final)) {
        case XmlStream::Ok:
            return Ok;
        case XmlStream::Stopped:
            return Stopped;
        case XmlStream::Failed:
            return Failed;
        case XmlStream::EntityRefused:
            return EntityRefused;
        case XmlStream::HandlerFailed:
            return HandlerFailed;
    }
    return Failed;
}

void XmlReader::restart(XmlHandler& handler) {
    scan_.reset();
    expat_ = std::make_unique<XmlStream>(handler, with_text_, encoding_, namespaces_);
}

void XmlReader::stop() {
    if (scan_)
        scan_->stop();
    else
        expat_->stop();
}

void XmlReader::deliver_text(bool on) {
    if (scan_)
        scan_->deliver_text(on);
    else
        expat_->deliver_text(on);
}

}  // namespace qx
