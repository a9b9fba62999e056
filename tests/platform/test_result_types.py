"""The tables of result types that rebuild computation-job results."""

import abc
import sys
import types

import quenyx
from quenyx.core import _get_button_result_types, _get_view_result_types


def test_empty_while_views_cannot_be_imported(monkeypatch):
    monkeypatch.setitem(sys.modules, "quenyx.views", None)
    monkeypatch.delattr(quenyx, "views", raising=False)
    assert _get_view_result_types() == {}
    assert _get_button_result_types() == {}


def test_view_result_types_are_the_sub_results_of_views(monkeypatch):
    views = types.ModuleType("quenyx.views")

    class _SubResult(abc.ABC):
        @property
        @abc.abstractmethod
        def _type(self):
            ...

    class _GeometrySubResult(_SubResult):
        _type = "geometry"

        @staticmethod
        def _deserialize(data, *, api, workspace_id):
            return data

    class _DataSubResult(_SubResult):
        _type = "data"

    class _SpecialGeometry(_GeometrySubResult):
        pass

    views._SubResult = _SubResult
    monkeypatch.setitem(sys.modules, "quenyx.views", views)
    monkeypatch.setattr(quenyx, "views", views, raising=False)

    assert _get_view_result_types() == {"geometry": _GeometrySubResult, "data": _DataSubResult}
    # A new table on every call.
    _get_view_result_types()["web"] = object
    assert "web" not in _get_view_result_types()
