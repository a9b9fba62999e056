// The comparison of the two routes of XmlReader, for the tests (src/_layercheck) and the fuzz
// target (fuzz/xml_routes.cpp): one document read by expat alone and by the reader (the scanner,
// expat again from the start when it gives up), each into a log of its events, merged character
// data, final status and error. A handler may stop the reading at an event, or turn character
// data off and on: both routes get the same handler. Header only, plain C++.
#pragma once

#include "xml_scan.h"

#include <string>

namespace qx::xml_check {

struct Options {
    XmlOptions xml = {.text = true};  // of both routes
    size_t chunk = 1 << 16;           // bytes fed at a time
    long stop_at = -1;                // the handler stops the reading at this start or end
    long toggle = 0;                  // every so many starts, character data is turned off or on
};

class Recorder final : public XmlHandler {
  public:
    Recorder(const Options& o) : options_(o) {}
    XmlControl* control = nullptr;
    std::string log;

    void start(const char* name, const char** atts) override {
        flush();
        log += "<";
        field(name);
        for (const char** a = atts; *a; a += 2) {
            field(a[0]);
            field(a[1]);
        }
        log += "\n";
        ++starts_;
        if (options_.toggle > 0 && starts_ % options_.toggle == 0) {
            text_on_ = !text_on_;
            control->deliver_text(text_on_);
        }
        event();
    }
    void end(const char* name) override {
        flush();
        log += ">";
        field(name);
        log += "\n";
        event();
    }
    void text(const char* data, int size) override {
        text_.append(data, static_cast<size_t>(size));  // pieces differ between the routes: not an event
    }
    void flush() {
        if (text_.empty()) return;
        log += "T";
        field(text_.c_str(), text_.size());
        log += "\n";
        text_.clear();
    }

  private:
    void field(const char* s) { field(s, std::char_traits<char>::length(s)); }
    void field(const char* s, size_t n) {
        log += std::to_string(n);
        log += ":";
        log.append(s, n);
    }
    void event() {
        if (++events_ == options_.stop_at) control->stop();
    }
    const Options& options_;
    std::string text_;
    long events_ = 0, starts_ = 0;
    bool text_on_ = true;
};

// Encodings of the fuzz target, by name: single-byte maps of the kinds that expat takes (bytes
// past ASCII to two- and three-byte UTF-8, bytes that are no character, characters that XML
// refuses) and of the kinds that it finds unfit; any other name is refused.
class TestEncodings final : public XmlEncodings {
  public:
    bool map(const char* name, int (&map)[256]) override {
        std::string n(name);
        for (int i = 0; i < 256; ++i) map[i] = i;
        if (n == "x-latin") {
            for (int i = 0x80; i < 256; ++i) map[i] = 0x100 + i;
        } else if (n == "x-holes") {
            for (int i = 0x80; i < 256; ++i) map[i] = i % 2 ? -1 : 0x400 + i;
        } else if (n == "x-wide") {
            for (int i = 0x80; i < 256; ++i) map[i] = 0x3000 + i;
            map[0xfd] = 0xd800;  // a surrogate
            map[0xfe] = 0xfffe;
            map[0xff] = 0xffff;
            map[0x80] = 0x01;  // a control character
            map[0x81] = 0x85;
        } else if (n == "x-moved") {  // a name character moved: unfit
            map['a'] = 'b';
            map['b'] = 'a';
        } else if (n == "x-astral") {  // past U+FFFF: unfit
            map[0x80] = 0x1d11e;
        } else {
            return false;
        }
        return true;
    }
};

inline std::string error_text(const XmlStream::Error& e) {
    return "error " + std::to_string(e.code) + " " + e.message + " @" + std::to_string(e.line) + ":" +
           std::to_string(e.column);
}

// expat alone.
inline std::string read_expat(const char* data, size_t size, const Options& o) {
    Recorder r(o);
    XmlStream x(r, o.xml);
    r.control = &x;
    XmlStream::Status st = XmlStream::Ok;
    for (size_t at = 0;; at += o.chunk) {
        size_t n = at >= size ? 0 : std::min(o.chunk, size - at);
        st = x.feed(data + (n ? at : 0), n, n == 0);
        if (st != XmlStream::Ok || n == 0) break;
    }
    r.flush();
    switch (st) {
        case XmlStream::Ok:
            return r.log + "ok";
        case XmlStream::Stopped:
            return r.log + "stopped";
        case XmlStream::HandlerFailed:
            return r.log + "handler failed";
        case XmlStream::EncodingRefused:
            return r.log + "encoding refused";
        default:
            return r.log + error_text(x.error());
    }
}

// The reader; `scanned` tells whether the scanner read it alone.
inline std::string read_reader(const char* data, size_t size, const Options& o, bool& scanned) {
    auto r = std::make_unique<Recorder>(o);
    XmlReader x(*r, o.xml);
    r->control = &x;
    scanned = x.scanning();
    XmlReader::Status st = XmlReader::Ok;
    for (size_t at = 0;; at += o.chunk) {
        size_t n = at >= size ? 0 : std::min(o.chunk, size - at);
        st = x.feed(data + (n ? at : 0), n, n == 0);
        if (st == XmlReader::Restart) {
            scanned = false;
            r = std::make_unique<Recorder>(o);
            x.restart(*r);
            r->control = &x;
            at = 0 - o.chunk;  // from the start again
            continue;
        }
        if (st != XmlReader::Ok || n == 0) break;
    }
    r->flush();
    switch (st) {
        case XmlReader::Ok:
            return r->log + "ok";
        case XmlReader::Stopped:
            return r->log + "stopped";
        case XmlReader::HandlerFailed:
            return r->log + "handler failed";
        case XmlReader::EncodingRefused:
            return r->log + "encoding refused";
        default:
            return r->log + error_text(x.error());
    }
}

}  // namespace qx::xml_check
