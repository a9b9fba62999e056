"""Instruction counts of workloads under callgrind, for this build and, with --vs DIR, another.

Instructions, not seconds: the same count for the same binary, inputs and environment whatever else the
machine does, so that two builds compare to a fraction of a percent in one run. Each workload is a set-up
and a step; the process runs the set-up (and one step where N > 1), then the step N
times inside `functools.reduce`, and callgrind counts only what runs inside that call
(`--toggle-collect`): the count is its total over N. The garbage collector is off for the steps (a
collection comes at a point that the history of allocations decides, and costs as much as the heap it
walks), numpy's BLAS has one thread (its pool's threads spin for a while after each use), and address
randomisation is off (`setarch -R`: the hashes of objects are their addresses). Each process runs once
outside callgrind first, which writes the bytecode caches, then REPEATS times under it, of which the least
count is kept (now and then a run takes some thousand instructions more). Workloads:

- import: `import quenyx.parametrization, quenyx.views, quenyx.corvane`, the app set (N = 1);
- first np: the first read of `quenyx.parametrization.np`, numpy loaded by the app (N = 1);
- request: one whole request of bench_request.py's form;
- serialize rows: `_serialize_params` of bench_rows.py's parameter set of 10,000 rows, and the same with
  numpy loaded;
- korvath: `Model._serialize()` of a Korvath model with materials, layers, cross-sections, nodes and beams;
- deep walks, where each level of a walk counts: `_serialize_params` of a dict nested 400 deep beside 20
  nested 50 deep (200 times), `_deserialize_params` of the same dict (200 times), and a constraint 50
  deep (`Not` of `Not` ... of `IsTrue(Lookup(...))`) evaluated 2,000 times.

With --vs DIR (a folder holding another build's `quenyx/`, e.g. a copy of python/ before a change) each
count is taken for both, and the ratio this / other is shown. With --tls, each count is followed by the
calls that the kit's modules make to the loader's thread-local lookups (`__tls_get_addr`, and the TLS
descriptors' functions of a build with them), per step.
Usage: python bench/bench_instructions.py [--vs DIR] [--tls] [workload ...]   (REPEATS: 3, or $REPEATS)
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

BENCH = pathlib.Path(__file__).resolve().parent
REPEATS = int(os.environ.get("REPEATS", 3))

KORVATH = """
from quenyx.external.korvath.korvath import Model
from quenyx.external.korvath.object import Concrete
m = Model()
m.update_concrete_material(1, "C30", Concrete.ECPart.GENERAL)
layer = m.create_layer("L")
section = m.create_rectangular_cross_section("r", m.concrete_materials[0], 0.3, 0.5)
nodes = [m.create_node(f"N{i}", i, 0, 0) for i in range(200)]
for a, b in zip(nodes, nodes[1:]):
    m.create_beam(a, b, section, layer=layer)
"""

DEEP = """
from quenyx import parametrization as p
def nested(depth):
    d = {"leaf": 1.5}
    for _ in range(depth):
        d = {"a": d, "n": 2}
    return d
deep = {"top": nested(400), **{f"b{i}": nested(50) for i in range(20)}}
"""

CHAIN = """
from munch import Munch
from quenyx.parametrization import IsTrue, Lookup, Not
chain = IsTrue(Lookup("x"))
for _ in range(49):
    chain = Not(chain)
params = Munch(x=True)
"""

# name: (set-up, step, steps)
WORKLOADS = {
    "import": ("", "[__import__(m) for m in ('quenyx.parametrization', 'quenyx.views', 'quenyx.corvane')]", 1),
    "first np": ("import quenyx.parametrization as p\nimport numpy", "p.np", 1),
    "request": ("import bench_request, warnings\nwarnings.simplefilter('ignore')\n"
                "form, types, text = bench_request.make_form(), bench_request.param_types(), bench_request.wire_text()",
                "bench_request.request_kit(form, types, text)", 5),
    "serialize rows": (
        "import bench_rows\nfrom quenyx import parametrization as p\n"
        "params = p._deserialize_params(bench_rows.PARAM_TYPES, bench_rows.wire_rows())",
        "p._serialize_params(params)", 3),
    "serialize rows, numpy loaded": (
        "import bench_rows, numpy\nfrom quenyx import parametrization as p\n"
        "params = p._deserialize_params(bench_rows.PARAM_TYPES, bench_rows.wire_rows())",
        "p._serialize_params(params)", 3),
    "korvath": (KORVATH, "m._serialize()", 20),
    "serialize deep": (DEEP, "p._serialize_params(deep)", 200),
    "deserialize deep": (DEEP, "p._deserialize_params(None, deep)", 200),
    "constraint chain": (CHAIN, "chain._evaluate(params)", 2000),
}

# The loader's functions that give a thread-local's address.
TLS_LOOKUPS = ("__tls_get_addr", "_dl_tlsdesc_return", "_dl_tlsdesc_dynamic", "_dl_tlsdesc_dynamic_xsavec",
               "_dl_tlsdesc_dynamic_xsave", "_dl_tlsdesc_dynamic_fxsave", "_dl_tlsdesc_undefweak")
NAMED = re.compile(r"(c?(?:ob|fn))=\((\d+)\)(?: (.*))?")


def tls_calls(profile):
    """The calls from the kit's modules to TLS_LOOKUPS in a callgrind profile."""
    names = {}  # (kind, id) -> name, as the profile compresses them
    caller_object = callee = None
    total = 0
    for line in profile.splitlines():
        named = NAMED.fullmatch(line)
        if named:
            kind, ident, name = named.groups()
            kind = kind[1:] if kind[0] == "c" else kind  # a callee's object or function
            if name is not None:
                names[kind, ident] = name
            name = names.get((kind, ident), "")
            if named.group(1) == "ob":
                caller_object = name
            elif named.group(1) == "cfn":
                callee = name
        elif line.startswith("calls="):
            if callee in TLS_LOOKUPS and caller_object and "/quenyx/" in caller_object:
                total += int(line[6:].split()[0])
    return total


def count(code, package_dir, tls=False):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(package_dir), str(BENCH)]), PYTHONHASHSEED="0",
               OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", MKL_NUM_THREADS="1")
    env.pop("PYTHONDONTWRITEBYTECODE", None)
    subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, check=True)
    counts = []
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "profile") if tls else "/dev/null"
        for _ in range(1 if tls else REPEATS):
            done = subprocess.run(["setarch", "-R", "valgrind", "--tool=callgrind", "--toggle-collect=functools_reduce",
                                   f"--callgrind-out-file={out}", sys.executable, "-c", code],
                                  env=env, capture_output=True, text=True, check=True)
            counts.append(int(re.search(r"Collected : (\d+)", done.stderr).group(1)))
        return tls_calls(pathlib.Path(out).read_text()) if tls else min(counts)


def per_step(name, package_dir, tls=False):
    setup, step, steps = WORKLOADS[name]
    if steps > 1:
        setup = f"{setup}\n{step}"
    code = (f"{setup}\nimport functools, gc, os\ngc.disable()\n"
            f"functools.reduce(lambda _, __: {step}, range({steps}), None)\nos._exit(0)")
    return count(code, package_dir, tls) / steps


def main(argv):
    other = None
    if "--vs" in argv:
        at = argv.index("--vs")
        other = pathlib.Path(argv[at + 1]).resolve()
        argv = argv[:at] + argv[at + 2:]
    tls = "--tls" in argv
    argv = [a for a in argv if a != "--tls"]
    names = argv or list(WORKLOADS)
    if not shutil.which("valgrind"):
        sys.exit("needs valgrind")
    here = pathlib.Path(__import__("quenyx").__file__).resolve().parent.parent
    print(f"instructions per step; this build: {here}" + (f", other: {other}" if other else ""))
    for name in names:
        mine = per_step(name, here)
        line = f"{name:>28}: {mine:>14,.0f}"
        if other:
            theirs = per_step(name, other)
            line += f"   other {theirs:>14,.0f}   this/other {mine / theirs:.4f}"
        if tls:
            line += f"   TLS lookups: this {per_step(name, here, True):,.1f}"
            if other:
                line += f", other {per_step(name, other, True):,.1f}"
        print(line, flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
