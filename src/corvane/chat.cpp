// Chat conversations: the value of a chat field of the input form.
#include "module.h"

namespace corvane {
namespace {

const qx::Name N__entity_id("_entity_id"), N__latest_exchange_id("_latest_exchange_id");

py::object ChatConversation_init(qx::Args a) {
    store(a, 1, {&N__api, &N__workspace_id, &N__entity_id, &N__latest_exchange_id});
    return {};
}

}  // namespace

void init_chat(py::module_& m) {
    qx::Class chat(m, "ChatConversation");
    chat.doc("::version(v14.21.0)\n\nThe conversation of a chat field.\n\n"
             "Do not instantiate this class directly, it is created by the API.")
        .def({"__init__",
              "(self, *, api: _API, workspace_id: int, entity_id: int, latest_exchange_id: int) -> None",
              ChatConversation_init});
    chat.build();
}

}  // namespace corvane
