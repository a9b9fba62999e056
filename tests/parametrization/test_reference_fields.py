"""Entity selection fields, the child entity manager, file upload fields and the cloud-file field: declarations,
descriptions, evaluated state and their value codecs (lazy objects of the REST client)."""

import inspect

import pytest
from munch import Munch

from quenyx import parametrization as p
from quenyx.corvane import API, Entity, FileResource
from quenyx.external.hexmoor import HexmoorFile

from .documents import same_document

CTX = dict(entity_id=4, entity_name="Bridge", workspace_id=2)


def entity(path, type_, allowed, *, extra, name=None, visible=None):
    key, value = extra
    return {
        "name": name or path, "description": None, "parametrization_path": path, "ui_name": "Pick", "flex": None,
        "type": type_, "allowed_types": allowed, "visible": visible, "callback_exceptions": [], key: value,
    }


# ---- entity fields -------------------------------------------------------------------------------


def test_entity_class_tree():
    for cls in (p.EntityOptionField, p.ChildEntityOptionField, p.SiblingEntityOptionField, p.EntityMultiSelectField,
                p.ChildEntityMultiSelectField, p.SiblingEntityMultiSelectField):
        assert issubclass(cls, p._EntityField)
    assert not issubclass(p.EntityOptionField, p._EntityOptionField)
    assert not issubclass(p.EntityMultiSelectField, p._EntityMultiSelectField)
    assert issubclass(p.ChildEntityManager, p.Field) and not issubclass(p.ChildEntityManager, p._EntityField)
    for cls in (p._EntityField, p._EntitySelectField, p._EntityOptionField, p._EntityMultiField,
                p._EntityMultiSelectField):
        with pytest.raises(TypeError, match="abstract"):
            cls(ui_name="a") if cls is p._EntityField else cls("a")
    names = list(vars(p))
    start = names.index("_EntityField")
    assert names[start:start + 12] == [
        "_EntityField", "_EntitySelectField", "EntityOptionField", "_EntityOptionField", "ChildEntityOptionField",
        "SiblingEntityOptionField", "_EntityMultiField", "_EntityMultiSelectField", "EntityMultiSelectField",
        "ChildEntityMultiSelectField", "ChildEntityManager", "SiblingEntityMultiSelectField"]


@pytest.mark.parametrize(
    "function, text",
    [
        (p.EntityOptionField.__init__,
         "(self, ui_name: 'str', entity_type_names: 'List[str]', *, name: 'str' = None, "
         "visible: 'VisibleType' = True, flex: 'int' = None, description: 'str' = None)"),
        (p.ChildEntityMultiSelectField.__init__,
         "(self, ui_name: 'str', name: 'str' = None, visible: 'VisibleType' = True, flex: 'int' = None, *, "
         "entity_type_names: 'List[str]' = None, description: 'str' = None)"),
        (p._EntitySelectField._deserialize_param,
         "(value: 'Any', *, workspace_id: 'int' = None, api: '_API' = None, **__: 'Any') -> 'Optional[Entity]'"),
        (p._EntityMultiField._serialize_param, "(value: 'List[Entity]') -> 'List[int]'"),
        (p.ChildEntityManager.__init__, "(self, entity_type_name: 'str', *, visible: 'VisibleType' = True)"),
        (p.FileField.__init__,
         "(self, ui_name: 'str', file_types: 'Sequence[str]' = None, *, max_size: 'int' = None, name: 'str' = None, "
         "visible: 'VisibleType' = True, flex: 'int' = None, description: 'str' = None)"),
        (p.MultiFileField._deserialize_param,
         "(value: 'Any', *, workspace_id: 'int' = None, api: '_API' = None, **__: 'Any') -> 'List[FileResource]'"),
        (p.HexmoorFileField.__init__,
         "(self, ui_name: 'str', oauth2_integration: 'str', *, file_types: 'Sequence[str]' = None, "
         "name: 'str' = None, visible: 'VisibleType' = True, flex: 'int' = None, description: 'str' = None)"),
        (p.HexmoorFileField._deserialize_param, "(value: 'Any', **__: 'Any') -> 'Optional[HexmoorFile]'"),
    ],
)
def test_signatures(function, text):
    assert str(inspect.signature(function)) == text


@pytest.mark.parametrize(
    "field, expected",
    [
        (p.EntityOptionField("Pick", ["Beam"]),
         entity("tab.pick", "generic_entity", ["Beam"], extra=("common_ancestor_type", None))),
        (p.EntityMultiSelectField("Pick", ["Beam", "Column"], name="stored"),
         entity("tab.pick", "multi_generic_entity", ["Beam", "Column"], extra=("common_ancestor_type", None),
                name="stored")),
        (p.ChildEntityOptionField("Pick"), entity("tab.pick", "child_entity", None, extra=("allow_all_types", True))),
        (p.SiblingEntityOptionField("Pick", entity_type_names=["Beam"]),
         entity("tab.pick", "sibling_entity", ["Beam"], extra=("allow_all_types", False))),
        (p.ChildEntityMultiSelectField("Pick", entity_type_names=[]),
         entity("tab.pick", "multi_child_entity", [], extra=("allow_all_types", False))),
        (p.SiblingEntityMultiSelectField("Pick", "stored"),
         entity("tab.pick", "multi_sibling_entity", None, extra=("allow_all_types", True), name="stored")),
    ],
)
def test_entity_field_descriptions(field, expected):
    assert same_document(field._generate_entity_type("tab.pick", view_methods=None, settings=None), expected)
    state = field._generate("tab.pick", Munch(), **CTX)
    assert same_document(state, {"parametrization": {**expected, "visible": True}, "callback_exceptions": []})


@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda: p.EntityOptionField("Pick", []), ValueError,
         "EntityOptionField 'Pick' should specify at least 1 'entity_type_names'."),
        (lambda: p.EntityMultiSelectField("Pick", []), ValueError,
         "EntityMultiSelectField 'Pick' should specify at least 1 'entity_type_names'."),
        (lambda: p.EntityMultiSelectField("Pick", [], description="d" * 201), ValueError, "(201 / 200)"),
        (lambda: p.EntityOptionField("Pick", None), TypeError, "len()"),
        (lambda: p.EntityOptionField("Pick"), TypeError, "entity_type_names"),
    ],
)
def test_entity_field_errors(make, error, message):
    with pytest.raises(error) as raised:
        make()
    assert message in str(raised.value)


def test_entity_values_decode_lazily(platform):
    single = p.EntityOptionField._deserialize_param(7, workspace_id=1, entity_id=10, api=None)
    assert isinstance(single, Entity) and single.id == 7
    many = p._FIELD_TYPE_MAPPING["multi_child_entity"]._deserialize_param([7, 8], workspace_id=1)
    assert [e.id for e in many] == [7, 8]
    assert platform.log == []
    assert p.ChildEntityOptionField._serialize_param(single) == 7
    assert p.EntityMultiSelectField._serialize_param(many) == [7, 8]
    assert p._EntitySelectField._deserialize_param(None) is None


@pytest.mark.parametrize(
    "codec, value, message",
    [
        (p._EntitySelectField._deserialize_param, "7", "Entity cannot be instantiated from a non-integer entity_id."),
        (p._EntitySelectField._deserialize_param, True, "non-integer entity_id"),
        (p._EntityMultiField._deserialize_param, None, "Could not create a list of Entity objects: value is not a sequence."),
        (p._EntityMultiField._deserialize_param, [1, None],
         "Could not create a list of Entity objects: array value cannot be None."),
        (p._EntityMultiField._deserialize_param, [1, "2"], "non-integer entity_id"),
    ],
)
def test_entity_decoder_errors(platform, codec, value, message):
    with pytest.raises(TypeError) as raised:
        codec(value, workspace_id=1)
    assert message in str(raised.value)
    assert raised.value.__context__ is None or "sequence" not in message


def test_child_entity_manager():
    manager = p.ChildEntityManager("Beam", visible=False)
    assert manager._ui_name == "ChildEntityManager ('Beam')" and p.ChildEntityManager(5)._ui_name == (
        "ChildEntityManager ('5')")
    expected = {"type": "child_entity_manager", "entity_type_name": "Beam", "visible": None,
                "parametrization_path": "tab.beams", "callback_exceptions": []}
    assert same_document(manager._generate_entity_type("tab.beams", view_methods=None), expected)
    assert same_document(manager._generate("tab.beams", Munch(), **CTX),
                         {"parametrization": {**expected, "visible": False}, "callback_exceptions": []})
    with pytest.raises(TypeError, match="positional"):
        p.ChildEntityManager("Beam", False)
    assert p.ChildEntityManager not in p._FIELD_TYPE_MAPPING.values()


# ---- file fields ---------------------------------------------------------------------------------


def test_file_field_descriptions():
    types = [".png", ".JPG"]
    field = p.MultiFileField("Photos", types, max_size=10_000_000, name="stored", flex=50)
    types.append(".gif")
    expected = {
        "name": "stored", "description": None, "parametrization_path": "tab.photos", "ui_name": "Photos", "flex": 50,
        "type": "multi_file", "allowed_file_extensions": [".png", ".JPG"], "max_size_bytes": 10000000,
        "visible": None, "callback_exceptions": [],
    }
    assert same_document(field._generate_entity_type("tab.photos"), expected)
    plain = p.FileField("Upload", (".csv",))._generate_entity_type("upload")
    assert (plain["allowed_file_extensions"], plain["max_size_bytes"]) == ([".csv"], None)
    assert p.FileField("Upload")._generate_entity_type("u")["allowed_file_extensions"] is None
    with pytest.raises(TypeError, match="abstract"):
        p._FileField("Upload")
    with pytest.raises(TypeError, match="positional"):
        p.FileField("Upload", None, 10)


def test_file_values_decode_lazily(platform):
    api = API()
    single = p.FileField._deserialize_param(42, workspace_id=3, api=api, entity_id=1)
    assert isinstance(single, FileResource) and (single._source_id, single._api) == (42, api)
    many = p.MultiFileField._deserialize_param([42, 43], workspace_id=3)
    assert [f._source_id for f in many] == [42, 43] and many[0]._api is None
    assert p.MultiFileField._serialize_param(many) == [42, 43] and p.FileField._serialize_param(single) == 42
    assert platform.log == []


@pytest.mark.parametrize(
    "codec, value, kwargs, error, message",
    [
        (p.FileField._deserialize_param, 42, {}, ValueError,
         "`workspace_id` is required if API is initiated outside of a QUENYX app."),
        (p.FileField._deserialize_param, 42.0, dict(workspace_id=3), TypeError,
         "FileResource cannot be instantiated from a non-integer source id."),
        (p.MultiFileField._deserialize_param, 5, dict(workspace_id=3), TypeError,
         "Could not create a list of FileResource objects: value is not a sequence."),
        (p.MultiFileField._deserialize_param, [None], dict(workspace_id=3), TypeError,
         "Could not create a list of FileResource objects: array value cannot be None."),
    ],
)
def test_file_decoder_errors(codec, value, kwargs, error, message):
    with pytest.raises(error) as raised:
        codec(value, **kwargs)
    assert str(raised.value) == message
    assert raised.value.__context__ is None


# ---- cloud-file field ----------------------------------------------------------------------------


def test_hexmoor_file_field():
    field = p.HexmoorFileField("Model", "vendor-cloud", file_types=(".rvt",))
    expected = {
        "name": "model", "description": None, "parametrization_path": "model", "ui_name": "Model", "flex": None,
        "type": "hexmoor_file", "allowed_file_extensions": [".rvt"], "oauth2_integration": "vendor-cloud",
        "visible": None, "callback_exceptions": [],
    }
    assert same_document(field._generate_entity_type("model", view_methods=None), expected)
    assert p._FIELD_TYPE_MAPPING["hexmoor_file"] is p.HexmoorFileField
    with pytest.raises(TypeError, match="positional"):
        p.HexmoorFileField("Model", "vendor-cloud", [".rvt"])


def test_hexmoor_file_codec():
    cloud = p.HexmoorFileField._deserialize_param("https://vendor.test/f/1", workspace_id=1, entity_id=2, api=None)
    assert isinstance(cloud, HexmoorFile) and cloud._url == "https://vendor.test/f/1"
    assert p.HexmoorFileField._serialize_param(cloud) == "https://vendor.test/f/1"
    assert p.HexmoorFileField._deserialize_param(None) is None
    with pytest.raises(TypeError, match="HexmoorFile requires a string-type URL."):
        p.HexmoorFileField._deserialize_param(5)


def test_references_in_a_received_parameter_set_decode_without_requests(platform):
    types = {"beam": {"type": "generic_entity"}, "photo": {"type": "file"}, "model": {"type": "hexmoor_file"},
             "rows": {"type": "DynamicArray", "sub_types": {"e": {"type": "child_entity"}}}}
    params = {"beam": 7, "photo": 42, "model": "https://vendor.test/f/1", "rows": [{"e": 8}, {"e": None}]}
    back = p._deserialize_params(types, params, workspace_id=1, entity_id=10)
    assert (back.beam.id, back.photo._source_id, back.model._url, back.rows[0].e.id, back.rows[1].e) == (
        7, 42, "https://vendor.test/f/1", 8, None)
    assert platform.log == []
    assert p._serialize_params(back) == params
