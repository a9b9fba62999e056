// A streaming XML reader on expat, fed in chunks, for the output readers of the kit.
//
// Plain C++: a handler receives element starts and ends (and, when asked for, character data)
// with namespace-qualified names written "uri}local" (the local name alone outside a namespace),
// or, without namespace processing, the names as written ("prefix:local").
// Documents that declare an entity are refused, no external DTD or entity is ever read, and
// nothing is expanded. A declared encoding that expat does not know itself (it knows UTF-8,
// UTF-16, ISO-8859-1 and US-ASCII) is read with the map that the reader's XmlEncodings gives, or
// refused without one. The caller feeds the chunks (the GIL may be released around `feed`).
#pragma once

#include <cstddef>
#include <string>

namespace qx {

class XmlControl;

class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    // `atts` is expat's array: name, value, name, value, ..., nullptr.
    virtual void start(const char* name, const char** atts) = 0;
    virtual void end(const char* name) = 0;
    virtual void text(const char* data, int size) {
        (void)data;
        (void)size;
    }
    // The reader that calls the handler, given by the one who builds it (qx::read_xml) before the
    // first event.
    virtual void attach(XmlControl& reader) { (void)reader; }
};

// The reader that calls a handler: the handler may stop it or turn the delivery of character
// data on and off from inside its calls.
class XmlControl {
  public:
    virtual void stop() = 0;
    virtual void deliver_text(bool on) = 0;
    // True when every name the handler is given (of an element or an attribute) stays at one
    // address, the same for the same name, for as long as the reader lives: a handler attached to
    // such a reader may know a name by its address.
    virtual bool stable_names() const { return false; }
    virtual ~XmlControl() = default;
};

// The single-byte encodings of a reader beyond expat's own, asked for the declared name once per
// document, on the thread that feeds it.
class XmlEncodings {
  public:
    virtual ~XmlEncodings() = default;
    // Fills `map` with the code point of every byte value (-1 for a byte that is no character of
    // the encoding) and returns true; or returns false to refuse the encoding, the reason kept by
    // the implementation (the reading then ends with EncodingRefused). A map that expat finds
    // unfit (an ASCII byte of the markup moved, a code point past U+FFFF) ends the reading with
    // expat's own error, "unknown encoding".
    virtual bool map(const char* name, int (&map)[256]) = 0;
};

// What a reader delivers and how it decodes, named where it is made:
// `XmlStream stream(handler, {.text = true, .namespaces = false})`.
struct XmlOptions {
    bool text = false;                  // deliver character data to the handler
    bool namespaces = true;             // false: the names as written, without namespace processing
    const char* encoding = nullptr;     // nullptr: the document's own (BOM or declaration); a name
                                        // overrides it ("UTF-8" for text already decoded)
    XmlEncodings* encodings = nullptr;  // the maps of the declared encodings that expat does not
                                        // know (nullptr: none; it outlives the reader)
};

class XmlStream final : public XmlControl {
  public:
    // HandlerFailed: a handler threw (out of memory); the exception does not cross expat.
    // EncodingRefused: the encodings refused the declared one.
    enum Status { Ok, Stopped, Failed, EntityRefused, HandlerFailed, EncodingRefused };

    XmlStream(XmlHandler& handler, const XmlOptions& options);
    ~XmlStream() override;
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    // Parses one chunk (`final` for the last, possibly empty one). Once the result is not Ok,
    // further calls return it again without parsing. While a token is pending across chunks,
    // chunks are held back until the data after its start has doubled, so that expat (which
    // scans a pending token again from its start on every call) spends time linear in its size.
    Status feed(const char* data, size_t size, bool final);
    // Asks the parser to stop after the current event (from inside a handler).
    void stop() override;
    // Turns the delivery of character data on or off (also from inside a handler): expat passes
    // over the text that nobody reads without converting it.
    void deliver_text(bool on) override;

    // After Failed: expat's message, line (1-based) and column (0-based), as Python's ParseError
    // has them. After EntityRefused: the line and column of the declaration.
    const std::string& message() const { return message_; }
    // After Failed or EntityRefused, as Python's ElementTree words it: the code (0 for a refused
    // entity), "<reason>: line L, column C", and the position.
    struct Error {
        int code = 0;
        std::string message;
        long line = 0, column = 0;
    };
    Error error() const;
    int code() const { return code_; }
    long line() const { return line_; }
    long column() const { return column_; }

  private:
    static void on_start(void* self, const char* name, const char** atts);
    static void on_end(void* self, const char* name);
    static void on_text(void* self, const char* data, int size);
    static void on_entity(void* self, const char*, int, const char*, int, const char*, const char*, const char*,
                          const char*);
    friend struct UnknownEncoding;  // expat's handler of the encodings it does not know
    void* parser_;
    XmlHandler& handler_;
    XmlEncodings* encodings_;
    Status status_ = Ok;
    bool entity_ = false, handler_failed_ = false, encoding_refused_ = false;
    void handler_failed();
    Status parse(const char* data, size_t size, bool final);
    std::string held_;      // chunks held back while a long token is pending
    size_t pending_ = 0;    // bytes of the pending token after the last parse
    long long parsed_ = 0;  // bytes given to expat
    std::string message_;
    int code_ = 0;
    long line_ = 0, column_ = 0;
};

}  // namespace qx
