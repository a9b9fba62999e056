// The resource objects that the client builds from the platform's answers.
#include "module.h"

namespace corvane {
namespace {

const qx::Name N__api("_api"), N__workspace_id("_workspace_id"), N__source_id("_source_id"),
    N__origin_id("_origin_id"), N__operations("_operations"), N__resolved("_resolved"),
    N__entity_id("_entity_id"), N__latest_exchange_id("_latest_exchange_id");

// Arguments come by position in the order of the signature in init_resources, with self at 0. The
// optional `api` is last there, hence a[3].
py::object FileResource_init(qx::Args a) {
    a[0].attr(N__api) = a[3];
    a[0].attr(N__workspace_id) = a[1];
    a[0].attr(N__source_id) = a[2];
    return {};
}

py::object Entity_init(qx::Args a) {
    // The exact check refuses subclasses of int too, so True raises TypeError as "12" does. It
    // comes first, so nothing is stored for a refused id.
    if (!PyLong_CheckExact(a[3].ptr()))
        throw py::type_error("Incorrect entity id '" + qx::str(a[3]) + "' (must be integer)");
    a[0].attr(N__api) = a[1];
    a[0].attr(N__workspace_id) = a[2];
    a[0].attr(N__origin_id) = a[3];
    a[0].attr(N__operations) = a[4];
    a[0].attr(N__resolved) = a[5];
    return {};
}

// The * in the signature takes no place among the arguments: `api` is a[1].
py::object ChatConversation_init(qx::Args a) {
    a[0].attr(N__api) = a[1];
    a[0].attr(N__workspace_id) = a[2];
    a[0].attr(N__entity_id) = a[3];
    a[0].attr(N__latest_exchange_id) = a[4];
    return {};
}

}  // namespace

// The signature texts fix the indexes used in the constructors above, so moving a parameter here
// means renumbering there.
void init_resources(py::module_& m) {
    qx::Class file_resource(m, "FileResource");
    file_resource.def({"__init__", "(self, workspace_id: int, source_id: int, api: _API = None) -> None",
                       FileResource_init});
    file_resource.build();

    qx::Class entity(m, "Entity");
    entity.def({"__init__",
                "(self, api: _API, workspace_id: int, origin_id: int, operations: List[Tuple[str, bool]], "
                "resolved: Optional[_ResolvedEntity] = None) -> None",
                Entity_init});
    entity.build();

    qx::Class chat(m, "ChatConversation");
    chat.def({"__init__", "(self, *, api: _API, workspace_id: int, entity_id: int, latest_exchange_id: int) -> None",
              ChatConversation_init});
    chat.build();
}

}  // namespace corvane
