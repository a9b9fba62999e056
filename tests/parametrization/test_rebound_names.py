"""A name that app code rebinds on a kit class, sets on a kit object or rebinds in the module is the
one that the kit's operations call (test_called_names.py holds the whole inventory)."""

import datetime
import warnings

import pytest
from munch import Munch, munchify

from quenyx import parametrization as qp
from quenyx.core import Color, _OrderedClass

CTX = dict(entity_id=1, entity_name="e", workspace_id=1)


def form_with(field, params):
    section = qp.Section("S")
    section.field = field
    form = _OrderedClass("Form", (qp.Parametrization,), {"section": section})()
    state, _ = form._generate(munchify({"section": {"field": None, **params}}), **CTX)
    return state[0]["content"][0]


def visible_of(field, params):
    return form_with(field, params)["visible"]


DATE_TYPES = {"d": {"type": "date"}, "s.d": {"type": "date"},
              "rows": {"type": "DynamicArray", "sub_types": {"d": {"type": "date"}}}}
DATE_PARAMS = {"d": "2024-05-01", "s": {"d": "2024-05-01"}, "rows": [{"d": "2024-05-01"}]}


@pytest.mark.parametrize("cls, received", [(qp.DateField, DATE_PARAMS),
                                           (qp.ColorField, {"d": {"r": 1, "g": 2, "b": 3},
                                                            "s": {"d": {"r": 1, "g": 2, "b": 3}},
                                                            "rows": [{"d": {"r": 1, "g": 2, "b": 3}}]})])
def test_a_decoder_replaced_on_the_class_decodes_everywhere(monkeypatch, cls, received):
    monkeypatch.setattr(cls, "_deserialize_param", staticmethod(lambda v, **k: "X"))
    types = {key: ({**record, "sub_types": {"d": {"type": cls._type}}} if "sub_types" in record
                   else {"type": cls._type}) for key, record in DATE_TYPES.items()}
    out = qp._deserialize_params(types, received)
    assert (out.d, out.s.d, out.rows[0].d) == ("X", "X", "X")


def test_the_date_decoder_of_a_rebound_date_field_class(monkeypatch):
    class Dates(qp.DateField):
        @staticmethod
        def _deserialize_param(value, **kwargs):
            return "X"

    monkeypatch.setitem(qp._FIELD_TYPE_MAPPING, "date", Dates)
    assert qp._deserialize_params({"d": {"type": "date"}}, {"d": "2024-05-01"}).d == "X"
    monkeypatch.undo()
    assert qp._deserialize_params({"d": {"type": "date"}}, {"d": "2024-05-01"}).d == datetime.date(2024, 5, 1)


def test_the_colour_encoder_replaced_on_the_class(monkeypatch):
    monkeypatch.setattr(qp.ColorField, "_serialize_param", staticmethod(lambda v: "X"))
    assert qp._serialize_params({"c": Color(1, 2, 3)}) == {"c": "X"}


def test_evaluate_replaced_on_the_lookup_class(monkeypatch):
    monkeypatch.setattr(qp.Lookup, "_evaluate", lambda self, params: False)
    assert visible_of(qp.TextField("X", visible=qp.Lookup("section.a")), {"a": True}) is False
    assert qp.And(qp.Lookup("a"))._evaluate(Munch(a=True)) is False


@pytest.mark.parametrize("make", [lambda: qp.Lookup("section.a"), lambda: qp.FunctionLookup(lambda a: a, True),
                                  lambda: qp.And(True), lambda: qp.IsEqual(1, 1)])
def test_evaluate_set_on_an_operand_object(make):
    operand = make()
    operand._evaluate = lambda params: False
    assert visible_of(qp.TextField("X", visible=operand), {"a": True}) is False


def test_evaluate_set_on_a_limit_operand():
    limit = qp.Lookup("section.n")
    limit._evaluate = lambda params: 7
    field = form_with(qp.NumberField("N", min=limit), {"n": 1})
    assert field["options"]["min"] == 7


def test_is_not_equal_asks_the_base_class(monkeypatch):
    monkeypatch.setattr(qp.IsEqual, "_evaluate", lambda self, params: True)
    assert qp.IsNotEqual(1, 2)._evaluate(Munch()) is False


def test_is_visible_of_an_option(monkeypatch):
    element = qp.OptionListElement("a")
    element._is_visible = lambda params: False
    assert element._serialize({})["visible"] is False
    monkeypatch.setattr(qp.OptionListElement, "_is_visible", lambda self, params: "class")
    assert qp.OptionListElement("b")._serialize({})["visible"] == "class"
    options = form_with(qp.OptionField("O", [qp.OptionListElement("c")]), {})["options"]
    assert options[0]["visible"] == "class"


def test_lookups_read_through_the_module_functions(monkeypatch):
    monkeypatch.setattr(qp, "_get_key_recursive", lambda params, key: False)
    assert qp.Lookup("a")._evaluate({"a": True}) is False
    assert qp.RowLookup("a")._evaluate({"a": True}) is False


def test_function_lookup_checks_its_texts_through_the_module(monkeypatch):
    seen = []
    monkeypatch.setattr(qp, "_check_string_in_params", lambda params, *operands: seen.append(operands))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert qp.FunctionLookup(lambda a: a, "a")._evaluate(Munch(a=1)) == "a"
    assert seen == [("a",)]
