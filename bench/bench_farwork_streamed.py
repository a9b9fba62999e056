"""The streamed result dictionary on a 1 GB worker result, against json and the mmap floor.

The document (written to a temporary folder, removed afterwards): a few small members, then one
base64 value of about 1 GB, last; the value is the base64 text of gzip data, so that the same
value serves the decoded and the decompressed reads. Each workload runs in a fresh interpreter,
which reports its time and peak RSS. Anchors: ``json.load`` of the whole file, and the floor:
``mmap`` + ``json.loads`` of the value's slice + base64 decode (+ gzip for the decompressed read).
Target: within 1.5x of the floor, peak RSS under 64 MB.
Set QUENYX_BENCH_MB to change the value's size (default 1024).
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON_DIR = os.path.join(os.path.dirname(HERE), "python")


def write_document(path, value_mb):
    small = {"name": "run-1", "status": "done", "numbers": list(range(50)), "nested": {"a": [1, 2, {"b": None}]}}
    raw_total = value_mb * 1024 * 1024 * 3 // 4  # base64 makes 4 characters of every 3 bytes
    with open(path, "wb") as out:
        out.write(json.dumps(small).encode()[:-1] + b', "value": "')
        start = out.tell()
        compressor = zlib.compressobj(1, zlib.DEFLATED, 31)
        pending = b""
        written = 0
        block = os.urandom(1 << 20)
        while written < raw_total:
            # Random data that varies per block (gzip cannot shrink it): a rotated random block.
            shift = written % 997
            chunk = block[shift:] + block[:shift]
            pending += compressor.compress(chunk)
            written += len(chunk)
            cut = len(pending) // 3 * 3
            out.write(base64.b64encode(pending[:cut]))
            pending = pending[cut:]
        pending += compressor.flush()
        out.write(base64.b64encode(pending))
        end = out.tell()
        out.write(b'"}')
    return start, end


WORKLOADS = {
    "keys()": "d = _StreamedDict(File.from_path(PATH)); list(d.keys())",
    "small item (fresh)": "d = _StreamedDict(File.from_path(PATH)); d['numbers']",
    "small item (keys known)": "d = _StreamedDict(File.from_path(PATH)); d.keys(); t0 = time.perf_counter(); d['numbers']",
    "get_value_as_file": "d = _StreamedDict(File.from_path(PATH)); f = d.get_value_as_file('value')",
    "get_value_as_file decompress": "d = _StreamedDict(File.from_path(PATH)); f = d.get_value_as_file('value', decompress=True)",
    "drain stream_dict_value": "d = _StreamedDict(File.from_path(PATH))\nfor piece in d.stream_dict_value('value'): pass",
    "anchor json.load": "with open(PATH, 'rb') as f: doc = json.load(f)",
    "floor mmap+loads+b64": ("with open(PATH, 'rb') as f:\n    m = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)\n"
                             "    data = base64.b64decode(json.loads(m[START - 1:END + 1]))"),
    "floor mmap+loads+b64+gunzip": ("with open(PATH, 'rb') as f:\n    m = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)\n"
                                    "    data = zlib.decompress(base64.b64decode(json.loads(m[START - 1:END + 1])), 31)"),
}

RUNNER = """
import base64, json, mmap, resource, sys, time, zlib
from quenyx.core import File
from quenyx.external.farwork import _StreamedDict
PATH, START, END = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
t0 = time.perf_counter()
{body}
elapsed = time.perf_counter() - t0
print(elapsed, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)
"""


def run(body, path, start, end):
    code = RUNNER.format(body=textwrap.dedent(body))
    env = dict(os.environ, PYTHONPATH=PYTHON_DIR, TMPDIR=os.path.dirname(path))
    out = subprocess.run([sys.executable, "-c", code, path, str(start), str(end)], env=env, check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1])


def main():
    value_mb = int(os.environ.get("QUENYX_BENCH_MB", "1024"))
    folder = tempfile.mkdtemp(prefix="quenyx-bench-")
    try:
        path = os.path.join(folder, "result.json")
        start, end = write_document(path, value_mb)
        size = os.path.getsize(path)
        print(f"document: {size / 2**20:.0f} MB, value {(end - start) / 2**20:.0f} MB of base64")
        baseline = run("pass", path, start, end)[1]
        figures = {name: run(body, path, start, end) for name, body in WORKLOADS.items()}
        floor = figures["floor mmap+loads+b64"][0]
        floor_gz = figures["floor mmap+loads+b64+gunzip"][0]
        print(f"{'workload':32} {'seconds':>8} {'peak RSS MB':>12} {'vs floor':>9}")
        for name, (seconds, rss) in figures.items():
            anchor = floor_gz if "decompress" in name or "gunzip" in name else floor
            print(f"{name:32} {seconds:8.3f} {rss:12.0f} {seconds / anchor:9.2f}")
        print(f"(interpreter with the kit imported, doing nothing: {baseline:.0f} MB peak RSS)")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
