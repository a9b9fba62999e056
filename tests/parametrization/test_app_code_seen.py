"""Unusual but legal app code that the form must see as Python's attribute lookup and the form's
algorithm show it: hooks set on instances, properties on containers, members replaced and classes
changed by callbacks while the form is evaluated, overrides that count their calls, and the cyclic
collector inside callbacks."""

import datetime
import gc
import os
import subprocess
import sys
import threading
import weakref

import pytest
from munch import Munch

from quenyx import parametrization as p
from quenyx.core import _OrderedClass

CTX = dict(entity_id=4, entity_name="Bridge", workspace_id=2)


def make_form(**members):
    return _OrderedClass("Form", (p.Parametrization,), members)()


def one_field_form(field):
    section = p.Section("Section")
    section.field = field
    return make_form(section=section), Munch(section=Munch(field=1))


def field_state(field):
    form, params = one_field_form(field)
    states, entries = form._generate(params, **CTX)
    return states[0]["content"][0], entries


@pytest.mark.parametrize("make, hook, override, key, expected", [
    (lambda: p.NumberField("Length"), "_handle_visible_constraint",
     lambda constraint, params, dynamic_array_name=None, **kwargs: (False, None), "visible", False),
    (lambda: p.TextField("Name"), "_handle_visible_constraint",
     lambda constraint, params, dynamic_array_name=None, **kwargs: (False, None), "visible", False),
    (lambda: p.OptionField("Pick", ["a"]), "_handle_visible_constraint",
     lambda constraint, params, dynamic_array_name=None, **kwargs: (False, None), "visible", False),
    (lambda: p.NumberField("Length", min=1), "_handle_min_constraint",
     lambda params, dynamic_array_name=None, **kwargs: (42, None), "options", {"min": 42}),
    (lambda: p.NumberField("Length", max=5), "_handle_max_constraint",
     lambda params, dynamic_array_name=None, **kwargs: (6, None), "options", {"max": 6}),
    (lambda: p.IntegerField("Count", min=1, max=5), "_get_min_max",
     lambda constraint, params, dynamic_array_name=None, **kwargs: 7, "options", {"min": 7, "max": 7}),
    (lambda: p.NumberField("Length", min=1), "_handle_min_max_constraint",
     lambda params, dynamic_array_name=None, *, origin, **kwargs: (len(origin), None), "options", {"min": 3, "max": 3}),
    (lambda: p.TextField("Name"), "_default_generate",
     lambda name, params, **kwargs: {"parametrization": {"own": name}, "callback_exceptions": []}, "own",
     "section.field"),
], ids=["number-visible", "text-visible", "option-visible", "min", "max", "get-min-max", "min-max", "default-generate"])
def test_a_hook_set_on_the_instance_is_what_the_form_calls(make, hook, override, key, expected):
    field = make()
    setattr(field, hook, override)
    state, _ = field_state(field)
    assert state[key] == expected


class ShownSection(p.Section):
    @property
    def _visible(self):
        return False

    @property
    def _title(self):
        return "Title of " + self._attrs["_title"]


def test_container_properties_are_found_before_the_stored_settings():
    section = ShownSection("Mine")
    section.field = p.TextField("Name")
    form = make_form(section=section)
    description = form._generate_entity_type()[0]
    states, _ = form._generate(Munch(section=Munch(field="x")), **CTX)
    assert description["title"] == states[0]["title"] == "Title of Mine"
    assert states[0]["visible"] is False


def test_a_callback_replaces_later_members_of_the_form_and_of_a_section():
    replaced = p.TextField("Replaced")

    def swap(params, **kwargs):
        Form.tab_2 = p.Tab("Second, replaced")
        Form.tab_1.b = replaced
        return True

    tab_1 = p.Tab("First")
    tab_1.a = p.TextField("A", visible=swap)
    tab_1.b = p.TextField("B")
    Form = _OrderedClass("Form", (p.Parametrization,), {"tab_1": tab_1, "tab_2": p.Tab("Second")})
    states, _ = Form()._generate(Munch(tab_1=Munch(a="", b="")), **CTX)
    assert states[0]["content"][1]["ui_name"] == "Replaced"
    assert states[1]["title"] == "Second, replaced"


def min_99(self, params, dynamic_array_name=None, **kwargs):
    return 99, None


class Min99(p.NumberField):
    _handle_min_constraint = min_99


class SettingMeta(type(p.NumberField)):
    def __setattr__(cls, name, value):
        super().__setattr__(name, value)


def app_class(**members):
    return type("Limited", (p.NumberField,), members)


class Holder:
    """A class that a field class's method resolution order names without deriving from it."""


class HolderFirst(type(p.NumberField)):
    def mro(cls):
        return [cls, Holder, *super().mro()[1:]]


class Inert:
    """A class member that neither reads nor stores, until it is changed into one that does."""


class Min99Descriptor:
    def __get__(self, obj, owner=None):
        return 99

    def __set__(self, obj, value):
        pass


def min_descriptor(mp, cls, fields):
    mp.setattr(Inert, "__get__", Min99Descriptor.__get__, raising=False)
    mp.setattr(Inert, "__set__", Min99Descriptor.__set__, raising=False)


# The ways app code changes what a field's class gives: (the class of the fields, the change to it
# or to the fields it reaches, the minimum that the fields' states show before it and after it).
CLASS_CHANGES = {
    "attribute-set": (app_class, lambda mp, cls, fields: mp.setattr(cls, "_handle_min_constraint", min_99), 1, 99),
    "attribute-set-on-a-base": (lambda: type("Limited", (app_class(),), {}),
                                lambda mp, cls, fields: mp.setattr(cls.__bases__[0], "_handle_min_constraint", min_99),
                                1, 99),
    "kit-class-attribute-set": (lambda: p.NumberField,
                                lambda mp, cls, fields: mp.setattr(cls, "_handle_min_constraint", min_99), 1, 99),
    "attribute-deleted": (lambda: app_class(_handle_min_constraint=min_99),
                          lambda mp, cls, fields: mp.delattr(cls, "_handle_min_constraint"), 99, 1),
    "bases-changed": (app_class, lambda mp, cls, fields: setattr(cls, "__bases__", (Min99,)), 1, 99),
    "metaclass-setattr": (lambda: SettingMeta("Limited", (p.NumberField,), {}),
                          lambda mp, cls, fields: mp.setattr(cls, "_handle_min_constraint", min_99), 1, 99),
    "instance-class-assigned": (app_class, lambda mp, cls, fields: [setattr(f, "__class__", Min99) for f in fields],
                                1, 99),
    "mro-entry-not-a-base": (lambda: HolderFirst("Limited", (p.NumberField,), {}),
                             lambda mp, cls, fields: mp.setattr(Holder, "_handle_min_constraint", min_99,
                                                                raising=False), 1, 99),
    "class-member-made-a-descriptor": (lambda: app_class(_min=Inert()), min_descriptor, 1, 99),
    "class-member-class-assigned": (lambda: app_class(_min=Inert()),
                                    lambda mp, cls, fields: setattr(cls.__dict__["_min"], "__class__", Min99Descriptor),
                                    1, 99),
}


def minimums(form, params):
    states, _ = form._generate(params, **CTX)
    return [field["options"]["min"] for field in states[0]["content"]]


@pytest.mark.parametrize("make, change, before, after", CLASS_CHANGES.values(), ids=CLASS_CHANGES)
def test_a_callback_that_changes_a_field_class_takes_effect_for_the_later_fields(monkeypatch, make, change,
                                                                                 before, after):
    cls, changed = make(), []

    def change_class(params, **kwargs):
        if not changed:
            change(monkeypatch, cls, [section.first, section.second])
            changed.append(True)
        return True

    section = p.Section("Section")
    section.zero = cls("Zero", min=1)
    section.first = cls("First", min=1, visible=change_class)
    section.second = cls("Second", min=1)
    form = make_form(section=section)
    assert minimums(form, Munch(section=Munch(zero=1, first=1, second=1))) == [before, after, after]


@pytest.mark.parametrize("make, change, before, after", CLASS_CHANGES.values(), ids=CLASS_CHANGES)
def test_a_class_changed_between_two_calls_is_seen_by_the_second(monkeypatch, make, change, before, after):
    cls = make()
    section = p.Section("Section")
    section.first = cls("First", min=1)
    section.second = cls("Second", min=1)
    form, params = make_form(section=section), Munch(section=Munch(first=1, second=1))
    assert minimums(form, params) == minimums(form, params) == [before, before]
    change(monkeypatch, cls, [section.first, section.second])
    assert minimums(form, params) == [after, after]


def test_a_class_value_is_read_as_held_before_the_instance_dictionary_runs_app_code():
    # The generic lookup holds the class's value before it looks in the instance's dictionary, whose
    # look-up may run a key's __eq__ (one with the name's hash) that deletes that very value.
    class AppText(p.TextField):
        pass

    class SameHash:
        def __hash__(self):
            return hash("_prefix")

        def __eq__(self, other):
            if "_prefix" in AppText.__dict__:
                del AppText._prefix
            return NotImplemented

    AppText._prefix = "".join(["class ", "prefix"])  # held by the class alone
    field = AppText("Name")
    del field.__dict__["_prefix"]
    field.__dict__[SameHash()] = None
    form, _ = one_field_form(field)
    assert form._generate_entity_type()[0]["content"][0]["prefix"] == "class prefix"


def test_a_base_search_that_gives_the_class_new_bases_goes_on_in_the_order_it_began(planted_key):
    # IsNotEqual._evaluate asks super() for IsEqual's method. A key of a base's namespace that the
    # search compares gives the class other bases: the search goes on in the order that it began with,
    # as super() holds it, and IsEqual's method answers.
    key = planted_key("_evaluate")
    between = type("Between", (p.IsEqual,), {key: None})
    # Thirty-one classes: the tuple of a shorter order would stay on the interpreter's free list.
    App = type("App", (p.IsNotEqual, between, *(type(f"Mixin{i}", (), {}) for i in range(24))), {})
    operator = App(p.Lookup("a"), 5)
    key.step = lambda: setattr(App, "__bases__", (p.IsNotEqual,))
    assert operator._evaluate(Munch(a=5)) is False and "step" not in vars(key)
    assert App.__mro__[:3] == (App, p.IsNotEqual, p.IsEqual) and operator._evaluate(Munch(a=4)) is True


def test_the_walks_ask_a_metaclass_for_no_member_that_the_class_lacks():
    asked = []

    class Asked(type(p.TextField)):
        def __getattr__(cls, name):
            asked.append(name)
            raise AttributeError(name)

    cls = Asked("AppText", (p.TextField,), {})
    form, params = one_field_form(cls("Name"))
    for run in (form._generate_entity_type, lambda: form._generate(params, **CTX)):
        cls.changed = True  # what the interpreter knew of the class is dropped
        run()
    assert asked == []


class CountingDate(p.DateField):
    calls = []

    def _serialize_param(self, value):
        CountingDate.calls.append(value)
        return value.isoformat()


class CountingText(p.TextField):
    calls = []

    def _generate_entity_type(self, name, **kwargs):
        CountingText.calls.append(name)
        return super()._generate_entity_type(name, **kwargs)


@pytest.mark.parametrize("field, calls", [
    (CountingDate("Day", default=datetime.date(2024, 5, 1)), CountingDate.calls),
    (CountingText("Name"), CountingText.calls),
], ids=["serialize-param", "generate-entity-type"])
def test_containers_describe_their_children_once_more_in_their_states(field, calls):
    tab = p.Tab("Tab")
    tab.section = p.Section("Section")
    tab.section.field = field
    form = make_form(tab=tab)
    calls.clear()
    form._generate(Munch(tab=Munch(section=Munch(field=None))), **CTX)
    # The field's own state, then the section's and the tab's own descriptions.
    assert len(calls) == 3


class CountingSection(p.Section):
    calls = []

    def _generate_entity_type(self, name, **kwargs):
        CountingSection.calls.append(name)
        return super()._generate_entity_type(name, **kwargs)


def test_a_tab_describes_an_app_section_once_more_in_its_state():
    tab = p.Tab("Tab")
    tab.section = CountingSection("Section")
    tab.section.field = p.TextField("Name")
    CountingSection.calls.clear()
    make_form(tab=tab)._generate(Munch(tab=Munch(section=Munch(field=None))), **CTX)
    # The section's own state, then the tab's description.
    assert CountingSection.calls == ["tab.section", "tab.section"]


@pytest.mark.parametrize("setting", ["_description", "_initially_expanded"])
def test_a_section_setting_removed_before_the_tabs_description_fails_it(setting):
    def shown(params, **kwargs):
        del tab.section._attrs[setting]
        return True

    tab = p.Tab("Tab")
    tab.section = p.Section("Section", visible=shown)
    tab.section.field = p.TextField("Name")
    with pytest.raises(AttributeError, match=setting):
        make_form(tab=tab)._generate(Munch(tab=Munch(section=Munch(field=None))), **CTX)


def test_an_override_that_raises_in_the_containers_description_ends_the_call():
    class Fragile(p.TextField):
        described = 0

        def _generate_entity_type(self, name, **kwargs):
            Fragile.described += 1
            if Fragile.described > 1:
                raise RuntimeError("described twice")
            return super()._generate_entity_type(name, **kwargs)

    form, params = one_field_form(Fragile("Name"))
    with pytest.raises(RuntimeError, match="described twice"):
        form._generate(params, **CTX)


CYCLES = 2000


def test_garbage_cycles_of_callbacks_are_collected_as_in_a_plain_loop(cycles):
    def visible(params, **kwargs):
        cycles.leave_a_cycle()
        return True

    section = p.Section("Section")
    for i in range(CYCLES):
        setattr(section, f"f{i}", p.BooleanField(f"F{i}", visible=visible))
    form = make_form(section=section)
    params = Munch(section=Munch({f"f{i}": True for i in range(CYCLES)}))
    assert gc.isenabled()
    assert cycles.peak(lambda: form._generate(params, **CTX)) < 1.2 * cycles.plain_loop_peak(CYCLES)


def test_callbacks_see_the_collector_in_the_apps_state_and_keep_it():
    seen = []

    def visible(params, **kwargs):
        seen.append(gc.isenabled())
        gc.disable()
        return True

    form, params = one_field_form(p.TextField("Name", visible=visible))
    assert gc.isenabled()
    try:
        form._generate(params, **CTX)
        assert seen == [True] and not gc.isenabled()
        form._generate(params, **CTX)
        assert seen == [True, False] and not gc.isenabled()
    finally:
        gc.enable()


def set_on_instance(field, hook):
    setattr(field, hook.__name__, hook)


def replace_instance_dict(field, hook):
    field.__dict__ = {**vars(field), hook.__name__: hook}


def store_in_instance_dict(field, hook):
    vars(field)[hook.__name__] = hook


def update_instance_dict(field, hook):
    vars(field).update({hook.__name__: hook})


@pytest.mark.parametrize("make", [
    lambda: p.TextField("Name"),
    lambda: p.OptionField("Pick", ["a", "b"]),  # a list among its values
], ids=["text", "option"])
@pytest.mark.parametrize("change", [set_on_instance, replace_instance_dict, store_in_instance_dict,
                                    update_instance_dict], ids=["attribute", "dictionary", "item", "update"])
def test_a_hook_set_between_two_descriptions_of_a_container_is_called_by_the_second(make, change):
    # The section describes its children for its own state, then its visibility callback sets a
    # hook on the field, then the tab describes the section (and so the field) once more.
    calls = []
    field = make()

    def _generate_entity_type(name, **kwargs):
        calls.append(name)
        return {}

    def shown(params, **kwargs):
        change(field, _generate_entity_type)
        return True

    tab = p.Tab("Tab")
    tab.section = p.Section("Section", visible=shown)
    tab.section.field = field
    form = make_form(tab=tab)
    form._generate(Munch(tab=Munch(section=Munch(field=None))), **CTX)
    assert calls == ["tab.section.field"]


@pytest.mark.parametrize("change", [set_on_instance, replace_instance_dict, store_in_instance_dict,
                                    update_instance_dict], ids=["attribute", "dictionary", "item", "update"])
def test_a_hook_set_between_two_calls_is_called_by_the_second(change):
    calls = []
    field = p.TextField("Name")
    tab = p.Tab("Tab")
    tab.section = p.Section("Section")
    tab.section.field = field
    form, params = make_form(tab=tab), Munch(tab=Munch(section=Munch(field=None)))
    form._generate(params, **CTX)

    def _generate_entity_type(name, **kwargs):
        calls.append(name)
        return {}

    change(field, _generate_entity_type)
    form._generate(params, **CTX)
    # The field's own state, then the section's and the tab's own descriptions.
    assert calls == ["tab.section.field"] * 3


FIRST_FORM_OF_A_PROCESS = """
from munch import Munch
from quenyx import parametrization as p
from quenyx.core import _OrderedClass

calls, field = [], p.TextField("Name")

def _generate_entity_type(name, **kwargs):
    calls.append(name)
    return {}

def shown(params, **kwargs):
    field._generate_entity_type = _generate_entity_type
    return True

tab = p.Tab("Tab")
tab.section = p.Section("Section", visible=shown)
tab.section.field = field
form = _OrderedClass("Form", (p.Parametrization,), {"tab": tab})()
form._generate(Munch(tab=Munch(section=Munch(field=None))), entity_id=4, entity_name="Bridge", workspace_id=2)
print(calls)
"""


def test_a_hook_set_on_a_new_process_first_field_is_called_by_the_second_description():
    # In a fresh process the field's class has stored no such attribute before: where the
    # interpreter keeps it beside the instance's dictionary, it must still be seen.
    package_root = os.path.dirname(os.path.dirname(p.__file__))
    done = subprocess.run([sys.executable, "-c", FIRST_FORM_OF_A_PROCESS], capture_output=True, text=True,
                          timeout=120, env={**os.environ, "PYTHONPATH": package_root})
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "['tab.section.field']"


class TaggedElement(p.OptionListElement):
    def _serialize(self, params=None):
        return {"value": self.value, "tag": "subclass"}


def patched_element(monkeypatch):
    monkeypatch.setattr(p.OptionListElement, "_serialize", lambda self, params=None: {"value": "class"})
    return p.OptionListElement("a", "A")


def instance_element(monkeypatch):
    element = p.OptionListElement("a", "A")
    element._serialize = lambda params=None: {"value": "instance"}
    return element


@pytest.mark.parametrize("make, expected", [
    (lambda mp: TaggedElement("a", "A"), {"value": "a", "tag": "subclass"}),
    (patched_element, {"value": "class"}),
    (instance_element, {"value": "instance"}),
])
def test_option_elements_serialize_through_what_their_lookup_finds(monkeypatch, make, expected):
    state, _ = field_state(p.OptionField("Pick", [make(monkeypatch), p.OptionListElement("b", "B")]))
    assert state["options"][0] == expected
    assert state["options"][1] == (expected if make is patched_element else
                                   {"label": "B", "value": "b", "visible": True})


# ---- what the walks learn of classes, from one call to the next -----------------------------------


def text_field_class(description):
    def _generate_entity_type(self, name, **kwargs):
        return {**super(cls, self)._generate_entity_type(name, **kwargs), "description": description}

    cls = type("AppText", (p.TextField,), {"_generate_entity_type": _generate_entity_type})
    return cls


@pytest.mark.parametrize("field_class, patched", [
    (lambda: type("AppText", (p.TextField,), {}), lambda cls: cls),
    (lambda: type("AppText", (p.TextField,), {}), lambda cls: p.TextField),  # the app class's base
    (lambda: p.TextField, lambda cls: cls),
], ids=["app class", "its kit base", "kit class"])
def test_a_member_set_between_two_calls_is_used_by_the_second(monkeypatch, field_class, patched):
    cls = field_class()
    form, params = one_field_form(cls("Name"))
    assert "marker" not in form._generate(params, **CTX)[0][0]["content"][0]
    monkeypatch.setattr(patched(cls), "_generate_entity_type", lambda self, name, **kwargs: {"marker": name})
    assert form._generate(params, **CTX)[0][0]["content"][0]["marker"] == "section.field"


def test_classes_that_die_between_calls_are_not_taken_for_new_ones():
    # Each round's class may take the address of the one before it.
    for round_ in range(20):
        form, params = one_field_form(text_field_class(f"round {round_}")("Name"))
        assert form._generate(params, **CTX)[0][0]["content"][0]["description"] == f"round {round_}"
        del form
        gc.collect()


def generate_and_forget(results):
    cls = text_field_class("kept?")
    form, params = one_field_form(cls("Name"))
    form._generate(params, **CTX)
    results.append(weakref.ref(cls))


@pytest.mark.parametrize("in_thread", [False, True], ids=["this thread", "a thread that ends"])
def test_the_walks_keep_no_app_class_alive_after_a_call(in_thread):
    refs = []
    if in_thread:
        worker = threading.Thread(target=generate_and_forget, args=(refs,))
        worker.start()
        worker.join()
    else:
        generate_and_forget(refs)
    gc.collect()
    assert refs[0]() is None


def test_threads_keep_their_own_lookups():
    errors = []

    def run(description):
        try:
            form, params = one_field_form(text_field_class(description)("Name"))
            for _ in range(200):
                assert form._generate(params, **CTX)[0][0]["content"][0]["description"] == description
        except Exception as exc:  # noqa: BLE001 - reported below
            errors.append(exc)

    workers = [threading.Thread(target=run, args=(f"thread {i}",)) for i in range(4)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert errors == []
