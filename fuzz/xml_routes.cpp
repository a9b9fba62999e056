// libFuzzer target: every input is read by expat alone and by qx::XmlReader (the scanner, expat
// again from the start when it gives up); the two logs of events, statuses and errors must be the
// same. The first three bytes choose the options (with the test encodings of xml_check.h or
// without), the rest is the document. Built by CMake with
// -DQUENYX_FUZZ=ON (clang); CONTRIBUTING ("Fuzzing the XML scanner") says how to run it.
#include "xml_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    using namespace qx::xml_check;
    Options o;
    uint8_t flags = data[0], chunk = data[1], param = data[2];
    o.xml.namespaces = !(flags & 1);
    o.xml.text = !(flags & 2);
    o.xml.encoding = flags & 4 ? "UTF-8" : nullptr;
    if (flags & 8) o.stop_at = 1 + param;
    if (flags & 16) o.toggle = 1 + param % 5;
    static TestEncodings encodings;  // no state: the same maps on every call
    if (flags & 32) o.xml.encodings = &encodings;
    static const size_t CHUNKS[] = {1, 2, 3, 5, 8, 64, 4096, 1 << 20};
    o.chunk = CHUNKS[chunk % 8];
    const char* doc = reinterpret_cast<const char*>(data + 3);
    size_t n = size - 3;
    bool scanned = false;
    std::string expat = read_expat(doc, n, o), reader = read_reader(doc, n, o, scanned);
    if (expat != reader) {
        std::fprintf(stderr, "routes differ\n--- expat\n%s\n--- reader (scanned %d)\n%s\n", expat.c_str(), scanned,
                     reader.c_str());
        std::abort();
    }
    return 0;
}
