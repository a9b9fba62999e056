// The JSON scanner of the streamed result dictionary.
#include "json_scan.h"

#include <patchlevel.h>  // PY_VERSION_HEX: the messages follow the running version of json

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace farwork {
namespace {

// Scans a JSON document through a buffered reader without building its values. For an object at
// the top it records the decoded keys and the byte range of each member's value, so that a value
// can be read later by its offsets. Scanner moves a Reader over the source; a failure unwinds to
// scan_document, which returns the error in the ScanResult. The other functions also work on byte
// offsets: finding the line and column of one, decoding a string in pieces and searching for
// bytes. A pointer from Reader::window holds only until the buffer is refilled.
const uint64_t ONES = 0x0101010101010101ULL, HIGHS = 0x8080808080808080ULL;

// Number of leading bytes of `p` that are plain string text: no quote, reverse solidus,
// control character or byte of a multi-byte character. Eight bytes at a time.
size_t plain_run(const char* p, size_t n) {
    size_t i = 0;
    while (i + 8 <= n) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        // A quote or reverse solidus becomes a zero byte in q or b, and (x - ONES) & ~x sets the
        // high bit of a zero byte. The same form with 0x20 finds control characters, and v itself
        // marks bytes from 0x80 up. A borrow can mark a byte wrongly, but only above a real hit,
        // so the byte loop below finds the exact place.
        uint64_t q = v ^ (ONES * '"'), b = v ^ (ONES * '\\');
        uint64_t t = ((q - ONES) & ~q) | ((b - ONES) & ~b) | ((v - ONES * 0x20) & ~v) | v;
        if (t & HIGHS) break;
        i += 8;
    }
    // Handles the tail of fewer than eight bytes as well as the group in which the fast loop
    // stopped.
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++i;
    }
    return i;
}

bool is_ws(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the UTF-8 sequence that starts with `p[0]` (surrogates allowed, as Python's
// "surrogatepass" decodes them), or 0 when it is not one; `n` bytes are available.
size_t utf8_length(const unsigned char* p, size_t n) {
    unsigned char c = p[0];
    size_t len;
    // The second byte has a narrower range after some first bytes. E0 needs at least A0 and F0 at
    // least 90, otherwise the character would fit a shorter form; F4 allows at most 8F, which ends
    // the range at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return 0;
    if (n < len) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return len;
}

// For example, U+00E9 gives C3 (C0 | 3) and A9 (80 | 29). A lone surrogate is written in the
// three-byte form, which utf8_length accepts too.
void put_utf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the escape sequence or character at `p` (`n` bytes of text that the scanner has
// passed, at least one) and appends it to `out`; returns the number of bytes it took.
size_t decode_one(const char* p, size_t n, std::string& out) {
    unsigned char c = static_cast<unsigned char>(p[0]);
    if (c >= 0x80) {
        size_t len = utf8_length(reinterpret_cast<const unsigned char*>(p), n);
        if (len == 0) len = 1;  // checked by the scanner; never split what it passed
        out.append(p, len);
        return len;
    }
    if (c != '\\') {
        out += static_cast<char>(c);  // a control character or quote cannot stand here after the scan
        return 1;
    }
    int e = n > 1 ? static_cast<unsigned char>(p[1]) : 0;
    switch (e) {
        case 'b':
            out += '\b';
            return 2;
        case 'f':
            out += '\f';
            return 2;
        case 'n':
            out += '\n';
            return 2;
        case 'r':
            out += '\r';
            return 2;
        case 't':
            out += '\t';
            return 2;
        case 'u':
            break;
        default:
            // Quote, solidus and reverse solidus stand for themselves; the scanner has refused
            // other letters.
            out += static_cast<char>(e);
            return 2;
    }
    uint32_t cp = 0;
    // The scanner has checked these digits, so hex_value does not give -1 here.
    for (int i = 2; i < 6 && i < static_cast<int>(n); ++i) cp = cp << 4 | hex_value(static_cast<unsigned char>(p[i]));
    size_t len = 6;
    // Two escapes make one character only when a high surrogate is followed by a low one: D83D and
    // DE00 give 10000 + (3D << 10) + 200 = 1F600, all hexadecimal. Otherwise just the first escape
    // is taken, and the second is decoded by the next call.
    if (cp >= 0xD800 && cp <= 0xDBFF && n >= 12 && p[6] == '\\' && p[7] == 'u') {
        uint32_t lo = 0;
        for (int i = 8; i < 12; ++i) lo = lo << 4 | hex_value(static_cast<unsigned char>(p[i]));
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            len = 12;
        }
    }
    put_utf8(cp, out);
    return len;
}

// The characters of the whole text of a string (between its quotes, checked by the scanner).
std::string decode_text(const char* p, size_t n) {
    std::string out;
    size_t i = 0;
    while (i < n) {
        // Plain text is copied in runs; decode_one handles the one sequence that stopped the run,
        // and so each round moves forward.
        size_t run = plain_run(p + i, n - i);
        out.append(p + i, run);
        i += run;
        if (i < n) i += decode_one(p + i, n - i, out);
    }
    return out;
}

struct Failure {};  // the scan stopped; the reason is in ScanResult::error

class Scanner {
  public:
    Scanner(Source& source, uint64_t start, ScanResult& result) : r_(source, start), res_(result) {}

    void run();

  private:
    [[noreturn]] void fail(const char* message, uint64_t offset) {
        res_.error.kind = ScanError::SYNTAX;
        res_.error.message = message;
        res_.error.offset = offset;
        throw Failure();
    }
    [[noreturn]] void fail_encoding(uint64_t offset) {
        res_.error.kind = ScanError::ENCODING;
        res_.error.message = "invalid UTF-8";
        res_.error.offset = offset;
        throw Failure();
    }
    void skip_ws() {
        while (is_ws(r_.peek())) r_.get();
    }
    void string(std::string* key, bool* plain);
    void number_or_literal(uint64_t begin);
    bool word(const char* w);

    Reader r_;
    ScanResult& res_;
};

// Consumes the word only on a full match. Otherwise the position stays, so "-Infinity" can be
// tried before "-" is read as the sign of a number.
bool Scanner::word(const char* w) {
    size_t n = std::strlen(w);
    const char* p;
    // Python takes a named constant only when a character follows it or it ends the text.
    size_t have = r_.window(&p, n);
    if (have < n || std::memcmp(p, w, n) != 0) return false;
    r_.skip(n);
    return true;
}

// Checks one string and moves past its closing quote. With key given, the raw text is appended to
// it, escapes still undecoded; plain is set to false when the text has an escape or a multi-byte
// character.
void Scanner::string(std::string* key, bool* plain) {
    uint64_t begin = r_.offset();
    r_.get();  // the opening quote
    bool is_plain = true;
    for (;;) {
        const char* p;
        size_t n = r_.window(&p, 8);
        size_t run = plain_run(p, n);
        if (key) key->append(p, run);
        r_.skip(run);
        // Taken before peek, which may refill the buffer; p is not used again until a new window
        // has been asked for.
        uint64_t at = r_.offset();
        int c = r_.peek();
        if (c < 0) fail("Unterminated string starting at", begin);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') continue;  // the run ended with the buffer
        if (c == '"') {
            r_.get();
            break;
        }
        if (c < 0x20) fail("Invalid control character at", at);
        is_plain = false;
        if (c == '\\') {
            n = r_.window(&p, 13);
            if (n < 2) fail("Unterminated string starting at", begin);
            int e = static_cast<unsigned char>(p[1]);
            size_t len = 2;
            if (e == 'u') {
                // Python wants a character after the four digits, and checks the digits then.
                if (n < 7) fail("Invalid \\uXXXX escape", at + 1);
                uint32_t cp = 0;
                for (int i = 2; i < 6; ++i) {
                    int h = hex_value(static_cast<unsigned char>(p[i]));
                    if (h < 0) fail("Invalid \\uXXXX escape", at + 1);
                    cp = cp << 4 | h;
                }
                len = 6;
                // The second escape is checked and passed along with the first even if it is no
                // low surrogate; whether the two form one character is left to decode_one.
                if (cp >= 0xD800 && cp <= 0xDBFF && n >= 13 && p[6] == '\\' && p[7] == 'u') {
                    for (int i = 8; i < 12; ++i)
                        if (hex_value(static_cast<unsigned char>(p[i])) < 0) fail("Invalid \\uXXXX escape", at + 7);
                    len = 12;
                }
            } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
                // strchr also finds the terminating zero of its text, so a zero byte after the
                // reverse solidus needs the separate test.
                fail("Invalid \\escape", at);
            }
            if (key) key->append(p, len);
            r_.skip(len);
            continue;
        }
        n = r_.window(&p, 4);
        size_t len = utf8_length(reinterpret_cast<const unsigned char*>(p), n);
        if (len == 0) fail_encoding(at);
        res_.non_ascii = true;
        if (key) key->append(p, len);
        r_.skip(len);
    }
    if (plain) *plain = is_plain;
}

void Scanner::number_or_literal(uint64_t begin) {
    int c = r_.peek();
    if ((c == 'n' && word("null")) || (c == 't' && word("true")) || (c == 'f' && word("false")) ||
        (c == 'N' && word("NaN")) || (c == 'I' && word("Infinity")) || (c == '-' && word("-Infinity")))
        return;
    if (c == '-') {
        // The sign is consumed for good, but an error is still reported at begin, where the value
        // started.
        r_.get();
        c = r_.peek();
    }
    if (c >= '1' && c <= '9') {
        while (is_digit(r_.peek())) r_.get();
    } else if (c == '0') {
        // Nothing more is taken after a leading zero: in 01 the value is 0, and the 1 is then
        // refused by the caller.
        r_.get();
    } else {
        fail("Expecting value", begin);
    }
    const char* p;
    // The point belongs to the number only if a digit follows. In "1." the value ends after 1, and
    // the point fails as extra data or a missing delimiter.
    size_t n = r_.window(&p, 2);
    if (n >= 2 && p[0] == '.' && is_digit(static_cast<unsigned char>(p[1]))) {
        r_.skip(2);
        while (is_digit(r_.peek())) r_.get();
    }
    n = r_.window(&p, 3);
    if (n >= 2 && (p[0] == 'e' || p[0] == 'E')) {
        size_t i = 1;
        // Position of the first exponent digit: 2 in "e+5", 1 in "e5". Without a digit there, the
        // e is left unread and the caller refuses it.
        if (n >= 3 && (p[1] == '+' || p[1] == '-')) i = 2;
        if (i < n && is_digit(static_cast<unsigned char>(p[i]))) {
            r_.skip(i);
            while (is_digit(r_.peek())) r_.get();
        }
    }
}

void Scanner::run() {
    // Nesting is kept in this vector instead of in recursive calls, so a deeply nested document
    // cannot exhaust the call stack.
    std::vector<char> stack;  // '{' or '[' of the open containers
    bool member_open = false;
    skip_ws();
    res_.top_is_object = r_.peek() == '{';
    for (;;) {
        // A value is expected here.
        uint64_t at = r_.offset();
        int c = r_.peek();
        if (c == '"') {
            bool plain = true;
            string(nullptr, &plain);
            // At depth one with a member open, the string is itself the value of a top-level
            // member. Strings deeper down leave the flags alone.
            if (member_open && stack.size() == 1)
                res_.members.back().flags = Member::IS_STRING | (plain ? Member::STRING_PLAIN : 0);
        } else if (c == '{' || c == '[') {
            r_.get();
            skip_ws();
            char close = c == '{' ? '}' : ']';
            if (r_.peek() == close) {
                r_.get();
            } else {
                stack.push_back(static_cast<char>(c));
                // A non-empty array starts with a value, so the outer loop goes round again; a
                // non-empty object starts with a key and jumps to that part.
                if (c == '[') continue;
                goto object_key;
            }
        } else if (c < 0) {
            fail("Expecting value", at);
        } else {
            number_or_literal(at);
        }
        // After a value.
        for (;;) {
            // Depth one with a member open means that its value has just ended. The end is taken
            // before white space is skipped: in {"a": [1] } the value runs from 6 to 9, the end
            // not included.
            if (member_open && stack.size() == 1) {
                res_.members.back().value_end = r_.offset();
                member_open = false;
            }
            if (stack.empty()) {
                skip_ws();
                if (r_.peek() >= 0) fail("Extra data", r_.offset());
                return;
            }
            skip_ws();
            char close = stack.back() == '{' ? '}' : ']';
            c = r_.peek();
            if (c == close) {
                r_.get();
                // A closed container is itself a finished value, so the loop repeats the steps
                // after a value for the level outside it.
                stack.pop_back();
                continue;
            }
            if (c != ',') fail("Expecting ',' delimiter", r_.offset());
            // Kept because the trailing comma error points at the comma, while the reader has
            // moved on by then.
            uint64_t comma = r_.offset();
            r_.get();
            skip_ws();
#if PY_VERSION_HEX >= 0x030D0000
            // Python 3.13's json names a comma before the end of the container.
            if (r_.peek() == close)
                fail(close == '}' ? "Illegal trailing comma before end of object"
                                  : "Illegal trailing comma before end of array",
                     comma);
#else
            (void)comma;
#endif
            break;
        }
        // After a comma an array expects a value; an object falls through to its next key.
        if (stack.back() == '[') continue;
    object_key:
        if (r_.peek() != '"') fail("Expecting property name enclosed in double quotes", r_.offset());
        if (stack.size() == 1) {
            std::string& keys = res_.keys;
            size_t at = keys.size();
            bool plain = true;
            // The key goes raw to the end of the shared buffer. If it was not plain, its text is
            // decoded and put back in the same place, so at stays the start of the key.
            string(&keys, &plain);
            if (!plain) {
                std::string text = decode_text(keys.data() + at, keys.size() - at);
                keys.resize(at);
                keys += text;
            }
            if (keys.size() - at > UINT32_MAX) throw std::length_error("a key of the document is longer than 4 GiB");
            // The value range is not known yet: the start is filled in after the colon, the end
            // when the value is finished. A repeated key gets an entry of its own, in document
            // order.
            res_.members.push_back(Member{at, 0, 0, static_cast<uint32_t>(keys.size() - at), 0});
        } else {
            string(nullptr, nullptr);
        }
        skip_ws();
        if (r_.peek() != ':') fail("Expecting ':' delimiter", r_.offset());
        r_.get();
        skip_ws();
        if (stack.size() == 1) {
            res_.members.back().value_start = r_.offset();
            member_open = true;
        }
    }
}

}  // namespace

Reader::Reader(Source& source, uint64_t offset, size_t buffer_size)
    : source_(source), buf_(buffer_size), base_(offset) {}

bool Reader::refill() {
    if (end_) return false;
    // The unread bytes move to the front and base_ moves on by what was consumed, so base_ + pos_
    // stays the offset in the document.
    base_ += pos_;
    size_t keep = len_ > pos_ ? len_ - pos_ : 0;
    if (keep) std::memmove(buf_.data(), buf_.data() + pos_, keep);
    pos_ = 0;
    len_ = keep;
    while (len_ < buf_.size()) {
        // Reads on from just after the bytes kept. One non-empty read is enough for a refill;
        // window calls again if it needs more. A read of 0 bytes marks the end.
        size_t got = source_.read_at(base_ + len_, buf_.data() + len_, buf_.size() - len_);
        if (got == 0) {
            end_ = true;
            break;
        }
        len_ += got;
        if (len_ > keep) break;
    }
    return pos_ < len_;
}

size_t Reader::window(const char** data, size_t want) {
    if (len_ - pos_ < want) {
        // Bring `want` bytes into the buffer, unless the document ends first.
        while (!end_ && len_ - pos_ < want) {
            size_t before = len_ - pos_;
            refill();
            // No growth means the end of the document or a full buffer, so asking for more than
            // the buffer can hold does not loop for ever.
            if (len_ - pos_ == before) break;
        }
    }
    *data = buf_.data() + pos_;
    // May be more than want, as everything buffered is offered, or less, but only at the end of
    // the document or with a full buffer.
    return len_ - pos_;
}

ScanResult scan_document(Source& source, uint64_t start) {
    ScanResult result;
    Scanner scanner(source, start, result);
    try {
        scanner.run();
    } catch (const Failure&) {
        // An encoding error is final as it stands; after a syntax error the text is read again
        // from the start to look for one.
        if (result.error.kind == ScanError::SYNTAX) {
            // Python decodes the whole text before it parses: bytes that are not UTF-8 anywhere
            // decide the error.
            Reader r(source, start);
            for (;;) {
                const char* p;
                // Four bytes are the longest UTF-8 sequence, so a sequence seems cut short only
                // when the document really ends inside it.
                size_t n = r.window(&p, 4);
                if (n == 0) break;
                size_t run = 0;
                while (run < n && static_cast<unsigned char>(p[run]) < 0x80) ++run;
                if (run) {
                    r.skip(run);
                    continue;
                }
                size_t len = utf8_length(reinterpret_cast<const unsigned char*>(p), n);
                if (len == 0) {
                    result.error.kind = ScanError::ENCODING;
                    result.error.offset = r.offset();
                    break;
                }
                r.skip(len);
            }
        }
    }
    return result;
}

Location locate(Source& source, uint64_t start, uint64_t offset) {
    Reader r(source, start);
    uint64_t chars = 0, line = 1, line_start = 0;
    while (r.offset() < offset) {
        const char* p;
        size_t n = std::min<uint64_t>(r.window(&p, 1), offset - r.offset());
        if (n == 0) break;
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(p[i]);
            // Continuation bytes are passed over, so characters are counted and not bytes.
            if ((c & 0xC0) == 0x80) continue;
            if (c == '\n') {
                ++line;
                line_start = chars + 1;
            }
            ++chars;
        }
        r.skip(n);
    }
    return Location{chars, line, chars - line_start + 1};
}

bool StringDecoder::next(size_t limit, std::string& out) {
    size_t used = 0;
    std::string piece;
    while (reader_.offset() < end_) {
        const char* p;
        // Twelve bytes hold a whole surrogate pair of escapes, so a pair is not split by the
        // buffer; end_ keeps the decoder inside its string.
        size_t n = std::min<uint64_t>(reader_.window(&p, 12), end_ - reader_.offset());
        if (n == 0) break;
        // limit counts bytes of the document, not of the decoded text: an escape \n uses two of
        // them and adds one byte to out.
        size_t room = limit > used ? limit - used : 0;
        size_t run = plain_run(p, std::min(n, room));
        if (run) {
            out.append(p, run);
            reader_.skip(run);
            used += run;
            continue;
        }
        piece.clear();
        size_t len = decode_one(p, n, piece);
        // A sequence that would pass the limit stays unread for the next call. As the first one of
        // a call it is taken even if it is longer than the limit, so that every call moves
        // forward.
        if (used > 0 && used + len > limit) break;
        out += piece;
        reader_.skip(len);
        used += len;
        if (used >= limit) break;
    }
    // False means that the string has ended. The text is appended to out, which is not cleared
    // here.
    return used > 0;
}

int64_t find_bytes(Source& source, uint64_t from, const std::string& word) {
    if (word.empty()) return static_cast<int64_t>(from);
    // Twice the length of the word at least, so that a full window has room for new bytes beside
    // those kept from the last round.
    Reader r(source, from, std::max<size_t>(size_t(1) << 20, 2 * word.size()));
    for (;;) {
        const char* p;
        size_t n = r.window(&p, word.size());
        // Fewer bytes than the word has are left, so it can no longer occur.
        if (n < word.size()) return -1;
        size_t i = std::string_view(p, n).find(word);
        if (i != std::string_view::npos) return static_cast<int64_t>(r.offset() + i);
        // Keeps the last word.size() - 1 bytes, in which a match may begin that ends in the next
        // window. With a word of 3 and a window of 10, 8 bytes are passed and 2 kept.
        r.skip(n - word.size() + 1);
    }
}

}  // namespace farwork
