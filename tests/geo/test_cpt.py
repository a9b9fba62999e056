"""Cone penetration tests: GEF parsing and classification through the add-on jobs, the test data
object, its plots and the overview figure."""

import base64
import inspect
from io import BytesIO, StringIO
from xml.etree import ElementTree

import matplotlib
import matplotlib.figure

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402

import quenyx.core  # noqa: E402
from quenyx.core import Color, File  # noqa: E402
from quenyx.errors import GEFClassificationError, GEFParsingError  # noqa: E402
from quenyx.geo import (  # noqa: E402
    GEFData,
    GEFFile,
    NormalizedSoilBehaviourTypeIndexMethod,
    RobertsonMethod,
    Soil,
    SoilLayer,
    SoilLayout,
    TableMethod,
    _ClassificationMethod,
    gef_visualization,
)

HEADERS = {"name": "CPT-1", "height_system": "NAP", "ground_level_wrt_reference": 1200,
           "max_measurement_depth_wrt_reference": -25370}


def cpt_dict(**columns):
    data = {"elevation": [1000, -5000, -10000, -25000], "qc": [1.0, 12.0, 8.0, 5.0], "Rf": [0.01, 0.02, 0.035, 0.02]}
    data.update(columns)
    return {"headers": dict(HEADERS), "measurement_data": data}


class AddOn:
    """Stands in for the runtime's add-on call: records the calls and answers from a list."""

    def __init__(self, *answers):
        self.calls, self.answers = [], list(answers)

    def __call__(self, endpoint, body, timeout=None, error_mapping=None):
        self.calls.append((endpoint, body, timeout, error_mapping))
        answer = self.answers.pop(0)
        if isinstance(answer, Exception):
            raise answer
        return answer


@pytest.fixture
def addon(monkeypatch):
    def install(*answers):
        recorder = AddOn(*answers)
        monkeypatch.setattr(quenyx.core, "_post_on_addon_endpoint", recorder)
        return recorder

    return install


@pytest.fixture(autouse=True)
def no_figures_left():
    before = set(plt.get_fignums())
    yield
    assert set(plt.get_fignums()) == before


# ---- parsing -----------------------------------------------------------------------------------

def test_parse_posts_the_file_and_keeps_the_wanted_columns(addon):
    reply = {"headers": {"name": "CPT-1", "extra": 1},
             "measurement_data": {"elevation": [1], "qc": [2], "Rf": [3], "fs": [4], "u2": [5]}}
    recorder = addon(reply, reply)
    text = "#GEFID= 1, 1, 0\r\nwaarde ë"
    gef = GEFFile(text).parse(additional_columns=["fs", "fs", "qc", "missing"], verbose=False)
    endpoint, body, timeout, mapping = recorder.calls[0]
    assert endpoint == "parsecptfile/v2/jobs/" and timeout == 60
    assert body == {"file_content": base64.b64encode(text.encode("utf-8")).decode()}
    assert mapping == {"NotImplementedError": NotImplementedError, "ParsingError": GEFParsingError}
    assert isinstance(gef, GEFData)
    assert gef.classification_data == {"headers": reply["headers"],
                                       "measurement_data": {"elevation": [1], "qc": [2], "Rf": [3], "fs": [4]}}
    assert gef.classification_data["headers"] is reply["headers"]
    plain = GEFFile(text).parse(return_gef_data_obj=1)
    assert type(plain) is dict and list(plain["measurement_data"]) == ["elevation", "qc", "Rf"]


@pytest.mark.parametrize("columns, error", [(("fs",), TypeError), ("fs", TypeError)])
def test_parse_refuses_bad_columns_before_any_request(addon, columns, error):
    recorder = addon()
    with pytest.raises(error):
        GEFFile("x").parse(additional_columns=columns)
    assert recorder.calls == []


def test_parse_error_mapping_reaches_the_app(addon):
    addon(GEFParsingError("bad file"))
    with pytest.raises(GEFParsingError, match="bad file"):
        GEFFile("x").parse()


def test_from_file_universal_newlines_and_encoding(tmp_path):
    path = tmp_path / "test.gef"
    path.write_bytes(b"a\r\nb\rc\xe9\n")
    assert GEFFile.from_file(path).file_content == "a\nb\nc\u00e9\n"
    (tmp_path / "utf.gef").write_bytes("é".encode("utf-8"))
    assert GEFFile.from_file(str(tmp_path / "utf.gef"), encoding="utf-8").file_content == "é"
    with pytest.raises(FileNotFoundError):
        GEFFile.from_file(tmp_path / "missing.gef")


# ---- the data object ---------------------------------------------------------------------------

def test_gef_data_attributes_and_sharing():
    data = {"headers": {"name": "A", "fs": "header"}, "measurement_data": {"elevation": [], "qc": [], "Rf": [],
                                                                        "fs": [1]}}
    gef = GEFData(data)
    assert gef.serialize() is data and gef.num_of_measurements == 0
    assert (gef.max_measurement_depth_wrt_reference, gef.ground_level_wrt_reference, gef.height_system) == (
        None, None, None)
    assert gef.fs == [1]  # the column wins over the header of the same name
    assert GEFData(cpt_dict()).height_system == "NAP"


@pytest.mark.parametrize("drop, missing", [
    (("headers",), "headers"), (("headers", "name"), "name"), (("measurement_data",), "measurement_data"),
    (("measurement_data", "Rf"), "Rf"), (("measurement_data", "elevation"), "elevation")])
def test_gef_data_key_errors_in_order(drop, missing):
    data = cpt_dict()
    if len(drop) == 1:
        del data[drop[0]]
    else:
        del data[drop[0]][drop[1]]
    with pytest.raises(KeyError, match=missing):
        GEFData(data)


# ---- classification ----------------------------------------------------------------------------

LAYERS = [{"soil": {"name": "Zand", "color": [255, 255, 0]}, "top_of_layer": 1200, "bottom_of_layer": -5000,
           "properties": {}},
          {"soil": {"name": "Klei", "color": [0, 128, 0], "properties": {"g": 1}}, "top_of_layer": -5000,
           "bottom_of_layer": -25000, "properties": None}]


@pytest.mark.parametrize("method, name, params", [
    (TableMethod([{"name": "x"}], -1.5), "table", {"qualification_table": [{"name": "x"}], "ground_water_level": -1.5}),
    (NormalizedSoilBehaviourTypeIndexMethod([], 0, 18), "ic",
     {"ic_table": [], "ground_water_level": 0, "specific_weight_soil": 18, "resolution": None}),
])
def test_classify_posts_the_test_and_builds_the_layout(addon, method, name, params):
    recorder = addon({"soil_layers": LAYERS}, {"soil_layers": LAYERS})
    gef = GEFData(cpt_dict())
    layout = gef.classify(method)
    endpoint, body, timeout, mapping = recorder.calls[0]
    assert endpoint == "classifycpt/v2/jobs/" and timeout == 60
    assert list(body) == ["cpt_data", "classification_method", "method_params"]
    assert body["cpt_data"] is gef.classification_data and body["classification_method"] == name
    assert body["method_params"] == params
    assert mapping == {"CPTClassificationError": GEFClassificationError,
                       "RobertsonProcessingException": GEFClassificationError}
    assert isinstance(layout, SoilLayout) and [l.soil.name for l in layout.layers] == ["Zand", "Klei"]
    as_dict = gef.classify(method, return_soil_layout_obj="yes")
    assert as_dict == layout.serialize()


def test_robertson_needs_its_columns_and_zone_names(addon):
    recorder = addon({"soil_layers": []})
    method = RobertsonMethod([{"name": "Robertson zone 1", "gamma": 18}, {"name": "Robertson zone 1"}])
    with pytest.raises(AttributeError, match="^The corrected_depth is necessary for robertson classification$"):
        GEFData(cpt_dict()).classify(method)
    with pytest.raises(AttributeError, match="^The attribute fs is necessary for robertson classification$"):
        GEFData(cpt_dict(corrected_depth=[1, 2, 3, 4])).classify(method)
    assert recorder.calls == []
    GEFData(cpt_dict(corrected_depth=[1, 2, 3, 4], fs=[1, 2, 3, 4])).classify(method)
    assert recorder.calls[0][1]["method_params"] == {"soil_properties": method.soil_properties}


@pytest.mark.parametrize("properties, message", [
    ([{"name": "Robertson zone 1"}, {"gamma": 1}],
     'Error: Missing "name" key in soil_properties dict. Every soil must have at least a "name" key!'),
    ([{"name": "Robertson zone 10"}],
     'Error: "name":Robertson zone 10 provided in soil_properties does not match with Robertson zone names'),
    ([{"name": "robertson zone 1"}],
     'Error: "name":robertson zone 1 provided in soil_properties does not match with Robertson zone names'),
])
def test_robertson_refusals(properties, message):
    with pytest.raises(GEFParsingError) as err:
        RobertsonMethod(properties)
    assert str(err.value) == message


def test_foreign_methods_are_refused(addon):
    class Mine(_ClassificationMethod):
        def get_method_params(self):
            return {}

    recorder = addon()
    with pytest.raises(OSError) as err:
        GEFData(cpt_dict()).classify(Mine())
    assert err.value.args == ("Unsupported classification method of type:", Mine)
    assert recorder.calls == []
    with pytest.raises(TypeError):
        _ClassificationMethod()


# ---- plots -------------------------------------------------------------------------------------

@pytest.fixture
def axes():
    fig, ax = plt.subplots()
    yield ax
    plt.close(fig)


def test_cone_plot_with_pore_pressure(axes):
    GEFData(cpt_dict(u2=[0.0, 0.1, 0.2, 0.1])).get_cone_visualization(axes)
    line = axes.get_lines()[0]
    assert list(line.get_xdata()) == [1.0, 12.0, 8.0, 5.0] and list(line.get_ydata()) == [1.0, -5.0, -10.0, -25.0]
    assert matplotlib.colors.to_hex(line.get_color()) == "#005dab"
    assert axes.get_xlabel() == "Qc [MPa] (Conusweerstand)" and axes.get_ylabel() == "Diepte [m] tov NAP"
    assert axes.get_ylim() == (-25.37, 1.45) and list(axes.get_yticks()) == list(np.arange(-25, 2, 1.0))
    assert axes.get_xlim() == (0, 30.0) and list(axes.get_xticks()) == [0, 5, 10, 15, 20, 25]
    assert axes.spines["right"].get_linewidth() == 2.5
    pore = [a for a in axes.figure.axes if a is not axes]
    assert len(pore) == 1 and pore[0].get_xlabel() == "u2 [MPa] (Waterspanning)"
    assert pore[0].get_xlim() == pytest.approx((0, 0.3)) and len(pore[0].get_xticks()) == 7


def test_cone_plot_without_pore_pressure_and_missing_headers(axes):
    GEFData(cpt_dict()).get_cone_visualization(axes)
    assert len(axes.figure.axes) == 1
    data = cpt_dict()
    del data["headers"]["height_system"]
    gef = GEFData(data)
    with pytest.raises(ValueError, match="^GEFData object misses `height_system` header field$"):
        gef.get_cone_visualization(axes)
    gef.get_resistance_visualization(axes)
    del data["headers"]["ground_level_wrt_reference"]
    with pytest.raises(ValueError, match="^GEFData object misses `ground_level_wrt_reference` header field$"):
        GEFData(data).get_resistance_visualization(axes)


def test_resistance_plot(axes):
    GEFData(cpt_dict()).get_resistance_visualization(axes)
    line = axes.get_lines()[0]
    assert list(line.get_xdata()) == pytest.approx([1.0, 2.0, 3.5, 2.0])
    assert matplotlib.colors.to_hex(line.get_color()) == "#de1d1f"
    assert axes.get_xlabel() == "Rf [%] \n (Wrijvingsgetal)"
    assert axes.get_xlim() == (10, 0) and list(axes.get_xticks()) == [0, 5, 10]
    assert not any(label.get_visible() for label in axes.get_yticklabels())


def test_large_qc_denotations(axes):
    data = cpt_dict()
    data["measurement_data"] = {"elevation": [0, -20, -40, -1000, -1020, -2000, -3000],
                                "qc": [31.0, 45.26, 33.0, 50.0, 30.0, 41.0, 38.04], "Rf": [0] * 7}
    data["headers"]["max_measurement_depth_wrt_reference"] = -2500
    GEFData(data).get_plotted_denotation_large_qc_values(axes, x_loc_text=40)
    texts = [(t.get_position(), t.get_text(), t.get_horizontalalignment(), t.get_verticalalignment())
             for t in axes.texts]
    assert texts == [((40, -0.02), "45.3", "left", "center"), ((40, -1.0), "50.0", "left", "center"),
                     ((40, -2.0), "41.0", "left", "center")]


def test_a_single_stretch_is_labelled(axes):
    data = cpt_dict()
    data["measurement_data"] = {"elevation": [-100, -120, -140], "qc": [35, 40, 36], "Rf": [0] * 3}
    GEFData(data).get_plotted_denotation_large_qc_values(axes, 30)
    assert [(t.get_position(), t.get_text()) for t in axes.texts] == [((30, -0.12), "40")]
    data["measurement_data"]["qc"] = [30, 30, 30]
    GEFData(data).get_plotted_denotation_large_qc_values(axes, 30)
    assert len(axes.texts) == 1


# ---- overview figure ---------------------------------------------------------------------------

def soils_layouts():
    zand, klei, veen = Soil("Zand", Color(255, 255, 0)), Soil("Klei", Color(0, 128, 0)), Soil("veen", Color(90, 40, 0))
    original = SoilLayout([SoilLayer(zand, 1000, -5000), SoilLayer(klei, -5000, -26000)])
    user = SoilLayout([SoilLayer(veen, 1000, -4000), SoilLayer(zand, -4000, -24000)])
    return original, user


@pytest.fixture
def drawn(monkeypatch):
    """What each saved figure shows: per axes its vertical limits and ticks, and the legend texts."""
    seen = []
    real_savefig = matplotlib.figure.Figure.savefig

    def savefig(figure, *args, **kwargs):
        legends = [[t.get_text() for t in a.get_legend().get_texts()] for a in figure.axes if a.get_legend()]
        seen.append({"axes": [(a.get_ylim(), list(a.get_yticks()), a.get_xlabel()) for a in figure.axes],
                     "legends": legends, "size": tuple(figure.get_size_inches())})
        return real_savefig(figure, *args, **kwargs)

    monkeypatch.setattr(matplotlib.figure.Figure, "savefig", savefig)
    return seen


def test_overview_figure_as_svg_text_and_file(drawn):
    original, user = soils_layouts()
    gef = GEFData(cpt_dict(u2=[0.0, 0.1, 0.2, 0.1]))
    svg = gef_visualization(gef, original, user)
    assert ElementTree.fromstring(svg).tag.endswith("svg")
    figure = drawn[0]
    assert figure["size"] == (8.27, 11.69)
    assert figure["legends"] == [["Klei", "Zand", "veen"]]  # one entry per soil, in text order
    labels = [label for *_, label in figure["axes"]]
    assert "Originele \n bodemopbouw" in labels and "Geinterpreteerde \n bodemopbouw" in labels
    as_file = gef_visualization(gef, original, user, as_file=True)
    assert isinstance(as_file, File) and as_file.getvalue().startswith("<?xml")
    with pytest.raises(TypeError):
        gef_visualization(gef, original, user, True)
    assert plt.rcParams["font.size"] == 11  # the settings stay for the process


def test_overview_figure_limits(drawn):
    original, user = soils_layouts()
    gef_visualization(GEFData(cpt_dict()), original, user)
    axes = drawn[0]["axes"]
    assert len(axes) == 4
    assert all(limits == (-26.0, 1.45) for limits, _, _ in axes)
    assert all(ticks == list(np.arange(-26, 2, 1.0)) for _, ticks, _ in axes)


def test_a_failing_figure_is_closed():
    data = cpt_dict()
    data["headers"]["max_measurement_depth_wrt_reference"] = None
    original, user = soils_layouts()
    with pytest.raises(ValueError, match="max_measurement_depth_wrt_reference"):
        gef_visualization(GEFData(data), original, user)


def test_signatures():
    assert str(inspect.signature(gef_visualization)) == (
        "(gef_data: \"'GEFData'\", soil_layout_original: \"'SoilLayout'\", soil_layout_user: \"'SoilLayout'\", *, "
        "as_file: 'bool' = False) -> 'Union[str, File]'")
    assert str(inspect.signature(GEFFile.parse)) == (
        "(self, additional_columns: 'List[str]' = None, verbose: 'bool' = True, return_gef_data_obj: 'bool' = True)"
        " -> 'Union[dict, GEFData]'")
    assert inspect.signature(GEFFile.from_file).parameters["encoding"].default == "ISO-8859-1"
