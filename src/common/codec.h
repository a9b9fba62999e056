// Streamed base64 (RFC 4648, standard alphabet) and zlib/gzip decompression, in plain C++.
//
// No Python objects here: callers feed bytes and collect bytes, so the long loops can run
// without the GIL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qx {

// Appends the base64 text of `size` bytes (with "=" padding, no line breaks) to `out`.
void base64_encode(const unsigned char* data, size_t size, std::string& out);

// Base64 decoding that may be fed in pieces of any size and gives the same bytes as decoding the
// whole text at once in Python's lenient mode (`binascii.a2b_base64`, strict off): characters
// outside the alphabet are skipped, a complete padding ends the data (whatever follows is
// ignored), and the data must end on a whole group.
class Base64Decoder {
  public:
    // Appends the bytes decoded from `text` to `out`.
    void feed(const char* text, size_t size, std::string& out);
    // After the last piece: true when the text formed whole groups (or ended with its padding).
    bool complete() const { return done_ || quad_ == 0; }
    // Number of data characters taken so far (for messages).
    size_t data_characters() const { return count_; }

  private:
    unsigned quad_ = 0, pads_ = 0;
    unsigned leftover_ = 0;
    bool done_ = false;
    size_t count_ = 0;
};

// zlib's inflate over a stream fed in pieces. `window_bits` as zlib takes it: 15 for zlib
// framing, 16 + 15 for gzip, 32 + 15 for either, -15 for raw deflate.
class Inflater {
  public:
    explicit Inflater(int window_bits);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Hands what `data` decompresses to to `sink` as it comes, in blocks of at most 64 KiB, so
    // that the output is never held whole. Returns zlib's error code (Z_DATA_ERROR, ...) when
    // zlib rejects the data, else 0; bytes after the end of the stream are ignored. An exception
    // of `sink` passes on.
    int feed(const unsigned char* data, size_t size, const std::function<void(const char*, size_t)>& sink);
    // The same, appending the output to `out`.
    int feed(const unsigned char* data, size_t size, std::string& out);
    // True once the compressed stream has reached its end (its trailer checked).
    bool finished() const { return finished_; }
    // zlib's message for the last error, or "".
    const char* message() const;

  private:
    void* stream_;
    bool finished_ = false;
};

}  // namespace qx
