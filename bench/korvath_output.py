"""Korvath output reader: OutputFileParser.get_result against the same table search written in Python
on xml.etree.ElementTree.iterparse, on bench-made output documents of many tables.

    PYTHONPATH=python python3 bench/korvath_output.py [megabytes]

Case (a): the wanted table is small and the last one of the document; case (b): the wanted table
is 50 MB. The documents (default 300 MB, and 30 MB for the memory of case (a)) are written to a
temporary folder and removed afterwards. Prints the times and their ratio, then the peak RSS growth
of each reader, measured in a child process against one that only imports.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

MB = int(sys.argv[1]) if len(sys.argv) > 1 else 300
HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON_DIR = os.path.join(HERE, "..", "python")
sys.path.insert(0, PYTHON_DIR)

from quenyx.external.korvath.korvath import OutputFileParser  # noqa: E402

NS = OutputFileParser._NS["korvath"]
PREFIX = {"korvath": NS}


def rows(count, start=0):
    return "".join(f'<k:row><k:p0 v="N{i}"/><k:p1 v="{i * 0.125:.3f}"/><k:p2 v="-0.5"/><k:p3 v="LC{i % 7}"/></k:row>'
                   for i in range(start, start + count))


def table(name, row_count):
    head = '<k:h><k:h0 t="Node"/><k:h1 t="Rz"/><k:h2 t="Rx"/><k:h3 t="Case"/></k:h>'
    return (f'<table name="{name}" id="x" t="y"><k:obj><k:p0 h="Support reactions">{head}{rows(row_count)}'
            f'</k:p0><k:p1 h="Summary">{head}{rows(3)}</k:p1></k:obj></table>')


def write_document(path, megabytes, wanted_rows):
    filler = table("Filler", 1000).encode()
    wanted = table("Wanted", wanted_rows).encode()
    with open(path, "wb") as f:
        f.write(f'<?xml version="1.0" encoding="UTF-8"?><project xmlns:k="{NS}"><container>'.encode())
        written = 0
        target = megabytes * 1024 * 1024 - len(wanted)
        while written < target:
            f.write(filler)
            written += len(filler)
        f.write(wanted)
        f.write(b"</container></project>")
    return os.path.getsize(path)


# ---- the anchor: the search and the columns in Python on iterparse ---------------------------

def tag_without_ns(elem):
    return elem.tag.split("}")[-1]


def anchor_table(file, table_name, parent=None):
    root = None
    parent_seen = False
    for event, elem in ET.iterparse(file, events=("start", "end")):
        if root is None:
            root = elem
        if event != "end":
            continue
        if tag_without_ns(elem) == "table":
            name = elem.get("name")
            if parent:
                if name == parent:
                    elem.clear()
                    parent_seen = True
                elif parent_seen and name == table_name:
                    root.clear()
                    return elem
                else:
                    elem.clear()
            elif name == table_name:
                root.clear()
                return elem
            else:
                elem.clear()
        root.clear()
    raise LookupError(table_name)


def anchor_to_dict(element):
    header = element.find("korvath:h", PREFIX)
    key_map = {tag_without_ns(c).replace("h", "p"): c.get("t") for c in header}
    columns = {}
    for c in header:
        columns.setdefault(c.get("t"), [])
    for row in element.findall("korvath:row", PREFIX):
        values = dict.fromkeys(key_map)
        for cell in row:
            values[tag_without_ns(cell)] = cell.get("v")
        for key, value in values.items():
            columns[key_map[key]].append(value)
    return columns


def anchor_get_result(file, table_name, parent=None):
    position = file.tell()
    file.seek(0)
    table_element = anchor_table(file, table_name, parent)
    result = {}
    for block in table_element.find("korvath:obj", PREFIX):
        result[block.get("h") or tag_without_ns(block)] = anchor_to_dict(block)
    file.seek(position)
    return result


def kit_get_result(file, table_name):
    return OutputFileParser.get_result(file, table_name)


READERS = {"kit": kit_get_result, "anchor": anchor_get_result}


def timed(reader, path):
    with open(path, "rb") as f:
        start = time.perf_counter()
        result = READERS[reader](f, "Wanted")
        return time.perf_counter() - start, result


def high_water_kb():
    # VmHWM belongs to the process's own memory map: unlike ru_maxrss it does not start from the parent's.
    with open("/proc/self/status") as status:
        return int(next(line for line in status if line.startswith("VmHWM")).split()[1])


def child_peak(reader, path):
    """Peak RSS growth (MB) of one reading in a fresh process, against a process that only imports."""
    code = ("import sys; sys.path.insert(0, %r); sys.path.insert(0, %r); import korvath_output as b; "
            "r = None if %r == 'none' else b.timed(%r, %r); "
            "print(b.high_water_kb())") % (HERE, PYTHON_DIR, reader, reader, path)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    return int(out.split()[-1]) / 1024


def main():
    folder = tempfile.mkdtemp(prefix="korvath_bench_")
    try:
        cases = []
        big_a = os.path.join(folder, "a.xml")
        size = write_document(big_a, MB, 20)
        cases.append(("(a) small table last", big_a, size))
        big_b = os.path.join(folder, "b.xml")
        wanted_rows = 50 * 1024 * 1024 // len(rows(1, 100000))
        size_b = write_document(big_b, MB, wanted_rows)
        cases.append(("(b) 50 MB table", big_b, size_b))
        small_a = os.path.join(folder, "a30.xml")
        size_small = write_document(small_a, 30, 20)

        # Memory first, while this process is small (a child starts with its parent's peak).
        base = child_peak("none", big_a)
        for label, path in ((f"(a) {MB} MB", big_a), ("(a) 30 MB", small_a), (f"(b) {MB} MB", big_b)):
            kit = child_peak("kit", path) - base
            anchor = child_peak("anchor", path) - base
            print(f"peak RSS growth {label}: kit {kit:.1f} MB, anchor {anchor:.1f} MB")
        for label, path, size in cases:
            kit_time, kit_result = timed("kit", path)
            anchor_time, anchor_result = timed("anchor", path)
            assert kit_result == anchor_result
            print(f"{label}, {size / 2**20:.0f} MB: kit {kit_time:.2f} s, anchor {anchor_time:.2f} s, "
                  f"kit {anchor_time / kit_time:.1f}x faster")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
