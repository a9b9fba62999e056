// xml_routes: one document read by expat alone and by qx::XmlReader, for the differential tests
// of the scanner (tests/common/test_xml_routes.py).
#include "qx.h"
#include "xml_check.h"
#include "xml_codecs.h"

namespace py = pybind11;

namespace {

// A refused encoding's error, after the log's "encoding refused".
std::string refusal(qx::XmlCodecs& codecs) {
    // A value is returned only from the catch block, so this is for a codec object that holds a
    // refusal to raise. Reading e.what() touches a Python exception, which needs the GIL.
    try {
        codecs.raise();
    } catch (py::error_already_set& e) {
        return std::string(": ") + e.what();
    }
}

QX_PARAMS(RoutesParams, data, chunk, namespaces, text, encoding, stop_at, toggle, codecs);
py::object xml_routes(const RoutesParams& p) {
    std::string data = py::reinterpret_borrow<py::bytes>(p.data);
    qx::xml_check::Options o;
    o.chunk = py::cast<size_t>(p.chunk);
    o.xml.namespaces = qx::truthy(p.namespaces);
    o.xml.text = qx::truthy(p.text);
    // This local string owns the characters that o.xml.encoding points to, so it has to outlive
    // both reads. None becomes a null pointer instead of a string.
    std::string encoding = p.encoding.is_none() ? std::string() : qx::str(p.encoding);
    o.xml.encoding = p.encoding.is_none() ? nullptr : encoding.c_str();
    o.stop_at = py::cast<long>(p.stop_at);
    o.toggle = py::cast<long>(p.toggle);
    bool with_codecs = qx::truthy(p.codecs);
    // Each reader gets its own codecs object, so that a refusal met by one cannot end up in the
    // log of the other.
    qx::XmlCodecs expat_codecs, reader_codecs;
    std::string expat, reader;
    bool scanned = false;
    {
        // Without the GIL, as the readers read: the codecs take it for their look-up.
        py::gil_scoped_release nogil;
        o.xml.encodings = with_codecs ? &expat_codecs : nullptr;
        expat = qx::xml_check::read_expat(data.data(), data.size(), o);
        o.xml.encodings = with_codecs ? &reader_codecs : nullptr;
        reader = qx::xml_check::read_reader(data.data(), data.size(), o, scanned);
    }
    const std::string refused = "encoding refused";
    auto ends_refused = [&](const std::string& log) {
        // The size test comes first because the subtraction is unsigned and would wrap for a log
        // shorter than the suffix.
        return log.size() >= refused.size() && log.compare(log.size() - refused.size(), refused.size(), refused) == 0;
    };
    // This waits until the block above has closed and the GIL is held again, since refusal()
    // handles a Python exception. Logs with any other ending stay as the readers wrote them.
    if (with_codecs && ends_refused(expat)) expat += refusal(expat_codecs);
    if (with_codecs && ends_refused(reader)) reader += refusal(reader_codecs);
    return py::make_tuple(py::bytes(expat), py::bytes(reader), py::bool_(scanned));
}

}  // namespace

void init_xml(qx::Module& m) {
    qx::def(m, {"xml_routes",
                "(data: bytes, chunk: int = 65536, namespaces: bool = True, text: bool = True, encoding: str = None, "
                "stop_at: int = -1, toggle: int = 0, codecs: bool = False) -> tuple",
                xml_routes,
                "The logs of `data` read by expat alone and by the XML reader, and whether the scanner read it "
                "alone; with `codecs`, the declared encodings that expat does not know are Python's (a refused "
                "one's error ends the log)."});
}
