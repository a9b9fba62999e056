"""The kit's loops over a stream's reads run no Python code between the reads, so they handle the
signals there themselves: a signal handler's error (KeyboardInterrupt) stops them at the next read,
as it stops a Python loop over the same reads, and leaves them as a read's error does."""

import io
import os
import signal
import sys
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


class Interrupted(Exception):
    pass


def bytes_read():
    """What this thread's read system calls have read so far."""
    with open("/proc/thread-self/io") as io_counts:
        return int(next(line for line in io_counts if line.startswith("rchar:")).split()[1])


@pytest.mark.parametrize("reader", READS)
def test_a_signal_stops_the_reads_at_the_next_one(reader, tmp_path):
    # Another thread signals the main thread once the reads are past an eighth of the document
    # (after the scanner's giving up and the reading again from the start, where there is one);
    # the stream is a file without a buffer, its reads the C ones, the GIL released in each.
    data, read = READS[reader]
    path = tmp_path / "document"
    path.write_bytes(data)
    done = threading.Event()
    main = threading.main_thread().ident

    def raise_interrupted(*_):
        raise Interrupted

    with open(path, "rb", buffering=0) as stream:
        def interrupt():
            while os.lseek(stream.fileno(), 0, os.SEEK_CUR) <= len(data) // 8:
                if done.is_set():
                    return
            signal.pthread_kill(main, signal.SIGUSR1)

        previous = signal.signal(signal.SIGUSR1, raise_interrupted)
        thread = threading.Thread(target=interrupt)
        interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-4)  # the thread gets the GIL at the next read after it asks
        before = bytes_read()
        try:
            thread.start()
            with pytest.raises(Interrupted):
                read(stream)
        finally:
            done.set()
            thread.join()
            signal.signal(signal.SIGUSR1, previous)
            sys.setswitchinterval(interval)
        assert bytes_read() - before < len(data)
