"""An app's code as the type checkers read it with the kit's stubs (tests/test_stubs.py): the
attributes that constructors store, lists of narrower items given to parameters that only read
them, and the items of the platform's lists."""

from quenyx.corvane import Entity, EntityList, EntityType, Workspace
from quenyx.geo import SoilLayout
from quenyx.parametrization import OptionField, OptionListElement, Parametrization
from quenyx.views import DataGroup, DataItem, DataResult, TableResult

OPTIONS = [OptionListElement("c30", "C30/37"), OptionListElement("c35", "C35/45")]
NAMES = ["north", "south"]


class Form(Parametrization):
    material = OptionField("Material", options=OPTIONS)
    side = OptionField("Side", options=NAMES)


def thicknesses(layout: SoilLayout) -> list[float]:
    return [layer.top_of_layer - layer.bottom_of_layer for layer in layout.layers]


def soil_names(layout: SoilLayout) -> list[str]:
    return [layer.soil.name for layer in layout.layers]


def type_names(entities: EntityList) -> list[str]:
    return [entity.entity_type.name for entity in entities]


def first(entities: EntityList) -> Entity:
    return entities[0]


def type_id(entity_type: EntityType) -> int:
    return entity_type.id


def labels(workspace: Workspace) -> list[str]:
    names = [label.name for label in workspace.labels]
    return names + ([workspace.app.name] if workspace.app is not None else [])


def table(rows: list[list[float]]) -> TableResult:
    return TableResult(rows, column_headers=("width", "height"))


def data(length: float) -> DataResult:
    item = DataItem("Length", length, suffix="m")
    return DataResult(DataGroup(length=item, label=DataItem(item.label, item.suffix)))
