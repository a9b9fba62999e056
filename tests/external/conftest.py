"""Fixtures of the worker analyses: a loopback platform that runs worker jobs (create, upload,
start, poll, result)."""

import json

import pytest
from werkzeug import Response


class WorkerPlatform:
    """Plays the worker-job service on the test server for one queue and job id.

    ``polls`` is the list of answers to the polls, in order: a status code, or a
    (status text, message) pair for a finished job. ``result`` is the result document.
    """

    def __init__(self, server, queue, job_id=7):
        self.server = server
        self.queue = queue
        self.job_id = job_id
        self.create_status = 200
        self.create_body = None
        self.upload_status = 204
        self.polls = [("SUCCESS", None)]
        self.result = {"files": []}
        self.result_status = 200
        self.upload_data = {"key": "abc", "policy": "xyz"}

    def url(self, path):
        return self.server.url_for(path)

    def install(self):
        job_path = f"/api/jobs/{self.queue}/{self.job_id}"

        def create(request):
            if self.create_status != 200:
                return Response(json.dumps(self.create_body or {}), self.create_status, content_type="application/json")
            body = {"id": self.job_id, "upload_url": self.url("/upload/"), "upload_data": self.upload_data}
            return Response(json.dumps(body), 200, content_type="application/json")

        answers = iter(self.polls)

        def poll(request):
            answer = next(answers)
            if isinstance(answer, int):
                return Response("{}", answer, content_type="application/json")
            status, message = answer
            body = {"status": status, "message": message, "result_url": self.url("/result/doc.json")}
            return Response(json.dumps(body), 200, content_type="application/json")

        self.server.expect_request(f"/api/jobs/{self.queue}/", method="POST").respond_with_handler(create)
        self.server.expect_request("/upload/", method="POST").respond_with_data("", status=self.upload_status)
        self.server.expect_request(f"{job_path}/start/", method="POST").respond_with_data("", status=200)
        self.server.expect_request(job_path, method="GET").respond_with_handler(poll)
        self.server.expect_request("/result/doc.json", method="GET").respond_with_data(
            json.dumps(self.result), status=self.result_status, content_type="application/json")
        return self

    def requests(self):
        """(method, path) of every request received."""
        return [(request.method, request.path) for request, _ in self.server.log]

    def request_to(self, path):
        return next(request for request, _ in self.server.log if request.path == path)


@pytest.fixture
def worker(platform, no_sleep):
    """``worker(queue, job_id=7)``: the worker-job service of the loopback platform."""

    def make(queue, job_id=7):
        return WorkerPlatform(platform, queue, job_id)

    return make
