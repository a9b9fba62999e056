// Module `external.dasquel`: Dasquel analyses with an ordered list of actions on the "dasquel"
// queue, and the result archive they return.
#include "workers/program_workers.h"

#include <cstring>
#include "qx_signatures.h"

namespace py = pybind11;
namespace {

qx::Namespace ns;  // the module's globals, read at call time

// Acts as Python's `raise ... from None`: the KeyError being handled is left out of the traceback
// the user sees.
[[noreturn]] void raise_from_none(qx::ErrorType type, const std::string& message) {
    qx::raise_from(qx::error_type(type), message, py::none());
}

// Actions

py::handle Action_cls;

// The number tells the kind of action, not the instance: the subclasses below pass 0 (energy), 4
// (write) and 5 (copy). It ends up in actions.json.
QX_SIGNATURE(ActionInitParams, "(self, id_: int)");
py::object Action_init(const ActionInitParams& p) {
    p.self.attr(QX_NAME("_id")) = p.id_;
    return {};
}

// Raises NotImplementedError without a message. Each concrete action replaces this property with
// the dictionary that becomes its config file.
py::object Action_config(const qx::Self&) {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

// Calls the base constructor through the class, so Action_cls has to be set before an action is
// constructed; the module body does that before it builds the subclasses.
void action_base(py::handle self, int id) { Action_cls.attr(QX_NAME("__init__"))(self, id); }

QX_SIGNATURE(EnergyInitParams,
             "(self, load_cases: Optional[List[int]], loading_type: LoadingType = LOAD_CASE, *, "
             "goal: float, accuracy: float)");
py::object Energy_init(const EnergyInitParams& p) {
    action_base(p.self, 0);
    qx::set_attrs(p.self, {{QX_NAME("load_cases"), p.load_cases},
                           {QX_NAME("loading_type"), p.loading_type},
                           {QX_NAME("goal"), p.goal},
                           {QX_NAME("accuracy"), p.accuracy}});
    return {};
}

// The "loads" key is present even when load_cases is None, which becomes null in the JSON.
// Write_config leaves its key out instead, and the key spelling differs between the actions too,
// so the dictionaries are not interchangeable.
py::object Energy_config(const qx::Self& p) {
    py::dict out;
    out[QX_NAME("goal")] = p.self.attr(QX_NAME("goal"));
    out[QX_NAME("accuracy")] = p.self.attr(QX_NAME("accuracy"));
    out[QX_NAME("loads")] = p.self.attr(QX_NAME("load_cases"));
    out[QX_NAME("loadingType")] = p.self.attr(QX_NAME("loading_type")).attr(QX_NAME("value"));
    return out;
}

QX_SIGNATURE(CopyInitParams,
             "(self, copy_from_to: List[Tuple[int, int]], loading_type: LoadingType = LOAD_CASE, *, "
             "factor: float = 1.0)");
py::object Copy_init(const CopyInitParams& p) {
    action_base(p.self, 5);
    p.self.attr(QX_NAME("factor")) = p.factor;
    p.self.attr(QX_NAME("copy_from_to")) = p.copy_from_to;
    p.self.attr(QX_NAME("loading_type")) = p.loading_type;
    return {};
}

// Splits the pairs into two parallel lists: [(1, 7), (2, 8)] gives SlsLoads [1, 2] and UlsLoads
// [7, 8]. Equal positions belong together, so neither list may be sorted or filtered alone.
py::object Copy_config(const qx::Self& p) {
    py::object pairs = p.self.attr(QX_NAME("copy_from_to"));
    py::list from, to;
    // The pairs are walked twice, which needs a real list as the signature says, not a one-shot
    // iterator; the usage example wraps zip() in list() accordingly.
    for (py::handle entry : py::iter(pairs)) from.append(qx::unpack(entry, 2)[0]);
    for (py::handle entry : py::iter(pairs)) to.append(qx::unpack(entry, 2)[1]);
    py::dict out;
    out[QX_NAME("Factor")] = p.self.attr(QX_NAME("factor"));
    out[QX_NAME("SlsLoads")] = from;
    out[QX_NAME("UlsLoads")] = to;
    out[QX_NAME("loadingType")] = p.self.attr(QX_NAME("loading_type")).attr(QX_NAME("value"));
    return out;
}

QX_SIGNATURE(WriteInitParams, "(self, load_cases: List[int] = None, loading_type: LoadingType = LOAD_CASE)");
py::object Write_init(const WriteInitParams& p) {
    action_base(p.self, 4);
    qx::set_attrs(p.self, {{QX_NAME("load_cases"), p.load_cases}, {QX_NAME("loading_type"), p.loading_type}});
    return {};
}

py::object Write_config(const qx::Self& p) {
    py::dict out;
    // Analysis_get_result looks for entries named "summary_<number>.json", so this prefix and that
    // name have to change together.
    out[QX_NAME("FilenamePrefix")] = "summary";
    out[QX_NAME("LoadingType")] = p.self.attr(QX_NAME("loading_type")).attr(QX_NAME("value"));
    py::object loads = p.self.attr(QX_NAME("load_cases"));
    // None and an empty list are treated alike: the key is left out, which the constructor's
    // documentation describes as all cases.
    if (qx::truthy(loads)) out[QX_NAME("Loads")] = loads;
    return out;
}

// DasquelAnalysis

py::dict file_entry(const char* filename, const char* type, py::handle data) {
    // The body is base64 text, since the raw bytes of a file cannot be put in JSON.
    py::dict entry;
    entry[QX_NAME("filename")] = filename;
    entry[QX_NAME("type")] = type;
    entry[QX_NAME("body")] = workers::base64_text(data);
    return entry;
}

// Returns bytes rather than text because file_entry base64-encodes its data.
py::object json_bytes(py::handle value) { return qx::lookup<"json">("dumps")(value).attr(QX_NAME("encode"))("utf-8"); }

py::object Analysis_generate_job_content(const qx::Self& p) {
    py::object actions = p.self.attr(QX_NAME("_actions"));
    py::dict kwargs;
    kwargs[QX_NAME("model")] = file_entry("input.rfx", "rfx", workers::whole_bytes(p.self.attr(QX_NAME("_rfx_file"))));
    py::list configs, ids;
    int position = 0;
    for (py::handle action : py::iter(actions)) {
        // Counting starts at 1, so the first action becomes config1.json.
        std::string name = "config" + std::to_string(++position) + ".json";
        configs.append(file_entry(name.c_str(), "json", json_bytes(action.attr(QX_NAME("_config")))));
    }
    // Same order as the configs: the n-th number in actions.json belongs to config n. An energy
    // action followed by a write action gives [0, 4] beside config1.json and config2.json.
    for (py::handle action : py::iter(actions)) ids.append(action.attr(QX_NAME("_id")));
    kwargs[QX_NAME("dasquel_configs")] = configs;
    kwargs[QX_NAME("actions")] = file_entry("actions.json", "json", json_bytes(ids));
    return ns[QX_NAME("_JobContent")](**kwargs);
}

// Returns the result archive as a stream. A result without "model" or "body" and a body that comes
// back as None lead to the same ExecutionError, which tells the user to call execute() first.
py::object Analysis_result_content(const qx::Self& p) {
    // Outside the try block, so an error raised while fetching the result reaches the caller
    // unchanged.
    py::object result = p.self.attr(QX_NAME("_get_result_content"))();
    const char* missing =
        "Zip-file with results not available. Call .execute() before calling .get_model() or .get_result()";
    py::object stream;
    try {
        stream = ns[QX_NAME("_get_file_body")](result[QX_NAME("model")][QX_NAME("body")]);
    } catch (py::error_already_set& e) {
        // Other Python errors pass through untouched; a missing key is the one case that is
        // reworded.
        if (!e.matches(PyExc_KeyError)) throw;
        raise_from_none(qx::errors::ExecutionError, missing);
    }
    if (stream.is_none()) raise_from_none(qx::errors::ExecutionError, missing);
    return stream;
}

// The bytes of one archive entry, read in pieces into one buffer of its declared size and refused
// past the module's size ceiling; nothing is extracted to disk, and zipfile checks the entry's CRC
// at its end.
QX_SIGNATURE(AnalysisFileFromZipParams, "(self, file_name: str, *, as_file: bool) -> Union[BytesIO, File]");
py::object Analysis_file_from_zip(const AnalysisFileFromZipParams& p) {
    py::object stream = p.self.attr(QX_NAME("_get_dasquel_result_content"))();
    // Read from the module's globals at each call, so a changed limit applies from the next read
    // on.
    Py_ssize_t ceiling = ns[QX_NAME("_MAX_ARCHIVE_ENTRY_SIZE")].cast<Py_ssize_t>();
    py::object archive = qx::lookup<"zipfile">("ZipFile")(stream, "r");
    py::object data;
    qx::close_after(archive, [&] {
        // zipfile raises KeyError for a name that is not in the archive. It is left to pass,
        // because get_model and get_result each turn it into their own message.
        py::object info = archive.attr(QX_NAME("getinfo"))(p.file_name);
        // Passing OverflowError makes an oversized number raise instead of being clipped to the
        // largest Py_ssize_t.
        Py_ssize_t declared = PyNumber_AsSsize_t(info.attr(QX_NAME("file_size")).ptr(), PyExc_OverflowError);
        // -1 is also the error return of the conversion, so the pending Python error decides
        // whether it failed.
        if (declared == -1 && PyErr_Occurred()) throw py::error_already_set();
        // Checked before the buffer is allocated, so the declared size cannot request more memory
        // than the ceiling. An entry of exactly the ceiling is accepted.
        if (declared > ceiling)
            qx::raise_error(qx::errors::ExecutionError, "Entry '" + qx::shown(p.file_name) +
                                                            "' of the result archive is larger than " +
                                                            std::to_string(ceiling) + " bytes");
        py::object entry = archive.attr(QX_NAME("open"))(info);
        qx::close_after(entry, [&] {
            // Filled in place before anyone else sees it.
            data = qx::steal(PyBytes_FromStringAndSize(nullptr, declared));
            char* buffer = PyBytes_AS_STRING(data.ptr());
            Py_ssize_t total = 0;
            while (true) {
                // Reads at most 1 MiB (1 << 20 bytes) at a time, and an empty piece marks the end.
                // Going on to that empty piece, rather than stopping once the buffer is full, also
                // reveals an entry longer than it declares.
                py::bytes piece = entry.attr(QX_NAME("read"))(1 << 20);
                Py_ssize_t n = PyBytes_GET_SIZE(piece.ptr());
                if (n == 0) break;
                // Keeps total <= declared, so the copy below stays inside the buffer. With 10
                // bytes declared and 8 read, a piece of 3 exceeds the remaining 2 and raises
                // before anything is copied. Comparing with the remainder also avoids a sum that
                // could overflow.
                if (n > declared - total)
                    qx::raise(qx::lookup<"zipfile">("BadZipFile"),
                              "Entry '" + qx::shown(p.file_name) +
                                  "' of the result archive holds more than its declared " + std::to_string(declared) +
                                  " bytes");
                std::memcpy(buffer + total, PyBytes_AS_STRING(piece.ptr()), static_cast<size_t>(n));
                total += n;
            }
            // The buffer was allocated uninitialised, so a short entry is cut to the bytes
            // actually read. The new object is made from the old buffer before the assignment
            // releases it.
            if (total < declared) data = qx::steal(PyBytes_FromStringAndSize(buffer, total));
        });
    });
    // By now the content is a complete bytes object in memory, so the returned File or BytesIO
    // does not depend on the archive.
    if (qx::truthy(p.as_file)) return qx::lookup<"quenyx.core">("File").attr(QX_NAME("from_data"))(data);
    return qx::lookup<"io">("BytesIO")(data);
}

// Goes through the Python attribute instead of calling the C++ function directly, so an override
// of _get_file_from_zip is respected. as_file is keyword-only there, hence the kwargs.
py::object read_entry(py::handle self, const std::string& name, py::handle as_file) {
    py::dict kwargs;
    kwargs[QX_NAME("as_file")] = as_file;
    return self.attr(QX_NAME("_get_file_from_zip"))(name, **kwargs);
}

QX_SIGNATURE(AnalysisGetModelParams, "(self, *, as_file: bool = False) -> Union[BytesIO, File]");
// An absent "results.rfx" becomes an ExecutionError. The error for a missing result archive is
// already an ExecutionError, not a KeyError, and passes through with its own message.
py::object Analysis_get_model(const AnalysisGetModelParams& p) {
    try {
        return read_entry(p.self, "results.rfx", p.as_file);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_KeyError)) throw;
        raise_from_none(qx::errors::ExecutionError, "Could not find model within the result file");
    }
}

QX_SIGNATURE(AnalysisGetResultParams, "(self, load_case: int, *, as_file: bool = False) -> Union[BytesIO, File]");
py::object Analysis_get_result(const AnalysisGetResultParams& p) {
    // The number is put into the entry name as Python's str() writes it: load case 3 reads
    // "summary_3.json".
    std::string number = qx::str(p.load_case);
    try {
        return read_entry(p.self, "summary_" + number + ".json", p.as_file);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_KeyError)) throw;
        // A ValueError, unlike the ExecutionError of get_model: here the analysis may have run
        // well and the requested number simply has no results in the archive.
        qx::raise_from(PyExc_ValueError,
                       "Could not find results for load case/combination " + number +
                           ". Perform a 'WriteResultsAction' on the desired load cases to make it available here.",
                       py::none());
    }
}

const char* const ANALYSIS_DOC =
    "Performs an analysis with Dasquel on a worker.\n\n"
    "Start the analysis with :meth:`execute` and an appropriate timeout (in seconds); afterwards call\n"
    ":meth:`get_model` for the model and :meth:`get_result` for the results of the desired load case or combination.\n\n"
    "Usage:\n\n.. code-block:: python\n\n"
    "    sls_cases = [1, 2, 3]\n"
    "    als_cases = [4, 5, 6]\n"
    "    uls_cases = [7, 8, 9]\n"
    "    actions = [\n"
    "        EnergyOptimizationAction(sls_cases, goal=10000, accuracy=0.1),  # 10 kNm, 10 cm\n"
    "        EnergyOptimizationAction(als_cases, goal=15000, accuracy=0.1),  # 15 kNm, 10 cm\n"
    "        CopyNodalLoadAction(list(zip(sls_cases, uls_cases)), factor=1.5),  # ULS = SLS * 1.5\n"
    "        WriteResultsAction(sls_cases + als_cases + uls_cases),  # or empty, for all cases\n"
    "    ]\n"
    "    analysis = DasquelAnalysis(rfx_file, actions)\n"
    "    analysis.execute(timeout=300)\n"
    "    model = analysis.get_model()\n"
    "    result_lc_1 = analysis.get_result(1)\n"
    "    result_lc_2 = analysis.get_result(2)\n\n"
    "Exceptions which can be raised during calculation:\n\n"
    "    - :class:`quenyx.errors.ExecutionError`: generic error. Error message provides more information\n";

}  // namespace

// The order matters: the imports come first because the classes take Enum and ABC from the module,
// then LoadingType because the constructors use its member as default, then the abstract action
// because the three concrete ones derive from it, and the analysis last.
QX_MODULE(dasquel, m) {
    ns.bind(m);
    for (const char* name : {"base64", "json", "zipfile"}) m.attr(name) = qx::import_module(name);
    qx::import_from(m, "abc", {"ABC", "abstractmethod"});
    qx::import_from(m, "enum", {"Enum"});
    qx::import_from(m, "io", {"BytesIO"});
    qx::import_from(m, "typing", {"List", "Optional", "Tuple", "Union"});
    qx::import_from(m, "quenyx.external.farwork", {"Farwork", "_JobContent", "_get_file_body"});
    qx::import_from(m, "quenyx.core", {"File"});
    qx::import_from(m, "quenyx.errors", {"ExecutionError"});
    qx::set_all(m, {"CopyNodalLoadAction", "EnergyOptimizationAction", "LoadingType", "DasquelAction",
                    "DasquelAnalysis", "WriteResultsAction"});
    // The largest archive entry a getter reads into memory (bytes).
    m.attr("_MAX_ARCHIVE_ENTRY_SIZE") = py::int_(2LL * 1024 * 1024 * 1024);

    // The numbers 1 and 2 are written into the config files through the member's `value`, so they
    // are part of the file format and not free to change.
    py::object loading = qx::enumeration(m, "LoadingType", m.attr("Enum"),
                                         {{"LOAD_CASE", py::int_(1)}, {"LOAD_COMBINATION", py::int_(2)}});
    qx::annotate_members(loading);
    // Ties the name LOAD_CASE in the three constructor signatures to the enumeration member, so an
    // omitted loading_type is the member itself and has the `value` the configs read.
    qx::Defaults load_case = {{"LOAD_CASE", loading.attr("LOAD_CASE")}};

    qx::Class action(m, "DasquelAction", py::make_tuple(m.attr("ABC")));
    action.doc("Abstract base class of all Dasquel action objects.")
        .def({"__init__", Action_init})
        .property("_config", Action_config, nullptr, nullptr, true);
    // Kept beyond this function because action_base uses the class each time an action is
    // constructed.
    Action_cls = qx::keep(action.build());

    qx::Class energy(m, "EnergyOptimizationAction", py::make_tuple(Action_cls));
    energy
        .def({"__init__", Energy_init,
              "Iterative analysis that solves, per load case or combination, the magnitude of the first nodal load\n"
              "for which the energy at its node approximately equals the goal.\n\n"
              ":param load_cases: load cases or combinations to optimise (None: all)\n"
              ":param loading_type: whether the numbers are load cases or load combinations\n"
              ":param goal: energy level [Nm] for which the first nodal load is solved\n"
              ":param accuracy: change in displacement [m] of the node of the first nodal load at which the\n"
              "    iteration returns successfully; a lower value in general means more iterations",
              load_case})
        .property("_config", Energy_config);
    energy.build();

    qx::Class copy(m, "CopyNodalLoadAction", py::make_tuple(Action_cls));
    copy.def({"__init__", Copy_init,
              "Copy the first nodal load of one load case or combination to another, times a factor.\n\n"
              ":param copy_from_to: pairs (from, to) of load cases or combinations\n"
              ":param loading_type: whether the numbers are load cases or load combinations\n"
              ":param factor: factor applied to the nodal load magnitude",
              load_case})
        .property("_config", Copy_config);
    copy.build();

    qx::Class write(m, "WriteResultsAction", py::make_tuple(Action_cls));
    write
        .def({"__init__", Write_init,
              "Write the nodal deformations (X, Y, Z) and member internal forces (Location, My, Mz, Fy, Fz) of the\n"
              "model in its current state.\n\n"
              ":param load_cases: load cases or combinations to write the results for (None: all)\n"
              ":param loading_type: whether the numbers are load cases or load combinations",
              load_case})
        .property("_config", Write_config);
    write.build();

    // Shared by the documentation of both getters, which take the same flag.
    const char* as_file = ":param as_file: Return as BytesIO (default) or File ::version(v13.5.0)";
    std::string model_doc = std::string("The model returned by the Dasquel analysis.\n\n") + as_file;
    std::string result_doc =
        std::string(
            "The nodal deformations (X, Y, Z) [m] and the member internal forces (Location [m], My and Mz\n"
            "[Nm], Fy and Fz [N]) of one load case or combination.\n\n"
            ":param load_case: number of the load case or combination; a WriteResultsAction must have been\n"
            "    performed on it for its results to be available\n") +
        as_file;
    // Describes the two return types of the getters: BytesIO when as_file is false, File when it
    // is true.
    const qx::Flag entry_as_file = {"as_file", "BytesIO", "File"};
    // Four different worker messages below map to this one text.
    const char* input = "Error creating Dasquel input file, please check worker installation and permissions";
    // Assembles the analysis class from the functions above. model_doc and result_doc are passed
    // as plain character pointers, so both strings have to stay alive until this call returns. The
    // names in `stores` follow the order of the constructor's parameters and are the attributes
    // that Analysis_generate_job_content reads.
    workers::build_program_analysis(
        m, {.class_name = "DasquelAnalysis",
            .queue = "dasquel",
            .imports = {},
            .doc = ANALYSIS_DOC,
            .init = {.signature = "(self, rfx_file: Union[BytesIO, File], actions: List[DasquelAction])",
                     .doc = ":param rfx_file: Dasquel input file\n"
                            ":param actions: actions performed one after the other (EnergyOptimizationAction, "
                            "CopyNodalLoadAction,\n"
                            "    WriteResultsAction; the last is required for get_result)",
                     .stores = "_rfx_file _actions",
                     .farwork = {.passing = workers::FarworkArgs::both_by_position}},
            .members = {{"_generate_job_content", "(self) -> _JobContent", Analysis_generate_job_content},
                        qx::Fn{"get_model", Analysis_get_model, model_doc.c_str()}.overloaded(entry_as_file),
                        qx::Fn{"get_result", Analysis_get_result, result_doc.c_str()}.overloaded(entry_as_file),
                        {"_get_dasquel_result_content", "(self) -> BytesIO", Analysis_result_content},
                        {"_get_file_from_zip", Analysis_file_from_zip}},
            .messages = {{"Error creating Dasquel input", input},
                         {"Error creating signature file", input},
                         {"Error hashing file", input},
                         {"Error signing hash", input},
                         {"Error running Dasquel analysis",
                          "Error running Dasquel analysis, please check all inputs, license and server"}}});
}
