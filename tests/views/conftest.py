"""The platform's temporary storage on loopback, as the views' uploads use it."""

import json

import pytest
from werkzeug import Response


class Storage:
    """Answers every URL-pair request with a new slot and keeps what is uploaded into it."""

    def __init__(self, server):
        self.server = server
        self.requests = []  # (file name, view type) of each URL-pair request
        self.uploads = []  # content of each upload, in order
        server.expect_request("/api/storage/temporary_file/", method="POST").respond_with_handler(self._slot)
        server.expect_request("/upload", method="POST").respond_with_handler(self._upload)

    def _slot(self, request):
        self.requests.append((json.loads(request.get_data())["file_name"], request.args.get("view_type")))
        n = len(self.requests)
        return Response(json.dumps({
            "temporary_upload_url": self.server.url_for("/upload"),
            "temporary_upload_kwargs": {"data": {"slot": str(n)}},
            "temporary_download_url": f"https://storage.test/slot-{n}",
        }), content_type="application/json")

    def _upload(self, request):
        self.uploads.append(request.files["file"].read())
        return Response("", status=204)


@pytest.fixture
def storage(platform):
    return Storage(platform)
