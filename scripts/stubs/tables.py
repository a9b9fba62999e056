"""What the runtime does not say about the kit, kept by hand: its test modules, the imports that
annotations assume, the attributes that hand-written constructors store, the parameters that keep
or take only lists, the type arguments of bare generic bases, the overrides that narrow a base's
member and the types left undeclared (stubs.package refuses an entry of STORED, STUB_TYPES,
KEPT_ARGUMENTS or LIST_ONLY_ARGUMENTS that names nothing the stubs describe)."""

PACKAGE = "quenyx"

# The layer's own test modules and CONTRIBUTING.md's sample module: built for the tests only,
# never shipped.
TEST_MODULES = ("quenyx._layercheck", "quenyx._layercheck_sub", "quenyx.external.example")
# The packages written in annotated Python, which type checkers read as source (py.typed covers
# them): no stub is written for their modules.
ANNOTATED_PACKAGES = ("quenyx.testing",)

# Names that modules write in annotations for type checkers only (as under `if TYPE_CHECKING:`)
# and never bind at run time: per module, the import each stands for (module, name; None: the
# module itself).
FOREIGN = {
    "quenyx.views": {"pd": ("pandas", None), "go": ("plotly.graph_objects", None),
                     "Styler": ("pandas.io.formats.style", "Styler")},
    "quenyx.external.pellamor": {"GEFData": ("quenyx.geo", "GEFData")},
    "quenyx.geometry": {"File": ("quenyx.core", "File")},
    "quenyx.core": {"requests": ("requests", None)},  # imported when the sessions are first made
}
# Packages that may be missing where the stubs are checked, and packages without types of their
# own: their imports are no errors (the names are then Any).
IGNORED_IMPORTS = {"plotly": "import-not-found", "munch": "import-untyped", "filetype": "import-untyped"}

# The public attributes that hand-written constructors of the compiled modules store (those made
# from declaration rows record theirs, and a pure-Python `__init__` is read): per class, tokens in
# the rows' store-token form. "name" keeps the parameter of that name and has its annotation,
# "name=param" keeps another parameter, "name=[*param]" is a new list of its items, "name: Type"
# is a value of that type (also where a recorded or read store has no annotation) and
# "name=param: Type" keeps the parameter, with that type.
STORED = {
    "quenyx.core._EntityTypeSettings": ("section_expansion_setting: Optional[str]",),
    "quenyx.core._MultipartEncoder": ("boundary: str", "content_type: str"),
    "quenyx.core._TemporaryStorage": ("path: str",),
    "quenyx.corvane.App": ("id=id_", "name"),
    "quenyx.corvane.AppVersion": ("id=id_", "tag", "status", "app_type", "sdk_version", "python_version", "created_at"),
    "quenyx.corvane.EntityRevision": ("id=id_", "params", "created_date"),
    "quenyx.corvane.EntityType": ("id=id_", "name=class_name"),
    "quenyx.corvane.Job": ("id=id_",),
    "quenyx.corvane.Label": ("id=id_", "name", "description", "color: Color"),
    "quenyx.corvane.User": ("id=id_", "first_name", "last_name", "email", "job_title"),
    "quenyx.corvane.Workspace": ("id=id_", "name", "description", "visibility", "created_at", "updated_at",
                                 "is_archived", "app: Optional[App]", "app_version: Optional[AppVersion]",
                                 "labels: List[Label]"),
    "quenyx.corvane._API": ("host",),
    "quenyx.corvane._ConversationExchange": ("prompt", "response"),
    "quenyx.corvane._FileResource": ("source_id", "scope", "entity_id", "filename"),
    "quenyx.corvane._ResolvedEntity": ("name", "id=id_", "entity_type"),
    "quenyx.external.brennix.CircleArc": ("center", "normal_vector", "alpha"),
    "quenyx.external.dasquel.CopyNodalLoadAction": ("copy_from_to", "loading_type", "factor"),
    "quenyx.external.dasquel.EnergyOptimizationAction": ("load_cases", "loading_type", "goal", "accuracy"),
    "quenyx.external.dasquel.WriteResultsAction": ("load_cases", "loading_type"),
    "quenyx.external.excel.Excel": ("template",),
    "quenyx.external.excel.Macro": ("command",),
    "quenyx.external.grasshopper.GrasshopperAnalysis": ("script",),
    "quenyx.external.spreadsheet.DirectInputCell": ("sheet_name", "column", "row", "value"),
    "quenyx.external.spreadsheet.DirectOutputCell": ("sheet_name", "column", "row"),
    "quenyx.external.spreadsheet.NamedInputCell": ("name", "value"),
    "quenyx.external.spreadsheet.NamedOutputCell": ("name",),
    "quenyx.external.tovrel.TovrelAnalysis": ("input_file",),
    "quenyx.external.word.WordFileComponent": ("identifier",),
    "quenyx.external.word.WordFileImage": ("file_content: str",),
    "quenyx.geo.GEFData": (
        "classification_data=gef_dict", "name: str", "Rf: List[float]", "qc: List[float]", "elevation: List[float]",
        "num_of_measurements: int", "max_measurement_depth_wrt_reference: Optional[float]",
        "ground_level_wrt_reference: Optional[float]", "height_system: Optional[str]",
        # What the parse job gives besides: a header or a column of these names (none other documented).
        "project_name: Any", "project_id: Any", "client: Any", "gef_file_date: Any", "gef_version_number: Any",
        "x_y_coordinates: Any", "coordinate_system: Any", "excavation_depth: Any", "measurement_standard: Any",
        "surface_area_quotient_tip: Any", "water_level: Any", "cone_tip_area: Any", "cone_type: Any",
        "u2: List[float]", "fs: List[float]", "penetration_length: List[float]", "corrected_depth: List[float]",
        "inclination: List[float]", "inclination_n_s: List[float]", "inclination_e_w: List[float]"),
    "quenyx.geo.GEFFile": ("file_content",),
    "quenyx.geo.NormalizedSoilBehaviourTypeIndexMethod": ("ic_table", "ground_water_level", "specific_weight_soil",
                                                          "resolution"),
    "quenyx.geo.PiezoLine": ("phreatic",),
    "quenyx.geo.PositionalSoilLayout": ("x",),
    "quenyx.geo.RobertsonMethod": ("soil_properties",),
    "quenyx.geo.Soil": ("name", "properties: Munch"),
    "quenyx.geo.SoilLayer": ("soil", "top_of_layer", "bottom_of_layer", "properties: Munch"),
    "quenyx.geo.SoilLayer2D": ("soil", "top_profile", "bottom_profile", "properties: Munch", "piezo_line_top",
                               "piezo_line_bottom"),
    "quenyx.geo.SoilLayout2D": ("left_boundary: float", "right_boundary: float",
                                "piezo_lines=piezo_lines: List[PiezoLine]",
                                "layers=soil_layers"),
    "quenyx.geo.SoilLayout": ("layers=soil_layers",),
    "quenyx.geo.TableMethod": ("qualification_table", "ground_water_level"),
    "quenyx.geometry.Material": ("color: Color", "opacity: float", "roughness: float", "metalness: float"),
    "quenyx.geometry.Polyline": ("points: List[Point]",),
    "quenyx.views.DataItem": ("label", "value", "prefix", "suffix", "status", "status_message", "explanation_label"),
    "quenyx.views.DataResult": ("data",),
    "quenyx.views.GeoJSONAndDataResult": ("data", "labels", "legend", "interaction_groups"),
    "quenyx.views.GeoJSONResult": ("labels", "legend", "interaction_groups"),
    "quenyx.views.GeometryAndDataResult": ("geometry", "geometry_type", "labels", "data"),
    "quenyx.views.GeometryResult": ("geometry", "geometry_type", "labels"),
    "quenyx.views.IFCAndDataResult": ("ifc", "data"),
    "quenyx.views.IFCResult": ("ifc",),
    "quenyx.views.ImageAndDataResult": ("image", "data"),
    "quenyx.views.ImageResult": ("image",),
    "quenyx.views.InteractionEvent": ("type=event_type", "value"),
    "quenyx.views.Label": ("size_factor", "color"),
    "quenyx.views.MapAndDataResult": ("data", "labels", "legend", "interaction_groups"),
    "quenyx.views.MapCircle": ("center", "radius"),
    "quenyx.views.MapResult": ("labels", "legend", "interaction_groups"),
    "quenyx.views.PDFResult": ("file", "url"),
    "quenyx.views.PlotlyAndDataResult": ("figure", "data"),
    "quenyx.views.PlotlyResult": ("figure",),
    "quenyx.views.TableCell": ("value", "text_color", "background_color"),
    "quenyx.views.TableHeader": ("title",),
    "quenyx.views.TableResult": ("data: Sequence[Sequence[Union[TableCellValue, TableCell]]]", "column_headers",
                                 "row_headers", "enable_sorting_and_filtering"),
    "quenyx.views.WebAndDataResult": ("html", "url", "data"),
    "quenyx.views.WebResult": ("html", "url"),
}

# Parameters of public callables whose lists or dictionaries the callable changes (or whose
# items it changes), or keeps and hands out again as lists (besides the constructors' parameters
# that a public attribute keeps): they keep the runtime's list and dict types, where the others,
# which are only read, become Sequence and Mapping.
KEPT_ARGUMENTS = {
    "quenyx.corvane.Workspace.__init__": ("labels",),  # each label record loses its "id"
    "quenyx.views.MapAndDataResult.__init__": ("features",),  # the `features` property gives them back
    "quenyx.views.MapResult.__init__": ("features",),
}

# Parameters that the runtime takes only as a `list` (it tells a list from a callback or a mode by
# its type, and refuses a tuple): a list of a union of item types becomes the union of a list of
# each item type and the list of the union, so that a list of one item type is taken without
# admitting other sequences.
LIST_ONLY_ARGUMENTS = {
    "quenyx.parametrization.OptionField.__init__": ("options",),
    "quenyx.parametrization.MultiSelectField.__init__": ("options",),
    "quenyx.parametrization.AutocompleteField.__init__": ("options",),
    "quenyx.external.tovrel.VerticalDrain.__init__": ("schedule",),
}

# The type arguments of a generic base that the runtime names bare (`class DataGroup(dict)`), as
# the documentation gives them: per class, its base's stub text.
STUB_BASES = {
    "quenyx.views.DataGroup": "Dict[str, DataItem]",
    "quenyx.views.Summary": "OrderedDict[str, SummaryItem]",
}

# Members whose runtime annotations narrow a base's member incompatibly (the runtime does so):
# the stub says it as the runtime does, with the type checker's complaint silenced.
INCOMPATIBLE_OVERRIDES = {
    "quenyx.geo.PiezoLine.serialize",  # a dict with the phreatic flag; Polyline.serialize gives a list
}

# Types that the runtime leaves undeclared, as the documentation gives them: per member (a
# property's getter and setter share its name), the parameter or "return" and its annotation
# text, resolved in the member's module as the runtime's texts are (and `typing`'s names). A
# parameter that the runtime annotates is refused here, as is an entry that names no member.
STUB_TYPES = {
    "quenyx.core.File.from_data": {"data": "Union[str, bytes]"},
    "quenyx.core.File.from_path": {"path": "Union[str, os.PathLike[str]]"},
    "quenyx.core.File.source": {"return": "Optional[str]"},
    "quenyx.core.File.open_binary": {"return": "BinaryIO"},
    "quenyx.core.File.open": {"return": "TextIO"},
    "quenyx.core._OrderedClass.__new__": {"name": "str", "bases": "Tuple[type, ...]", "namespace": "Dict[str, Any]",
                                          "return": "_OrderedClass"},
    "quenyx.corvane.EntityList.__getitem__": {"return": "Entity"},
    "quenyx.corvane.EntityList.__iter__": {"return": "Iterator[Entity]"},
    "quenyx.corvane.EntityRevisionList.__getitem__": {"return": "EntityRevision"},
    "quenyx.corvane.EntityRevisionList.__iter__": {"return": "Iterator[EntityRevision]"},
    "quenyx.corvane.EntityTypeList.__getitem__": {"return": "EntityType"},
    "quenyx.corvane.EntityTypeList.__iter__": {"return": "Iterator[EntityType]"},
    "quenyx.corvane.WorkspaceList.__getitem__": {"return": "Workspace"},
    "quenyx.corvane.WorkspaceList.__iter__": {"return": "Iterator[Workspace]"},
    "quenyx.corvane._ResolvedEntity.last_saved_params": {"return": "Munch"},
    "quenyx.corvane._ResolvedEntity.last_saved_summary": {"return": "Munch"},
    "quenyx.external.brennix.CrossSection.name": {"return": "str"},
    "quenyx.external.brennix.Line.end_node": {"return": "Node"},
    "quenyx.external.brennix.Line.start_node": {"return": "Node"},
    "quenyx.external.brennix.LoadCase.name": {"return": "str"},
    "quenyx.external.brennix.LoadCombination.name": {"return": "str"},
    "quenyx.external.brennix.Material.name": {"return": "str"},
    "quenyx.external.brennix.Section.name": {"return": "str"},
    "quenyx.external.excel.Excel.error_message": {"return": "Optional[str]"},
    "quenyx.external.excel.Excel.success": {"return": "Optional[bool]"},
    "quenyx.external.olvinder.olvinder.Member.create_bar": {"return": "None"},
    "quenyx.external.olvinder.olvinder.Member.create_bar_layer": {"return": "None"},
    "quenyx.external.olvinder.olvinder.Member.create_extreme": {"return": "None"},
    "quenyx.external.olvinder.olvinder.Member.create_stirrup": {"return": "None"},
    "quenyx.external.olvinder.olvinder._Model.code_settings": {"return": "CodeSettings"},
    "quenyx.external.olvinder.olvinder._Model.project_data": {"return": "ProjectData"},
    "quenyx.geometry.TransformableObject.material": {"return": "Optional[Material]", "material": "Optional[Material]"},
    "quenyx.geometry.Vector.__add__": {"other": "Vector", "return": "Vector"},
    "quenyx.geometry.Vector.__mul__": {"factor": "float", "return": "Vector"},
    "quenyx.geometry.Vector.__rmul__": {"factor": "float", "return": "Vector"},
    "quenyx.views.DataItem.subgroup": {"return": "DataGroup"},
    "quenyx.views.GeoJSONAndDataResult.geojson": {"return": "dict", "value": "dict"},
    "quenyx.views.GeoJSONResult.geojson": {"return": "dict", "value": "dict"},
    "quenyx.views.MapAndDataResult.features": {"return": "List[MapFeature]", "value": "List[MapFeature]"},
    "quenyx.views.MapAndDataResult.geojson": {"return": "dict", "value": "dict"},
    "quenyx.views.MapResult.features": {"return": "List[MapFeature]", "value": "List[MapFeature]"},
    "quenyx.views.MapResult.geojson": {"return": "dict", "value": "dict"},
}
