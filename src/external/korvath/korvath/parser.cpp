// OutputFileParser: result tables of the program's output XML, read as a stream in chunks by the
// table search of table_scan.h. `get_result` builds the result straight from the kept table when
// neither `_NS` nor one of the helpers is overridden; otherwise it goes through the helpers with
// a real element tree of the table.
#include "module.h"
#include "table_scan.h"

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include "qx_signatures.h"

namespace korvath {
namespace {

// Turns one named table of the output XML into a dictionary from block name to columns, each
// column a list with the values of its cells, row by row. search_of converts the Python arguments,
// scan runs a TableScan over the file, and the kept table goes either to results_of or, through
// element_tree, to the Python helpers. Both routes carry the same header and row rules, so a
// change to one needs its counterpart in the other. These handles are set by init_parser and
// compared on each get_result call to choose the route.
py::handle Parser_cls, Base_NS, Base_get_table, Base_to_dict, Base_tag;

// Stands for a parent that is not text, or a name with a lone surrogate: never equal to a name
// that expat reports.
constexpr std::string_view NEVER("\0", 1);

// What to look for, in two forms: `table` and `parent` are UTF-8 to match against the document,
// the `_text` pair is for error messages. When the table name is not a string, `table` stays empty
// and `table_is_text` tells the scan so.
struct Search {
    std::string table, parent;
    bool table_is_text;
    std::string table_text, parent_text;  // for messages
    bool has_parent;
};

Search search_of(py::handle table_name, py::handle parent) {
    Search s;
    s.table_is_text = PyUnicode_Check(table_name.ptr());
    // A string with a lone surrogate has no UTF-8 form. NEVER takes its place, a NUL character
    // that XML does not allow, so the search still runs and ends in the ordinary not-found error.
    if (s.table_is_text) s.table = qx::utf8_if(table_name).value_or(std::string(NEVER));
    s.table_text = qx::shown(table_name);
    // An empty string counts as no parent, just like None.
    s.has_parent = !parent.is_none() && qx::truthy(parent);
    if (s.has_parent) {
        s.parent =
            PyUnicode_Check(parent.ptr()) ? qx::utf8_if(parent).value_or(std::string(NEVER)) : std::string(NEVER);
        s.parent_text = qx::shown(parent);
    }
    return s;
}

// Reads `file` from its current position until the table is found; raises when it is not. With
// `start` (the position the document starts at, where the file is) the scanner reads it, with
// expat behind it; without, expat alone.
std::unique_ptr<TableScan> scan(py::handle file, const Search& s, bool with_text, py::handle start = py::handle()) {
    // In the branch with `start`, read_document calls this through its function argument when it
    // wants a handler. Each call replaces `t` with an empty TableScan, so nothing gathered by an
    // earlier handler is left in the result.
    auto make = [&] { return std::make_unique<TableScan>(s.table, s.table_is_text, s.parent, with_text); };
    std::unique_ptr<TableScan> t;
    qx::XmlCodecs codecs;
    qx::XmlOptions options{.text = with_text, .encodings = &codecs};
    // Tests whether a handle was passed, not its value: the Python integer 0 is a valid start.
    if (start) {
        read_document(file, options, codecs, start, [&]() -> qx::XmlHandler& {
            t = make();
            return *t;
        });
    } else {
        t = make();
        read_document(file, options, codecs, *t);
    }
    if (t->too_large())
        qx::raise_error(qx::errors::KorvathParsingError, "Table '" + s.table_text + "' is too large to be read");
    if (t->found()) return t;
    std::string message = "Cannot find table '" + s.table_text + "' in output XML";
    if (s.has_parent) message += " for parent '" + s.parent_text + "'";
    qx::raise_error(qx::errors::KorvathParsingError, message);
}

// "uri}local" as the element tree writes it: "{uri}local".
py::str et_name(const std::string& name) {
    // The position just shows whether there is a namespace: `u}obj` becomes `{u}obj`, while a
    // plain attribute name such as `h` stays as it is.
    size_t cut = name.rfind('}');
    if (cut == std::string::npos) return py::str(name);
    return py::str("{" + name);
}

py::object text_or_none(const TableScan& t, uint32_t off, uint32_t len) {
    if (len == 0) return py::none();
    return qx::steal(PyUnicode_DecodeUTF8(t.chars.data() + off, len, "strict"));
}

// Rebuilds the table as Python elements in one pass over `nodes`. This relies on a parent standing
// before its children and on the table's nodes running from result() to the end of the vector.
py::object element_tree(const TableScan& t) {
    py::object element = qx::lookup<"xml.etree.ElementTree">("Element");
    py::object sub = qx::lookup<"xml.etree.ElementTree">("SubElement");
    uint32_t first = t.result();
    std::vector<py::object> made;
    made.reserve(t.nodes.size() - first);
    for (uint32_t i = first; i < t.nodes.size(); ++i) {
        const XNode& n = t.nodes[i];
        py::dict attrib;
        for (uint32_t k = 0; k < n.attr_count; ++k) {
            const XAttr& a = t.attrs[n.attr_begin + k];
            qx::set_item(attrib, et_name(t.tags[a.name]),
                         qx::steal(PyUnicode_DecodeUTF8(t.chars.data() + a.off, a.len, "strict")));
        }
        // `made` starts at the table itself, so indices shift by `first`: with first = 3, a node
        // whose parent is 4 is attached to made[1].
        py::object e = i == first ? element(et_name(t.tags[n.tag]), attrib)
                                  : sub(made[n.parent - first], et_name(t.tags[n.tag]), attrib);
        if (n.text_len) e.attr(QX_NAME("text")) = text_or_none(t, n.text_off, n.text_len);
        // Text after the table's own end tag lies outside the table, so the root gets no tail.
        if (n.tail_len && i != first) e.attr(QX_NAME("tail")) = text_or_none(t, n.tail_off, n.tail_len);
        made.push_back(std::move(e));
    }
    return made.front();
}

[[noreturn]] void no_results(const Search& s) {
    qx::raise_error(qx::errors::KorvathParsingError, "No results were found in XML table '" + s.table_text + "'.");
}
[[noreturn]] void no_headers() {
    qx::raise_error(qx::errors::KorvathParsingError, "No result headers were found in the provided XML table.");
}

// The result dictionary, built from the kept table.
py::dict results_of(const TableScan& t, const std::string& uri, const Search& s) {
    // Names become integer ids once, so the loops compare numbers. A negative id means that the
    // name does not occur, which first_child and attr treat as absent. Attributes without a prefix
    // belong to no namespace, hence the bare `h`, `t` and `v`.
    int obj_tag = t.tag_id(uri + "}obj"), h_tag = t.tag_id(uri + "}h"), row_tag = t.tag_id(uri + "}row");
    int h_attr = t.tag_id("h"), t_attr = t.tag_id("t"), v_attr = t.tag_id("v");
    const auto& nodes = t.nodes;
    auto first_child = [&](uint32_t parent, int tag) -> uint32_t {
        if (tag < 0) return XNode::NONE;
        for (uint32_t c = nodes[parent].first; c != XNode::NONE; c = nodes[c].next)
            if (nodes[c].tag == static_cast<uint32_t>(tag)) return c;
        return XNode::NONE;
    };
    auto attr = [&](uint32_t node, int name) -> py::object {
        if (name < 0) return py::none();
        const XNode& n = nodes[node];
        for (uint32_t k = 0; k < n.attr_count; ++k) {
            const XAttr& a = t.attrs[n.attr_begin + k];
            if (a.name == static_cast<uint32_t>(name))
                return qx::steal(PyUnicode_DecodeUTF8(t.chars.data() + a.off, a.len, "strict"));
        }
        return py::none();
    };
    auto local = [&](uint32_t tag) { return std::string(t.local_name(tag)); };

    uint32_t obj = first_child(t.result(), obj_tag);
    if (obj == XNode::NONE) no_results(s);
    py::dict result;
    bool any = false;
    for (uint32_t block = nodes[obj].first; block != XNode::NONE; block = nodes[block].next) {
        any = true;
        uint32_t h = first_child(block, h_tag);
        if (h == XNode::NONE) no_headers();
        // Key map: header key (local name, h -> p) to its title; a later cell replaces a title.
        std::vector<std::string> keys;
        std::vector<py::object> titles;
        std::unordered_map<std::string, size_t> key_index;
        py::dict columns;
        for (uint32_t cell = nodes[h].first; cell != XNode::NONE; cell = nodes[cell].next) {
            std::string key = local(nodes[cell].tag);
            // Row cells are looked up by this altered name: header cell `h0` gets key `p0` and so
            // describes the row cells `p0`.
            for (char& ch : key)
                if (ch == 'h') ch = 'p';
            py::object title = attr(cell, t_attr);
            auto it = key_index.find(key);
            if (it == key_index.end()) {
                key_index.emplace(key, keys.size());
                keys.push_back(key);
                titles.push_back(title);
            } else {
                // The title replaced here keeps its entry in `columns`: two cells `h0` titled A
                // and then B leave A with an empty list, and the values go to B.
                titles[it->second] = title;
            }
            // Cells with the same title share one list, which then gets one value per key from
            // each row. With `h0` and `h1` both titled X, a row adds its `p0` and then its `p1` to
            // X.
            if (PyDict_SetDefault(columns.ptr(), title.ptr(), py::list().ptr()) == nullptr)
                throw py::error_already_set();
        }
        std::vector<py::object> lists;
        for (auto& title : titles) lists.push_back(qx::borrow(PyDict_GetItemWithError(columns.ptr(), title.ptr())));
        // Row cells by tag: the key index of the tag's local name (-1: not a header key).
        const long UNSEEN = -2;
        std::vector<long> by_tag(t.tags.size(), UNSEEN);
        std::vector<PyObject*> values(keys.size());
        std::vector<py::object> held;  // keeps the row's values alive
        for (uint32_t row = nodes[block].first; row != XNode::NONE; row = nodes[row].next) {
            if (row_tag < 0 || nodes[row].tag != static_cast<uint32_t>(row_tag)) continue;
            held.clear();
            // A header key with no cell in the row keeps None, so each key adds one entry per row
            // and columns stay aligned.
            for (auto& v : values) v = Py_None;
            std::string missing;
            bool has_missing = false;
            for (uint32_t cell = nodes[row].first; cell != XNode::NONE; cell = nodes[cell].next) {
                long& index = by_tag[nodes[cell].tag];
                if (index == UNSEEN) {
                    auto k = key_index.find(local(nodes[cell].tag));
                    index = k == key_index.end() ? -1 : static_cast<long>(k->second);
                }
                if (index < 0) {
                    if (!has_missing) missing = local(nodes[cell].tag), has_missing = true;
                    continue;
                }
                held.push_back(attr(cell, v_attr));
                // A repeated cell overwrites the earlier value. The raw pointer stays valid when
                // `held` grows, since it points to the Python object and not into the vector.
                values[index] = held.back().ptr();
            }
            for (size_t i = 0; i < keys.size(); ++i)
                if (PyList_Append(lists[i].ptr(), values[i]) < 0) throw py::error_already_set();
            // A row cell without a header is an error: `p9` with no `h9` raises KeyError('p9'). It
            // names the first such cell and comes after the appends, as in
            // Parser_result_element_to_dict.
            if (has_missing) {
                PyErr_SetObject(PyExc_KeyError, py::str(missing).ptr());
                throw py::error_already_set();
            }
        }
        py::object name = attr(block, h_attr);
        if (name.is_none()) name = py::str(local(nodes[block].tag));
        // Two blocks with the same name end up as one entry, holding the columns of the later
        // block.
        qx::set_item(result, name, columns);
    }
    if (!any) no_results(s);
    return result;
}

// Tells by identity whether `cls` still has the base implementation. A class method gives a new
// bound object at each access, so its `__func__` is compared; that also matches for a subclass
// that merely inherits it. A replacement without `__func__` counts as different.
bool same_function(py::handle cls, const qx::Name& name, py::handle base, bool bound) {
    py::object f = cls.attr(name);
    if (bound) {
        if (!py::hasattr(f, QX_NAME("__func__"))) return false;
        f = f.attr(QX_NAME("__func__"));
    }
    return f.ptr() == base.ptr();
}

QX_SIGNATURE(ParserGetResultParams, "(cls, file: BinaryIO, table_name: str, *, parent: str = None) -> Dict[str, dict]");
py::object Parser_get_result(const ParserGetResultParams& p) {
    py::handle cls = p.cls, file = p.file;
    py::object position = file.attr(QX_NAME("tell"))();
    file.attr(QX_NAME("seek"))(0);
    // A failed call leaves the stream where it was; a seek back that fails is tried once more, quietly.
    auto seek_back = [&] { file.attr(QX_NAME("seek"))(position); };
    return qx::on_error(seek_back, [&] {
        Search s = search_of(p.table_name, p.parent);
        py::object ns_map = cls.attr(QX_NAME("_NS"));
        // Identity notices a replaced `_NS` but not one edited in place, so the uri below has to
        // come from the map and not from NAMESPACE.
        bool fused = ns_map.ptr() == Base_NS.ptr() &&
                     same_function(cls, QX_NAME("_get_table_element"), Base_get_table, true) &&
                     same_function(cls, QX_NAME("_result_element_to_dict"), Base_to_dict, true) &&
                     same_function(cls, QX_NAME("_tag_without_ns"), Base_tag, false);
        py::dict result;
        if (fused) {
            std::string uri = qx::str(ns_map[QX_NAME("korvath")]);
            // Position 0 matches the seek above and lets the scanner read. Text is left out
            // because results_of uses tags and attributes alone.
            auto t = scan(file, s, false, py::int_(0));
            result = results_of(*t, uri, s);
        } else {
            py::object table = cls.attr(QX_NAME("_get_table_element"))(file, p.table_name, p.parent);
            py::object obj = table.attr(QX_NAME("find"))("korvath:obj", ns_map);
            if (obj.is_none()) no_results(s);
            bool any = false;
            for (py::handle block : obj) {
                any = true;
                py::object columns = cls.attr(QX_NAME("_result_element_to_dict"))(block);
                py::object name = block.attr(QX_NAME("get"))(QX_NAME("h"));
                if (name.is_none()) name = cls.attr(QX_NAME("_tag_without_ns"))(block);
                qx::set_item(result, name, columns);
            }
            if (!any) no_results(s);
        }
        seek_back();
        return result;
    });
}

QX_SIGNATURE(ParserGetTableElementParams, "(cls, file: BinaryIO, table_name: str, parent: str = None) -> ET.Element");
py::object Parser_get_table_element(const ParserGetTableElementParams& p) {
    Search s = search_of(p.table_name, p.parent);
    // Reads on from the current position and does not restore it; get_result does the rewind and
    // the return. Text is kept here for the element tree.
    auto t = scan(p.file, s, true);
    return element_tree(*t);
}

QX_SIGNATURE(ParserElementParams, "(cls, element: ET.Element) -> Dict[str, list]");
py::object Parser_result_element_to_dict(const ParserElementParams& p) {
    py::handle cls = p.cls, element = p.element;
    py::object ns_map = cls.attr(QX_NAME("_NS"));
    py::object h = element.attr(QX_NAME("find"))("korvath:h", ns_map);
    if (h.is_none()) no_headers();
    py::object tag_without_ns = cls.attr(QX_NAME("_tag_without_ns"));
    py::dict key_map, columns;
    for (py::handle cell : h) {
        py::object key = tag_without_ns(cell).attr(QX_NAME("replace"))("h", "p");
        qx::set_item(key_map, key, cell.attr(QX_NAME("get"))(QX_NAME("t")));
    }
    for (py::handle cell : h) {
        py::object title = cell.attr(QX_NAME("get"))(QX_NAME("t"));
        if (PyDict_SetDefault(columns.ptr(), title.ptr(), py::list().ptr()) == nullptr) throw py::error_already_set();
    }
    for (py::handle row : element.attr(QX_NAME("findall"))("korvath:row", ns_map)) {
        // The header keys go in first, with None, so a row gives each of them an entry. A cell
        // unknown to the header lands after them and fails at the key_map lookup with KeyError.
        py::dict values = qx::steal(PyDict_New());
        for (auto k : key_map) qx::set_item(values, k.first, py::none());
        for (py::handle cell : row) qx::set_item(values, tag_without_ns(cell), cell.attr(QX_NAME("get"))(QX_NAME("v")));
        for (auto item : values) {
            py::object title = key_map[item.first];
            // pybind11 takes a new reference to an existing list rather than a copy, so the append
            // reaches the list in `columns`.
            py::list(columns[title]).append(item.second);
        }
    }
    return columns;
}

QX_SIGNATURE(ParserTagParams, "(elem: ET.Element) -> str");
py::object Parser_tag_without_ns(const ParserTagParams& p) {
    // `{u}obj` splits into `{u`, `}` and `obj`; a tag without a brace gives two empty strings and
    // the tag, so item 2 is the local name in both cases.
    return p.elem.attr(QX_NAME("tag")).attr(QX_NAME("rpartition"))("}")[py::int_(2)];
}

const char* const PARSER_DOC =
    "Helper class to extract results from a KORVATH output file (.xml).\n"
    "\n"
    "Example using BytesIO:\n"
    "\n"
    ".. code-block:: python\n"
    "\n"
    "    xml_output_file = korvath_analysis.get_xml_output_file()\n"
    "    result = OutputFileParser.get_result(xml_output_file, 'Reactions')\n"
    "    result = OutputFileParser.get_result(xml_output_file, '2D internal forces', parent='Result classes - UGT')\n"
    "\n"
    "Example using File:\n"
    "\n"
    ".. code-block:: python\n"
    "\n"
    "    xml_output_file = korvath_analysis.get_xml_output_file(as_file=True)\n"
    "    with xml_output_file.open_binary() as f:\n"
    "        result = OutputFileParser.get_result(f, 'Reactions')\n"
    "        result = OutputFileParser.get_result(f, '2D internal forces', parent='Result classes - UGT')\n";

const char* const GET_RESULT_DOC =
    "Extract a result table from a KORVATH output file (.xml).\n"
    "\n"
    ":param file: KORVATH output file\n"
    ":param table_name: name of the table to extract the results from\n"
    ":param parent: name of the parent, e.g. a result class, when the I/O document is laid out with indenting\n";

}  // namespace

void init_parser(qx::Module& m) {
    py::dict ns_map;
    ns_map["korvath"] = py::str(NAMESPACE);
    qx::Class c(m, "OutputFileParser");
    c.doc(PARSER_DOC)
        .attr("_NS", ns_map)
        .def_class({"get_result", Parser_get_result, GET_RESULT_DOC})
        .def_class({"_get_table_element", Parser_get_table_element})
        .def_class({"_result_element_to_dict", Parser_result_element_to_dict})
        .def_static({"_tag_without_ns", Parser_tag_without_ns});
    Parser_cls = qx::keep(c.build());
    Base_NS = qx::keep(ns_map);
    Base_get_table = qx::keep(Parser_cls.attr(QX_NAME("_get_table_element")).attr(QX_NAME("__func__")));
    Base_to_dict = qx::keep(Parser_cls.attr(QX_NAME("_result_element_to_dict")).attr(QX_NAME("__func__")));
    // A static method comes back as the function itself, so there is no `__func__` to unwrap, in
    // line with `bound` being false for it in get_result.
    Base_tag = qx::keep(Parser_cls.attr(QX_NAME("_tag_without_ns")));
}

}  // namespace korvath
