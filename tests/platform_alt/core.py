"""A second `quenyx.core`, made from what the kit may use of the platform's runtime module only.

Its internals differ from the stand-in's on purpose. The answer cache is a mapping with membership,
get, set, length, `popitem` of the oldest and `clear`, and nothing else (no iteration). A `File`
keeps every content in a file of its own; its readers are `read` (fewer bytes than asked), `seek`,
`tell`, `close` and the context protocol, its text writer `write`, `close` and the context protocol
(see streams.py); its binary writer is the file's own, straight into the file. The multipart body, the add-on protocol, the waits and the class helpers are
written anew. The tests run against it with QUENYX_TEST_CORE=alt (tests/conftest.py), so that the
kit is held to the contract rather than to one implementation of it.
"""

import atexit
import enum
import functools
import itertools
import math
import operator
import os
import random
import shutil
import tempfile
import threading
import time
import types
import uuid
import warnings

import requests
from requests.adapters import HTTPAdapter
from urllib3.util import Retry

from quenyx import errors

from platform_alt.streams import AnswerCache, ShortReads, TextReader, TextWriter

__all__ = ["ISCLOSE_ATOL", "ISCLOSE_RTOL", "Color", "File"]

ISCLOSE_ATOL = 1e-9
ISCLOSE_RTOL = 1e-9


# ---- runtime context --------------------------------------------------------------------------

def _retrying_session():
    session = requests.Session()
    retry = Retry(total=3, connect=3, read=0, other=0, status=3, status_forcelist=(502, 503, 504),
                  allowed_methods=frozenset({"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"}),
                  backoff_factor=0.5, raise_on_status=False, respect_retry_after_header=False)
    for prefix in ("http://", "https://"):
        session.mount(prefix, HTTPAdapter(max_retries=retry))
    return session


class _Context:
    job_token = None
    workspace_id = None
    entity_id = None
    session = requests.Session()
    session_with_retries = _retrying_session()
    api_local_cache = AnswerCache()


def _get_requests_user_agent_header():
    import quenyx

    return {"User-Agent": "quenyx-python/" + quenyx.__version__}


def _get_requests_authorization_header(token):
    return {"Authorization": "Bearer " + str(token)}


def _get_requests_headers(token):
    return {**_get_requests_authorization_header(token), **_get_requests_user_agent_header()}


def _url_slash(url):
    while url.endswith("/"):
        url = url[:-1]
    return url + "/"


def _get_api_endpoint():
    for name in ("QUENYX_API_ENDPOINT", "API_HOST"):
        if name in os.environ:
            return _url_slash(os.environ[name])
    raise EnvironmentError("Environment is not set")


def _get_wait_times_for_stepwise_polling(minimum_interval):
    if isinstance(minimum_interval, bool) or not isinstance(minimum_interval, (int, float)):
        raise TypeError("minimum_interval must be a number of seconds")
    if not 0 <= minimum_interval < math.inf:
        raise ValueError("minimum_interval must be a finite number of seconds, 0 or more")
    schedule = itertools.chain((1, 1, 1, 2, 2, 3, 5, 8, 13, 21), itertools.repeat(30))
    return (max(wait, minimum_interval) for wait in schedule)


def _post_on_addon_endpoint(endpoint, body, timeout=60, error_mapping=None):
    if not isinstance(endpoint, str) or not endpoint or endpoint.startswith("/") or ".." in endpoint.split("/"):
        raise ValueError(f"Invalid add-on endpoint: {endpoint!r}")
    if _Context.job_token is None:
        raise EnvironmentError("Token is not set")
    headers = _get_requests_headers(_Context.job_token)
    jobs = _get_api_endpoint() + "addons/" + _url_slash(endpoint)
    deadline = time.monotonic() + timeout
    job = _addon_job(_Context.session.post(jobs, json=body, headers=headers, timeout=10), {200, 201, 202})
    waits = _get_wait_times_for_stepwise_polling(1.0)
    while job["status"] in ("pending", "running"):
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(f"The add-on job did not finish within {timeout} seconds")
        time.sleep(min(next(waits), left))
        url = jobs + requests.utils.quote(str(job.get("id")), safe="") + "/"
        job = _addon_job(_Context.session_with_retries.get(url, headers=headers, timeout=10), {200})
    if job["status"] == "success":
        if not isinstance(job.get("result"), dict):
            raise errors.InternalError("The add-on job finished without a result")
        return job["result"]
    if job["status"] == "error":
        error = job.get("error") if isinstance(job.get("error"), dict) else {}
        name, message = error.get("type"), error.get("message")
        message = "" if message is None else str(message)
        if error_mapping and isinstance(name, str) and name in error_mapping:
            raise error_mapping[name](message)
        raise errors.InternalError(f"The add-on job failed ({name}): {message}")
    raise errors.InternalError(f"The add-on job has an unknown status {job['status']!r}")


def _addon_job(response, statuses):
    """The job of an answer, or InternalError for any other answer."""
    job = None
    if response.status_code in statuses:
        try:
            job = response.json()
        except ValueError:
            pass
    if isinstance(job, dict) and isinstance(job.get("status"), str):
        return job
    raise errors.InternalError(f"The add-on service gave no job (status {response.status_code})")


# ---- multipart upload body --------------------------------------------------------------------

class _MultipartEncoder:
    """Form fields and one file part "file" with the whole content of a seekable binary stream,
    read while the body is sent; `len()` is the body's length."""

    def __init__(self, fields, stream):
        boundary = uuid.uuid4().hex
        self.content_type = "multipart/form-data; boundary=" + boundary
        parts = []
        for name, value in dict(fields or {}).items():
            name = str(name).replace('"', "%22").replace("\r", "%0D").replace("\n", "%0A")
            if isinstance(value, str):
                value = value.encode("utf-8")
            elif isinstance(value, (int, float)) and not isinstance(value, bool):
                value = str(value).encode("ascii")
            parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n'.encode() +
                         bytes(value) + b"\r\n")
        parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="file"; filename="file"\r\n'
                     "Content-Type: application/octet-stream\r\n\r\n".encode())
        self._head, self._tail = b"".join(parts), f"\r\n--{boundary}--\r\n".encode()
        self._stream = stream
        self._size = stream.seek(0, os.SEEK_END)
        if self._size is None:
            self._size = stream.tell()

    def __len__(self):
        return len(self._head) + self._size + len(self._tail)

    def __iter__(self):
        yield self._head
        self._stream.seek(0)
        left = self._size
        while left > 0:
            piece = self._stream.read(min(left, 1 << 16))
            if not piece:
                raise ValueError("The stream of a multipart body ended before its measured length")
            left -= len(piece)
            yield piece
        yield self._tail


# ---- files ------------------------------------------------------------------------------------

_FOLDER = tempfile.mkdtemp(prefix="quenyx-alt-core-")
atexit.register(shutil.rmtree, _FOLDER, True)
_names = itertools.count()
_names_lock = threading.Lock()


def _new_path():
    with _names_lock:
        return os.path.join(_FOLDER, f"content-{next(_names)}")


def _stored(data):
    path = _new_path()
    with open(path, "wb") as target:
        target.write(data)
    return path


class File:
    """Content in a file of its own: given data, a path, a URL (fetched at the first read) or
    written anew into a new, empty file."""

    class SourceType(enum.Enum):
        DATA = "data"
        PATH = "path"
        URL = "url"
        WRITABLE = "writable"

    def __init__(self):
        self._kind, self._path, self._url, self._headers = File.SourceType.WRITABLE, _new_path(), None, None
        open(self._path, "wb").close()

    @classmethod
    def _of(cls, kind, path=None, url=None, headers=None):
        file = object.__new__(cls)
        file._kind, file._path, file._url, file._headers = kind, path, url, headers
        return file

    @classmethod
    def from_data(cls, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f"File data must be bytes or str, not {type(data).__name__}")
        return cls._of(File.SourceType.DATA, _stored(bytes(data)))

    @classmethod
    def from_path(cls, path):
        return cls._of(File.SourceType.PATH, os.fsdecode(os.fspath(path)))

    @classmethod
    def from_url(cls, url, headers=None):
        if not isinstance(url, str):
            raise TypeError(f"url must be text, not {type(url).__name__}")
        return cls._of(File.SourceType.URL, url=url, headers=dict(headers or {}) or None)

    @property
    def source_type(self):
        return self._kind

    @property
    def source(self):
        return self._url if self._kind is File.SourceType.URL else self._path

    def _content_path(self):
        if self._kind is File.SourceType.URL and self._path is None:
            response = _Context.session.get(self._url, headers=self._headers, timeout=60)
            response.raise_for_status()
            self._path = _stored(response.content)
        return self._path

    def _writable(self):
        return self._kind is File.SourceType.WRITABLE and os.path.getsize(self._path) == 0

    def open_binary(self):
        if self._writable():
            return open(self._path, "wb")  # a file's own binary writer
        return ShortReads(path=self._content_path())

    def open(self, encoding="utf-8"):
        if self._writable():
            return TextWriter(self._path, encoding)
        return TextReader(self.getvalue(encoding))

    def getvalue_binary(self):
        with open(self._content_path(), "rb") as source:
            return source.read()

    def getvalue(self, encoding="utf-8"):
        return self.getvalue_binary().decode(encoding)

    def copy(self):
        path = _new_path()
        shutil.copyfile(self._content_path(), path)
        return type(self)._of(File.SourceType.PATH, path)


# ---- colours ----------------------------------------------------------------------------------

def _component(name, value):
    if not isinstance(value, bool):
        try:
            number = operator.index(value)
        except TypeError:
            number = -1
        if 0 <= number <= 255:
            return number
    raise ValueError(f"Colour component {name} must be an integer from 0 to 255, not {value!r}")


class Color:
    """A colour kept as one code r + 256 g + 65536 b."""

    __slots__ = ("_code",)

    def __init__(self, r, g, b):
        self._code = _component("r", r) | _component("g", g) << 8 | _component("b", b) << 16

    r = property(lambda self: self._code & 0xFF)
    g = property(lambda self: (self._code >> 8) & 0xFF)
    b = property(lambda self: self._code >> 16)
    rgb = property(lambda self: (self.r, self.g, self.b))
    hex = property(lambda self: "#" + "".join(f"{c:02x}" for c in self.rgb))
    rizoruvi = property(lambda self: self._code)

    @classmethod
    def from_hex(cls, hex_value):
        if not isinstance(hex_value, str):
            raise TypeError(f"A hex colour must be text, not {type(hex_value).__name__}")
        digits = hex_value.removeprefix("#")
        if len(digits) == 3:
            digits = "".join(d + d for d in digits)
        if len(digits) != 6 or any(d not in "0123456789abcdefABCDEF" for d in digits):
            raise ValueError(f"Not a hex colour: {hex_value!r}")
        return cls(*(int(digits[i:i + 2], 16) for i in (0, 2, 4)))

    @classmethod
    def from_rizoruvi(cls, value):
        if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 0xFFFFFF:
            raise ValueError(f"A colour code must be an integer from 0 to 16777215, not {value!r}")
        return cls(value & 0xFF, (value >> 8) & 0xFF, value >> 16)

    @classmethod
    def black(cls):
        return cls(0, 0, 0)

    @classmethod
    def white(cls):
        return cls(255, 255, 255)

    @classmethod
    def quenyx_black(cls):
        return cls(40, 40, 40)

    @classmethod
    def random(cls):
        return cls.from_rizoruvi(random.randrange(1 << 24))

    def __eq__(self, other):
        return self._code == other._code if isinstance(other, Color) else NotImplemented

    def __hash__(self):
        return hash((Color, self._code))

    def __repr__(self):
        return "Color(r={}, g={}, b={})".format(*self.rgb)


# ---- bases and class helpers ------------------------------------------------------------------

class _Result:
    pass


class _SerializableObject:
    pass


class _EntityTypeSettings:
    def __init__(self):
        self.section_expansion_setting = None


def _is_field(name, value):
    if name.startswith("__") and name.endswith("__"):
        return False
    return not isinstance(value, (types.FunctionType, types.BuiltinFunctionType, staticmethod, classmethod,
                                  property, functools.partialmethod, type))


class _OrderedClass(type):
    """`__fields__`: the data attributes bound in the class body in their order, after those of the
    bases made with this metaclass."""

    def __new__(mcls, name, bases, namespace, **kwargs):
        cls = super().__new__(mcls, name, bases, namespace, **kwargs)
        inherited = [field for base in bases for field in getattr(base, "__fields__", ())
                     if isinstance(base, _OrderedClass)]
        own = [field for field, value in namespace.items() if _is_field(field, value)]
        cls.__fields__ = tuple(dict.fromkeys(inherited + own))
        return cls


def _removed_argument_deprecation(argument_name, *, argument_index, upgrade_id):
    argument_index = argument_index.__index__()

    def decorator(function):
        @functools.wraps(function)
        def wrapper(*args, **kwargs):
            if argument_name in kwargs or len(args) > argument_index:
                warnings.warn(f"The argument '{argument_name}' is no longer used and will be removed in a future "
                              f"version (upgrade {upgrade_id}).", DeprecationWarning, stacklevel=2)
            return function(*args, **kwargs)

        return wrapper

    return decorator


def _get_view_result_types():
    try:
        from quenyx import views
    except ImportError:
        return {}
    base = getattr(views, "_SubResult", None)
    found, pending = {}, list(base.__subclasses__()) if isinstance(base, type) else []
    while pending:
        cls = pending.pop(0)
        key = vars(cls).get("_type")
        if isinstance(key, str):
            found.setdefault(key, cls)
        pending += cls.__subclasses__()
    return found


def _get_button_result_types():
    return {}
