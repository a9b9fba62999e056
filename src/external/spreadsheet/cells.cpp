// The spreadsheet cell vocabulary: named and direct input and output cells, input cell ranges,
// and the text form of cell values.
#include "module.h"
#include "qx_signatures.h"

namespace spreadsheet {
namespace {

// Defines the Python classes that describe workbook cells and blocks of cells, and turns each into
// a dict through its serialize method. Named and direct cells have separate abstract bases that
// store the address; the input classes add a value and the output classes a result that starts
// empty and is filled in after a run. The constructors reach their base through the class handles
// declared here, so init_cells must have filled these before a first cell is made. Helpers that
// Python code can also see are called through the module namespace `ns`.
py::handle NamedInputCell_cls, NamedOutputCell_cls, DirectInputCell_cls, DirectOutputCell_cls;

// `super(cls, self).__init__`
py::object base_init(py::handle cls, py::handle self) { return qx::super(cls, self).attr(QX_NAME("__init__")); }

const char* const NO_RESULT = "Result for direct output cell is not yet available, execute first.";

// Stands in as the body of the abstract serialize methods, so a subclass that calls up to the base
// version gets NotImplementedError.
py::object not_implemented(const qx::Self&) { qx::raise(PyExc_NotImplementedError); }

// Joins each label with the Python repr of its value and adds the closing text. A named input cell
// with name 'x' and value 1 gives "NamedInputCell(name='x', value=1)", the quotes coming from the
// repr.
py::object repr_of(std::initializer_list<std::pair<const char*, py::handle>> pieces, const char* end) {
    std::string text;
    for (const auto& piece : pieces) text += piece.first + qx::repr(piece.second);
    return py::str(text + end);
}

// ---- text form of a value -----------------------------------------------------------------------

QX_SIGNATURE(StringifyValueParams, "(value: Union[bool, float, int, str]) -> str");
py::object stringify_value(const StringifyValueParams& p) {
    PyTypeObject* type = Py_TYPE(p.value.ptr());
    // The types are compared exactly, without regard to inheritance. That is why bool is listed
    // beside int, and why an instance of a subclass of float, or None, is reported. The report is
    // only a warning: the value is still converted below.
    if (type != &PyUnicode_Type && type != &PyLong_Type && type != &PyBool_Type && type != &PyFloat_Type)
        ns[QX_NAME("logger")].attr(QX_NAME("warning"))("[EXCEL] WARNING: Type " +
                                                       qx::str(reinterpret_cast<PyObject*>(type)) +
                                                       " probably not supported for excel insertion.");
    // PyObject_Str returns a new reference, so it is taken over and not borrowed, which would leak
    // it. The text is Python's own: True becomes 'True' and 1.0 becomes '1.0'.
    return qx::steal(PyObject_Str(p.value.ptr()));
}

// Looks the function up in the module namespace on each call instead of calling the C++ function
// directly, so a replacement bound to that name is used by the cells too.
py::object stringify(py::handle value) { return ns[QX_NAME("stringify_value")](value); }

// ---- named cells ------------------------------------------------------------------------------

QX_SIGNATURE(NamedCellBaseInitParams, "(self, name: str)");
py::object NamedCellBase_init(const NamedCellBaseInitParams& p) {
    // The name is stored without a check; duplicates among inputs are found when a
    // SpreadsheetCalculation builds its request.
    p.self.attr(QX_NAME("name")) = p.name;
    return py::none();
}

QX_SIGNATURE(NamedInputCellInitParams, "(self, name: str, value: Union[bool, float, int, str])");
py::object NamedInputCell_init(const NamedInputCellInitParams& p) {
    // The class is given explicitly and not taken from the object. For an instance of the subclass
    // SpreadsheetCalculationInput, super of the object's own type would lead back to this
    // constructor and recurse without end.
    base_init(NamedInputCell_cls, p.self)(p.name);
    p.self.attr(QX_NAME("value")) = p.value;
    // The text form is made once, at construction, which also reports an unsupported type early;
    // serialize later returns this stored text when asked for strings.
    p.self.attr(QX_NAME("_stringified_value")) = stringify(p.value);
    return py::none();
}

QX_SIGNATURE(NamedInputCellSerializeParams, "(self, convert_value_to_str: bool = False) -> dict");
py::object NamedInputCell_serialize(const NamedInputCellSerializeParams& p) {
    py::dict out;
    out[QX_NAME("name")] = p.self.attr(QX_NAME("name"));
    // By default the value keeps its Python type: a cell x with value 1 gives {'name': 'x',
    // 'value': 1}, and with conversion {'name': 'x', 'value': '1'}.
    out[QX_NAME("value")] =
        qx::truthy(p.convert_value_to_str) ? p.self.attr(QX_NAME("_stringified_value")) : p.self.attr(QX_NAME("value"));
    return out;
}

py::object NamedInputCell_serialize_for_fill_spreadsheet(const qx::Self& p) {
    py::dict value, out;
    value[QX_NAME("value")] = p.self.attr(QX_NAME("value"));
    // Here the name is the key and not a field, so cell x with value 1 becomes {'x': {'value': 1}}
    // and the dicts of several cells can be merged if their names differ.
    qx::set_item(out, p.self.attr(QX_NAME("name")), value);
    return out;
}

py::object NamedInputCell_repr(const qx::Self& p) {
    return repr_of(
        {{"NamedInputCell(name=", p.self.attr(QX_NAME("name"))}, {", value=", p.self.attr(QX_NAME("value"))}}, ")");
}

// The set-once result of an output cell.
py::object OutputCell_init_result(py::handle self) {
    // Writes the attribute behind the property directly, because the property's setter reads
    // `_result_value` first and would fail if it did not exist yet.
    self.attr(QX_NAME("_result_value")) = py::none();
    return py::none();
}

py::object OutputCell_result_get(const qx::Self& p) {
    py::object value = p.self.attr(QX_NAME("_result_value"));
    // None stands for "not yet available", so a result that is itself None cannot be told apart
    // from a missing one and raises as well.
    if (value.is_none()) qx::raise(PyExc_RuntimeError, NO_RESULT);
    return value;
}

py::object OutputCell_result_set(const qx::SelfValue& p) {
    // The first value other than None is final. Assigning None leaves the cell unset, so a later
    // assignment is still accepted.
    if (!p.self.attr(QX_NAME("_result_value")).is_none())
        qx::raise(PyExc_AttributeError, "Result value should only be set once");
    p.self.attr(QX_NAME("_result_value")) = p.value;
    return py::none();
}

QX_SIGNATURE(NamedOutputCellInitParams, "(self, name: str)");
py::object NamedOutputCell_init(const NamedOutputCellInitParams& p) {
    // The base stores the name, then the result is set up; both steps are needed before `equals`
    // and `result` can be used.
    base_init(NamedOutputCell_cls, p.self)(p.name);
    return OutputCell_init_result(p.self);
}

QX_SIGNATURE(NamedOutputCellEqualsParams, "(self, named_cell_result: dict) -> bool");
py::object NamedOutputCell_equals(const NamedOutputCellEqualsParams& p) {
    // Only the name decides the match, and other keys of the entry are ignored. An entry without a
    // name raises KeyError instead of counting as unequal.
    return py::bool_(equal(p.self.attr(QX_NAME("name")), p.named_cell_result[QX_NAME("name")]));
}

py::object NamedOutputCell_serialize(const qx::Self& p) {
    py::dict out;
    out[QX_NAME("name")] = p.self.attr(QX_NAME("name"));
    return out;
}

py::object NamedOutputCell_repr(const qx::Self& p) {
    return repr_of({{"NamedOutputCell(name=", p.self.attr(QX_NAME("name"))}}, ")");
}

// ---- direct cells -----------------------------------------------------------------------------

QX_SIGNATURE(DirectCellBaseInitParams, "(self, sheet_name: str, column: str, row: int)");
py::object DirectCellBase_init(const DirectCellBaseInitParams& p) {
    // The column stays in letters and the row as given; neither is checked or converted here, so
    // the address reaches the serialized dict in the caller's form.
    qx::set_attrs(p.self,
                  {{QX_NAME("sheet_name"), p.sheet_name}, {QX_NAME("column"), p.column}, {QX_NAME("row"), p.row}});
    return py::none();
}

QX_SIGNATURE(DirectInputCellInitParams,
             "(self, sheet_name: str, column: str, row: int, "
             "value: Union[bool, float, int, str])");
py::object DirectInputCell_init(const DirectInputCellInitParams& p) {
    // As with named cells, the fixed class handle keeps the lookup of the base constructor correct
    // for subclasses.
    base_init(DirectInputCell_cls, p.self)(p.sheet_name, p.column, p.row);
    p.self.attr(QX_NAME("value")) = p.value;
    stringify(p.value);  // reports a value of an unsupported type when the cell is built
    return py::none();
}

// Shared by input and output cells, so both send their address under the same three keys that
// `equals` reads from a result entry.
py::dict direct_address(py::handle self) {
    py::dict out;
    out[QX_NAME("sheet_name")] = self.attr(QX_NAME("sheet_name"));
    out[QX_NAME("row")] = self.attr(QX_NAME("row"));
    out[QX_NAME("column")] = self.attr(QX_NAME("column"));
    return out;
}

QX_SIGNATURE(DirectInputCellSerializeParams, "(self, convert_value_to_str: bool = False) -> dict");
py::object DirectInputCell_serialize(const DirectInputCellSerializeParams& p) {
    py::dict out = direct_address(p.self);
    py::object value = p.self.attr(QX_NAME("value"));
    // The text is made from the current value at each call, not stored as in a named input cell,
    // so a value of an unsupported type is reported again on each conversion.
    out[QX_NAME("value")] = qx::truthy(p.convert_value_to_str) ? stringify(value) : value;
    return out;
}

py::object DirectInputCell_repr(const qx::Self& p) {
    py::handle self = p.self;
    return repr_of({{"DirectInputCell(sheet_name=", self.attr(QX_NAME("sheet_name"))},
                    {", column=", self.attr(QX_NAME("column"))},
                    {", row=", self.attr(QX_NAME("row"))},
                    {", value=", self.attr(QX_NAME("value"))}},
                   ")");
}

QX_SIGNATURE(DirectOutputCellInitParams, "(self, sheet_name: str, column: str, row: int)");
py::object DirectOutputCell_init(const DirectOutputCellInitParams& p) {
    // Sets the address through the base before the empty result is added, in the same order as for
    // a named output cell.
    base_init(DirectOutputCell_cls, p.self)(p.sheet_name, p.column, p.row);
    return OutputCell_init_result(p.self);
}

QX_SIGNATURE(DirectOutputCellEqualsParams, "(self, direct_cell_result: dict) -> bool");
py::object DirectOutputCell_equals(const DirectOutputCellEqualsParams& p) {
    py::handle self = p.self, entry = p.direct_cell_result;
    // The first difference ends the comparison, so a missing key raises only if the keys before it
    // matched: an entry for another sheet gives False even when it has no row or column.
    for (const qx::Name* key : {&QX_NAME("sheet_name"), &QX_NAME("row"), &QX_NAME("column")})
        if (!equal(self.attr(*key), entry[py::handle(*key)])) return py::bool_(false);
    return py::bool_(true);
}

py::object DirectOutputCell_serialize(const qx::Self& p) { return direct_address(p.self); }

py::object DirectOutputCell_repr(const qx::Self& p) {
    py::handle self = p.self;
    return repr_of({{"DirectOutputCell(sheet_name=", self.attr(QX_NAME("sheet_name"))},
                    {", column=", self.attr(QX_NAME("column"))},
                    {", row=", self.attr(QX_NAME("row"))}},
                   ")");
}

// ---- ranges -----------------------------------------------------------------------------------

QX_SIGNATURE(ListOfListsIsRectangularParams, "(data: List[list]) -> bool");
py::object list_of_lists_is_rectangular(const ListOfListsIsRectangularParams& p) {
    // A separate flag marks the first row, because a width of 0 is a valid width. For [[], [1]]
    // the width becomes 0 and the second row, of length 1, gives False; using 0 to mean "not set"
    // would accept it.
    bool first = true;
    Py_ssize_t width = 0;
    for (py::handle row : p.data) {
        Py_ssize_t length = py::len(row);
        if (first) {
            width = length;
            first = false;
        } else if (length != width) {
            // Stops at the first row that differs: [[1, 2], [3]] sets the width to 2 and fails on
            // the length of 1.
            return py::bool_(false);
        }
    }
    // Also reached when there are no rows at all or just one, so the caller has to reject empty
    // data itself.
    return py::bool_(true);
}

QX_SIGNATURE(InputCellRangeInitParams,
             "(self, sheet_name: str, left_column: str, top_row: int, "
             "data: List[List[Union[float, str]]])");
py::object InputCellRange_init(const InputCellRangeInitParams& p) {
    py::handle data = p.data;
    // The outer length is tested first, since taking row 0 of an empty list would raise
    // IndexError. Only the first row is tested for emptiness: [[]] is refused here, while [[1],
    // []] gets through and fails the rectangle check that follows.
    if (py::len(data) == 0 || py::len(data[py::int_(0)]) == 0) qx::raise(PyExc_ValueError, "data should be non-empty");
    if (!qx::truthy(ns[QX_NAME("_list_of_lists_is_rectangular")](data)))
        qx::raise(PyExc_ValueError, "data should be rectangular");
    // The attributes are set after both checks, so a refused block leaves none of them behind. The
    // shape is not checked again when the block is serialized.
    qx::set_attrs(p.self, {{QX_NAME("_sheet_name"), p.sheet_name},
                           {QX_NAME("_left_column"), p.left_column},
                           {QX_NAME("_top_row"), p.top_row},
                           {QX_NAME("_data"), p.data}});
    return py::none();
}

py::object InputCellRange_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict top_left, out;
    top_left[QX_NAME("column")] = self.attr(QX_NAME("_left_column"));
    top_left[QX_NAME("row")] = self.attr(QX_NAME("_top_row"));
    top_left[QX_NAME("sheet_name")] = self.attr(QX_NAME("_sheet_name"));
    // Only the corner and the rows are sent, and the extent follows from the data: a top row of 3
    // with three rows of data ends at row 5.
    out[QX_NAME("top_left_cell")] = top_left;
    out[QX_NAME("data")] = self.attr(QX_NAME("_data"));
    return out;
}

py::object InputCellRange_repr(const qx::Self& p) {
    py::handle self = p.self;
    // The data is shown as "..." so that the text stays short however large the block is.
    return repr_of({{"InputCellRange(sheet_name=", self.attr(QX_NAME("_sheet_name"))},
                    {", left_column=", self.attr(QX_NAME("_left_column"))},
                    {", top_row=", self.attr(QX_NAME("_top_row"))}},
                   ", data=...)");
}

const char* const RESULT_DOC = "The result of the cell, available after the analysis has run; it can be set once.";

}  // namespace

// The order of the blocks matters: each base must be built before the classes that name it, and
// NamedInputCell before SpreadsheetCalculationInput at the end.
void init_cells(qx::Module& m) {
    py::handle abc_meta = qx::lookup<"abc">("ABCMeta");
    // Taken from the module itself, so ABC must already be present there when this function runs.
    py::object ABC = m.attr("ABC");
    py::object named_base, direct_base;

    qx::def(m, {"stringify_value", stringify_value,
                "The text form of a cell value; a value of a type that Excel probably does not take is reported\n"
                "in the module's log."});

    {
        qx::Class c(m, "_NamedCellBaseClass", py::make_tuple(ABC), abc_meta);
        c.doc("Base of the cells that are identified by a name defined in the workbook.")
            .def({"__init__", NamedCellBase_init})
            .def_abstract({"serialize", "(self) -> dict", not_implemented});
        named_base = c.build();
    }
    {
        qx::Class c(m, "NamedInputCell", py::make_tuple(named_base));
        c.doc("A cell, identified by its name, into which a value is written.")
            .def(
                {"__init__", NamedInputCell_init,
                 ":param name: Name of the cell as defined in the workbook.\n:param value: Value to be placed in the cell."})
            .def({"serialize", NamedInputCell_serialize})
            .def({"serialize_for_fill_spreadsheet", "(self) -> dict", NamedInputCell_serialize_for_fill_spreadsheet})
            .def({"__repr__", "(self) -> str", NamedInputCell_repr});
        // A py::handle owns no reference, so the built class goes through qx::keep before it is
        // stored. The constructor passes this handle to super, which makes the assignment
        // necessary before the first instance.
        NamedInputCell_cls = qx::keep(c.build());
    }
    {
        // Its `result` uses the same getter and setter as DirectOutputCell, which works because
        // both keep their value in `_result_value`.
        qx::Class c(m, "NamedOutputCell", py::make_tuple(named_base));
        c.doc(
             "A cell, identified by its name, whose value is read after an Excel analysis.\n"
             "\n"
             "Usage:\n"
             "\n"
             ".. code-block:: python\n"
             "\n"
             "    cell = NamedOutputCell(\"total\")\n"
             "    excel = Excel(template, named_output_cells=[cell])\n"
             "    excel.execute()\n"
             "    value = cell.result")
            .def({"__init__", NamedOutputCell_init, ":param name: Name of the cell as defined in the workbook."})
            .property({"result", "(self) -> Any", OutputCell_result_get, RESULT_DOC},
                      {"result", "(self, value: Any)", OutputCell_result_set})
            .def({"equals", NamedOutputCell_equals})
            .def({"serialize", "(self) -> dict", NamedOutputCell_serialize})
            .def({"__repr__", "(self) -> str", NamedOutputCell_repr});
        NamedOutputCell_cls = qx::keep(c.build());
    }
    {
        qx::Class c(m, "_DirectCellBaseClass", py::make_tuple(ABC), abc_meta);
        c.doc("Base of the cells that are identified by sheet name, column letters and row number.")
            .def({"__init__", DirectCellBase_init})
            .def_abstract({"serialize", "(self) -> dict", not_implemented});
        // Held as an owning object only within this function, since the two direct cell classes
        // below need it just as their base.
        direct_base = c.build();
    }
    {
        qx::Class c(m, "DirectInputCell", py::make_tuple(direct_base));
        c.doc(
             "A cell, identified by sheet name, column and row, into which a value is written. For a block of\n"
             "values use :class:`InputCellRange`, which is more efficient.")
            .def({"__init__", DirectInputCell_init,
                  ":param sheet_name: Name of the worksheet.\n"
                  ":param column: Column letters, e.g. 'G'.\n"
                  ":param row: Row number, counted from 1 as in the workbook (A2 is row 2).\n"
                  ":param value: Value to be placed in the cell."})
            .def({"serialize", DirectInputCell_serialize})
            .def({"__repr__", "(self) -> str", DirectInputCell_repr});
        // Needed by DirectInputCell_init, which starts its super lookup from this class.
        DirectInputCell_cls = qx::keep(c.build());
    }
    {
        qx::Class c(m, "DirectOutputCell", py::make_tuple(direct_base));
        c.doc(
             "A cell, identified by sheet name, column and row, whose value is read after an Excel analysis.\n"
             "\n"
             "Usage:\n"
             "\n"
             ".. code-block:: python\n"
             "\n"
             "    cell = DirectOutputCell(\"Sheet1\", \"B\", 3)\n"
             "    excel = Excel(template, direct_output_cells=[cell])\n"
             "    excel.execute()\n"
             "    value = cell.result")
            .def({"__init__", DirectOutputCell_init,
                  ":param sheet_name: Name of the worksheet.\n"
                  ":param column: Column letters, e.g. 'G'.\n"
                  ":param row: Row number, counted from 1 as in the workbook (A2 is row 2)."})
            .property({"result", "(self) -> Any", OutputCell_result_get, RESULT_DOC},
                      {"result", "(self, value: Any)", OutputCell_result_set})
            .def({"equals", DirectOutputCell_equals})
            .def({"serialize", "(self) -> dict", DirectOutputCell_serialize})
            .def({"__repr__", "(self) -> str", DirectOutputCell_repr});
        // Set for the same reason as the other handles: DirectOutputCell_init reads it on each
        // construction.
        DirectOutputCell_cls = qx::keep(c.build());
    }
    {
        // Has no base class, because it describes a block and not one cell; its constructor
        // therefore calls no base and no class handle is kept for it.
        qx::Class c(m, "InputCellRange");
        c.doc(
             "A rectangular block of input values, written from its top-left cell.\n"
             "\n"
             ".. code-block:: python\n"
             "\n"
             "    data = [\n"
             "        [1, 2, 3],\n"
             "        [4, 5, 6],\n"
             "        ['a', 'b', 'c'],\n"
             "    ]\n"
             "    cell_range = InputCellRange('Sheet1', left_column='B', top_row=3, data=data)\n"
             "\n"
             "fills the cells B3 to D5.")
            .def({"__init__", InputCellRange_init,
                  ":param sheet_name: Name of the worksheet.\n"
                  ":param left_column: Column letters of the block's left column.\n"
                  ":param top_row: Row number of the block's top row, counted from 1.\n"
                  ":param data: The rows of the block, each a list of values; all rows have the same length."})
            .def({"serialize", "(self) -> dict", InputCellRange_serialize})
            .def({"__repr__", "(self) -> str", InputCellRange_repr});
        c.build();
    }
    // Registered under this name because the constructor of InputCellRange finds it through `ns`.
    // The lookup happens when a range is created, so registering it after the class does no harm.
    qx::def(m, {"_list_of_lists_is_rectangular", list_of_lists_is_rectangular});
    {
        // Adds no methods of its own: constructor, serialize and repr come from NamedInputCell.
        // The request body of a SpreadsheetCalculation reads just `name` and `value` from each
        // input, both set by the inherited constructor.
        qx::Class c(m, "SpreadsheetCalculationInput", py::make_tuple(NamedInputCell_cls));
        c.doc(
            "An input of a :class:`SpreadsheetCalculation`: a value for the cell of the workbook's input sheet that\n"
            "carries the name.");
        c.build();
    }
}

}  // namespace spreadsheet
