"""The REST client's walk over 10,000 root entities against `requests`' own paging of the same answers.

A loopback HTTP/1.1 server in a process of its own (on its own core where one is given) answers the
pages of `GET workspaces/1/entities/` from answers made once: 10,000 entities in pages of 100, the
count over all pages in each. The kit walks `API().get_root_entities()` to the end (a list of
`Entity`, each with its `_ResolvedEntity` and `EntityType`); the anchor asks for the same pages
with the same query, headers and timeout on a `requests` session made as the runtime makes its
retrying one, and gathers each page's `json()["results"]`. Both are checked to give the same ids,
names and entity types first; then they run in alternating rounds of one process (the client's
answer cache emptied before each kit walk, as at the start of a job).

    PYTHONPATH=python python3 bench/bench_entity_walk.py [ROUNDS] [CLIENT_CORE SERVER_CORE]
    PYTHONPATH=python python3 bench/bench_entity_walk.py --only kit|anchor WALKS
        (WALKS walks and nothing else, for instruction counts under callgrind against a server
        started with --serve)

Target: kit / anchor at most 1.2x.
"""

import json
import os
import socket
import subprocess
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from timing import alternate, load, summary  # noqa: E402

ENTITIES, PAGE = 10_000, 100


def answers():
    entities = [{"id": 1000 + i, "name": f"Entity {i}", "entity_type": 3 + i % 4, "entity_type_name": f"Type {i % 4}"}
                for i in range(ENTITIES)]
    return {offset: json.dumps({"count": ENTITIES, "results": entities[offset:offset + PAGE]}).encode()
            for offset in range(0, ENTITIES, PAGE)}


def serve(port_file):
    pages = answers()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True

        def do_GET(self):
            query = parse_qs(urlsplit(self.path).query)
            body = pages.get(int(query.get("offset", ["0"])[0]), b'{"count": 0, "results": []}')
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file, "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()


def start_server(core=None):
    port_file = f"/tmp/bench_entity_walk_{os.getpid()}.port"
    command = [sys.executable, __file__, "--serve", port_file]
    if core is not None:
        command = ["taskset", "-c", str(core)] + command
    server = subprocess.Popen(command)
    for _ in range(200):
        if os.path.exists(port_file) and open(port_file).read():
            break
        time.sleep(0.05)
    port = int(open(port_file).read())
    os.remove(port_file)
    with socket.create_connection(("127.0.0.1", port)):
        pass
    return server, f"http://127.0.0.1:{port}/api/"


def walkers(url):
    from quenyx.core import _Context, _get_requests_headers, _make_retrying_session
    from quenyx.corvane import API

    os.environ["QUENYX_API_ENDPOINT"] = url
    _Context.job_token, _Context.workspace_id = "job-token", 1
    api = API()
    session = _make_retrying_session()
    headers = _get_requests_headers("job-token")
    from quenyx.corvane import _REQUEST_TIMEOUT

    def kit():
        _Context.api_local_cache.clear()
        return [entity for entity in api.get_root_entities()]

    def anchor():
        items, offset, count = [], 0, None
        while count is None or offset < count:
            params = {"properties": "true", "param_types": "true", "limit": PAGE, "offset": offset,
                      "privileged": "false"}
            page = session.get(url + "workspaces/1/entities/", params=params, headers=headers,
                               timeout=_REQUEST_TIMEOUT).json()
            count = page["count"]
            items += page["results"]
            offset += PAGE
        return items

    return kit, anchor


def main():
    args = [a for a in sys.argv[1:]]
    rounds = int(args[0]) if args else 7
    cores = (int(args[1]), int(args[2])) if len(args) > 2 else (None, None)
    if cores[0] is not None:
        os.sched_setaffinity(0, {cores[0]})
    server, url = start_server(cores[1])
    try:
        kit, anchor = walkers(url)
        mine = [(e.id, e.name, e.entity_type.id, e.entity_type.name) for e in kit()]
        theirs = [(d["id"], d["name"], d["entity_type"], d["entity_type_name"]) for d in anchor()]
        assert mine == theirs and len(mine) == ENTITIES
        print(f"{ENTITIES} root entities in pages of {PAGE}: kit and anchor equal; {load()}")
        kit(), anchor()  # warm
        print(summary("walk of the root entities", alternate(kit, anchor, rounds=rounds), target=1.2))
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--serve":
        serve(sys.argv[2])
    elif len(sys.argv) > 3 and sys.argv[1] == "--only":
        server, url = start_server()
        try:
            kit, anchor = walkers(url)
            for _ in range(int(sys.argv[3])):
                (kit if sys.argv[2] == "kit" else anchor)()
        finally:
            server.terminate()
            server.wait()
    else:
        main()
