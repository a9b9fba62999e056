// The groups of definitions of module `corvane`, each in its own file, and what they share;
// module.cpp runs them in module order.
#pragma once

#include "guard.h"
#include "qx.h"

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>
#include "qx_signatures.h"

namespace corvane {
namespace py = pybind11;

void init_cache(qx::Module& m);       // _serialize_target, _memoize, _iter_paginated_response   cache.cpp
void init_records(qx::Module& m);     // FileResource, _FileResource, User, Label, App, AppVersion,
                                      // EntityType                                          records.cpp
void init_entities(qx::Module& m);    // _ResolvedEntity, EntityRevision, Entity             entity.cpp
void init_workspaces(qx::Module& m);  // Workspace                                           workspaces.cpp
void init_lists(qx::Module& m);       // EntityList, EntityRevisionList, EntityTypeList,
                                      // WorkspaceList                                       lists.cpp
void init_jobs(qx::Module& m);        // Job                                                 job.cpp
void init_chat(qx::Module& m);        // _ConversationExchange, ChatConversation             chat.cpp
void init_client(qx::Module& m);      // _API, API                                           client.cpp

// ---- shared by the files of the module ----------------------------------------------------

// The module's globals, read at call time.
extern qx::Namespace ns;

// The documentation of the `privileged` parameter, appended to every method that takes it.
extern const char* const PRIVILEGED_PARAM_DESCRIPTION;
// `head` + the privileged description + a line feed (or `tail` in its place).
std::string with_privileged_doc(const std::string& head, const char* tail = "\n");

// The bare `raise InternalError`.
[[noreturn]] void raise_internal_error();

// `f(**kwargs)`, the keywords given as (name, value) pairs in order.
struct Keyword {
    const qx::Name& name;
    py::handle value;
};
py::dict keywords(std::initializer_list<Keyword> items);
py::object call(py::handle f, std::initializer_list<Keyword> items);

// `f(*args, **first, **second)`, with CPython's TypeError when a keyword is in both mappings.
py::object call_merged(py::handle f, py::handle args, py::handle first, py::handle second);

using qx::truthy;

// `_memoize(fun)`: the wrapper that answers the method's calls from the answer cache.
py::object memoize(py::handle fun);

// ---- requests of the client (client.cpp) ----

enum class Session { plain, retrying };
// `_Context.<session>.<method>(url, headers=self._headers, **kwargs, timeout=_REQUEST_TIMEOUT)`;
// `kwargs` may bring headers of its own instead.
py::object send(py::handle self, Session session, const qx::Name& method, const std::string& url, py::dict kwargs);
long status_of(py::handle response);
// host + "workspaces/" + workspace + "/" + collection + "/" + id + "/" + tail, each id one path segment.
std::string workspace_url(py::handle self, py::handle workspace_id, const char* collection, py::handle id,
                          const char* tail = "");
// The id as one path segment (qx::path_segment): percent-encoded; ValueError, before anything is
// sent, for an id that is empty or made of dots only.
std::string segment(py::handle id);
// `workspace_id` if truthy, else the running job's; ValueError when neither is set.
py::object workspace_or_context(py::handle workspace_id);
// ValueError when `privileged` is truthy and the client's token is no app token.
void check_privileged(py::handle self, py::handle privileged);

// Bodies of the `_API` methods on files (files.cpp).
QX_SIGNATURE(APIGetEntityFileParams,
             "(self, entity_id: int, *, privileged: bool = False, "
             "workspace_id: int = None) -> File");
py::object API_get_entity_file(const APIGetEntityFileParams& p);
QX_SIGNATURE(APIGenerateTemporaryFileUrlsParams,
             "(self, file_name: str = '', "
             "view_type: Optional[str] = None) -> Tuple[str, dict, str]");
py::object API_generate_temporary_file_urls(const APIGenerateTemporaryFileUrlsParams& p);
QX_SIGNATURE(APIUploadTemporaryFileParams,
             "(self, file: BinaryIO, file_name: str = '', "
             "view_type: Optional[str] = None) -> str");
py::object API_upload_temporary_file(const APIUploadTemporaryFileParams& p);
QX_PARAMS(APIGetFileResourceParams, self, workspace_id, source_id);
py::object API_get_file_resource(const APIGetFileResourceParams& p);
QX_SIGNATURE(APIGetFileBySourceIdParams, "(self, *, workspace_id: int, source_id: int) -> File");
py::object API_get_file_by_source_id(const APIGetFileBySourceIdParams& p);

// ---- objects of the kit's classes made directly (entity.cpp) ----

// A class of the module as the kit made it, for the routes that make its objects without calling
// it, taken while calling it would run only the kit's own code: the module's name still bound to
// it, its creation and `__init__` (and the class method named, if any) the kit's as made, a plain
// `type` as its metaclass, and no class attribute and no `__setattr__` or `__getattribute__` of
// its own in the way of the attributes that `__init__` stores (`stored`, a table that lives as
// long as the process).
class KitClass {
  public:
    void keep(py::handle cls, const qx::Name& global, std::span<const qx::Name* const> stored,
              const qx::Name* method = nullptr);
    bool unchanged() const;
    // What calling the class does while unchanged: a new object with `values` stored, in order,
    // under the names that `__init__` stores.
    py::object make(std::initializer_list<py::handle> values) const;
    PyTypeObject* type() const { return type_; }

  private:
    PyTypeObject* type_ = nullptr;
    qx::Own global_, init_, method_;  // the module's name of the class; its own `__init__` and method
    std::span<const qx::Name* const> stored_;
};
extern KitClass EntityType_kit;  // records.cpp
// What a constructor of such a class does: `values` stored under `names`, in order.
void store(py::handle self, std::span<const qx::Name* const> names, std::initializer_list<py::handle> values);

// The objects of one page of entities, as `[_ResolvedEntity.from_json(item, api=api,
// workspace_id=workspace_id) for item in items]` and `[Entity._from_resolved(r,
// workspace_id=workspace_id) for r in resolved]` give them (listing.cpp, lists.cpp).
py::list resolved_entities(py::handle items, py::handle api, py::handle workspace_id);
// The same page, (count, resolved entities), made straight from the body of the session's answer
// while the classes are the kit's and the body is JSON of the common shape (page_json.h) that the
// session reads as UTF-8; an empty object where the answer takes `response.json()` and the calls.
// (The workspace id goes only to the decoders of params and summaries, which such pages lack.)
py::object page_from_body(py::handle response, py::handle api);
py::list entities_of(py::handle resolved, py::handle workspace_id);

// The answer of a paged request: (its "count", [build(item) for item in its "results"]).
py::object page(py::handle response, const std::function<py::object(py::handle)>& build);
// `count, items = answer`, with the errors of Python's unpacking.
std::pair<py::object, py::object> unpack_pair(py::handle answer);
// The first item of `iterable` for which `match` holds, or an empty object.
py::object first_match(py::handle iterable, const std::function<bool(py::handle)>& match);
// `a == b` on the listed attributes, as `a.x == b.x and a.y == b.y`: the first result that is not
// true, else the last.
py::object equal_attributes(py::handle a, py::handle b, std::initializer_list<const qx::Name*> names);
// `dict(mapping)`: a new dictionary, also when `mapping` is one.
py::dict dict_copy(py::handle mapping);
// `a == b` as Python's truth value of the comparison.
using qx::equal;

// Bodies of the `_API` methods on workspaces and apps (workspaces.cpp).
QX_SIGNATURE(APIGetWorkspacesParams,
             "(self, *, app_name: Optional[str] = None, "
             "include_archived: bool = False) -> WorkspaceList");
py::object API_get_workspaces(const APIGetWorkspacesParams& p);
QX_SIGNATURE(APIGetWorkspaceParams, "(self, id_: int) -> Workspace");
py::object API_get_workspace(const APIGetWorkspaceParams& p);
QX_PARAMS(APIRequestAppsParams, self, limit, offset, search);
py::object API_request_apps(const APIRequestAppsParams& p);
QX_PARAMS(APIRequestWorkspaceParams, self, workspace_id);
py::object API_request_workspace(const APIRequestWorkspaceParams& p);
QX_PARAMS(APIRequestWorkspacesParams, self, limit, offset, include_archived, app_name);
py::object API_request_workspaces(const APIRequestWorkspacesParams& p);
QX_SIGNATURE(APIRequestAppIdParams, "(self, app_name: str) -> int");
py::object API_request_app_id(const APIRequestAppIdParams& p);

// Bodies of the `_API` methods on entity lists, entity types, revisions and upload URLs (listing.cpp).
QX_SIGNATURE(APIGetEntityTypeParams, "(self, id_: int, *, workspace_id: int = None) -> EntityType");
py::object API_get_entity_type(const APIGetEntityTypeParams& p);
QX_SIGNATURE(APIGetEntityTypesParams, "(self, *, workspace_id: int = None) -> EntityTypeList");
py::object API_get_entity_types(const APIGetEntityTypesParams& p);
QX_SIGNATURE(APIGetRootEntitiesParams,
             "(self, *, include_params: bool = True, entity_type_names: List[str] = None, "
             "privileged: bool = False, workspace_id: int = None) -> EntityList");
py::object API_get_root_entities(const APIGetRootEntitiesParams& p);
QX_SIGNATURE(RelatedListParams,
             "(self, entity_id: int, *, include_params: bool = True, "
             "entity_type_names: List[str] = None, privileged: bool = False, "
             "workspace_id: int = None) -> EntityList");
py::object API_get_entity_children(const RelatedListParams& p);
py::object API_get_entity_siblings(const RelatedListParams& p);
QX_SIGNATURE(APIGetEntityRevisionsParams,
             "(self, entity_id: int, *, privileged: bool = False, "
             "workspace_id: int = None) -> EntityRevisionList");
py::object API_get_entity_revisions(const APIGetEntityRevisionsParams& p);
QX_SIGNATURE(APIGetEntitiesByTypeParams,
             "(self, entity_type_name: str, *, include_params: bool = True, "
             "privileged: bool = False, workspace_id: int = None) -> EntityList");
py::object API_get_entities_by_type(const APIGetEntitiesByTypeParams& p);
QX_SIGNATURE(APIGenerateUploadUrlParams,
             "(self, entity_type_name: str, *, privileged: bool = False, "
             "workspace_id: int = None) -> dict");
py::object API_generate_upload_url(const APIGenerateUploadUrlParams& p);
QX_PARAMS(APIRequestEntityTypeParams, self, workspace_id, entity_type_id);
py::object API_request_entity_type(const APIRequestEntityTypeParams& p);
QX_PARAMS(RelatedEntitiesParams, self, workspace_id, entity_id, entity_type_names, include_params, privileged, limit,
          offset);
py::object API_request_children_entities(const RelatedEntitiesParams& p);
py::object API_request_sibling_entities(const RelatedEntitiesParams& p);
QX_PARAMS(APIRequestRootEntitiesParams, self, workspace_id, entity_type_names, include_params, privileged, limit,
          offset);
py::object API_request_root_entities(const APIRequestRootEntitiesParams& p);
QX_PARAMS(APIRequestEntityRevisionsParams, self, workspace_id, entity_id, include_params, privileged, limit, offset);
py::object API_request_entity_revisions(const APIRequestEntityRevisionsParams& p);
QX_PARAMS(APIRequestEntityTypesParams, self, workspace_id, limit, offset);
py::object API_request_entity_types(const APIRequestEntityTypesParams& p);
QX_SIGNATURE(APIRequestEntityTypeIdParams, "(self, workspace_id: int, entity_type_name: str) -> int");
py::object API_request_entity_type_id(const APIRequestEntityTypeIdParams& p);
QX_PARAMS(APIRequestEntitiesByTypeParams, self, workspace_id, entity_type_id, include_params, privileged, limit,
          offset);
py::object API_request_entities_by_type(const APIRequestEntitiesByTypeParams& p);

// Bodies of the entity writes (writes.cpp).
QX_SIGNATURE(APICreateChildEntityParams,
             "(self, parent_entity_id: int, entity_type_name: str, name: str, *, "
             "params: Union[dict, Munch] = None, privileged: bool = False, "
             "workspace_id: int = None, **kwargs) -> Entity");
py::object API_create_child_entity(const APICreateChildEntityParams& p);
QX_SIGNATURE(APIDeleteEntityParams,
             "(self, entity_id: int, *, privileged: bool = False, "
             "workspace_id: int = None) -> None");
py::object API_delete_entity(const APIDeleteEntityParams& p);
QX_SIGNATURE(APISetEntityParamsParams,
             "(self, entity_id: int, params: Union[dict, Munch], *, "
             "privileged: bool = False, workspace_id: int = None) -> Entity");
py::object API_set_entity_params(const APISetEntityParamsParams& p);
QX_SIGNATURE(APIRenameEntityParams,
             "(self, entity_id: int, name: str, *, privileged: bool = False, "
             "workspace_id: int = None) -> Entity");
py::object API_rename_entity(const APIRenameEntityParams& p);

// Bodies of the computation jobs (job.cpp).
QX_SIGNATURE(APIEntityComputeParams,
             "(self, *, workspace_id: int, entity_id: int, method_name: str, "
             "params: Union[dict, Munch], timeout: int = None) -> dict");
py::object API_entity_compute(const APIEntityComputeParams& p);
QX_SIGNATURE(APICreateEntityJobParams,
             "(self, workspace_id: int, entity_id: int, method_name: str, "
             "params: Union[dict, Munch], timeout: int = None) -> Job");
py::object API_create_entity_job(const APICreateEntityJobParams& p);
QX_SIGNATURE(APIGetJobParams, "(self, job_id: int) -> dict");
py::object API_get_job(const APIGetJobParams& p);

// Bodies of the chat-field exchanges (chat.cpp).
QX_SIGNATURE(APIGetConversationParams,
             "(self, latest_exchange_id: int, *, workspace_id: int = None, "
             "entity_id: int = None) -> ChatConversation");
py::object API_get_conversation(const APIGetConversationParams& p);
QX_PARAMS(APIListConversationExchangesParams, self, workspace_id, entity_id, limit, offset, latest_exchange_id);
py::object API_list_conversation_exchanges(const APIListConversationExchangesParams& p);
QX_SIGNATURE(APIUpdateConversationExchangeParams,
             "(self, message: str, *, workspace_id: int, entity_id: int, "
             "exchange_id: int) -> None");
py::object API_update_conversation_exchange(const APIUpdateConversationExchangeParams& p);

// A function of the form module `parametrization`, imported when first needed.
py::object parametrization(const char* name);

}  // namespace corvane
