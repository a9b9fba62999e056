"""Stand-ins of the platform's services on 127.0.0.1, for an app's tests."""

import base64
import functools
import json
import os
import re
from urllib.parse import quote

try:
    from pytest_httpserver import HTTPServer
    from werkzeug import Response
except ImportError as error:  # pragma: no cover - depends on the environment
    raise ImportError(
        "quenyx.testing's servers need pytest-httpserver: pip install 'quenyx[testing]'") from error

from quenyx.core import _Context

_JSON = "application/json"


def _answer(body, status=200):
    return Response(json.dumps(body), status, content_type=_JSON)


def _page(request, items):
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
    """

    def __init__(self, *, server=None, token="job-token", workspace_id=1, entity_id=None, workspaces=(),
                 entity_types=(), entities=(), files=(), computations=None):
        self.server = server
        self._own_server = server is None
        self.token, self.workspace_id, self.entity_id = token, workspace_id, entity_id
        self.workspaces, self.entity_types, self.entities, self.files, self.computations = {}, {}, {}, {}, {}
        self.jobs = []  # the creation body of every computation job, in order
        self._seeded = dict(workspaces=workspaces, entity_types=entity_types, entities=entities, files=files,
                            computations=computations)
        self._routes = False
        self._storage = None
        self._saved = None

    # --- lifetime ------------------------------------------------------------------------------

    def __enter__(self):
        if self._own_server:
            self.server = HTTPServer(host="127.0.0.1")
            self.server.start()
        self._saved = (os.environ.get("QUENYX_API_ENDPOINT"), _Context.job_token, _Context.workspace_id,
                       _Context.entity_id)
        os.environ["QUENYX_API_ENDPOINT"] = self.url
        _Context.job_token, _Context.workspace_id, _Context.entity_id = self.token, self.workspace_id, self.entity_id
        # Answers of another platform must not be served from the client's cache.
        _Context.api_local_cache.clear()
        self.seed(**self._seeded)
        return self

    def __exit__(self, *exc_info):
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

    @property
    def url(self):
        """The base URL of the REST interface."""
        return self.server.url_for("/api/")

    @property
    def requests(self):
        """The requests the server received, in order (werkzeug ``Request`` objects)."""
        return [request for request, _ in self.server.log]

    # --- the other services --------------------------------------------------------------------

    def worker(self, queue, job_id=7):
        """The worker job service of one queue: see :class:`WorkerQueue`."""
        return WorkerQueue(queue, job_id, platform=self)

    def storage(self):
        """The temporary file storage (one per platform): see :class:`TemporaryStorage`."""
        if self._storage is None:
            self._storage = TemporaryStorage(self).install()
        return self._storage

    def addon(self, answers=None):
        """The add-on job service, which shares :meth:`storage`: see :class:`AddonService`."""
        return AddonService(self, answers, self.storage()).install()

    # --- REST ----------------------------------------------------------------------------------

    def seed(self, *, workspaces=(), entity_types=(), entities=(), files=(), computations=None):
        """Adds records to the REST interface (see the class); the first seed makes the server
        answer the REST paths, which it leaves to the caller's own answers until then."""
        self.workspaces.update((ws["id"], _workspace_record(ws)) for ws in workspaces)
        self.entity_types.update((et["id"], dict(et)) for et in entity_types)
        self.entities.update((entity["id"], dict(entity)) for entity in entities)
        self.files.update((file["id"], dict(file)) for file in files)
        self.computations.update(computations or {})
        if not self._routes and (self.workspaces or self.entity_types or self.entities or self.files
                                 or self.computations):
            self._install()
        return self

    def _install(self):
        self._routes = True
        ws = r"/api/workspaces/(?P<ws>[^/]+)"
        entity = ws + r"/entities/(?P<id>[^/]+)"
        routes = [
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

            def respond(request, handler=handler, regex=regex):
                return handler(request, **regex.fullmatch(request.path).groupdict())

            self.server.expect_request(regex, method=method).respond_with_handler(respond)

    def _workspace_list(self, request):
        archived = request.args.get("include_archived", "").lower() == "true"
        return _page(request, [ws for ws in self.workspaces.values() if archived or not ws["is_archived"]])

    def _workspace(self, request, ws):
        found = self.workspaces.get(_int(ws))
        return _answer(found) if found else _answer({"detail": "Not found."}, 404)

    def _entity_type_list(self, request, ws):
        return _page(request, [_type_record(et) for et in self.entity_types.values()])

    def _entity_type(self, request, ws, type):
        found = self.entity_types.get(_int(type))
        return _answer(_type_record(found)) if found else _answer({"detail": "Not found."}, 404)

    def _in_workspace(self, ws):
        return [e for e in self.entities.values() if e.get("workspace", self.workspace_id) == _int(ws)]

    def _found(self, ws, id):
        entity = self.entities.get(_int(id))
        return entity if entity is not None and entity.get("workspace", self.workspace_id) == _int(ws) else None

    def _list(self, request, ws, entities):
        names = request.args.getlist("entity_type")
        if names:
            entities = [e for e in entities if self._type_name(e) in names]
        return _page(request, [self._record(e, request) for e in entities])

    def _roots(self, request, ws):
        return self._list(request, ws, [e for e in self._in_workspace(ws) if e.get("parent") is None])

    def _entities_by_type(self, request, ws, type):
        return self._list(request, ws, [e for e in self._in_workspace(ws) if e["entity_type"] == _int(type)])

    def _children(self, request, ws, id):
        if self._found(ws, id) is None:
            return _answer({"detail": "Not found."}, 404)
        return self._list(request, ws, [e for e in self._in_workspace(ws) if e.get("parent") == _int(id)])

    def _siblings(self, request, ws, id):
        entity = self._found(ws, id)
        if entity is None:
            return _answer({"detail": "Not found."}, 404)
        return self._list(request, ws, [e for e in self._in_workspace(ws)
                                        if e.get("parent") == entity.get("parent") and e is not entity])

    def _entity(self, request, ws, id):
        entity = self._found(ws, id)
        return _answer(self._record(entity, request)) if entity else _answer({"detail": "Not found."}, 404)

    def _parent(self, request, ws, id):
        entity = self._found(ws, id)
        parent = entity and self._found(ws, entity.get("parent"))
        return _answer(self._record(parent, request)) if parent else _answer({"detail": "Not found."}, 404)

    def _create_child(self, request, ws, id):
        if self._found(ws, id) is None:
            return _answer({"detail": "Not found."}, 404)
        body = json.loads(request.get_data())
        new_id = max(self.entities, default=0) + 1
        self.entities[new_id] = {"id": new_id, "name": body["name"], "entity_type": body["entity_type"],
                                 "workspace": _int(ws), "parent": _int(id), "params": body.get("properties") or {}}
        return _answer(self._record(self.entities[new_id], request))

    def _change(self, request, ws, id, *, field, member):
        """New params or a new name: the body's ``member`` becomes the entity's ``field``."""
        entity = self._found(ws, id)
        if entity is None:
            return _answer({"detail": "Not found."}, 404)
        entity[field] = json.loads(request.get_data())[member]
        return _answer(self._record(entity, request))

    def _delete(self, request, ws, id):
        entity = self._found(ws, id)
        if entity is None:
            return _answer({"detail": "Not found."}, 404)
        del self.entities[entity["id"]]
        return Response("", 204)

    def _entity_download(self, request, ws, id):
        entity = self._found(ws, id)
        if entity is None or entity.get("file") is None:
            return _answer({"detail": "Not found."}, 404)
        return _answer({"temporary_download_url": self.server.url_for(f"/temporary/entity-{entity['id']}")})

    def _entity_file_content(self, request, id):
        entity = self.entities.get(_int(id))
        return Response(entity["file"]) if entity and entity.get("file") is not None else Response("", 404)

    def _file(self, request, ws, source):
        file = self.files.get(_int(source))
        if file is None:
            return _answer({"detail": "Not found."}, 404)
        return _answer({"scope": file.get("scope", "workspace"), "entity_id": file.get("entity_id"),
                        "filename": file["filename"]})

    def _file_content(self, request, ws, source):
        file = self.files.get(_int(source))
        return Response(file["content"]) if file else Response("", 404)

    def _create_job(self, request, ws, id):
        body = json.loads(request.get_data())
        self.jobs.append(body)
        if self._found(ws, id) is None or body.get("method_name") not in self.computations:
            return _answer({"detail": f"No computation for {body.get('method_name')!r}"}, 400)
        return _answer({"uid": str(len(self.jobs))}, 201)

    def _job(self, request, job):
        if not job.isdigit() or not 0 < int(job) <= len(self.jobs):
            return _answer({"detail": "Not found."}, 404)
        body = self.jobs[int(job) - 1]
        outcome = self.computations[body["method_name"]]
        outcome = outcome(body) if callable(outcome) else outcome
        if isinstance(outcome, dict) and outcome.get("status") in ("failed", "cancelled"):
            return _answer(outcome)
        return _answer({"status": "success", "result": outcome})

    # --- records -------------------------------------------------------------------------------

    def _type_name(self, entity):
        return self.entity_types.get(entity["entity_type"], {}).get("class_name", "")

    def _record(self, entity, request):
        """The entity as the platform answers it, with its params unless the query says otherwise."""
        record = {"id": entity["id"], "name": entity["name"], "entity_type": entity["entity_type"],
                  "entity_type_name": self._type_name(entity)}
        if request.args.get("properties", "true") != "false":
            from quenyx.parametrization import _serialize_params

            record["properties"] = _serialize_params(entity.get("params") or {})
            form = self.entity_types.get(entity["entity_type"], {}).get("form")
            record["param_types"] = _param_types(form) if form is not None else {}
        if "summary" in entity:
            record["summary"] = entity["summary"]
        return record


def _int(text):
    try:
        return int(text)
    except (TypeError, ValueError):
        return text


def _workspace_record(workspace):
    record = {"description": "", "visibility": "INTERNAL", "created_at": "2024-01-01T00:00:00Z",
              "updated_at": "2024-01-01T00:00:00Z", "is_archived": False, "app": None, "app_version": None,
              "labels": []}
    record.update(workspace)
    return record


def _type_record(entity_type):
    return {key: value for key, value in entity_type.items() if key != "form"}


def _param_types(form):
    from ._calls import _collect, describe

    types = {}
    _collect(describe(form), {}, types)
    return types


class _Service:
    """A service of a platform: of a :class:`Platform` (or its bare server) when given one; else it
    runs a Platform of its own while it is entered (``with WorkerQueue("python") as queue``)."""

    def __init__(self, platform):
        self._own = platform is None
        self._platform = Platform() if platform is None else platform

    @property
    def server(self):
        return getattr(self._platform, "server", self._platform)

    def __enter__(self):
        if self._own:
            self._platform.__enter__()
        return self._entered()

    def __exit__(self, *exc_info):
        if self._own:
            self._platform.__exit__(*exc_info)

    def _entered(self):
        return self.install()


class WorkerQueue(_Service):
    """The worker job service of one queue: creates the job, takes its upload, answers the polls
    and serves the result.

    By default the job succeeds at the first poll with ``result``. Set before :meth:`install`:

    - :meth:`succeed` (``result`` a document, or ``files`` {name: bytes} made into the
      {"files": [...]} document of the script and program workers), :meth:`fail` (the worker
      reports a failure with a message) or :meth:`never` (the job never ends, so the analysis
      reaches its time-out);
    - ``polls``: the answers to the polls in order: a status code (404: not finished), or a
      (status, message) pair of a finished job ("SUCCESS" or a failure);
    - ``create_status`` and ``create_body`` (a refused creation), ``upload_status``,
      ``result_status``, ``upload_data`` (the form fields that the upload must carry).

    ``uploads`` gives the job content of every upload (bytes), ``requests()`` the method and
    path of every request the server received. Without ``platform`` it runs a :class:`Platform`
    of its own while entered::

        with WorkerQueue("python") as queue:
            queue.succeed(files={"out.txt": b"done"}).install()
            analysis.execute(timeout=60)
    """

    def __init__(self, queue, job_id=7, *, platform=None):
        super().__init__(platform)
        self.queue = queue
        self.job_id = job_id
        self.create_status = 200
        self.create_body = None
        self.upload_status = 204
        self.polls = [("SUCCESS", None)]
        self.result = {"files": []}
        self.result_status = 200
        self.upload_data = {"key": "abc", "policy": "xyz"}
        self._never = False

    def succeed(self, result=None, *, files=None):
        self.polls = [("SUCCESS", None)]
        if files is not None:
            result = {"files": [{"filename": name, "body": base64.b64encode(content).decode()}
                                for name, content in files.items()]}
        self.result = {"files": []} if result is None else result
        return self

    def fail(self, message="The program failed"):
        self.polls = [("FAILED", message)]
        return self

    def never(self):
        self._never = True
        return self

    def _entered(self):
        return self  # installed once its answers are set

    def url(self, path):
        return self.server.url_for(path)

    # Upload and result share their paths over the queues; the query tells the queue.
    @property
    def upload_url(self):
        return self.url(f"/upload/?queue={quote(self.queue)}")

    @property
    def result_url(self):
        return self.url(f"/result/doc.json?queue={quote(self.queue)}")

    def install(self):
        job_path = f"/api/jobs/{self.queue}/{self.job_id}"

        def create(request):
            if self.create_status != 200:
                return _answer(self.create_body or {}, self.create_status)
            return _answer({"id": self.job_id, "upload_url": self.upload_url, "upload_data": self.upload_data})

        answers = iter(self.polls)

        def poll(request):
            answer = 404 if self._never else next(answers)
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
        return self

    @property
    def uploads(self):
        """The job content of every upload (bytes), in order."""
        contents = []
        for request in self._received("/upload/"):
            # Read from the server's log after the request, and left readable there.
            file = request.files["file"]
            contents.append(file.read())
            file.stream.seek(0)
        return contents

    def requests(self):
        """(method, path) of every request the server received."""
        return [(request.method, request.path) for request, _ in self.server.log]

    def request_to(self, path):
        """The first request of this queue that the server received for ``path``."""
        return next(iter(self._received(path)))

    def _received(self, path):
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

    def __init__(self, platform=None):
        super().__init__(platform)
        self.slots = []

    def install(self):
        def reserve(request):
            self.slots.append({"body": json.loads(request.get_data()), "query": request.query_string,
                               "form": None, "content": None})
            n = len(self.slots)
            return _answer({"temporary_upload_url": self.server.url_for(f"/upload/slot-{n}"),
                            "temporary_upload_kwargs": {"data": {"key": f"k-{n}"}},
                            "temporary_download_url": self.download_url(n)})

        def upload(request):
            slot = self.slot(request.path)
            slot["form"] = request.form.to_dict()
            slot["content"] = request.files["file"].read()
            return Response("", 204)

        def download(request):
            content = self.slot(request.path)["content"]
            return Response("not here", 404) if content is None else Response(content, 200)

        self.server.expect_request("/api/storage/temporary_file/", method="POST").respond_with_handler(reserve)
        self.server.expect_request(re.compile(r"/upload/slot-\d+"), method="POST").respond_with_handler(upload)
        self.server.expect_request(re.compile(r"/download/slot-\d+"), method="GET").respond_with_handler(download)
        return self

    def download_url(self, n):
        """The download URL of slot n (from 1)."""
        return self.server.url_for(f"/download/slot-{n}")

    def slot(self, url):
        """The slot of an upload or download URL."""
        return self.slots[int(url.rsplit("-", 1)[1]) - 1]

    def content(self, url):
        """What was uploaded to the slot of a URL."""
        return self.slot(url)["content"]

    def write(self, download_url, content):
        """Puts content into a reserved slot, as a service that uploads its result there does."""
        self.slot(download_url)["content"] = content

    @property
    def uploads(self):
        """The content of every slot, in order of reservation (None where nothing was uploaded)."""
        return [slot["content"] for slot in self.slots]


class AddonError:
    """A failed add-on job: the add-on's error ``name`` (which the kit maps to its exception
    where the job kind names one) and its ``message``."""

    def __init__(self, name, message):
        self.name, self.message = name, message


class AddonService(_Service):
    """The platform's add-on job service: input-file generation, CPT parsing and classification,
    spreadsheet and Word documents.

    ``answers`` maps a job kind, the endpoint that the kit posts to (such as
    "parsecptfile/v2/jobs/"), to the job's result: a dict, an :class:`AddonError`, or a callable
    of (body, storage) that gives either; the storage is the platform's
    :class:`TemporaryStorage`, from which a callable may read the documents that the body
    refers to and into whose result slot it may write (``storage.write(body[...], content)``).
    A job kind without an answer fails with the error "NotSeeded". The job finishes at once.

    ``jobs`` holds (endpoint, body) of every job received. Without ``platform`` it serves on a
    :class:`Platform` of its own while entered.
    """

    def __init__(self, platform=None, answers=None, storage=None):
        super().__init__(platform)
        self.answers = dict(answers or {})
        self.storage = storage
        self.jobs = []

    def install(self):
        if self.storage is None:
            platform = self._platform
            shared = isinstance(platform, Platform)
            self.storage = platform.storage() if shared else TemporaryStorage(platform).install()
        def post(request):
            endpoint = request.path[len("/api/addons/"):]
            body = json.loads(request.get_data())
            self.jobs.append((endpoint, body))
            answer = self.answers.get(endpoint, AddonError("NotSeeded", f"no answer for {endpoint}"))
            if callable(answer):
                answer = answer(body, self.storage)
            if isinstance(answer, AddonError):
                return _answer({"id": len(self.jobs), "status": "error",
                                "error": {"type": answer.name, "message": answer.message}})
            return _answer({"id": len(self.jobs), "status": "success", "result": answer})

        self.server.expect_request(re.compile(r"/api/addons/.+"), method="POST").respond_with_handler(post)
        return self
