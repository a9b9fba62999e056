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
