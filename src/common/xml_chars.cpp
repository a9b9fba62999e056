// The character routines of the XML scanner that are kept out of line (xml_chars.h).
#include "xml_chars.h"

namespace qx::xml {

namespace {

constexpr long MAX_REFERENCE = 32;  // "&...;" longer than this: given up on

// The gaps between the ranges are the other control characters, the surrogates U+D800 to U+DFFF,
// and U+FFFE and U+FFFF.
bool xml_char(uint32_t c) {
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) ||
           (c >= 0x10000 && c <= 0x10ffff);
}

}  // namespace

// Each byte is judged before the next one is asked for, so a malformed sequence gives 0 even at
// the end of the buffer. -1 means that the bytes seen so far may still begin a valid character.
// The caller must have at least one byte at p.
int utf8_char(const uchar* p, const uchar* end) {
    uchar c = p[0];
    long left = end - p;
    auto cont = [](uchar b) { return (b & 0xc0) == 0x80; };
    // 0x80 to 0xbf are continuation bytes, and 0xc0 and 0xc1 could only begin overlong forms of
    // ASCII.
    if (c < 0xc2) return 0;
    if (c < 0xe0) {
        if (left < 2) return -1;
        return cont(p[1]) ? 2 : 0;
    }
    if (c < 0xf0) {
        if (left < 2) return -1;
        // After 0xe0 a second byte below 0xa0 would be overlong (under U+0800); after 0xed one
        // above 0x9f would be a surrogate.
        uchar lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
        if (p[1] < lo || p[1] > hi) return 0;
        if (left < 3) return -1;
        if (!cont(p[2])) return 0;
        // EF BF BE and EF BF BF are U+FFFE and U+FFFF.
        if (c == 0xef && p[1] == 0xbf && p[2] >= 0xbe) return 0;
        return 3;
    }
    if (c < 0xf5) {
        if (left < 2) return -1;
        // The lower bound after 0xf0 keeps out overlong forms (under U+10000), the upper one after
        // 0xf4 keeps out code points past U+10FFFF.
        uchar lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
        if (p[1] < lo || p[1] > hi) return 0;
        if (left < 3) return -1;
        if (!cont(p[2])) return 0;
        if (left < 4) return -1;
        return cont(p[3]) ? 4 : 0;
    }
    return 0;
}

// Does not check `c`, and `out` needs room for 4 bytes. U+20AC gives E2 82 AC.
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

// On success `colon` is the index of the colon, or npos without one: "a:b" gives 1. It may also be
// set when the result is false.
bool valid_name(const char* p, size_t n, size_t& colon) {
    colon = std::string::npos;
    if (n == 0 || K.name[static_cast<uchar>(p[0])] != 2) return false;
    for (size_t i = 1; i < n; ++i) {
        uchar c = static_cast<uchar>(p[i]);
        if (!K.name[c]) return false;
        if (c == ':') {
            // Refuses a second colon, a colon at the end, and a local part with a wrong first
            // character, as in "a:1".
            if (colon != std::string::npos || i + 1 == n || K.name[static_cast<uchar>(p[i + 1])] != 2) return false;
            colon = i;
        }
    }
    return true;
}

long reference(const char* p, const char* end, uint32_t& c) {
    long left = end - p;
    // Looks at p[1] to p[31] at most, so a reference may be 32 bytes long with its '&' and ';'.
    // Needs p < end.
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
        // Reached by "&#x;", which has no digits.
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
            // Testing after every digit keeps v small enough that the next multiplication can't
            // overflow 32 bits, however many digits follow.
            if (v > 0x10ffff) return 0;
        }
        // A number can name what XML forbids, such as "&#0;" or "&#xD800;". `c` is left untouched
        // then.
        if (!xml_char(v)) return 0;
        c = v;
    } else {
        return 0;
    }
    return length;
}

}  // namespace qx::xml
