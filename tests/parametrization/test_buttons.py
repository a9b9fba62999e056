"""Action buttons and the chat field, as an app declares them and the form shows them."""

import inspect
import logging
import warnings

import pytest
from munch import Munch

from quenyx import parametrization as p
from quenyx.corvane import API, ChatConversation
from quenyx.errors import UserError

from .documents import same_document

CTX = dict(entity_id=4, entity_name="Bridge", workspace_id=2)

BUTTONS = [
    (p.DownloadButton, "download-button", False),
    (p.ActionButton, "analyse-button", True),
    (p.OptimizationButton, "optimise-button", True),
    (p.SetParamsButton, "set-params-button", True),
]


def button_description(path, ui_name, method, type_, longpoll, *, visible=None, failures=(), **extra):
    return {
        "name": path, "parametrization_path": path, "ui_name": ui_name, "description": extra.pop("description", None),
        "method": method, "longpoll": longpoll, "type": type_, "alwaysAvailable": False, "flex": extra.pop("flex", None),
        "visible": visible, "callback_exceptions": list(failures), **extra,
    }


# ---- declarations --------------------------------------------------------------------------------


def test_button_classes_and_aliases():
    assert all(cls.__bases__ == (p._ActionButton,) for cls, _, _ in BUTTONS)
    assert p.Chat.__bases__ == (p._ActionButton,) and p._ActionButton.__bases__ == (p._Field,)
    assert p.AnalyseButton is p.ActionButton and p.OptimiseButton is p.OptimizationButton
    assert p.AnalyseButton("A", "m")._type == "analyse-button"
    assert p.OptimiseButton("A", "m")._type == "optimise-button"
    assert {"AnalyseButton", "OptimiseButton", "_ActionButton"}.isdisjoint(p.__all__)
    names = list(vars(p))
    assert names.index("AnalyseButton") == names.index("ActionButton") + 1
    assert names.index("OptimiseButton") == names.index("OptimizationButton") + 1
    # The buttons come right after the field base, before the lookups.
    assert names[names.index("_Field") + 1:names.index("Lookup")] == [
        "_ActionButton", "DownloadButton", "ActionButton", "AnalyseButton", "OptimizationButton", "OptimiseButton",
        "SetParamsButton",
    ]


def test_abstract_button_base():
    with pytest.raises(TypeError, match="abstract"):
        p._ActionButton("A", "m", True, True, False, None, None)

    class NoType(p._ActionButton):
        pass

    with pytest.raises(TypeError, match="abstract"):
        NoType("A", "m", True, True, False, None, None)


@pytest.mark.parametrize(
    "function, text",
    [
        (p._ActionButton.__init__,
         "(self, ui_name: 'str', method: 'str', longpoll: 'bool', visible: 'VisibleType', always_available: 'bool', "
         "flex: 'Optional[int]', description: 'Optional[str]', interaction: 'Interaction' = None)"),
        (p.DownloadButton.__init__,
         "(self, ui_name: 'str', method: 'str', longpoll: 'bool' = False, *, visible: 'VisibleType' = True, "
         "always_available: 'bool' = False, flex: 'int' = None, description: 'str' = None, "
         "interaction: 'Interaction' = None)"),
        (p.SetParamsButton.__init__,
         "(self, ui_name: 'str', method: 'str', longpoll: 'bool' = True, *, visible: 'VisibleType' = True, "
         "always_available: 'bool' = False, flex: 'int' = None, description: 'str' = None, "
         "interaction: 'Interaction' = None)"),
        (p._ActionButton._generate_entity_type, "(self, name: 'str', **__: 'Any') -> 'dict'"),
        (p._ActionButton._generate,
         "(self, name: 'str', params: 'Munch', *, entity_id: 'int', entity_name: 'str', workspace_id: 'int') "
         "-> 'dict'"),
        (p.Chat.__init__,
         "(self, ui_name: 'str', method: 'str', *, first_message: 'str' = None, placeholder: 'str' = None, "
         "flex: 'int' = None, visible: 'VisibleType' = True)"),
        (p.Chat._serialize_param, "(value: 'ChatConversation') -> 'int'"),
        (p.Chat._deserialize_param,
         "(value: 'Any', *, workspace_id: 'int' = None, entity_id: 'int' = None, api: '_API' = None) "
         "-> 'Optional[ChatConversation]'"),
    ],
)
def test_signatures(function, text):
    assert str(inspect.signature(function)) == text


def test_concrete_constructors_share_the_base_documentation():
    assert p._ActionButton.__init__.__defaults__ == (None,)
    for cls, _, _ in BUTTONS:
        assert cls.__init__.__doc__ == p._ActionButton.__init__.__doc__
        assert "longpoll=True" in cls.__doc__


def test_removed_argument_is_accepted_with_a_deprecation_warning():
    with pytest.warns(DeprecationWarning, match="always_available"):
        button = p.ActionButton("Run", "run", always_available=True)
    assert button._generate_entity_type("run")["alwaysAvailable"] is False
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        p.ActionButton("Run", "run")


@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda: p.ActionButton("Run", "run", visible=lambda params: True), TypeError,
         "Signature of callback function '<lambda>' in field 'Run' should be of format func(..., **kwargs)"),
        (lambda: p.DownloadButton("Get", "get", description="x" * 201), ValueError,
         "The 'description' in button 'Get' exceeds the maximum number of characters (201 / 200)"),
        (lambda: p.ActionButton("Run", "run", True, True), TypeError, "positional"),
        (lambda: p.Chat("Chat", "chat", longpoll=False), TypeError, "longpoll"),
        (lambda: p.Chat("Chat", "chat", description="d"), TypeError, "description"),
        (lambda: p.Chat("Chat", "chat", "hello"), TypeError, "positional"),
    ],
)
def test_constructor_errors(make, error, message):
    with pytest.raises(error) as raised:
        make()
    assert message in str(raised.value)


# ---- static description and evaluated state ------------------------------------------------------


@pytest.mark.parametrize("cls, type_, longpoll", BUTTONS)
def test_button_description_from_label_and_method(cls, type_, longpoll):
    button = cls("Calculate", "calculate")
    description = button._generate_entity_type("page.calculate", view_methods=None, settings=None)
    assert same_document(description, button_description("page.calculate", "Calculate", "calculate", type_, longpoll))


def test_button_description_with_every_argument_and_an_interaction():
    button = p.OptimizationButton(
        "Optimise", "optimise", False, flex=50, description="Runs the optimiser",
        interaction=p.MapSelectInteraction("map_view", selection=["piles"], max_select=3),
    )
    expected = button_description(
        "opt", "Optimise", "optimise", "optimise-button", False, flex=50, description="Runs the optimiser",
        interaction={"type": "map_select", "view": "map_view", "include": ["piles"], "min_select": 1,
                     "max_select": 3},
    )
    assert same_document(button._generate_entity_type("opt"), expected)


def test_an_empty_selection_is_written_as_none():
    button = p.ActionButton("Pick", "pick", interaction=p.MapSelectInteraction("map", selection=[]))
    assert button._generate_entity_type("pick")["interaction"]["include"] is None


def test_a_description_of_200_characters_is_accepted():
    assert p.ActionButton("Run", "run", description="x" * 200)._description == "x" * 200


def visible_if_long(params, **kwargs):
    return params.length > 10


def test_button_evaluated_state_follows_its_visibility():
    button = p.SetParamsButton("Fill in", "fill", visible=visible_if_long)
    result = button._generate("fill", Munch(length=12), **CTX)
    expected = {
        "parametrization": button_description("fill", "Fill in", "fill", "set-params-button", True, visible=True),
        "callback_exceptions": [],
    }
    assert same_document(result, expected)
    assert button._generate("fill", Munch(length=3), **CTX)["parametrization"]["visible"] is False


@pytest.mark.parametrize("exception, message", [(UserError("Length first"), "Length first"), (KeyError("x"), None)])
def test_failing_visibility_of_a_button_is_summarised_and_logged(exception, message, caplog):
    def visible(params, **kwargs):
        raise exception

    button = p.DownloadButton("Get", "get", visible=visible)
    with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
        result = button._generate("tab.get", Munch(), **CTX)
    expected = {
        "parametrization": button_description(
            "tab.get", "Get", "get", "download-button", False,
            failures=[{"origin": "visible", "message": message}]),
        "callback_exceptions": [{"label": "Get", "parametrization_path": "tab.get", "message": message}],
    }
    assert same_document(result, expected)
    record, = caplog.records
    assert record.exc_info[1] is exception and "in visible\n    raise exception" in record.exc_text


def test_app_subclass_of_a_button():
    class RunButton(p.ActionButton):
        def __init__(self, ui_name, **kwargs):
            super().__init__(ui_name, "run", **kwargs)

        def _generate(self, name, params, **kwargs):
            result = super()._generate(name, params, **kwargs)
            result["parametrization"]["ui_name"] = result["parametrization"]["ui_name"].upper()
            return result

    button = RunButton("Run", flex=20)
    assert isinstance(button, p.ActionButton) and button._method == "run"
    state = button._generate("run", Munch(), **CTX)["parametrization"]
    assert (state["ui_name"], state["flex"], state["visible"]) == ("RUN", 20, True)


# ---- chat ----------------------------------------------------------------------------------------


def test_chat_description_and_state():
    chat = p.Chat("Ask", "answer", first_message="Hello!", placeholder="Your question", flex=60, visible=False)
    assert (chat.first_message, chat.placeholder) == ("Hello!", "Your question")
    expected = button_description(
        "chat", "Ask", "answer", "chat-button", True, flex=60, first_message="Hello!", placeholder="Your question",
    )
    assert same_document(chat._generate_entity_type("chat"), expected)
    state = chat._generate("chat", Munch(), **CTX)
    assert same_document(state, {"parametrization": {**expected, "visible": False}, "callback_exceptions": []})


def test_chat_from_label_and_method_alone():
    description = p.Chat("Ask", "answer")._generate_entity_type("ask")
    assert list(description)[-2:] == ["first_message", "placeholder"]
    assert (description["first_message"], description["placeholder"], description["description"],
            description["longpoll"], description["flex"]) == (None, None, None, True, None)
    assert "interaction" not in description


# The client's `_get_conversation` comes with the REST client's chat requests.
needs_conversations = pytest.mark.skipif(not hasattr(API, "_get_conversation"),
                                         reason="API._get_conversation not there yet")


@needs_conversations
def test_chat_codec_round_trip_sends_nothing(platform):
    api = API()
    conversation = p.Chat._deserialize_param(17, workspace_id=3, entity_id=5, api=api)
    assert isinstance(conversation, ChatConversation)
    assert conversation._api is api and conversation._latest_exchange_id == 17
    assert p.Chat._serialize_param(conversation) == 17
    assert platform.log == []


@needs_conversations
def test_chat_codec_builds_a_client_in_a_job(platform):
    conversation = p.Chat._deserialize_param(8, workspace_id=1, entity_id=10)
    assert isinstance(conversation._api, API) and conversation._latest_exchange_id == 8
    assert platform.log == []


@pytest.mark.parametrize(
    "value, ids, error, message",
    [
        (True, dict(workspace_id=3, entity_id=5), TypeError, "Chat cannot be instantiated from a non-integer source id."),
        (17.0, dict(workspace_id=3, entity_id=5), TypeError, "non-integer"),
        (17, {}, ValueError, "`workspace_id` is required if API is initiated outside of a QUENYX app."),
        (17, dict(workspace_id=3, entity_id=0), ValueError,
         "`entity_id` is required if API is initiated outside of a QUENYX app."),
    ],
)
def test_chat_decoder_refuses(value, ids, error, message):
    with pytest.raises(error) as raised:
        p.Chat._deserialize_param(value, **ids)
    assert message in str(raised.value)


def test_chat_decoder_takes_none_and_no_other_keyword():
    assert p.Chat._deserialize_param(None) is None
    with pytest.raises(TypeError):
        p.Chat._deserialize_param(1, workspace_id=1, entity_id=1, other=2)
    assert p._FIELD_TYPE_MAPPING["chat-button"] is p.Chat
