"""An app's own subclasses of the form's member classes: `super().__init__` and an overridden `_generate`."""

import warnings

import pytest
from munch import Munch

from quenyx import parametrization as p
from quenyx.core import _OrderedClass

CTX = dict(entity_id=4, entity_name="Bridge", workspace_id=2)

MEMBERS = [
    (p.TextField, ("Text",), {}),
    (p.TextAreaField, ("Notes",), {}),
    (p.OutputField, ("Out",), dict(value=3)),
    (p.Text, ("Static text",), {}),
    (p.Image, ("a.png",), {}),
    (p.HiddenField, ("Hidden",), {}),
    (p.OptionField, ("Pick", ["a", "b"]), {}),
    (p.MultiSelectField, ("Pick", ["a", "b"]), {}),
    (p.AutocompleteField, ("Pick", ["a", "b"]), {}),
    (p.DownloadButton, ("Get", "get"), {}),
    (p.ActionButton, ("Run", "run"), {}),
    (p.OptimizationButton, ("Opt", "opt"), {}),
    (p.SetParamsButton, ("Set", "set"), {}),
    (p.Chat, ("Chat", "chat"), {}),
    (p.EntityOptionField, ("Beam", ["Beam"]), {}),
    (p.ChildEntityOptionField, ("Beam",), {}),
    (p.SiblingEntityMultiSelectField, ("Beam",), {}),
    (p.ChildEntityManager, ("Beam",), {}),
    (p.FileField, ("Upload",), {}),
    (p.MultiFileField, ("Uploads",), {}),
    (p.HexmoorFileField, ("Model", "vendor"), {}),
    (p.GeometrySelectField, ("Beam",), {}),
    (p.GeometryMultiSelectField, ("Beams",), {}),
    (p.GeoPointField, ("Site",), {}),
    (p._GeoMultiPolygonField, ("Areas",), {}),
    (p.DynamicArray, ("Rows",), {}),
    (p.Table, ("Grid",), {}),
]


@pytest.mark.parametrize("cls, args, kwargs", MEMBERS, ids=[cls.__name__ for cls, _, _ in MEMBERS])
def test_app_subclass_in_a_form(cls, args, kwargs):
    class Tagged(cls):
        def __init__(self, *a, **kw):
            super().__init__(*a, **kw)
            self._tag = "mine"

        def _generate(self, name, params, *a, **kw):
            result = super()._generate(name, params, *a, **kw)
            result["parametrization"]["tagged"] = self._tag
            return result

    member = Tagged(*args, **kwargs)
    assert isinstance(member, cls) and member._tag == "mine"
    form = _OrderedClass("Form", (p.Parametrization,), {"tab": p.Tab("Tab")})()
    form.tab.member = member
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        description = form._generate_entity_type()
        states, entries = form._generate(Munch(tab=Munch(member=[])), **CTX)
    state = states[0]["content"][0]
    assert state["tagged"] == "mine" and entries == []
    # The evaluated state keeps the keys of the static description, in their order.
    assert [key for key in state if key != "tagged"] == list(description[0]["content"][0])


def form_with(member):
    form = _OrderedClass("Form", (p.Parametrization,), {"tab": p.Tab("Tab")})()
    form.tab.section = p.Section("Section")
    form.tab.section.member = member
    return form


@pytest.mark.parametrize("member", [p.NumberField("Length"), p.TextField("Name"), p.OptionField("Pick", ["a"])],
                         ids=["number", "text", "option"])
def test_hooks_set_on_an_instance_take_effect(member):
    """The form calls its members' hooks through the instance, as Python's attribute lookup finds them."""
    member._generate_entity_type = lambda name, **kwargs: {"name": name, "own": "description"}
    member._generate = lambda name, params, **kwargs: {"parametrization": {"own": "state"}, "callback_exceptions": []}
    form = form_with(member)
    assert form._generate_entity_type()[0]["content"][0]["content"] == [{"name": "tab.section.member", "own": "description"}]
    states, _ = form._generate(Munch(tab=Munch(section=Munch(member=None))), **CTX)
    assert states[0]["content"][0]["content"] == [{"own": "state"}]


def test_overridden_checks_and_values_are_called():
    calls = []

    class Checked(p.NumberField):
        def _validate_parameters(self):
            calls.append(self._ui_name)
            super()._validate_parameters()

    class Shouting(p.OptionListElement):
        @property
        def value(self):
            return "same"

    form = form_with(Checked("Length", min=0, max=10))
    form.tab.section.pick = p.OptionField("Pick", lambda **kwargs: [Shouting("a"), Shouting("b")])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        description = form._generate_entity_type()
        form._generate(Munch(tab=Munch(section=Munch(member=1, pick="a"))), **CTX)
    # The description, the field's own state, and the section's and the tab's own descriptions
    # inside their states, each of which describes its children once more.
    assert calls == ["Length"] * 4
    assert description[0]["content"][0]["content"][0]["options"] == {"min": 0, "max": 10}
    # Both options of the callback give the same value: the second is a duplicate.
    assert [str(w.message) for w in caught if "duplicate" in str(w.message)] == [
        "There is a duplicate option in selection field Pick: same, only the first option is used."]


class Capped(p.NumberField):
    """Its maximum comes from a property: every read asks it."""

    cap = 5

    @property
    def _max(self):
        return self.cap

    @_max.setter
    def _max(self, value):
        pass


@pytest.mark.parametrize("cap, expected", [(5, {"min": 0, "max": 5}), (None, {"min": 0})], ids=["capped", "open"])
def test_limit_overridden_in_a_subclass_wins(cap, expected):
    member = Capped("Length", min=0, max=10)
    member.cap = cap
    form = form_with(member)
    assert form._generate_entity_type()[0]["content"][0]["content"][0]["options"] == expected
    states, _ = form._generate(Munch(tab=Munch(section=Munch(member=1))), **CTX)
    assert states[0]["content"][0]["content"][0]["options"] == expected


def test_limit_overridden_in_a_subclass_is_checked():
    member = Capped("Length", min=0, max=10)
    member.cap = -1
    with pytest.raises(ValueError, match="min is larger than max"):
        form_with(member)._generate_entity_type()
