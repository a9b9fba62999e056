"""What the platform answers and what the client sent, as the tests read it."""

JOB_HEADERS = {"Authorization": "Bearer job-token-123", "User-Agent": "quenyx-python/0.1.0"}


def entity_answer(id_=7, name="Beam 1", **extra):
    """An entity as the platform answers it; without params unless given."""
    return {"id": id_, "name": name, "entity_type": 3, "entity_type_name": "Beam", **extra}


def raw_path(request):
    """The request's path as it was sent, before the server decoded it."""
    return request.environ["RAW_URI"].split("?", 1)[0]


def query(request):
    return request.args.to_dict(flat=False)


def headers_of(request, *names):
    return {name: request.headers.get(name) for name in names}


def page_answer(results, count=None):
    """A page of a paged request: the items and the count over all pages (default: their number)."""
    return {"count": len(results) if count is None else count, "results": results}


def workspace_answer(id_=7, name="Bridges", **extra):
    """A workspace as the platform answers it, without app, version or labels unless given."""
    answer = {
        "id": id_,
        "name": name,
        "description": "Bridge designs",
        "visibility": "INTERNAL",
        "created_at": "2024-03-01T10:15:30Z",
        "updated_at": "2024-03-02T10:15:30Z",
        "is_archived": False,
        "app": None,
        "app_version": None,
        "labels": [],
    }
    answer.update(extra)
    return answer
