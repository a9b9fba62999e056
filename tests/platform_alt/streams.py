"""The streams and the answer cache of the second `quenyx.core`: each offers only the operations that
the kit may use of the platform's, and a read gives fewer bytes than asked. `closed` is there for the
tests, which check that a stream was closed; the kit reads nothing of it.

The tests use them directly too: `ShortReads` as an input stream of a worker analysis, `AnswerCache`
as the REST client's cache, `TextWriter` as the text writer of a new `File`.
"""

import os

__all__ = ["AnswerCache", "ShortReads", "TextReader", "TextWriter"]


def _fewer(size):
    """What a read of `size` bytes gives: n // 2 + 1 of them, all that is asked for one."""
    return size // 2 + 1


class _Scope:
    """A stream that a `with` block closes, also when the block fails; an error passes on."""

    __slots__ = ()

    @property
    def closed(self):
        return not self._open

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        self.close()
        return False


class ShortReads(_Scope):
    """A readable binary stream over bytes or a file on disk: `read` of at most a given number of
    bytes (fewer than asked; all that is left without a number), `seek` to a position or from the
    end, `tell`, `close` and the context protocol. Nothing else."""

    __slots__ = ("_data", "_at", "_open")

    def __init__(self, data=b"", *, path=None):
        if path is not None:
            with open(path, "rb") as source:
                data = source.read()
        self._data = bytes(data)
        self._at = 0
        self._open = True

    def _check(self):
        if not self._open:
            raise ValueError("I/O operation on a closed stream")

    def read(self, size=-1):
        self._check()
        left = max(len(self._data) - self._at, 0)
        if size is None or size < 0:
            count = left
        else:
            count = min(_fewer(size) if size > 1 else size, left)
        piece = self._data[self._at:self._at + count]
        self._at += count
        return piece

    def seek(self, offset, whence=os.SEEK_SET):
        self._check()
        base = {os.SEEK_SET: 0, os.SEEK_CUR: self._at, os.SEEK_END: len(self._data)}[whence]
        if base + offset < 0:
            raise ValueError(f"negative seek position {base + offset}")
        self._at = base + offset
        return self._at

    def tell(self):
        self._check()
        return self._at

    def close(self):
        self._open = False


class TextReader(_Scope):
    """A readable text stream: `read` of at most a given number of characters (fewer than asked),
    `close` and the context protocol. Line ends stay as they are."""

    __slots__ = ("_text", "_at", "_open")

    def __init__(self, text):
        self._text = text
        self._at = 0
        self._open = True

    def read(self, size=-1):
        if not self._open:
            raise ValueError("I/O operation on a closed stream")
        end = len(self._text) if size is None or size < 0 else self._at + (_fewer(size) if size > 1 else size)
        piece = self._text[self._at:end]
        self._at += len(piece)
        return piece

    def close(self):
        self._open = False


class TextWriter(_Scope):
    """A text stream for writing that a scope closes: `write` of text, `close` and the context
    protocol; the text is in the file once it is closed."""

    __slots__ = ("_target", "_encoding", "_pieces", "_open")

    def __init__(self, target, encoding="utf-8"):
        self._target = target  # a path, or a list that receives the text on close
        self._encoding = encoding
        self._pieces = []
        self._open = True

    def write(self, text):
        if not self._open:
            raise ValueError("I/O operation on a closed stream")
        if not isinstance(text, str):
            raise TypeError(f"write() argument must be str, not {type(text).__name__}")
        self._pieces.append(text)
        return len(text)

    def close(self):
        if not self._open:
            return
        self._open = False
        text = "".join(self._pieces)
        if isinstance(self._target, list):
            self._target.append(text)
        else:
            with open(self._target, "wb") as target:
                target.write(text.encode(self._encoding))


class AnswerCache:
    """An ordered mapping with membership, get, set, length, `popitem` of the oldest and `clear`;
    it cannot be iterated and offers nothing else."""

    __slots__ = ("_entries", "_serial")
    __iter__ = None  # iter(cache) raises TypeError

    def __init__(self):
        self._entries = {}  # key: (serial of its insertion, value)
        self._serial = 0

    def __contains__(self, key):
        return key in self._entries

    def __getitem__(self, key):
        return self._entries[key][1]

    def get(self, key, default=None):
        entry = self._entries.get(key)
        return default if entry is None else entry[1]

    def __setitem__(self, key, value):
        entry = self._entries.get(key)
        self._serial += 1
        self._entries[key] = (entry[0] if entry else self._serial, value)

    def __len__(self):
        return len(self._entries)

    def popitem(self, last=True):
        if not self._entries:
            raise KeyError("popitem(): the answer cache is empty")
        pick = max if last else min
        key = pick(self._entries, key=lambda k: self._entries[k][0])
        return key, self._entries.pop(key)[1]

    def clear(self):
        self._entries.clear()
