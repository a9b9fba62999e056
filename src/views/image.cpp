// Image results: ImageResult, ImageAndDataResult and their image part.
#include "module.h"

#include <cstring>

namespace views {
namespace {

// ---- SVG detection ------------------------------------------------------------------------
// Decides, in one pass, what the pattern
//     (?:<\?xml\b[^>]*>[^<]*)?(?:<!--.*?-->[^<]*)*(?:<svg|<!DOCTYPE svg)\b
// decides when matched (DOTALL) at the start of the Latin-1 text of the bytes. A comment may end at
// any later "-->" (the pattern backtracks into the lazy `.*?`), so after a first comment every
// "-->" that follows is a possible end; the text after it up to the next "<" is skipped.

struct WordTable {
    // Indexed by byte value, which in Latin-1 is also the code point. An entry is true where
    // Python's "\w" matches that character, so a "\b" can be decided without calling Python.
    bool word[256];
};

bool boundary_after(const WordTable& t, const unsigned char* s, size_t n, size_t i) {
    // after a word character: a boundary when the next one is no word character, or at the end
    return i >= n || !t.word[s[i]];
}

// The length test comes before memcmp, so a tail shorter than `what`, or i == n, gives false and
// nothing past the buffer is read.
bool starts(const unsigned char* s, size_t n, size_t i, const char* what) {
    size_t k = std::strlen(what);
    return i + k <= n && std::memcmp(s + i, what, k) == 0;
}

bool svg_at(const WordTable& t, const unsigned char* s, size_t n, size_t i) {
    // 4 and 13 are the lengths of the two literals, so the boundary test looks at the byte right
    // after them: "<svg>" passes, "<svgfoo" does not, and a text that ends in "<svg" passes.
    if (starts(s, n, i, "<svg")) return boundary_after(t, s, n, i + 4);
    if (starts(s, n, i, "<!DOCTYPE svg")) return boundary_after(t, s, n, i + 13);
    return false;
}

// Gives n when no "<" is left. svg_at finds nothing at n, so callers need no separate case for
// that.
size_t next_lt(const unsigned char* s, size_t n, size_t i) {
    const void* p = i < n ? std::memchr(s + i, '<', n - i) : nullptr;
    return p ? static_cast<const unsigned char*>(p) - s : n;
}

bool looks_like_svg(const WordTable& t, const unsigned char* s, size_t n) {
    size_t q = 0;
    if (starts(s, n, 0, "<?xml") && boundary_after(t, s, n, 5)) {
        // starts() has shown that n >= 5, so n - 5 cannot wrap around.
        const void* gt = std::memchr(s + 5, '>', n - 5);
        if (gt) q = next_lt(s, n, static_cast<const unsigned char*>(gt) - s + 1);
        // without a ">" the declaration is not taken, and the text starts with "<?xml"
    }
    if (svg_at(t, s, n, q)) return true;
    if (!starts(s, n, q, "<!--")) return false;
    const size_t unknown = static_cast<size_t>(-1);
    size_t after = unknown;  // the first "<" after the last end looked at (moves forward only)
    // The search begins behind the opening "<!--", whose dashes must not count towards an end:
    // "<!-->" alone is not a closed comment. In "<!--a--><svg>" with q = 0 the end is found at j =
    // 5, `after` becomes 8 and svg_at succeeds there.
    for (size_t j = q + 4; j + 3 <= n; ++j) {
        if (s[j] != '-' || s[j + 1] != '-' || s[j + 2] != '>') continue;
        // An `after` at or beyond j + 3 is still the first "<" from there on, so it is reused.
        // Each stretch is thus searched once, and the scan stays linear even with many "-->" and
        // few "<".
        if (after == unknown || after < j + 3) after = next_lt(s, n, j + 3);
        if (svg_at(t, s, n, after)) return true;
    }
    return false;
}

// Built on the first call by asking Python's re about each of the 256 characters, so the answers
// are those of "\w" on str: 0xE9 (e with acute accent) is a word character. Building it calls
// Python, so the caller must hold the GIL.
const WordTable& word_table() {
    static constinit qx::Once<WordTable> table;
    return table.get([] {
        WordTable t;
        py::object match = qx::lookup<"re">("compile")("\\w").attr(QX_NAME("match"));
        for (int b = 0; b < 256; ++b) {
            char32_t c = static_cast<char32_t>(b);
            py::str ch = qx::steal(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, &c, 1));
            t.word[b] = !match(ch).is_none();
        }
        return t;
    });
}

// ---- _ImageSubResult ----------------------------------------------------------------------

QX_SIGNATURE(ImageSubResultInitParams, "(self, image: File, image_type: Optional[str]) -> None");
py::object ImageSubResult_init(const ImageSubResultInitParams& p) {
    p.self.attr(QX_NAME("image")) = p.image;
    p.self.attr(QX_NAME("_image_type")) = p.image_type;
    return {};
}

// The file type guesser is asked first, and the content is scanned for SVG only when it knows no
// answer. The resulting short name must then be supported and, if the part carries an expected
// type, equal to it. Every failure is a TypeError.
py::object ImageSubResult_validate_type(const qx::Self& p) {
    py::handle self = p.self;
    py::object kind = with_open(self.attr(QX_NAME("image")), [&](py::handle stream) -> py::object {
        py::object guessed = ns[QX_NAME("filetype")].attr(QX_NAME("guess"))(stream);
        if (!guessed.is_none()) {
            // "image/jpeg" splits into "image" and "jpeg", and the second part is the type. A mime
            // without "/" gives None and ends in the "could not determine" error.
            py::list parts = guessed.attr(QX_NAME("mime")).attr(QX_NAME("split"))("/");
            return PyList_GET_SIZE(parts.ptr()) > 1 ? py::object(parts[1]) : py::none();
        }
        py::object content = stream.attr(QX_NAME("read"))();
        // Owns a reference to the bytes object, so `data` stays valid while other threads run
        // during the scan.
        py::bytes held(content);
        char* data;
        Py_ssize_t size;
        if (PyBytes_AsStringAndSize(held.ptr(), &data, &size) < 0) throw py::error_already_set();
        // Fetched before the GIL is released, since the first call runs Python code.
        const WordTable& table = word_table();
        bool svg;
        {
            // The scan reads only raw bytes and the table, no Python object. The inner block takes
            // the GIL back before the result string is created.
            py::gil_scoped_release release;
            svg = looks_like_svg(table, reinterpret_cast<const unsigned char*>(data), static_cast<size_t>(size));
        }
        return svg ? py::object(py::str("svg")) : py::none();
    });
    if (kind.is_none()) qx::raise(PyExc_TypeError, "Could not determine the image type.");
    static const char* const SUPPORTED[] = {"svg", "jpeg", "png", "gif"};
    bool supported = false;
    for (const char* s : SUPPORTED) supported = supported || kind.equal(py::str(s));
    // The guesser also knows types that are not images: "application/pdf" gives "pdf" and is
    // refused here.
    if (!supported)
        qx::raise(PyExc_TypeError, "Image type '" + qx::shown(kind) +
                                       "' is not one of the supported types ('svg', 'jpeg', 'png', 'gif').");
    py::object expected = self.attr(QX_NAME("_image_type"));
    // An expected type of None or "" means that any supported type will do.
    if (truthy(expected) && !kind.equal(expected))
        qx::raise(PyExc_TypeError,
                  "Expected image of type '" + qx::shown(expected) + "', but got '" + qx::shown(kind) + "' instead.");
    return kind;
}

// Validation runs first, so an unsupported image raises before its content is encoded. It is
// called as an attribute of self, which lets a subclass replace it.
py::object ImageSubResult_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::object kind = self.attr(QX_NAME("_validate_type"))();
    py::object encoded =
        qx::lookup<"base64">("b64encode")(self.attr(QX_NAME("image")).attr(QX_NAME("getvalue_binary"))());
    py::dict out;
    qx::set_item(out, QX_NAME("type"), kind);
    qx::set_item(out, QX_NAME("data"), encoded.attr(QX_NAME("decode"))("ASCII"));
    return out;
}

QX_SIGNATURE(ImageSubResultDeserializeParams, "(data: dict, *, api: '_API', workspace_id: int) -> Any");
// Changes the given dict in place: the base64 text under "data" becomes a File, "type" stays, and
// the same dict is returned. `api` and `workspace_id` are accepted but not read.
py::object ImageSubResult_deserialize(const ImageSubResultDeserializeParams& p) {
    py::handle data = p.data;
    py::object raw = qx::lookup<"base64">("b64decode")(data[QX_NAME("data")].attr(QX_NAME("encode"))("ASCII"));
    qx::set_item(data, QX_NAME("data"), ns[QX_NAME("File")].attr(QX_NAME("from_data"))(raw));
    return qx::borrow(p.data);
}

// ---- results ------------------------------------------------------------------------------

py::object image_part(py::handle self) {
    // A StringIO or BytesIO is turned into a File from getvalue(), which gives the whole content
    // wherever the stream's position is. The result's own `image` attribute is left as it was. No
    // expected type is passed on, so the type comes from the content alone.
    py::object image = self.attr(QX_NAME("image"));
    if (py::isinstance(image, ns[QX_NAME("StringIO")]) || py::isinstance(image, ns[QX_NAME("BytesIO")]))
        image = ns[QX_NAME("File")].attr(QX_NAME("from_data"))(image.attr(QX_NAME("getvalue"))());
    return ns[QX_NAME("_ImageSubResult")](image, py::none());
}

// Set when init_image_results builds the classes. The constructors pass these to init_version
// rather than type(self), which may be a subclass.
py::handle ImageResult_cls, ImageAndDataResult_cls;

QX_SIGNATURE(ImageResultInitParams, "(self, image: Union[StringIO, BytesIO, File]) -> None");
py::object ImageResult_init(const ImageResultInitParams& p) {
    init_version(ImageResult_cls, p.self);
    p.self.attr(QX_NAME("image")) = p.image;
    return {};
}

QX_SIGNATURE(ImageAndDataResultInitParams, "(self, image: Union[StringIO, BytesIO, File], data: DataGroup) -> None");
py::object ImageAndDataResult_init(const ImageAndDataResultInitParams& p) {
    init_version(ImageAndDataResult_cls, p.self);
    p.self.attr(QX_NAME("image")) = p.image;
    p.self.attr(QX_NAME("data")) = p.data;
    return {};
}

QX_SIGNATURE(ImageResultFromPathParams, "(cls, file_path: Union[str, bytes, os.PathLike]) -> 'ImageResult'");
py::object ImageResult_from_path(const ImageResultFromPathParams& p) {
    // Calling `cls` makes a subclass get an instance of itself.
    return p.cls(ns[QX_NAME("File")].attr(QX_NAME("from_path"))(p.file_path));
}

// The part is made anew on each access, so an `image` assigned after construction is the one that
// is used.
py::object ImageResult_sub_results(const qx::Self& p) { return one(image_part(p.self)); }

py::object ImageAndDataResult_sub_results(const qx::Self& p) { return with_data(image_part(p.self), p.self); }

}  // namespace

void init_image_sub_result(qx::Module& m) {
    // `_SubResult` is looked up here, so it must be in `ns` before this runs.
    qx::Class c(m, "_ImageSubResult", py::make_tuple(ns[QX_NAME("_SubResult")]));
    c.attr("_type", py::str("image"))
        .def({"__init__", ImageSubResult_init})
        .def({"_serialize", "(self) -> dict", ImageSubResult_serialize})
        .def({"_validate_type", "(self) -> str", ImageSubResult_validate_type,
              "Validates the inputted image type. Binary image types are checked with the file type guesser, SVG\n"
              "images by regular expression."})
        .def_static({"_deserialize", ImageSubResult_deserialize});
    c.build();
}

void init_image_results(qx::Module& m) {
    py::object base = ns[QX_NAME("_ViewResult")];
    qx::Class r(m, "ImageResult", py::make_tuple(base));
    r.attr("_view_type_name", py::str("image"))
        .def({"__init__", ImageResult_init,
              "::version(v13.7.0)\n\nImage to be visualized in an ImageView.\n\n"
              "Supported image types are 'svg', 'jpeg', 'png', 'gif'.\n\n:param image: image file.\n"})
        .def_class({"from_path", ImageResult_from_path,
                    "Use file path to construct the image result.\n\n:param file_path: Path to the image.\n"})
        .property({"_sub_results", "(self) -> List[_SubResult]", ImageResult_sub_results});
    // The constructor reads this handle, so it has to be set before the first instance is made.
    ImageResult_cls = qx::keep(r.build());

    qx::Class d(m, "ImageAndDataResult", py::make_tuple(base));
    d.attr("_view_type_name", py::str("image_and_data"))
        .def({"__init__", ImageAndDataResult_init,
              "::version(v13.7.0)\n\nContainer with the image and result data that should be visualized in a "
              "ImageAndDataView.\n\nSupported image types are 'svg', 'jpeg', 'png', 'gif'.\n\n"
              ":param image: image file.\n:param data: Result data.\n"})
        .property("_sub_results", ImageAndDataResult_sub_results);
    ImageAndDataResult_cls = qx::keep(d.build());
}

}  // namespace views
