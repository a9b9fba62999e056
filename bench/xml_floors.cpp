// The floors of the XML reader benchmarks over a file fed in chunks, as the kit's readers feed it,
// PASSES times over; prints the seconds spent. Built and run by bench/xml_bench.py:
//
//     xml_floors MODE FILE CHUNK_BYTES NAMESPACES(0|1) TEXT(0|1) PASSES
//
// MODE: "read" (the chunks read, nothing else), "memchr" (every '<' found), "expat" (expat with
// empty handlers), "libxml2" (libxml2's SAX push parser with empty handlers; built with
// -DWITH_LIBXML2). A parser's error ends the run with status 1.
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef WITH_LIBXML2
#include <libxml/parser.h>
#endif

namespace {
void on_start(void*, const char*, const char**) {}
void on_end(void*, const char*) {}
void on_text(void*, const char*, int) {}

#ifdef WITH_LIBXML2
void sax_start_ns(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                  const xmlChar**) {}
void sax_end_ns(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void sax_start(void*, const xmlChar*, const xmlChar**) {}
void sax_end(void*, const xmlChar*) {}
void sax_text(void*, const xmlChar*, int) {}
#endif

long long sink = 0;  // keeps the memchr pass from being optimised away
}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s MODE FILE CHUNK_BYTES NAMESPACES TEXT PASSES\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    size_t chunk = std::strtoul(argv[3], nullptr, 10);
    bool ns = argv[4][0] == '1', text = argv[5][0] == '1';
    int passes = std::atoi(argv[6]);
    std::vector<char> buf(chunk);
    auto t0 = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; ++pass) {
        std::FILE* f = std::fopen(argv[2], "rb");
        if (!f) return 2;
        XML_Parser p = nullptr;
        if (mode == "expat") {
            p = ns ? XML_ParserCreateNS(nullptr, '}') : XML_ParserCreate(nullptr);
            XML_SetElementHandler(p, on_start, on_end);
            if (text) XML_SetCharacterDataHandler(p, on_text);
        }
#ifdef WITH_LIBXML2
        xmlSAXHandler sax;
        std::memset(&sax, 0, sizeof sax);
        xmlParserCtxtPtr ctxt = nullptr;
        if (mode == "libxml2") {
            sax.initialized = XML_SAX2_MAGIC;
            if (ns) {
                sax.startElementNs = sax_start_ns;
                sax.endElementNs = sax_end_ns;
            } else {
                sax.initialized = 0;  // SAX1: the names as written
                sax.startElement = sax_start;
                sax.endElement = sax_end;
            }
            if (text) sax.characters = sax_text;
        }
#else
        if (mode == "libxml2") return 3;
#endif
        while (true) {
            size_t n = std::fread(buf.data(), 1, chunk, f);
            if (mode == "memchr") {
                for (const char* q = buf.data();
                     (q = static_cast<const char*>(std::memchr(q, '<', buf.data() + n - q))); ++q)
                    ++sink;
            } else if (mode == "expat") {
                if (XML_Parse(p, buf.data(), static_cast<int>(n), n == 0) != XML_STATUS_OK) {
                    std::fprintf(stderr, "%s\n", XML_ErrorString(XML_GetErrorCode(p)));
                    return 1;
                }
            }
#ifdef WITH_LIBXML2
            else if (mode == "libxml2") {
                if (!ctxt) {
                    ctxt = xmlCreatePushParserCtxt(&sax, nullptr, buf.data(), static_cast<int>(n), argv[2]);
                    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOENT * 0);
                } else if (xmlParseChunk(ctxt, buf.data(), static_cast<int>(n), n == 0) != 0) {
                    std::fprintf(stderr, "libxml2 error\n");
                    return 1;
                }
                if (n == 0 && !ctxt->wellFormed) return 1;
            }
#endif
            if (n == 0) break;
        }
        if (p) XML_ParserFree(p);
#ifdef WITH_LIBXML2
        if (ctxt) xmlFreeParserCtxt(ctxt);
#endif
        std::fclose(f);
    }
    std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return sink < 0;
}
