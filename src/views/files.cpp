// Results whose content travels as a file or a URL: web pages, PDF documents and IFC models.
#include "module.h"

namespace views {
namespace {


py::dict url_entry(py::handle url) {
    py::dict out;
    qx::set_item(out, QX_NAME("url"), url);
    return out;
}

py::object from_url_entry(qx::Args a) { return global(QX_NAME("File")).attr(QX_NAME("from_url"))(a[0][QX_NAME("url")]); }

// ---- web ----------------------------------------------------------------------------------

py::object WebSubResult_init(qx::Args a) {
    store(a, 1, {&QX_NAME("html"), &QX_NAME("url")});
    return {};
}

py::object WebSubResult_serialize(qx::Args a) {
    py::object html = a[0].attr(QX_NAME("html")), url = a[0].attr(QX_NAME("url"));
    if (!url.is_none() && !html.is_none()) qx::warn(PyExc_UserWarning, "Both html and url are defined, url is used");
    if (!url.is_none()) return url_entry(url);
    if (!html.is_none()) return url_entry(upload(html, "webview.html", "web"));
    throw py::value_error("Either provide html or url named argument");
}

py::object web_part(py::handle self) {
    py::object html = self.attr(QX_NAME("html"));
    if (is_instance(html, global(QX_NAME("StringIO")))) html = global(QX_NAME("File")).attr(QX_NAME("from_data"))(html.attr(QX_NAME("getvalue"))());
    else if (PyUnicode_Check(html.ptr())) html = global(QX_NAME("File")).attr(QX_NAME("from_data"))(html);
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("html"), html);
    qx::set_item(kwargs, QX_NAME("url"), self.attr(QX_NAME("url")));
    return global(QX_NAME("_WebSubResult"))(**kwargs);
}

py::object WebResult_init(qx::Args a) {
    init_version(global(QX_NAME("WebResult")), a[0]);
    store(a, 1, {&QX_NAME("html"), &QX_NAME("url")});
    return {};
}

py::handle WebAndDataResult_cls;

py::object WebAndDataResult_init(qx::Args a) {
    init_version(WebAndDataResult_cls, a[0]);
    store(a, 1, {&QX_NAME("html"), &QX_NAME("url"), &QX_NAME("data")});
    return {};
}

py::object WebResult_from_path(qx::Args a) {
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("html"), global(QX_NAME("File")).attr(QX_NAME("from_path"))(a[1]));
    return a[0](**kwargs);
}

py::object WebResult_sub_results(qx::Args a) {
    return one(web_part(a[0]));
}

py::object WebAndDataResult_sub_results(qx::Args a) {
    py::list out;
    out.append(web_part(a[0]));
    py::object data = a[0].attr(QX_NAME("data"));
    out.append(global(QX_NAME("_DataSubResult"))(truthy(data) ? data : global(QX_NAME("DataGroup"))()));
    return out;
}

// ---- PDF ----------------------------------------------------------------------------------

py::object PDFSubResult_init(qx::Args a) {
    a[0].attr(QX_NAME("url")) = a[2];
    a[0].attr(QX_NAME("file")) = a[1];
    return {};
}

py::object PDFSubResult_serialize(qx::Args a) {
    py::object file = a[0].attr(QX_NAME("file")), url = a[0].attr(QX_NAME("url"));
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
    store(a, 1, {&QX_NAME("file"), &QX_NAME("url")});
    return {};
}

py::object PDFResult_from_path(qx::Args a) {
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("file"), global(QX_NAME("File")).attr(QX_NAME("from_path"))(a[1]));
    return a[0](**kwargs);
}

py::object PDFResult_sub_results(qx::Args a) {
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("file"), a[0].attr(QX_NAME("file")));
    qx::set_item(kwargs, QX_NAME("url"), a[0].attr(QX_NAME("url")));
    return one(global(QX_NAME("_PDFSubResult"))(**kwargs));
}

// ---- IFC ----------------------------------------------------------------------------------

py::object IFCSubResult_init(qx::Args a) {
    a[0].attr(QX_NAME("ifc")) = a[1];
    return {};
}

py::object IFCSubResult_serialize(qx::Args a) {
    py::object ifc = a[0].attr(QX_NAME("ifc"));
    py::dict out;
    if (is_instance(ifc, global(QX_NAME("File")))) {
        qx::set_item(out, QX_NAME("url"), upload(ifc, "quenyx.ifc"));
        qx::set_item(out, QX_NAME("file_source_id"), py::none());
    } else if (is_instance(ifc, global(QX_NAME("FileResource")))) {
        qx::set_item(out, QX_NAME("url"), py::none());
        qx::set_item(out, QX_NAME("file_source_id"), ifc.attr(QX_NAME("_source_id")));
    } else {
        PyErr_SetNone(PyExc_NotImplementedError);
        throw py::error_already_set();
    }
    return out;
}

py::object IFCSubResult_deserialize(qx::Args a) {
    py::object url = a[0][QX_NAME("url")];
    if (truthy(url)) return global(QX_NAME("File")).attr(QX_NAME("from_url"))(url);
    return global(QX_NAME("FileResource"))(a[2], a[0][QX_NAME("file_source_id")], a[1]);
}

py::handle IFCResult_cls, IFCAndDataResult_cls;

py::object IFCResult_init(qx::Args a) {
    init_version(IFCResult_cls, a[0]);
    a[0].attr(QX_NAME("ifc")) = a[1];
    return {};
}

py::object IFCAndDataResult_init(qx::Args a) {
    init_version(IFCAndDataResult_cls, a[0]);
    store(a, 1, {&QX_NAME("ifc"), &QX_NAME("data")});
    return {};
}

py::object IFCResult_sub_results(qx::Args a) {
    return one(global(QX_NAME("_IFCSubResult"))(a[0].attr(QX_NAME("ifc"))));
}

py::object IFCAndDataResult_sub_results(qx::Args a) {
    return with_data(global(QX_NAME("_IFCSubResult"))(a[0].attr(QX_NAME("ifc"))), a[0]);
}

py::object sub_result_base() { return global(QX_NAME("_SubResult")); }
py::object result_base() { return global(QX_NAME("_ViewResult")); }

const char* const WEB_PARAMS = ":param html: HTML formatted content.\n:param url: Direct URL.\n";

}  // namespace

void init_web_sub_result(qx::Module& m) {
    qx::Class c(m, "_WebSubResult", py::make_tuple(sub_result_base()));
    c.attr("_type", py::str("web"))
        .def({"__init__", "(self, *, html: File = None, url: str = None) -> None", WebSubResult_init})
        .def({"_serialize", "(self) -> dict", WebSubResult_serialize})
        .def_static({"_deserialize", DESERIALIZE_SIGNATURE, from_url_entry});
    c.build();
}

void init_pdf_sub_result(qx::Module& m) {
    qx::Class c(m, "_PDFSubResult", py::make_tuple(sub_result_base()));
    c.attr("_type", py::str("pdf"))
        .def({"__init__", "(self, *, file: File = None, url: str = None) -> None", PDFSubResult_init})
        .def({"_serialize", "(self) -> dict", PDFSubResult_serialize})
        .def_static({"_deserialize", DESERIALIZE_SIGNATURE, from_url_entry});
    c.build();
}

void init_ifc_sub_result(qx::Module& m) {
    qx::Class c(m, "_IFCSubResult", py::make_tuple(sub_result_base()));
    c.attr("_type", py::str("ifc"))
        .def({"__init__", "(self, ifc: Union[File, FileResource]) -> None", IFCSubResult_init})
        .def({"_serialize", "(self) -> dict", IFCSubResult_serialize})
        .def_static({"_deserialize", DESERIALIZE_SIGNATURE, IFCSubResult_deserialize});
    c.build();
}

void init_web_results(qx::Module& m) {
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
        .property({"_sub_results", "(self) -> List[_SubResult]", WebResult_sub_results});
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

void init_pdf_result(qx::Module& m) {
    qx::Class c(m, "PDFResult", py::make_tuple(result_base()));
    c.attr("_view_type_name", py::str("pdf"))
        .def({"__init__", "(self, *, file: File = None, url: str = None) -> None", PDFResult_init,
              ":param file: the PDF document; uploaded as a temporary file when the result is serialized\n"
              "    (wrap a URL in File.from_url for indirect sharing).\n"
              ":param url: URL of the document, passed on unchanged (direct sharing; the hosting site must allow\n"
              "    cross-origin access).\n"})
        .def_class({"from_path", "(cls, file_path: Union[str, bytes, os.PathLike]) -> 'PDFResult'",
                    PDFResult_from_path})
        .property({"_sub_results", "(self) -> List[_SubResult]", PDFResult_sub_results});
    PDFResult_cls = qx::keep(c.build());
}

void init_ifc_results(qx::Module& m) {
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
        .property({"_sub_results", "(self) -> List[_SubResult]", IFCResult_sub_results});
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
