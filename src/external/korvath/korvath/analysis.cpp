// KorvathAnalysis: the program on the worker queue "korvath", with its streamed job content, the
// name of the definition file read from the input file, and the worker's error messages.
#include "module.h"
#include "workers/program_workers.h"
#include "workers/worker_files.h"

#include <cstring>
#include <optional>
#include "qx_signatures.h"

namespace korvath {
namespace {

// The "uri" of the last def element of the program's namespace to end.
class DefScan : public qx::XmlHandler {
  public:
    // Runs for each element, def or not, and pushes one entry, so that `end` can pop the entry of
    // the element that closes.
    void start(const char* name, const char** atts) override {
        std::optional<std::string> uri;
        bool def = is_def(name);
        if (def)
            for (const char** a = atts; *a; a += 2)
                if (std::strcmp(a[0], "uri") == 0) uri = a[1];
        // An absent "uri" stays an empty optional, which differs from uri="" (an empty string).
        open_.push_back({def, std::move(uri)});
    }
    // The last def to end wins, so for nested defs it is the outer one. Two defs in a row with uri
    // "a" and "b" give "b"; if the second has no uri, `name` is empty again.
    void end(const char*) override {
        if (open_.back().first) {
            found = true;
            name = open_.back().second;
        }
        open_.pop_back();
    }
    // Kept apart from `name` to tell "no def at all" from "a def without uri";
    // `Analysis_get_xml_def_name` returns something different for each.
    bool found = false;
    std::optional<std::string> name;

  private:
    static bool is_def(const char* tag) {
        size_t n = std::strlen(NAMESPACE);
        // The comparison of the first n characters comes first: when it succeeds, the tag is at
        // least n long and `tag + n` lies inside it. The rest must match exactly, so "}define" is
        // not a def.
        return std::strncmp(tag, NAMESPACE, n) == 0 && std::strcmp(tag + n, "}def") == 0;
    }
    // One entry per element that is still open, innermost last: whether it is a def, and its uri.
    std::vector<std::pair<bool, std::optional<std::string>>> open_;
};

// An engineering report needs an output document.
QX_PARAMS(AnalysisInitParams, self, input_file, xml_def_file, korvath_model, calculation_setting, xml_doc_name,
          result_type, output_document);
// Runs on the constructor's arguments. With the other result types an empty output document is
// accepted.
py::object Analysis_check_report(const AnalysisInitParams& p) {
    py::object report = ns[QX_NAME("ResultType")].attr(QX_NAME("ENGINEERING_REPORT"));
    // The result is 1, 0 or -1, and -1 means that the comparison itself raised; that error must be
    // passed on, not read as true.
    int same = PyObject_RichCompareBool(p.result_type.ptr(), report.ptr(), Py_EQ);
    if (same < 0) throw py::error_already_set();
    if (same && (p.output_document.is_none() || !qx::truthy(p.output_document)))
        qx::raise(PyExc_ValueError,
                  "Engineering Report is selected as result type, but no output document is specified.");
    return {};
}

QX_SIGNATURE(AnalysisGetXmlDefNameParams, "(input_file: BinaryIO) -> str");
// Has three results: "" when the document has no def, None when the last one has no uri, and
// otherwise the uri. The job writer treats the first two alike.
py::object Analysis_get_xml_def_name(const AnalysisGetXmlDefNameParams& p) {
    py::handle stream = p.input_file;
    // Remembered because the caller still needs the stream: `Analysis_write_job_content` sends the
    // same one afterwards. The scan itself has to start at 0.
    py::object position = stream.attr(QX_NAME("tell"))();
    stream.attr(QX_NAME("seek"))(0);
    DefScan scan;
    qx::finally([&] { stream.attr(QX_NAME("seek"))(position); }, [&] {  // the stream left where it was
        qx::XmlCodecs codecs;
        // expat alone: the document is never read again.
        read_document(stream, {.encodings = &codecs}, codecs, scan);
    });
    if (!scan.found) return py::str("");
    if (!scan.name) return py::none();
    return py::str(*scan.name);
}

// Gives a complete JSON value, quotes included: the text output becomes "output" in quotes. For
// text between quotes already written, `json_string_content` is used instead.
std::string json_text(py::handle value) { return qx::str(qx::lookup<"json">("dumps")(value)); }

QX_SIGNATURE(AnalysisWriteJobContentParams, "(self, w: TextIO) -> None");
// Writes the inside of a JSON object, without the outer braces, piece by piece to `w`. The files
// come first as base64, then the settings. The commas are written by hand, so a new pair must
// bring its own.
py::object Analysis_write_job_content(const AnalysisWriteJobContentParams& p) {
    py::handle self = p.self, w = p.w;
    // The order counts: below, index 0 is the input XML, 1 the def file and 2 the model.
    py::object files[3] = {self.attr(QX_NAME("input_file")), self.attr(QX_NAME("xml_def_file")),
                           self.attr(QX_NAME("korvath_model"))};
    for (const py::object& file : files) workers::InputStreams::check_kind(file);  // before any is opened
    // The streams are opened through `opened` and read within this callback, so the writing is
    // done here too and not after it.
    workers::with_input_streams([&](workers::InputStreams& opened) {
        py::object streams[3];
        for (int i = 0; i < 3; ++i) streams[i] = opened.open(files[i]);
        // Reads the name from the input XML before its body is sent. The method puts the stream
        // back, so `body(streams[0])` starts where it would have without the scan.
        py::object def_name = self.attr(QX_NAME("get_xml_def_name"))(streams[0]);
        if (def_name.is_none()) def_name = py::str("");  // a last def without "uri": no name
        // The name becomes a file on the worker: it must stay inside the worker's directory.
        workers::check_worker_file_name(def_name);
        // Nothing has been written up to here, so a file of the wrong kind or a refused name
        // leaves `w` untouched.
        py::object write = w.attr(QX_NAME("write"));
        auto body = [&](const py::object& stream) { workers::write_base64(self, w, stream); };
        write("\"files\": [");
        write("{\"filename\": \"korvath_input.xml\", \"type\": \"xml\", \"body\": \"");
        body(streams[0]);
        write("\"}, ");
        write("{\"filename\": \"");
        // The quotes around the name are part of the fixed text, so just the escaped content goes
        // between them.
        write(workers::json_string_content(def_name));
        write("\", \"type\": \"def\", \"body\": \"");
        body(streams[1]);
        write("\"}, ");
        write("{\"filename\": \"korvath_model.esa\", \"type\": \"esa\", \"body\": \"");
        body(streams[2]);
        write("\"}");
        write("], ");
        py::object result_type = self.attr(QX_NAME("_result_type")), types = ns[QX_NAME("ResultType")];
        // Tells whether the chosen result type equals the named member; a comparison that raises
        // is passed on as an exception.
        auto same = [&](const char* member) {
            int r = PyObject_RichCompareBool(result_type.ptr(), types.attr(member).ptr(), Py_EQ);
            if (r < 0) throw py::error_already_set();
            return r != 0;
        };
        // MODEL gives "esa" and ENGINEERING_REPORT gives "pdf"; a result type that is neither
        // falls through to "xml".
        const char* extension = same("MODEL") ? "esa" : same("ENGINEERING_REPORT") ? "pdf" : "xml";
        // The enum member itself is no JSON value, so its `value` is sent; the same holds for the
        // result type below.
        write("\"calculation_setting\": " +
              json_text(self.attr(QX_NAME("calculation_setting")).attr(QX_NAME("value"))) + ", ");
        write("\"xml_doc_name\": " + json_text(self.attr(QX_NAME("xml_doc_name"))) + ", ");
        write("\"result_type\": " + json_text(result_type.attr(QX_NAME("value"))) + ", ");
        write("\"result_extension\": " + json_text(py::str(extension)) + ", ");
        // The last pair, hence no comma after it.
        write("\"output_document\": " + json_text(self.attr(QX_NAME("_output_document"))));
    });
    return {};
}

QX_SIGNATURE(AsFileParams, "(self, as_file: bool = False) -> Optional[Union[BytesIO, File]]");
// Shared by the three getters below, which differ just in the key of the output they ask for.
py::object result(const AsFileParams& p, const qx::Name& key) {
    return p.self.attr(QX_NAME("_get_result"))(key, py::arg("as_file") = p.as_file);
}
py::object Analysis_get_xml_output_file(const AsFileParams& p) { return result(p, QX_NAME("output_xml")); }
py::object Analysis_get_updated_esa_model(const AsFileParams& p) { return result(p, QX_NAME("esa_model")); }
py::object Analysis_get_engineering_report(const AsFileParams& p) { return result(p, QX_NAME("engineering_report")); }

const char* const ANALYSIS_DOC =
    "KorvathAnalysis can be used to perform an analysis with KORVATH on a third-party worker. To start an analysis\n"
    "call the method :meth:`~quenyx.external.farwork.Farwork.execute`, with an appropriate timeout (in seconds).\n"
    "To retrieve the results call the method :meth:`get_xml_output_file`, after :meth:`execute`.\n"
    "\n"
    "Usage:\n"
    "\n"
    ".. code-block:: python\n"
    "\n"
    "    input_file, xml_def_file = model.generate_xml_input()\n"
    "    korvath_model = BytesIO(esa_file_content)\n"
    "    korvath_analysis = KorvathAnalysis(input_file=input_file, xml_def_file=xml_def_file, korvath_model=korvath_model)\n"
    "    korvath_analysis.execute(timeout=600)\n"
    "    xml_output_file = korvath_analysis.get_xml_output_file()\n"
    "\n"
    "To get the updated .esa model, set `result_type=ResultType.MODEL` and use :meth:`get_updated_esa_model`:\n"
    "\n"
    ".. code-block:: python\n"
    "\n"
    "    korvath_analysis = KorvathAnalysis(input_file=input_file, xml_def_file=xml_def_file, korvath_model=korvath_model,\n"
    "                                       result_type=ResultType.MODEL)\n"
    "    korvath_analysis.execute(timeout=600)\n"
    "    updated_esa_file = korvath_analysis.get_updated_esa_model()\n"
    "\n"
    "To get an engineering report, set `result_type=ResultType.ENGINEERING_REPORT` with the name of the\n"
    "`output_document` and use :meth:`get_engineering_report`:\n"
    "\n"
    ".. code-block:: python\n"
    "\n"
    "    korvath_analysis = KorvathAnalysis(input_file=input_file, xml_def_file=xml_def_file, korvath_model=korvath_model,\n"
    "                                       result_type=ResultType.ENGINEERING_REPORT, output_document='Report1')\n"
    "    korvath_analysis.execute(timeout=600)\n"
    "    engineering_report = korvath_analysis.get_engineering_report(as_file=True)\n"
    "\n"
    "Exceptions which can be raised during calculation:\n"
    "\n"
    "    - :class:`quenyx.errors.LicenseError`: no license available\n"
    "    - :class:`quenyx.errors.ExecutionError`: generic error. Error message provides more information\n";

const char* const ANALYSIS_INIT_DOC =
    ":param input_file: KORVATH input .xml file\n"
    ":param xml_def_file: KORVATH .def file\n"
    ":param korvath_model: KORVATH .esa model\n"
    ":param calculation_setting: the calculation that KORVATH performs (:class:`CalcSetting`)\n"
    ":param xml_doc_name: name of the XML I/O document used for the export\n"
    ":param result_type: what the worker returns besides the output XML (:class:`ResultType`)\n"
    ":param output_document: exact name of the engineering report, as defined in the .esa model\n";

const char* const AS_FILE_DOC = "\n\n:param as_file: Return as BytesIO (default) or File ::version(v13.5.0)\n";

// Both `read_document` overloads read with this chunk size, 1 << 20 = 1,048,576.
const qx::XmlChunks DOCUMENT_CHUNKS{.size = 1 << 20};

// Turns the way a read ended into a return or an exception. Stopped counts as success like Ok: a
// handler may end the reading early. A refused entity gets its own message; the other endings are
// left to `raise_xml_error`.
void check_end(const qx::XmlEnd& end, qx::XmlCodecs& codecs) {
    if (end.status == qx::XmlReader::Ok || end.status == qx::XmlReader::Stopped) return;
    if (end.status == qx::XmlReader::EntityRefused)
        qx::raise_error(qx::errors::KorvathParsingError,
                        "The XML document declares an entity; documents with entity declarations are not read");
    qx::raise_xml_error(end, codecs);
}

}  // namespace

void read_document(py::handle file, const qx::XmlOptions& options, qx::XmlCodecs& codecs, qx::XmlHandler& handler) {
    // Reports events to a C++ handler, as the scan for the def name does; the overload below takes
    // Python objects instead. Both end in `check_end`, so they raise the same errors.
    check_end(qx::read_xml(file, options, DOCUMENT_CHUNKS, handler), codecs);
}

void read_document(py::handle file, const qx::XmlOptions& options, qx::XmlCodecs& codecs, py::handle start,
                   const qx::XmlHandlers& handlers) {
    check_end(qx::read_xml(file, options, DOCUMENT_CHUNKS, start, handlers), codecs);
}

void init_analysis(qx::Module& m) {
    // The joined texts are held in locals because the member rows take bare `c_str()` pointers
    // into them. As temporaries they would be gone before `build_program_analysis` reads them.
    std::string output_doc = qx::cat({"Get the output XML file of the analysis.", AS_FILE_DOC});
    std::string model_doc = qx::cat({"Get the .esa model updated by the analysis.", AS_FILE_DOC});
    std::string report_doc = qx::cat({"Get the engineering report (.pdf) of the analysis.", AS_FILE_DOC});
    // Both enums must be in the module before this runs. They supply the values for the words LIN
    // and MODEL in the signature text.
    py::object calc = m.attr("CalcSetting"), types = m.attr("ResultType");
    // The names in `.stores` follow the order of the parameters after self. The last two get an
    // underscore, and `Analysis_write_job_content` reads them under those names, so rename them in
    // both places. Exit status 6 is the one message row that names an error class, LicenseError.
    workers::build_program_analysis(
        m,
        {.class_name = "KorvathAnalysis",
         .queue = "korvath",
         .imports = {},
         .doc = ANALYSIS_DOC,
         .init = {.signature = "(self, input_file: Union[BytesIO, File], xml_def_file: Union[BytesIO, File], "
                               "korvath_model: Union[BytesIO, File], calculation_setting: CalcSetting = LIN, "
                               "xml_doc_name: str = 'output', *, result_type: ResultType = MODEL, "
                               "output_document: str = '')",
                  .doc = ANALYSIS_INIT_DOC,
                  .stores = "input_file xml_def_file korvath_model calculation_setting xml_doc_name _result_type "
                            "_output_document",
                  .defaults = {{"LIN", calc.attr("LIN")}, {"MODEL", types.attr("MODEL")}},
                  .check = Analysis_check_report,
                  .farwork = {.version = 2}},
         .members = {workers::static_member({"get_xml_def_name", Analysis_get_xml_def_name,
                                             "The name of the .def file that the input XML file refers to."}),
                     {"_write_job_content", Analysis_write_job_content},
                     qx::Fn{"get_xml_output_file", Analysis_get_xml_output_file, output_doc.c_str()}.overloaded(
                         workers::OUTPUT_AS_FILE),
                     qx::Fn{"get_updated_esa_model", Analysis_get_updated_esa_model, model_doc.c_str()}.overloaded(
                         workers::OUTPUT_AS_FILE),
                     qx::Fn{"get_engineering_report", Analysis_get_engineering_report, report_doc.c_str()}.overloaded(
                         workers::OUTPUT_AS_FILE)},
         // The worker's message for each exit status of the program.
         .messages = {
             {"Korvath execution error: exit status 1", "Error running KORVATH analysis, unable to initialize MFC"},
             {"Korvath execution error: exit status 2", "Error running KORVATH analysis"},
             {"Korvath execution error: exit status 3", "Error running KORVATH analysis"},
             {"Korvath execution error: exit status 4", "Error running KORVATH analysis, cannot open project file"},
             {"Korvath execution error: exit status 5",
              "Error running KORVATH analysis, cannot perform calculation with current settings and input"},
             {"Korvath execution error: exit status 6", "Error running KORVATH analysis, no license available",
              qx::errors::LicenseError},
             {"Korvath execution error: exit status 7",
              "Error running KORVATH analysis, cannot update the project file with the given input XML file"},
             {"Korvath execution error: exit status 8", "Error running KORVATH analysis, cannot generate exports"},
             {"Korvath execution error: exit status 9",
              "Error running KORVATH analysis, cannot create output XML file"},
         }});
}

}  // namespace korvath
