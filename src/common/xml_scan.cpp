// The scan of the result documents' common shape (see xml_scan.h).
//
// The scan runs over a contiguous buffer and stops only between constructs: a construct cut by
// the buffer's end is left for the next call, which sees it whole (the carry). Every check is
// made on what the scan reads, before the handler hears of it; whatever the scanner does not
// read itself (or finds wrong) makes it give up, and expat reads the document instead.
#include "xml_scan.h"

#include "xml_scan_state.h"

#include <cstring>

namespace qx {

namespace xml {

namespace {

constexpr size_t MAX_DECLARATION = 512;

// The XML declaration's pseudo-attributes [p, close): version "1.0", an encoding that is the
// document's own, standalone "yes" or "no", in that order, each after white space.
bool declaration(const State& s, const char* p, const char* close) {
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

// One scan of [begin, end): the position p and a step for each construct. A step reads what is
// at p and moves past it; it returns true to go on, false when what is left is cut by the
// buffer's end or when the scan ends (`status` set: given up, stopped, the handler failed).
class Pass {
  public:
    Pass(State& s, XmlScan::Status& status, bool& stop_asked, const bool& text_on, const char* begin, const char* end,
         bool final)
        : s(s), status(status), stop_asked(stop_asked), text_on(text_on), begin(begin), end(end), final(final) {}

    // Returns how much was read.
    size_t run() {
        while (status == XmlScan::Ok) {
            if (p == end || !step()) break;
        }
        if (status == XmlScan::Ok && final) {
            // The end of the document: the root element read and closed, nothing cut.
            if (p != end || !s.root_seen || !s.open.empty()) give_up();
        }
        return static_cast<size_t>(p - begin);
    }

  private:
    State& s;
    XmlScan::Status& status;
    bool& stop_asked;  // by the handler
    const bool& text_on;
    const char* const begin;
    const char* const end;
    const bool final;
    const char* p = begin;

    bool step() {
        if (*p != '<') return s.open.empty() ? outside_root() : text();
        if (end - p < 2) return false;
        char kind = p[1];
        if (kind == '!') return comment();
        if (kind == '?') return processing_instruction();
        if (kind == '/') return end_tag();
        return start_tag();
    }

    bool give_up() {
        status = XmlScan::GaveUp;
        return false;
    }
    // Runs a call of the handler: false when it throws or asks to stop.
    template <class Body>
    bool call(Body&& body) {
        try {
            body();
        } catch (...) {
            status = XmlScan::HandlerFailed;
            return false;
        }
        if (stop_asked) {
            status = XmlScan::Stopped;
            return false;
        }
        return true;
    }
    // Character data [from, to) to the handler, when it reads it.
    bool deliver(const char* from, const char* to) {
        if (!text_on || from == to) return true;
        return call([&] {
            while (to - from > 0x40000000) {
                s.handler.text(from, 0x40000000);
                from += 0x40000000;
            }
            s.handler.text(from, static_cast<int>(to - from));
        });
    }

    // ---- character data

    // Outside the root element: white space only.
    bool outside_root() {
        while (p < end && space(static_cast<uchar>(*p))) ++p;
        if (p < end && *p != '<') return give_up();
        s.fresh = false;
        return true;
    }

    // Inside the root element, to the handler. A short run is read as one word: the next '<'
    // among its bytes, plain bytes before it.
    bool text() {
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            uint64_t lt = zero_bytes(w ^ (0x3c * ONES));
            if (lt) {
                unsigned length = static_cast<unsigned>(__builtin_ctzll(lt)) / 8;
                if ((special_text_bytes(w) & ((uint64_t(1) << (8 * length)) - 1)) == 0) {
                    if (!deliver(p, p + length)) return false;
                    p += length;
                    return true;
                }
            }
        }
        return text_run();
    }

    // A run up to the next '<' or the buffer's end: references replaced, CR LF and CR as LF, UTF-8
    // checked, no "]]>".
    bool text_run() {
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
                if (!deliver(run, p)) return false;
                char out[4];
                int k = put_utf8(code, out);
                if (!deliver(out, out + k)) return false;
                p += n;
                run = p;
            } else if (c == '\r') {
                if (end - p < 2 && !final) break;  // a line feed may follow
                if (!deliver(run, p)) return false;
                static const char LF = '\n';
                if (!deliver(&LF, &LF + 1)) return false;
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
        if (!deliver(run, p)) return false;
        return p == end || *p == '<';  // otherwise cut by the buffer's end
    }

    // ---- comments, PIs, the XML declaration

    // "<!--": a comment, no "--" inside, "-->" at its end. Any other "<!" (a DOCTYPE, CDATA, a
    // declaration) is given up on.
    bool comment() {
        if (end - p < 4) return false;
        if (p[2] != '-' || p[3] != '-') return give_up();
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
        if (!close) return false;
        if (!plain_chars(p + 4, close)) return give_up();
        p = close + 3;
        s.fresh = false;
        return true;
    }

    // "<?": a target without a colon, then "?>" or white space and a body up to "?>". The target
    // "xml" in any case is the XML declaration.
    bool processing_instruction() {
        const char* stop = name_end(p + 2, end);
        if (stop == end) return false;
        std::string_view target(p + 2, static_cast<size_t>(stop - p - 2));
        size_t colon;
        if (!valid_name(target.data(), target.size(), colon) || colon != std::string::npos) return give_up();
        const char* body = stop;
        if (*stop == '?') {
            if (end - stop < 2) return false;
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
        if (target.size() == 3 && equal_nocase(target, "XML")) return xml_declaration(target, body, close);
        if (!close) return false;
        if (!plain_chars(body, close)) return give_up();
        p = close + 2;
        s.fresh = false;
        return true;
    }

    // The XML declaration (its body up to `close`, nullptr when not found yet), at the very start
    // only, in its plain form.
    bool xml_declaration(std::string_view target, const char* body, const char* close) {
        if (!close) {
            if (static_cast<size_t>(end - p) > MAX_DECLARATION) return give_up();
            return false;
        }
        if (!s.fresh || target != "xml") return give_up();
        if (!declaration(s, body, close)) return give_up();
        p = close + 2;
        s.fresh = false;
        return true;
    }

    // ---- tags

    // An end tag: the name of the innermost open element, white space, '>'.
    bool end_tag() {
        if (s.open.empty()) return give_up();
        const State::Name* name = s.open.back().name;
        size_t n = name->raw.size();
        if (static_cast<size_t>(end - p) < n + 3) {
            if (std::memcmp(p + 2, name->raw.data(), std::min(n, static_cast<size_t>(end - p - 2))) != 0)
                return give_up();
            return false;
        }
        if (n <= 8 ? head_word(p + 2, n, end) != name->head : std::memcmp(p + 2, name->raw.data(), n) != 0)
            return give_up();
        const char* q = p + 2 + n;
        while (q < end && space(static_cast<uchar>(*q))) ++q;
        if (q == end) return false;
        if (*q != '>') return give_up();
        const std::string* reported = s.open.back().reported;
        s.unbind(s.open.back().bindings);
        s.open.pop_back();
        p = q + 1;
        return call([&] { s.handler.end(reported->c_str()); });
    }

    // A start tag: its name, its attributes, the names resolved, then the handler told.
    bool start_tag() {
        if (s.root_seen && s.open.empty()) return give_up();  // a second root element
        State::Name* element;
        const char* q;
        if (!tag_name(element, q)) return false;
        bool empty;
        size_t count;
        if (!attributes(*element, q, count, empty)) return false;
        size_t mark = s.bindings.size();
        const std::string* reported = resolve_names(*element, count);
        if (!reported) {
            s.unbind(mark);
            return give_up();
        }
        s.root_seen = true;
        s.fresh = false;
        s.last_start = element;
        p = q;
        return report_start(element, reported, mark, empty);
    }

    // The element's name (the one that followed the last start tag's last time tried first), and
    // where it ends.
    bool tag_name(State::Name*& element, const char*& stop) {
        State::Name*& guess = s.last_start ? s.last_start->follows : s.last_start;
        element = State::guessed(guess, p + 1, end);
        if (element) {
            stop = p + 1 + element->raw.size();
        } else {
            stop = name_end(p + 1, end);
            if (stop == end) return false;
            element = s.name(p + 1, static_cast<size_t>(stop - p - 1), end);
            if (!element) return give_up();
            guess = element;
        }
        if (element->declares >= 0) return give_up();
        return true;
    }

    // The attributes from q to the tag's end ('>', or "/>": `empty`), into s.attributes (`count`)
    // and s.values; q past the tag.
    bool attributes(State::Name& element, const char*& q, size_t& count, bool& empty) {
        State::Name* previous = nullptr;  // the last attribute read
        count = 0;
        empty = false;
        s.values.clear();
        while (true) {
            if (q == end) return false;
            uchar c = static_cast<uchar>(*q);
            if (c == '>') {
                ++q;
                return true;
            }
            if (c == '/') {
                if (end - q < 2) return false;
                if (q[1] != '>') return give_up();
                q += 2;
                empty = true;
                return true;
            }
            if (!space(c)) return give_up();
            while (q < end && space(static_cast<uchar>(*q))) ++q;
            if (q == end) return false;
            if (*q == '>' || *q == '/') continue;
            State::Name*& expected = previous ? previous->follows : element.first_attribute;
            if (!attribute(expected, previous, q, count)) return false;
        }
    }

    // An attribute at q (`previous` once its name is read): name (`expected` tried first), '=', a
    // quoted value.
    bool attribute(State::Name*& expected, State::Name*& previous, const char*& q, size_t& count) {
        State::Name* name = State::guessed(expected, q, end);
        if (name) {
            q += name->raw.size();
        } else {
            const char* stop = name_end(q, end);
            if (stop == end) return false;
            name = s.name(q, static_cast<size_t>(stop - q), end);
            if (!name) return give_up();
            expected = name;
            q = stop;
        }
        if (count == MAX_ATTRIBUTES) return give_up();
        previous = name;
        while (q < end && space(static_cast<uchar>(*q))) ++q;
        if (q == end) return false;
        if (*q != '=') return give_up();
        ++q;
        while (q < end && space(static_cast<uchar>(*q))) ++q;
        if (q == end) return false;
        char quote = *q;
        if (quote != '"' && quote != '\'') return give_up();
        ++q;
        size_t value = s.values.size();
        if (!attribute_value(quote, q)) return false;
        s.attributes[count++] = {name, value, nullptr};
        return true;
    }

    // The value from q (after its opening quote) into s.values with a '\0', q past its closing
    // quote. A short value is read as one word: its closing quote among the word's bytes, plain
    // bytes before it, copied as they are.
    bool attribute_value(char quote, const char*& q) {
        if (end - q >= 8) {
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
                    q += length + 1;
                    return true;
                }
            }
        }
        const char* close = static_cast<const char*>(std::memchr(q, quote, static_cast<size_t>(end - q)));
        if (!close) return false;
        if (!normalised_value(q, close)) return give_up();
        q = close + 1;
        return true;
    }

    // The value [q, close) normalised into s.values: white space to a space (CR LF as one),
    // references replaced. False to give up.
    bool normalised_value(const char* q, const char* close) {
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
                if (n <= 0) return false;    // a reference cut by the quote is a fault
                out += put_utf8(code, out);  // never longer than the reference
                v += n;
            } else if (d >= 0x80) {
                int n = utf8_char(v, e);
                if (n <= 0) return false;
                std::memcpy(out, v, static_cast<size_t>(n));
                out += n;
                v += n;
            } else {
                return false;  // '<' or a control character
            }
        }
        *out++ = '\0';
        s.values.set_end(out);
        return true;
    }

    // The tag's names as the handler has them, and its attributes in s.atts; nullptr to give up
    // (with the tag's bindings to undo). Namespaces first (the tag's own declarations apply to its
    // names), then the checks: no attribute twice, no unbound prefix.
    const std::string* resolve_names(State::Name& element, size_t count) {
        bool declarations = false;
        for (size_t i = 0; i < count; ++i) {
            declarations |= s.attributes[i].name->declares >= 0;
            for (size_t j = 0; j < i; ++j)
                if (s.attributes[i].name == s.attributes[j].name) return nullptr;
        }
        if (declarations) {
            for (size_t i = 0; i < count; ++i) {
                const State::Attribute& a = s.attributes[i];
                if (a.name->declares < 0) continue;
                const char* v = s.values.data() + a.value;
                if (!s.declare(a.name->declares, std::string_view(v, std::strlen(v)))) return nullptr;
            }
        }
        const std::string* reported = s.element_name(element);
        if (!reported) return nullptr;
        const char** at = s.atts;
        for (size_t i = 0; i < count; ++i) {
            State::Attribute& a = s.attributes[i];
            if (a.name->declares >= 0) continue;
            a.reported = s.attribute_name(*a.name);
            if (!a.reported) return nullptr;
            if (a.reported != &a.name->raw)  // a prefixed name: another prefix may give the same
                for (size_t j = 0; j < i; ++j)
                    if (s.attributes[j].reported == a.reported) return nullptr;
            *at++ = a.reported->c_str();
            *at++ = s.values.data() + a.value;
        }
        *at = nullptr;
        return reported;
    }

    // The start tag to the handler; an empty element ends even when its start stopped the
    // reading, as with expat.
    bool report_start(State::Name* element, const std::string* reported, size_t mark, bool empty) {
        bool stopping = !call([&] { s.handler.start(reported->c_str(), s.atts); });
        if (status == XmlScan::HandlerFailed) return false;
        if (empty) {
            s.unbind(mark);
            stop_asked = false;
            if (!call([&] { s.handler.end(reported->c_str()); }) || stopping) {
                if (status == XmlScan::Ok) status = XmlScan::Stopped;
                return false;
            }
        } else {
            s.open.push_back({element, reported, mark});
            if (stopping) return false;
        }
        return true;
    }
};

}  // namespace

}  // namespace xml

// Scans [begin, end): returns how much was read. Sets status_ when the scan gives up, is stopped
// or the handler fails; otherwise what is left is a construct cut by the buffer's end.
size_t XmlScan::scan(const char* begin, const char* end, bool final) {
    return xml::Pass(*s_, status_, stop_, text_on_, begin, end, final).run();
}

}  // namespace qx
