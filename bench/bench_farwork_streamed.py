"""The streamed result dictionary on a 1 GB worker result, against json and the mmap floor.

The document (written to a temporary folder, removed afterwards): a few small members, then one
base64 value of about 1 GB, last; the value is the base64 text of gzip data, so that the same
value serves the decoded and the decompressed reads. Each workload runs in a fresh interpreter,
which reports its time and peak RSS. Anchors: ``json.load`` of the whole file, and the floor:
``mmap`` + ``json.loads`` of the value's slice + base64 decode (+ gzip for the decompressed read).
Target: within 1.5x of the floor, peak RSS under 64 MB.
Set QUENYX_BENCH_MB to change the value's size (default 1024).

Two more documents: one of many small members (10 million; QUENYX_BENCH_MEMBERS), whose lookups
and keys must peak below ``json.load`` of it, and a gzip bomb (512 MiB of zeros in 0.7 MB;
QUENYX_BENCH_BOMB_MB), whose decompressed read must stay under 64 MB above the interpreter.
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


def write_members(path, count):
    with open(path, "w") as out:
        out.write("{")
        for first in range(0, count, 100000):
            out.write(", ".join(f'"member_{i:07d}": {i}' for i in range(first, min(first + 100000, count))))
            out.write(", " if first + 100000 < count else "")
        out.write("}")


def write_bomb(path, value_mb):
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    data = b"".join(compressor.compress(bytes(1 << 20)) for _ in range(value_mb)) + compressor.flush()
    with open(path, "wb") as out:
        out.write(b'{"a": 1, "v": "' + base64.b64encode(data) + b'"}')


MEMBER_WORKLOADS = {
    "members: in, [], get (fresh)": ("d = _StreamedDict(File.from_path(PATH))\n"
                                     "'member_0000123' in d; d['member_0000123']; d.get('missing')"),
    "members: keys()": "d = _StreamedDict(File.from_path(PATH)); list(d.keys())",
    "members: anchor json.load": "with open(PATH, 'rb') as f: doc = json.load(f)",
}

BOMB_WORKLOADS = {
    "bomb: get_value_as_file decompress": ("d = _StreamedDict(File.from_path(PATH))\n"
                                           "f = d.get_value_as_file('v', decompress=True)"),
}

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


def run(body, path, start=0, end=0):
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
        os.remove(path)

        count = int(os.environ.get("QUENYX_BENCH_MEMBERS", "10000000"))
        write_members(path, count)
        print(f"document: {os.path.getsize(path) / 2**20:.0f} MB, {count} small members")
        figures = {name: run(body, path) for name, body in MEMBER_WORKLOADS.items()}
        anchor = figures["members: anchor json.load"][1]
        print(f"{'workload':32} {'seconds':>8} {'peak RSS MB':>12} {'RSS vs json':>12}")
        for name, (seconds, rss) in figures.items():
            print(f"{name:32} {seconds:8.3f} {rss:12.0f} {rss / anchor:12.2f}")
        os.remove(path)

        bomb_mb = int(os.environ.get("QUENYX_BENCH_BOMB_MB", "512"))
        write_bomb(path, bomb_mb)
        print(f"document: {os.path.getsize(path) / 2**20:.1f} MB, gzip of {bomb_mb} MB of zeros")
        for name, body in BOMB_WORKLOADS.items():
            seconds, rss = run(body, path)
            print(f"{name:36} {seconds:8.3f} {rss:12.0f} MB peak RSS, {rss - baseline:+.0f} MB above the interpreter")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
