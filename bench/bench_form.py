"""Static description and evaluated state of a large input form, against building the same JSON document.

The form has 1,000 fields on four levels (form, tab, section, field: 4 tabs of 5 sections of 50 fields),
a mix of number, integer, text, toggle and option fields; a quarter of them have a visibility callback.
Two variants: the other fields without constraint, and with an `IsEqual` visibility on a float.

The anchors build the very document that the kit returns, in the same run: from Python literals (a
function whose body is the document's literal) and with `json.loads` of its text. The target is at most
3x the literal anchor. Peak memory is traced for one call of each.
"""

import json
import warnings

from munch import Munch

from quenyx import parametrization as p

from timing import best, peak_kib

TABS, SECTIONS, FIELDS = 4, 5, 50


def shown(params, **kwargs):
    return params.tab_0.section_0.field_0 > 0


def make_field(i, visibility):
    visible = shown if i % 4 == 0 else visibility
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


def make_form(visibility):
    namespace = {}
    for t in range(TABS):
        tab = p.Tab(f"Tab {t}")
        for s in range(SECTIONS):
            section = p.Section(f"Section {s}")
            for f in range(FIELDS):
                setattr(section, f"field_{f}", make_field(f, visibility))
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


def literal_builder(document):
    """A function that builds `document` from its Python literal at every call."""
    code = compile(f"def build():\n    return {document!r}\n", "<literal>", "exec")
    namespace = {}
    exec(code, namespace)
    return namespace["build"]


def row(name, kit, document, number):
    build = literal_builder(document)
    text = json.dumps(document)
    assert build() == document and json.loads(text) == document
    t_kit, t_literal, t_loads = best(kit, number), best(build, number), best(lambda: json.loads(text), number)
    print(f"{name:44} {t_kit * 1e3:8.2f} {t_literal * 1e3:8.2f} {t_loads * 1e3:8.2f} "
          f"{t_kit / t_literal:6.2f} {t_kit / t_loads:6.2f} {peak_kib(kit):9.0f} {peak_kib(build):9.0f}")


def main():
    warnings.simplefilter("ignore")
    params = make_params()
    context = dict(entity_id=1, entity_name="Bench", workspace_id=1)
    print(f"{'workload (1,000 fields)':44} {'kit ms':>8} {'lit ms':>8} {'load ms':>8} "
          f"{'x lit':>6} {'x load':>6} {'kit KiB':>9} {'lit KiB':>9}")
    for label, visibility in [("no constraint", True), ("IsEqual", p.IsEqual(p.Lookup("tab_0.section_0.field_0"), 1.0))]:
        form = make_form(visibility)
        description = form._generate_entity_type()
        row(f"_generate_entity_type, {label}", form._generate_entity_type, description, 20)
        state = form._generate(params, **context)
        row(f"_generate, {label}", lambda: form._generate(params, **context), list(state), 10)


if __name__ == "__main__":
    main()
