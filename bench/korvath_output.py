"""Korvath output reader: OutputFileParser.get_result on bench-made output documents of many tables,
against the floors of the same bytes in the same 1 MB chunks (read(), memchr over every '<',
expat alone and libxml2's SAX alone, empty handlers), today's reader (a build of another revision,
with --today) and, where lxml is installed, the same table search on lxml's iterparse(tag=...).

    PYTHONPATH=python python3 bench/korvath_output.py [megabytes] [rounds] [--today PYTHON_DIR]

Case (a): the wanted table is small and the last one of the document; case (b): the wanted table
is 50 MB; case (c): (a) with a fault (an undefined entity) in the wanted table, near the end, which
the scanner gives up on and expat reads again. Targets: (a) 4x expat alone, (b) 3x, (c) at most
1.25x today's time. The documents (default 315 MB, and 30 MB for the memory of case (a)) are
written to a temporary folder and removed afterwards. Every run is a fresh process pinned to one
core (QUENYX_BENCH_CORE, default 2), in alternating rounds (default 5); printed are the medians and
ranges of the times and of the per-round ratios, the peak RSS growth against a process that only
imports, and the machine's load.
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import xml_bench  # noqa: E402

sys.path.insert(0, xml_bench.PYTHON_DIR)

try:
    from lxml import etree
except ImportError:  # the anchor is left out
    etree = None

from quenyx.external.korvath.korvath import OutputFileParser  # noqa: E402

CHUNK = 1 << 20  # what the kit reads at a time


def rows(count, start=0):
    return "".join(f'<k:row><k:p0 v="N{i}"/><k:p1 v="{i * 0.125:.3f}"/><k:p2 v="-0.5"/><k:p3 v="LC{i % 7}"/></k:row>'
                   for i in range(start, start + count))


def table(name, row_count):
    head = '<k:h><k:h0 t="Node"/><k:h1 t="Rz"/><k:h2 t="Rx"/><k:h3 t="Case"/></k:h>'
    return (f'<table name="{name}" id="x" t="y"><k:obj><k:p0 h="Support reactions">{head}{rows(row_count)}'
            f'</k:p0><k:p1 h="Summary">{head}{rows(3)}</k:p1></k:obj></table>')


def write_document(path, megabytes, wanted_rows, ns, fault=False):
    filler = table("Filler", 1000).encode()
    wanted = table("Wanted", wanted_rows).encode()
    if fault:  # in the wanted table's last row
        at = wanted.rindex(b'v="LC')
        wanted = wanted[:at + 3] + b"&bogus;" + wanted[at + 3:]
    with open(path, "wb") as f:
        f.write(f'<?xml version="1.0" encoding="UTF-8"?><project xmlns:k="{ns}"><container>'.encode())
        written = 0
        target = megabytes * 1024 * 1024 - len(wanted)
        while written < target:
            f.write(filler)
            written += len(filler)
        f.write(wanted)
        f.write(b"</container></project>")
    return os.path.getsize(path)


# ---- the anchor: the search on lxml's iterparse, the columns in Python ---------------------------

def tag_without_ns(elem):
    return elem.tag.split("}")[-1]


def anchor_table(file, table_name, parent=None):
    parent_seen = False
    for _, elem in etree.iterparse(file, events=("end",), tag="{*}table"):
        name = elem.get("name")
        if parent and name == parent:
            parent_seen = True
        elif name == table_name and (not parent or parent_seen):
            return elem
        # Drop the table and what came before it, as the usual iterparse loop does.
        elem.clear(keep_tail=True)
        while elem.getprevious() is not None:
            del elem.getparent()[0]
    raise LookupError(table_name)


def anchor_to_dict(element, prefix):
    header = element.find("korvath:h", prefix)
    key_map = {tag_without_ns(c).replace("h", "p"): c.get("t") for c in header}
    columns = {}
    for c in header:
        columns.setdefault(c.get("t"), [])
    for row in element.findall("korvath:row", prefix):
        values = dict.fromkeys(key_map)
        for cell in row:
            values[tag_without_ns(cell)] = cell.get("v")
        for key, value in values.items():
            columns[key_map[key]].append(value)
    return columns


def anchor_get_result(file, table_name, parent=None):
    prefix = {"korvath": kit_namespace()}
    position = file.tell()
    file.seek(0)
    table_element = anchor_table(file, table_name, parent)
    result = {}
    for block in table_element.find("korvath:obj", prefix):
        result[block.get("h") or tag_without_ns(block)] = anchor_to_dict(block, prefix)
    file.seek(position)
    return result


def kit_namespace():
    return OutputFileParser._NS["korvath"]


def read_with(get_result):
    def read(path, check):
        with open(path, "rb") as f:
            return get_result(f, "Wanted")
    return read


def kit_get_result(file, table_name):
    return OutputFileParser.get_result(file, table_name)


READERS = {"kit": read_with(kit_get_result)}
if etree is not None:
    READERS["lxml anchor"] = read_with(anchor_get_result)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    today = sys.argv[sys.argv.index("--today") + 1] if "--today" in sys.argv else None
    if today:
        args.remove(today)
    megabytes = int(args[0]) if args else 315
    rounds = int(args[1]) if len(args) > 1 else 5
    script = os.path.abspath(__file__)
    ns = kit_namespace()
    folder = tempfile.mkdtemp(prefix="korvath_bench_")
    floors = xml_bench.Floors()
    try:
        paths = {n: os.path.join(folder, n + ".xml") for n in ("a", "b", "c", "a30")}
        sizes = {"a": write_document(paths["a"], megabytes, 20, ns),
                 "b": write_document(paths["b"], megabytes, 50 * 1024 * 1024 // len(rows(1, 100000)), ns),
                 "c": write_document(paths["c"], megabytes, 20, ns, fault=True)}
        write_document(paths["a30"], 30, 20, ns)
        print(f"{xml_bench.load()} at the start; pinned to core {xml_bench.CORE}")

        base = xml_bench.run_child(script, "none", paths["a"])[1]
        grown = {n: xml_bench.run_child(script, n, paths["a30"])[1] - base for n in READERS}
        print("peak RSS growth (a) 30 MB: " + ", ".join(f"{n} {v:.1f} MB" for n, v in grown.items()))

        cases = (("(a) small table last", "a", {"expat": "4x"}), ("(b) 50 MB table", "b", {"expat": "3x"}),
                 ("(c) (a) with a fault near its end", "c", {"today": "at least 0.8x: 1.25x today's time"}))
        for label, key, targets in cases:
            path = paths[key]
            print(f"{label}, {sizes[key] / 2**20:.0f} MB document:")
            runs, peaks, today_peaks = xml_bench.checked_runs(script, READERS, path, today)
            runs.update({n: xml_bench.child_timer(script, n, path) for n in READERS if n != "kit"})
            if key != "c":
                runs.update({m: floors.timer(m, path, CHUNK, True, False) for m in floors.modes})
            times = xml_bench.alternate(runs, rounds)
            xml_bench.report(times, targets=targets)
            print(f"  peak RSS growth: kit {min(peaks) - base:.1f}-{max(peaks) - base:.1f} MB" +
                  (f", today {min(today_peaks) - base:.1f}-{max(today_peaks) - base:.1f} MB" if today else "") +
                  f" ({xml_bench.load()})")
    finally:
        floors.close()
        shutil.rmtree(folder)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        xml_bench.child_main(READERS)
    else:
        main()
