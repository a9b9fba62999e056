// The character-level pieces of the XML scanner (xml_scan.h): byte classes, UTF-8, XML
// characters, names, words of 8 bytes read at once, references. Internal to the scanner's files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qx::xml {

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
inline constexpr Classes K;

inline bool space(uchar c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Out of line (xml_chars.cpp): called on the less common paths; inlined, they would cost the
// scan's loop its registers.

// The length of the UTF-8 sequence of one XML character at p (lead byte 0x80 or above): 2 to 4;
// 0 when it is malformed, overlong, a surrogate, U+FFFE, U+FFFF or beyond U+10FFFF; -1 when the
// buffer ends inside it.
int utf8_char(const uchar* p, const uchar* end);
// The UTF-8 of the code point c at out; returns its length (1 to 4).
int put_utf8(uint32_t c, char* out);
// A name the scanner reads itself: ASCII name characters, starting with a letter or '_', with at
// most one colon, between a prefix and a local part that each start so.
bool valid_name(const char* p, size_t n, size_t& colon);
// A reference &...; at p (the '&'), up to `end`: its code point in `c`. Returns the length, 0 to
// give up, -1 when the buffer ends first.
long reference(const char* p, const char* end, uint32_t& c);

// The characters of a comment or PI body [from, to) are all XML characters: false to give up.
inline bool plain_chars(const char* from, const char* to) {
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
}

inline bool equal_nocase(std::string_view a, const char* b) {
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

}  // namespace qx::xml
