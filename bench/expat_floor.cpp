// expat alone over a file: empty handlers, the file fed in chunks of a given size, as the kit's
// readers feed it, PASSES times over. Prints the seconds spent. Built and run by the XML reader
// benchmarks (bench/xml_bench.py):
//
//     expat_floor FILE CHUNK_BYTES NAMESPACES(0|1) TEXT(0|1) PASSES
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
void on_start(void*, const char*, const char**) {}
void on_end(void*, const char*) {}
void on_text(void*, const char*, int) {}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s FILE CHUNK_BYTES NAMESPACES TEXT PASSES\n", argv[0]);
        return 2;
    }
    size_t chunk = std::strtoul(argv[2], nullptr, 10);
    bool ns = argv[3][0] == '1', text = argv[4][0] == '1';
    int passes = std::atoi(argv[5]);
    std::vector<char> buf(chunk);
    auto t0 = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; ++pass) {
        std::FILE* f = std::fopen(argv[1], "rb");
        if (!f) return 2;
        XML_Parser p = ns ? XML_ParserCreateNS(nullptr, '}') : XML_ParserCreate(nullptr);
        XML_SetElementHandler(p, on_start, on_end);
        if (text) XML_SetCharacterDataHandler(p, on_text);
        while (true) {
            size_t n = std::fread(buf.data(), 1, chunk, f);
            if (XML_Parse(p, buf.data(), static_cast<int>(n), n == 0) != XML_STATUS_OK) {
                std::fprintf(stderr, "%s\n", XML_ErrorString(XML_GetErrorCode(p)));
                return 1;
            }
            if (n == 0) break;
        }
        XML_ParserFree(p);
        std::fclose(f);
    }
    std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return 0;
}
