// A scanner for the common shape of the result documents, and the reader that puts expat behind it.
//
// XmlScan reads what these documents are made of (an XML declaration, elements with attributes,
// character data with the predefined and character references, comments, PIs, white space) in
// UTF-8, or in UTF-16 with a byte order mark, and checks all of it for well-formedness: names and
// prefixes, attribute syntax, duplicate attributes, references, characters and their encoding,
// nesting. It gives up on anything else (a DOCTYPE, CDATA, an unbound prefix, a name that is not
// plain ASCII, any fault). Up to where it gives up, it calls the handler exactly as expat does
// (character data may come in other pieces); it never calls it for what expat would refuse.
//
// XmlReader reads one document with XmlScan and, when the scanner gives up, has the caller feed
// the document again from its start to expat (XmlStream), with a fresh handler: every document
// gives expat's events and expat's error (a declared encoding that only the reader's XmlEncodings
// knows is one that the scanner gives up on). Plain C++, no Python objects: run it without the GIL.
#pragma once

#include "xml_stream.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

namespace xml {
struct State;
}

class XmlScan final : public XmlControl {
  public:
    enum Status { Ok, Stopped, GaveUp, HandlerFailed };
    // The options as XmlStream's, for the encodings the scanner reads: `encoding` "UTF-8" for text
    // that is UTF-8 whatever it declares (text already decoded), otherwise the document's own,
    // which the scanner reads when it is UTF-8 (with or without its mark) or UTF-16 with a mark
    // (XmlReader gives expat any other name); `encodings` plays no part (the scanner gives up on a
    // declared encoding that only they know).
    XmlScan(XmlHandler& handler, const XmlOptions& options);
    ~XmlScan() override;
    XmlScan(const XmlScan&) = delete;
    XmlScan& operator=(const XmlScan&) = delete;

    // Scans one chunk (`final` for the last, possibly empty one); a construct cut by the chunk's
    // end is carried over to the next one. Once the result is not Ok, further calls return it.
    Status feed(const char* data, size_t size, bool final);
    void stop() override { stop_ = true; }
    void deliver_text(bool on) override { text_on_ = on; }
    bool stable_names() const override { return true; }

  private:
    std::unique_ptr<xml::State> s_;  // xml_scan_state.h
    Status status_ = Ok;
    bool stop_ = false, text_on_;
    Status feed_chunk(const char* data, size_t size, bool final);
    size_t scan(const char* begin, const char* end, bool final);
};

class XmlReader final : public XmlControl {
  public:
    // Restart: the scanner gave up. Call restart() with a fresh handler and feed the document
    // again from its start; expat reads it from then on.
    enum Status { Ok, Stopped, Failed, EntityRefused, HandlerFailed, EncodingRefused, Restart };
    // Scanned: the scanner, expat behind it. ExpatAlone: for a caller that cannot read the
    // document twice.
    enum Route { Scanned, ExpatAlone };
    // The options as XmlStream's: `encoding` nullptr for the document's own, or "UTF-8" for decoded
    // text (given another, expat reads alone); `encodings` for the declared encodings that expat
    // does not know (the scanner gives up on them).
    XmlReader(XmlHandler& handler, const XmlOptions& options, Route route = Scanned);
    Status feed(const char* data, size_t size, bool final);
    void restart(XmlHandler& handler);
    bool scanning() const { return scan_ != nullptr; }
    void stop() override;
    void deliver_text(bool on) override;
    bool stable_names() const override { return scan_ && !gave_up_; }
    // After Failed or EntityRefused: expat's (see XmlStream).
    XmlStream::Error error() const { return expat_->error(); }
    int code() const { return expat_->code(); }
    const std::string& message() const { return expat_->message(); }
    long line() const { return expat_->line(); }
    long column() const { return expat_->column(); }

  private:
    XmlOptions options_;
    bool gave_up_ = false;
    std::unique_ptr<XmlScan> scan_;
    std::unique_ptr<XmlStream> expat_;
};

// Test builds only (QUENYX_TEST_HOOKS): QUENYX_XML_ROUTE=expat in the environment at the first
// read makes every XmlReader read with expat alone, the route the scanner is compared with.
bool xml_expat_only();

}  // namespace qx
