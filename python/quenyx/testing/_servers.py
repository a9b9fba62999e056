"""Stand-ins of the platform's services on 127.0.0.1, for an app's tests."""

import base64
import dataclasses
import functools
import json
import os
import re
from collections.abc import Callable, Iterable, Mapping, Sequence
from typing import Any, Optional, Self, Union
from urllib.parse import quote, unquote

try:
    from pytest_httpserver import HTTPServer
    from werkzeug import Request, Response
    from werkzeug.serving import WSGIRequestHandler
except ImportError:  # pragma: no cover - depends on the environment
    # The missing module shows as the context; an `as` name would be the module's to type checkers.
    raise ImportError("quenyx.testing's servers need pytest-httpserver: pip install 'quenyx[testing]'")

from quenyx.core import _Context

from . import _notes

_JSON = "application/json"
_NO_HANDLER = b"No handler found for request"  # pytest-httpserver's answer to a request it has no handler for


def _answer(body: Any, status: int = 200) -> Response:
    return Response(json.dumps(body), status, content_type=_JSON)


class _Noted(Response):
    """The answer to a request that a service could not answer as the test set it up, with the
    ``note`` on what the test lacks (read from the server's log): 500 with the note, or the
    service's own error answer (``body``, ``status``)."""

    def __init__(self, note: str, body: Any = None, status: int = 500) -> None:
        super().__init__(json.dumps({"detail": _notes.PREFIX + note} if body is None else body), status,
                         content_type=_JSON)
        self.note = note


class _QuietRequests(WSGIRequestHandler):
    """werkzeug's request handler without the access-log line of every request (its errors are
    still logged)."""

    def log_request(self, code: Union[int, str] = "-", size: Union[int, str] = "-") -> None:
        pass


class _Loopback(HTTPServer):
    """pytest-httpserver's server on 127.0.0.1, quiet: a test run prints nothing per request."""

    def __init__(self) -> None:
        super().__init__(host="127.0.0.1")

    def start(self) -> None:
        super().start()
        assert self.server is not None
        self.server.RequestHandlerClass = _QuietRequests  # before any request: the caller has sent none yet


# An add-on job's answer: its result, its error, or a callable of (body, storage) that gives either.
_AddonAnswer = Union[dict[str, Any], "AddonError",
                     Callable[[dict[str, Any], "TemporaryStorage"], Union[dict[str, Any], "AddonError"]]]

# The platforms entered and not yet left, innermost last: the notes on an error read them.
_ENTERED: list["Platform"] = []


def _page(request: Request, items: Sequence[Any]) -> Response:
    """A page of a list answer, cut by the request's "offset" and "limit"."""
    offset = int(request.args.get("offset", 0))
    limit = request.args.get("limit")
    end = None if limit is None else offset + int(limit)
    return _answer({"count": len(items), "results": items[offset:end]})


class Platform:
    """The platform as a running job of an app sees it, on a loopback HTTP server.

    Entering it (``with Platform(...) as platform``) starts the server, points the kit's REST
    client at it (``QUENYX_API_ENDPOINT``) and sets the job's context: its token, workspace and
    entity. Leaving it restores both and stops the server. Given ``server`` (a started
    pytest-httpserver ``HTTPServer``, as the pytest fixtures do), it serves there instead.

    The REST interface answers from the data it is seeded with, plain dicts as the platform
    holds them:

    - ``workspaces``: {"id", "name", ...}; the other members of the platform's answer get
      neutral values ("description" "", "visibility" "INTERNAL", no app, no labels, ...).
    - ``entity_types``: {"id", "class_name"} and optionally "form", the app's
      ``Parametrization`` subclass whose fields give the stored parameters' types.
    - ``entities``: {"id", "name", "entity_type"} and optionally "workspace" (default: the job's),
      "parent" (an entity id; none for a root entity), "params" (the parameter set, app values
      such as ``Color`` allowed), "summary", "file" (bytes of a file entity).
    - ``files``: {"id", "filename", "content"} and optionally "scope", "entity_id": the file
      manager's files, by source id.
    - ``computations``: {method name: result}: the result of a computation job
      (``API().entity_compute``) by the method it runs, or a callable of the job's creation body
      that gives it: the job's result (a dict keyed by result type, such as {"data": ...}), or a
      failed job's state {"status": "failed", "error": {"type": name, "message": text}} (or
      {"status": "cancelled"}).

    Reads, lists (paged), children, parents, siblings, entities by type, creation, new params,
    renaming and deletion answer as the platform does; what was created or changed stays for the
    later requests. ``requests`` lists what the server received.

    An error that leaves the ``with`` block (or a test, with the pytest plugin) gets a note for
    every request the platform had no answer for during the failing call, naming what the test
    lacks: a worker queue, the temporary storage, an add-on answer, a seeded record. An error that
    leaves ``evaluate``, ``run_view`` or ``run_button`` is noted with what that call met; for the
    test's own code the failing call is what ran since the block or the test began, since the end
    of the last such call, or since the test last set up a service (``install()``, :meth:`seed`,
    :meth:`storage`, :meth:`addon`).
    """

    def __init__(self, *, server: Optional[HTTPServer] = None, token: str = "job-token", workspace_id: int = 1,
                 entity_id: Optional[int] = None, workspaces: Iterable[Mapping[str, Any]] = (),
                 entity_types: Iterable[Mapping[str, Any]] = (), entities: Iterable[Mapping[str, Any]] = (),
                 files: Iterable[Mapping[str, Any]] = (), computations: Optional[Mapping[str, Any]] = None) -> None:
        self._server = server
        self._own_server = server is None
        self._token, self._workspace_id, self._entity_id = token, workspace_id, entity_id
        self._workspaces: dict[Any, dict[str, Any]] = {}
        self._entity_types: dict[Any, dict[str, Any]] = {}
        self._entities: dict[Any, dict[str, Any]] = {}
        self._files: dict[Any, dict[str, Any]] = {}
        self._computations: dict[str, Any] = {}
        self._jobs: list[dict[str, Any]] = []
        self._seed_given = functools.partial(self.seed, workspaces=workspaces, entity_types=entity_types,
                                             entities=entities, files=files, computations=computations)
        self._routes = False
        self._storage: Optional[TemporaryStorage] = None
        self._services: list[_Service] = []
        self._saved: Optional[tuple[Any, ...]] = None
        # Where the server's log stood when the test's code last moved on (_notes.move_on): the
        # requests after it belong to the code that runs now.
        self._since: tuple[list[Any], int] = ([], 0)

    # --- lifetime ------------------------------------------------------------------------------

    def __enter__(self) -> Self:
        if self._own_server:
            self._server = _Loopback()
            self._server.start()
        self._saved = (os.environ.get("QUENYX_API_ENDPOINT"), _Context.job_token, _Context.workspace_id,
                       _Context.entity_id)
        os.environ["QUENYX_API_ENDPOINT"] = self.url
        _Context.job_token, _Context.workspace_id, _Context.entity_id = self.token, self.workspace_id, self.entity_id
        # Answers of another platform must not be served from the client's cache.
        _Context.api_local_cache.clear()
        _ENTERED.append(self)
        _notes.move_on()
        self._seed_given()
        return self

    def __exit__(self, *exc_info: Any) -> None:
        if isinstance(exc_info[1], Exception):
            _notes.explain(exc_info[1])
        if self in _ENTERED:
            _ENTERED.remove(self)
        _notes.move_on()  # what ran in the block is an earlier call for the code after it
        assert self._saved is not None
        endpoint, _Context.job_token, _Context.workspace_id, _Context.entity_id = self._saved
        if endpoint is None:
            os.environ.pop("QUENYX_API_ENDPOINT", None)
        else:
            os.environ["QUENYX_API_ENDPOINT"] = endpoint
        _Context.api_local_cache.clear()
        for received, _ in self.server.log:
            received.close()  # the temporary files of uploads
        if self._own_server:
            self.server.clear()
            self.server.stop()
        self._routes, self._storage = False, None  # the server's answers are gone with it
        self._services = []

    @property
    def server(self) -> HTTPServer:
        """The loopback server (pytest-httpserver's ``HTTPServer``), for answers of your own."""
        if self._server is None:
            raise RuntimeError("the platform has no server before it is entered (with Platform() as platform)")
        return self._server

    @property
    def url(self) -> str:
        """The base URL of the REST interface."""
        return self.server.url_for("/api/")

    @property
    def requests(self) -> list[Request]:
        """The requests the server received, in order (werkzeug ``Request`` objects)."""
        return [request for request, _ in self.server.log]

    @property
    def token(self) -> str:
        """The job's token."""
        return self._token

    @property
    def workspace_id(self) -> int:
        """The job's workspace."""
        return self._workspace_id

    @property
    def entity_id(self) -> Optional[int]:
        """The job's entity (None: none)."""
        return self._entity_id

    @property
    def workspaces(self) -> dict[Any, dict[str, Any]]:
        """The workspaces by id, as the platform answers them."""
        return self._workspaces

    @property
    def entity_types(self) -> dict[Any, dict[str, Any]]:
        """The entity types by id, as seeded."""
        return self._entity_types

    @property
    def entities(self) -> dict[Any, dict[str, Any]]:
        """The entities by id, with what the app created or changed."""
        return self._entities

    @property
    def files(self) -> dict[Any, dict[str, Any]]:
        """The file manager's files by source id."""
        return self._files

    @property
    def computations(self) -> dict[str, Any]:
        """The results of the computation jobs by method name."""
        return self._computations

    @property
    def jobs(self) -> list[dict[str, Any]]:
        """The creation body of every computation job, in order."""
        return self._jobs

    # --- the other services --------------------------------------------------------------------

    def worker(self, queue: str, job_id: int = 7) -> "WorkerQueue":
        """The worker job service of one queue: see :class:`WorkerQueue`."""
        return WorkerQueue(queue, job_id, platform=self)

    def storage(self) -> "TemporaryStorage":
        """The temporary file storage (one per platform): see :class:`TemporaryStorage`."""
        if self._storage is None:
            self._storage = TemporaryStorage(self).install()
        return self._storage

    def addon(self, answers: Optional[Mapping[str, _AddonAnswer]] = None) -> "AddonService":
        """The add-on job service, which shares :meth:`storage`: see :class:`AddonService`."""
        return AddonService(self, answers, self.storage()).install()

    # --- what it could not answer --------------------------------------------------------------

    def _position(self) -> tuple[list[Any], int]:
        """Where the server's log stands: the log (which ``clear_log`` replaces) and its length."""
        log = self.server.log
        return log, len(log)

    def _notes(self, since: tuple[list[Any], int]) -> list[str]:
        """Notes on the requests after ``since`` (a :meth:`_position`) that the server had no answer
        for, or that a service answered with a note (:class:`_Noted`), in order, each once."""
        log, start = since
        received = self.server.log
        notes: list[str] = []
        for request, response in received[start:] if received is log else list(received):
            if isinstance(response, _Noted):
                note = response.note
            elif (response.status_code == self.server.no_handler_status_code
                    and response.get_data().startswith(_NO_HANDLER)):
                note = self._unanswered(request.method, request.path)
            else:
                continue
            if note not in notes:
                notes.append(note)
        return notes

    def _unanswered(self, method: str, path: str) -> str:
        job = re.fullmatch(r"/api/jobs/([^/]+)/", path)
        if method == "POST" and job:
            queue = unquote(job[1])
            queues = [service.queue for service in self._services if isinstance(service, WorkerQueue)]
            installed = f"its queues: {', '.join(map(repr, queues))}" if queues else "it has no queue installed"
            return (f"the platform stand-in has no worker queue {queue!r} ({installed}): install it with "
                    f"quenyx_worker({queue!r}).install(), or platform.worker({queue!r}).install()")
        if path == "/api/storage/temporary_file/":
            return ("the platform stand-in has no temporary storage, to which the kit uploads the files of a view's "
                    "result (geometry, web pages, PDF, IFC) and the documents of add-on jobs: ask for the "
                    "quenyx_storage fixture, or call platform.storage()")
        if path.startswith("/api/addons/"):
            kind = path[len("/api/addons/"):]
            return (f"the platform stand-in has no add-on service for the job {kind!r}: ask for the quenyx_addon "
                    f"fixture and set quenyx_addon.answers[{kind!r}], or call platform.addon({{{kind!r}: ...}})")
        return (f"the platform stand-in has no answer for {method} {path}: seed it (platform.seed(...)) or answer "
                f"it on the server (quenyx_server.expect_request)")

    # --- REST ----------------------------------------------------------------------------------

    def seed(self, *, workspaces: Iterable[Mapping[str, Any]] = (), entity_types: Iterable[Mapping[str, Any]] = (),
             entities: Iterable[Mapping[str, Any]] = (), files: Iterable[Mapping[str, Any]] = (),
             computations: Optional[Mapping[str, Any]] = None) -> Self:
        """Adds records to the REST interface (see the class); the first seed makes the server
        answer the REST paths, which it leaves to the caller's own answers until then."""
        self._workspaces.update((ws["id"], _workspace_record(ws)) for ws in workspaces)
        self._entity_types.update((et["id"], dict(et)) for et in entity_types)
        self._entities.update((entity["id"], dict(entity)) for entity in entities)
        self._files.update((file["id"], dict(file)) for file in files)
        self._computations.update(computations or {})
        if not self._routes and (self._workspaces or self._entity_types or self._entities or self._files
                                 or self._computations):
            self._install()
        _notes.move_on()
        return self

    def _install(self) -> None:
        self._routes = True
        ws = r"/api/workspaces/(?P<ws>[^/]+)"
        entity = ws + r"/entities/(?P<id>[^/]+)"
        routes: list[tuple[str, str, Callable[..., Response]]] = [
            ("GET", r"/api/workspaces/", self._workspace_list),
            ("GET", ws + "/", self._workspace),
            ("GET", ws + r"/entity_types/", self._entity_type_list),
            ("GET", ws + r"/entity_types/(?P<type>[^/]+)/", self._entity_type),
            ("GET", ws + r"/entity_types/(?P<type>[^/]+)/entities/", self._entities_by_type),
            ("GET", ws + r"/entities/", self._roots),
            ("GET", entity + "/", self._entity),
            ("PATCH", entity + "/", functools.partial(self._change, field="params", member="properties")),
            ("DELETE", entity + "/", self._delete),
            ("POST", entity + "/rename/", functools.partial(self._change, field="name", member="name")),
            ("GET", entity + "/parent/", self._parent),
            ("GET", entity + "/entities/", self._children),
            ("POST", entity + "/entities/", self._create_child),
            ("GET", entity + "/siblings/", self._siblings),
            ("GET", entity + "/download/", self._entity_download),
            ("GET", r"/temporary/entity-(?P<id>[^/]+)", self._entity_file_content),
            ("POST", entity + "/jobs/", self._create_job),
            ("GET", r"/api/jobs/(?P<job>[^/]+)/", self._job),
            ("GET", ws + r"/files/(?P<source>[^/]+)/", self._file),
            ("GET", ws + r"/files/(?P<source>[^/]+)/download/", self._file_content),
        ]
        for method, pattern, handler in routes:
            regex = re.compile(pattern + r"\Z")  # the server matches a pattern at the start only

            def respond(request: Request, handler: Callable[..., Response] = handler,
                        regex: re.Pattern[str] = regex) -> Response:
                found = regex.fullmatch(request.path)
                assert found is not None  # the server matched it
                return handler(request, **found.groupdict())

            self.server.expect_request(regex, method=method).respond_with_handler(respond)

    def _workspace_list(self, request: Request) -> Response:
        archived = request.args.get("include_archived", "").lower() == "true"
        return _page(request, [ws for ws in self.workspaces.values() if archived or not ws["is_archived"]])

    def _workspace(self, request: Request, ws: str) -> Response:
        found = self.workspaces.get(_int(ws))
        return _answer(found) if found else _answer({"detail": "Not found."}, 404)

    def _entity_type_list(self, request: Request, ws: str) -> Response:
        return _page(request, [_type_record(et) for et in self.entity_types.values()])

    def _entity_type(self, request: Request, ws: str, type: str) -> Response:
        found = self.entity_types.get(_int(type))
        return _answer(_type_record(found)) if found else _answer({"detail": "Not found."}, 404)

    def _in_workspace(self, ws: str) -> list[dict[str, Any]]:
        return [e for e in self.entities.values() if e.get("workspace", self.workspace_id) == _int(ws)]

    def _found(self, ws: str, id: Any) -> Optional[dict[str, Any]]:
        entity = self.entities.get(_int(id))
        return entity if entity is not None and entity.get("workspace", self.workspace_id) == _int(ws) else None

    def _list(self, request: Request, ws: str, entities: list[dict[str, Any]]) -> Response:
        names = request.args.getlist("entity_type")
        if names:
            entities = [e for e in entities if self._type_name(e) in names]
        return _page(request, [self._record(e, request) for e in entities])

    def _roots(self, request: Request, ws: str) -> Response:
        return self._list(request, ws, [e for e in self._in_workspace(ws) if e.get("parent") is None])

    def _entities_by_type(self, request: Request, ws: str, type: str) -> Response:
        return self._list(request, ws, [e for e in self._in_workspace(ws) if e["entity_type"] == _int(type)])

    def _children(self, request: Request, ws: str, id: str) -> Response:
        if self._found(ws, id) is None:
            return _answer({"detail": "Not found."}, 404)
        return self._list(request, ws, [e for e in self._in_workspace(ws) if e.get("parent") == _int(id)])

    def _siblings(self, request: Request, ws: str, id: str) -> Response:
        entity = self._found(ws, id)
        if entity is None:
            return _answer({"detail": "Not found."}, 404)
        return self._list(request, ws, [e for e in self._in_workspace(ws)
                                        if e.get("parent") == entity.get("parent") and e is not entity])

    def _entity(self, request: Request, ws: str, id: str) -> Response:
        entity = self._found(ws, id)
        return _answer(self._record(entity, request)) if entity else _answer({"detail": "Not found."}, 404)

    def _parent(self, request: Request, ws: str, id: str) -> Response:
        entity = self._found(ws, id)
        parent = entity and self._found(ws, entity.get("parent"))
        return _answer(self._record(parent, request)) if parent else _answer({"detail": "Not found."}, 404)

    def _create_child(self, request: Request, ws: str, id: str) -> Response:
        if self._found(ws, id) is None:
            return _answer({"detail": "Not found."}, 404)
        body = json.loads(request.get_data())
        new_id = max(self.entities, default=0) + 1
        self.entities[new_id] = {"id": new_id, "name": body["name"], "entity_type": body["entity_type"],
                                 "workspace": _int(ws), "parent": _int(id), "params": body.get("properties") or {}}
        return _answer(self._record(self.entities[new_id], request))

    def _change(self, request: Request, ws: str, id: str, *, field: str, member: str) -> Response:
        """New params or a new name: the body's ``member`` becomes the entity's ``field``."""
        entity = self._found(ws, id)
        if entity is None:
            return _answer({"detail": "Not found."}, 404)
        entity[field] = json.loads(request.get_data())[member]
        return _answer(self._record(entity, request))

    def _delete(self, request: Request, ws: str, id: str) -> Response:
        entity = self._found(ws, id)
        if entity is None:
            return _answer({"detail": "Not found."}, 404)
        del self.entities[entity["id"]]
        return Response("", 204)

    def _entity_download(self, request: Request, ws: str, id: str) -> Response:
        entity = self._found(ws, id)
        if entity is None or entity.get("file") is None:
            return _answer({"detail": "Not found."}, 404)
        return _answer({"temporary_download_url": self.server.url_for(f"/temporary/entity-{entity['id']}")})

    def _entity_file_content(self, request: Request, id: str) -> Response:
        entity = self.entities.get(_int(id))
        return Response(entity["file"]) if entity and entity.get("file") is not None else Response("", 404)

    def _file(self, request: Request, ws: str, source: str) -> Response:
        file = self.files.get(_int(source))
        if file is None:
            return _answer({"detail": "Not found."}, 404)
        return _answer({"scope": file.get("scope", "workspace"), "entity_id": file.get("entity_id"),
                        "filename": file["filename"]})

    def _file_content(self, request: Request, ws: str, source: str) -> Response:
        file = self.files.get(_int(source))
        return Response(file["content"]) if file else Response("", 404)

    def _create_job(self, request: Request, ws: str, id: str) -> Response:
        body = json.loads(request.get_data())
        self.jobs.append(body)
        if self._found(ws, id) is None or body.get("method_name") not in self.computations:
            return _answer({"detail": f"No computation for {body.get('method_name')!r}"}, 400)
        return _answer({"uid": str(len(self.jobs))}, 201)

    def _job(self, request: Request, job: str) -> Response:
        if not job.isdigit() or not 0 < int(job) <= len(self.jobs):
            return _answer({"detail": "Not found."}, 404)
        body = self.jobs[int(job) - 1]
        outcome = self.computations[body["method_name"]]
        outcome = outcome(body) if callable(outcome) else outcome
        if isinstance(outcome, dict) and outcome.get("status") in ("failed", "cancelled"):
            return _answer(outcome)
        return _answer({"status": "success", "result": outcome})

    # --- records -------------------------------------------------------------------------------

    def _type_name(self, entity: Mapping[str, Any]) -> str:
        name: str = self.entity_types.get(entity["entity_type"], {}).get("class_name", "")
        return name

    def _record(self, entity: Mapping[str, Any], request: Request) -> dict[str, Any]:
        """The entity as the platform answers it, with its params unless the query says otherwise."""
        record = {"id": entity["id"], "name": entity["name"], "entity_type": entity["entity_type"],
                  "entity_type_name": self._type_name(entity)}
        if request.args.get("properties", "true") != "false":
            from quenyx.parametrization import _serialize_params

            from ._calls import _param_types

            record["properties"] = _serialize_params(entity.get("params") or {})
            record["param_types"] = _param_types(self.entity_types.get(entity["entity_type"], {}).get("form"))
        if "summary" in entity:
            record["summary"] = entity["summary"]
        return record


def _int(text: Any) -> Any:
    try:
        return int(text)
    except (TypeError, ValueError):
        return text


def _workspace_record(workspace: Mapping[str, Any]) -> dict[str, Any]:
    record = {"description": "", "visibility": "INTERNAL", "created_at": "2024-01-01T00:00:00Z",
              "updated_at": "2024-01-01T00:00:00Z", "is_archived": False, "app": None, "app_version": None,
              "labels": []}
    record.update(workspace)
    return record


def _type_record(entity_type: Mapping[str, Any]) -> dict[str, Any]:
    return {key: value for key, value in entity_type.items() if key != "form"}


class _Service:
    """A service of a platform: of a :class:`Platform` (or its bare server) when given one; else it
    runs a Platform of its own while it is entered (``with WorkerQueue("python") as queue``)."""

    def __init__(self, platform: Union[Platform, HTTPServer, None]) -> None:
        self._own = platform is None
        self._platform = Platform() if platform is None else platform

    @property
    def server(self) -> HTTPServer:
        """The loopback server the service answers on."""
        platform = self._platform
        return platform.server if isinstance(platform, Platform) else platform

    def __enter__(self) -> Self:
        if self._own:
            self._platform.__enter__()
        return self._entered()

    def __exit__(self, *exc_info: Any) -> None:
        if self._own:
            self._platform.__exit__(*exc_info)

    def _entered(self) -> Self:
        return self.install()

    def install(self) -> Self:
        """Makes the server answer the service's requests."""
        if isinstance(self._platform, Platform) and self not in self._platform._services:
            self._platform._services.append(self)
        _notes.move_on()
        return self


class WorkerQueue(_Service):
    """The worker job service of one queue: creates the job, takes its upload, answers the polls
    and serves the result.

    By default the job succeeds at the first poll with ``result``. Set before :meth:`install`:

    - :meth:`succeed` (``result`` a document, or ``files`` {name: bytes} made into the
      {"files": [...]} document of the script and program workers), :meth:`fail` (the worker
      reports a failure with a message) or :meth:`never` (the job never ends, so the analysis
      reaches its time-out);
    - ``polls``: the answers to the polls in order: a status code (404: not finished), or a
      (status, message) pair of a finished job ("SUCCESS" or a failure). A poll after the last
      answer is answered 500 (the kit then raises its error) and the error gets a note that the
      queue's answers ran out;
    - ``create_status`` and ``create_body`` (a refused creation), ``upload_status``,
      ``result_status``, ``upload_data`` (the form fields that the upload must carry).

    ``uploads`` gives the job content of every upload (bytes), ``requests()`` the method and
    path of every request the server received. Without ``platform`` it runs a :class:`Platform`
    of its own while entered::

        with WorkerQueue("python") as queue:
            queue.succeed(files={"out.txt": b"done"}).install()
            analysis.execute(timeout=60)
    """

    create_status: int = 200
    create_body: Optional[dict[str, Any]] = None
    upload_status: int = 204
    result_status: int = 200

    def __init__(self, queue: str, job_id: int = 7, *, platform: Union[Platform, HTTPServer, None] = None) -> None:
        super().__init__(platform)
        self._queue = queue
        self._job_id = job_id
        self._polls: list[Union[int, tuple[str, Optional[str]]]] = [("SUCCESS", None)]
        self._result: Any = {"files": []}
        self._upload_data: dict[str, Any] = {"key": "abc", "policy": "xyz"}
        self._never = False

    @property
    def queue(self) -> str:
        """The queue's name."""
        return self._queue

    @property
    def job_id(self) -> int:
        """The id of the job that the queue creates."""
        return self._job_id

    @property
    def polls(self) -> list[Union[int, tuple[str, Optional[str]]]]:
        """The answers to the polls, in order (see the class)."""
        return self._polls

    @polls.setter
    def polls(self, answers: list[Union[int, tuple[str, Optional[str]]]]) -> None:
        self._polls = answers

    @property
    def result(self) -> Any:
        """The result document that the queue serves (JSON)."""
        return self._result

    @result.setter
    def result(self, document: Any) -> None:
        self._result = document

    @property
    def upload_data(self) -> dict[str, Any]:
        """The form fields that the job's upload must carry."""
        return self._upload_data

    @upload_data.setter
    def upload_data(self, fields: dict[str, Any]) -> None:
        self._upload_data = fields

    def succeed(self, result: Any = None, *, files: Optional[Mapping[str, bytes]] = None) -> Self:
        """The job succeeds at the first poll with ``result``, or with ``files`` {name: bytes} in the
        {"files": [...]} document of the script and program workers."""
        self._polls = [("SUCCESS", None)]
        if files is not None:
            result = {"files": [{"filename": name, "body": base64.b64encode(content).decode()}
                                for name, content in files.items()]}
        self._result = {"files": []} if result is None else result
        return self

    def fail(self, message: str = "The program failed") -> Self:
        """The worker reports at the first poll that the job failed with ``message``."""
        self._polls = [("FAILED", message)]
        return self

    def never(self) -> Self:
        """The job never ends: every poll is answered "not finished"."""
        self._never = True
        return self

    def _entered(self) -> Self:
        return self  # installed once its answers are set

    def url(self, path: str) -> str:
        """The URL of ``path`` on the server."""
        return self.server.url_for(path)

    # Upload and result share their paths over the queues; the query tells the queue.
    @property
    def upload_url(self) -> str:
        """The URL of the job's upload."""
        return self.url(f"/upload/?queue={quote(self.queue)}")

    @property
    def result_url(self) -> str:
        """The URL of the job's result document."""
        return self.url(f"/result/doc.json?queue={quote(self.queue)}")

    def install(self) -> Self:
        """Makes the server answer the queue's requests with the answers set."""
        job_path = f"/api/jobs/{self.queue}/{self.job_id}"

        def create(request: Request) -> Response:
            if self.create_status != 200:
                return _answer(self.create_body or {}, self.create_status)
            return _answer({"id": self.job_id, "upload_url": self.upload_url, "upload_data": self.upload_data})

        polls = list(self._polls)
        answered = 0

        def poll(request: Request) -> Response:
            nonlocal answered
            if self._never:
                return _answer({}, 404)
            if answered == len(polls):
                return self._ran_out(polls)
            answer = polls[answered]
            answered += 1
            if isinstance(answer, int):
                return _answer({}, answer)
            status, message = answer
            return _answer({"status": status, "message": message, "result_url": self.result_url})

        self.server.expect_request(f"/api/jobs/{self.queue}/", method="POST").respond_with_handler(create)
        queue = {"queue": self.queue}
        self.server.expect_request("/upload/", method="POST", query_string=queue).respond_with_data(
            "", status=self.upload_status)
        self.server.expect_request(f"{job_path}/start/", method="POST").respond_with_data("", status=200)
        self.server.expect_request(job_path, method="GET").respond_with_handler(poll)
        self.server.expect_request("/result/doc.json", method="GET", query_string=queue).respond_with_handler(
            lambda request: _answer(self.result, self.result_status))
        return super().install()

    def _ran_out(self, polls: list[Union[int, tuple[str, Optional[str]]]]) -> Response:
        return _Noted(f"the worker queue {self.queue!r} ran out of answers to polls (polls = {polls!r}) and was "
                      f"polled again: add answers (404 while the job runs, then (\"SUCCESS\", None) or a failure), "
                      f"or call never() for a job that does not end")

    @property
    def uploads(self) -> list[bytes]:
        """The job content of every upload (bytes), in order."""
        contents = []
        for request in self._received("/upload/"):
            # Read from the server's log after the request, and left readable there.
            file = request.files["file"]
            contents.append(file.read())
            file.stream.seek(0)
        return contents

    def requests(self) -> list[tuple[str, str]]:
        """(method, path) of every request the server received."""
        return [(request.method, request.path) for request, _ in self.server.log]

    def request_to(self, path: str) -> Request:
        """The first request of this queue that the server received for ``path``."""
        return next(iter(self._received(path)))

    def _received(self, path: str) -> list[Request]:
        return [request for request, _ in self.server.log
                if request.path == path and request.args.get("queue", self.queue) == self.queue]


class TemporaryStorage(_Service):
    """The platform's temporary file storage.

    Every reservation gets slot n (1, 2, ...): upload URL /upload/slot-n with the form field
    "key" = "k-n", download URL :meth:`download_url` (n), which serves what was uploaded there.
    ``slots`` holds, per slot, the reservation's JSON body and query string, and the form fields
    and file content of its upload (None before). Without ``platform`` it serves on a
    :class:`Platform` of its own while entered.
    """

    def __init__(self, platform: Union[Platform, HTTPServer, None] = None) -> None:
        super().__init__(platform)
        self._slots: list[dict[str, Any]] = []

    @property
    def slots(self) -> list[dict[str, Any]]:
        """Per slot: {"body", "query", "form", "content"} (see the class)."""
        return self._slots

    def install(self) -> Self:
        """Makes the server answer reservations, uploads and downloads."""

        def reserve(request: Request) -> Response:
            self._slots.append({"body": json.loads(request.get_data()), "query": request.query_string,
                                "form": None, "content": None})
            n = len(self._slots)
            return _answer({"temporary_upload_url": self.server.url_for(f"/upload/slot-{n}"),
                            "temporary_upload_kwargs": {"data": {"key": f"k-{n}"}},
                            "temporary_download_url": self.download_url(n)})

        def upload(request: Request) -> Response:
            slot = self.slot(request.path)
            slot["form"] = request.form.to_dict()
            slot["content"] = request.files["file"].read()
            return Response("", 204)

        def download(request: Request) -> Response:
            content = self.slot(request.path)["content"]
            return Response("not here", 404) if content is None else Response(content, 200)

        self.server.expect_request("/api/storage/temporary_file/", method="POST").respond_with_handler(reserve)
        self.server.expect_request(re.compile(r"/upload/slot-\d+"), method="POST").respond_with_handler(upload)
        self.server.expect_request(re.compile(r"/download/slot-\d+"), method="GET").respond_with_handler(download)
        return super().install()

    def download_url(self, n: int) -> str:
        """The download URL of slot n (from 1)."""
        return self.server.url_for(f"/download/slot-{n}")

    def slot(self, url: str) -> dict[str, Any]:
        """The slot of an upload or download URL."""
        return self._slots[int(url.rsplit("-", 1)[1]) - 1]

    def content(self, url: str) -> Optional[bytes]:
        """What was uploaded to the slot of a URL."""
        content: Optional[bytes] = self.slot(url)["content"]
        return content

    def write(self, download_url: str, content: bytes) -> None:
        """Puts content into a reserved slot, as a service that uploads its result there does."""
        self.slot(download_url)["content"] = content

    @property
    def uploads(self) -> list[Optional[bytes]]:
        """The content of every slot, in order of reservation (None where nothing was uploaded)."""
        return [slot["content"] for slot in self._slots]


@dataclasses.dataclass(eq=False)
class AddonError:
    """A failed add-on job: the add-on's error ``name`` (which the kit maps to its exception
    where the job kind names one) and its ``message``."""

    name: str
    message: str


class AddonService(_Service):
    """The platform's add-on job service: input-file generation, CPT parsing and classification,
    spreadsheet and Word documents.

    ``answers`` maps a job kind, the endpoint that the kit posts to (such as
    "parsecptfile/v2/jobs/"), to the job's result: a dict, an :class:`AddonError`, or a callable
    of (body, storage) that gives either; the storage is the platform's
    :class:`TemporaryStorage`, from which a callable may read the documents that the body
    refers to and into whose result slot it may write (``storage.write(body[...], content)``).
    A job kind without an answer fails with the error "NotSeeded", and the error that leaves the
    call gets a note naming the answer to set. The job finishes at once.

    ``jobs`` holds (endpoint, body) of every job received. Without ``platform`` it serves on a
    :class:`Platform` of its own while entered.
    """

    def __init__(self, platform: Union[Platform, HTTPServer, None] = None,
                 answers: Optional[Mapping[str, _AddonAnswer]] = None, storage: Optional[TemporaryStorage] = None) -> None:
        super().__init__(platform)
        self._answers: dict[str, _AddonAnswer] = dict(answers or {})
        self._storage = storage
        self._jobs: list[tuple[str, dict[str, Any]]] = []

    @property
    def answers(self) -> dict[str, _AddonAnswer]:
        """The answer per job kind: a result dict, an :class:`AddonError`, or a callable
        (body, storage) -> either."""
        return self._answers

    @property
    def storage(self) -> TemporaryStorage:
        """The temporary storage that the jobs' documents go through."""
        if self._storage is None:
            raise RuntimeError("the add-on service has its storage once it is installed (install())")
        return self._storage

    @property
    def jobs(self) -> list[tuple[str, dict[str, Any]]]:
        """(endpoint, body) of every job received, in order."""
        return self._jobs

    def install(self) -> Self:
        """Makes the server answer the add-on jobs."""
        if self._storage is None:
            platform = self._platform
            self._storage = platform.storage() if isinstance(platform, Platform) else TemporaryStorage(platform).install()

        def post(request: Request) -> Response:
            endpoint = request.path[len("/api/addons/"):]
            body = json.loads(request.get_data())
            self._jobs.append((endpoint, body))
            if endpoint not in self._answers:
                hint = f"set quenyx_addon.answers[{endpoint!r}] (AddonService.answers)"
                return _Noted(f"the add-on service has no answer for the job {endpoint!r}: {hint}",
                              self._failed(AddonError("NotSeeded", f"no answer for {endpoint}: {hint}")), 200)
            answer = self._answers[endpoint]
            if callable(answer):
                answer = answer(body, self.storage)
            if isinstance(answer, AddonError):
                return _answer(self._failed(answer))
            return _answer({"id": len(self._jobs), "status": "success", "result": answer})

        self.server.expect_request(re.compile(r"/api/addons/.+"), method="POST").respond_with_handler(post)
        return super().install()

    def _failed(self, error: "AddonError") -> dict[str, Any]:
        """The finished job's answer for ``error``."""
        return {"id": len(self._jobs), "status": "error", "error": {"type": error.name, "message": error.message}}
