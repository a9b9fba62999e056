// DynamoAnalysis, and the value of one node read from the Dynamo output XML with expat.
#include "dynamo.h"
#include "workers/program_workers.h"
#include "xml_read.h"

#include <cstring>
#include <string>
#include <vector>
#include "qx_signatures.h"

namespace dynamo {
namespace {

// Finds the first "Node" (no namespace) whose "guid" without dashes is the id, and the "value"
// of its first direct child "output0". Only the stack of open Nodes is kept.
class NodeFinder : public qx::XmlHandler {
  public:
    explicit NodeFinder(std::string id) : id_(std::move(id)) {}
    void attach(qx::XmlControl& reader) override { reader_ = &reader; }
    bool found = false, has_value = false;
    std::string value;

    void start(const char* name, const char** attributes) override {
        ++depth_;
        bool is_node = std::strcmp(name, "Node") == 0;
        if (!nodes_.empty() && nodes_.back().depth + 1 == depth_ && !nodes_.back().output_seen &&
            std::strcmp(name, "output0") == 0) {
            Open& node = nodes_.back();
            node.output_seen = true;
            for (const char** at = attributes; at && *at; at += 2)
                if (std::strcmp(at[0], "value") == 0) {
                    node.has_value = true;
                    node.value = at[1];
                }
        }
        if (is_node) {
            Open node;
            node.depth = depth_;
            for (const char** at = attributes; at && *at; at += 2)
                if (std::strcmp(at[0], "guid") == 0) {
                    node.has_guid = true;
                    for (const char* c = at[1]; *c; ++c)
                        if (*c != '-') node.guid += *c;
                }
            nodes_.push_back(std::move(node));
        }
    }
    void end(const char* name) override {
        if (!nodes_.empty() && nodes_.back().depth == depth_ && std::strcmp(name, "Node") == 0) {
            Open node = std::move(nodes_.back());
            nodes_.pop_back();
            if (node.has_guid && node.guid == id_) {
                found = true;
                has_value = node.has_value;
                value = std::move(node.value);
                reader_->stop();
            }
        }
        --depth_;
    }

  private:
    struct Open {
        long depth = 0;
        bool has_guid = false, output_seen = false, has_value = false;
        std::string guid, value;
    };
    qx::XmlControl* reader_ = nullptr;
    std::string id_;
    long depth_ = 0;
    std::vector<Open> nodes_;
};

QX_SIGNATURE(GetDynamoResultParams, "(file: BytesIO, id_: str) -> str");
py::object get_dynamo_result(const GetDynamoResultParams& p) {
    py::handle file = p.file;
    py::object position = file.attr(QX_NAME("tell"))();
    file.attr(QX_NAME("seek"))(0);
    // An id with a lone surrogate is no XML text: it matches no node.
    std::string id = qx::utf8_if(py::str(p.id_)).value_or(std::string("\0", 1));
    NodeFinder finder(id);
    // A declared encoding that expat does not know is read as the standard reader reads it.
    qx::XmlCodecs codecs;
    // By expat alone, in chunks of 64 KiB, each read giving bytes; the finder stops the reader at the node.
    qx::XmlEnd end =
        qx::read_xml(file, {.encodings = &codecs}, {.size = 1 << 16, .kind = qx::XmlChunks::Bytes}, finder);
    if (end.status != qx::XmlReader::Ok && end.status != qx::XmlReader::Stopped) qx::raise_xml_error(end, codecs);
    if (!finder.found || !finder.has_value)
        qx::raise(PyExc_ValueError, "Could not find output Node with id '" + qx::shown(p.id_) + "'");
    file.attr(QX_NAME("seek"))(position);
    return qx::steal(PyUnicode_DecodeUTF8(finder.value.data(), static_cast<Py_ssize_t>(finder.value.size()), "strict"));
}

}  // namespace

void init_analysis(qx::Module& m) {
    workers::build_generic_program_analysis(
        m,
        {.class_name = "DynamoAnalysis",
         .queue = "dynamo",
         .doc = "::version(14.17.0)\n\n"
                "Performs an analysis with a Dynamo graph on a worker. The worker runs the executable that its\n"
                "configuration file registers under the executable key (default \"dynamo\") with the input files, and\n"
                "returns the output files asked for.\n\n"
                "Usage:\n\n.. code-block:: python\n\n"
                "    dynamo_file = DynamoFile(file)\n"
                "    dynamo_file.update(\"Radius\", 2)\n"
                "    output_id = dynamo_file.get_node_id(\"Area\")\n"
                "    files = [(\"input.dyn\", dynamo_file.generate())]\n"
                "    analysis = DynamoAnalysis(files=files, output_filenames=[\"output.xml\", \"geometry.json\"])\n"
                "    analysis.execute(timeout=60)\n"
                "    area = get_dynamo_result(analysis.get_output_file(\"output.xml\"), id_=output_id)\n\n"
                "Exceptions which can be raised during calculation:\n\n"
                "- :class:`quenyx.errors.LicenseError`: no license available\n"
                "- :class:`quenyx.errors.ExecutionError`: generic error. Error message provides more information"});
    qx::def(m, {"get_dynamo_result", get_dynamo_result,
                "Get the value of a node from the Dynamo output file (.xml).\n\n"
                ":param file: Dynamo output file\n:param id_: node id (as returned by DynamoFile.get_node_id)"});
}

}  // namespace dynamo
