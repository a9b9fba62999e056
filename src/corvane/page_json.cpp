// The page answer's scanner; see page_json.h. The grammar is that of Python's json module in its
// strict default: white space is " \t\n\r", strings hold no control characters, numbers are
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?, and NaN, Infinity and -Infinity are values.
#include "page_json.h"

namespace corvane::page_json {
namespace {

// Bounds the recursion of skip(), object() and array() on nested input. The page object counts as
// depth 1, its results array as 2 and each entity as 3; a container at depth 65 makes the whole
// scan fail.
constexpr int max_depth = 64;
// Applies to integers alone and leaves the sign out of the count: 640 digits pass, 641 fail the
// scan. A number with a fraction or an exponent is exempt.
constexpr size_t max_integer_digits = 640;  // the lowest limit that int() can be set to check

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bytes that a string holds as they are: ASCII beside '"', '\\' and the control characters.
struct PlainBytes {
    // Indexed by an unsigned byte. Entries from 0x80 up stay false, so the fast loop in string()
    // stops there and utf8_length() checks the sequence.
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes plain_bytes;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the UTF-8 sequence at p, as Python's strict decoder takes it (no overlong form,
// no surrogate, nothing beyond U+10FFFF), or 0.
size_t utf8_length(const unsigned char* p, const unsigned char* end) {
    // Reads p[0] unchecked, so p must be before end.
    unsigned char c = p[0];
    // Tests the bound before the byte, so a sequence cut off by the end of the text gives 0
    // instead of reading past it.
    auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // The second byte carries the special limits: after E0 it starts at A0, which bars
        // overlong forms, and after ED it stops at 9F, which bars U+D800 to U+DFFF.
        unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // After F0 the second byte starts at 90, again against overlong forms; after F4 it stops
        // at 8F, which ends the range at U+10FFFF.
        unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    // Reached by stray continuation bytes (80 to BF), by C0 and C1, which could only begin
    // overlong forms, and by F5 and above.
    return 0;
}

// A single forward pass with one cursor, p_, and no copy of the text: each Scalar it fills views
// the input bytes. A method that returns false may leave the cursor and its output half advanced,
// and the failure travels straight up to page(), so nothing resumes after it. The exceptions are
// word() and take(), which move only on a match and so can be tried in turn.
class Scanner {
  public:
    // The bytes are read as unsigned char so that those from 0x80 up compare as large values and
    // can index the table of plain bytes.
    explicit Scanner(std::string_view text)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

    bool page(Page& out) {
        space();
        bool count = false, results = false;
        // A repeated key is read again and the last one wins, as in a Python dict. Other members
        // must still be well-formed JSON, hence skip(1), where 1 is the depth of the enclosing
        // object.
        bool ok = at('{') && object(1, [&](const Scalar& key) {
                      if (named(key, "count")) return count = true, scalar(out.count);
                      if (named(key, "results")) return results = true, entities(out.results);
                      return skip(1);
                  });
        space();
        // Both members are required, and the cursor must have reached the end, so text after the
        // closing brace fails the scan.
        return ok && count && results && p_ == end_;
    }

  private:
    bool at(char c) const { return p_ < end_ && *p_ == static_cast<unsigned char>(c); }
    bool take(char c) { return at(c) ? (++p_, true) : false; }
    void space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    // The word at p, taken; nothing is taken where it is not there.
    bool word(std::string_view w) {
        // Looks only at the word itself. For "nullx" it succeeds, and the caller then fails on the
        // "x", where it expects a comma or a closing bracket.
        if (size_t(end_ - p_) < w.size() || std::string_view(reinterpret_cast<const char*>(p_), w.size()) != w)
            return false;
        p_ += w.size();
        return true;
    }

    static bool named(const Scalar& key, std::string_view name) {
        // unescaped() cannot decode surrogates, and such a key could not equal a plain ASCII name
        // anyway.
        if (key.surrogates) return false;
        return key.escaped ? unescaped(key.text) == name : key.text == name;
    }

    // The members of an entity that the scan reads (their names differ in length).
    enum class Member { other, id, name, type_id, type_name, properties, summary };
    static Member member(const Scalar& key) {
        if (key.surrogates) return Member::other;
        if (key.escaped) {
            std::string name = unescaped(key.text);
            // Recurses once at most, because the new key is marked as not escaped. The view of the
            // local string ends with the call; only the enum value leaves.
            return member({Scalar::string, false, false, name});
        }
        std::string_view k = key.text;
        // The length picks the one candidate, so each key costs at most one comparison.
        switch (k.size()) {
            case 2:
                return k == "id" ? Member::id : Member::other;
            case 4:
                return k == "name" ? Member::name : Member::other;
            case 11:
                return k == "entity_type" ? Member::type_id : Member::other;
            case 16:
                return k == "entity_type_name" ? Member::type_name : Member::other;
            case 10:
                return k == "properties" ? Member::properties : Member::other;
            case 7:
                return k == "summary" ? Member::summary : Member::other;
            default:
                return Member::other;
        }
    }

    // At '"'.
    bool string(Scalar& out) {
        // Steps over the opening quote. The text handed out lies between the quotes, with its
        // escapes still undecoded.
        const unsigned char* start = ++p_;
        bool escaped = false, surrogates = false;
        while (true) {
            const unsigned char *q = p_, *end = end_;  // locals: no store through a char can change them
            while (q < end && plain_bytes.plain[*q]) ++q;
            p_ = q;
            if (p_ == end_) return false;
            unsigned char c = *p_;
            if (c == '"') break;
            if (c < 0x20) return false;  // a control character: json's strict reading refuses it
            if (c == '\\') {
                escaped = true;
                if (end_ - p_ < 2) return false;
                unsigned char e = p_[1];
                if (e == 'u') {
                    // Six bytes are needed: the backslash, the "u" and four hex digits.
                    if (end_ - p_ < 6) return false;
                    unsigned v = 0;
                    for (int i = 2; i < 6; ++i) {
                        int h = hex_digit(char(p_[i]));
                        if (h < 0) return false;
                        v = v * 16 + unsigned(h);
                    }
                    surrogates |= v >= 0xD800 && v <= 0xDFFF;  // pairs and lone halves: json's own reading
                    p_ += 6;
                } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                           e == 't') {
                    p_ += 2;
                } else {
                    return false;
                }
            } else if (c < 0x80) {
                ++p_;
            } else {
                size_t n = utf8_length(p_, end_);
                if (!n) return false;
                p_ += n;
            }
        }
        // Set only once the closing quote is found, with p_ still on it, so the quote stays out of
        // the text.
        out = {Scalar::string, escaped, surrogates,
               std::string_view(reinterpret_cast<const char*>(start), size_t(p_ - start))};
        ++p_;
        return true;
    }

    bool number(Scalar& out) {
        const unsigned char* start = p_;
        take('-');
        const unsigned char* digits = p_;
        // A leading zero stands alone: for "01" only the "0" is taken, and the caller fails on the
        // "1".
        if (at('0')) {
            ++p_;
        } else if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && is_digit(char(*p_))) ++p_;
        } else {
            return false;
        }
        // Measured before the fraction and exponent are read: "-12.5e3" has 2 integer digits.
        size_t integer_digits = size_t(p_ - digits);
        bool real = false;
        // The point is taken only with a digit behind it. For "1." the number ends at "1", and the
        // caller fails on the point.
        if (end_ - p_ >= 2 && *p_ == '.' && is_digit(char(p_[1]))) {
            real = true;
            p_ += 2;
            while (p_ < end_ && is_digit(char(*p_))) ++p_;
        }
        if (at('e') || at('E')) {
            const unsigned char* e = p_++;
            if (at('+') || at('-')) ++p_;
            const unsigned char* exponent = p_;
            while (p_ < end_ && is_digit(char(*p_))) ++p_;
            if (p_ == exponent)
                p_ = e;  // json leaves the "e" unread: what follows fails
            else
                real = true;
        }
        if (!real && integer_digits > max_integer_digits) return false;
        out = {real ? Scalar::real : Scalar::integer, false, false,
               std::string_view(reinterpret_cast<const char*>(start), size_t(p_ - start))};
        return true;
    }

    // A member that is read: a string, a number, true, false or null.
    bool scalar(Scalar& out) {
        // A string with surrogates is refused here because its text may later go through
        // unescaped(). Arrays, objects, NaN and the infinities are refused too, since they match
        // no branch.
        if (at('"')) return string(out) && !out.surrogates;
        if (word("null")) return out = {Scalar::null, false, false, {}}, true;
        if (word("true")) return out = {Scalar::true_, false, false, {}}, true;
        if (word("false")) return out = {Scalar::false_, false, false, {}}, true;
        if (at('-') || (p_ < end_ && is_digit(char(*p_)))) return number(out);
        return false;
    }

    // Any value, checked and passed over.
    bool skip(int depth) {
        // The switch reads *p_, so the end of the text has to be ruled out first.
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
                // `depth` is that of the enclosing container: skip(3) on a member of an entity
                // opens its object at depth 4, and the values inside are skipped with 4.
                return object(depth + 1, [&](const Scalar&) { return skip(depth + 1); });
            case '[':
                return array(depth + 1, [&] { return skip(depth + 1); });
            case 'N':
                return word("NaN");
            case 'I':
                return word("Infinity");
            case '-':
                // Tried before the number, which would take the "-" and then fail on the "I".
                if (word("-Infinity")) return true;
                break;
        }
        Scalar s;
        // Strings bypass scalar(), which would refuse surrogates; a value that is passed over is
        // never decoded, so they do no harm here.
        return at('"') ? string(s) : scalar(s);
    }

    // An empty value (null, false, "", [] or {}) sets `empty`; any other is passed over.
    bool emptiness(int depth, bool& empty) {
        empty = true;
        if (word("null") || word("false")) return true;
        const unsigned char* start = p_;
        if (at('"')) {
            Scalar s;
            if (!string(s)) return false;
            // The undecoded text is enough for this test, since an escape takes at least two
            // bytes.
            empty = s.text.empty();
            return true;
        }
        if (take('[') || take('{')) {
            char close = *start == '[' ? ']' : '}';
            // White space between the brackets still counts as empty, as in "[ ]".
            space();
            if (take(close)) return true;
            // Goes back to the opening bracket, because skip() must see the container from its
            // start.
            p_ = start;
        }
        // Numbers end up here as well, so 0 counts as not empty.
        empty = false;
        return skip(depth);
    }

    // At '{': each member's value is read by member(key), which is called at its first character.
    template <class Member>
    bool object(int depth, Member&& member) {
        // Checked before anything is read, so that hostile or odd nesting cannot exhaust the
        // stack.
        if (depth > max_depth) return false;
        ++p_;
        space();
        if (take('}')) return true;
        while (true) {
            Scalar key;
            // Also refuses a trailing comma: in {"a":1,} the next key would have to start at the
            // "}".
            if (!at('"') || !string(key)) return false;
            space();
            if (!take(':')) return false;
            space();
            // The callback has to consume exactly the value; the loop then expects a comma or the
            // closing brace.
            if (!member(key)) return false;
            space();
            if (take('}')) return true;
            if (!take(',')) return false;
            space();
        }
    }

    // At '[': each item is read by item(), called at its first character.
    template <class Item>
    bool array(int depth, Item&& item) {
        if (depth > max_depth) return false;
        ++p_;
        space();
        if (take(']')) return true;
        while (true) {
            // After a comma an item must follow, so "[1,]" fails: no value starts with "]".
            if (!item()) return false;
            space();
            if (take(']')) return true;
            if (!take(',')) return false;
            space();
        }
    }

    bool entities(std::vector<Entity>& out) {
        // A repeated "results" member replaces the earlier list instead of adding to it.
        out.clear();
        if (!at('[')) return false;
        return array(2, [&] {
            Entity e;
            // Both start as true, so an entity without these members qualifies. With a repeated
            // member the last one decides.
            bool empty_properties = true, no_summary = true;
            bool ok = at('{') && object(3, [&](const Scalar& key) {
                          switch (member(key)) {
                              case Member::id:
                                  return scalar(e.id);
                              case Member::name:
                                  return scalar(e.name);
                              case Member::type_id:
                                  return scalar(e.type_id);
                              case Member::type_name:
                                  return scalar(e.type_name);
                              case Member::properties:
                                  return emptiness(3, empty_properties);
                              case Member::summary:
                                  // A summary other than null is still passed over, so that the
                                  // rest of the object can be read; the item is refused afterwards
                                  // unless a later "summary" is null.
                                  return (no_summary = word("null")) || skip(3);
                              case Member::other:
                                  break;
                          }
                          return skip(3);
                      });
            // One entity with properties or a summary fails the whole page, not just that item.
            if (!ok || !empty_properties || !no_summary) return false;
            // All four members must have appeared. A null value counts as present, because its
            // kind is null and not missing.
            for (const Scalar* s : {&e.id, &e.name, &e.type_id, &e.type_name})
                if (s->kind == Scalar::missing) return false;
            out.push_back(e);
            return true;
        });
    }

    const unsigned char* p_;
    const unsigned char* end_;
};

void append_utf8(std::string& out, unsigned v) {
    if (v < 0x80) {
        out += char(v);
    } else if (v < 0x800) {
        // For U+00E9, 0xE9 >> 6 is 3, giving C3, and the low six bits are 0x29, giving A9.
        out += char(0xC0 | (v >> 6));
        out += char(0x80 | (v & 0x3F));
    } else {
        // For U+20AC the three bytes come out as E2, 82 and AC.
        out += char(0xE0 | (v >> 12));
        out += char(0x80 | ((v >> 6) & 0x3F));
        out += char(0x80 | (v & 0x3F));
    }
}

}  // namespace

// False means only that the text is not of the expected shape; it may still be valid JSON. `out`
// may then be partly filled and must not be used. On success its scalars view `text`, which has to
// outlive them.
bool scan(std::string_view text, Page& out) { return Scanner(text).page(out); }

// Expects text that string() has accepted, without surrogates: each backslash is then followed by
// a complete, known escape, so the reads ahead need no bounds check.
std::string unescaped(std::string_view text) {
    std::string out;
    // Enough for the result, which is never longer than the input: two-byte escapes give one byte,
    // and six-byte ones at most three.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        switch (text[++i]) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned v = 0;
                for (size_t k = 1; k <= 4; ++k) v = v * 16 + unsigned(hex_digit(text[i + k]));
                append_utf8(out, v);  // scan() let through no surrogate
                // Leaves i on the last hex digit; the loop's own increment moves past it.
                i += 4;
                break;
            }
            default:
                out += text[i];  // '"', '\\' and '/' stand for themselves
        }
    }
    return out;
}

}  // namespace corvane::page_json
