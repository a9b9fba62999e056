// The engineering programs' worker analyses: the classes made from rows, and the bodies that
// several rows share.
#include "program_workers.h"
#include "worker_files.h"

#include <cstring>
#include <memory>

namespace workers {
namespace {

// What the bodies of one ProgramAnalysis row read at the call, bound to each of them.
struct Plan {
    py::object names;  // the module whose globals the bodies read
    py::object cls;    // the class, once built: its `__init__` reaches Farwork's through super()
    py::object queue;
    bool queue_is_integration = false;
    // Filled by the builder from the `stores` tokens and then the computed ones; program_init
    // applies the whole set in one go, before or after Farwork's `__init__`.
    declared::Stores stores;
    bool stores_first = false;
    qx::Body before, check;
    FarworkArgs farwork;
    py::object error_table;  // the name of a global of `names`, or unset
    std::vector<Message> messages;
};

// PyCapsule_GetPointer compares this name with the one the capsule was made with, so the creation,
// the destructor and plan_of must all use the same constant.
const char* const PLAN_NAME = "quenyx.workers.Plan";

// ValueError when an app has put something else in the closure.
const Plan& plan_of(py::handle row) {
    // On anything but a capsule of this name the call returns null with the Python error already
    // set, and the throw below picks that error up. The plan belongs to the capsule, so the
    // reference is good only while `row` is alive.
    auto* plan = static_cast<const Plan*>(PyCapsule_GetPointer(row.ptr(), PLAN_NAME));
    if (!plan) throw py::error_already_set();
    return *plan;
}

// An unset py::object holds a null pointer and cannot be passed as a call argument, so None takes
// its place.
py::object or_none(py::object value) { return value ? value : py::none(); }

// super(cls, self).__init__ with the queue and the version, passed as the row says.
void init_farwork(const Plan& plan, qx::Args params) {
    const FarworkArgs& f = plan.farwork;
    // A `version_of` body wins over the fixed `version`, which is then not read. A body that gives
    // an unset object passes None on as the version.
    py::object version = f.version_of ? or_none(f.version_of(params)) : py::int_(f.version);
    // `params[0]` is self. Reading the attribute through the instance lets a subclass's or the
    // instance's own `_integration` win over the value the builder put on the class.
    py::object queue = plan.queue_is_integration ? params[0].attr(QX_NAME("_integration")) : plan.queue;
    // The lookup starts after the row's own class, not after `type(self)`. For an instance of a
    // subclass, `type(self)` would find this same `__init__` again and recurse without end.
    py::object init = qx::super(plan.cls, params[0]).attr(QX_NAME("__init__"));
    // The same two values go out in each case; only the call's shape differs. The keyword form
    // depends on the receiving `__init__` naming its parameters `queue_name` and `version`.
    switch (f.passing) {
        case FarworkArgs::queue_by_position:
            init(queue, py::arg("version") = version);
            break;
        case FarworkArgs::both_by_position:
            init(queue, version);
            break;
        case FarworkArgs::both_by_keyword:
            init(py::arg("queue_name") = queue, py::arg("version") = version);
            break;
    }
}

// The row is bound, then come the parameters.
py::object program_init(qx::Args a) {
    declared::Call call(a);
    const Plan& plan = plan_of(call.bound);
    // With `stores_first` the order is before, stores, Farwork, check; otherwise it is before,
    // Farwork, check, stores. In the second order `check` must read the parameters, because the
    // row's attributes are not on self yet, and an error it raises leaves them unstored.
    if (plan.before) plan.before(call.params);
    if (plan.stores_first) plan.stores.apply(call.params);
    init_farwork(plan, call.params);
    if (plan.check) plan.check(call.params);
    if (!plan.stores_first) plan.stores.apply(call.params);
    return qx::none();
}

QX_PARAMS(HandleExecutionErrorParams, row, self, message);
py::object handle_execution_error(const HandleExecutionErrorParams& p) {
    const Plan& plan = plan_of(p.row);
    // The table takes precedence: a row that gives both a table and `messages` never reaches the
    // second branch. The table is fetched from the names module at each call, so a global rebound
    // later is seen. A message that nothing matches makes the hook return None without raising.
    if (plan.error_table) {
        raise_from_table(plan.names.attr(plan.error_table), p.message);
    } else if (PyUnicode_Check(p.message.ptr())) {
        // The comparison wants the whole text: a worker's "Out of time." does not match a row's
        // "Out of time". A message that is not a str matches nothing here.
        for (const Message& m : plan.messages)
            if (PyUnicode_CompareWithASCIIString(p.message.ptr(), m.message) == 0) qx::raise_error(m.error, m.text);
    }
    return qx::none();
}

QX_PARAMS(InputContentParams, row, self);
py::object whole_input_content_body(const InputContentParams& p) {
    // The input is read and encoded whole in memory before the job content is made; the streamed
    // form below avoids that.
    py::dict kwargs;
    kwargs[QX_NAME("body")] = whole_base64(p.self.attr(QX_NAME("input_file")));
    return program_global(p.row, QX_NAME("_JobContent"))(**kwargs);
}

// `"body": "<base64 of input_file>"`, the input taken as the row's Take says.
QX_PARAMS(StreamedInputContentParams, row, self, w);
// `take` is a template argument, so each way of taking the input is a plain function with nothing
// captured, from which a qx::Body can be made.
template <Take take>
py::object streamed_input_content_body(const StreamedInputContentParams& p) {
    // This writes one member of a JSON object without the braces around it. Standard base64 text
    // contains neither quotes nor backslashes, so it can stand between the quotes without
    // escaping.
    write_input(p.self, p.w, p.self.attr(QX_NAME("input_file")), take, "\"body\": \"", "\"");
    return qx::none();
}

// The geotechnical family's output: the first result file of the extension.
QX_PARAMS(RavezerGetOutputFileParams, row, self, extension, as_file);
py::object Ravezer_get_output_file(const RavezerGetOutputFileParams& p) {
    py::object result = p.self.attr(QX_NAME("_get_result_content"))();
    // The helper is read from the names module at the call. If it gives None, stream_or_file
    // passes that on whatever `as_file` says.
    py::object stream = program_global(p.row, QX_NAME("_get_ravezer_file_body"))(result, p.extension);
    return stream_or_file(stream, p.as_file);
}

// The class `name` that the module binds, the base of the row's class `class_name`.
py::object bound_base(qx::Module& m, const char* class_name, const char* name) {
    py::object base = py::reinterpret_steal<py::object>(PyObject_GetAttrString(m.ptr(), name));
    if (!base) {
        // Only a missing attribute becomes the refusal below; any other error of the lookup passes
        // on unchanged.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
    }
    // A name that is not bound and one bound to something other than a class are refused alike.
    // The null test must come first, since PyType_Check reads the object.
    if (!base || !PyType_Check(base.ptr()))
        declared::Row(m, class_name).refuse_name("__bases__", "", name, "is not a class bound in the module");
    return base;
}

// Refuses a worker message without its text, and a message given twice.
void check_messages(const declared::Row& r, const std::vector<Message>& messages) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < messages.size(); ++i) {
        // The text pointers are tested before `keys` takes a std::string of the message, which
        // must not be made from null. A missing message is reported by its position counted from
        // 1, as there is no text to show; a missing text is reported by its message.
        const Message& m = messages[i];
        if (!m.message)
            r.refuse("_handle_execution_error", "message " + std::to_string(i + 1) + ": the row gives no message");
        if (!m.text)
            r.refuse("_handle_execution_error", std::string("message '") + m.message + "': the row gives no text");
        keys.push_back(m.message);
    }
    // handle_execution_error acts on the first equal message, so a second row with the same
    // message could never take effect.
    if (auto rows = declared::twice(keys))
        r.refuse_name("_handle_execution_error", "message", keys[rows->second],
                      declared::declared_twice(*rows, "the messages"));
}

// Whether `body` takes the row first: its first parameter is named `row`.
bool takes_row(const qx::Body& body) {
    const char* names = body.names();
    // The character after the prefix decides: "row, self" and "row" pass, while "rows, self" does
    // not. `names[3]` is read only after three characters matched, so it is at worst the
    // terminator.
    return names && std::strncmp(names, "row", 3) == 0 && (names[3] == ',' || names[3] == '\0');
}

}  // namespace

py::object program_global(py::handle row, const qx::Name& name) { return plan_of(row).names.attr(name); }

qx::Fn whole_input_content() { return {"_generate_job_content", "(self) -> _JobContent", whole_input_content_body}; }

qx::Fn streamed_input_content(Take take) {
    // The last arm takes whatever is neither plain nor owned, so a new value of Take needs an arm
    // of its own here.
    qx::Body body = take == Take::plain   ? qx::Body(streamed_input_content_body<Take::plain>)
                    : take == Take::owned ? qx::Body(streamed_input_content_body<Take::owned>)
                                          : qx::Body(streamed_input_content_body<Take::entered>);
    return {"_write_job_content", "(self, w: TextIO) -> None", body};
}

py::object build_program_analysis(qx::Module& m, const ProgramAnalysis& row) {
    // The texts are checked before anything is bound in the module and before strings are made
    // from these pointers.
    require_texts(m, row.class_name, {{"queue", row.queue}, {"doc", row.doc}, {"init.signature", row.init.signature}});
    // The imports must run before `bound_base`, which expects to find Farwork among the names they
    // bind in the module.
    for (const Import& import : row.imports) qx::import_from(m, import.module, import.names);
    if (!row.imports.empty()) qx::set_all(m, {row.class_name});

    py::object farwork = bound_base(m, row.class_name, "Farwork");
    qx::Class c(m, row.class_name, py::make_tuple(farwork));
    declared::Row r(c);
    check_messages(r, row.messages);
    // The unique_ptr owns the plan until the capsule exists, so a refusal or a failed check on the
    // way frees it. `made` refers to the heap object itself and stays valid after ownership moves.
    auto plan = std::make_unique<Plan>();
    Plan& made = *plan;
    made.names = row.names ? py::object(qx::import_module(row.names)) : qx::borrow(m);
    made.queue = py::str(row.queue);
    made.queue_is_integration = row.queue_is_integration;
    made.stores = declared::Stores(r);
    const ProgramInit& init = row.init;
    declared::Signature sig(r, "__init__", init.signature);
    for (const declared::StoreToken& token : declared::store_tokens(init.stores)) made.stores.add(sig, token);
    std::string init_name = c.qualname() + ".__init__";
    // These bodies are optional, and unset ones are skipped. Checking them while the class is
    // built brings a mismatch with the signature out at import, not at the first instance.
    for (const qx::Body& body : {init.before, init.check, init.farwork.version_of})
        if (body) qx::check_body(m, init_name, body, init.signature, true);
    for (const Computed& computed : init.computed) {
        qx::check_body(m, init_name, computed.value, init.signature, true);
        // Only the first token of the text counts, and `at` throws if there is none. The token is
        // copied out because the list it comes from is a temporary.
        declared::StoreToken token = declared::store_tokens(computed.token).at(0);
        made.stores.add(sig, token.value, token.attribute, computed.value);
    }
    made.stores_first = init.stores_first;
    made.before = init.before;
    made.check = init.check;
    made.farwork = init.farwork;
    if (row.error_table) made.error_table = py::str(row.error_table);
    // The vector is copied, but its entries still point at the row's characters. The message texts
    // must therefore outlive the class, as string literals do.
    made.messages = row.messages;
    bool maps_messages = row.error_table || !row.messages.empty();
    // If making the capsule fails, its destructor never runs and the unique_ptr still frees the
    // plan. Once it is made, the destructor deletes the plan when the last holder of the capsule
    // lets go.
    py::object bound = qx::steal(PyCapsule_New(plan.get(), PLAN_NAME, [](PyObject* capsule) {
        delete static_cast<Plan*>(PyCapsule_GetPointer(capsule, PLAN_NAME));
    }));
    // This must follow directly on the capsule's creation: an exception between the two would
    // leave two owners and delete the plan twice.
    plan.release();

    // The body's own parameter list decides the form: one that starts with `row` becomes a closure
    // over the capsule, any other a function without it.
    auto function = [&](const qx::Fn& fn) {
        std::string qualname = c.qualname() + "." + fn.name;
        return takes_row(fn.body) ? qx::closure(m, fn, bound, qualname) : qx::function(m, fn, qualname);
    };
    // An override must replace something Farwork has, so a misspelt hook name is refused when the
    // class is built and does not become an attribute that nothing calls.
    auto hook = [&](const qx::Fn& fn) {
        r.require(fn.name, farwork, fn.name, "a hook");
        c.attr(fn.name, function(fn));
    };
    // This pass finds the one job-content hook before any attribute is set. The pointer goes into
    // `row.members` and is compared by address in the loop below, so that vector must not change
    // in between.
    const qx::Fn* content = nullptr;
    for (const Member& member : row.members) {
        std::string name = member.fn.name;
        if (name != "_generate_job_content" && name != "_write_job_content") continue;
        if (content) r.refuse(name, "is a second job-content hook");
        content = &member.fn;
    }
    if (!content) r.refuse("_generate_job_content", "is missing: a row needs a job-content hook");
    c.doc(row.doc);
    if (row.queue_is_integration) c.attr("_integration", made.queue);
    // The flag follows from the hook's name, so a row cannot set the two at odds. For the
    // dictionary form nothing is set here.
    if (std::string(content->name) == "_write_job_content") c.attr("_multipart_job_content", py::bool_(true));
    // program_init is bound to the capsule without the takes_row test, because it takes a raw
    // argument list and declared::Call separates the bound row from the parameters.
    c.attr("__init__",
           qx::closure(m, {"__init__", init.signature, program_init, init.doc, init.defaults}, bound, init_name));
    if (maps_messages) hook({"_handle_execution_error", "(self, message: str) -> None", handle_execution_error});
    // Calling these type objects does what `property(...)` and `staticmethod(...)` do in Python.
    // Both are static types of the interpreter, so a borrowed handle is enough.
    py::handle property_type(reinterpret_cast<PyObject*>(&PyProperty_Type));
    py::handle static_type(reinterpret_cast<PyObject*>(&PyStaticMethod_Type));
    for (const Member& member : row.members) {
        const qx::Fn& fn = member.fn;
        // The job-content hook is tested first, so its Kind is not looked at and it is set as a
        // plain method.
        if (&fn == content) {
            hook(fn);
        } else if (member.kind == Member::static_method) {
            c.attr(fn.name, static_type(function(fn)));
        } else if (member.kind == Member::property) {
            // The two None arguments are the setter and the deleter, which makes the attribute
            // read-only. With None as the doc as well, Python's property takes the getter's
            // docstring.
            c.attr(fn.name, property_type(function(fn), py::none(), py::none(),
                                          fn.doc ? py::object(py::str(fn.doc)) : py::object(py::none())));
        } else {
            c.attr(fn.name, function(fn));
        }
    }
    // init_farwork needs the class for `super`, and the class exists only now. The write through
    // `made` still reaches the plan because `bound` keeps the capsule alive.
    made.cls = c.build();
    return made.cls;
}

void raise_from_table(py::handle table, py::handle message) {
    // The default pair sends an unknown message down the same path as a key whose type is None.
    // With a table {"E1": ("Bad input", ExecutionError)}, "E1" raises ExecutionError with "Bad
    // input", while "E2" gets ("", None) and the function returns.
    py::object pair = table.attr(QX_NAME("get"))(message, py::make_tuple(py::str(""), py::none()));
    py::tuple entry(pair);
    if (!entry[1].is_none()) qx::raise(entry[1], qx::shown(entry[0]));
}

py::object stream_or_file(py::object stream, py::handle as_file) {
    // The None test comes first, so a missing file stays None even with `as_file` true and
    // `getvalue` is not called on it. `getvalue` gives the whole buffer, wherever the stream is
    // positioned.
    if (!stream.is_none() && qx::truthy(as_file))
        return qx::lookup<"quenyx.core">("File").attr(QX_NAME("from_data"))(stream.attr(QX_NAME("getvalue"))());
    return stream;
}

py::object build_ravezer_analysis(qx::Module& m, const RavezerAnalysis& row) {
    // `extension_doc` is needed only where the family's output text is built from it, so a row
    // that brings its own `output_doc` may leave it null.
    require_texts(m, row.class_name,
                  {{"program", row.program},
                   {"queue", row.queue},
                   {"default_extension", row.default_extension},
                   {"input_doc", row.input_doc},
                   {"extension_doc", row.output_doc ? "" : row.extension_doc}});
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
    // The extension goes between single quotes as it stands: ".shd" gives `extension: str =
    // '.shd'`. It must therefore contain no single quote or backslash.
    std::string signature = std::string("(self, extension: str = '") + row.default_extension +
                            "', *, as_file: bool = False) -> Optional[Union[BytesIO, File]]";
    std::string output_doc =
        row.output_doc ? row.output_doc
                       : qx::cat({"Retrieve the results of the analysis; call :meth:`execute` first.\n\n"
                                  ":param extension: ",
                                  row.extension_doc,
                                  "\n:param as_file: Return as BytesIO (default) or File ::version(v13.5.0)\n"});
    // The entry for `get_output_file` is given pointers into `signature` and `output_doc`, so both
    // strings must stay alive and unchanged until build_program_analysis has returned.
    std::vector<Member> members = {
        row.streamed ? streamed_input_content(*row.streamed) : whole_input_content(),
        qx::Fn{"get_output_file", signature.c_str(), Ravezer_get_output_file, output_doc.c_str()}.overloaded(
            OUTPUT_AS_FILE)};
    // The family's two members come first. They already include the job-content hook, so a row
    // that adds another among its own members is refused by the builder.
    members.insert(members.end(), row.members.begin(), row.members.end());
    // Without `whole_module` the list stays empty: the builder then imports nothing and sets no
    // `__all__`, and the module must already have bound Farwork.
    std::vector<Import> imports;
    if (row.whole_module)
        imports = {
            {"quenyx.external.farwork", {"Farwork", "_JobContent", "_ravezer_exception_map", "_get_ravezer_file_body"}},
            {"quenyx.core", {"File"}},
            {"io", {"BytesIO"}},
            {"typing", {"Optional", "Union"}}};
    // Fields not named here keep their defaults, so Farwork gets the queue by position and version
    // 1. Because of `names`, the bodies find `_JobContent` and the error table in the farwork
    // module even when `m` does not bind them.
    return build_program_analysis(m, {.class_name = row.class_name,
                                      .queue = row.queue,
                                      .imports = imports,
                                      .doc = row.doc ? row.doc : doc.c_str(),
                                      .init = {.signature = "(self, input_file: Union[BytesIO, File])",
                                               .doc = init_doc.c_str(),
                                               .stores = "input_file",
                                               .stores_first = row.stores_first},
                                      .members = members,
                                      .error_table = "_ravezer_exception_map",
                                      .names = "quenyx.external.farwork"});
}

py::object build_generic_program_analysis(qx::Module& m, const GenericProgramAnalysis& row) {
    require_texts(m, row.class_name, {{"queue", row.queue}, {"doc", row.doc}});
    std::string queue(row.queue);
    // No imports are made here, so the module must have bound GenericAnalysis before this call.
    // This class needs no Plan: it has no bodies that read a row.
    py::object generic = bound_base(m, row.class_name, "GenericAnalysis");
    // The one queue text serves twice: "tamrisk" becomes the default of `executable_key` in the
    // signature and the class's `_integration` below. A caller can override the key for an
    // instance, which leaves `_integration` as it is.
    std::string signature = "(self, files: List[Tuple[str, Union[BytesIO, File]]] = None, executable_key: str = '" +
                            queue + "', output_filenames: List[str] = None)";
    qx::Class c(m, row.class_name, py::make_tuple(generic));
    // The class replaces an attribute that the base must already have; if GenericAnalysis no
    // longer had `_integration`, the build would fail here.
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
