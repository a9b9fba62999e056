"""Runtime layer of the kit.

The runtime context of a running app (tokens, ids, HTTP sessions and the REST
answer cache), request headers and the platform's base URL, the add-on job
call, the polling schedule, multipart upload bodies, files, colours and a few
bases and helpers that the compiled modules build their classes with.
"""

import collections
import enum
import functools
import inspect
import io
import math
import operator
import os
import random
import re
import shutil
import tempfile
import threading
import time
import types
import uuid
import warnings
import weakref
from urllib.parse import quote

from . import errors

__all__ = [
    "ISCLOSE_ATOL",
    "ISCLOSE_RTOL",
    "Color",
    "File",
]

# Tolerances of the kit's closeness tests (math.isclose).
ISCLOSE_ATOL = 1e-9
ISCLOSE_RTOL = 1e-9


# ---------------------------------------------------------------------------
# Runtime context
# ---------------------------------------------------------------------------

def _make_session() -> "requests.Session":
    import requests

    return requests.Session()


def _make_retrying_session() -> "requests.Session":
    from requests.adapters import HTTPAdapter
    from urllib3.util import Retry

    # Retries are limited to what is safe to send twice: failed connections
    # (nothing reached the server) and gateway errors of idempotent methods.
    # POST and PATCH are never retried; the last answer is returned as it is.
    retry = Retry(
        total=3,
        connect=3,
        read=0,
        other=0,
        status=3,
        status_forcelist=(502, 503, 504),
        allowed_methods=Retry.DEFAULT_ALLOWED_METHODS,
        backoff_factor=0.5,
        raise_on_status=False,
        respect_retry_after_header=False,
    )
    session = _make_session()
    adapter = HTTPAdapter(max_retries=retry)
    session.mount("http://", adapter)
    session.mount("https://", adapter)
    return session


class _SessionsOnFirstUse(type):
    # The HTTP sessions are made when first read (requests is slow to import); then they are
    # plain class attributes, which tests may replace. No lock is held while one is made: a
    # daemon thread stopped at exit in the middle of a making would keep it, and finalization
    # would wait forever where it needs a session. Of two made at once the first stored is kept.
    _makers = {"session": _make_session, "session_with_retries": _make_retrying_session}
    _lock = threading.Lock()

    def __getattr__(cls, name):
        maker = _SessionsOnFirstUse._makers.get(name)
        if maker is None:
            raise AttributeError(f"type object {cls.__name__!r} has no attribute {name!r}")
        made = maker()
        with _SessionsOnFirstUse._lock:
            if name not in cls.__dict__:
                setattr(cls, name, made)
        return cls.__dict__[name]


class _Context(metaclass=_SessionsOnFirstUse):
    """What the app runtime knows about the running job.

    ``job_token``, ``workspace_id`` and ``entity_id`` are None outside a job.
    ``session`` and ``session_with_retries`` are the HTTP sessions, made when
    first read. ``api_local_cache`` is the REST client's answer cache: one
    object for the life of the process, emptied in place and never replaced.
    """

    job_token = None
    workspace_id = None
    entity_id = None
    api_local_cache = collections.OrderedDict()


# ---------------------------------------------------------------------------
# Headers and base URL
# ---------------------------------------------------------------------------

def _get_requests_user_agent_header() -> dict:
    from . import __version__

    return {"User-Agent": f"quenyx-python/{__version__}"}


def _get_requests_authorization_header(token) -> dict:
    return {"Authorization": f"Bearer {token}"}


def _get_requests_headers(token) -> dict:
    headers = _get_requests_authorization_header(token)
    headers.update(_get_requests_user_agent_header())
    return headers


def _url_slash(url: str) -> str:
    """Return ``url`` ending in exactly one "/"."""
    return url.rstrip("/") + "/"


def _path_segment(value) -> str:
    """``str(value)`` as one segment of a URL path, percent-encoded ("/" included).

    An empty text or one of dots only would name another resource: clients,
    proxies and servers read "." and ".." as steps of the path, and the HTTP
    client decodes "%2E" back to "." before sending. Such a value raises
    ValueError, so that nothing is sent.
    """
    text = str(value)
    if not text.strip("."):
        raise ValueError(f"{text!r} cannot be sent as a segment of a URL path: it is empty or made of dots only")
    return quote(text, safe="")


def _get_api_endpoint() -> str:
    """Base URL of the platform's REST interface, ending in "/".

    ``QUENYX_API_ENDPOINT`` wins whenever it is present (even empty), else
    ``API_HOST``; without either the environment is not set.
    """
    if "QUENYX_API_ENDPOINT" in os.environ:
        return _url_slash(os.environ["QUENYX_API_ENDPOINT"])
    try:
        host = os.environ["API_HOST"]
    except KeyError as exc:
        raise EnvironmentError("Environment is not set") from exc
    return _url_slash(host)


# ---------------------------------------------------------------------------
# Polling and add-on jobs
# ---------------------------------------------------------------------------

_STEPWISE_WAITS = (1, 1, 1, 2, 2, 3, 5, 8, 13, 21)
_MAX_STEPWISE_WAIT = 30


def _get_wait_times_for_stepwise_polling(minimum_interval):
    """Endless iterator of waits in seconds: 1, 1, 1, 2, 2, 3, 5, 8, 13, 21,
    then 30 for ever, each raised to ``minimum_interval`` where it is lower."""
    if isinstance(minimum_interval, bool) or not isinstance(minimum_interval, (int, float)):
        raise TypeError("minimum_interval must be a number of seconds")
    if not 0 <= minimum_interval < math.inf:
        raise ValueError("minimum_interval must be a finite number of seconds, 0 or more")

    def waits():
        for wait in _STEPWISE_WAITS:
            yield max(wait, minimum_interval)
        while True:
            yield max(_MAX_STEPWISE_WAIT, minimum_interval)

    return waits()


_ADDON_ENDPOINT = re.compile(r"(?:[A-Za-z0-9_~-][A-Za-z0-9_.~-]*/)*[A-Za-z0-9_~-][A-Za-z0-9_.~-]*/?")
_ADDON_REQUEST_TIMEOUT = 10
_ADDON_UNFINISHED = ("pending", "running")


def _post_on_addon_endpoint(endpoint, body, timeout=60, error_mapping=None):
    """Run a job on the platform's add-on service and return its result.

    Protocol (all requests carry the job token's headers):

    1. ``POST <api endpoint>addons/<endpoint>`` with ``body`` as JSON, through
       ``_Context.session``. The answer (200, 201 or 202) is the job as JSON:
       ``{"id": ..., "status": ..., "result": ..., "error": ...}``.
    2. While "status" is "pending" or "running": wait the next step of
       ``_get_wait_times_for_stepwise_polling(1.0)`` (never past the
       deadline), then ``GET <api endpoint>addons/<endpoint><id>/`` through
       ``_Context.session_with_retries``; the answer (200) is the job again.
    3. "success": the job's "result" object is returned.
       "error": the job's "error" is ``{"type": name, "message": text}``; a
       name that is a key of ``error_mapping`` raises the mapped class with
       the message, any other raises ``errors.InternalError``.

    ``endpoint`` is a relative path such as "parsecptfile/v2/jobs/";
    ``timeout`` is in seconds, counted from the first request; when it passes
    with the job unfinished, the standard ``TimeoutError`` is raised (the job
    is not cancelled). Another status code, an answer that is not a job, or an
    unknown status raise ``errors.InternalError``; connection failures of the
    sessions pass unchanged.
    """
    if not isinstance(endpoint, str) or not _ADDON_ENDPOINT.fullmatch(endpoint):
        raise ValueError(f"Invalid add-on endpoint: {endpoint!r}")
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        raise TypeError("timeout must be a number of seconds")
    if not 0 < timeout < math.inf:
        raise ValueError("timeout must be a positive, finite number of seconds")
    token = _Context.job_token
    if token is None:
        raise EnvironmentError("Token is not set")

    headers = _get_requests_headers(token)
    jobs_url = _get_api_endpoint() + "addons/" + _url_slash(endpoint)
    start = time.monotonic()
    response = _Context.session.post(jobs_url, json=body, headers=headers, timeout=_ADDON_REQUEST_TIMEOUT)
    job = _read_addon_job(response, (200, 201, 202))
    if job["status"] in _ADDON_UNFINISHED:
        job_id = job.get("id")
        if job_id is None or isinstance(job_id, (dict, list)):
            raise errors.InternalError("The add-on service did not give the job's id")
        try:
            job_url = jobs_url + _path_segment(job_id) + "/"
        except ValueError as exc:
            raise errors.InternalError("The add-on service gave a job id that cannot be sent in a URL path") from exc
        waits = _get_wait_times_for_stepwise_polling(1.0)
        while job["status"] in _ADDON_UNFINISHED:
            remaining = timeout - (time.monotonic() - start)
            if remaining <= 0:
                raise TimeoutError(f"The add-on job did not finish within {timeout} seconds")
            time.sleep(min(next(waits), remaining))
            response = _Context.session_with_retries.get(job_url, headers=headers, timeout=_ADDON_REQUEST_TIMEOUT)
            job = _read_addon_job(response, (200,))
    return _addon_job_outcome(job, error_mapping)


def _read_addon_job(response, accepted_statuses) -> dict:
    if response.status_code not in accepted_statuses:
        raise errors.InternalError(f"The add-on service answered with status {response.status_code}")
    try:
        job = response.json()
    except ValueError:
        raise errors.InternalError("The add-on service gave an answer that is not JSON") from None
    if not isinstance(job, dict) or not isinstance(job.get("status"), str):
        raise errors.InternalError("The add-on service gave an answer without a job status")
    return job


def _addon_job_outcome(job: dict, error_mapping) -> dict:
    status = job["status"]
    if status == "success":
        result = job.get("result")
        if not isinstance(result, dict):
            raise errors.InternalError("The add-on job finished without a result")
        return result
    if status == "error":
        error = job.get("error")
        if not isinstance(error, dict):
            error = {}
        name = error.get("type")
        message = error.get("message")
        message = "" if message is None else str(message)
        if error_mapping and isinstance(name, str) and name in error_mapping:
            raise error_mapping[name](message)
        raise errors.InternalError(f"The add-on job failed ({name}): {message}")
    raise errors.InternalError(f"The add-on job has an unknown status {status!r}")


# ---------------------------------------------------------------------------
# Multipart upload body
# ---------------------------------------------------------------------------

def _form_name(name) -> str:
    # Quotes and line breaks must not end the part header early.
    return str(name).replace('"', "%22").replace("\r", "%0D").replace("\n", "%0A")


def _form_value(value) -> bytes:
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    if isinstance(value, str):
        return value.encode("utf-8")
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return str(value).encode("ascii")
    raise TypeError(f"Form field values must be text, bytes or numbers, not {type(value).__name__}")


class _MultipartEncoder:
    """A multipart/form-data body of form fields followed by one file part.

    The file part (field "file") holds the whole content of ``stream``, which
    must be seekable: it is sent from its start wherever it is positioned,
    and read piece by piece while the body is sent. Pass the encoder as
    ``data=`` to requests with ``content_type`` as "Content-Type"; its length
    gives the request's Content-Length.
    """

    _CHUNK_SIZE = 65536

    def __init__(self, fields, stream):
        self.boundary = uuid.uuid4().hex
        self.content_type = f"multipart/form-data; boundary={self.boundary}"
        head = bytearray()
        for name, value in dict(fields or {}).items():
            head += f'--{self.boundary}\r\nContent-Disposition: form-data; name="{_form_name(name)}"\r\n\r\n'.encode("utf-8")
            head += _form_value(value) + b"\r\n"
        head += (
            f'--{self.boundary}\r\nContent-Disposition: form-data; name="file"; filename="file"\r\n'
            "Content-Type: application/octet-stream\r\n\r\n"
        ).encode("ascii")
        self._head = bytes(head)
        self._tail = f"\r\n--{self.boundary}--\r\n".encode("ascii")

        seekable = getattr(stream, "seekable", None)
        if not callable(seekable) or not seekable():
            raise ValueError("The stream of a multipart body must be seekable")
        stream.seek(0, io.SEEK_END)
        self._stream_size = stream.tell()
        stream.seek(0)
        self._stream = stream
        self._position = 0

    @property
    def len(self) -> int:
        return len(self._head) + self._stream_size + len(self._tail)

    def __len__(self) -> int:
        return self.len

    def read(self, size=-1) -> bytes:
        """Return the next ``size`` bytes of the body (all that is left for -1)."""
        total = self.len
        wanted = total - self._position if size is None or size < 0 else size
        out = bytearray()
        while len(out) < wanted and self._position < total:
            out += self._read_piece(wanted - len(out))
        return bytes(out)

    def __iter__(self):
        while True:
            chunk = self.read(self._CHUNK_SIZE)
            if not chunk:
                return
            yield chunk

    def _read_piece(self, size: int) -> bytes:
        head_end = len(self._head)
        stream_end = head_end + self._stream_size
        position = self._position
        if position < head_end:
            piece = self._head[position:position + size]
        elif position < stream_end:
            if position == head_end:
                self._stream.seek(0)
            piece = self._stream.read(min(size, stream_end - position, self._CHUNK_SIZE))
            if not piece:
                raise ValueError("The stream of a multipart body ended before its measured length")
        else:
            offset = position - stream_end
            piece = self._tail[offset:offset + size]
        self._position += len(piece)
        return piece


# ---------------------------------------------------------------------------
# Files
# ---------------------------------------------------------------------------

def _remove_file(path: str) -> None:
    try:
        os.remove(path)
    except OSError:
        pass


class _TemporaryStorage:
    """A temporary file that lives as long as some object holds this storage.

    Storages are found again by path, so that a ``File.from_path`` of a live
    temporary file keeps the file alive too.
    """

    _live = weakref.WeakValueDictionary()

    def __init__(self):
        fd, path = tempfile.mkstemp(prefix="quenyx-")
        os.close(fd)
        self.path = os.path.abspath(path)
        weakref.finalize(self, _remove_file, self.path)
        _TemporaryStorage._live[self.path] = self

    @classmethod
    def find(cls, path: str):
        return cls._live.get(os.path.abspath(path))


class _AtomicWriter(io.BufferedRandom):
    """Writes into a hidden file beside ``target`` and moves it onto
    ``target`` when closed; nothing changes when the writing fails (an
    exception inside ``with``) or the writer is dropped without ``close()``."""

    def __init__(self, target: str):
        directory, name = os.path.split(target)
        fd, part = tempfile.mkstemp(dir=directory or None, prefix=f".{name}.", suffix=".part")
        self._target = target
        self._part = part
        self._abort = False
        super().__init__(io.FileIO(fd, "r+"))

    def close(self):
        if self.closed:
            return
        try:
            super().close()
        except BaseException:
            _remove_file(self._part)
            raise
        if self._abort:
            _remove_file(self._part)
            return
        try:
            os.replace(self._part, self._target)
        except BaseException:
            _remove_file(self._part)
            raise

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            self._abort = True
        self.close()

    def __del__(self):
        if getattr(self, "_part", None) is None:
            return
        try:
            if not self.closed:
                self._abort = True
                self.close()
        except Exception:
            pass


class _AtomicTextWriter(io.TextIOWrapper):
    """Text layer over an ``_AtomicWriter`` with the same all-or-nothing rule."""

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            self.buffer._abort = True
        self.close()

    def __del__(self):
        try:
            if not self.closed:
                self.buffer._abort = True
                self.close()
        except Exception:
            pass


_DOWNLOAD_TIMEOUT = 60


def _download(url: str, headers) -> _TemporaryStorage:
    response = _Context.session.get(url, headers=headers, stream=True, timeout=_DOWNLOAD_TIMEOUT)
    with response:
        response.raise_for_status()
        storage = _TemporaryStorage()
        with open(storage.path, "wb") as target:
            for chunk in response.iter_content(65536):
                target.write(chunk)
    return storage



class File:
    """A file's content, kept in memory, at a path, behind a URL, or written anew.

    - ``File()``: a new, empty file in temporary storage. While it is empty,
      ``open`` and ``open_binary`` give a writer (that can also read); what is
      written becomes the content when the writer is closed, all at once, and
      nothing when the writing fails. Once it holds content (also when a
      program wrote to ``source`` directly) they give readers.
    - ``File.from_data(data)``: bytes, or text kept as UTF-8.
    - ``File.from_path(path)``: the file at ``path``, read when opened.
    - ``File.from_url(url, headers=None)``: downloaded through
      ``_Context.session`` at the first read, then kept in temporary storage.

    ``open`` and ``open_binary`` return the stream itself, usable with
    ``with``. Temporary storage is removed when the last object that uses it
    is gone: the file, its copies, and files made ``from_path`` of its
    ``source``.
    """

    class SourceType(enum.Enum):
        DATA = "data"
        PATH = "path"
        URL = "url"
        WRITABLE = "writable"

    def __init__(self):
        self._source_type = File.SourceType.WRITABLE
        self._storage = _TemporaryStorage()
        self._path = self._storage.path
        self._data = None
        self._url = None
        self._headers = None

    @classmethod
    def _make(cls, source_type, *, data=None, path=None, storage=None, url=None, headers=None):
        file = cls.__new__(cls)
        file._source_type = source_type
        file._data = data
        file._path = path
        file._storage = storage
        file._url = url
        file._headers = headers
        return file

    @classmethod
    def from_data(cls, data) -> "File":
        if isinstance(data, str):
            data = data.encode("utf-8")
        elif isinstance(data, (bytes, bytearray, memoryview)):
            data = bytes(data)
        else:
            raise TypeError(f"File data must be bytes or str, not {type(data).__name__}")
        return cls._make(File.SourceType.DATA, data=data)

    @classmethod
    def from_path(cls, path) -> "File":
        path = os.fsdecode(os.fspath(path))
        return cls._make(File.SourceType.PATH, path=path, storage=_TemporaryStorage.find(path))

    @classmethod
    def from_url(cls, url: str, headers: dict = None) -> "File":
        if not isinstance(url, str):
            raise TypeError(f"url must be text, not {type(url).__name__}")
        return cls._make(File.SourceType.URL, url=url, headers=dict(headers) if headers else None)

    @property
    def source_type(self) -> "File.SourceType":
        return self._source_type

    @property
    def source(self):
        """The path of the content on disk, the URL for a URL file, None for data."""
        if self._source_type is File.SourceType.URL:
            return self._url
        return self._path

    def _local_path(self) -> str:
        if self._source_type is File.SourceType.URL:
            if self._storage is None:
                self._storage = _download(self._url, self._headers)
            return self._storage.path
        return self._path

    def _is_blank_writable(self, path: str) -> bool:
        return self._source_type is File.SourceType.WRITABLE and os.path.getsize(path) == 0

    def open_binary(self):
        """A binary stream over the content (a writer for a new, empty ``File()``)."""
        if self._source_type is File.SourceType.DATA:
            return io.BytesIO(self._data)
        path = self._local_path()
        if self._is_blank_writable(path):
            return _AtomicWriter(path)
        return open(path, "rb")

    def open(self, encoding: str = "utf-8"):
        """A text stream over the content (a writer for a new, empty ``File()``)."""
        if self._source_type is File.SourceType.DATA:
            return io.TextIOWrapper(io.BytesIO(self._data), encoding=encoding, newline="")
        path = self._local_path()
        if self._is_blank_writable(path):
            return _AtomicTextWriter(_AtomicWriter(path), encoding=encoding, newline="")
        return open(path, "r", encoding=encoding, newline="")

    def getvalue_binary(self) -> bytes:
        if self._source_type is File.SourceType.DATA:
            return self._data
        with open(self._local_path(), "rb") as stream:
            return stream.read()

    def getvalue(self, encoding: str = "utf-8") -> str:
        return self.getvalue_binary().decode(encoding)

    def copy(self) -> "File":
        """A file of its own with the current content; a URL file is downloaded."""
        cls = type(self)
        if self._source_type is File.SourceType.DATA:
            return cls._make(File.SourceType.DATA, data=self._data)
        if self._source_type is File.SourceType.URL:
            self._local_path()
            storage = self._storage
        else:
            storage = _TemporaryStorage()
            shutil.copyfile(self._path, storage.path)
        return cls._make(File.SourceType.PATH, path=storage.path, storage=storage)


# ---------------------------------------------------------------------------
# Colours
# ---------------------------------------------------------------------------

def _integer_up_to(value, maximum: int):
    """``value`` as an int when it is an integer from 0 to ``maximum``, else None."""
    if isinstance(value, bool):
        return None
    try:
        value = operator.index(value)
    except TypeError:
        return None
    return value if 0 <= value <= maximum else None


def _color_component(name: str, value) -> int:
    component = _integer_up_to(value, 255)
    if component is None:
        raise ValueError(f"Colour component {name} must be an integer from 0 to 255, not {value!r}")
    return component


class Color:
    """A colour of red, green and blue components, each from 0 to 255."""

    def __init__(self, r: int, g: int, b: int):
        self._rgb = (_color_component("r", r), _color_component("g", g), _color_component("b", b))

    @property
    def r(self) -> int:
        return self._rgb[0]

    @property
    def g(self) -> int:
        return self._rgb[1]

    @property
    def b(self) -> int:
        return self._rgb[2]

    @property
    def rgb(self) -> tuple:
        return self._rgb

    @property
    def hex(self) -> str:
        """"#rrggbb" in lower case."""
        return "#{:02x}{:02x}{:02x}".format(*self._rgb)

    @property
    def rizoruvi(self) -> int:
        """The colour as one integer of the geotechnical program family: r + 256 g + 65536 b."""
        r, g, b = self._rgb
        return r + 256 * g + 65536 * b

    @classmethod
    def from_hex(cls, hex_value: str) -> "Color":
        """From "#rrggbb" or "#rgb", with or without "#", in either letter case."""
        if not isinstance(hex_value, str):
            raise TypeError(f"A hex colour must be text, not {type(hex_value).__name__}")
        digits = hex_value[1:] if hex_value.startswith("#") else hex_value
        if re.fullmatch(r"[0-9A-Fa-f]{3}", digits):
            digits = "".join(digit * 2 for digit in digits)
        if not re.fullmatch(r"[0-9A-Fa-f]{6}", digits):
            raise ValueError(f"Not a hex colour: {hex_value!r}")
        return cls(int(digits[0:2], 16), int(digits[2:4], 16), int(digits[4:6], 16))

    @classmethod
    def from_rizoruvi(cls, value: int) -> "Color":
        """From the single-integer colour code r + 256 g + 65536 b."""
        code = _integer_up_to(value, 0xFFFFFF)
        if code is None:
            raise ValueError(f"A colour code must be an integer from 0 to 16777215, not {value!r}")
        return cls(code & 0xFF, (code >> 8) & 0xFF, code >> 16)

    @classmethod
    def black(cls) -> "Color":
        return cls(0, 0, 0)

    @classmethod
    def white(cls) -> "Color":
        return cls(255, 255, 255)

    @classmethod
    def quenyx_black(cls) -> "Color":
        """The near-black of the kit's palette."""
        return cls(40, 40, 40)

    @classmethod
    def random(cls) -> "Color":
        return cls(random.randint(0, 255), random.randint(0, 255), random.randint(0, 255))

    def __eq__(self, other):
        if not isinstance(other, Color):
            return NotImplemented
        return self._rgb == other._rgb

    def __hash__(self):
        return hash(self._rgb)

    def __repr__(self):
        return "Color(r={}, g={}, b={})".format(*self._rgb)


# ---------------------------------------------------------------------------
# Bases and class helpers
# ---------------------------------------------------------------------------

class _Result:
    """Base of the parts of a view result."""


class _SerializableObject:
    """Base of the objects that are sent to a worker as a job's content."""


class _EntityTypeSettings:
    """Form-wide settings gathered while an entity type is described."""

    def __init__(self):
        self.section_expansion_setting = None


_NOT_A_FIELD = (
    types.FunctionType,
    types.BuiltinFunctionType,
    staticmethod,
    classmethod,
    property,
    functools.partialmethod,
    type,
)


class _OrderedClass(type):
    """Metaclass whose classes carry ``__fields__``.

    ``__fields__`` is a tuple of the data attributes bound in the class body,
    in the order of binding, after those of its ``_OrderedClass`` bases (in
    the order of the bases); a name already listed by a base keeps its place.
    Dunder names, functions, static and class methods, properties and nested
    classes are not listed.
    """

    def __new__(mcls, name, bases, namespace, **kwargs):
        cls = super().__new__(mcls, name, bases, namespace, **kwargs)
        fields = []
        for base in bases:
            if isinstance(base, _OrderedClass):
                fields.extend(field for field in base.__fields__ if field not in fields)
        for field, value in namespace.items():
            is_dunder = field.startswith("__") and field.endswith("__")
            if not is_dunder and not isinstance(value, _NOT_A_FIELD) and field not in fields:
                fields.append(field)
        cls.__fields__ = tuple(fields)
        return cls


def _removed_argument_deprecation(argument_name: str, *, argument_index: int, upgrade_id):
    """Decorator for a constructor that still accepts an argument it no longer uses.

    Passing the argument, by keyword or by position (at ``argument_index``,
    the object counted as 0, where the argument can be given by position),
    issues a ``DeprecationWarning`` naming it and ``upgrade_id``. The
    constructor is always called with the arguments unchanged; the wrapper
    keeps its name, documentation and signature.
    """
    argument_index = operator.index(argument_index)

    def decorator(function):
        try:
            parameters = inspect.signature(function).parameters
        except (TypeError, ValueError):
            parameters = None
        if parameters is None:
            by_position = True
        elif argument_name in parameters:
            by_position = parameters[argument_name].kind in (
                inspect.Parameter.POSITIONAL_ONLY,
                inspect.Parameter.POSITIONAL_OR_KEYWORD,
            )
        else:
            by_position = any(p.kind is inspect.Parameter.VAR_POSITIONAL for p in parameters.values())

        @functools.wraps(function)
        def wrapper(*args, **kwargs):
            if argument_name in kwargs or (by_position and len(args) > argument_index):
                warnings.warn(
                    f"The argument '{argument_name}' is no longer used and will be removed "
                    f"in a future version (upgrade {upgrade_id}).",
                    DeprecationWarning,
                    stacklevel=2,
                )
            return function(*args, **kwargs)

        return wrapper

    return decorator


# ---------------------------------------------------------------------------
# Result types of computation jobs
# ---------------------------------------------------------------------------

def _get_view_result_types() -> dict:
    """Map each sub-result ``_type`` of module ``views`` to its class.

    Empty while ``quenyx.views`` cannot be imported.
    """
    try:
        from . import views
    except ImportError:
        return {}
    base = getattr(views, "_SubResult", None)
    if not isinstance(base, type):
        return {}
    result_types = {}
    pending = collections.deque(base.__subclasses__())
    while pending:
        cls = pending.popleft()
        key = cls.__dict__.get("_type")
        if isinstance(key, str) and key not in result_types:
            result_types[key] = cls
        pending.extend(cls.__subclasses__())
    return result_types


def _get_button_result_types() -> dict:
    """Map each button result key to its class.

    The results of action buttons belong to the app runtime, not to the kit,
    so the kit registers none.
    """
    return {}
