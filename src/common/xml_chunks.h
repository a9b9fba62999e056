// An expat parser fed in chunks, in plain C++ (no Python objects), for the streamed XML readers.
//
// Documents that declare entities are refused (no entity is ever expanded), and nothing outside
// the document is read: external entities and external DTD subsets are never loaded.
#pragma once

#include <cstddef>
#include <string>

typedef struct XML_ParserStruct* XML_Parser;

namespace qx {

class XmlChunkReader {
  public:
    // The events of the document; names and texts are UTF-8, texts come in pieces.
    struct Handler {
        virtual ~Handler() = default;
        virtual void start(const char* name) = 0;
        // The start with the element's attributes (name, value, ..., nullptr); by default `start`.
        virtual void start_element(const char* name, const char** attributes) { start(name); }
        virtual void end(const char* name) = 0;
        virtual void text(const char* data, int size) = 0;
    };

    struct Error {
        int code = 0;           // expat's error code (0 when the document was refused for an entity)
        std::string message;    // expat's text, as Python's reader words it: "<reason>: line L, column C"
        long line = 0, column = 0;  // 1-based line, 0-based column
    };

    // `encoding`: nullptr to take the document's own (BOM or declaration), or a name that
    // overrides it ("UTF-8" for text already decoded).
    // `namespace_separator`: 0 for plain names, else names of elements in a namespace arrive as
    // "<uri><separator><local name>" and unqualified ones as they are.
    explicit XmlChunkReader(Handler& handler, const char* encoding = nullptr, char namespace_separator = 0);
    ~XmlChunkReader();
    XmlChunkReader(const XmlChunkReader&) = delete;
    XmlChunkReader& operator=(const XmlChunkReader&) = delete;

    // Parses the next piece; `last` for the final one (which may be empty). False on an error,
    // then `error()` tells it and the reader takes no more input.
    bool feed(const char* data, size_t size, bool last);
    const Error& error() const { return error_; }
    // Ends the parse from inside a handler: the rest of the document is not examined, and the
    // `feed` that is running returns true.
    void stop();
    bool stopped() const { return stopped_; }
    bool failed() const { return failed_; }

  private:
    static void on_start(void* self, const char* name, const char** attributes);
    static void on_end(void* self, const char* name);
    static void on_text(void* self, const char* data, int size);
    static void on_entity(void* self, const char* name, int parameter, const char* value, int length,
                          const char* base, const char* system_id, const char* public_id, const char* notation);
    void fail_from_parser();

    Handler& handler_;
    XML_Parser parser_;
    Error error_;
    bool failed_ = false, refused_ = false, stopped_ = false;
};

}  // namespace qx
