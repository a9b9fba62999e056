// Results whose content travels as a file or a URL: web pages, PDF documents and IFC models.
#include "module.h"

namespace views {
namespace {

const qx::Name N_ifc("ifc"), N_file_source_id("file_source_id"), N__source_id("_source_id"),
    N_FileResource("FileResource"), N_StringIO("StringIO"), N__WebSubResult("_WebSubResult"),
    N__PDFSubResult("_PDFSubResult"), N__IFCSubResult("_IFCSubResult");

py::dict url_entry(py::handle url) {
    py::dict out;
    qx::set_item(out, N_url, url);
    return out;
}

py::object from_url_entry(qx::Args a) { return global(N_File).attr(N_from_url)(a[0][N_url]); }

// ---- web ----------------------------------------------------------------------------------

py::object WebSubResult_init(qx::Args a) {
    store(a, 1, {&N_html, &N_url});
    return {};
}

py::object WebSubResult_serialize(qx::Args a) {
    py::object html = a[0].attr(N_html), url = a[0].attr(N_url);
    if (!url.is_none() && !html.is_none()) qx::warn(PyExc_UserWarning, "Both html and url are defined, url is used");
    if (!url.is_none()) return url_entry(url);
    if (!html.is_none()) return url_entry(upload(html, "webview.html", "web"));
    throw py::value_error("Either provide html or url named argument");
}

py::object web_part(py::handle self) {
    py::object html = self.attr(N_html);
    if (is_instance(html, global(N_StringIO))) html = global(N_File).attr(N_from_data)(html.attr(N_getvalue)());
    else if (PyUnicode_Check(html.ptr())) html = global(N_File).attr(N_from_data)(html);
    py::dict kwargs;
    qx::set_item(kwargs, N_html, html);
    qx::set_item(kwargs, N_url, self.attr(N_url));
    return global(N__WebSubResult)(**kwargs);
}

py::object WebResult_init(qx::Args a) {
    init_version(global(qx::Name("WebResult")), a[0]);
    store(a, 1, {&N_html, &N_url});
    return {};
}

py::handle WebAndDataResult_cls;

py::object WebAndDataResult_init(qx::Args a) {
    init_version(WebAndDataResult_cls, a[0]);
    store(a, 1, {&N_html, &N_url, &N_data});
    return {};
}

py::object WebResult_from_path(qx::Args a) {
    py::dict kwargs;
    qx::set_item(kwargs, N_html, global(N_File).attr(N_from_path)(a[1]));
    return a[0](**kwargs);
}

py::object WebResult_sub_results(qx::Args a) {
    return one(web_part(a[0]));
}

py::object WebAndDataResult_sub_results(qx::Args a) {
    py::list out;
    out.append(web_part(a[0]));
    py::object data = a[0].attr(N_data);
    out.append(global(N__DataSubResult)(truthy(data) ? data : global(N_DataGroup)()));
    return out;
}

// ---- PDF ----------------------------------------------------------------------------------

py::object PDFSubResult_init(qx::Args a) {
    a[0].attr(N_url) = a[2];
    a[0].attr(N_file) = a[1];
    return {};
}

py::object PDFSubResult_serialize(qx::Args a) {
    py::object file = a[0].attr(N_file), url = a[0].attr(N_url);
    if (truthy(url)) {
        if (truthy(file)) qx::warn(PyExc_UserWarning, "Both file and url are defined, url is used");
        return url_entry(url);
    }
    if (truthy(file)) return url_entry(upload(file, "pdfview.pdf", "pdf"));
    throw py::value_error("Either provide file or url named argument");
}

py::handle PDFResult_cls;

py::object PDFResult_init(qx::Args a) {
    init_version(PDFResult_cls, a[0]);
    store(a, 1, {&N_file, &N_url});
    return {};
}

py::object PDFResult_from_path(qx::Args a) {
    py::dict kwargs;
    qx::set_item(kwargs, N_file, global(N_File).attr(N_from_path)(a[1]));
    return a[0](**kwargs);
}

py::object PDFResult_sub_results(qx::Args a) {
    py::dict kwargs;
    qx::set_item(kwargs, N_file, a[0].attr(N_file));
    qx::set_item(kwargs, N_url, a[0].attr(N_url));
    return one(global(N__PDFSubResult)(**kwargs));
}

// ---- IFC ----------------------------------------------------------------------------------

py::object IFCSubResult_init(qx::Args a) {
    a[0].attr(N_ifc) = a[1];
    return {};
}

py::object IFCSubResult_serialize(qx::Args a) {
    py::object ifc = a[0].attr(N_ifc);
    py::dict out;
    if (is_instance(ifc, global(N_File))) {
        qx::set_item(out, N_url, upload(ifc, "quenyx.ifc"));
        qx::set_item(out, N_file_source_id, py::none());
    } else if (is_instance(ifc, global(N_FileResource))) {
        qx::set_item(out, N_url, py::none());
        qx::set_item(out, N_file_source_id, ifc.attr(N__source_id));
    } else {
        PyErr_SetNone(PyExc_NotImplementedError);
        throw py::error_already_set();
    }
    return out;
}

py::object IFCSubResult_deserialize(qx::Args a) {
    py::object url = a[0][N_url];
    if (truthy(url)) return global(N_File).attr(N_from_url)(url);
    return global(N_FileResource)(a[2], a[0][N_file_source_id], a[1]);
}

py::handle IFCResult_cls, IFCAndDataResult_cls;

py::object IFCResult_init(qx::Args a) {
    init_version(IFCResult_cls, a[0]);
    a[0].attr(N_ifc) = a[1];
    return {};
}

py::object IFCAndDataResult_init(qx::Args a) {
    init_version(IFCAndDataResult_cls, a[0]);
    store(a, 1, {&N_ifc, &N_data});
    return {};
}

py::object IFCResult_sub_results(qx::Args a) {
    return one(global(N__IFCSubResult)(a[0].attr(N_ifc)));
}

py::object IFCAndDataResult_sub_results(qx::Args a) {
    return with_data(global(N__IFCSubResult)(a[0].attr(N_ifc)), a[0]);
}

py::object sub_result_base() { return global(qx::Name("_SubResult")); }
py::object result_base() { return global(qx::Name("_ViewResult")); }

const char* const WEB_PARAMS = ":param html: HTML formatted content.\n:param url: Direct URL.\n";

}  // namespace

void init_web_sub_result(py::module_& m) {
    qx::Class c(m, "_WebSubResult", py::make_tuple(sub_result_base()));
    c.attr("_type", py::str("web"))
        .def({"__init__", "(self, *, html: File = None, url: str = None) -> None", WebSubResult_init})
        .def({"_serialize", "(self) -> dict", WebSubResult_serialize})
        .def_static({"_deserialize", DESERIALIZE_SIGNATURE, from_url_entry});
    c.build();
}

void init_pdf_sub_result(py::module_& m) {
    qx::Class c(m, "_PDFSubResult", py::make_tuple(sub_result_base()));
    c.attr("_type", py::str("pdf"))
        .def({"__init__", "(self, *, file: File = None, url: str = None) -> None", PDFSubResult_init})
        .def({"_serialize", "(self) -> dict", PDFSubResult_serialize})
        .def_static({"_deserialize", DESERIALIZE_SIGNATURE, from_url_entry});
    c.build();
}

void init_ifc_sub_result(py::module_& m) {
    qx::Class c(m, "_IFCSubResult", py::make_tuple(sub_result_base()));
    c.attr("_type", py::str("ifc"))
        .def({"__init__", "(self, ifc: Union[File, FileResource]) -> None", IFCSubResult_init})
        .def({"_serialize", "(self) -> dict", IFCSubResult_serialize})
        .def_static({"_deserialize", DESERIALIZE_SIGNATURE, IFCSubResult_deserialize});
    c.build();
}

void init_web_results(py::module_& m) {
    static const std::string web_doc = std::string(
        "Container with the data that should be visualized in a WebView. There are two options, which should not be\n"
        "used together:\n\n"
        "- url: to serve a URL (takes precedence if both are defined)\n"
        "- html: for serving a single html page\n\n") + WEB_PARAMS;
    qx::Class w(m, "WebResult", py::make_tuple(result_base()));
    w.doc(web_doc.c_str())
        .attr("_view_type_name", py::str("web"))
        .def({"__init__", "(self, *, html: Union[StringIO, File, str] = None, url: str = None) -> None",
              WebResult_init})
        .def_class({"from_path", "(cls, file_path: Union[str, bytes, os.PathLike]) -> 'WebResult'",
                    WebResult_from_path})
        .property("_sub_results", WebResult_sub_results);
    w.build();

    static const std::string data_doc = std::string(
        "Container with the web data and result data that should be visualized in a WebAndDataView. There are two\n"
        "options for the web part, which should not be used together:\n\n"
        "- url: to serve a URL (takes precedence if both are defined)\n"
        "- html: for serving a single html page\n\n") + WEB_PARAMS + ":param data: Result data.\n";
    qx::Class d(m, "WebAndDataResult", py::make_tuple(result_base()));
    d.doc(data_doc.c_str())
        .attr("_view_type_name", py::str("web_and_data"))
        .def({"__init__",
              "(self, *, html: Union[StringIO, File, str] = None, url: str = None, data: DataGroup = None) -> None",
              WebAndDataResult_init})
        .property("_sub_results", WebAndDataResult_sub_results);
    WebAndDataResult_cls = qx::keep(d.build());
}

void init_pdf_result(py::module_& m) {
    qx::Class c(m, "PDFResult", py::make_tuple(result_base()));
    c.attr("_view_type_name", py::str("pdf"))
        .def({"__init__", "(self, *, file: File = None, url: str = None) -> None", PDFResult_init,
              ":param file: the PDF document; uploaded as a temporary file when the result is serialized\n"
              "    (wrap a URL in File.from_url for indirect sharing).\n"
              ":param url: URL of the document, passed on unchanged (direct sharing; the hosting site must allow\n"
              "    cross-origin access).\n"})
        .def_class({"from_path", "(cls, file_path: Union[str, bytes, os.PathLike]) -> 'PDFResult'",
                    PDFResult_from_path})
        .property("_sub_results", PDFResult_sub_results);
    PDFResult_cls = qx::keep(c.build());
}

void init_ifc_results(py::module_& m) {
    qx::Class r(m, "IFCResult", py::make_tuple(result_base()));
    r.doc("::version(v14.6.0)\n\nIFC to be visualized in an IFCView.\n\n"
          "Example from a file beside the app's code::\n\n"
          "    ifc = File.from_path(Path(__file__).parent / 'model.ifc')\n"
          "    return IFCResult(ifc)\n\n"
          "Example from a URL::\n\n"
          "    ifc = File.from_url('https://example.com/model.ifc')\n"
          "    return IFCResult(ifc)\n\n"
          "Since v14.6.1 the value of a FileField (a FileResource) can be used directly, to improve performance.\n\n"
          ":param ifc: IFC geometry file.\n")
        .attr("_view_type_name", py::str("ifc"))
        .def({"__init__", "(self, ifc: Union[File, FileResource]) -> None", IFCResult_init})
        .property("_sub_results", IFCResult_sub_results);
    IFCResult_cls = qx::keep(r.build());

    qx::Class d(m, "IFCAndDataResult", py::make_tuple(result_base()));
    d.doc("::version(v14.6.0)\n\nContainer with the results that should be visualized in an IFCAndDataView.\n\n"
          "Please have a look at IFCResult for examples.\n\n"
          ":param ifc: IFC geometry file.\n:param data: Result data.\n")
        .attr("_view_type_name", py::str("ifc_and_data"))
        .def({"__init__", "(self, ifc: Union[File, FileResource], data: DataGroup) -> None", IFCAndDataResult_init})
        .property("_sub_results", IFCAndDataResult_sub_results);
    IFCAndDataResult_cls = qx::keep(d.build());
}

}  // namespace views
