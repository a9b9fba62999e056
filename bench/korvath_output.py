"""Korvath output reader: OutputFileParser.get_result against the same table search on lxml's
iterparse(tag=...), with the same result built from the table, on bench-made output documents of
many tables; expat alone on the same bytes as the floor.

    PYTHONPATH=python python3 bench/korvath_output.py [megabytes] [rounds]

Case (a): the wanted table is small and the last one of the document; case (b): the wanted table
is 50 MB. The documents (default 300 MB, and 30 MB for the memory of case (a)) are written to a
temporary folder and removed afterwards. Each reader runs in a fresh process, in alternating
rounds (default 3); printed are the medians and ranges of the times, of the ratios and of the
peak RSS growth against a process that only imports, and the machine's load.
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import xml_bench  # noqa: E402

sys.path.insert(0, xml_bench.PYTHON_DIR)

from lxml import etree  # noqa: E402

from quenyx.external.korvath.korvath import OutputFileParser  # noqa: E402

CHUNK = 1 << 20  # what the kit reads at a time


def rows(count, start=0):
    return "".join(f'<k:row><k:p0 v="N{i}"/><k:p1 v="{i * 0.125:.3f}"/><k:p2 v="-0.5"/><k:p3 v="LC{i % 7}"/></k:row>'
                   for i in range(start, start + count))


def table(name, row_count):
    head = '<k:h><k:h0 t="Node"/><k:h1 t="Rz"/><k:h2 t="Rx"/><k:h3 t="Case"/></k:h>'
    return (f'<table name="{name}" id="x" t="y"><k:obj><k:p0 h="Support reactions">{head}{rows(row_count)}'
            f'</k:p0><k:p1 h="Summary">{head}{rows(3)}</k:p1></k:obj></table>')


def write_document(path, megabytes, wanted_rows, ns):
    filler = table("Filler", 1000).encode()
    wanted = table("Wanted", wanted_rows).encode()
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


READERS = {"kit": read_with(kit_get_result), "anchor": read_with(anchor_get_result)}


def main():
    megabytes = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    script = os.path.abspath(__file__)
    ns = kit_namespace()
    folder = tempfile.mkdtemp(prefix="korvath_bench_")
    floor = xml_bench.Floor()
    try:
        big_a, big_b, small_a = (os.path.join(folder, n) for n in ("a.xml", "b.xml", "a30.xml"))
        size_a = write_document(big_a, megabytes, 20, ns)
        size_b = write_document(big_b, megabytes, 50 * 1024 * 1024 // len(rows(1, 100000)), ns)
        write_document(small_a, 30, 20, ns)
        print(f"{xml_bench.load()} at the start")

        base = xml_bench.run_child(script, "none", big_a)[1]
        for label, path in (("(a) 30 MB", small_a),):
            kit, anchor = (xml_bench.run_child(script, n, path)[1] - base for n in READERS)
            print(f"peak RSS growth {label}: kit {kit:.1f} MB, anchor {anchor:.1f} MB")

        for label, path, size in (("(a) small table last", big_a, size_a), ("(b) 50 MB table", big_b, size_b)):
            print(f"{label}, {size / 2**20:.0f} MB document:")
            digests = {n: xml_bench.run_child(script, n, path, check=True)[2] for n in READERS}
            assert digests["kit"] == digests["anchor"], digests
            expat = (lambda: floor.seconds(path, CHUNK, True, False)) if floor.ok else None
            times, peaks = xml_bench.alternate(script, path, READERS, rounds, expat)
            xml_bench.print_ratios(times, "lxml anchor", "expat floor", indent="  ")
            print("  peak RSS growth: " + ", ".join(
                f"{n} {min(peaks[n]) - base:.1f}-{max(peaks[n]) - base:.1f} MB" for n in READERS)
                + f" ({xml_bench.load()})")
    finally:
        floor.close()
        shutil.rmtree(folder)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        xml_bench.child_main(READERS)
    else:
        main()
