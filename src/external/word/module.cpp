// Module `external.word`: Word templates rendered with tags and images by the add-on job
// "fillwordfile/v3/jobs/".
#include "declared.h"
#include "qx.h"
#include "qx_signatures.h"

namespace py = pybind11;
using qx::Args;

namespace {

// Bound to the module first thing in QX_MODULE. The functions below fetch imported names such as
// API, File and BytesIO, and the module's own functions and classes, through it by name, so each
// name must be on the module before a function that uses it runs.
qx::Namespace ns;

const char* const INVALID_IDENTIFIER =
    "The identifier is invalid. The identifier should be a string that starts with a letter or underscore, followed "
    "by zero or more letters, digits, or underscores. This initial string can then be followed by zero or more "
    "occurrences of a dot (.) followed by another string with the same composition.";

// Plain handles that own no reference; init_components fills them from qx::keep.
// WordFileComponent_cls must be set before the other two classes are made, since it is their base.
py::handle WordFileComponent_cls, WordFileTag_cls, WordFileImage_cls;

// Body of the abstract _serialize: a subclass that calls up to it gets NotImplementedError instead
// of an empty entry.
py::object not_implemented(const qx::Self&) { qx::raise(PyExc_NotImplementedError); }

// ---- components -------------------------------------------------------------------------------

QX_SIGNATURE(ComponentInitParams, "(self, identifier: str)");
// The name is stored unchecked. check_tag tests it only when the request body is built, so a bad
// identifier surfaces at rendering and not at construction.
py::object Component_init(const ComponentInitParams& p) {
    p.self.attr(QX_NAME("identifier")) = p.identifier;
    return py::none();
}

// Wraps one component's data as a dict with a single key, the shape that
// create_fill_word_file_request_body merges into its tags.
py::dict tag_entry(py::handle identifier, py::dict inner) {
    py::dict out;
    qx::set_item(out, identifier, inner);
    return out;
}

// WordFileTag('x', 1) gives {"x": {"value": 1}}. The value goes in unconverted, so one that JSON
// cannot encode fails later, in json.dumps.
py::object Tag_serialize(const qx::Self& p) {
    py::dict inner;
    inner[QX_NAME("value")] = p.self.attr(QX_NAME("value"));
    return tag_entry(p.self.attr(QX_NAME("identifier")), inner);
}

// The base64 text of a stream's whole content; the stream is left where it was.
QX_SIGNATURE(ImageGetFileContentParams, "(file: BinaryIO) -> str");
py::object Image_get_file_content(const ImageGetFileContentParams& p) {
    py::handle stream = p.file;
    // The stream must support tell and seek. Reading from 0 makes the result independent of how
    // far the caller has already read.
    py::object position = stream.attr(QX_NAME("tell"))();
    stream.attr(QX_NAME("seek"))(0);
    py::object data;
    // A failing read must also put the position back; the same Python error then goes on to the
    // caller.
    try {
        data = stream.attr(QX_NAME("read"))();
    } catch (py::error_already_set&) {
        stream.attr(QX_NAME("seek"))(position);
        throw;
    }
    stream.attr(QX_NAME("seek"))(position);
    // b64encode returns bytes, which json.dumps rejects, hence the decode to str. The three bytes
    // "abc" become the four characters "YWJj".
    return qx::lookup<"base64">("b64encode")(data).attr(QX_NAME("decode"))("utf-8");
}

// The image's bytes, read once the base has taken the identifier.
QX_PARAMS(ImageFileParams, self, file);
// Image_serialize needs only this text and never the stream, so the caller may close the file as
// soon as the constructor returns; Image_from_path relies on that.
py::object Image_store_file(const ImageFileParams& p) {
    p.self.attr(QX_NAME("file_content")) = p.self.attr(QX_NAME("_get_file_content"))(p.file);
    return py::none();
}

QX_SIGNATURE(ImageFromPathParams,
             "(cls, file_path: Union[str, bytes, os.PathLike], identifier: str, "
             "width: int = None, height: int = None) -> WordFileImage");
// The constructor runs inside the context because it reads the file while it is still open.
// Calling cls and not a fixed class lets a subclass build its own type.
py::object Image_from_path(const ImageFromPathParams& p) {
    py::handle cls = p.cls;
    return qx::with_context(qx::lookup<"builtins">("open")(p.file_path, "rb"),
                            [&](py::handle file) { return cls(file, p.identifier, p.width, p.height); });
}

// The "type" entry sets an image apart from a plain tag, whose dict has only "value". Both size
// keys are present even when no size was given; None then becomes null in the JSON.
py::object Image_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict inner;
    inner[QX_NAME("value")] = self.attr(QX_NAME("file_content"));
    inner[QX_NAME("type")] = "image";
    inner[QX_NAME("width")] = self.attr(QX_NAME("width"));
    inner[QX_NAME("height")] = self.attr(QX_NAME("height"));
    return tag_entry(self.attr(QX_NAME("identifier")), inner);
}

// ---- the job ----------------------------------------------------------------------------------

// A tag name must be a valid identifier and not yet taken.
void check_tag(py::handle tags, py::handle identifier) {
    // Validity is tested before uniqueness, so a malformed name raises ValueError even if it is
    // also a duplicate.
    if (!qx::truthy(ns[QX_NAME("_validate_jinja_identifier")](identifier)))
        qx::raise(PyExc_ValueError, INVALID_IDENTIFIER);
    // `tags` holds the names of the components already merged, so two components both named "x"
    // fail at the second one.
    if (qx::contains(tags, identifier))
        qx::raise_error(qx::errors::WordFileError, "There are two equal tags: " + qx::shown(identifier));
}

QX_SIGNATURE(CreateFillWordFileRequestBodyParams, "(template: BinaryIO, components: List[WordFileComponent]) -> dict");
// Builds the job's input in three stages: merge and check the tags, upload template and tags as
// one JSON document, then gather the URLs. The tags come first, so a bad or repeated name raises
// before anything is uploaded.
py::object create_fill_word_file_request_body(const CreateFillWordFileRequestBodyParams& p) {
    py::handle template_ = p.template_;
    py::dict tags;
    for (py::handle component : p.components) {
        // Checked before _serialize runs, so a component with a bad identifier is never
        // serialized.
        check_tag(tags, component.attr(QX_NAME("identifier")));
        py::object entries = component.attr(QX_NAME("_serialize"))();
        // Every tag name a component brings passes the same checks as its identifier.
        for (py::handle key : entries) check_tag(tags, key);
        // dict.update would silently overwrite an equal key, so the checks must come before it.
        // They must also not see the component's own entries: "x" passes both as identifier and as
        // key because it is merged only here.
        tags.attr(QX_NAME("update"))(entries);
    }

    // The template is encoded by the same static method as the images, so it too is read from its
    // start and left at its old position.
    py::object file_content = ns[QX_NAME("WordFileImage")].attr(QX_NAME("_get_file_content"))(template_);
    py::object api = ns[QX_NAME("API")]();
    py::dict payload;
    payload[QX_NAME("file_content")] = file_content;
    payload[QX_NAME("tags")] = tags;
    py::object document = ns[QX_NAME("File")].attr(QX_NAME("from_data"))(qx::lookup<"json">("dumps")(payload));
    // The upload has to finish inside the context, while the stream is open; the callback's return
    // value becomes the download URL.
    py::object download_url = qx::with_context(document.attr(QX_NAME("open_binary"))(), [&](py::handle stream) {
        return api.attr(QX_NAME("_upload_temporary_file"))(stream);
    });
    // The three parts are used by position: upload URL, upload arguments, download URL.
    std::vector<py::object> result_file = qx::unpack(api.attr(QX_NAME("_generate_temporary_file_urls"))(), 3);

    // The body carries only URLs and upload arguments. The document itself stays behind
    // "download_url", and the rendered file is expected at "result_upload_url".
    py::dict body;
    body[QX_NAME("download_url")] = download_url;
    body[QX_NAME("result_upload_url")] = result_file[0];
    body[QX_NAME("result_upload_kwargs")] = result_file[1];
    body[QX_NAME("result_download_url")] = result_file[2];
    return body;
}

QX_SIGNATURE(CallFillWordFileAddonParams, "(body: dict) -> None");
// Returns nothing, since the result is fetched through the URL in the body. The mapping pairs the
// error name TemplateSyntaxError with WordFileError, so that callers meet the module's own error
// type.
py::object call_fill_word_file_addon(const CallFillWordFileAddonParams& p) {
    py::dict mapping;
    mapping[QX_NAME("TemplateSyntaxError")] = qx::error_type(qx::errors::WordFileError);
    qx::lookup<"quenyx.core">("_post_on_addon_endpoint")("fillwordfile/v3/jobs/", p.body, py::arg("timeout") = 60,
                                                         py::arg("error_mapping") = mapping);
    return py::none();
}

// Runs the job; the rendered document lies behind the body's "result_download_url".
py::object run_job(py::handle template_, py::handle components) {
    // The body is kept in a variable because it is needed twice: as the job's input and, once the
    // call has returned without raising, for the address of the result.
    py::object body = ns[QX_NAME("_create_fill_word_file_request_body")](template_, components);
    ns[QX_NAME("_call_fill_word_file_addon")](body);
    return ns[QX_NAME("File")].attr(QX_NAME("from_url"))(body[py::handle(QX_NAME("result_download_url"))]);
}

QX_SIGNATURE(RenderWordFileParams, "(template: BinaryIO, components: List[WordFileComponent]) -> File");
// Returns the File itself; Template_render takes the same path through run_job but keeps the
// bytes.
py::object render_word_file(const RenderWordFileParams& p) { return run_job(p.template_, p.components); }

// ---- the older wrapper --------------------------------------------------------------------------

QX_SIGNATURE(ResultInitParams, "(self, *, file_content: bytes = None)");
// file_content is keyword-only and may be left out; the None stored then makes the property below
// raise.
py::object Result_init(const ResultInitParams& p) {
    p.self.attr(QX_NAME("_file_content")) = p.file_content;
    return py::none();
}

py::object Result_file_content(const qx::Self& p) {
    py::object content = p.self.attr(QX_NAME("_file_content"));
    // Only None counts as missing; empty bytes are returned as they are.
    if (content.is_none()) qx::raise(PyExc_ValueError, "This result does not have file_content");
    return content;
}

QX_SIGNATURE(TemplateInitParams, "(self, file: BytesIO, components: List[WordFileComponent])");
// Nothing is read or checked here, so the stream must still be readable when render is called. A
// _result of None marks a template that has not been rendered.
py::object Template_init(const TemplateInitParams& p) {
    p.self.attr(QX_NAME("_file")) = p.file;
    p.self.attr(QX_NAME("_components")) = p.components;
    p.self.attr(QX_NAME("_result")) = py::none();
    return py::none();
}

QX_SIGNATURE(TemplateFromPathParams,
             "(cls, file_path: Union[str, bytes, os.PathLike], "
             "components: List[WordFileComponent]) -> WordFileTemplate");
py::object Template_from_path(const TemplateFromPathParams& p) {
    // An in-memory copy lets the file be closed while the template lives on. After the write its
    // position is at the end, which does no harm because the encoding step seeks to 0 first.
    py::object stream = ns[QX_NAME("BytesIO")]();
    // The file is closed before the wrapper is made, also when reading fails.
    qx::with_context(qx::lookup<"builtins">("open")(p.file_path, "rb"),
                     [&](py::handle file) { return stream.attr(QX_NAME("write"))(file.attr(QX_NAME("read"))()); });
    return p.cls(stream, p.components);
}

// Each call runs the whole job again. _result is replaced only at the end, so when a later
// rendering fails the earlier result stays available.
py::object Template_render(const qx::Self& p) {
    py::handle self = p.self;
    py::object content =
        run_job(self.attr(QX_NAME("_file")), self.attr(QX_NAME("_components"))).attr(QX_NAME("getvalue_binary"))();
    // WordFileResult takes its content by keyword only, hence the kwargs dict.
    py::dict kwargs;
    kwargs[QX_NAME("file_content")] = content;
    py::object result = ns[QX_NAME("WordFileResult")](**kwargs);
    self.attr(QX_NAME("_result")) = result;
    return result;
}

// Returns the stored object without rendering; before the first successful render there is none,
// and WordFileError is raised.
py::object Template_result(const qx::Self& p) {
    py::object result = p.self.attr(QX_NAME("_result"));
    if (result.is_none())
        qx::raise_error(qx::errors::WordFileError, "Render template first before trying to get results");
    return result;
}

void init_components(qx::Module& m) {
    {
        // Reads ABC from the module, so the import from abc must already have run.
        qx::Class c(m, "WordFileComponent", py::make_tuple(m.attr("ABC")), qx::lookup<"abc">("ABCMeta"));
        c.doc("Abstract base of everything that can be placed in a Word template.")
            .def_abstract({"__init__", Component_init, ":param identifier: Name of the tag in the template."})
            .def_abstract({"_serialize", "(self) -> dict", not_implemented});
        WordFileComponent_cls = qx::keep(c.build());
    }
    {
        qx::Class c(m, "WordFileTag", py::make_tuple(WordFileComponent_cls));
        c.doc("A value for a tag of the Word template.");
        // Takes the address of WordFileTag_cls because the class does not exist yet; the handle is
        // filled after build below. "value" must keep its plain name, as Tag_serialize reads that
        // attribute.
        declared::init(c, {.signature = "(self, identifier: str, value: Any)",
                           .doc = ":param identifier: Name of the tag in the template.\n"
                                  ":param value: The value to place there; anything that JSON can encode.",
                           .base = WordFileComponent_cls,
                           .cls = &WordFileTag_cls,
                           .base_args = {"identifier"},
                           .unprefixed = {"value"}});
        c.def({"_serialize", "(self) -> dict", Tag_serialize});
        WordFileTag_cls = qx::keep(c.build());
    }
    {
        qx::Class c(m, "WordFileImage", py::make_tuple(WordFileComponent_cls));
        c.doc(
            "An image for a tag of the Word template.\n"
            "\n"
            "Without sizes the image keeps its own size; with one size the other is scaled with it; with both\n"
            "the aspect ratio may change.");
        // The stream is not stored; Image_store_file turns it into file_content after the base
        // constructor. Width and height keep their plain names for Image_serialize.
        declared::init(c, {.signature = "(self, file: BinaryIO, identifier: str, width: int = None, "
                                        "height: int = None)",
                           .doc = ":param file: The image as a binary stream.\n"
                                  ":param identifier: Name of the tag in the template.\n"
                                  ":param width: Width of the image in points.\n"
                                  ":param height: Height of the image in points.",
                           .base = WordFileComponent_cls,
                           .cls = &WordFileImage_cls,
                           .base_args = {"identifier"},
                           .unstored = {"file"},
                           .unprefixed = {"width", "height"},
                           .after_base = Image_store_file});
        // _get_file_content is static because it is called both on an image and, for the template,
        // on the class itself.
        c.def_class({"from_path", Image_from_path,
                     ":param file_path: Complete path including extension.\n"
                     ":param identifier: Name of the tag in the template.\n"
                     ":param width: Width of the image in points.\n"
                     ":param height: Height of the image in points."})
            .def_static({"_get_file_content", Image_get_file_content})
            .def({"_serialize", "(self) -> dict", Image_serialize});
        WordFileImage_cls = qx::keep(c.build());
    }
}

void init_rendering(qx::Module& m) {
    // The two underscored functions must be registered under exactly these names, since run_job
    // finds them through ns.
    qx::def(m, {"_create_fill_word_file_request_body", create_fill_word_file_request_body});
    qx::def(m, {"_call_fill_word_file_addon", call_fill_word_file_addon});
    qx::def(m, {"render_word_file", render_word_file,
                "Renders a Word template (.docx) with tags and images.\n"
                "\n"
                ".. code-block:: python\n"
                "\n"
                "    components = [\n"
                "        WordFileTag('x', 1),\n"
                "        WordFileImage.from_path('image.png', 'figure', width=300),\n"
                "    ]\n"
                "    with open('template.docx', 'rb') as template:\n"
                "        word_file = render_word_file(template, components)\n"
                "\n"
                ":param template: The Word template as a binary stream.\n"
                ":param components: The tags and images to place.\n"
                ":return: The rendered document."});
    {
        qx::Class c(m, "WordFileResult");
        c.doc("The rendered document of a :class:`WordFileTemplate`.")
            .def({"__init__", Result_init})
            .property({"file_content", "(self) -> bytes", Result_file_content, "The bytes of the rendered document."});
        // The class is not kept in a handle: Template_render looks it up by name in the module.
        c.build();
    }
    {
        qx::Class c(m, "WordFileTemplate");
        c.doc("A Word template and the components to render it with. Using :func:`render_word_file` is advised.")
            .def({"__init__", Template_init,
                  ":param file: The Word template as an in-memory byte stream.\n"
                  ":param components: The tags and images to place."})
            .def_class({"from_path", Template_from_path,
                        ":param file_path: Complete path including extension.\n"
                        ":param components: The tags and images to place."})
            .def({"render", "(self) -> WordFileResult", Template_render, "Renders the template with the components."})
            .property({"result", "(self) -> WordFileResult", Template_result, "The result of the last rendering."});
        c.build();
    }
}

}  // namespace

QX_MODULE(word, m) {
    ns.bind(m);

    // Imports: the standard library, the platform client, the runtime, the error types and the
    // identifier check.
    for (const char* name : {"base64", "json", "os"}) m.attr(name) = qx::import_module(name);
    // Must come before init_components, which takes ABC from the module.
    qx::import_from(m, "abc", {"ABC", "abstractmethod"});
    qx::import_from(m, "io", {"BytesIO"});
    qx::import_from(m, "typing", {"Any", "BinaryIO", "List", "Union"});
    qx::import_from(m, "quenyx.corvane", {"API"});
    qx::import_from(m, "quenyx.core", {"_post_on_addon_endpoint", "File"});
    qx::import_from(m, "quenyx.errors", {"WordFileError"});
    qx::import_from(m, "quenyx.utils", {"_validate_jinja_identifier"});

    // Definitions, in module order.
    init_components(m);  // WordFileComponent, WordFileTag, WordFileImage
    init_rendering(m);   // the job functions, render_word_file, WordFileResult, WordFileTemplate

    // Only these names come with a star import; the underscored helpers stay reachable as module
    // attributes.
    qx::set_all(m, {"render_word_file", "WordFileComponent", "WordFileImage", "WordFileResult", "WordFileTag",
                    "WordFileTemplate"});
}
