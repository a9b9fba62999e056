"""Input-file generation through the add-on job, and the metadata written into it."""

import datetime
import io

import pytest

import quenyx.core
from quenyx.core import File
from quenyx.errors import InternalError, ModelError
from quenyx.external.tovrel import CalculationModel, ConsolidationModel, Metadata, Model1D


@pytest.fixture
def addon(monkeypatch):
    """Records the add-on calls and answers with an input file text."""
    calls = []

    def post(endpoint, body, **kwargs):
        calls.append((endpoint, body, kwargs))
        if isinstance(post.reply, Exception):
            raise post.reply
        return post.reply

    post.reply = {"input_file": "Tovrel é input\r\n"}
    post.calls = calls
    monkeypatch.setattr(quenyx.core, "_post_on_addon_endpoint", post)
    return post


def model(**kwargs):
    return Model1D(CalculationModel.NEN_BJERRUM, ConsolidationModel.DARCY, **kwargs)


def test_metadata_defaults_and_titles():
    assert Metadata()._serialize() == {"date": "01/01/1900", "time": "00:00:00", "file_name": "-", "company": "-",
                                       "created_by": "-", "title_1": "-", "title_2": "-", "title_3": "-"}
    Metadata(title_1="é" * 50, file_name="x" * 500)
    with pytest.raises(ModelError) as e:
        Metadata(title_2="x" * 51, title_3="y" * 60)
    assert str(e.value) == "Max amount of character of identification title is 50: 51 present."


def test_metadata_date_and_time():
    before = datetime.datetime.now()
    d = Metadata(write_date=True)._serialize()
    assert d["date"] in {before.strftime("%d/%m/%Y"), datetime.datetime.now().strftime("%d/%m/%Y")}
    assert d["time"] == "00:00:00"
    t = Metadata(write_time=True)._serialize()
    assert t["date"] == "01/01/1900" and len(t["time"]) == 8 and t["time"][2] == ":"


def test_generate_input_file_sends_the_input_dictionary(addon):
    m = model()
    result = m.generate_input_file()
    assert isinstance(result, io.BytesIO) and result.tell() == 0
    assert result.read() == "Tovrel é input\r\n".encode("utf-8")
    ((endpoint, body, kwargs),) = addon.calls
    assert endpoint == "filltovreltemplate/v1/jobs/" and kwargs == {"timeout": 60} and list(body) == ["input"]
    keys = list(body["input"])
    assert keys[:3] == ["calculation_model", "consolidation_model", "strain_type"]
    assert keys[18:] == ["model_type", "geometry", "date", "time", "file_name", "company", "created_by",
                         "title_1", "title_2", "title_3", "dissipation_calculation"]
    assert body["input"]["dissipation_calculation"] is None


def test_generate_input_file_as_file_with_metadata_and_vertical(addon):
    m = model()
    vertical = m.verticals[0]
    result = m.generate_input_file(Metadata(company="ACME"), dissipation_calculation=vertical, as_file=True)
    assert isinstance(result, File) and result.getvalue() == "Tovrel é input\r\n"
    body = addon.calls[0][1]["input"]
    assert body["company"] == "ACME" and body["dissipation_calculation"] == 0.0


def test_add_on_failure_becomes_a_plain_exception(addon):
    addon.reply = InternalError("job failed")
    with pytest.raises(Exception) as e:
        model().generate_input_file()
    assert type(e.value) is Exception
    assert str(e.value) == "Input file could not be generated, please check your model"
    assert isinstance(e.value.__cause__, InternalError)


def test_other_failures_and_missing_reply_key_pass(addon):
    addon.reply = TimeoutError("slow")
    with pytest.raises(TimeoutError):
        model().generate_input_file()
    addon.reply = {}
    with pytest.raises(KeyError):
        model().generate_input_file()


def test_invalid_model_makes_no_add_on_call(addon):
    from quenyx.external.tovrel import DrainGrid, DrainType, VerticalDrain
    drain = VerticalDrain(DrainType.STRIP, 0, 100.5, -1, 1, 0.1, thickness=0.1, grid=DrainGrid.TRIANGULAR,
                          start_of_drainage=0, phreatic_level_in_drain=0)
    with pytest.raises(ModelError, match="range_to"):
        model(vertical_drain=drain).generate_input_file()
    assert addon.calls == []


def test_column_with_unregistered_material_makes_no_input_file(addon):
    m = model(create_default_materials=False)
    with pytest.raises(ModelError) as e:
        m.generate_input_file()
    assert str(e.value) == "Material with name 'Undetermined' does not exist (layer 1)"
    assert addon.calls == []
    m.create_material("Undetermined", 1.0, 1.0)
    m.generate_input_file()
    assert len(addon.calls) == 1


def test_input_dictionary_goes_through_the_add_on_service_as_json(platform, sent_json):
    platform.expect_request("/api/addons/filltovreltemplate/v1/jobs/", method="POST").respond_with_json(
        {"id": 5, "status": "success", "result": {"input_file": "[TOVREL]\r\n"}})
    from quenyx.external.tovrel import Model2D
    m = Model2D(CalculationModel.ISOTACHE, ConsolidationModel.TERZAGHI, [(0.0, 0.0), (100.0, 0.0)])
    pl = m.create_pl_line([m.create_point(0.0, 4.0), m.create_point(100.0, 4.0)], is_phreatic=True)
    m.create_layer([m.create_point(0.0, 5.0), m.create_point(100.0, 5.0)], "Sand", pl, pl)
    m.create_non_uniform_load("heap", [(0.0, 5.0), (50.0, 7.0), (100.0, 5.0)])
    m.create_uniform_load("road", 10, 18.0, 1.0, 5.0)
    m.set_calculation_times(10, 100)
    assert m.generate_input_file(Metadata(title_1="Dike"), dissipation_calculation=m.create_vertical(50.0)).read() \
        == b"[TOVREL]\r\n"
    (body,) = sent_json()
    sent = body["input"]
    assert sent["model_type"] == 1 and sent["strain_type"] == "Natural" and sent["title_1"] == "Dike"
    assert sent["points"][0] == [0.0, 0.0, 0] and sent["layers"][0]["pl_top"] == 1
    assert sent["non_uniform_loads"][0]["points"] == [[0.0, 5.0], [50.0, 7.0], [100.0, 5.0]]
    assert sent["other_loads"] == [{"name": "road", "type": 3, "time": 10, "unit_weight": 18.0, "height": 1.0,
                                    "y_application": 5.0}]
    assert sent["residual_times"] == [10, 100] and sent["dissipation_calculation"] == 50.0
    assert len(sent["soils"]) == 11 and all(len(s) == 110 for s in sent["soils"])
