// xml_routes: one document read by expat alone and by qx::XmlReader, for the differential tests
// of the scanner (tests/common/test_xml_routes.py).
#include "qx.h"
#include "xml_check.h"

namespace py = pybind11;

namespace {

QX_PARAMS(RoutesParams, data, chunk, namespaces, text, encoding, stop_at, toggle);
py::object xml_routes(const RoutesParams& p) {
    std::string data = py::reinterpret_borrow<py::bytes>(p.data);
    qx::xml_check::Options o;
    o.chunk = py::cast<size_t>(p.chunk);
    o.namespaces = qx::truthy(p.namespaces);
    o.text = qx::truthy(p.text);
    std::string encoding = p.encoding.is_none() ? std::string() : qx::str(p.encoding);
    o.encoding = p.encoding.is_none() ? nullptr : encoding.c_str();
    o.stop_at = py::cast<long>(p.stop_at);
    o.toggle = py::cast<long>(p.toggle);
    std::string expat, reader;
    bool scanned = false;
    {
        py::gil_scoped_release nogil;
        expat = qx::xml_check::read_expat(data.data(), data.size(), o);
        reader = qx::xml_check::read_reader(data.data(), data.size(), o, scanned);
    }
    return py::make_tuple(py::bytes(expat), py::bytes(reader), py::bool_(scanned));
}

}  // namespace

void init_xml(qx::Module& m) {
    qx::def(m, {"xml_routes",
                "(data: bytes, chunk: int = 65536, namespaces: bool = True, text: bool = True, encoding: str = None, "
                "stop_at: int = -1, toggle: int = 0) -> tuple",
                xml_routes,
                "The logs of `data` read by expat alone and by the XML reader, and whether the scanner read it "
                "alone."});
}
