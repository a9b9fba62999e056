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

// The length of the UTF-8 sequence of one XML character at p (lead byte 0x80 or above): 2 to 4;
// 0 when it is malformed, overlong, a surrogate, U+FFFE, U+FFFF or beyond U+10FFFF; -1 when the
// buffer ends inside it.
inline int utf8_char(const uchar* p, const uchar* end) {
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

inline bool xml_char(uint32_t c) {
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) ||
           (c >= 0x10000 && c <= 0x10ffff);
}

inline int put_utf8(uint32_t c, char* out) {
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

// A name the scanner reads itself: ASCII name characters, starting with a letter or '_', with at
// most one colon, between a prefix and a local part that each start so.
inline bool valid_name(const char* p, size_t n, size_t& colon) {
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

constexpr long MAX_REFERENCE = 32;  // "&...;" longer than this: given up on

// A reference &...; at p (the '&'), up to `end`: its code point in `c`. Returns the length, 0 to
// give up, -1 when the buffer ends first.
inline long reference(const char* p, const char* end, uint32_t& c) {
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

}  // namespace qx::xml
