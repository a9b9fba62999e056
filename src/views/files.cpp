// Results whose content travels as a file or a URL: web pages, PDF documents and IFC models.
#include "module.h"

namespace views {
namespace {

// Gives the one-key shape {'url': url} that the web and PDF serializers share. from_url_entry
// reads the same key back, so a change to the key must be made in both functions.
py::dict url_entry(py::handle url) {
    py::dict out;
    qx::set_item(out, QX_NAME("url"), url);
    return out;
}

// Ties the Python signature to the parameter type, which is why the registrations further down
// pass only a name and a function. The names in the text are the fields read from p.
QX_SIGNATURE(FromUrlEntryParams, "(data: dict, *, api: '_API', workspace_id: int) -> Any");
// Reverses url_entry for web and PDF parts. The result is a File made from the stored URL, not a
// sub-result object, so html or a PDF that was uploaded comes back as a File on its URL. Of the
// three arguments only data is read.
py::object from_url_entry(const FromUrlEntryParams& p) {
    return ns[QX_NAME("File")].attr(QX_NAME("from_url"))(p.data[QX_NAME("url")]);
}

// ---- web ----------------------------------------------------------------------------------

QX_SIGNATURE(WebSubResultInitParams, "(self, *, html: File = None, url: str = None) -> None");
// Accepts any combination of the two arguments; whether neither or both were given matters only
// once WebSubResult_serialize runs.
py::object WebSubResult_init(const WebSubResultInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("html"), p.html}, {QX_NAME("url"), p.url}});
    return {};
}

// Picks url first, then html. The tests are against None and not for truthiness, so an empty
// string counts as given: url='' together with an html File warns, returns {'url': ''} and uploads
// nothing.
py::object WebSubResult_serialize(const qx::Self& p) {
    py::object html = p.self.attr(QX_NAME("html")), url = p.self.attr(QX_NAME("url"));
    if (!url.is_none() && !html.is_none()) qx::warn(PyExc_UserWarning, "Both html and url are defined, url is used");
    if (!url.is_none()) return url_entry(url);
    // The upload takes place at serialization, not at construction, and its result stands in for
    // the url. By now html is expected to be a File; web_part has done that conversion for the
    // public result classes.
    if (!html.is_none()) return url_entry(upload(html, "webview.html", "web"));
    // No return statement follows, so this function relies on qx::raise leaving by an exception.
    qx::raise(PyExc_ValueError, "Either provide html or url named argument");
}

// Builds the web part for both WebResult and WebAndDataResult, so the html types they accept are
// reduced to a File in one place.
py::object web_part(py::handle self) {
    py::object html = self.attr(QX_NAME("html"));
    // getvalue returns the whole buffer whatever the stream position, so a StringIO that was just
    // written needs no rewind. A File or None matches neither branch and passes through unchanged,
    // which keeps a result with only a url working.
    if (py::isinstance(html, ns[QX_NAME("StringIO")]))
        html = ns[QX_NAME("File")].attr(QX_NAME("from_data"))(html.attr(QX_NAME("getvalue"))());
    else if (PyUnicode_Check(html.ptr()))
        html = ns[QX_NAME("File")].attr(QX_NAME("from_data"))(html);
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("html"), html);
    qx::set_item(kwargs, QX_NAME("url"), self.attr(QX_NAME("url")));
    return ns[QX_NAME("_WebSubResult")](**kwargs);
}

QX_SIGNATURE(WebResultInitParams, "(self, *, html: Union[StringIO, File, str] = None, url: str = None) -> None");
// Looks its class up in ns on each call, whereas the other result classes here use a handle kept
// when they were built. The name WebResult must therefore be present in ns before an instance is
// made.
py::object WebResult_init(const WebResultInitParams& p) {
    init_version(ns[QX_NAME("WebResult")], p.self);
    qx::set_attrs(p.self, {{QX_NAME("html"), p.html}, {QX_NAME("url"), p.url}});
    return {};
}

// Null until init_web_results stores the built class; WebAndDataResult_init passes it to
// init_version, so that registration must come first.
py::handle WebAndDataResult_cls;

QX_SIGNATURE(WebAndDataResultInitParams,
             "(self, *, html: Union[StringIO, File, str] = None, url: str = None, "
             "data: DataGroup = None) -> None");
// Leaves data as None when it is omitted and html in the type it was given; the sub-results
// property supplies the empty group and the File.
py::object WebAndDataResult_init(const WebAndDataResultInitParams& p) {
    init_version(WebAndDataResult_cls, p.self);
    qx::set_attrs(p.self, {{QX_NAME("html"), p.html}, {QX_NAME("url"), p.url}, {QX_NAME("data"), p.data}});
    return {};
}

QX_SIGNATURE(WebResultFromPathParams, "(cls, file_path: Union[str, bytes, os.PathLike]) -> 'WebResult'");
// Passes html alone, so url keeps its default of None and serialization will upload the file.
py::object WebResult_from_path(const WebResultFromPathParams& p) {
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("html"), ns[QX_NAME("File")].attr(QX_NAME("from_path"))(p.file_path));
    // Calling cls instead of a fixed class lets a subclass get its own type back, provided its
    // constructor takes html as a keyword.
    return p.cls(**kwargs);
}

py::object WebResult_sub_results(const qx::Self& p) { return one(web_part(p.self)); }

// Gives exactly two entries, the web part first and the data part second, also when no data was
// given.
py::object WebAndDataResult_sub_results(const qx::Self& p) {
    py::list out;
    out.append(web_part(p.self));
    py::object data = p.self.attr(QX_NAME("data"));
    // A falsy data, such as the default None, becomes a new empty DataGroup, so _DataSubResult is
    // not handed None.
    out.append(ns[QX_NAME("_DataSubResult")](truthy(data) ? data : ns[QX_NAME("DataGroup")]()));
    return out;
}

// ---- PDF ----------------------------------------------------------------------------------

QX_SIGNATURE(PDFSubResultInitParams, "(self, *, file: File = None, url: str = None) -> None");
py::object PDFSubResult_init(const PDFSubResultInitParams& p) {
    p.self.attr(QX_NAME("url")) = p.url;
    p.self.attr(QX_NAME("file")) = p.file;
    return {};
}

// Decides by truthiness, unlike the web counterpart: url='' with a file uploads the file without a
// warning. The warning sits inside the url branch, so it needs both values to be truthy.
py::object PDFSubResult_serialize(const qx::Self& p) {
    py::object file = p.self.attr(QX_NAME("file")), url = p.self.attr(QX_NAME("url"));
    if (truthy(url)) {
        if (truthy(file)) qx::warn(PyExc_UserWarning, "Both file and url are defined, url is used");
        return url_entry(url);
    }
    // Reached only without a usable url, so a document given by URL is passed on and not uploaded.
    if (truthy(file)) return url_entry(upload(file, "pdfview.pdf", "pdf"));
    qx::raise(PyExc_ValueError, "Either provide file or url named argument");
}

// Set by init_pdf_result; null before that, so PDFResult_init depends on the registration having
// run.
py::handle PDFResult_cls;

QX_SIGNATURE(PDFResultInitParams, "(self, *, file: File = None, url: str = None) -> None");
py::object PDFResult_init(const PDFResultInitParams& p) {
    init_version(PDFResult_cls, p.self);
    qx::set_attrs(p.self, {{QX_NAME("file"), p.file}, {QX_NAME("url"), p.url}});
    return {};
}

QX_SIGNATURE(PDFResultFromPathParams, "(cls, file_path: Union[str, bytes, os.PathLike]) -> 'PDFResult'");
// Works as the web version does: cls keeps the subclass type, and the missing url makes the file
// the source at serialization.
py::object PDFResult_from_path(const PDFResultFromPathParams& p) {
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("file"), ns[QX_NAME("File")].attr(QX_NAME("from_path"))(p.file_path));
    return p.cls(**kwargs);
}

// Hands both values over as stored. There is no conversion step like the one in web_part, so text
// or a stream is not turned into a File here.
py::object PDFResult_sub_results(const qx::Self& p) {
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("file"), p.self.attr(QX_NAME("file")));
    qx::set_item(kwargs, QX_NAME("url"), p.self.attr(QX_NAME("url")));
    return one(ns[QX_NAME("_PDFSubResult")](**kwargs));
}

// ---- IFC ----------------------------------------------------------------------------------

QX_SIGNATURE(IFCSubResultInitParams, "(self, ifc: Union[File, FileResource]) -> None");
// Does not check the type of ifc; an unsupported object is rejected only by
// IFCSubResult_serialize.
py::object IFCSubResult_init(const IFCSubResultInitParams& p) {
    p.self.attr(QX_NAME("ifc")) = p.ifc;
    return {};
}

// Writes both keys in either case, with one of them None: a File is uploaded and gives a url,
// while a FileResource is referred to by its _source_id without an upload. The deserializer uses
// this to tell the two apart.
py::object IFCSubResult_serialize(const qx::Self& p) {
    py::object ifc = p.self.attr(QX_NAME("ifc"));
    py::dict out;
    if (py::isinstance(ifc, ns[QX_NAME("File")])) {
        qx::set_item(out, QX_NAME("url"), upload(ifc, "quenyx.ifc"));
        qx::set_item(out, QX_NAME("file_source_id"), py::none());
    } else if (py::isinstance(ifc, ns[QX_NAME("FileResource")])) {
        qx::set_item(out, QX_NAME("url"), py::none());
        qx::set_item(out, QX_NAME("file_source_id"), ifc.attr(QX_NAME("_source_id")));
    } else {
        // The Python error must be set before the throw, because error_already_set takes over the
        // error that is pending when it is constructed.
        PyErr_SetNone(PyExc_NotImplementedError);
        throw py::error_already_set();
    }
    return out;
}

QX_SIGNATURE(IFCSubResultDeserializeParams, "(data: dict, *, api: '_API', workspace_id: int) -> Any");
// Reverses the serializer by testing url first. For example, {'url': None, 'file_source_id': 7}
// gives FileResource(workspace_id, 7, api); this is the one deserializer here that needs api and
// workspace_id.
py::object IFCSubResult_deserialize(const IFCSubResultDeserializeParams& p) {
    py::object url = p.data[QX_NAME("url")];
    if (truthy(url)) return ns[QX_NAME("File")].attr(QX_NAME("from_url"))(url);
    return ns[QX_NAME("FileResource")](p.workspace_id, p.data[QX_NAME("file_source_id")], p.api);
}

// Both are filled by init_ifc_results, and each constructor passes its own handle to init_version.
py::handle IFCResult_cls, IFCAndDataResult_cls;

QX_SIGNATURE(IFCResultInitParams, "(self, ifc: Union[File, FileResource]) -> None");
py::object IFCResult_init(const IFCResultInitParams& p) {
    init_version(IFCResult_cls, p.self);
    p.self.attr(QX_NAME("ifc")) = p.ifc;
    return {};
}

QX_SIGNATURE(IFCAndDataResultInitParams, "(self, ifc: Union[File, FileResource], data: DataGroup) -> None");
py::object IFCAndDataResult_init(const IFCAndDataResultInitParams& p) {
    init_version(IFCAndDataResult_cls, p.self);
    qx::set_attrs(p.self, {{QX_NAME("ifc"), p.ifc}, {QX_NAME("data"), p.data}});
    return {};
}

// Passes ifc on unchanged, so the choice between upload and reference stays with
// IFCSubResult_serialize.
py::object IFCResult_sub_results(const qx::Self& p) {
    return one(ns[QX_NAME("_IFCSubResult")](p.self.attr(QX_NAME("ifc"))));
}

// Builds the same IFC part as IFCResult; with_data gets self as well as the part, the same call
// that GeometryAndDataResult makes.
py::object IFCAndDataResult_sub_results(const qx::Self& p) {
    return with_data(ns[QX_NAME("_IFCSubResult")](p.self.attr(QX_NAME("ifc"))), p.self);
}

// The bases are functions and not constants because ns is read when a class is registered;
// _SubResult and _ViewResult must be in ns by then.
py::object sub_result_base() { return ns[QX_NAME("_SubResult")]; }
py::object result_base() { return ns[QX_NAME("_ViewResult")]; }

// Ends with a newline so that the data parameter can be appended as a line of its own for
// WebAndDataResult.
const char* const WEB_PARAMS = ":param html: HTML formatted content.\n:param url: Direct URL.\n";

}  // namespace

// _type is set on the class, next to a static _deserialize, so both can be reached without an
// instance.
void init_web_sub_result(qx::Module& m) {
    qx::Class c(m, "_WebSubResult", py::make_tuple(sub_result_base()));
    c.attr("_type", py::str("web"))
        .def({"__init__", WebSubResult_init})
        .def({"_serialize", "(self) -> dict", WebSubResult_serialize})
        .def_static({"_deserialize", from_url_entry});
    c.build();
}

void init_pdf_sub_result(qx::Module& m) {
    qx::Class c(m, "_PDFSubResult", py::make_tuple(sub_result_base()));
    c.attr("_type", py::str("pdf"))
        .def({"__init__", PDFSubResult_init})
        .def({"_serialize", "(self) -> dict", PDFSubResult_serialize})
        .def_static({"_deserialize", from_url_entry});
    c.build();
}

// Registers its own deserializer, since an IFC entry may hold a source id in place of a URL.
void init_ifc_sub_result(qx::Module& m) {
    qx::Class c(m, "_IFCSubResult", py::make_tuple(sub_result_base()));
    c.attr("_type", py::str("ifc"))
        .def({"__init__", IFCSubResult_init})
        .def({"_serialize", "(self) -> dict", IFCSubResult_serialize})
        .def_static({"_deserialize", IFCSubResult_deserialize});
    c.build();
}

void init_web_results(qx::Module& m) {
    // Named local strings hold the joined texts, so the pointers given to doc() stay valid until
    // build() has run.
    const std::string web_doc(qx::cat(
        {"Container with the data that should be visualized in a WebView. There are two options, which should not be\n"
         "used together:\n\n"
         "- url: to serve a URL (takes precedence if both are defined)\n"
         "- html: for serving a single html page\n\n",
         WEB_PARAMS}));
    qx::Class w(m, "WebResult", py::make_tuple(result_base()));
    w.doc(web_doc.c_str())
        .attr("_view_type_name", py::str("web"))
        .def({"__init__", WebResult_init})
        .def_class({"from_path", WebResult_from_path})
        .property({"_sub_results", "(self) -> List[_SubResult]", WebResult_sub_results});
    // The built class is not kept in a handle, because WebResult_init finds it through ns.
    w.build();

    const std::string data_doc(qx::cat(
        {"Container with the web data and result data that should be visualized in a WebAndDataView. There are two\n"
         "options for the web part, which should not be used together:\n\n"
         "- url: to serve a URL (takes precedence if both are defined)\n"
         "- html: for serving a single html page\n\n",
         WEB_PARAMS, ":param data: Result data.\n"}));
    qx::Class d(m, "WebAndDataResult", py::make_tuple(result_base()));
    d.doc(data_doc.c_str())
        .attr("_view_type_name", py::str("web_and_data"))
        .def({"__init__", WebAndDataResult_init})
        .property("_sub_results", WebAndDataResult_sub_results);
    // Must be stored before the first WebAndDataResult is constructed, as its constructor reads
    // this handle.
    WebAndDataResult_cls = qx::keep(d.build());
}

void init_pdf_result(qx::Module& m) {
    qx::Class c(m, "PDFResult", py::make_tuple(result_base()));
    c.attr("_view_type_name", py::str("pdf"))
        .def({"__init__", PDFResult_init,
              ":param file: the PDF document; uploaded as a temporary file when the result is serialized\n"
              "    (wrap a URL in File.from_url for indirect sharing).\n"
              ":param url: URL of the document, passed on unchanged (direct sharing; the hosting site must allow\n"
              "    cross-origin access).\n"})
        .def_class({"from_path", PDFResult_from_path})
        .property({"_sub_results", "(self) -> List[_SubResult]", PDFResult_sub_results});
    PDFResult_cls = qx::keep(c.build());
}

// Registers both IFC results; their view type names differ, while the IFC part they produce is the
// same class.
void init_ifc_results(qx::Module& m) {
    qx::Class r(m, "IFCResult", py::make_tuple(result_base()));
    r.doc(
         "::version(v14.6.0)\n\nIFC to be visualized in an IFCView.\n\n"
         "Example from a file beside the app's code::\n\n"
         "    ifc = File.from_path(Path(__file__).parent / 'model.ifc')\n"
         "    return IFCResult(ifc)\n\n"
         "Example from a URL::\n\n"
         "    ifc = File.from_url('https://example.com/model.ifc')\n"
         "    return IFCResult(ifc)\n\n"
         "Since v14.6.1 the value of a FileField (a FileResource) can be used directly, to improve performance.\n\n"
         ":param ifc: IFC geometry file.\n")
        .attr("_view_type_name", py::str("ifc"))
        .def({"__init__", IFCResult_init})
        .property({"_sub_results", "(self) -> List[_SubResult]", IFCResult_sub_results});
    IFCResult_cls = qx::keep(r.build());

    qx::Class d(m, "IFCAndDataResult", py::make_tuple(result_base()));
    d.doc(
         "::version(v14.6.0)\n\nContainer with the results that should be visualized in an IFCAndDataView.\n\n"
         "Please have a look at IFCResult for examples.\n\n"
         ":param ifc: IFC geometry file.\n:param data: Result data.\n")
        .attr("_view_type_name", py::str("ifc_and_data"))
        .def({"__init__", IFCAndDataResult_init})
        .property("_sub_results", IFCAndDataResult_sub_results);
    // Each constructor needs its own handle, so a new result class must also store what build()
    // returns.
    IFCAndDataResult_cls = qx::keep(d.build());
}

}  // namespace views
