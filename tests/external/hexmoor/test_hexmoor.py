"""HexmoorFile and HexmoorFileVersion against a loopback stand-in of the vendor's REST service.

The vendor is reached over https on the default port: the kit drops any port of the file's URL.
So the stand-in listens on port 443 of a loopback address of its own, with a self-signed
certificate made here, and a plain-http listener on port 80 of the same address shows that
nothing is ever sent there.
"""

import dataclasses
import inspect
import random
import socket
import ssl
import subprocess

import pytest
import requests
from pytest_httpserver import HTTPServer

from quenyx.core import File, _Context
from quenyx.external import hexmoor
from quenyx.external.hexmoor import HexmoorFile, HexmoorFileVersion

ITEM = "/data/v1/projects/b.p1/items/urn:adsk.wipprod:dm.lineage:abc"
OBJECT = "/oss/v2/buckets/wip.dm.prod/objects/model.rvt"


def _free_loopback_address():
    for _ in range(50):
        address = f"127.{random.randint(1, 254)}.{random.randint(1, 254)}.{random.randint(2, 254)}"
        probes = []
        try:
            for port in (443, 80):
                probe = socket.socket()
                probes.append(probe)
                probe.bind((address, port))
            return address
        except OSError:
            continue
        finally:
            for probe in probes:
                probe.close()
    raise RuntimeError("no loopback address with ports 443 and 80 free")


@pytest.fixture(scope="session")
def vendor_host(tmp_path_factory):
    """(host, https server on port 443, plain-http server on port 80, CA file)."""
    host = _free_loopback_address()
    folder = tmp_path_factory.mktemp("tls")
    cert, key = folder / "cert.pem", folder / "key.pem"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "1", "-subj", "/CN=hexmoor-test", "-addext", f"subjectAltName=IP:{host}",
         "-keyout", str(key), "-out", str(cert)],
        check=True, capture_output=True,
    )
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(str(cert), str(key))
    secure = HTTPServer(host=host, port=443, ssl_context=context)
    plain = HTTPServer(host=host, port=80)
    secure.start()
    plain.start()
    yield host, secure, plain, str(cert)
    secure.stop()
    plain.stop()


@pytest.fixture
def vendor(vendor_host, monkeypatch):
    """The https server; both runtime sessions trust its certificate."""
    host, secure, plain, ca = vendor_host
    # requests lets these variables win over a session's own `verify`.
    monkeypatch.delenv("REQUESTS_CA_BUNDLE", raising=False)
    monkeypatch.delenv("CURL_CA_BUNDLE", raising=False)
    monkeypatch.setattr(_Context.session_with_retries, "verify", ca)
    monkeypatch.setattr(_Context.session, "verify", ca)
    yield secure
    secure.clear()
    plain.clear()


@pytest.fixture
def plain(vendor_host, vendor):
    return vendor_host[2]


@pytest.fixture
def host(vendor_host):
    return vendor_host[0]


def version_document(host, **data):
    document = {
        "jsonapi": {"version": "1.0"},
        "data": {
            "type": "versions",
            "id": "urn:adsk.wipprod:fs.file:vf.abc?version=3",
            "attributes": {"name": "model.rvt", "versionNumber": 3},
            "relationships": {"storage": {"meta": {"link": {"href": f"https://{host}{OBJECT}?scopes=b360"}}}},
        },
    }
    document["data"].update(data)
    return document


def sent(server):
    """(method, path, query, headers) of every request the server received, in order."""
    return [(r.method, r.path, r.query_string, dict(r.headers)) for r, _ in server.log]


def api_headers(host, token):
    return {**_Context.session_with_retries.headers, "Host": host, "Authorization": f"Bearer {token}"}


# ---- HexmoorFile.get_latest_version -------------------------------------------------------------


@pytest.mark.parametrize(
    "url, path",
    [
        ("https://{host}" + ITEM, ITEM + "/tip"),
        ("https://{host}" + ITEM + ";version=2?scope=all#top", ITEM + "/tip"),
        ("HTTPS://user:secret@{host}:8443" + ITEM, ITEM + "/tip"),
        ("https://{host}" + ITEM + "/", ITEM + "//tip"),
    ],
    ids=["plain", "params-query-fragment-dropped", "scheme-user-port-dropped", "trailing-slash"],
)
def test_latest_version_is_asked_at_the_tip_of_the_item(vendor, host, url, path):
    document = version_document(host)
    vendor.expect_request(path, method="GET").respond_with_json(document)
    file = HexmoorFile(url.format(host=host))

    version = file.get_latest_version("token-1")

    assert sent(vendor) == [("GET", path, b"", api_headers(host, "token-1"))]
    assert version == HexmoorFileVersion("token-1", document)
    assert version.urn == "urn:adsk.wipprod:fs.file:vf.abc?version=3"
    assert version.attributes == {"name": "model.rvt", "versionNumber": 3}
    assert version.attributes is version._data["data"]["attributes"]
    assert file.url == url.format(host=host)


def test_latest_version_is_asked_once_per_file(vendor, host):
    vendor.expect_request(ITEM + "/tip").respond_with_json(version_document(host))
    file = HexmoorFile(f"https://{host}{ITEM}")

    first = file.get_latest_version("token-1")
    assert file.get_latest_version("token-1") is first
    assert file.get_latest_version("token-2") is first
    assert len(vendor.log) == 1
    # Another object for the same URL keeps its own cache.
    other = HexmoorFile(f"https://{host}{ITEM}")
    assert other != file
    assert other.get_latest_version("token-2")._access_token == "token-2"
    assert len(vendor.log) == 2


def test_failed_latest_version_is_asked_again(vendor, host):
    url = f"https://{host}{ITEM}"
    vendor.expect_ordered_request(ITEM + "/tip").respond_with_json({"reason": "expired"}, status=401)
    vendor.expect_ordered_request(ITEM + "/tip").respond_with_json(version_document(host))
    file = HexmoorFile(url)

    with pytest.raises(ValueError) as failed:
        file.get_latest_version("stale")
    assert str(failed.value) == f"Request to Hexmoor cloud storage on URL {url} failed"
    assert isinstance(failed.value.__cause__, requests.HTTPError)
    assert file._latest_version is None

    version = file.get_latest_version("fresh")
    assert file.get_latest_version("other") is version
    assert sent(vendor) == [
        ("GET", ITEM + "/tip", b"", api_headers(host, "stale")),
        ("GET", ITEM + "/tip", b"", api_headers(host, "fresh")),
    ]


def test_empty_token_still_sends_the_bearer_scheme(vendor, host):
    vendor.expect_request(ITEM + "/tip").respond_with_json(version_document(host))
    HexmoorFile(f"https://{host}{ITEM}").get_latest_version("")
    assert sent(vendor)[0][3]["Authorization"] == "Bearer "


@pytest.mark.parametrize(
    "url, token, cause, detail",
    [
        ("http://{host}" + ITEM, "t", ValueError, "Hexmoor cloud storage URL must use https: 'http://{host}" + ITEM + "'"),
        ("ftp://{host}" + ITEM, "t", ValueError, "Hexmoor cloud storage URL must use https: 'ftp://{host}" + ITEM + "'"),
        ("{host}" + ITEM, "t", ValueError, "Hexmoor cloud storage URL must use https: '{host}" + ITEM + "'"),
        ("https://" + ITEM, "t", ValueError, "Hexmoor cloud storage URL has no host name: 'https://" + ITEM + "'"),
        ("https://[{host}" + ITEM, "t", ValueError, "Invalid IPv6 URL"),
        (42, "t", TypeError, "Hexmoor cloud storage URL must be text, not int"),
        ("https://{host}" + ITEM, 1234, TypeError, 'can only concatenate str (not "int") to str'),
    ],
    ids=["http", "ftp", "no-scheme", "no-host", "unparsable", "not-text", "token-not-text"],
)
def test_unusable_request_fails_before_anything_is_sent(vendor, plain, host, url, token, cause, detail):
    url = url.format(host=host) if isinstance(url, str) else url
    file = HexmoorFile(url)

    with pytest.raises(ValueError) as failed:
        file.get_latest_version(token)

    assert str(failed.value) == f"Request to Hexmoor cloud storage on URL {url} failed"
    assert type(failed.value.__cause__) is cause
    assert str(failed.value.__cause__) == detail.format(host=host)
    assert file._latest_version is None
    assert vendor.log == [] and plain.log == []


@pytest.mark.parametrize(
    "respond, cause",
    [
        (lambda handler: handler.respond_with_json({"reason": "forbidden"}, status=403), requests.HTTPError),
        (lambda handler: handler.respond_with_json({"reason": "missing"}, status=404), requests.HTTPError),
        (lambda handler: handler.respond_with_data("<html>maintenance</html>"), requests.JSONDecodeError),
    ],
    ids=["403", "404", "not-json"],
)
def test_failed_answer_is_reported_with_its_cause(vendor, host, respond, cause):
    respond(vendor.expect_request(ITEM + "/tip"))
    file = HexmoorFile(f"https://{host}{ITEM}")

    with pytest.raises(ValueError, match="^Request to Hexmoor cloud storage on URL .* failed$") as failed:
        file.get_latest_version("t")
    assert isinstance(failed.value.__cause__, cause)
    # Called directly, the request lets the session's error through.
    with pytest.raises(cause):
        file._request_latest_version("t")


def test_connection_failure_is_reported(no_sleep):
    url = f"https://{_free_loopback_address()}{ITEM}"  # nothing listens there
    with pytest.raises(ValueError, match="^Request to Hexmoor cloud storage on URL") as failed:
        HexmoorFile(url).get_latest_version("t")
    assert isinstance(failed.value.__cause__, requests.ConnectionError)


def test_interrupt_is_not_turned_into_a_value_error():
    class Interrupted(HexmoorFile):
        def _request_latest_version(self, access_token):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        Interrupted("https://example.invalid/item").get_latest_version("t")


# ---- HexmoorFileVersion --------------------------------------------------------------------------


def test_get_file_downloads_through_a_fresh_signed_address(vendor, host):
    signed = f"https://{host}/signed/model.rvt"
    vendor.expect_request(OBJECT + "/signeds3download").respond_with_json({"url": signed + "?X-Sig=abc", "size": 7})
    vendor.expect_request("/signed/model.rvt", query_string="X-Sig=abc").respond_with_data(b"\x00model\xff")
    version = HexmoorFileVersion("token-1", version_document(host))

    first = version.get_file()
    assert isinstance(first, File)
    assert first.getvalue_binary() == b"\x00model\xff"
    second = version.get_file()
    assert second is not first
    assert second.getvalue_binary() == b"\x00model\xff"

    download = ("GET", "/signed/model.rvt", b"X-Sig=abc", {**_Context.session.headers, "Host": host})
    signing = ("GET", OBJECT + "/signeds3download", b"", api_headers(host, "token-1"))
    assert sent(vendor) == [signing, download, signing, download]


def test_cached_version_keeps_the_token_that_fetched_it(vendor, host):
    vendor.expect_request(ITEM + "/tip").respond_with_json(version_document(host))
    vendor.expect_request(OBJECT + "/signeds3download").respond_with_json({"url": f"https://{host}/signed"})
    file = HexmoorFile(f"https://{host}{ITEM}")
    file.get_latest_version("first")

    file.get_latest_version("second").get_file()

    assert [(method, path, headers["Authorization"]) for method, path, _, headers in sent(vendor)] == [
        ("GET", ITEM + "/tip", "Bearer first"),
        ("GET", OBJECT + "/signeds3download", "Bearer first"),
    ]


def json_answer(document, status=200):
    return lambda handler: handler.respond_with_json(document, status=status)


@pytest.mark.parametrize(
    "href, respond, cause, detail",
    [
        (None, None, ValueError, "Could not obtain storage URL"),
        ("http://{host}" + OBJECT, None, ValueError, "Hexmoor cloud storage URL must use https: 'http://{host}" + OBJECT + "'"),
        ("https://" + OBJECT, None, ValueError, "Hexmoor cloud storage URL has no host name: 'https://" + OBJECT + "'"),
        ("https://{host}" + OBJECT, json_answer({"size": 7}), KeyError, "'url'"),
        ("https://{host}" + OBJECT, json_answer({"reason": "no access"}, 403), requests.HTTPError, None),
        ("https://{host}" + OBJECT, lambda handler: handler.respond_with_data("no json"), requests.JSONDecodeError, None),
    ],
    ids=["no-storage", "http-storage", "no-host", "no-url", "403", "not-json"],
)
def test_get_file_failure_is_reported_with_its_cause(vendor, plain, host, href, respond, cause, detail):
    document = version_document(host)
    if href is None:
        del document["data"]["relationships"]
    else:
        document["data"]["relationships"]["storage"]["meta"]["link"]["href"] = href.format(host=host)
    if respond:
        respond(vendor.expect_request(OBJECT + "/signeds3download"))
    version = HexmoorFileVersion("t", document)

    with pytest.raises(ValueError) as failed:
        version.get_file()

    assert str(failed.value) == "Request for a short-lived download URL from Hexmoor cloud storage failed"
    assert isinstance(failed.value.__cause__, cause)
    if detail is not None:
        assert str(failed.value.__cause__) == detail.format(host=host)
    assert plain.log == []
    assert len(vendor.log) == (1 if respond else 0)


def test_signed_address_errors_pass_unchanged_when_asked_directly(vendor, host):
    vendor.expect_request(OBJECT + "/signeds3download").respond_with_json({"size": 7})
    with pytest.raises(KeyError):
        HexmoorFileVersion("t", version_document(host))._request_signed_s3_url()


def test_failure_of_the_file_itself_is_not_translated(vendor, host):
    vendor.expect_request(OBJECT + "/signeds3download").respond_with_json({"url": 5})
    with pytest.raises(TypeError, match="url must be text"):
        HexmoorFileVersion("t", version_document(host)).get_file()


@pytest.mark.parametrize(
    "data, member, message, missing",
    [
        (None, "urn", "Could not obtain URN (id)", "data"),
        ({"attributes": {}}, "urn", "Could not obtain URN (id)", "id"),
        (None, "attributes", "Could not obtain attributes", "data"),
        ({"id": "urn:x"}, "attributes", "Could not obtain attributes", "attributes"),
        (None, "_storage_url", "Could not obtain storage URL", "data"),
        ({"relationships": {"storage": {"meta": {}}}}, "_storage_url", "Could not obtain storage URL", "link"),
    ],
)
def test_missing_member_raises_its_own_value_error(data, member, message, missing):
    version = HexmoorFileVersion("t", {} if data is None else {"data": data})
    with pytest.raises(ValueError) as failed:
        getattr(version, member)
    assert str(failed.value) == message
    assert type(failed.value.__cause__) is KeyError
    assert failed.value.__cause__.args == (missing,)


def test_member_of_the_wrong_kind_is_not_translated():
    with pytest.raises(TypeError):
        HexmoorFileVersion("t", {"data": ["not", "an", "object"]}).urn


def test_version_storage_url_reads_the_storage_link(host):
    assert HexmoorFileVersion("t", version_document(host))._storage_url == f"https://{host}{OBJECT}?scopes=b360"


def test_version_is_a_data_class_that_hides_its_token():
    assert dataclasses.is_dataclass(HexmoorFileVersion)
    assert [f.name for f in dataclasses.fields(HexmoorFileVersion)] == ["_access_token", "_data"]
    assert str(inspect.signature(HexmoorFileVersion)) == "(_access_token: 'str', _data: 'dict') -> None"

    version = HexmoorFileVersion(_access_token="secret-token", _data={"data": {"id": "urn:1"}})
    assert version == HexmoorFileVersion("secret-token", {"data": {"id": "urn:1"}})
    assert version != HexmoorFileVersion("other-token", {"data": {"id": "urn:1"}})
    assert version != HexmoorFileVersion("secret-token", {"data": {"id": "urn:2"}})
    assert repr(version) == "HexmoorFileVersion(_data={'data': {'id': 'urn:1'}})"
    assert "secret-token" not in repr(version) and "secret-token" not in str(version)
    with pytest.raises(TypeError):
        hash(version)
    with pytest.raises(TypeError):
        version < version
    with pytest.raises(TypeError):
        HexmoorFileVersion({"data": {}})


def test_public_surface():
    assert str(inspect.signature(HexmoorFile)) == "(url: 'str') -> 'None'"
    assert str(inspect.signature(HexmoorFile.get_latest_version)) == "(self, access_token: 'str') -> 'HexmoorFileVersion'"
    assert str(inspect.signature(HexmoorFileVersion.get_file)) == "(self) -> 'File'"
    for cls in (HexmoorFile, HexmoorFileVersion):
        assert cls.__module__ == "quenyx.external.hexmoor"
        assert cls.__doc__.startswith("::version(v14.25.0)")
    assert hexmoor._Context is _Context and hexmoor.File is File
    assert hexmoor.dataclasses is dataclasses
    # Made without any request and without checks.
    file = HexmoorFile("anything at all")
    assert file.url == "anything at all" and file._latest_version is None
