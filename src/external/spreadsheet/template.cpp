// Spreadsheet template filling by the add-on job "fillspreadsheet/v2/jobs/".
#include "module.h"
#include "qx_signatures.h"

namespace spreadsheet {
namespace {

// Fills a spreadsheet template by sending it, together with the cell values, to an add-on job and
// fetching the finished workbook. render_spreadsheet has the request body built, posts it, and
// then reads the result from the download URL reserved in that same body. These steps find each
// other by name in the module namespace, so the names registered in init_template must match the
// ones looked up here. SpreadsheetTemplate wraps the same route in an object: it holds the file
// and the cells, render stores what it produced in _result, and result raises an error as long as
// nothing is stored.
QX_SIGNATURE(CreateFillSpreadsheetRequestBodyParams,
             "(template: BinaryIO, cells: List[Union[DirectInputCell, "
             "NamedInputCell, InputCellRange]]) -> dict");
// Sorts the cells by class into the three collections the job expects, then uploads the template.
// All cells are checked before the API is touched, so a duplicate or an unknown cell raises an
// error without leaving an uploaded file behind.
py::object create_fill_spreadsheet_request_body(const CreateFillSpreadsheetRequestBodyParams& p) {
    py::handle template_ = p.template_;
    py::list direct_cells, cell_ranges;
    py::set direct_addresses;
    py::dict named_cells;
    for (py::handle cell : p.cells) {
        if (py::isinstance(cell, ns[QX_NAME("DirectInputCell")])) {
            // The address leaves out the value: two cells with the same sheet, row and column
            // clash even when one holds 5 and the other 7. It is a tuple because set members must
            // be hashable.
            py::tuple address = py::make_tuple(cell.attr(QX_NAME("sheet_name")), cell.attr(QX_NAME("row")),
                                               cell.attr(QX_NAME("column")));
            py::object entry = cell.attr(QX_NAME("serialize"))();
            if (direct_addresses.contains(address))
                qx::raise_error(qx::errors::SpreadsheetError,
                                "There are two equal direct cell addresses for address: " + qx::shown(address));
            direct_addresses.add(address);
            direct_cells.append(entry);
        } else if (py::isinstance(cell, ns[QX_NAME("NamedInputCell")])) {
            // The entry is merged into one dict for all named cells, where a repeated key would
            // silently replace the earlier value. The duplicate test must therefore come before
            // the update, and it works only while the entry is keyed by the cell's name.
            py::object entry = cell.attr(QX_NAME("serialize_for_fill_spreadsheet"))();
            py::object name = cell.attr(QX_NAME("name"));
            if (named_cells.contains(name))
                qx::raise_error(qx::errors::SpreadsheetError,
                                "There are two equal named cells for name: " + qx::shown(name));
            named_cells.attr(QX_NAME("update"))(entry);
        } else if (py::isinstance(cell, ns[QX_NAME("InputCellRange")])) {
            cell_ranges.append(cell.attr(QX_NAME("serialize"))());
        } else {
            qx::raise(PyExc_ValueError, "Undefined cell type");
        }
    }

    // The template is uploaded first because job_body needs its download URL. job_body then
    // reserves the place for the result, and the cell collections are added to the dict it
    // returns, under their keys even when they are empty.
    py::object api = ns[QX_NAME("API")]();
    py::object download_url = api.attr(QX_NAME("_upload_temporary_file"))(template_);
    py::dict body = job_body(api, download_url);
    body[QX_NAME("named_cells")] = named_cells;
    body[QX_NAME("direct_cells")] = direct_cells;
    body[QX_NAME("cell_ranges")] = cell_ranges;
    return body;
}

QX_SIGNATURE(CallFillSpreadsheetAddonParams, "(body: dict) -> dict");
py::object call_fill_spreadsheet_addon(const CallFillSpreadsheetAddonParams& p) {
    // The three names are the add-on errors that reach the caller as SpreadsheetError.
    return post_on_addon("fillspreadsheet/v2/jobs/", p.body,
                         {"TypeError", "InvalidInputError", "SpreadsheetTemplaterError"});
}

QX_SIGNATURE(RenderSpreadsheetParams,
             "(template: BinaryIO, "
             "cells: List[Union[DirectInputCell, NamedInputCell, InputCellRange]]) -> File");
py::object render_spreadsheet(const RenderSpreadsheetParams& p) {
    py::object body = ns[QX_NAME("_create_fill_spreadsheet_request_body")](p.template_, p.cells);
    // The job's reply is not used. The post has to come before from_url all the same, since the
    // job is what puts the workbook behind result_download_url.
    ns[QX_NAME("_call_fill_spreadsheet_addon")](body);
    return ns[QX_NAME("File")].attr(QX_NAME("from_url"))(body[py::handle(QX_NAME("result_download_url"))]);
}

// ---- SpreadsheetTemplate ----------------------------------------------------------------------

QX_SIGNATURE(TemplateInitParams,
             "(self, file: BytesIO, "
             "input_cells: List[Union[DirectInputCell, NamedInputCell, InputCellRange]])");
py::object Template_init(const TemplateInitParams& p) {
    p.self.attr(QX_NAME("_file")) = p.file;
    p.self.attr(QX_NAME("_input_cells")) = p.input_cells;
    // None marks a template that has not been rendered yet; Template_result tests for exactly this
    // value.
    p.self.attr(QX_NAME("_result")) = py::none();
    return py::none();
}

QX_SIGNATURE(TemplateFromPathParams,
             "(cls, file_path: Union[str, bytes, os.PathLike], "
             "input_cells: List[Union[DirectInputCell, NamedInputCell, "
             "InputCellRange]]) -> SpreadsheetTemplate");
py::object Template_from_path(const TemplateFromPathParams& p) {
    // The file is closed before the stream is made, also when reading fails.
    py::object data = qx::with_context(qx::lookup<"builtins">("open")(p.file_path, "rb"),
                                       [](py::handle file) { return file.attr(QX_NAME("read"))(); });
    py::object stream = ns[QX_NAME("BytesIO")]();
    stream.attr(QX_NAME("write"))(data);
    py::dict kwargs;
    kwargs[QX_NAME("file")] = stream;
    kwargs[QX_NAME("input_cells")] = p.input_cells;
    // Calls the class it was invoked on, so a subclass gets an instance of its own type. The
    // keyword names must match the parameters of __init__.
    return p.cls(**kwargs);
}

py::object Template_render(const qx::Self& p) {
    py::handle self = p.self;
    py::object file =
        ns[QX_NAME("render_spreadsheet")](self.attr(QX_NAME("_file")), self.attr(QX_NAME("_input_cells")));
    py::dict kwargs;
    kwargs[QX_NAME("file")] = file;
    py::object result = ns[QX_NAME("SpreadsheetResult")](**kwargs);
    // Stored only after rendering and wrapping have both succeeded. If either raises an error, the
    // result of an earlier render stays in place.
    self.attr(QX_NAME("_result")) = result;
    return result;
}

py::object Template_result(const qx::Self& p) {
    py::object result = p.self.attr(QX_NAME("_result"));
    // Rendering is not started from here: reading the property before the first successful render
    // is an error, and later reads return the same stored object.
    if (result.is_none())
        qx::raise_error(qx::errors::SpreadsheetError, "Render template first before trying to get results");
    return result;
}

}  // namespace

void init_template(qx::Module& m) {
    qx::def(m, {"_create_fill_spreadsheet_request_body", create_fill_spreadsheet_request_body});
    qx::def(m, {"_call_fill_spreadsheet_addon", call_fill_spreadsheet_addon});
    qx::def(m, {"render_spreadsheet", render_spreadsheet,
                "Fills a spreadsheet template with the values of the cells.\n"
                "\n"
                ".. code-block:: python\n"
                "\n"
                "    cells = [\n"
                "        DirectInputCell('Sheet1', 'A', 1, 5),\n"
                "        NamedInputCell('named_cell', 'text'),\n"
                "    ]\n"
                "    with open('template.xlsx', 'rb') as template:\n"
                "        filled_spreadsheet = render_spreadsheet(template, cells)\n"
                "\n"
                ":param template: The spreadsheet template as a binary stream.\n"
                ":param cells: The cells to fill: direct and named input cells and input cell ranges.\n"
                ":return: The filled workbook."});

    qx::Class c(m, "SpreadsheetTemplate");
    c.doc("A spreadsheet template and the cells to fill it with. Using :func:`render_spreadsheet` is advised.")
        .def({"__init__", Template_init,
              ":param file: The spreadsheet template as an in-memory byte stream.\n"
              ":param input_cells: The cells to fill: direct and named input cells and input cell ranges."})
        .def_class({"from_path", Template_from_path,
                    ":param file_path: Complete path including extension.\n:param input_cells: The cells to fill."})
        .def({"render", "(self) -> SpreadsheetResult", Template_render, "Fills the template with the cells."})
        .property({"result", "(self) -> SpreadsheetResult", Template_result, "The result of the last rendering."});
    c.build();
}

}  // namespace spreadsheet
