// expat fed in chunks; see xml_chunks.h.
#include "xml_chunks.h"

#include <expat.h>

#include <climits>
#include <new>

namespace qx {

namespace {

// Refuses every external entity (the external DTD subset included): nothing is loaded.
int no_external_entities(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    // The error status makes XML_Parse fail, so a document that refers to such an entity ends in
    // an error instead of being read with a gap.
    return XML_STATUS_ERROR;
}

}  // namespace

XmlChunkReader::XmlChunkReader(Handler& handler, const char* encoding, char namespace_separator)
    : handler_(handler) {
    // A separator of '\0' means no namespace processing; any other character is what expat puts
    // between namespace URI and local name.
    parser_ = namespace_separator ? XML_ParserCreateNS(encoding, namespace_separator) : XML_ParserCreate(encoding);
    // The destructor does not run when the constructor throws, but there is no parser to free at
    // this point.
    if (!parser_) throw std::bad_alloc();
    // The callbacks get this pointer back as `self`, so the object must stay at its address as
    // long as the parser is used.
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlChunkReader::on_start, &XmlChunkReader::on_end);
    XML_SetCharacterDataHandler(parser_, &XmlChunkReader::on_text);
    XML_SetEntityDeclHandler(parser_, &XmlChunkReader::on_entity);
    XML_SetExternalEntityRefHandler(parser_, no_external_entities);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlChunkReader::~XmlChunkReader() { XML_ParserFree(parser_); }

void XmlChunkReader::on_start(void* self, const char* name, const char** attributes) {
    static_cast<XmlChunkReader*>(self)->handler_.start_element(name, attributes);
}

// Meant to be called from a handler during feed(). The flag is what lets feed() tell this wanted
// stop from a parse error, since XML_Parse reports both as a failure. XML_FALSE makes the stop
// final: it can't be resumed.
void XmlChunkReader::stop() {
    if (stopped_ || failed_) return;
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
}
void XmlChunkReader::on_end(void* self, const char* name) { static_cast<XmlChunkReader*>(self)->handler_.end(name); }
void XmlChunkReader::on_text(void* self, const char* data, int size) {
    static_cast<XmlChunkReader*>(self)->handler_.text(data, size);
}

// Any entity declaration, internal ones included, ends the parse, so no declared entity is ever
// expanded. Code 0 marks an error that is not one of expat's own.
void XmlChunkReader::on_entity(void* self, const char*, int, const char*, int, const char*, const char*, const char*,
                               const char*) {
    auto* reader = static_cast<XmlChunkReader*>(self);
    // Keeps the position and message of the first declaration.
    if (reader->refused_) return;
    reader->refused_ = true;
    reader->error_.code = 0;
    reader->error_.line = static_cast<long>(XML_GetCurrentLineNumber(reader->parser_));
    reader->error_.column = static_cast<long>(XML_GetCurrentColumnNumber(reader->parser_));
    reader->error_.message = "entity declarations are not allowed: line " + std::to_string(reader->error_.line) +
                             ", column " + std::to_string(reader->error_.column);
    XML_StopParser(reader->parser_, XML_FALSE);
}

void XmlChunkReader::fail_from_parser() {
    failed_ = true;
    // on_entity has already filled in error_; expat would only report that parsing was aborted.
    if (refused_) return;
    XML_Error code = XML_GetErrorCode(parser_);
    error_.code = static_cast<int>(code);
    error_.line = static_cast<long>(XML_GetErrorLineNumber(parser_));
    error_.column = static_cast<long>(XML_GetErrorColumnNumber(parser_));
    const XML_LChar* text = XML_ErrorString(code);
    error_.message = std::string(text ? text : "unknown error") + ": line " + std::to_string(error_.line) +
                     ", column " + std::to_string(error_.column);
}

// Returns true both when the piece was read and when a handler stopped the reading, so a caller
// that must tell them apart has to track the stop itself. After a failure every further call
// returns false and error_ stays as it was.
bool XmlChunkReader::feed(const char* data, size_t size, bool last) {
    if (failed_) return false;
    if (stopped_) return true;
    // expat takes int lengths: larger pieces go in slices.
    while (size > static_cast<size_t>(INT_MAX / 2)) {
        // Never passed as final, even when `last` is set: the rest after the loop, which now fits
        // an int, carries that flag.
        if (XML_Parse(parser_, data, INT_MAX / 2, XML_FALSE) != XML_STATUS_OK) {
            // A refused entity declaration counts as a failure even if a handler has asked for a
            // stop as well.
            if (stopped_ && !refused_) return true;
            fail_from_parser();
            return false;
        }
        data += INT_MAX / 2;
        size -= INT_MAX / 2;
    }
    // Also runs for size 0, which with `last` set lets expat finish the document and report one
    // that is cut short.
    if (XML_Parse(parser_, data, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
        if (stopped_ && !refused_) return true;
        fail_from_parser();
        return false;
    }
    return true;
}

}  // namespace qx
