// The action buttons: `_ActionButton`, DownloadButton, ActionButton (alias AnalyseButton),
// OptimizationButton (alias OptimiseButton), SetParamsButton, and the chat field `Chat`.
#include "buttons.h"

#include "codecs.h"
#include "declared.h"
#include "field.h"
#include "qx_signatures.h"

namespace parametrization {

// Builds the form's action button classes and the chat field as Python classes at import, and
// supplies the C++ bodies behind their methods. A shared base holds the constructor check, the
// description and the per-request state; the four concrete buttons come from one table and add
// only a type name, a signature and docs. Chat derives from the same base, extends its
// description, and adds a codec that turns a conversation into an integer id and back.
// `init_buttons` has to run before `init_chat`, because the chat class is built on the base handle
// bound there. Both handles are read by the method bodies or by later class building, so they stay
// null until import has reached them.
py::handle ActionButtonBase_cls, Chat_cls;

namespace {

// ---- _ActionButton ---------------------------------------------------------------------------

QX_PARAMS(ActionButtonBaseCheckParams, self, ui_name, method, longpoll, visible, always_available, flex, description);
// Runs for each button through the base's constructor, so the four buttons and Chat need no check
// of their own. The return value is None; a rejected argument is reported by an exception from one
// of the two helpers.
py::object ActionButton_base_check(const ActionButtonBaseCheckParams& p) {
    check_callback_signature(p.visible, p.ui_name);
    // The limit of 200 characters is the one the constructor docs promise for `description`.
    check_text_length(p.description, "description", "button", p.ui_name, 200);
    return py::none();
}

// Reading `_type` on the bare base raises. The concrete classes set a plain class attribute of
// that name, which is found before this one, so `ActionButton_describe` works only on them.
py::object ActionButton_type(const qx::Self&) { qx::raise(PyExc_NotImplementedError); }

QX_SIGNATURE(ActionButtonDescribeParams, "(self, name: str, **__: Any) -> dict");
// Reads the attributes that the constructor stored and returns a fresh dict, so a caller such as
// `Chat_describe` may add keys to it. Extra keyword arguments are accepted by the signature and
// ignored.
py::object ActionButton_describe(const ActionButtonDescribeParams& p) {
    py::handle self = p.self, name = p.name;
    py::dict d;
    qx::set_item(d, QX_NAME("name"), name);
    // The same name fills both keys: a button has no separate path of its own here.
    qx::set_item(d, QX_NAME("parametrization_path"), name);
    qx::set_item(d, QX_NAME("ui_name"), self.attr(QX_NAME("_ui_name")));
    qx::set_item(d, QX_NAME("description"), self.attr(QX_NAME("_description")));
    qx::set_item(d, QX_NAME("method"), self.attr(QX_NAME("_method")));
    qx::set_item(d, QX_NAME("longpoll"), self.attr(QX_NAME("_longpoll")));
    qx::set_item(d, QX_NAME("type"), self.attr(QX_NAME("_type")));
    // Constant, whatever the constructor was given: the base lists `always_available` as unstored,
    // so there is no attribute to read.
    qx::set_item(d, QX_NAME("alwaysAvailable"), py::bool_(false));
    qx::set_item(d, QX_NAME("flex"), self.attr(QX_NAME("_flex")));
    describe_tail(d);
    py::object interaction = self.attr(QX_NAME("_interaction"));
    // The key is left out altogether when there is no interaction, rather than being set to None.
    if (qx::truthy(interaction)) qx::set_item(d, QX_NAME("interaction"), interaction.attr(QX_NAME("_serialize"))());
    return d;
}

// Buttons are never row fields of a dynamic array, so every failure is summarised.
QX_SIGNATURE(ActionButtonGenerateParams,
             "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, "
             "workspace_id: int) -> dict");
// Combines the static description with the visibility evaluated for the current params. The entity
// and workspace ids are passed along only for evaluating the `visible` constraint.
py::object ActionButton_generate(const ActionButtonGenerateParams& p) {
    py::handle self = p.self, name = p.name, params = p.params;
    // Called through the Python attribute, not as `ActionButton_describe` directly, so that an
    // override takes effect: for a Chat this reaches `Chat_describe` and the spec includes its two
    // extra keys.
    py::object spec = self.attr(QX_NAME("_generate_entity_type"))(name);
    auto [visible, failure] = handle_visible_constraint(self.attr(QX_NAME("_visible")), params, py::none(),
                                                        {p.entity_id, p.entity_name, p.workspace_id});
    // Holds at most one entry, since `visible` is the only constraint evaluated here. It remains
    // an empty list when the evaluation succeeds.
    py::list failures;
    if (qx::truthy(failure)) failures.append(failure);
    return evaluated_state(spec, visible, failures, self.attr(QX_NAME("_ui_name")), name, py::none());
}

// ---- the four buttons ------------------------------------------------------------------------

struct ButtonRow {
    const char* name;
    // Becomes the class attribute `_type`, which `ActionButton_describe` writes out as "type".
    const char* type;
    // The Python signature of the constructor; rows share one of the two texts below.
    const char* signature;
    const char* doc;
    const char* alias;  // a second module name of the class, or nullptr
};

// Differs from the text below only in the default of `longpoll`: False here, used by
// DownloadButton, and True for the other three. In both, everything after `longpoll` is
// keyword-only for the user, although it is handed to the base by position.
const char* const LONGPOLL_FALSE_SIG =
    "(self, ui_name: str, method: str, longpoll: bool = False, *, visible: VisibleType = True, "
    "always_available: bool = False, flex: int = None, description: str = None, interaction: Interaction = None)";
const char* const LONGPOLL_TRUE_SIG =
    "(self, ui_name: str, method: str, longpoll: bool = True, *, visible: VisibleType = True, "
    "always_available: bool = False, flex: int = None, description: str = None, interaction: Interaction = None)";

const char* const DOWNLOAD_DOC = R"(Action button which can be pressed to download a result to a file.

The controller method returns a DownloadResult with the file's content and name::

    class Form(Parametrization):
        button = DownloadButton('Download', method='download_file', longpoll=True)

    class Controller:
        parametrization = Form

        def download_file(self, params, **kwargs):
            return DownloadResult(file_content='file_content', file_name='some_file.txt')
)";

const char* const ACTION_DOC =
    R"(Action button which can be pressed to perform a (heavy) calculation without returning a
result::

    class Form(Parametrization):
        button = ActionButton('Analysis', method='calculation', longpoll=True)

    class Controller:
        parametrization = Form

        def calculation(self, params, **kwargs):
            # heavy calculation
            return None
)";

const char* const OPTIMIZATION_DOC = R"(Action button which can be pressed to perform an optimization routine.

The controller method returns an OptimizationResult::

    class Form(Parametrization):
        button = OptimizationButton('Optimization', method='optimize', longpoll=True)

    class Controller:
        parametrization = Form

        def optimize(self, params, **kwargs):
            return OptimizationResult(results)
)";

const char* const SET_PARAMS_DOC =
    R"(Action button which can be pressed to perform an analysis and directly override current
input fields.

The controller method returns a SetParamsResult with the updated parameter set::

    class Form(Parametrization):
        button = SetParamsButton('Set params', method='set_params', longpoll=True)

    class Controller:
        parametrization = Form

        def set_params(self, params, **kwargs):
            # get the new parameter set
            return SetParamsResult(new_params)
)";

// One row per class. The position of a row is also its index in `button_classes`, and a new row
// needs no further code: `init_buttons` loops over the table.
const ButtonRow kButtons[] = {
    {"DownloadButton", "download-button", LONGPOLL_FALSE_SIG, DOWNLOAD_DOC, nullptr},
    {"ActionButton", "analyse-button", LONGPOLL_TRUE_SIG, ACTION_DOC, "AnalyseButton"},
    {"OptimizationButton", "optimise-button", LONGPOLL_TRUE_SIG, OPTIMIZATION_DOC, "OptimiseButton"},
    {"SetParamsButton", "set-params-button", LONGPOLL_TRUE_SIG, SET_PARAMS_DOC, nullptr},
};
constexpr size_t kButtonCount = sizeof(kButtons) / sizeof(kButtons[0]);
// Filled row by row in `init_buttons`. Each constructor is given the address of its slot before
// the class exists, so the array must not move or be resized at run time.
py::handle button_classes[kButtonCount];

// A button's constructor hands its eight arguments on to the base's by position; `always_available`
// is the sixth.
py::object Button_without_always_available(py::object init) { return without_always_available(init, 5); }

// ---- Chat ------------------------------------------------------------------------------------

QX_SIGNATURE(ChatDescribeParams, "(self, name: str, **__: Any) -> dict");
// Takes the dict from the base and adds the two chat texts. It goes through `super` with
// `Chat_cls`, so a subclass of Chat still gets the base's description exactly once instead of
// calling itself again.
py::object Chat_describe(const ChatDescribeParams& p) {
    py::handle self = p.self;
    py::object d = qx::super(Chat_cls, self).attr(QX_NAME("_generate_entity_type"))(p.name);
    // No leading underscore, unlike the attributes read by the base: `init_chat` declares these
    // two as unprefixed.
    qx::set_item(d, QX_NAME("first_message"), self.attr(QX_NAME("first_message")));
    qx::set_item(d, QX_NAME("placeholder"), self.attr(QX_NAME("placeholder")));
    return d;
}

// Starts with a backtick that closes the one opened by the caller: "`workspace_id" plus this text
// gives "`workspace_id` is required if ...".
const char* const REQUIRED_OUTSIDE_APP = "` is required if API is initiated outside of a QUENYX app.";

}  // namespace

// Only the id of the latest exchange is stored, not the messages. `decode_chat` uses such an
// integer to fetch the conversation again.
py::object encode_chat(py::handle value) { return value.attr(QX_NAME("_latest_exchange_id")); }

// _deserialize_param(value, *, workspace_id=None, entity_id=None, api=None)
py::object decode_chat(py::handle value, const DecodeKeywords& k) {
    // A keyword that was not given can be a null handle in `k`, so each goes through `given`
    // before it is tested or passed on below.
    py::handle workspace_id = DecodeKeywords::given(k.workspace_id), entity_id = DecodeKeywords::given(k.entity_id),
               api = DecodeKeywords::given(k.api);
    // Comes before the id checks, so a chat without a value decodes to None even when no workspace
    // or entity is known.
    if (value.is_none()) return py::none();
    // The exact check also refuses subclasses of int, so True raises the TypeError instead of
    // being taken as id 1.
    if (!PyLong_CheckExact(value.ptr()))
        qx::raise(PyExc_TypeError, "Chat cannot be instantiated from a non-integer source id.");
    // Tests truth rather than None, so an id of 0 is refused in the same way as a missing one.
    if (!qx::truthy(workspace_id)) qx::raise(PyExc_ValueError, std::string("`workspace_id") + REQUIRED_OUTSIDE_APP);
    if (!qx::truthy(entity_id)) qx::raise(PyExc_ValueError, std::string("`entity_id") + REQUIRED_OUTSIDE_APP);
    // A client is created only when the caller passed none, and only after the arguments have been
    // accepted.
    py::object client = api.is_none() ? ns[QX_NAME("API")]() : qx::borrow(api);
    return client.attr(QX_NAME("_get_conversation"))(value, py::arg("workspace_id") = workspace_id,
                                                     py::arg("entity_id") = entity_id);
}

namespace {

QX_SIGNATURE(ChatSerializeParamParams, "(value: ChatConversation) -> int");
// Shares `encode_chat` with the Chat row of the codec table, so the Python method and the direct
// C++ path give the same result.
py::object Chat_serialize_param(const ChatSerializeParamParams& p) { return encode_chat(p.value); }

QX_SIGNATURE(ChatDeserializeParamParams,
             "(value: Any, *, workspace_id: int = None, entity_id: int = None, "
             "api: _API = None) -> Optional[ChatConversation]");
// The Python face of `decode_chat`. The braces fill the keywords by position, so their order has
// to stay workspace, entity, api.
py::object Chat_deserialize_param(const ChatDeserializeParamParams& p) {
    return decode_chat(p.value, {p.workspace_id, p.entity_id, p.api});
}

// ---- documentation ---------------------------------------------------------------------------

const char* const ACTION_BUTTON_DOC = R"(Base-class of a button, which invokes a certain job when pressed by the user.

See the subclasses for examples.
)";

// Used for the base and for all four buttons, so a change here shows in five constructors.
const char* const ACTION_BUTTON_INIT_DOC = R"(
:param ui_name: the name shown in the user interface.
:param method: the name of the controller method that is invoked when the button is pressed.
:param longpoll: set to True when the process that the button starts cannot complete within the time limit.
:param visible: visibility of the button; a constraint when it depends on other input fields.
:param always_available: deprecated.
:param flex: width of the button, from 0 to 100 (default 33).
:param description: tooltip shown on hover (at most 200 characters).
:param interaction: the view interaction that the button starts. ::version(v13.2.0)
)";

const char* const CHAT_DOC = R"(::version(v14.21.0)

A chat field, for example for a conversation with a language model. BETA.

The field's value in the params is the conversation, a :class:`ChatConversation`. The controller
method named by ``method`` answers it::

    class Form(Parametrization):
        chat = Chat('Chat', method='call_llm')

    class Controller:
        parametrization = Form

        def call_llm(self, params, **kwargs):
            conversation = params.chat
            messages = conversation.get_messages()
            text_stream = ...  # the answer to the messages, as a stream of text
            return ChatResult(conversation, text_stream)
)";

const char* const CHAT_INIT_DOC = R"(
:param ui_name: the label shown in the interface.
:param method: the name of the controller method that answers the conversation.
:param first_message: the first message shown in the chat; None for a default message.
:param placeholder: the placeholder text of the prompt; None for a default text.
:param flex: width as a percentage of the form, from 0 to 100; None for the default width.
:param visible: visibility; may depend on other input fields.
)";

}  // namespace

// Needs `FieldBase_cls` to be bound already. The base is built and kept first because each class
// in the loop takes it as its parent.
void init_buttons(qx::Module& m) {
    qx::Class base(m, "_ActionButton", py::make_tuple(FieldBase_cls));
    base.doc(ACTION_BUTTON_DOC);
    // The base's constructor takes everything without defaults except `interaction`; the defaults
    // live in the subclasses' signatures. Four arguments go on to the field base, and
    // `always_available` is accepted but not kept.
    declared::init(base, {.signature = "(self, ui_name: str, method: str, longpoll: bool, visible: VisibleType, "
                                       "always_available: bool, flex: Optional[int], description: Optional[str], "
                                       "interaction: Interaction = None)",
                          .doc = ACTION_BUTTON_INIT_DOC,
                          .check = ActionButton_base_check,
                          .base = FieldBase_cls,
                          .cls = &ActionButtonBase_cls,
                          .base_args = {"ui_name", "visible", "flex", "description"},
                          .unstored = {"always_available"}});
    def_abstract_type(base, ActionButton_type, nullptr);
    base.def({"_generate_entity_type", ActionButton_describe}).def({"_generate", ActionButton_generate});
    ActionButtonBase_cls = qx::keep(base.build());

    for (size_t i = 0; i < kButtonCount; ++i) {
        const ButtonRow& row = kButtons[i];
        // The subclasses define no methods here: checking, describing and generating are inherited
        // from the base.
        qx::Class button(m, row.name, py::make_tuple(ActionButtonBase_cls));
        button.doc(row.doc).attr("_type", py::str(row.type));
        // All eight arguments are listed in the order of the base's signature. They are handed
        // over by position, so reordering either list alone would put values into the wrong
        // parameters.
        declared::init(button, {.signature = row.signature,
                                .doc = ACTION_BUTTON_INIT_DOC,
                                .base = ActionButtonBase_cls,
                                .cls = &button_classes[i],
                                .decorate = Button_without_always_available,
                                .positional = {{"ui_name"},
                                               {"method"},
                                               {"longpoll"},
                                               {"visible"},
                                               {"always_available"},
                                               {"flex"},
                                               {"description"},
                                               {"interaction"}}});
        button_classes[i] = qx::keep(button.build());
        // Binds a second name to the same class object, so ActionButton and AnalyseButton are
        // interchangeable in `isinstance` tests, and the class's own name stays the one in
        // `row.name`.
        if (row.alias) m.attr(row.alias) = button_classes[i];
    }
}

// Runs after `init_buttons`, which binds the parent class, and before the codec table is
// initialised, because that step looks up Chat and its two static methods.
void init_chat(qx::Module& m) {
    qx::Class chat(m, "Chat", py::make_tuple(ActionButtonBase_cls));
    chat.doc(CHAT_DOC).attr("_type", py::str("chat-button"));
    // Chat exposes fewer options than a button. The base still requires the rest, so they are
    // fixed here: `longpoll` is True, `always_available` is False and `description` is None.
    declared::init(chat, {.signature = "(self, ui_name: str, method: str, *, first_message: str = None, "
                                       "placeholder: str = None, flex: int = None, visible: VisibleType = True)",
                          .doc = CHAT_INIT_DOC,
                          .base = ActionButtonBase_cls,
                          .cls = &Chat_cls,
                          .base_args = {"ui_name", "method"},
                          .unprefixed = {"first_message", "placeholder"},
                          .keywords = {{.name = "longpoll", .constant = py::bool_(true)},
                                       {"visible"},
                                       {.name = "always_available", .constant = py::bool_(false)},
                                       {"flex"},
                                       {.name = "description", .constant = py::none()}}});
    // The first entry overrides the base's description. The two static methods are what the codec
    // table records as Chat's own encoder and decoder.
    chat.def({"_generate_entity_type", Chat_describe})
        .def_static({"_serialize_param", Chat_serialize_param})
        .def_static({"_deserialize_param", Chat_deserialize_param});
    // Bound last, once the class is complete; `Chat_describe` reads the handle only when it is
    // called.
    Chat_cls = qx::keep(chat.build());
}

}  // namespace parametrization
