// Streamed base64 and zlib decompression.
#include "codec.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace qx {
namespace {

const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable {
    unsigned char v[256];
    DecodeTable() {
        // 0xFF marks every byte outside the alphabet, '=' included. Valid entries are 0 to 63, so
        // a test against 64 tells them apart.
        std::memset(v, 0xFF, sizeof v);
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(ALPHABET[i])] = static_cast<unsigned char>(i);
    }
};
const DecodeTable TABLE;

}  // namespace

// Appends to `out` and pads the end of each call, so input encoded in pieces joins into one base64
// text only if every piece but the last is a multiple of three bytes long.
void base64_encode(const unsigned char* data, size_t size, std::string& out) {
    size_t start = out.size();
    out.resize(start + (size + 2) / 3 * 4);
    char* o = &out[start];
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // Bytes 1, 2, 3 give v = 0x010203, whose six-bit groups 0, 16, 8, 3 are written as "AQID".
        unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8) | data[i + 2];
        o[0] = ALPHABET[v >> 18];
        o[1] = ALPHABET[(v >> 12) & 63];
        o[2] = ALPHABET[(v >> 6) & 63];
        o[3] = ALPHABET[v & 63];
        o += 4;
    }
    // One or two bytes remain, with the missing ones taken as zero: the single byte 1 becomes
    // "AQ==".
    if (i < size) {
        unsigned v = unsigned(data[i]) << 16;
        if (i + 1 < size) v |= unsigned(data[i + 1]) << 8;
        o[0] = ALPHABET[v >> 18];
        o[1] = ALPHABET[(v >> 12) & 63];
        o[2] = i + 1 < size ? ALPHABET[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
}

// Text may be cut anywhere between calls: the place in the group, its unused bits and the padding
// count are kept in members. Once the padding is complete, further text is ignored.
void Base64Decoder::feed(const char* text, size_t size, std::string& out) {
    if (done_) return;
    size_t start = out.size();
    // Room for the worst case: four characters in a row yield at most three bytes, and up to three
    // extra ones at most a byte each. The surplus is cut off at the end.
    out.resize(start + size / 4 * 3 + 3);
    unsigned char* o = reinterpret_cast<unsigned char*>(&out[start]);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + size;
    unsigned quad = quad_, left = leftover_;
    // Whole groups of four alphabet characters, the common case, then one character at a time.
    while (p < end) {
        if (quad == 0 && end - p >= 4) {
            unsigned a = TABLE.v[p[0]], b = TABLE.v[p[1]], c = TABLE.v[p[2]], d = TABLE.v[p[3]];
            // One invalid value of 0xFF lifts the OR above 63, so a single test covers all four. A
            // failing group is taken character by character below.
            if ((a | b | c | d) < 64) {
                unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
                o[0] = static_cast<unsigned char>(v >> 16);
                o[1] = static_cast<unsigned char>(v >> 8);
                o[2] = static_cast<unsigned char>(v);
                o += 3;
                p += 4;
                count_ += 4;
                pads_ = 0;
                continue;
            }
        }
        unsigned char ch = *p++;
        if (ch == '=') {
            // Two characters need two '=' and three need one. With fewer than two characters the
            // '=' is skipped and not counted.
            if (quad >= 2 && quad + ++pads_ >= 4) {
                done_ = true;
                quad = 0;
                break;
            }
            continue;
        }
        unsigned v = TABLE.v[ch];
        // Line breaks and other characters outside the alphabet are skipped without disturbing the
        // group.
        if (v >= 64) continue;
        ++count_;
        pads_ = 0;
        switch (quad) {
            case 0:
                left = v;
                quad = 1;
                break;
            case 1:
                *o++ = static_cast<unsigned char>((left << 2) | (v >> 4));
                left = v & 0x0F;
                quad = 2;
                break;
            case 2:
                *o++ = static_cast<unsigned char>((left << 4) | (v >> 2));
                left = v & 0x03;
                quad = 3;
                break;
            default:
                *o++ = static_cast<unsigned char>((left << 6) | v);
                left = 0;
                quad = 0;
                break;
        }
    }
    quad_ = quad;
    leftover_ = left;
    out.resize(o - reinterpret_cast<unsigned char*>(&out[0]));
}

Inflater::Inflater(int window_bits) : stream_(new z_stream()) {
    z_stream* z = static_cast<z_stream*>(stream_);
    if (inflateInit2(z, window_bits) != Z_OK) {
        // The destructor does not run when a constructor throws, so the stream is freed here.
        delete z;
        throw std::bad_alloc();
    }
}

Inflater::~Inflater() {
    z_stream* z = static_cast<z_stream*>(stream_);
    inflateEnd(z);
    delete z;
}

int Inflater::feed(const unsigned char* data, size_t size, std::string& out) {
    return feed(data, size, [&out](const char* block, size_t n) { out.append(block, n); });
}

// Returns 0 or the zlib error code. 0 does not mean that the stream is complete: input that stops
// early also gives it, and finished_ tells the two apart.
int Inflater::feed(const unsigned char* data, size_t size, const std::function<void(const char*, size_t)>& sink) {
    z_stream* z = static_cast<z_stream*>(stream_);
    unsigned char buffer[65536];
    while (size > 0 && !finished_) {
        // avail_in is narrower than size_t on 64-bit platforms, so large input goes in pieces of
        // at most 1 GiB.
        uInt piece = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
        z->next_in = const_cast<unsigned char*>(data);
        z->avail_in = piece;
        do {
            z->next_out = buffer;
            z->avail_out = sizeof buffer;
            int rc = inflate(z, Z_NO_FLUSH);
            // Output is handed over before the code is examined, so bytes decoded ahead of an
            // error or the stream's end still reach the sink.
            if (z->avail_out < sizeof buffer) sink(reinterpret_cast<char*>(buffer), sizeof buffer - z->avail_out);
            if (rc == Z_STREAM_END) {
                finished_ = true;
                break;
            }
            if (rc == Z_BUF_ERROR) break;  // no progress possible: needs more input
            if (rc != Z_OK) return rc;
        } while (z->avail_in > 0 || z->avail_out == 0);
        size_t used = piece - z->avail_in;
        data += used;
        size -= used;
        // Without the test for zero progress, the same bytes would be offered again forever.
        if (finished_ || used == 0) break;
    }
    return 0;
}

const char* Inflater::message() const {
    const z_stream* z = static_cast<const z_stream*>(stream_);
    return z->msg ? z->msg : "";
}

}  // namespace qx
