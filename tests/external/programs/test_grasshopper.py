"""Grasshopper: data trees and the analysis."""

import base64
import json

import pytest

import quenyx.external.grasshopper as gh
from quenyx.core import File
from quenyx.external.grasshopper import GrasshopperAnalysis

EXAMPLE = dict(my_int=1, my_bool=True, my_string="test", my_list=[1, 2, 3],
               my_dict={"{0;0;0}": [1], "{0;1;1}": [1, 2, 3]})


def trees(d):
    return [tree.data for tree in gh._convert_dict_to_gh_trees(d)]


def test_documented_example():
    assert trees(EXAMPLE) == [
        {"ParamName": "my_int", "InnerTree": {"{0}": [{"data": "1"}]}},
        {"ParamName": "my_bool", "InnerTree": {"{0}": [{"data": True}]}},
        {"ParamName": "my_string", "InnerTree": {"{0}": [{"data": "test"}]}},
        {"ParamName": "my_list", "InnerTree": {"{0}": [{"data": 1}, {"data": 2}, {"data": 3}]}},
        {"ParamName": "my_dict", "InnerTree": {"0;0;0": [{"data": "1"}],
                                               "0;1;1": [{"data": "1"}, {"data": "2"}, {"data": "3"}]}},
    ]


@pytest.mark.parametrize("value, inner", [
    ({"{0;1}": [1], "0,1": [2]}, {"0;1": [{"data": "2"}]}),
    ({"{00;007}": [1]}, {"0;7": [{"data": "1"}]}),
    ({"none": [True]}, {"": [{"data": "True"}]}),
    ({"{0}": [{"data": 5}, {"data": "x"}]}, {"0": [{"data": 5}, {"data": "x"}]}),
    ((1, 2), {"{0}": [{"data": "(1, 2)"}]}),
    (0.5, {"{0}": [{"data": "0.5"}]}),
    ([[1], {"a": 1}], {"{0}": [{"data": [1]}, {"data": {"a": 1}}]}),
    ({"{0}": "ab"}, {"0": [{"data": "a"}, {"data": "b"}]}),
])
def test_conversion_cases(value, inner):
    assert trees({"p": value}) == [{"ParamName": "p", "InnerTree": inner}]


def test_conversion_failures():
    with pytest.raises(IndexError):
        trees({"p": {"{0}": []}})
    with pytest.raises(AttributeError):
        gh._convert_dict_to_gh_trees(None)
    assert gh._index_of_branch("{0;-1}") == [0, 1] and gh._index_of_branch("x") == []


def test_analysis(worker):
    job = worker("grasshopper")
    job.result = {"output": {"values": [], "errors": []}}
    job.install()
    script = File.from_data(b"gh script")
    params = dict(EXAMPLE)
    analysis = GrasshopperAnalysis(script=script, input_parameters=params)
    params["later"] = 1  # converted once, at construction
    analysis.execute(timeout=10)
    content = json.loads(job.request_to("/upload/").files["file"].read())
    assert list(content) == ["algo", "pointer", "values", "version", "execution_timeout"]
    assert content["algo"] == base64.b64encode(b"gh script").decode() and content["pointer"] is None
    assert content["values"] == trees(EXAMPLE)
    assert analysis.get_output() is analysis.get_output() == {"values": [], "errors": []}
    with pytest.raises(TypeError):
        GrasshopperAnalysis(script)
    assert GrasshopperAnalysis(script=script)._input_trees == []
    assert gh.__all__ == ["GrasshopperAnalysis"] and GrasshopperAnalysis.__doc__.startswith("::version(v14.8.0)")
