"""One huge XML token (an attribute value) in the readers that feed expat in chunks: the
streamed Olvinder walk, Dynamo's node look-up and Korvath's table search, each reading the whole
document (nothing in it is what they look for).

    PYTHONPATH=python python3 bench/xml_long_token.py [MB ...]   (default: 2 8 32)

Prints the best time of each reader per size and the time per MB; the time per MB staying flat
as the token grows shows that the time is linear in the token's size.
"""

import io
import sys
import time

from quenyx.errors import KorvathParsingError
from quenyx.external.dynamo import get_dynamo_result
from quenyx.external.korvath.korvath import OutputFileParser
from quenyx.external.olvinder.olvinder import OlvinderOutputFileParser

SIZES = [int(a) for a in sys.argv[1:]] or [2, 8, 32]


def document(mb):
    return b'<r><a v="' + b"x" * (mb << 20) + b'"/><Node guid="1"/></r>'


def olvinder(data):
    assert list(OlvinderOutputFileParser(io.BytesIO(data)).section_results()) == []


def dynamo(data):
    try:
        get_dynamo_result(io.BytesIO(data), "2")
    except ValueError:
        return
    raise AssertionError("node found")


def korvath(data):
    try:
        OutputFileParser.get_result(io.BytesIO(data), "missing")
    except KorvathParsingError:
        return
    raise AssertionError("table found")


def best(fn, data, rounds=3):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        fn(data)
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    print(f"{'reader':10} {'MB':>4} {'s':>8} {'s/MB':>8}")
    for mb in SIZES:
        data = document(mb)
        for fn in (olvinder, dynamo, korvath):
            t = best(fn, data, 1 if mb > 16 else 3)
            print(f"{fn.__name__:10} {mb:4} {t:8.3f} {t / mb:8.4f}", flush=True)


if __name__ == "__main__":
    main()
