// The engineering programs' worker analyses: shared job-content pieces and table-made classes.
#include "program_workers.h"

#include "declared.h"

#include <memory>

namespace workers {
namespace {

// What the bodies of one ProgramAnalysis row read at the call, bound to each of them.
struct Plan {
    py::object names;  // the module whose globals the bodies read
    py::object queue;
    declared::Stores stores;
    bool stores_first = false;
    py::object error_table;  // the name of a global of `names`, or unset
    std::vector<std::pair<std::string, std::string>> messages;
};

const char* const PLAN_NAME = "quenyx.workers.Plan";

// ValueError when an app has put something else in the closure.
const Plan& plan_of(py::handle row) {
    auto* plan = static_cast<const Plan*>(PyCapsule_GetPointer(row.ptr(), PLAN_NAME));
    if (!plan) throw py::error_already_set();
    return *plan;
}

// `Farwork.__init__(self, queue, version=1)`, Farwork read from the names module at the call.
void init_farwork(const Plan& plan, py::handle self) {
    py::dict kwargs;
    kwargs["version"] = 1;
    plan.names.attr(QX_NAME("Farwork")).attr(QX_NAME("__init__"))(self, plan.queue, **kwargs);
}

// The row is bound, then come the parameters.
py::object program_init(qx::Args a) {
    declared::Call call(a);
    const Plan& plan = plan_of(call.bound);
    if (plan.stores_first) plan.stores.apply(call.params);
    init_farwork(plan, call.params[0]);
    if (!plan.stores_first) plan.stores.apply(call.params);
    return qx::none();
}

QX_PARAMS(HandleExecutionErrorParams, row, self, message);
py::object handle_execution_error(const HandleExecutionErrorParams& p) {
    const Plan& plan = plan_of(p.row);
    if (plan.error_table) {
        raise_from_table(plan.names.attr(plan.error_table), p.message);
    } else {
        py::dict table;
        for (const auto& entry : plan.messages)
            table[py::str(entry.first)] =
                py::make_tuple(py::str(entry.second), qx::error_type(qx::errors::ExecutionError));
        raise_from_table(table, p.message);
    }
    return qx::none();
}

QX_PARAMS(WholeInputContentParams, row, self);
py::object whole_input_content_body(const WholeInputContentParams& p) {
    py::dict kwargs;
    kwargs["body"] = whole_base64(p.self.attr(QX_NAME("input_file")));
    return program_global(p.row, QX_NAME("_JobContent"))(**kwargs);
}

// The geotechnical family's output: the first result file of the extension.
QX_PARAMS(RavezerGetOutputFileParams, row, self, extension, as_file);
py::object Ravezer_get_output_file(const RavezerGetOutputFileParams& p) {
    py::object result = p.self.attr(QX_NAME("_get_result_content"))();
    py::object stream = program_global(p.row, QX_NAME("_get_ravezer_file_body"))(result, p.extension);
    return stream_or_file(stream, p.as_file);
}

}  // namespace

py::object program_global(py::handle row, const qx::Name& name) { return plan_of(row).names.attr(name); }

qx::Fn whole_input_content() { return {"_generate_job_content", "(self) -> _JobContent", whole_input_content_body}; }

void build_program_analysis(qx::Module& m, const ProgramAnalysis& row) {
    for (const Import& import : row.imports) qx::import_from(m, import.module, import.names);
    qx::set_all(m, {row.class_name});

    py::object farwork = m.attr("Farwork");
    qx::Class c(m, row.class_name, py::make_tuple(farwork));
    declared::Row r(c);
    auto plan = std::make_unique<Plan>();
    plan->names = row.names ? py::object(qx::import_module(row.names)) : qx::borrow(m);
    plan->queue = py::str(row.queue);
    plan->stores = declared::Stores(r);
    declared::Signature sig(r, "__init__", row.init.signature);
    for (const declared::StoreToken& token : declared::store_tokens(row.init.stores)) plan->stores.add(sig, token);
    plan->stores_first = row.init.stores_first;
    if (row.error_table) plan->error_table = py::str(row.error_table);
    for (const auto& entry : row.messages) plan->messages.emplace_back(entry.first, entry.second);
    bool maps_messages = row.error_table || !row.messages.empty();
    py::object bound = qx::steal(PyCapsule_New(plan.get(), PLAN_NAME, [](PyObject* capsule) {
        delete static_cast<Plan*>(PyCapsule_GetPointer(capsule, PLAN_NAME));
    }));
    plan.release();

    auto member = [&](const qx::Fn& fn, bool hook) {
        if (hook) r.require(fn.name, farwork, fn.name, "a hook");
        c.attr(fn.name, qx::closure(m, fn, bound, c.qualname() + "." + fn.name));
    };
    c.doc(row.doc);
    if (std::string(row.content.name) == "_write_job_content") c.attr("_multipart_job_content", py::bool_(true));
    member({"__init__", row.init.signature, program_init, row.init.doc}, false);
    if (maps_messages)
        member({"_handle_execution_error", "(self, message: str) -> None", handle_execution_error}, true);
    member(row.content, true);
    for (const qx::Fn& fn : row.members) member(fn, false);
    c.build();
}

void raise_from_table(py::handle table, py::handle message) {
    py::object pair = table.attr(QX_NAME("get"))(message, py::make_tuple(py::str(""), py::none()));
    py::tuple entry(pair);
    if (!entry[1].is_none()) qx::raise(entry[1], qx::shown(entry[0]));
}

py::object stream_or_file(py::object stream, py::handle as_file) {
    if (!stream.is_none() && qx::truthy(as_file))
        return qx::lookup("quenyx.core", "File").attr(QX_NAME("from_data"))(stream.attr(QX_NAME("getvalue"))());
    return stream;
}

void build_ravezer_analysis(qx::Module& m, const RavezerAnalysis& row) {
    std::string program(row.program), cls(row.class_name);
    std::string doc =
        "Performs an analysis with " + program +
        " on a worker outside the platform.\n\n"
        "Start the analysis with :meth:`execute` and an appropriate timeout (in seconds); retrieve the "
        "results with :meth:`get_output_file` after :meth:`execute`.\n\n"
        "Usage:\n\n.. code-block:: python\n\n"
        "    analysis = " +
        cls +
        "(input_file=input_file)\n"
        "    analysis.execute(timeout=10)\n"
        "    output_file = analysis.get_output_file()\n\n"
        "Exceptions which can be raised during calculation:\n\n"
        "    - :class:`quenyx.errors.ExecutionError`: generic error. Error message provides more information\n";
    std::string init_doc = std::string(":param input_file: ") + row.input_doc;
    std::string signature = std::string("(self, extension: str = '") + row.default_extension +
                            "', *, as_file: bool = False) -> Optional[Union[BytesIO, File]]";
    std::string output_doc = qx::cat({"Retrieve the results of the analysis; call :meth:`execute` first.\n\n"
                                      ":param extension: ",
                                      row.extension_doc,
                                      "\n:param as_file: Return as BytesIO (default) or File ::version(v13.5.0)\n"});
    build_program_analysis(
        m, {.class_name = row.class_name,
            .queue = row.queue,
            .imports = {{"quenyx.external.farwork",
                         {"Farwork", "_JobContent", "_ravezer_exception_map", "_get_ravezer_file_body"}},
                        {"quenyx.core", {"File"}},
                        {"io", {"BytesIO"}},
                        {"typing", {"Optional", "Union"}}},
            .doc = doc.c_str(),
            .init = {"(self, input_file: Union[BytesIO, File])", init_doc.c_str(), "input_file"},
            .content = whole_input_content(),
            .members = {{"get_output_file", signature.c_str(), Ravezer_get_output_file, output_doc.c_str()}},
            .error_table = "_ravezer_exception_map",
            .names = "quenyx.external.farwork"});
}

py::object build_generic_program_analysis(qx::Module& m, const GenericProgramAnalysis& row) {
    std::string queue(row.queue);
    py::object generic = m.attr("GenericAnalysis");
    std::string signature = "(self, files: List[Tuple[str, Union[BytesIO, File]]] = None, executable_key: str = '" +
                            queue + "', output_filenames: List[str] = None)";
    qx::Class c(m, row.class_name, py::make_tuple(generic));
    declared::Row(c).require("_integration", generic, "_integration", "an attribute");
    c.doc(row.doc).attr("_integration", py::str(queue));
    // Every parameter goes to GenericAnalysis.__init__ as a keyword of its name.
    declared::init(c, {.signature = signature.c_str(),
                       .doc = ":param files: Files that are transferred to the working directory on the server. Each "
                              "file is a tuple\n"
                              "    containing the filename, which is used to save on the infrastructure, and the "
                              "content.\n"
                              ":param executable_key: The key of the executable that needs to be evaluated. This key "
                              "should be present\n"
                              "    in the configuration file of the worker.\n"
                              ":param output_filenames: A list of filenames (including extension) that are to be "
                              "transferred back to\n"
                              "    the app. This filename is relative to the working directory.\n",
                       .base = generic,
                       .base_keywords = true});
    return c.build();
}

}  // namespace workers
