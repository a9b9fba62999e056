"""The result protocol and the geometry, image, web, PDF, IFC, plotly and viewer results."""

import base64
import io
import json
import math
import re
import time
import warnings
from urllib.parse import parse_qs

import pytest
import requests

from quenyx.core import Color, File
from quenyx.corvane import FileResource
from quenyx.geometry import Line, Point
from quenyx.views import (
    DataGroup, DataItem, DataResult, GeometryAndDataResult, GeometryResult, HexmoorResult, IFCAndDataResult,
    IFCResult, ImageAndDataResult, ImageResult, InteractionEvent, Label, PDFResult, PlotlyAndDataResult,
    PlotlyResult, WebAndDataResult, WebResult, _DataSubResult, _GeometrySubResult, _IFCSubResult, _ImageSubResult,
    _PDFSubResult, _PlotlySubResult, _SubResult, _ViewResult, _WebSubResult,
)

PNG = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")
GIF = b"GIF89a\x01\x00\x01\x00\x00\x00\x00;"
JPEG = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01" + b"\x00" * 20
BMP = b"BM" + b"\x00" * 60
PDF = b"%PDF-1.4\n%%EOF"
GROUP = DataGroup(DataItem("a", 1))
GROUP_JSON = GROUP._serialize()


def reserved(storage):
    """(file name, view type) of every reservation of a temporary file."""
    return [(slot["body"]["file_name"], parse_qs(slot["query"].decode()).get("view_type", [None])[0])
            for slot in storage.slots]


# ---- protocol ------------------------------------------------------------------------------


def test_protocol_bases_are_abstract():
    with pytest.raises(TypeError):
        _ViewResult(1)
    assert _SubResult.__mro__[1:3][1].__name__ == "ABC"
    assert _SubResult._validate(object(), None, "m") is None


def test_later_sub_result_of_the_same_type_keeps_the_first_place():
    class Twice(_ViewResult):
        _view_type_name = "twice"

        def __init__(self):
            super().__init__(version=1)

        @property
        def _sub_results(self):
            return [_PlotlySubResult("1"), _DataSubResult(GROUP), _PlotlySubResult("2")]

    assert Twice()._serialize() == {"plotly": {"figure": "2"}, "data": GROUP_JSON}
    assert Twice()._version == 1


def test_data_result():
    result = DataResult(GROUP)
    assert result._serialize() == {"data": GROUP_JSON}
    assert result._serialize() == result._serialize()
    result.data = DataGroup()
    assert result._serialize() == {"data": []}
    assert result._validate(None, "view") is None
    assert result._sub_results is not result._sub_results


def test_data_nested_four_levels_fails_at_serialization():
    deep = DataGroup(DataItem("1", subgroup=DataGroup(DataItem("2", subgroup=DataGroup(
        DataItem("3", subgroup=DataGroup(DataItem("4"))))))))
    result = DataResult(deep)
    with pytest.raises(ValueError, match=r"^Data is not allowed to have more than 3 levels of depth\. Currently: 4$"):
        result._serialize()


# ---- geometry ------------------------------------------------------------------------------


def test_geometry_objects_are_converted_and_uploaded(storage):
    label = Label(Point(1, 2, 3), "a")
    result = GeometryResult(Line(Point(0, 0, 0), Point(1, 0, 0)), [label], geometry_type="GLTF")
    assert result._serialize() == {"geometry": {
        "geometry": storage.download_url(1), "geometry_type": "gltf", "labels": [label.serialize()]}}
    assert reserved(storage) == [("quenyx.gltf", None)]
    assert storage.uploads[0][:4] == b"glTF"
    assert result.geometry_type == "GLTF"
    result._serialize()
    assert len(storage.uploads) == 2  # every serialization uploads again


def test_geometry_file_goes_unchanged(storage):
    result = GeometryAndDataResult(File.from_data(b"3dm bytes"), GROUP, geometry_type="3dm")
    data = result._serialize()
    assert list(data) == ["geometry", "data"]
    assert data["geometry"] == {"geometry": storage.download_url(1), "geometry_type": "3dm", "labels": []}
    assert reserved(storage) == [("quenyx.3dm", None)] and storage.uploads == [b"3dm bytes"]


@pytest.mark.parametrize("geometry_type", ["", ".gltf", "gl tf", "v1.0", "glb\n"])
def test_invalid_geometry_type_uploads_nothing(storage, geometry_type):
    result = GeometryResult(File.from_data(b"x"), geometry_type=geometry_type)
    with pytest.raises(ValueError, match=f"^geometry_type '{re.escape(geometry_type.lower())}' is not a valid file "
                                         f"extension$"):
        result._serialize()
    assert reserved(storage) == []


def closing_file(readers, content=b"x"):
    """A runtime file whose readers are kept, to see that they are closed."""
    file = File.from_data(content)
    real = file.open_binary

    def open_binary():
        manager = real()

        class Kept:
            def __enter__(self):
                readers.append(manager.__enter__())
                return readers[-1]

            def __exit__(self, *exc):
                return manager.__exit__(*exc)

        return Kept()

    file.open_binary = open_binary
    return file


@pytest.mark.parametrize(
    "make",
    [lambda f: GeometryResult(f), lambda f: WebResult(html=f), lambda f: PDFResult(file=f),
     lambda f: IFCResult(f)],
)
@pytest.mark.parametrize("failing", ["generate", "upload"])
def test_failed_upload_closes_the_file(platform, make, failing):
    if failing == "generate":
        platform.expect_request("/api/storage/temporary_file/").respond_with_json({}, status=500)
    else:
        platform.expect_request("/api/storage/temporary_file/").respond_with_json(
            {"temporary_upload_url": platform.url_for("/upload"), "temporary_download_url": "https://s.test/1"})
        platform.expect_request("/upload").respond_with_data("", status=503)
    readers = []
    with pytest.raises(requests.HTTPError):
        make(closing_file(readers))._serialize()
    assert len(readers) == 1 and readers[0].closed


def test_successful_upload_closes_the_file(storage):
    readers = []
    IFCResult(closing_file(readers, b"ifc"))._serialize()
    assert storage.uploads == [b"ifc"] and readers[0].closed


def test_geometry_deserialize():
    data = {"geometry": "https://storage.test/g", "geometry_type": "gltf",
            "labels": [Label(Point(1, 2, 3), "a").serialize()]}
    back = _GeometrySubResult._deserialize(data, api=None, workspace_id=1)
    assert back is data
    assert isinstance(data["geometry"], File) and data["geometry"].source == "https://storage.test/g"
    assert isinstance(data["labels"][0], Label) and data["labels"][0].text == "a"
    with pytest.raises(TypeError):
        _GeometrySubResult._deserialize(data)


# ---- image ---------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "content, kind",
    [(PNG, "png"), (GIF, "gif"), (JPEG, "jpeg"), (b"<svg xmlns='x'/>", "svg"), (b"<svg>", "svg"),
     (b"<?xml version='1.0'?>\n<!-- one\n two -->\n<svg>", "svg"), (b"<!DOCTYPE svg PUBLIC>", "svg"),
     (b"<!-- a --> <b> --> <svg/>", "svg"), (b"<svg", "svg")],
)
def test_image_types(content, kind):
    stream = io.BytesIO(content)
    stream.read()
    assert ImageResult(stream)._serialize() == {
        "image": {"type": kind, "data": base64.b64encode(content).decode()}}


@pytest.mark.parametrize(
    "content",
    [b" <svg>", b"\n<svg>", b"\xef\xbb\xbf<svg>", b"<svgx>", b"", b"plain text", b"<!-- a -->x<p><svg>",
     b"<?xml version='1.0'><!-- never closed <svg>", b"<svg\xe9"],
)
def test_undetectable_images(content):
    with pytest.raises(TypeError, match=r"^Could not determine the image type\.$"):
        ImageResult(File.from_data(content))._serialize()


def test_svg_detection_is_linear():
    hostile = b"<!--" + b"-->" * 200_000 + b"x"
    start = time.perf_counter()
    with pytest.raises(TypeError):
        ImageResult(File.from_data(hostile))._serialize()
    assert time.perf_counter() - start < 2


def test_text_stream_svg():
    result = ImageAndDataResult(io.StringIO("<svg></svg>"), GROUP)
    data = result._serialize()
    assert list(data) == ["image", "data"] and data["image"]["type"] == "svg"


@pytest.mark.parametrize("content, kind", [(BMP, "bmp"), (PDF, "pdf")])
def test_unsupported_image_types(content, kind):
    with pytest.raises(TypeError, match=rf"^Image type '{kind}' is not one of the supported types \('svg', 'jpeg', "
                                        r"'png', 'gif'\)\.$"):
        ImageResult(File.from_data(content))._serialize()


def test_expected_image_type():
    with pytest.raises(TypeError, match=r"^Expected image of type 'png', but got 'jpeg' instead\.$"):
        _ImageSubResult(File.from_data(JPEG), "png")._serialize()
    assert _ImageSubResult(File.from_data(JPEG), "")._validate_type() == "jpeg"
    with pytest.raises(TypeError, match="is not one of the supported"):
        _ImageSubResult(File.from_data(BMP), "bmp")._serialize()


def test_image_construction_checks_nothing(tmp_path):
    with pytest.raises(AttributeError):
        ImageResult(42)._serialize()

    class Mine(ImageResult):
        pass

    path = tmp_path / "a.png"
    path.write_bytes(PNG)
    result = Mine.from_path(path)
    assert isinstance(result, Mine) and result._serialize()["image"]["type"] == "png"


def test_image_deserialize():
    data = {"type": "png", "data": base64.b64encode(PNG).decode()}
    assert _ImageSubResult._deserialize(data, api=None, workspace_id=1) is data
    assert data["type"] == "png" and data["data"].getvalue_binary() == PNG


# ---- web, PDF ------------------------------------------------------------------------------


def test_web_url_passes_without_request(storage):
    assert WebResult(url="https://a.test/")._serialize() == {"web": {"url": "https://a.test/"}}
    with pytest.warns(UserWarning):
        assert WebResult(url="", html="<p>")._serialize() == {"web": {"url": ""}}
    assert reserved(storage) == []


@pytest.mark.parametrize("html", ["<html>Hello world</html>", io.StringIO("<html>Hello world</html>"),
                                  File.from_data("<html>Hello world</html>")])
def test_web_page_is_uploaded_at_every_serialization(storage, html):
    if isinstance(html, io.StringIO):
        html.read()
    result = WebResult(html=html)
    assert result._serialize() == {"web": {"url": storage.download_url(1)}}
    assert result._serialize() == {"web": {"url": storage.download_url(2)}}
    assert reserved(storage) == [("webview.html", "web")] * 2
    assert storage.uploads == [b"<html>Hello world</html>"] * 2


def test_web_with_both_and_with_neither(storage):
    with pytest.warns(UserWarning, match="^Both html and url are defined, url is used$"):
        assert WebResult(html="<p>", url="u")._serialize() == {"web": {"url": "u"}}
    with pytest.raises(ValueError, match="^Either provide html or url named argument$"):
        WebResult()._serialize()
    with pytest.raises(TypeError):
        WebResult("<p>")
    with pytest.raises(TypeError):
        _WebSubResult("<p>")


def test_web_and_data():
    assert WebAndDataResult(url="u")._serialize() == {"web": {"url": "u"}, "data": []}
    group = DataGroup(DataItem("a", 1))
    assert WebAndDataResult(url="u", data=group)._sub_results[1].data is group


def test_web_from_path_and_deserialize(tmp_path):
    (tmp_path / "p.html").write_text("<p>")

    class Mine(WebResult):
        pass

    result = Mine.from_path(tmp_path / "p.html")
    assert isinstance(result, Mine) and isinstance(result.html, File) and result.url is None
    file = _WebSubResult._deserialize({"url": "https://s.test/p"}, api="a", workspace_id=1)
    assert isinstance(file, File) and file.source == "https://s.test/p"


def test_pdf(storage):
    assert PDFResult(url="https://a.test/x.pdf")._serialize() == {"pdf": {"url": "https://a.test/x.pdf"}}
    result = PDFResult(file=File.from_data(PDF), url="")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert result._serialize() == {"pdf": {"url": storage.download_url(1)}}
    assert reserved(storage) == [("pdfview.pdf", "pdf")] and storage.uploads == [PDF]
    with pytest.warns(UserWarning, match="^Both file and url are defined, url is used$"):
        assert PDFResult(file=File.from_data(PDF), url="u")._serialize() == {"pdf": {"url": "u"}}
    with pytest.raises(ValueError, match="^Either provide file or url named argument$"):
        PDFResult()._serialize()
    with pytest.raises(TypeError):
        PDFResult(File.from_data(PDF))
    assert _PDFSubResult._deserialize({"url": "https://s.test/d", "x": 1}, api=None, workspace_id=1).source == \
        "https://s.test/d"


def test_upload_without_environment_fails_and_closes():
    tracked = File.from_data(b"x")
    with pytest.raises(EnvironmentError, match="^Environment is not set$"):
        PDFResult(file=tracked)._serialize()


# ---- IFC -----------------------------------------------------------------------------------


def test_ifc_file_is_uploaded(storage):
    result = IFCAndDataResult(File.from_data(b"ISO-10303-21;"), GROUP)
    data = result._serialize()
    assert list(data) == ["ifc", "data"]
    assert data["ifc"] == {"url": storage.download_url(1), "file_source_id": None}
    assert reserved(storage) == [("quenyx.ifc", None)] and storage.uploads == [b"ISO-10303-21;"]


def test_ifc_file_resource_goes_by_its_source_id(storage):
    assert IFCResult(FileResource(1, 42))._serialize() == {"ifc": {"url": None, "file_source_id": 42}}
    assert reserved(storage) == []
    with pytest.raises(NotImplementedError):
        IFCResult("model.ifc")._serialize()


def test_ifc_deserialize():
    api = object()
    file = _IFCSubResult._deserialize({"url": "https://s.test/m", "file_source_id": 3}, api=api, workspace_id=7)
    assert isinstance(file, File)
    for url in (None, ""):
        resource = _IFCSubResult._deserialize({"url": url, "file_source_id": 42}, api=api, workspace_id=7)
        assert isinstance(resource, FileResource)
        assert (resource._source_id, resource._workspace_id, resource._api) == (42, 7, api)
    with pytest.raises(KeyError):
        _IFCSubResult._deserialize({"file_source_id": 42}, api=api, workspace_id=7)


# ---- plotly --------------------------------------------------------------------------------


class Figure:
    def to_json(self):
        return {"not": "text"}


@pytest.mark.parametrize(
    "figure, text",
    [("not json", "not json"), ({}, "{}"), ({"data": [1], "layout": {"t": "é"}}, '{"data": [1], "layout": {"t": "\\u00e9"}}'),
     (Figure(), {"not": "text"})],
)
def test_plotly_figures(figure, text):
    assert PlotlyResult(figure)._serialize() == {"plotly": {"figure": text}}


def test_plotly_non_finite_numbers_become_null_and_the_figure_stays():
    figure = {"data": [{"y": [1.0, math.nan, math.inf, (-math.inf, 2)]}], "layout": {}}
    text = PlotlyAndDataResult(figure, GROUP)._serialize()["plotly"]["figure"]
    assert json.loads(text) == {"data": [{"y": [1.0, None, None, [None, 2]]}], "layout": {}}
    assert math.isnan(figure["data"][0]["y"][1]) and figure["data"][0]["y"][3] == (-math.inf, 2)


@pytest.mark.parametrize("container", [dict, list])
def test_plotly_figure_that_contains_itself_is_a_value_error(container):
    figure = {"data": [math.nan]}
    figure["data"].append(figure if container is dict else figure["data"])
    with pytest.raises(ValueError, match="Circular reference"):
        PlotlyResult(figure)._serialize()


def test_plotly_errors_and_deserialize():
    with pytest.raises(AttributeError):
        PlotlyResult(None)._serialize()
    with pytest.raises(TypeError):
        PlotlyResult({"a": object()})._serialize()
    stored = {"figure": "{}"}
    assert _PlotlySubResult._deserialize(stored, api=None, workspace_id=1) is stored


# ---- Hexmoor viewer ------------------------------------------------------------------------


def page_of(result):
    (sub,) = result._sub_results
    assert isinstance(sub, _WebSubResult) and sub.url is None
    return sub.html.getvalue()


def test_viewer_page_from_urn(storage):
    urn = "urn:adsk.wipprod:fs.file:vf.abc?version=1"
    page = page_of(HexmoorResult(urn, access_token="secret-token"))
    document = "urn:" + base64.urlsafe_b64encode(urn.encode()).decode().rstrip("=")
    assert f"const documentId = {json.dumps(document)};" in page
    assert page.count("secret-token") == 1
    assert "accessToken.length" in page and "console.log('Token:" not in page
    assert HexmoorResult(urn, access_token="t")._serialize() == {"web": {"url": storage.download_url(1)}}
    assert reserved(storage) == [("webview.html", "web")]
    assert b"Hexmoor.Viewing.Initializer" in storage.uploads[0]


def test_viewer_page_values_cannot_end_the_script():
    page = page_of(HexmoorResult("x</script><script>alert(1)</script>", access_token="</script>&\u2028"))
    script = page.split("<script>\n", 1)[1]
    assert script.count("</script>") == 1  # only the page's own end tag
    assert '"\\u003c/script\\u003e\\u0026\\u2028"' in page
    assert "innerHTML" not in page and "createTextNode(`Details: ${msg}`)" in page


def test_viewer_with_a_hexmoor_file(monkeypatch):
    from quenyx.external.hexmoor import HexmoorFile

    calls = []

    class Version:
        urn = "urn:v1"

    def latest(self, token):
        calls.append(token)
        return Version()

    monkeypatch.setattr(HexmoorFile, "get_latest_version", latest)
    result = HexmoorResult(HexmoorFile("https://data.test/f"), access_token="t")
    assert "urn:" + base64.urlsafe_b64encode(b"urn:v1").decode().rstrip("=") in page_of(result)
    assert calls == ["t"]
    with pytest.raises(AttributeError):
        HexmoorResult(None, access_token="t")._sub_results


# ---- interaction events --------------------------------------------------------------------


def test_interaction_event():
    ids = [1, "a"]
    event = InteractionEvent._from_dict({"type": "map_select", "value": ids, "extra": 0})
    assert (event.type, event.value) == ("map_select", ids) and event.value is ids

    class Mine(InteractionEvent):
        pass

    assert isinstance(Mine._from_dict({"type": "t", "value": 1}), Mine)
    with pytest.raises(KeyError, match="value"):
        InteractionEvent._from_dict({"type": "t"})
    with pytest.raises(KeyError, match="type"):
        InteractionEvent._from_dict({})


SVG_PATTERN = re.compile(r"(?:<\?xml\b[^>]*>[^<]*)?(?:<!--.*?-->[^<]*)*(?:<svg|<!DOCTYPE svg)\b", re.DOTALL)


def test_svg_scan_gives_the_pattern_verdicts():
    import random

    rng = random.Random(11)
    pieces = ["<svg", "<!DOCTYPE svg", "<?xml", "<!--", "-->", ">", "<", "-", "a", " ", "\n", "é", "_", "<p>",
              "1", "\xaa"]
    for _ in range(3000):
        text = "".join(rng.choice(pieces) for _ in range(rng.randint(0, 8)))
        expected = SVG_PATTERN.match(text) is not None
        sub = _ImageSubResult(File.from_data(text.encode("latin1")), None)
        try:
            got = sub._validate_type() == "svg"
        except TypeError:
            got = False
        assert got == expected, text
