// The scanner fed in chunks (see xml_scan.h): the encoding found from the first bytes, UTF-16
// transcoded to UTF-8, and a construct cut by a chunk's end carried over to the next.
#include "xml_scan.h"

#include "xml_scan_state.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qx {

namespace xml {

namespace {

// UTF-16 to UTF-8 after the text not read yet; false for a lone surrogate.
bool transcode(State& s, const char* data, size_t size) {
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

}  // namespace

}  // namespace xml

XmlScan::XmlScan(XmlHandler& handler, const XmlOptions& options) : text_on_(options.text) {
    bool utf8 = options.encoding && std::strcmp(options.encoding, "UTF-8") == 0;
    s_ = std::make_unique<xml::State>(handler, utf8, options.namespaces);
    if (utf8) s_->encoding = xml::State::Utf8;
}

XmlScan::~XmlScan() = default;

XmlScan::Status XmlScan::feed(const char* data, size_t size, bool final) {
    if (status_ != Ok) return status_;
    xml::State& s = *s_;
    if (s.encoding == xml::State::Unknown) {
        // The encoding from the document's first bytes: a mark, or UTF-8.
        s.carry.append(data, size);
        if (s.carry.size() < 3 && !final) return status_;
        std::string head;
        head.swap(s.carry);
        const auto* h = reinterpret_cast<const unsigned char*>(head.data());
        size_t n = head.size(), skip = 0;
        if (n >= 3 && h[0] == 0xef && h[1] == 0xbb && h[2] == 0xbf) {
            s.encoding = xml::State::Utf8;
            skip = 3;
        } else if (n >= 2 && h[0] == 0xff && h[1] == 0xfe) {
            s.encoding = xml::State::Utf16LE;
            skip = 2;
        } else if (n >= 2 && h[0] == 0xfe && h[1] == 0xff) {
            s.encoding = xml::State::Utf16BE;
            skip = 2;
        } else if ((n >= 1 && h[0] == 0) || (n >= 2 && h[1] == 0) || n == 0) {
            return status_ = GaveUp;
        } else {
            s.encoding = xml::State::Utf8;
        }
        return feed_chunk(head.data() + skip, n - skip, final);
    }
    return feed_chunk(data, size, final);
}

XmlScan::Status XmlScan::feed_chunk(const char* data, size_t size, bool final) {
    xml::State& s = *s_;
    if (s.encoding != xml::State::Utf8) {
        if (!xml::transcode(s, data, size)) return status_ = GaveUp;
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

}  // namespace qx
