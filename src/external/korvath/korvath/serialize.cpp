// The model document of Model._serialize and its input generation through the add-on job.
#include "model.h"

namespace korvath {
namespace {

// json's `default`: an object's `_serialize()`.
py::handle hook() { return QX_ONCE(qx::lookup<"operator">("methodcaller")("_serialize")); }

// The concrete materials of `materials` whose `ec_part` is Concrete.ECPart.GENERAL (`general`), else
// those of BRIDGES, in order. One of neither part is refused: dropping the update silently would
// post a model that differs from the one built.
py::list concrete_of(py::handle materials, bool general) {
    py::object parts = ns[QX_NAME("Concrete")].attr(QX_NAME("ECPart"));
    py::object general_part = parts.attr(QX_NAME("GENERAL")), bridges_part = parts.attr(QX_NAME("BRIDGES"));
    py::list picked;
    for (py::handle concrete : materials) {
        py::object p = concrete.attr(QX_NAME("ec_part"));
        // Both comparisons run for either value of `general`, so a material of neither part is
        // refused whichever list is asked for. Parts GENERAL, BRIDGES, GENERAL give the first and
        // third material with `general` true and the second with it false.
        if (qx::equal(p, general_part)) {
            if (general) picked.append(concrete);
        } else if (qx::equal(p, bridges_part)) {
            if (!general) picked.append(concrete);
        } else {
            qx::raise(PyExc_ValueError, "Concrete material " + qx::repr(concrete.attr(QX_NAME("name"))) +
                                            " has ec_part " + qx::repr(p) +
                                            ", which is neither Concrete.ECPart.GENERAL nor Concrete.ECPart.BRIDGES");
        }
    }
    return picked;
}

// The cross-sections of `sections` that are (or are not) NumericalCrossSection objects, in order.
py::list sections_of(py::handle sections, bool numerical) {
    // isinstance counts subclasses too. A section is picked for one value of `numerical` or the
    // other, so the two calls together lose none.
    py::object kind = ns[QX_NAME("NumericalCrossSection")];
    py::list picked;
    for (py::handle section : sections)
        if (py::isinstance(section, kind) == numerical) picked.append(section);
    return picked;
}

}  // namespace

py::object Model_serialize(const qx::Self& in) {
    py::handle self = in.self;
    py::dict doc;
    for (const DocumentKey& k : document_keys()) {
        py::object value = self.attr(k.source);
        switch (k.take) {
            case Take::General:
            case Take::Bridges:
                value = concrete_of(value, k.take == Take::General);
                break;
            case Take::Others:
            case Take::Numerical:
                value = sections_of(value, k.take == Take::Numerical);
                break;
            // These values stay the model's own objects, not copies; the round trip through text
            // below detaches the result from them.
            case Take::List:
            case Take::Value:
                break;
        }
        qx::set_item(doc, k.key, value);
    }
    // json calls the hook for objects it cannot encode and then encodes what `_serialize()`
    // returned, so nested objects are handled the same way. An object without that method raises
    // AttributeError.
    py::object text = qx::lookup<"json">("dumps")(doc, py::arg("default") = hook());
    // Loading the text again yields plain dicts, lists and scalars; tuples come back as lists, and
    // a key such as 1 as the string "1".
    return qx::lookup<"json">("loads")(text);
}

py::object Model_generate_xml_input(const ModelGenerateXmlInputParams& p) {
    // Called as a Python attribute, so an override of `_serialize` in a subclass takes effect.
    py::object doc = p.self.attr(QX_NAME("_serialize"))();
    // The chain is JSON, UTF-8, gzip, base64; the last step turns the compressed bytes into an
    // ASCII string for the request body. The in-memory branch at the end undoes base64 first and
    // then gzip on the two results.
    py::bytes raw = qx::lookup<"json">("dumps")(doc).attr(QX_NAME("encode"))("utf-8");
    py::object compressed = qx::lookup<"gzip">("compress")(raw);
    py::object encoded = qx::lookup<"base64">("b64encode")(compressed).attr(QX_NAME("decode"))("utf-8");
    py::dict body;
    qx::set_item(body, QX_NAME("input"), encoded);
    py::object post = qx::lookup<"quenyx.core">("_post_on_addon_endpoint");
    py::object result;
    try {
        result = post("fillkorvathtemplate/v10/jobs/", body, py::arg("timeout") = 60);
    } catch (py::error_already_set& e) {
        // An InternalError becomes a plain Exception with the original as its cause; other errors
        // pass through unchanged.
        if (!e.matches(qx::error_type(qx::errors::InternalError))) throw;
        qx::raise_from(PyExc_Exception, "Input file could not be generated, please check your model", e);
    }
    py::object streamed = ns[QX_NAME("_StreamedDict")].attr(QX_NAME("from_dict"))(result);
    if (qx::truthy(p.as_file)) {
        py::object input = streamed.attr(QX_NAME("get_value_as_file"))("input_file", py::arg("decompress") = true);
        py::object def = streamed.attr(QX_NAME("get_value_as_file"))("def_file", py::arg("decompress") = true);
        // Both values are fetched before either is checked; if both are falsy, the error is about
        // the input file.
        if (!qx::truthy(input)) qx::raise(PyExc_ValueError, "Could not generate xml input file");
        if (!qx::truthy(def)) qx::raise(PyExc_ValueError, "Could not generate def-file");
        return py::make_tuple(input, def);
    }
    py::object b64decode = qx::lookup<"base64">("b64decode"), decompress = qx::lookup<"gzip">("decompress");
    py::object input = decompress(b64decode(streamed[QX_NAME("input_file")]));
    py::object def = decompress(b64decode(streamed[QX_NAME("def_file")]));
    py::object bytes_io = ns[QX_NAME("BytesIO")];
    return py::make_tuple(bytes_io(input), bytes_io(def));
}

}  // namespace korvath
