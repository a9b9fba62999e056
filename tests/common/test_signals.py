"""The kit's loops over a stream's reads run no Python code between the reads, so they handle the
signals there themselves: a signal handler's error (KeyboardInterrupt) stops them at the next read,
as it stops a Python loop over the same reads, and leaves them as a read's error does."""

import io
import os
import signal
import threading

import pytest

from quenyx.external.dynamo import get_dynamo_result
from quenyx.external.farwork import Farwork, _StreamedDict
from quenyx.external.korvath.korvath import KorvathAnalysis, OutputFileParser as KorvathParser
from quenyx.external.olvinder.olvinder import OlvinderOutputFileParser

NS = KorvathParser._NS["korvath"]


def korvath_document(head=b""):
    return head + f'<project xmlns:k="{NS}">'.encode() + b'<x a="1"/>' * (16 << 17) + b'<table name="T"/></project>'


READS = {  # a document of 16 reads or more, its reading
    "dynamo": (b"<r>" + b'<Node guid="1"/>' * (1 << 17) + b"</r>", lambda f: get_dynamo_result(f, "2")),
    "korvath": (korvath_document(), lambda f: KorvathParser.get_result(f, "T")),
    "korvath, read again by expat": (korvath_document(b"<!DOCTYPE project>"),
                                     lambda f: KorvathParser.get_result(f, "T")),
    "korvath def": (korvath_document(), KorvathAnalysis.get_xml_def_name),
    "olvinder": (b"<r>" + b'<a b="1"/>' * (1 << 18) + b"</r>",
                 lambda f: list(OlvinderOutputFileParser(f).section_results())),
    "farwork copy": (b"x" * (8 << 20), lambda f: Farwork._write_file_content_to_file(io.StringIO(), f, base64_encoding=True)),
    "farwork search": (b"x" * (8 << 20), lambda f: _StreamedDict._find_word_position(f, b"y", buffer_size=4096)),
}


# The readers whose scanner gives up at the document's type: they read it again from its start.
READ_AGAIN = {"korvath, read again by expat"}


class Interrupted(Exception):
    pass


def bytes_read():
    """What this thread's read system calls have read so far."""
    with open("/proc/thread-self/io") as io_counts:
        return int(next(line for line in io_counts if line.startswith("rchar:")).split()[1])


def write(pipe, data):
    view = memoryview(data)
    while view:
        view = view[os.write(pipe, view):]


def feed(pipe, data):
    """Writes `data` into the pipe's write end `pipe` (closed at the end): its first eighth, then the
    signal, then the rest. A write returns once the pipe has taken all of it, so the signal comes
    when the reader has read the first eighth but what the pipe holds (64 KiB), and before it can
    read any of the rest; a feed that nobody reads that far never signals. The signal is tripped on
    this thread: CPython's handler in C only marks it for the main thread, whose next
    PyErr_CheckSignals runs the Python handler: the reader's own check, as it runs no Python code
    between its reads (a signal sent to the main thread would break into its read, whose EINTR
    path runs the handler). A write to a pipe whose reader closed its end fails (BrokenPipeError):
    the feed ends."""
    try:
        write(pipe, data[: len(data) // 8])
        signal.pthread_kill(threading.get_ident(), signal.SIGUSR1)
        write(pipe, data[len(data) // 8 :])
    except BrokenPipeError:
        pass
    finally:
        os.close(pipe)


class Fed:
    """A document that a thread feeds through a pipe: `stream` is the pipe's read end without a
    buffer, whose reads are the C ones and wait for the feed. The pipe has no position: `tell` and
    `seek` are those of a copy of the document in memory, C methods (the search calls them between
    its reads), and the pipe is read from the document's start. With `again`, `seek` to the start
    is a Python function that feeds the document again through a new pipe in the old one's place:
    the reading again after the scanner gave up, before anything signals."""

    def __init__(self, data, again):
        self.data, self.threads = data, []
        read_end, write_end = os.pipe()
        self.stream = open(read_end, "rb", buffering=0)
        self.copy = io.BytesIO(data)
        self.stream.tell = self.copy.tell
        self.stream.seek = self.seek if again else self.copy.seek
        self.start(write_end)

    def start(self, write_end):
        thread = threading.Thread(target=feed, args=(write_end, self.data), daemon=True)
        self.threads.append(thread)
        thread.start()

    def seek(self, offset, whence=os.SEEK_SET):
        if (offset, whence) == (0, os.SEEK_SET):
            read_end, write_end = os.pipe()
            os.dup2(read_end, self.stream.fileno(), inheritable=False)  # the old feed's write fails
            os.close(read_end)
            self.start(write_end)
        return self.copy.seek(offset, whence)

    def close(self):
        self.stream.close()  # a feed still writing ends
        for thread in self.threads:
            thread.join()


@pytest.mark.parametrize("reader", READS)
def test_a_signal_stops_the_reads_at_the_next_one(reader):
    # The signal comes while the reader has the rest of the document to read: the reads stop at
    # the next one, well before a quarter of it (an eighth, what the pipe holds, a read). A reader
    # that does not check goes on to the end, and the handler runs when the reading has returned.
    data, read = READS[reader]

    def raise_interrupted(*_):
        raise Interrupted

    previous = signal.signal(signal.SIGUSR1, raise_interrupted)
    try:
        fed = Fed(data, again=reader in READ_AGAIN)
        before = bytes_read()
        try:
            with pytest.raises(Interrupted):
                read(fed.stream)
        finally:
            fed.close()
    finally:
        signal.signal(signal.SIGUSR1, previous)
    assert bytes_read() - before < len(data) // 4
