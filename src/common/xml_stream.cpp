// The expat chunk reader (see xml_stream.h).
#include "xml_stream.h"

#include <expat.h>

#include <new>

namespace qx {

namespace {

// expat from 2.6 on defers the scan of a pending token by itself until enough data follows it.
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
constexpr bool expat_defers = true;
#else
// With an older expat, feed() does the deferring through `held_` and `pending_`.
constexpr bool expat_defers = false;
#endif

// Refuses every external entity (the external DTD subset included): nothing is loaded.
int no_external_entities(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    return XML_STATUS_ERROR;
}

}  // namespace

struct UnknownEncoding {
    // The map of the declared encoding from the stream's encodings; no converter, since every
    // byte is one character.
    static int XMLCALL handle(void* self, const XML_Char* name, XML_Encoding* info) {
        auto* s = static_cast<XmlStream*>(self);
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        // No exception may pass through expat's C frames. The outcome is kept in a flag, which
        // parse() tests before it looks at expat's own error.
        try {
            if (s->encodings_->map(name, info->map)) return XML_STATUS_OK;
            s->encoding_refused_ = true;
        } catch (...) {
            s->handler_failed_ = true;
        }
        return XML_STATUS_ERROR;
    }
};

XmlStream::XmlStream(XmlHandler& handler, const XmlOptions& options)
    : handler_(handler), encodings_(options.encodings) {
    const char* encoding = options.encoding;
    XML_Parser p = options.namespaces ? XML_ParserCreateNS(encoding, '}') : XML_ParserCreate(encoding);
    if (!p) throw std::bad_alloc();
    parser_ = p;
    // Each callback gets this pointer back as `self`, so the object must stay at its address while
    // the parser is in use.
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &XmlStream::on_start, &XmlStream::on_end);
    if (options.text) XML_SetCharacterDataHandler(p, &XmlStream::on_text);
    XML_SetEntityDeclHandler(p, &XmlStream::on_entity);
    XML_SetExternalEntityRefHandler(p, no_external_entities);
    // No parameter entities and no external subset: nothing outside the document is read.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    // Without a handler, a declared encoding unknown to expat ends as Failed with expat's own
    // error, not as EncodingRefused.
    if (encodings_) XML_SetUnknownEncodingHandler(p, &UnknownEncoding::handle, this);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
    XML_SetReparseDeferralEnabled(p, XML_TRUE);
#endif
}

XmlStream::~XmlStream() { XML_ParserFree(static_cast<XML_Parser>(parser_)); }

// Called from the callbacks' catch blocks. The stop alone would look like stop() to parse(); the
// flag is what turns it into HandlerFailed.
void XmlStream::handler_failed() {
    handler_failed_ = true;
    XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
}

void XmlStream::on_start(void* self, const char* name, const char** atts) {
    auto* s = static_cast<XmlStream*>(self);
    try {
        s->handler_.start(name, atts);
    } catch (...) {
        s->handler_failed();
    }
}

void XmlStream::on_end(void* self, const char* name) {
    auto* s = static_cast<XmlStream*>(self);
    try {
        s->handler_.end(name);
    } catch (...) {
        s->handler_failed();
    }
}

void XmlStream::on_text(void* self, const char* data, int size) {
    auto* s = static_cast<XmlStream*>(self);
    try {
        s->handler_.text(data, size);
    } catch (...) {
        s->handler_failed();
    }
}

void XmlStream::on_entity(void* self, const char*, int, const char*, int, const char*, const char*, const char*,
                          const char*) {
    auto* s = static_cast<XmlStream*>(self);
    // Keeps the position of the first declaration if expat reports another before it stops.
    // Internal entities are refused as well as external ones, at their declaration, before any
    // reference to them can be expanded.
    if (s->entity_) return;
    XML_Parser p = static_cast<XML_Parser>(s->parser_);
    s->entity_ = true;
    s->line_ = static_cast<long>(XML_GetCurrentLineNumber(p));
    s->column_ = static_cast<long>(XML_GetCurrentColumnNumber(p));
    XML_StopParser(p, XML_FALSE);
}

void XmlStream::stop() {
    // From within a callback, this makes XML_Parse fail with XML_ERROR_ABORTED, which parse()
    // turns into Stopped as no flag is set. expat may still make a callback after it, such as the
    // end of an empty element.
    if (status_ == Ok) XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
}

void XmlStream::deliver_text(bool on) {
    XML_SetCharacterDataHandler(static_cast<XML_Parser>(parser_), on ? &XmlStream::on_text : nullptr);
}

XmlStream::Error XmlStream::error() const {
    Error e;
    e.code = code_;
    e.line = line_;
    e.column = column_;
    e.message = (status_ == EntityRefused ? std::string("entity declarations are not allowed") : message_) + ": line " +
                std::to_string(line_) + ", column " + std::to_string(column_);
    return e;
}

XmlStream::Status XmlStream::feed(const char* data, size_t size, bool final) {
    if (status_ != Ok) return status_;
    if (!expat_defers) {
        // Holds data back until there is as much new as expat has pending. With 5000 bytes of an
        // unfinished token pending, smaller chunks gather until 5000 more have come. Each rescan
        // thus covers at least twice the last one, and a long token in tiny chunks does not cost
        // quadratic time. The final chunk is never held.
        if (!final && held_.size() + size < pending_) {
            held_.append(data, size);
            return status_;
        }
        if (held_.empty()) return parse(data, size, final);
        std::string chunk;
        chunk.swap(held_);
        chunk.append(data, size);
        return parse(chunk.data(), chunk.size(), final);
    }
    return parse(data, size, final);
}

XmlStream::Status XmlStream::parse(const char* data, size_t size, bool final) {
    XML_Parser p = static_cast<XML_Parser>(parser_);
    // expat takes int lengths: large chunks go in slices.
    const size_t slice = 1u << 30;
    // Runs at least once, so that an empty final chunk still tells expat that the document has
    // ended. With 2.5 GiB, the slices are 1, 1 and 0.5 GiB, and only the third can be marked as
    // last.
    do {
        size_t n = size < slice ? size : slice;
        bool last = final && n == size;
        enum XML_Status st = XML_Parse(p, data, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
        // The flags come before `st`: a stop made by a callback also shows as an expat error, and
        // would otherwise be reported as Stopped.
        if (entity_) return status_ = EntityRefused;
        if (handler_failed_) return status_ = HandlerFailed;
        if (encoding_refused_) return status_ = EncodingRefused;
        if (st == XML_STATUS_ERROR) {
            enum XML_Error e = XML_GetErrorCode(p);
            if (e == XML_ERROR_ABORTED) return status_ = Stopped;
            code_ = static_cast<int>(e);
            const XML_LChar* text = XML_ErrorString(e);
            message_ = text ? text : "unknown error";
            line_ = static_cast<long>(XML_GetCurrentLineNumber(p));
            column_ = static_cast<long>(XML_GetCurrentColumnNumber(p));
            return status_ = Failed;
        }
        if (st == XML_STATUS_SUSPENDED) return status_ = Stopped;
        data += n;
        size -= n;
        parsed_ += static_cast<long long>(n);
    } while (size > 0);
    // After a parse the current byte index is where expat stopped: the start of the token that
    // the data ended in, if any.
    XML_Index at = XML_GetCurrentByteIndex(p);
    // With 10000 bytes parsed and the open token starting at 7000, 3000 are pending. An index of
    // -1, when expat has none to give, counts as nothing pending.
    pending_ = at >= 0 && at <= parsed_ ? static_cast<size_t>(parsed_ - at) : 0;
    return status_;
}

}  // namespace qx
