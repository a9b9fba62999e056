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
