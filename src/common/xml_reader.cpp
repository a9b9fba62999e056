// The reader: the scanner with expat behind it (see xml_scan.h).
#include "xml_scan.h"

#include <cstdlib>
#include <cstring>

namespace qx {

bool xml_expat_only() {
#ifdef QUENYX_TEST_HOOKS
    static const bool only = [] {
        const char* route = std::getenv("QUENYX_XML_ROUTE");
        return route && std::strcmp(route, "expat") == 0;
    }();
    return only;
#else
    return false;
#endif
}

XmlReader::XmlReader(XmlHandler& handler, const XmlOptions& options, Route route) : options_(options) {
    bool utf8 = options.encoding && std::strcmp(options.encoding, "UTF-8") == 0;
    if (route == Scanned && (options.encoding == nullptr || utf8) && !xml_expat_only())
        scan_ = std::make_unique<XmlScan>(handler, options);
    else
        expat_ = std::make_unique<XmlStream>(handler, options);
}

XmlReader::Status XmlReader::feed(const char* data, size_t size, bool final) {
    if (scan_) {
        switch (scan_->feed(data, size, final)) {
            case XmlScan::Ok:
                return Ok;
            case XmlScan::Stopped:
                return Stopped;
            case XmlScan::HandlerFailed:
                return HandlerFailed;
            case XmlScan::GaveUp:
                gave_up_ = true;
                return Restart;
        }
    }
    switch (expat_->feed(data, size, final)) {
        case XmlStream::Ok:
            return Ok;
        case XmlStream::Stopped:
            return Stopped;
        case XmlStream::Failed:
            return Failed;
        case XmlStream::EntityRefused:
            return EntityRefused;
        case XmlStream::HandlerFailed:
            return HandlerFailed;
        case XmlStream::EncodingRefused:
            return EncodingRefused;
    }
    return Failed;
}

void XmlReader::restart(XmlHandler& handler) {
    scan_.reset();
    expat_ = std::make_unique<XmlStream>(handler, options_);
}

void XmlReader::stop() {
    if (scan_)
        scan_->stop();
    else
        expat_->stop();
}

void XmlReader::deliver_text(bool on) {
    if (scan_)
        scan_->deliver_text(on);
    else
        expat_->deliver_text(on);
}

}  // namespace qx
