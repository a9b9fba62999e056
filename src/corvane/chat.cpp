// Chat conversations: the value of a chat field of the input form, its exchanges, and the client's
// requests that list the exchanges and write the app's answer into the latest one.
#include "module.h"

namespace corvane {
namespace {

// Raised as a ValueError in two cases of `_set_response`: the value cannot be iterated at all, or
// its iteration fails part way.
const char* const NOT_A_RESPONSE = "Provided response is not a valid string, or string iterable";
constexpr double UPDATE_INTERVAL = 0.5;  // seconds between two updates of a streamed answer

// Python's `time.time()`, in seconds since the epoch. `_set_response` relies on the value being
// far above UPDATE_INTERVAL when it compares the first reading with 0.0.
double chat_clock() { return qx::lookup<"time">("time")().cast<double>(); }

py::dict message(const char* role, py::handle content) {
    return keywords({{QX_NAME("role"), py::str(role)}, {QX_NAME("content"), content}});
}

// _ConversationExchange

QX_SIGNATURE(ExchangeInitParams, "(self, prompt: List[dict], response: List[dict]) -> None");
py::object Exchange_init(const ExchangeInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("prompt"), p.prompt}, {QX_NAME("response"), p.response}});
    return {};
}

QX_SIGNATURE(ExchangeFromJsonParams, "(cls, response_json: dict) -> '_ConversationExchange'");
// Builds through `cls`, so a subclass gets instances of itself. Both keys have to be present in
// the dict; a missing one raises KeyError.
py::object Exchange_from_json(const ExchangeFromJsonParams& p) {
    py::object answer = qx::borrow(p.response_json);
    return p.cls(answer[QX_NAME("prompt")], answer[QX_NAME("response")]);
}

// Turns one exchange into exactly two messages, user then assistant. Only the first part of the
// prompt and of the response is read, and further parts are ignored. An empty response gives an
// assistant message with content "", which get_messages looks for at the end of the history; an
// empty prompt list raises IndexError.
py::object Exchange_to_llm_format(const qx::Self& p) {
    py::object prompt = p.self.attr(QX_NAME("prompt")), response = p.self.attr(QX_NAME("response"));
    py::object answer = truthy(response) ? py::object(response[py::int_(0)][QX_NAME("text")]) : py::object(py::str(""));
    py::list messages;
    messages.append(message("user", prompt[py::int_(0)][QX_NAME("text")]));
    messages.append(message("assistant", answer));
    return messages;
}

// ChatConversation

QX_SIGNATURE(ChatConversationInitParams,
             "(self, *, api: _API, workspace_id: int, entity_id: int, "
             "latest_exchange_id: int) -> None");
// Stores the ids as given, without checking them; the fallback to the context and the checks for
// missing ids are in API_get_conversation.
py::object ChatConversation_init(const ChatConversationInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("_api"), p.api},
                           {QX_NAME("_workspace_id"), p.workspace_id},
                           {QX_NAME("_entity_id"), p.entity_id},
                           {QX_NAME("_latest_exchange_id"), p.latest_exchange_id}});
    return {};
}

py::object ChatConversation_get_messages(const qx::Self& p) {
    // Copying into a list runs the paged iterator to its end, so all pages are requested here. The
    // reversal needs the whole list, since the exchanges arrive newest first and the history is
    // returned oldest first.
    py::list exchanges =
        py::reinterpret_borrow<py::list>(qx::steal(PySequence_List(p.self.attr(QX_NAME("_list_exchanges"))().ptr())));
    exchanges.attr(QX_NAME("reverse"))();
    py::list messages;
    for (py::handle exchange : exchanges) {
        for (py::handle m : exchange.attr(QX_NAME("to_llm_format"))()) messages.append(m);
    }
    Py_ssize_t n = static_cast<Py_ssize_t>(messages.size());
    // Without exchanges there is no last message, and the index n - 1 below would be -1.
    if (n == 0) qx::raise(PyExc_IndexError, "list index out of range");
    // A latest exchange that has no answer yet ends in an empty assistant message, which is
    // dropped so that the history ends with the user's prompt. Two exchanges with the second
    // unanswered give three messages: user, assistant, user. Only the last message is tested, so
    // an earlier unanswered exchange keeps its empty one.
    if (qx::equal(messages[n - 1][QX_NAME("content")], py::str(""))) messages.attr(QX_NAME("pop"))();
    return messages;
}

QX_SIGNATURE(ChatConversationSetResponseParams, "(self, response: Union[str, Iterable[str]]) -> None");
// Writes the answer into the latest exchange, either in one request for a string or as a series of
// growing texts for an iterable. Each update carries the whole text so far, not just the new
// piece. Errors of the update requests lie outside the try block and reach the caller unchanged.
py::object ChatConversation_set_response(const ChatConversationSetResponseParams& p) {
    py::handle self = p.self, response = p.response;
    py::object api = self.attr(QX_NAME("_api"));
    auto update = [&](py::handle text) {
        api.attr(QX_NAME("_update_conversation_exchange"))(
            text, py::arg("workspace_id") = self.attr(QX_NAME("_workspace_id")),
            py::arg("entity_id") = self.attr(QX_NAME("_entity_id")),
            py::arg("exchange_id") = self.attr(QX_NAME("_latest_exchange_id")));
    };
    // A string is iterable too, so it has to be caught before the iterator is asked for, or it
    // would be streamed character by character.
    if (PyUnicode_Check(response.ptr())) {
        update(response);
        return {};
    }
    PyObject* it = PyObject_GetIter(response.ptr());
    if (!it) {
        // TypeError is how Python reports a value that is not iterable. Another error comes from
        // the value's own `__iter__` and is passed on as it is.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        qx::raise_from(PyExc_ValueError, NOT_A_RESPONSE, py::none());
    }
    py::object pieces = py::reinterpret_steal<py::object>(it);
    py::object so_far = py::str("");
    // Zero makes the first piece go out at once, as the clock is already far past the interval.
    double last_update = 0.0;
    while (true) {
        py::object piece;
        try {
            // A null item without a pending error is the normal end and leaves `piece` empty,
            // which ends the loop. Items that are not strings are converted with str(), so the
            // pieces 1 and 2 give "12".
            PyObject* item = PyIter_Next(pieces.ptr());
            if (item)
                piece = qx::steal(PyObject_Str(py::reinterpret_steal<py::object>(item).ptr()));
            else if (PyErr_Occurred())
                throw py::error_already_set();
        } catch (py::error_already_set& e) {
            // KeyboardInterrupt and SystemExit do not derive from Exception and pass through.
            // Other failures become a ValueError with the original as its cause; text already sent
            // is not withdrawn.
            if (!e.matches(PyExc_Exception)) throw;
            qx::raise_from(PyExc_ValueError, NOT_A_RESPONSE, e);
        }
        if (!piece) break;
        so_far = qx::steal(PyUnicode_Concat(so_far.ptr(), piece.ptr()));
        // A piece that comes too early is kept in `so_far` and goes out with a later update. With
        // pieces 0.2 and 0.6 seconds after the first update, the second piece waits and the third
        // sends all three together.
        if (chat_clock() - last_update < UPDATE_INTERVAL) continue;
        update(so_far);
        // Read again after the request, so the interval counts from the end of an update and a
        // slow request does not shorten the pause.
        last_update = chat_clock();
    }
    // Sends what the interval held back. It runs even if the last piece has just been sent, and an
    // empty iterable writes "".
    update(so_far);
    return {};
}

// Returns a lazy iterator: a page is requested only when the consumer reaches it. The three ids go
// along with every page request, and the paging code adds `limit` and `offset`.
py::object ChatConversation_list_exchanges(const qx::Self& p) {
    py::handle self = p.self;
    return call_merged(ns[QX_NAME("_iter_paginated_response")],
                       py::make_tuple(self.attr(QX_NAME("_api")).attr(QX_NAME("_list_conversation_exchanges"))),
                       keywords({{QX_NAME("workspace_id"), self.attr(QX_NAME("_workspace_id"))},
                                 {QX_NAME("entity_id"), self.attr(QX_NAME("_entity_id"))},
                                 {QX_NAME("latest_exchange_id"), self.attr(QX_NAME("_latest_exchange_id"))}}),
                       py::dict());
}

// Uses the name of the object's actual type, so a subclass shows its own, as in
// "ChatConversation(latest_exchange_id=7)".
py::object ChatConversation_repr(const qx::Self& p) {
    return py::str(qx::str(py::type::handle_of(p.self).attr(QX_NAME("__name__"))) +
                   "(latest_exchange_id=" + qx::str(p.self.attr(QX_NAME("_latest_exchange_id"))) + ")");
}

// The path ends in a slash, so API_update_conversation_exchange can append the exchange id
// directly.
std::string exchanges_url(py::handle self, py::handle workspace_id, py::handle entity_id) {
    return workspace_url(self, workspace_id, "entities", entity_id, "chatfield_exchanges/");
}

std::string within(py::handle workspace_id, py::handle entity_id) {
    return "within entity " + qx::str(entity_id) + ", workspace " + qx::str(workspace_id);
}

}  // namespace

// An argument that is falsy, 0 as well as None, is replaced by the value of the runtime context,
// and only if that is falsy too does the call fail. No request is made here, so a wrong
// `latest_exchange_id` is not noticed until the conversation is read or written.
py::object API_get_conversation(const APIGetConversationParams& p) {
    py::object context = ns[QX_NAME("_Context")];
    py::object workspace_id =
        truthy(p.workspace_id) ? qx::borrow(p.workspace_id) : py::object(context.attr(QX_NAME("workspace_id")));
    py::object entity_id =
        truthy(p.entity_id) ? qx::borrow(p.entity_id) : py::object(context.attr(QX_NAME("entity_id")));
    if (!truthy(workspace_id))
        qx::raise(PyExc_ValueError, "`workspace_id` is required if API is initiated outside of a QUENYX app.");
    if (!truthy(entity_id))
        qx::raise(PyExc_ValueError, "`entity_id` is required if API is initiated outside of a QUENYX app.");
    return call(ns[QX_NAME("ChatConversation")], {{QX_NAME("api"), p.self},
                                                  {QX_NAME("workspace_id"), workspace_id},
                                                  {QX_NAME("entity_id"), entity_id},
                                                  {QX_NAME("latest_exchange_id"), p.latest_exchange_id}});
}

py::object API_list_conversation_exchanges(const APIListConversationExchangesParams& p) {
    py::handle self = p.self, workspace_id = p.workspace_id, entity_id = p.entity_id;
    // The exchange id travels under the query name `latest_exchange`, without the `_id` of the
    // parameter.
    py::dict query = keywords({{QX_NAME("limit"), p.limit},
                               {QX_NAME("offset"), p.offset},
                               {QX_NAME("latest_exchange"), p.latest_exchange_id}});
    py::object response = send(self, Session::retrying, QX_NAME("get"), exchanges_url(self, workspace_id, entity_id),
                               keywords({{QX_NAME("params"), query}}));
    switch (status_of(response)) {
        case 200:
            break;
        // Both statuses give the same error, so its text names both possible reasons.
        case 403:
        case 404:
            raise_error(qx::errors::ResourceNotFoundError, "Could not obtain chat-field exchanges " +
                                                               within(workspace_id, entity_id) +
                                                               ", or you do not have permission to access");
        default:
            raise_internal_error();
    }
    py::object exchange = ns[QX_NAME("_ConversationExchange")];
    // The result has to be the pair of count and items that request_page unpacks; the count tells
    // the walk when to stop.
    return page(response, [&](py::handle item) { return exchange.attr(QX_NAME("from_json"))(item); });
}

// Sends the text as a list with a single part, {"response": [{"text": ...}]}, the same shape that
// to_llm_format reads back. Unlike the listing, status 400 has an error of its own here.
py::object API_update_conversation_exchange(const APIUpdateConversationExchangeParams& p) {
    py::handle self = p.self, workspace_id = p.workspace_id, entity_id = p.entity_id, exchange_id = p.exchange_id;
    py::list parts;
    parts.append(keywords({{QX_NAME("text"), p.message}}));
    std::string url = exchanges_url(self, workspace_id, entity_id) + segment(exchange_id) + "/";
    py::object response = send(self, Session::retrying, QX_NAME("patch"), url,
                               keywords({{QX_NAME("json"), keywords({{QX_NAME("response"), parts}})}}));
    std::string what =
        "Could not update chat-field exchange with id " + qx::str(exchange_id) + " " + within(workspace_id, entity_id);
    switch (status_of(response)) {
        case 200:
            return {};
        case 400:
            raise_error(qx::errors::BadRequestError, what);
        case 403:
        case 404:
            raise_error(qx::errors::ResourceNotFoundError, what + ", or you do not have permission to access");
        default:
            raise_internal_error();
    }
}

// The functions above fetch both classes from `ns` by these names when they are called, so a
// renamed class must be renamed there too. `from_json` is registered with def_class because it
// needs the class as its first argument.
void init_chat(qx::Module& m) {
    qx::Class exchange(m, "_ConversationExchange");
    exchange.doc("One exchange of a chat conversation: the user's prompt and the app's response.")
        .def({"__init__", Exchange_init})
        .def_class({"from_json", Exchange_from_json})
        .def({"to_llm_format", "(self) -> List[dict]", Exchange_to_llm_format});
    exchange.build();

    qx::Class chat(m, "ChatConversation");
    chat.doc(
            "::version(v14.21.0)\n\nThe conversation of a chat field.\n\n"
            "Do not instantiate this class directly, it is created by the API.")
        .def({"__init__", ChatConversation_init})
        .def({"get_messages", "(self) -> List[dict]", ChatConversation_get_messages,
              "The full history of the conversation, oldest message first.\n\n"
              "Each message is a dictionary with a \"role\" (\"user\" or \"assistant\") and a \"content\" (the "
              "actual message)."})
        .def({"_set_response", ChatConversation_set_response})
        .def({"_list_exchanges", "(self) -> Iterator[_ConversationExchange]", ChatConversation_list_exchanges})
        .def({"__repr__", "(self) -> str", ChatConversation_repr});
    chat.build();
}

}  // namespace corvane
