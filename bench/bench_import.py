"""Process start: importing the kit in a fresh interpreter, against importing numpy.

Workloads, each a fresh `python -c` process (bytecode caches written beforehand, as an install has them):

- the app set: `import quenyx.parametrization, quenyx.views, quenyx.corvane`; checked first to load
  neither numpy, pandas nor matplotlib. Target: the three modules' own import time (the self time
  that `python -X importtime` reports for each) at most 30 ms in all;
- the whole kit: every module of the package but the test tools of quenyx.testing (which load pytest).
  Target: at most 3x the anchor.

Anchor: `python -c "import numpy"`; a bare interpreter (`python -c pass`) is shown for scale. Kit and
anchor alternate, pinned to core N where one is given (`taskset -c N`, where available). With
`--vs DIR` (a folder holding another build's `quenyx/`, e.g. a copy of the package before a change),
the app set's own times of that build are taken in the same rounds, alternating with this one's.
Usage: python bench/bench_import.py [rounds] [core] [--vs DIR]
"""

import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

from timing import load

ROOT = pathlib.Path(__file__).resolve().parent.parent
APP_SET = ["quenyx.parametrization", "quenyx.views", "quenyx.corvane"]
HEAVY = ["numpy", "pandas", "matplotlib"]
ALL = ("import importlib, pkgutil, quenyx\n"
       "skipped = ('quenyx._layercheck', 'quenyx.external.example', 'quenyx.testing')\n"
       "for info in pkgutil.walk_packages(quenyx.__path__, 'quenyx.'):\n"
       "    if not info.name.startswith(skipped): importlib.import_module(info.name)\n")
WHOLE_TARGET, SELF_TARGET_MS = 3, 30


def environment(package_dir=None):
    env = dict(os.environ)
    env.pop("PYTHONDONTWRITEBYTECODE", None)
    path = [package_dir] if package_dir else [p for p in sys.path if (pathlib.Path(p) / "quenyx").is_dir()]
    env["PYTHONPATH"] = os.pathsep.join(path + [env.get("PYTHONPATH", "")]).rstrip(os.pathsep)
    return env


def command(code, core, *options):
    prefix = ["taskset", "-c", str(core)] if core is not None and shutil.which("taskset") else []
    return prefix + [sys.executable, *options, "-c", code]


def run(code, core, env, *options):
    return subprocess.run(command(code, core, *options), env=env, capture_output=True, text=True, check=True)


def elapsed(code, core, env):
    """Wall time of one fresh process, interpreter start and exit included, in seconds."""
    start = time.perf_counter()
    run(code, core, env)
    return time.perf_counter() - start


def self_times(code, core, env):
    """{module: own import time in ms} for the compiled modules, from `-X importtime`."""
    out = {}
    for line in run(code, core, env, "-X", "importtime").stderr.splitlines():
        parts = [p.strip() for p in line.removeprefix("import time:").split("|")]
        if len(parts) == 3 and parts[0].isdigit() and parts[2] in APP_SET:
            out[parts[2]] = int(parts[0]) / 1e3
    return out


def own_times(selves):
    """The compiled modules' own time in all and per module: median [range], in ms."""
    totals = [sum(s.values()) for s in selves]
    per_module = {m: [s[m] for s in selves] for m in selves[0]}
    return (f"{statistics.median(totals):.1f} ms [{min(totals):.1f}-{max(totals):.1f}]",
            ", ".join(f"{m} {statistics.median(t):.1f} [{min(t):.1f}-{max(t):.1f}]" for m, t in per_module.items()))


def line(label, kit, anchor):
    k, a = statistics.median(kit), statistics.median(anchor)
    return (f"{label}: kit {k * 1e3:.0f} ms [{min(kit) * 1e3:.0f}-{max(kit) * 1e3:.0f}], "
            f"anchor {a * 1e3:.0f} ms [{min(anchor) * 1e3:.0f}-{max(anchor) * 1e3:.0f}], kit/anchor {k / a:.2f}x")


def main():
    args = sys.argv[1:]
    other = None
    if "--vs" in args:
        at = args.index("--vs")
        other = str(pathlib.Path(args[at + 1]).resolve())
        del args[at:at + 2]
    rounds = int(args[0]) if args else 20
    core = int(args[1]) if len(args) > 1 else None
    env = environment()
    other_env = environment(other) if other else None
    app = "import " + ", ".join(APP_SET)
    anchor = "import numpy"
    # Writes the bytecode caches, and checks what each workload loads.
    loaded = run(app + "\nimport sys; print(' '.join(sorted(sys.modules)))", core, env).stdout.split()
    heavy = [name for name in HEAVY if name in loaded]
    assert not heavy, f"the app set loads {heavy}"
    loaded_all = run(ALL + "import sys; print(' '.join(sorted(sys.modules)))", core, env).stdout.split()
    run(anchor, core, env)
    if other:
        run(app, core, other_env)

    times = {"bare": [], "anchor": [], "app": [], "all": []}
    selves, other_selves = [], []
    for _ in range(rounds):
        for name, code in (("anchor", anchor), ("app", app), ("bare", "pass"), ("all", ALL)):
            times[name].append(elapsed(code, core, env))
        selves.append(self_times(app, core, env))
        if other:
            other_selves.append(self_times(app, core, other_env))

    print(f"rounds {rounds}, core {core}, {load()}, Python {sys.version.split()[0]}")
    print(f"bare interpreter: {statistics.median(times['bare']) * 1e3:.0f} ms "
          f"[{min(times['bare']) * 1e3:.0f}-{max(times['bare']) * 1e3:.0f}]")
    print(line("app set", times["app"], times["anchor"]) + f" ({statistics.median(times['app']) / statistics.median(times['bare']):.1f}x bare)")
    total = statistics.median(sum(s.values()) for s in selves)
    whole, per_module = own_times(selves)
    print(f"  compiled modules' own time: {whole} "
          f"(target {SELF_TARGET_MS} ms: {'met' if total <= SELF_TARGET_MS else 'NOT met'}); {per_module}")
    if other:
        whole, per_module = own_times(other_selves)
        print(f"  the other build's ({other}): {whole}; {per_module}")
    ratio = statistics.median(times["all"]) / statistics.median(times["anchor"])
    print(line("whole kit", times["all"], times["anchor"])
          + f" (target {WHOLE_TARGET}x: {'met' if ratio <= WHOLE_TARGET else 'NOT met'}); "
          + "loads " + (", ".join(n for n in HEAVY + ["requests", "trimesh"] if n in loaded_all) or "none of numpy, pandas, matplotlib, requests"))
    print(f"{load()}")


if __name__ == "__main__":
    main()
