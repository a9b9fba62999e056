"""Static description and evaluated state of a large input form, against building the same document.

The form has 1,000 fields on three levels below the form (4 tabs of 5 sections of 50 fields), a mix of
number, integer, text, toggle and option fields; every fourth field of a section (260 in all) has a
visibility callback, the others are always visible.

Anchors, checked equal to the kit's result first and timed in alternating rounds of one process:

- `_generate_entity_type`: a function whose body is the description's Python literal;
- `_generate`: a function whose body is the state's Python literal, in which the "visible" entry of each
  field with a callback is that callback's call, with the keywords that the kit passes (260 calls).

Target: the kit takes at most 2x the anchor's time. Peak memory is traced for one call of each.
Usage: python bench/bench_form.py [rounds]
       python bench/bench_form.py --only PART CALLS   (PART: describe, generate, each with "-anchor" for the
       anchor's; runs CALLS calls and nothing else, for instruction counts: run it with 0 and with CALLS calls
       under `valgrind --tool=callgrind` and divide the difference by CALLS)
"""

import sys
import warnings

from munch import Munch

from quenyx import parametrization as p

from timing import alternate, peak_kib, summary

TABS, SECTIONS, FIELDS = 4, 5, 50
TARGET = 2
CONTEXT = dict(entity_id=1, entity_name="Bench", workspace_id=1)


def shown(params, **kwargs):
    return params.tab_0.section_0.field_0 > 0


def has_callback(f):
    return f % 4 == 0


def make_field(i):
    visible = shown if has_callback(i) else True
    kind = i % 5
    if kind == 0:
        return p.NumberField(f"Number {i}", suffix="m", min=0, max=100, visible=visible)
    if kind == 1:
        return p.IntegerField(f"Integer {i}", min=1, visible=visible)
    if kind == 2:
        return p.TextField(f"Text {i}", default="abc", visible=visible)
    if kind == 3:
        return p.BooleanField(f"Toggle {i}", visible=visible)
    return p.OptionField(f"Option {i}", ["a", "b", "c"], default="a", visible=visible)


def make_form():
    namespace = {}
    for t in range(TABS):
        tab = p.Tab(f"Tab {t}")
        for s in range(SECTIONS):
            section = p.Section(f"Section {s}")
            for f in range(FIELDS):
                setattr(section, f"field_{f}", make_field(f))
            setattr(tab, f"section_{s}", section)
        namespace[f"tab_{t}"] = tab
    return p._OrderedClass("BenchForm", (p.Parametrization,), namespace)()


def make_params():
    values = {0: 1.0, 1: 2, 2: "abc", 3: True, 4: "a"}
    return Munch({
        f"tab_{t}": Munch({
            f"section_{s}": Munch({f"field_{f}": values[f % 5] for f in range(FIELDS)}) for s in range(SECTIONS)
        })
        for t in range(TABS)
    })


class Call:
    """Stands in a literal for the call of the visibility callback."""

    def __repr__(self):
        return "shown(params=params, entity_id=entity_id, entity_name=entity_name, workspace_id=workspace_id)"


def with_calls(document):
    """`document` with the "visible" entry of every field that has a callback replaced by a Call."""
    if isinstance(document, list):
        return [with_calls(item) for item in document]
    if isinstance(document, tuple):
        return tuple(with_calls(item) for item in document)
    if not isinstance(document, dict):
        return document
    out = {key: with_calls(value) for key, value in document.items()}
    path = document.get("parametrization_path", "")
    if path.count(".") == 2 and has_callback(int(path.rsplit("_", 1)[1])):
        out["visible"] = Call()
    return out


def literal_builder(document, parameters=""):
    """A function of `parameters` that builds `document` from its Python literal at every call."""
    code = compile(f"def build({parameters}):\n    return {document!r}\n", "<literal>", "exec")
    namespace = {"shown": shown}
    exec(code, namespace)
    return namespace["build"]


def report(label, kit, anchor, rounds):
    times = alternate(kit, anchor, rounds=rounds, number=5)
    print(summary(label, times, TARGET))
    print(f"    peak: kit {peak_kib(kit):.0f} KiB, anchor {peak_kib(anchor):.0f} KiB")


def only(part, calls):
    """`calls` calls of one part (kit or anchor), after the same setup as the timed run."""
    form, params = make_form(), make_params()
    describe = literal_builder(form._generate_entity_type())
    build = literal_builder(with_calls(form._generate(params, **CONTEXT)),
                            "params, entity_id, entity_name, workspace_id")
    parts = {
        "describe": form._generate_entity_type,
        "describe-anchor": describe,
        "generate": lambda: form._generate(params, **CONTEXT),
        "generate-anchor": lambda: build(params, **CONTEXT),
    }
    run = parts[part]
    for _ in range(calls):
        run()


def main():
    warnings.simplefilter("ignore")
    if len(sys.argv) > 1 and sys.argv[1] == "--only":
        only(sys.argv[2], int(sys.argv[3]))
        return
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    form, params = make_form(), make_params()

    description = form._generate_entity_type()
    describe = literal_builder(description)
    assert describe() == description == form._generate_entity_type()

    state = form._generate(params, **CONTEXT)
    build = literal_builder(with_calls(state), "params, entity_id, entity_name, workspace_id")
    evaluate = lambda: build(params, **CONTEXT)  # noqa: E731
    assert evaluate() == state == form._generate(params, **CONTEXT)
    assert repr(with_calls(state)).count("shown(") == TABS * SECTIONS * sum(map(has_callback, range(FIELDS)))

    print(f"{TABS * SECTIONS * FIELDS:,} fields, {rounds} alternating rounds of 5 calls")
    report("_generate_entity_type vs its literal", form._generate_entity_type, describe, rounds)
    report("_generate vs its literal with the callbacks", lambda: form._generate(params, **CONTEXT), evaluate,
           rounds)


if __name__ == "__main__":
    main()
