// HexmoorResult: a file of the Hexmoor cloud store in the vendor's hosted viewer, served as a web page.
#include "module.h"

namespace views {
namespace {

// Has no trailing slash, since both places in the page that use it continue with one.
const char* const VIEWER_HOST = "https://developer.api.hexmoor.com";

// The page; @TOKEN@ and @DOCUMENT@ are replaced by script string literals.
const char* const PAGE_HEAD = R"(<!DOCTYPE html>
<html>
<head>
  <meta charset="utf-8">
  <title>Hexmoor Viewer</title>
  <link rel="stylesheet" type="text/css" href="@HOST@/modelderivative/v2/viewers/7.*/style.min.css">
  <script src="@HOST@/modelderivative/v2/viewers/7.*/viewer3D.min.js"></script>
  <style>
    body { margin: 0; }
    #hexmoorViewerDiv { width: 100%; height: 100%; position: absolute; }
  </style>
</head>
<body>
  <div id="hexmoorViewerDiv"></div>
  <script>
    const accessToken = @TOKEN@;
    const documentId = @DOCUMENT@;
    const ERROR_MESSAGES = {
      1: 'Unknown failure occurred',
      2: 'Bad data - corrupted or malformed file',
      3: 'Network failure - check internet connection',
      4: 'Access denied - check permissions',
      5: 'File not found - incorrect URN or deleted file',
      6: 'Server error - try again later',
      7: 'Network error - unexpected response',
      8: 'WebGL not supported - update browser',
      9: 'No viewable content in document',
      10: 'WebGL disabled - enable in browser settings',
      11: 'Empty model - no geometry found',
      12: 'Collaboration server error',
    };

    function showError(code, msg = '') {
      const error = ERROR_MESSAGES[code] || 'Unknown error';
      const box = document.createElement('div');
      box.setAttribute('style', 'padding: 20px; font-family: monospace;');
      box.appendChild(document.createTextNode(`Error ${code}: ${error}`));
      if (msg) {
        box.appendChild(document.createElement('br'));
        box.appendChild(document.createTextNode(`Details: ${msg}`));
      }
      document.getElementById('hexmoorViewerDiv').replaceChildren(box);
    }

    console.log('Viewer script loaded:', typeof Hexmoor);
    console.log('Document ID:', documentId.substring(0, 40) + '\u2026');
    console.log('Token length:', accessToken.length, 'chars');

    Hexmoor.Viewing.Initializer({ env: 'HexmoorProduction', accessToken }, () => {
      Hexmoor.Viewing.Document.load(documentId, onDocumentLoadSuccess, onDocumentLoadFailure);
    });

    function onDocumentLoadSuccess(doc) {
      const viewable = doc.getRoot().getDefaultGeometry();
      const viewer = new Hexmoor.Viewing.GuiViewer3D(document.getElementById('hexmoorViewerDiv'));
      viewer.start();
      viewer.loadDocumentNode(doc, viewable, { keepCurrentModels: true })
        .then(() => console.log('Model loaded'))
        .catch((e) => {
          console.error('loadDocumentNode error:', e);
          showError(1, e.message);
        });
    }

    function onDocumentLoadFailure(code, msg) {
      console.error('Document load failure:', code, msg);
      showError(code, msg);
    }
  </script>
</body>
</html>
)";

// Replaces from left to right and resumes behind the inserted text, so a replacement that contains
// the search text is not expanded again: 'a' to 'aa' turns 'ba' into 'baa' and stops. from must
// not be empty, because an empty text matches at every position and the loop would not end.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size()))
        s.replace(i, from.size(), to);
}

// JSON text of a string that no HTML parser ends a script in: <, > and & escaped (U+2028 and
// U+2029 are escaped by the ASCII-only JSON text already).
std::string script_string(py::handle text) {
    // dumps supplies the surrounding quotes and escapes quotes and backslashes, which is why the
    // placeholders in the page stand without quotes of their own.
    std::string json = qx::str(qx::lookup<"json">("dumps")(text));
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        else
            out += c;
    }
    return out;
}

// Filled by init_hexmoor_result and read by the constructor, so it is null until the class is
// registered.
py::handle HexmoorResult_cls;

QX_SIGNATURE(HexmoorResultInitParams, "(self, hexmoor_file: Union[HexmoorFile, str], *, access_token: str) -> None");
// Only stores its arguments; the version lookup and the building of the page wait until
// _sub_results is read.
py::object HexmoorResult_init(const HexmoorResultInitParams& p) {
    init_version(HexmoorResult_cls, p.self);
    p.self.attr(QX_NAME("_hexmoor_file")) = p.hexmoor_file;
    p.self.attr(QX_NAME("_access_token")) = p.access_token;
    return {};
}

// Turns the file into a document id, writes id and token into the page, and returns that page as a
// web part. Serialization then treats it like any other html File and uploads it.
py::object HexmoorResult_sub_results(const qx::Self& p) {
    py::handle self = p.self;
    py::object file = self.attr(QX_NAME("_hexmoor_file")), token = self.attr(QX_NAME("_access_token"));
    // A HexmoorFile is resolved to its latest version with the token. Anything else is taken to be
    // the URN itself, and so has to offer encode as a str does.
    py::object urn = py::isinstance(file, ns[QX_NAME("HexmoorFile")])
                         ? file.attr(QX_NAME("get_latest_version"))(token).attr(QX_NAME("urn"))
                         : file;
    // The URL-safe alphabet uses - and _ in place of + and /. The encoder works on bytes, hence
    // the encode before it and the decode after it.
    py::object encoded = qx::lookup<"base64">("urlsafe_b64encode")(urn.attr(QX_NAME("encode"))("utf-8"));
    // The = padding is stripped and the prefix added: 'abcd' encodes to 'YWJjZA==' and ends up as
    // 'urn:YWJjZA'.
    py::object document = py::str("urn:") + encoded.attr(QX_NAME("decode"))().attr(QX_NAME("rstrip"))("=");
    // Copies the template, so each call fills in fresh placeholders. In the browser the script
    // initializes the viewer with the token, loads the document id and shows the default geometry;
    // a failed load replaces the content of the viewer element with an error text.
    std::string page = PAGE_HEAD;
    replace_all(page, "@HOST@", VIEWER_HOST);
    // py::str makes text of the token first, so that dumps yields a string literal even if the
    // token is some other type.
    replace_all(page, "@TOKEN@", script_string(py::str(token)));
    replace_all(page, "@DOCUMENT@", script_string(document));
    py::dict kwargs;
    // Only html is passed, so url stays None and WebSubResult_serialize takes the upload branch.
    qx::set_item(kwargs, QX_NAME("html"), ns[QX_NAME("File")].attr(QX_NAME("from_data"))(py::str(page)));
    return one(ns[QX_NAME("_WebSubResult")](**kwargs));
}

}  // namespace

// The view type name is 'web', the same as for WebResult, because what is delivered is an ordinary
// web part.
void init_hexmoor_result(qx::Module& m) {
    qx::Class c(m, "HexmoorResult", py::make_tuple(ns[QX_NAME("_ViewResult")]));
    c.doc("::version(v14.25.0)\n\nContainer with the Hexmoor cloud storage file that is to be shown in a HexmoorView.")
        .attr("_view_type_name", py::str("web"))
        .def({"__init__", HexmoorResult_init,
              ":param hexmoor_file: the Hexmoor file to show; may also be given directly as the URN (unique resource\n"
              "    name) of a versioned file in the Hexmoor cloud store.\n"
              ":param access_token: Hexmoor cloud storage token with which the file is accessed.\n"})
        .property({"_sub_results", "(self) -> List[_SubResult]", HexmoorResult_sub_results});
    // Has to run before the first instance is made, since HexmoorResult_init hands this handle to
    // init_version.
    HexmoorResult_cls = qx::keep(c.build());
}

}  // namespace views
