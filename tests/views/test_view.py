"""View decorators: their definition, visibility, the wrapper and the geometry settings."""

import logging
import traceback
import warnings

import pytest

from quenyx import views
from quenyx.errors import ViewError
from quenyx.views import (
    DataGroup, DataItem, DataResult, DataView, GeometryAndDataView, GeometryView, HexmoorView,
    View, WebResult, WebView,
)

U90 = (" default orientation of the x-axis will be to the right. Please set `x_axis_to_right`. "
       "See upgrade instruction U90 for more detail.")


def definition(label="Data", duration=1, description=None, update=None, settings=None, view_type="data"):
    return {"label": label, "duration_guess": duration, "description": description, "update_label": update,
            "view_settings": settings or {}, "view_type": view_type}


def test_view_itself_is_abstract():
    with pytest.raises(TypeError, match="abstract"):
        View("x")


def test_definition_with_defaults_and_settings():
    assert DataView("Data")._serialize() == definition()
    view = DataView("Data", 5, description="d", update_label="u", b=2, a=1)
    assert view._serialize() == definition(duration=5, description="d", update="u", settings={"b": 2, "a": 1})
    assert view._serialize()["view_settings"] is view._serialize()["view_settings"]
    assert list(view._serialize()["view_settings"]) == ["b", "a"]


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"label": 7}, ViewError, r"^Input argument 'label' should be of type string\.$"),
        ({"duration_guess": True}, ViewError, r"^Input argument 'duration_guess' should be an integer\.$"),
        ({"duration_guess": 2.5}, ViewError, r"^Input argument 'duration_guess' should be an integer\.$"),
        ({"description": "x" * 201}, ValueError,
         r"^The 'description' in View Data exceeds the maximum number of characters \(201 / 200\)$"),
        ({"label": 7, "description": "x" * 300}, ValueError,
         r"^The 'description' in View 7 exceeds the maximum number of characters \(300 / 200\)$"),
        ({"update_label": "x" * 31}, ValueError,
         r"^The 'update_label' in View Data exceeds the maximum number of characters \(31 / 30\)$"),
    ],
)
def test_argument_checks(kwargs, error, message):
    kwargs = {"label": "Data", **kwargs}
    with pytest.raises(error, match=message):
        DataView(**kwargs)


def test_description_of_200_characters_and_subclass_label():
    DataView("Data", description="x" * 200)

    class Text(str):
        pass

    with pytest.raises(ViewError):
        DataView(Text("Data"))


def test_visibility_callback_needs_kwargs():
    def only_params(params):
        return True

    with pytest.raises(TypeError, match=r"^Signature of callback function 'only_params' in View 'Data' should be "
                                        r"of format func\(\.\.\., \*\*kwargs\)$"):
        DataView("Data", visible=only_params)
    DataView("Data", visible=None)


@pytest.mark.parametrize("visible", [True, False])
def test_visibility_flag(visible):
    assert DataView("Data", visible=visible)._evaluate_visible({}) == (visible, None)


def test_visibility_callback(caplog):
    seen = []

    def show(params, **kwargs):
        seen.append((params, kwargs))
        return False

    assert DataView("Data", visible=show)._evaluate_visible({"a": 1}, entity_id=3) == (False, None)
    assert seen == [({"a": 1}, {"entity_id": 3})]

    with pytest.warns(UserWarning, match=r"^Function that is used to set visibility of View 'Data' does not "
                                         r"evaluate to a boolean, please check your logic\. Visibility will be set "
                                         r"to True\.$"):
        assert DataView("Data", visible=lambda **kwargs: 1)._evaluate_visible({}) == (True, None)


def test_failing_visibility_callback_is_logged_and_returned(caplog):
    def broken(params, **kwargs):
        raise ValueError("no")

    with caplog.at_level(logging.ERROR, logger="quenyx.views"):
        visible, error = DataView("Data", visible=broken)._evaluate_visible({})
    assert visible is None and isinstance(error, ValueError)
    (record,) = caplog.records
    assert record.name == "quenyx.views" and record.levelno == logging.ERROR and record.getMessage() == ""
    assert record.exc_info[1] is error and "broken" in caplog.text

    caplog.clear()
    with caplog.at_level(logging.ERROR, logger="quenyx.views"):
        visible, error = DataView("Data", visible=None)._evaluate_visible({})
    assert visible is None and isinstance(error, TypeError) and len(caplog.records) == 1


def broken_visibility(params, **kwargs):
    raise ValueError("no")


@pytest.mark.parametrize("visible, error_type, frames", [
    (broken_visibility, ValueError, ["_evaluate_visible", "broken_visibility"]),
    # not callable: the call fails in the kit's own code, under the running frame
    (None, TypeError, ["_evaluate_visible"]),
    (5, TypeError, ["_evaluate_visible"]),
])
def test_failing_visibility_is_logged_with_a_traceback(visible, error_type, frames, caplog):
    with caplog.at_level(logging.ERROR, logger="quenyx.views"):
        _, error = DataView("Data", visible=visible)._evaluate_visible({})
    (record,) = caplog.records
    assert isinstance(error, error_type) and record.exc_info[1] is error
    assert record.exc_info[2] is error.__traceback__ is not None
    assert [entry.name for entry in traceback.extract_tb(error.__traceback__)] == frames
    assert record.exc_text.startswith("Traceback (most recent call last):")
    assert record.exc_text.rstrip().endswith(f"{error_type.__name__}: {error}")


def test_base_exceptions_of_the_callback_propagate():
    def stop(**kwargs):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        DataView("Data", visible=stop)._evaluate_visible({})


class Controller:
    @DataView("Data")
    def data(self, params, **kwargs):
        return DataResult(DataGroup(DataItem("a", params)))

    @DataView("Free")
    def free(params, **kwargs):
        return DataResult(DataGroup(DataItem("a", params)))

    @DataView("No kwargs")
    def tight(self, params, **kw):
        return DataResult(DataGroup())

    @DataView("Wrong")
    def wrong(self, **kwargs):
        return None

    @WebView("Web")
    def web(self, **kwargs):
        return DataResult(DataGroup())


def test_decorator_replaces_the_method_by_its_wrapper():
    wrapper = Controller.__dict__["data"]
    assert isinstance(wrapper.__self__, DataView) and wrapper.__func__ is DataView._wrapper
    result = Controller.data(Controller(), params=3)
    assert isinstance(result, DataResult) and result.data["pos0"].value == 3


def test_wrapper_passes_positional_arguments_only_to_self():
    assert Controller.free(Controller(), params=4).data["pos0"].value == 4


@pytest.mark.parametrize(
    "method, message",
    [
        ("tight", r"^Signature of view method 'tight' should be of format func\(self, \.\.\., \*\*kwargs\)$"),
        ("wrong", r"^Result of view method 'wrong' should be of type 'DataResult'\.$"),
        ("web", r"^Result of view method 'web' should be of type 'WebResult'\.$"),
    ],
)
def test_wrapper_checks(method, message):
    with pytest.raises(ViewError, match=message):
        getattr(Controller, method)(Controller(), params=None)


def test_wrapper_accepts_subclasses_of_the_result_type():
    class Mine(WebResult):
        pass

    result = Mine(url="u")
    assert WebView("Web")(lambda **kwargs: result)() is result


@pytest.mark.parametrize(
    "decorator, view_type",
    [("GeometryView", "geometry"), ("DataView", "data"), ("GeometryAndDataView", "geometry_and_data"),
     ("GeoJSONView", "geojson"), ("GeoJSONAndDataView", "geojson_and_data"), ("MapView", "geojson"),
     ("MapAndDataView", "geojson_and_data"), ("ImageView", "image"), ("ImageAndDataView", "image_and_data"),
     ("WebView", "web"), ("WebAndDataView", "web_and_data"), ("PlotlyView", "plotly"),
     ("PlotlyAndDataView", "plotly_and_data"), ("PDFView", "pdf"), ("IFCView", "ifc"),
     ("IFCAndDataView", "ifc_and_data"), ("TableView", "table"), ("HexmoorView", "web")],
)
def test_view_types(decorator, view_type):
    cls = getattr(views, decorator)
    assert cls.__bases__ == (View,)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert cls("x")._serialize()["view_type"] == view_type
    assert ("**(new in v14.15.0)**" in cls.__doc__) == (decorator != "HexmoorView")


def settings(mode="3D", shadow=False, up=(0, 0, 1), right=False):
    return {"view_mode": mode, "default_shadow": shadow, "up_axis": list(up), "x_axis_to_right": right}


@pytest.mark.parametrize("cls", [GeometryView, GeometryAndDataView])
def test_geometry_defaults_warn(cls):
    with pytest.warns(DeprecationWarning) as record:
        view = cls("3D")
    assert [str(w.message) for w in record] == [cls.__name__ + U90]
    assert view._serialize()["view_settings"] == settings()


def test_geometry_warning_names_the_subclass():
    class Mine(GeometryView):
        pass

    with pytest.warns(DeprecationWarning, match="^Mine default orientation"):
        Mine("3D")


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        ({"view_mode": "2D"}, settings(mode="2D", right=True)),
        ({"up_axis": "Y"}, settings(up=(0, 1, 0), right=True)),
        ({"x_axis_to_right": False}, settings()),
        ({"x_axis_to_right": True, "up_axis": "Y", "default_shadow": True}, settings(up=(0, 1, 0), right=True,
                                                                                      shadow=True)),
        ({"x_axis_to_right": 0, "view_mode": "2D"}, settings(mode="2D", right=0)),
        ({"view_mode": "4D"}, settings(mode="4D", right=True)),
    ],
)
def test_geometry_settings_without_warning(kwargs, expected):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert GeometryView("G", **kwargs)._serialize()["view_settings"] == expected


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"up_axis": "Y", "view_mode": "2D", "x_axis_to_right": True}, r"^Cannot set 'up_axis' if view_mode is set "
                                                                        r"to '2D'\.$"),
        ({"up_axis": "y"}, r"^'up_axis' should be 'Y' or 'Z'\.$"),
        ({"up_axis": "X", "label": 5}, r"^'up_axis' should be 'Y' or 'Z'\.$"),
        ({"x_axis_to_right": False, "view_mode": "2D"}, r"^'x_axis_to_right=False' is currently not supported for "
                                                        r"view_mode='2D'\.$"),
        ({"x_axis_to_right": False, "up_axis": "Y"}, r"^'x_axis_to_right=False' is currently not supported for "
                                                     r"up_axis='Y'\.$"),
    ],
)
def test_geometry_setting_errors(kwargs, message):
    kwargs = {"label": "G", **kwargs}
    with pytest.raises(ValueError, match=message):
        GeometryView(**kwargs)


def test_geometry_label_error_after_the_warning():
    with pytest.warns(DeprecationWarning), pytest.raises(ViewError):
        GeometryView(5)


def test_geometry_constructor_takes_no_settings_rest():
    with pytest.raises(TypeError):
        GeometryView("G", x_axis_to_rigth=True)
    assert DataView("D", x_axis_to_rigth=True)._serialize()["view_settings"] == {"x_axis_to_rigth": True}
    assert GeometryAndDataView.__init__.__doc__ == GeometryView.__init__.__doc__
    assert HexmoorView.__doc__.startswith("::version(v14.25.0)")
