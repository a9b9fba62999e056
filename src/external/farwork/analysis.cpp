// Farwork: the base of every worker analysis: job content, job protocol and result access.
#include "module.h"

#include "codec.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include "qx_signatures.h"

namespace farwork {
namespace {

// Implements the Python class Farwork, on which worker analyses are built. Its execute method
// creates a job in a queue, uploads the job content, starts the job and polls until there is an
// answer, a failure or a timeout. The content comes from hooks that a derived class overrides,
// either as a dictionary or as JSON text written into a File. The answer is kept in
// _result_content, which starts as None and which the result getters read. The steps are looked up
// on self, so an override in a derived class takes effect.
const size_t FILE_CHUNK = 59049;  // 3**10: a whole chunk is whole base64 groups

// `dict(mapping)`: always a new dictionary (pybind11's py::dict(obj) would share a dict).
py::dict new_dict(py::handle mapping) {
    return qx::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), mapping.ptr()));
}

// `next(iterator)`.
py::object next_item(py::handle iterator) {
    PyObject* item = PyIter_Next(iterator.ptr());
    // PyIter_Next returns null without an error when the iterator is exhausted; StopIteration is
    // set here so that null always comes with an exception, as with Python's next.
    if (!item && !PyErr_Occurred()) PyErr_SetNone(PyExc_StopIteration);
    return qx::steal(item);
}

bool status_is(py::handle response, int code) { return equal(response.attr(QX_NAME("status_code")), py::int_(code)); }

// The user-agent entries, fresh for each request that must not carry the job token.
py::dict user_agent_headers() { return new_dict(core("_get_requests_user_agent_header")()); }

// ---- job content ------------------------------------------------------------------------------

QX_SIGNATURE(FarworkInitParams, "(self, queue_name: str, version: int)");
py::object Farwork_init(const FarworkInitParams& p) {
    p.self.attr(QX_NAME("_queue_name")) = p.queue_name;
    // None marks that no result has arrived yet; get_result_content tests for it.
    p.self.attr(QX_NAME("_result_content")) = py::none();
    p.self.attr(QX_NAME("_version")) = p.version;
    return py::none();
}

py::object job_content(const qx::Self& p) {
    py::object content = p.self.attr(QX_NAME("_generate_job_content"))();
    // The copy keeps the version entry out of the dictionary that the content object holds. A
    // "version" key in the content itself is replaced in the copy.
    py::dict data = new_dict(content.attr(QX_NAME("_serialize"))());
    data[QX_NAME("version")] = p.self.attr(QX_NAME("_version"));
    return data;
}

// The abstract job-content members: an analysis overrides one of them.
py::object generate_job_content(const qx::Self&) { qx::raise(PyExc_NotImplementedError); }
QX_SIGNATURE(WriteJobContentParams, "(self, w: TextIO) -> None");
py::object write_job_content(const WriteJobContentParams&) { qx::raise(PyExc_NotImplementedError); }

QX_SIGNATURE(NothingParams, "(self, message: str) -> None");
py::object nothing(const NothingParams&) { return py::none(); }

QX_SIGNATURE(GetJobContentParams, "(self, timeout: int) -> Union[File, dict]");
py::object get_job_content(const GetJobContentParams& p) {
    py::handle self = p.self, timeout = p.timeout;
    // The flag selects which hook a derived class has to supply: _generate_job_content, reached
    // through the _job_content property, when it is false, or _write_job_content when it is true.
    if (!qx::truthy(self.attr(QX_NAME("_multipart_job_content")))) {
        py::dict data = new_dict(self.attr(QX_NAME("_job_content")));
        data[QX_NAME("execution_timeout")] = timeout;
        return data;
    }
    py::object file = core("File")();
    py::dict kwargs;
    kwargs[QX_NAME("encoding")] = "utf-8";
    // The writer offers write, close and the context protocol; the closing members are written
    // whatever the hook wrote.
    qx::with_context(file.attr(QX_NAME("open"))(**kwargs), [&](py::handle w) {
        // The hook writes the members between the braces: at least one, with no comma after the
        // last, since the closing text starts with a comma. If it writes "a": 1, with version 2
        // and timeout 25, the file holds {"a": 1, "version": 2, "execution_timeout": 25}.
        w.attr(QX_NAME("write"))("{");
        self.attr(QX_NAME("_write_job_content"))(w);
        w.attr(QX_NAME("write"))(", \"version\": " + qx::str(self.attr(QX_NAME("_version"))) +
                                 ", \"execution_timeout\": " + qx::str(timeout) + "}");
        return py::none();
    });
    return file;
}

// The chunks of a copy: FILE_CHUNK bytes each, fewer in the last one only. Every read asks for
// FILE_CHUNK bytes and may give fewer or more: what passes a chunk's end is kept for the next one,
// so that at most a chunk and one read's overflow are held. An empty read ends the stream; a read
// that gives anything but a bytes-like object raises TypeError. The signals are handled before
// each read.
class Chunks {
  public:
    explicit Chunks(py::handle stream) : stream_(stream) {}
    // The next chunk; empty at the end. It lives until the next call.
    std::string_view next() {
        // With reads of 40000 bytes, two reads hold 80000; 59049 are given and 20951 stay. The
        // next call adds 40000 to make 60951, gives 59049 and keeps 1902.
        while (!ended_ && held_.size() - start_ < FILE_CHUNK) {
            held_.erase(0, start_);  // what is left, less than a chunk, to the front
            start_ = 0;
            qx::check_signals();
            // The size is a request only, so the length of the piece is measured below instead of
            // being assumed.
            py::object piece = stream_.attr(QX_NAME("read"))(size_);
            if (!PyObject_CheckBuffer(piece.ptr()))
                qx::raise(PyExc_TypeError,
                          qx::cat({Py_TYPE(stream_.ptr())->tp_name, ".read() returned ",
                                   piece.is_none() ? "None" : Py_TYPE(piece.ptr())->tp_name, ", not bytes"}));
            // Replaces the previous read, which ends the life of a chunk that pointed into it.
            read_.emplace(std::move(piece));
            size_t n = read_->bytes.size();
            if (n == 0) {
                ended_ = true;
            } else if (held_.empty() && n == FILE_CHUNK) {  // a whole chunk in one read
                // The view points straight into the object that was read, which saves a copy. This
                // needs held_ to be empty, as bytes kept from earlier reads must go out first.
                return {read_->bytes.chars(), FILE_CHUNK};
            } else {
                held_.append(read_->bytes.chars(), n);
                // The bytes are now in held_, so the object can be let go before the next read.
                read_.reset();
            }
        }
        // Short of a full chunk only after the stream has ended. Once the remainder is given too,
        // this is 0 and the empty chunk tells the caller to stop.
        size_t given = std::min(held_.size() - start_, FILE_CHUNK);
        std::string_view chunk(held_.data() + start_, given);
        // Moves only the start; the bytes stay in place because the returned view points at them.
        // The next call that has to read erases them.
        start_ += given;
        return chunk;
    }

  private:
    struct Read {
        // The view is made from the member, as the parameter of the same name has been moved from.
        // The member piece must stay declared before bytes: it is then built first and destroyed
        // last, so the view never outlives its object.
        explicit Read(py::object piece) : piece(std::move(piece)), bytes(this->piece) {}
        py::object piece;
        qx::BytesView bytes;
    };
    // Borrowed: the caller keeps the stream alive while the chunks are read.
    py::handle stream_;
    py::int_ size_{FILE_CHUNK};
    std::optional<Read> read_;  // the last read, while its bytes are the chunk given
    std::string held_;          // the chunk being filled, from start_ on
    size_t start_ = 0;
    bool ended_ = false;
};

QX_SIGNATURE(WriteFileContentToFileParams,
             "(file_to: TextIO, file_from: BinaryIO, *, encoding: str = 'utf-8', "
             "base64_encoding: bool = False) -> None");
py::object write_file_content_to_file(const WriteFileContentToFileParams& p) {
    py::handle file_to = p.file_to, file_from = p.file_from, encoding = p.encoding;
    bool base64 = qx::truthy(p.base64_encoding);
    // The source is copied from its start whatever its position is, and the position is put back
    // after the copy.
    py::object position = file_from.attr(QX_NAME("tell"))();
    file_from.attr(QX_NAME("seek"))(0);
    std::string enc = qx::str(encoding);
    // Without base64, a character cut by a chunk's end is completed by the next chunk.
    py::object decoder;
    // An incremental decoder keeps an unfinished character between calls. If a UTF-8 chunk ends in
    // C3 and the next starts with A9, the first call holds C3 back and the second gives the whole
    // character.
    if (!base64) decoder = qx::lookup<"codecs">("getincrementaldecoder")(encoding)();
    Chunks chunks(file_from);
    std::string text;
    for (std::string_view chunk = chunks.next(); !chunk.empty(); chunk = chunks.next()) {
        if (base64) {
            // A whole chunk is whole groups of 3 bytes: only the last one can end in padding.
            text.clear();
            // A full chunk of 59049 bytes gives 19683 groups, so 78732 characters without padding,
            // and the encoded chunks can simply be written one after another.
            qx::base64_encode(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size(), text);
            file_to.attr(QX_NAME("write"))(
                qx::steal(PyUnicode_Decode(text.data(), static_cast<Py_ssize_t>(text.size()), enc.c_str(), "strict")));
        } else {
            py::object piece = decoder.attr(QX_NAME("decode"))(py::bytes(chunk.data(), chunk.size()));
            // The piece is empty when the chunk held nothing but the start of a character.
            if (qx::truthy(piece)) file_to.attr(QX_NAME("write"))(piece);
        }
    }
    if (!base64) {
        // The final flag tells the decoder that no more bytes come. With UTF-8, a character left
        // unfinished at the end of the file raises here instead of being lost.
        py::object rest = decoder.attr(QX_NAME("decode"))(py::bytes(), true);
        if (qx::truthy(rest)) file_to.attr(QX_NAME("write"))(rest);
    }
    file_from.attr(QX_NAME("seek"))(position);
    return py::none();
}

// ---- job protocol -----------------------------------------------------------------------------

QX_SIGNATURE(UploadJobContentParams, "(upload_url: str, upload_data: dict, job_content: Union[File, dict]) -> None");
py::object upload_job_content(const UploadJobContentParams& p) {
    py::handle upload_url = p.upload_url, upload_data = p.upload_data, job_content = p.job_content;
    py::dict headers = user_agent_headers();
    py::object session = core("_Context").attr(QX_NAME("session_with_retries"));
    py::object response;
    // A File is sent through the multipart encoder, a dictionary as JSON text in the "file" part
    // of the form.
    if (py::isinstance(job_content, core("File"))) {
        // The request is made inside this scope, because the encoder is built on the open reader
        // r.
        qx::with_context(job_content.attr(QX_NAME("open_binary"))(), [&](py::handle r) {
            py::object encoder = core("_MultipartEncoder")(upload_data, r);
            py::dict h;
            h[QX_NAME("Content-Type")] = encoder.attr(QX_NAME("content_type"));
            // The content type comes from the encoder, since a multipart body can be split only
            // with the boundary named there. The user-agent entries are merged in after it.
            h.attr(QX_NAME("update"))(headers);
            response = session.attr(QX_NAME("post"))(upload_url, py::arg("data") = encoder, py::arg("timeout") = 10,
                                                     py::arg("headers") = h);
            return py::none();
        });
    } else {
        py::object text = qx::lookup<"json">("dumps")(job_content);
        py::dict files;
        // No content type is set on this path: with the files argument the session builds the
        // multipart body and its header itself.
        files[QX_NAME("file")] = text.attr(QX_NAME("encode"))("utf-8");
        response = session.attr(QX_NAME("post"))(upload_url, py::arg("data") = upload_data, py::arg("timeout") = 10,
                                                 py::arg("headers") = headers, py::arg("files") = files);
    }
    // Success is exactly 204 here; another status, even a different 2xx, counts as failure.
    if (!status_is(response, 204)) qx::raise(PyExc_ValueError, "Sending job to external program has failed.");
    return py::none();
}

// Raises `pair[1](pair[0])` for the row of `table` that `key` names, if any.
void raise_from_table(py::dict table, py::handle key) {
    // The default row has None as its error, so an unknown key falls through without raising.
    py::object row = table.attr(QX_NAME("get"))(key, py::make_tuple("", py::none()));
    py::object text = row[py::int_(0)], error = row[py::int_(1)];
    if (!error.is_none()) qx::raise_object(error(text));
}

QX_SIGNATURE(HandleGenericErrorParams, "(self, message: str, status: str) -> None");
py::object handle_generic_error(const HandleGenericErrorParams& p) {
    py::object execution_error = qx::error_type(qx::errors::ExecutionError);
    // The keys are compared whole: a message that merely contains one of these texts is not
    // matched.
    py::dict message_map;
    message_map["Error creating directory"] =
        py::make_tuple("Error creating directory, please check worker permissions", execution_error);
    for (const char* message : {"Remove files error 1", "Remove files error 2", "Remove files error 3"})
        message_map[message] = py::make_tuple("Error removing files, please check worker permissions", execution_error);
    py::dict status_map;
    // The name of the object's actual class, so the text names the derived analysis and not
    // Farwork.
    std::string name = qx::str(py::type::handle_of(p.self).attr(QX_NAME("__name__")));
    status_map[QX_NAME("CONTENT_VERSION_NOT_SUPPORTED_ERROR")] =
        py::make_tuple("Current worker version does not support the feature you are requesting on '" + name +
                           "'. Please contact QUENYX to receive the latest worker.",
                       execution_error);
    // The message is looked up before the status, so it decides when both are known. When neither
    // is, the method returns and execute goes on to the hook of the derived class.
    raise_from_table(message_map, p.message);
    raise_from_table(status_map, p.status);
    return py::none();
}

std::string api_base() { return qx::str(core("_get_api_endpoint")()); }

QX_SIGNATURE(ExecuteParams, "(self, timeout: int = 25) -> None");
py::object execute(const ExecuteParams& p) {
    py::handle self = p.self, timeout = p.timeout;
    py::object context = core("_Context");
    // Checked before the job is created, so that nothing is sent without a token.
    if (context.attr(QX_NAME("job_token")).is_none()) qx::raise(PyExc_OSError, "Job token is not initialized");
    std::string queue = qx::path_segment(self.attr(QX_NAME("_queue_name")));

    // Merged into a copy, so the dictionary that the helper returned is not changed. These headers
    // carry the job token and serve the create, start and polling requests.
    py::dict headers = new_dict(core("_get_requests_authorization_header")(context.attr(QX_NAME("job_token"))));
    headers.attr(QX_NAME("update"))(core("_get_requests_user_agent_header")());

    std::string url = api_base() + "jobs/" + queue + "/";
    py::object response = context.attr(QX_NAME("session"))
                              .attr(QX_NAME("post"))(url, py::arg("json") = py::dict(), py::arg("headers") = headers,
                                                     py::arg("timeout") = 10);
    // A 404 answer has its reason in the "detail" entry, which becomes the text of the error.
    // Other statuses get the general text.
    if (!status_is(response, 200)) {
        if (status_is(response, 404))
            qx::raise_object(qx::borrow(PyExc_ConnectionError)(response.attr(QX_NAME("json"))()[QX_NAME("detail")]));
        qx::raise(PyExc_ConnectionError, "External program is not accessible");
    }
    py::object result = response.attr(QX_NAME("json"))();
    std::string external_job_id = qx::path_segment(result[QX_NAME("id")]);

    // The content is built after the job has been accepted, so an inaccessible program is reported
    // before any time goes into writing a large input.
    py::object job_content = self.attr(QX_NAME("_get_job_content"))(py::arg("timeout") = timeout);
    // The upload target comes from the answer that created the job. The upload must be complete
    // before the start request below, since the worker runs on this content.
    self.attr(QX_NAME("_upload_job_content"))(py::arg("upload_url") = result[QX_NAME("upload_url")],
                                              py::arg("upload_data") = result[QX_NAME("upload_data")],
                                              py::arg("job_content") = job_content);

    std::string start_job_url = api_base() + "jobs/" + queue + "/" + external_job_id + "/start/";
    context.attr(QX_NAME("session_with_retries"))
        .attr(QX_NAME("post"))(start_job_url, py::arg("headers") = headers, py::arg("timeout") = 10);
    qx::lookup<"time">("sleep")(0.5);

    py::object wait_times = core("_get_wait_times_for_stepwise_polling")(py::arg("minimum_interval") = 1.0);
    // The timeout is measured from here: creating, uploading and starting the job, and the pause
    // above, do not count towards it.
    py::object start_time = qx::lookup<"time">("time")();
    py::object result_content;
    bool have_result = false;
    std::string polling_url = api_base() + "jobs/" + queue + "/" + external_job_id;
    for (;;) {
        py::object elapsed = qx::lookup<"time">("time")() - start_time;
        // The comparison gives 1, 0 or -1. Zero means that the time is up; -1 is a Python error,
        // for example a timeout that cannot be compared with a number, and is thrown on the next
        // line. With a timeout of 0 the loop normally ends without a single poll.
        if (PyObject_RichCompareBool(elapsed.ptr(), timeout.ptr(), Py_LT) == 0) break;
        if (PyErr_Occurred()) throw py::error_already_set();
        response = context.attr(QX_NAME("session_with_retries"))
                       .attr(QX_NAME("get"))(polling_url, py::arg("headers") = headers, py::arg("timeout") = 10);
        // While polling, 200 means that the job has ended, well or badly, and 404 that it is still
        // running. Other statuses end the run with ValueError.
        if (status_is(response, 200)) {
            py::object answer = response.attr(QX_NAME("json"))();
            py::object response_status = answer[QX_NAME("status")], response_message = answer[QX_NAME("message")],
                       result_url = answer[QX_NAME("result_url")];
            if (!equal(response_status, py::str("SUCCESS"))) {
                // The order matters: the errors common to all workers come first, then the hook of
                // the derived class, and the general error is raised only if both return.
                self.attr(QX_NAME("_handle_generic_error"))(response_message, response_status);
                self.attr(QX_NAME("_handle_execution_error"))(response_message);
                qx::raise_error(qx::errors::ExecutionError, "Something went wrong during the execution.");
            }
            py::object queue_name = self.attr(QX_NAME("_queue_name"));
            // The results of these two queues are wrapped in a _StreamedDict made from the
            // address; the others are downloaded whole and parsed here.
            if (equal(queue_name, py::str("korvath")) || equal(queue_name, py::str("olvinder"))) {
                result_content = module.attr(QX_NAME("_StreamedDict")).attr(QX_NAME("from_url"))(result_url);
            } else {
                // The result address comes from the answer, so this request gets fresh user-agent
                // headers instead of those with the job token.
                response = context.attr(QX_NAME("session_with_retries"))
                               .attr(QX_NAME("get"))(result_url, py::arg("headers") = user_agent_headers(),
                                                     py::arg("timeout") = 10);
                if (!status_is(response, 200)) qx::raise(PyExc_ValueError, "Result can not be obtained");
                result_content =
                    qx::lookup<"json">("loads")(response.attr(QX_NAME("content")).attr(QX_NAME("decode"))("utf-8"));
            }
            have_result = true;
            break;
        }
        if (!status_is(response, 404)) qx::raise(PyExc_ValueError, "Unexpected error");
        // If the wait times run out before the timeout does, StopIteration leaves execute from
        // here.
        py::object wait_time = next_item(wait_times);
        logger().attr(QX_NAME("info"))("External analysis not yet finished, waiting " + qx::str(wait_time) +
                                       " seconds to retry...");
        // The elapsed time is tested again only after this pause, so a run can last longer than
        // the timeout by one wait and one request.
        qx::lookup<"time">("sleep")(wait_time);
    }
    if (!have_result)
        qx::raise(PyExc_TimeoutError,
                  "Timeout: external analysis has taken longer than " + qx::shown(timeout) + " seconds");
    logger().attr(QX_NAME("info"))("External analysis completed successfully, returning results");
    // Stored as the last step, so a run that raises leaves the attribute as it was.
    self.attr(QX_NAME("_result_content")) = result_content;
    return py::none();
}

// ---- result access ----------------------------------------------------------------------------

py::object get_result_content(const qx::Self& p) {
    py::object content = p.self.attr(QX_NAME("_result_content"));
    if (content.is_none()) {
        log_no_result();
        qx::raise(PyExc_ValueError, RESULT_CONTENT_NOT_PRESENT);
    }
    return content;
}

QX_SIGNATURE(GetResultParams,
             "(self, key: str, *, as_file: bool, "
             "base64_decode: bool = True) -> Optional[Union[BytesIO, File]]");
py::object get_result(const GetResultParams& p) {
    py::handle self = p.self, key = p.key;
    // Asked for through the getter, which raises ValueError while there is no result.
    py::object content = self.attr(QX_NAME("_get_result_content"))();
    // Only a _StreamedDict can hand a value over as a file. For a plain dictionary the lookup
    // below is used whatever as_file says, and base64_decode plays no part.
    if (qx::truthy(p.as_file) && py::isinstance(content, module.attr(QX_NAME("_StreamedDict"))))
        return content.attr(QX_NAME("get_value_as_file"))(key, py::arg("base64_decode") = p.base64_decode);
    return get_file_body(content[key], py::str("utf-8"));
}

const char* const EXECUTE_DOC =
    "Run method to start an external analysis using a QUENYX worker.\n"
    "\n"
    ".. note:: This method needs to be mocked in (automated) unit and integration tests.\n"
    "\n"
    ":param timeout: Timeout period in seconds.\n"
    "\n"
    ":raises:\n"
    "\n"
    "    - TimeoutError when timeout has been exceeded\n"
    "    - ConnectionError if no worker installed or connected\n"
    "    - LicenseError if no license is available\n"
    "    - ExecutionError if the external program cannot execute with the provided inputs";

}  // namespace

void init_analysis(qx::Module& m) {
    // The names registered below are the ones the methods look up on self, so renaming one means
    // changing those lookups as well. _multipart_job_content is false by default, and
    // _handle_execution_error does nothing until a derived class overrides it.
    py::dict annotations;
    annotations["_multipart_job_content"] = "bool";
    qx::Class c(m, "Farwork", py::make_tuple(m.attr("ABC")), qx::lookup<"abc">("ABCMeta"));
    c.doc(
         ".. warning:: This class should not be used directly in an application.\n\n"
         "Base-class of an external analysis.")
        .attr("__annotations__", annotations)
        .attr("_multipart_job_content", py::bool_(false))
        .def({"__init__", Farwork_init,
              ":param queue_name: Name of the external integration.\n"
              ":param version: Version of the API between SDK <-> worker."})
        .property({"_job_content", "(self) -> dict", job_content})
        .def({"_generate_job_content", "(self) -> _JobContent", generate_job_content,
              "Specific job content is generated in the inheriting class."})
        .def({"_write_job_content", write_job_content})
        .def({"_get_job_content", get_job_content})
        .def_static({"_upload_job_content", upload_job_content})
        .def({"_handle_execution_error", nothing})
        .def({"_handle_generic_error", handle_generic_error, "Error mapping applicable for all workers."})
        .def({"execute", execute, EXECUTE_DOC})
        .def({"_get_result_content", "(self) -> Union[dict, _StreamedDict]", get_result_content})
        .def({"_get_result", get_result})
        .def_static({"_write_file_content_to_file", write_file_content_to_file});
    c.build();
}

}  // namespace farwork
