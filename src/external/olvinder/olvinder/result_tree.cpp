// The element tree of the Olvinder result document, its paths and the eight check readers.
#include "result_tree.h"

#include <pybind11/pybind11.h>  // py::class_ / py::cpp_function

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace olvinder {

// ---- building ------------------------------------------------------------------------------

const std::string* Tags::intern(const char* name) {
    auto it = index.find(std::string_view(name));
    if (it != index.end()) return it->second;
    names.emplace_back(name);
    const std::string* kept = &names.back();
    index.emplace(std::string_view(*kept), kept);
    return kept;
}

namespace {

// The value of `int(text)` when the text is a plain decimal integer (ASCII blanks around it, an
// optional sign, up to 18 digits); false for anything else.
bool plain_int(const std::string& text, long long& value) {
    size_t i = 0, n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    while (n > i && std::isspace(static_cast<unsigned char>(text[n - 1]))) --n;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == n || n - i > 18) return false;
    long long v = 0;
    for (; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

}  // namespace

void TreeBuilder::add(Open& open, const char* name) {
    if (open.skip_depth > 0) {
        ++open.skip_depth;
        return;
    }
    Tree& t = *open.tree;
    int index = static_cast<int>(t.nodes.size());
    t.nodes.emplace_back();
    t.nodes.back().tag = tags_->intern(name);
    if (!open.stack.empty()) {
        Tree::Node& parent = t.nodes[open.stack.back()];
        t.nodes.back().parent = open.stack.back();
        if (parent.last >= 0) t.nodes[parent.last].next = index;
        else parent.first = index;
        parent.last = index;
    }
    open.stack.push_back(index);
}

void TreeBuilder::start(const char* name, const char**) {
    bool section = section_.empty() ? open_.empty() : section_ == name;
    if (open_.empty() && !section) return;  // outside every section
    if (section) {
        if (!open_.empty()) add(open_.back(), name);  // the empty element in the enclosing section
        open_.emplace_back();
        open_.back().tree = std::make_shared<Tree>();
        open_.back().tree->tags = tags_;
    }
    add(open_.back(), name);
}

bool TreeBuilder::close(Open& open) {
    if (open.skip_depth > 0) return --open.skip_depth == 0;
    std::vector<Tree::Node>& nodes = open.tree->nodes;
    int closed = open.stack.back();
    nodes[closed].end = static_cast<int>(nodes.size());
    open.stack.pop_back();
    if (filter_ && !open.id_seen && open.stack.size() == 1 && *nodes[closed].tag == "SectionId") {
        open.id_seen = true;
        long long id;
        if (nodes[closed].has_text && plain_int(nodes[closed].text, id) && id != wanted_) {
            open.skip_depth = 1;  // the section element itself is still open
            open.stack.clear();
            open.tree.reset();
        }
    }
    return open.skip_depth == 0 && open.stack.empty();
}

void TreeBuilder::end(const char*) {
    if (open_.empty() || !close(open_.back())) return;
    std::shared_ptr<Tree> tree = std::move(open_.back().tree);
    open_.pop_back();
    if (section_.empty()) whole = std::move(tree);
    else if (tree) done.push_back(std::move(tree));
    if (!open_.empty()) close(open_.back());  // its empty element in the enclosing section
}

void TreeBuilder::text(const char* data, int size) {
    if (open_.empty() || open_.back().skip_depth > 0 || open_.back().stack.empty()) return;
    Tree& t = *open_.back().tree;
    Tree::Node& open = t.nodes[open_.back().stack.back()];
    if (open.last < 0) {
        open.text.append(data, size);
        open.has_text = true;
    } else {
        t.nodes[open.last].tail.append(data, size);
    }
}

bool parse_document(const char* data, size_t size, const char* encoding, TreePtr& tree,
                    qx::XmlStream::Error& error) {
    TreeBuilder builder;
    qx::XmlStream::Status status;
    {
        py::gil_scoped_release unlocked;
        qx::XmlStream reader(builder, true, encoding, false);
        status = reader.feed(data, size, true);
        if (status != qx::XmlStream::Ok) error = reader.error();
    }
    if (status == qx::XmlStream::HandlerFailed) throw std::bad_alloc();
    if (status != qx::XmlStream::Ok) return false;
    tree = std::move(builder.whole);
    return true;
}

py::object parse_error(const qx::XmlStream::Error& error) {
    py::object err = qx::lookup("xml.etree.ElementTree", "ParseError")(error.message);
    err.attr("code") = error.code;
    err.attr("position") = py::make_tuple(error.line, error.column);
    return err;
}

// ---- the element type ----------------------------------------------------------------------

namespace {

py::object text_object(const Tree::Node& n) {
    if (!n.has_text) return py::none();
    return qx::steal(PyUnicode_DecodeUTF8(n.text.data(), static_cast<Py_ssize_t>(n.text.size()), nullptr));
}

py::str str_of(const std::string& s) {
    return py::reinterpret_steal<py::str>(qx::steal(PyUnicode_DecodeUTF8(s.data(), s.size(), nullptr)).release());
}

}  // namespace

py::object wrap(const Element& e) { return py::cast(e); }

Element element_of(py::handle obj) {
    if (py::isinstance<Element>(obj)) return obj.cast<Element>();
    // An ElementTree element: its own serialization, read again.
    py::bytes data = qx::lookup("xml.etree.ElementTree", "tostring")(obj);
    std::string text = data;
    TreePtr tree;
    qx::XmlStream::Error error;
    if (!parse_document(text.data(), text.size(), nullptr, tree, error)) qx::raise_object(parse_error(error));
    return Element{tree, 0};
}

std::vector<Element> children(const Element& e, const char* tag) {
    std::vector<Element> out;
    for (int c = e.node().first; c >= 0; c = e.tree->nodes[c].next)
        if (!tag || *e.tree->nodes[c].tag == tag) out.push_back(Element{e.tree, c});
    return out;
}

void init_elements(qx::Module& m) {
    py::class_<Element>(m, "_Element", "An element of the result document.")
        .def_property_readonly("tag", [](const Element& e) { return str_of(*e.node().tag); })
        .def_property_readonly("text", [](const Element& e) { return text_object(e.node()); })
        .def("__len__", [](const Element& e) { return children(e, nullptr).size(); })
        .def("__iter__", [](const Element& e) {
            py::list items;
            for (const Element& c : children(e, nullptr)) items.append(wrap(c));
            return items.attr("__iter__")();
        });
    qx::keep(m.attr("_Element"));  // reached through the readers only, not a name of the module
    py::delattr(m, "_Element");
}

// ---- paths ---------------------------------------------------------------------------------

namespace {

int first_child(const Tree& t, int n, const char* tag) {
    for (int c = t.nodes[n].first; c >= 0; c = t.nodes[c].next)
        if (*t.nodes[c].tag == tag) return c;
    return -1;
}

// The complete text content of element n: the subtree in document order, each element's text,
// and its tail once its last descendant is written. Iterative: documents nest without bound.
void complete_text(const Tree& t, int n, std::string& out) {
    out += t.nodes[n].text;
    int previous = n;
    for (int i = n + 1; i < t.nodes[n].end; ++i) {
        for (int p = previous; p != t.nodes[i].parent; p = t.nodes[p].parent) out += t.nodes[p].tail;
        out += t.nodes[i].text;
        previous = i;
    }
    for (int p = previous; p != n; p = t.nodes[p].parent) out += t.nodes[p].tail;
}

// The predicate [tag="value"]: a direct child with that tag whose complete text content is value.
bool has_child_reading(const Tree& t, int n, const char* tag, const char* value) {
    for (int c = t.nodes[n].first; c >= 0; c = t.nodes[c].next) {
        if (*t.nodes[c].tag != tag) continue;
        std::string s;
        complete_text(t, c, s);
        if (s == value) return true;
    }
    return false;
}

// .//*[ResultType="kind"]/CheckResults (entry false) or .../CheckResults/ConcreteCheckResultBase
// (entry true), find rule: the first match in document order, or -1. The candidates are the
// parents of the matching ResultType elements of the subtree, taken in document order.
//
// One walk of the subtree in document order gathers the complete texts of the ResultType
// elements, nested ones included: a piece of character data goes to every open ResultType whose
// text can still equal `kind`, so each gets at most one piece more than `kind` has characters.
int find_check(const Tree& t, int extreme, const char* kind, bool entry) {
    struct Reading {
        int node;
        std::string text;
        bool alive = true;  // not longer than kind yet
    };
    const size_t limit = std::strlen(kind);
    std::vector<Reading> open;  // the open ResultType elements, outermost first
    std::vector<size_t> alive;  // indices into open
    std::vector<int> candidates;
    auto add = [&](const std::string& piece) {
        if (piece.empty() || alive.empty()) return;
        size_t kept = 0;
        for (size_t k : alive) {
            Reading& r = open[k];
            r.text += piece;
            if (r.text.size() > limit) r.alive = false;
            else alive[kept++] = k;
        }
        alive.resize(kept);
    };
    auto close = [&](int node) {
        if (!open.empty() && open.back().node == node) {
            Reading& r = open.back();
            if (r.alive) {
                if (r.text == kind && t.nodes[node].parent != extreme) candidates.push_back(t.nodes[node].parent);
                alive.pop_back();
            }
            open.pop_back();
        }
        add(t.nodes[node].tail);
    };
    int previous = extreme;
    for (int i = extreme + 1; i < t.nodes[extreme].end; ++i) {
        for (int p = previous; p != t.nodes[i].parent; p = t.nodes[p].parent) close(p);
        if (*t.nodes[i].tag == "ResultType") {
            alive.push_back(open.size());
            open.push_back(Reading{i, std::string()});
        }
        add(t.nodes[i].text);
        previous = i;
    }
    for (int p = previous; p != extreme; p = t.nodes[p].parent) close(p);
    if (candidates.size() > 1) std::sort(candidates.begin(), candidates.end());
    int previous_candidate = -1;
    for (int d : candidates) {
        if (d == previous_candidate) continue;
        previous_candidate = d;
        for (int c = t.nodes[d].first; c >= 0; c = t.nodes[c].next) {
            if (*t.nodes[c].tag != "CheckResults") continue;
            if (!entry) return c;
            int e = first_child(t, c, "ConcreteCheckResultBase");
            if (e >= 0) return e;
        }
    }
    return -1;
}

// The children ConcreteCheckResultBase[Check="value"] (or another predicate tag) of a container.
std::vector<int> entries(const Tree& t, int container, const char* tag, const char* value) {
    std::vector<int> out;
    for (int c = t.nodes[container].first; c >= 0; c = t.nodes[c].next)
        if (*t.nodes[c].tag == "ConcreteCheckResultBase" && has_child_reading(t, c, tag, value)) out.push_back(c);
    return out;
}

int first_descendant(const Tree& t, int n, const char* tag) {
    for (int i = n + 1; i < t.nodes[n].end; ++i)
        if (*t.nodes[i].tag == tag) return i;
    return -1;
}

// ---- values --------------------------------------------------------------------------------

[[noreturn]] void missing(const char* what = "text") {
    PyErr_Format(PyExc_AttributeError, "'NoneType' object has no attribute '%s'", what);
    throw py::error_already_set();
}

py::object text_of(const Tree& t, int n) {
    if (n < 0) missing();
    return text_object(t.nodes[n]);
}

// float(text), as Python converts it (errors included).
py::object to_float(py::handle text) { return qx::steal(PyNumber_Float(text.ptr())); }

// The same from a node: a plain number is converted directly (what float() does after its
// stripping of blanks and underscores); every other text goes through float() itself.
py::object float_of(const Tree::Node& n) {
    if (n.has_text && !n.text.empty() && n.text.size() < 64 && !std::isspace(static_cast<unsigned char>(n.text[0]))) {
        char* end = nullptr;
        double value = PyOS_string_to_double(n.text.c_str(), &end, nullptr);
        if (end == n.text.c_str() + n.text.size() && !PyErr_Occurred()) return py::float_(value);
        PyErr_Clear();
    }
    return to_float(text_object(n));
}

py::object float_child(const Tree& t, int n, const char* tag) {
    int c = first_child(t, n, tag);
    if (c < 0) missing();
    return float_of(t.nodes[c]);
}
py::object text_child(const Tree& t, int n, const char* tag) { return text_of(t, first_child(t, n, tag)); }

py::dict keyed(const Tree& t, int entry, std::initializer_list<const char*> keys) {
    py::dict d;
    for (const char* key : keys) d[key] = float_child(t, entry, key);
    d["Result"] = text_child(t, entry, "Result");
    return d;
}

#define SHEAR_KEYS {"Ved", "Vrd", "Vrdc", "Vrdmax", "Vrdr", "Vrds", "CheckValue"}
const char* const FORCE_KEYS[] = {"N", "Qy", "Qz", "Mx", "My", "Mz"};
const char* const STRESS_CHECKS[] = {"Check_7_2_2_Concrete_fck",          "Check_7_2_3_Concrete_fck",
                                     "Check_7_2_5_Tendons_fpk",           "Check_7_2_5_ReinforcementBars_fyk",
                                     "Check_5_10_3_2_Tendons",            "Check_5_10_2_1_1_Tendons"};

py::object capacity(const Tree& t, int entry) {
    py::dict d;
    for (const char* key : {"Fu", "Fu1", "Fu2"}) {
        int force = first_child(t, entry, key);
        py::dict components;
        if (force >= 0)
            for (int c = t.nodes[force].first; c >= 0; c = t.nodes[c].next) components[str_of(*t.nodes[c].tag)] = float_of(t.nodes[c]);
        d[key] = components.empty() ? py::object(py::none()) : py::object(components);
    }
    d["CheckValue"] = float_child(t, entry, "CheckValue");
    d["Result"] = text_child(t, entry, "Result");
    return d;
}

py::object crack_width(const Tree& t, int container) {
    int short_entry = -1, long_entry = -1;
    std::vector<int> s = entries(t, container, "Check", "CrackWidthShort");
    std::vector<int> l = entries(t, container, "Check", "CrackWidthLong");
    if (!s.empty()) short_entry = s.front();
    if (!l.empty()) long_entry = l.front();
    auto widths = [&](int entry) -> py::object {
        if (entry < 0) return py::none();
        py::dict d;
        for (const char* key : {"N", "My", "Mz", "W", "Wlim", "CheckValue"}) d[key] = float_child(t, entry, key);
        return d;
    };
    py::object short_d = widths(short_entry), long_d = widths(long_entry);
    if (!short_d.is_none()) short_d["Result"] = text_child(t, short_entry, "Result");
    if (!long_d.is_none()) long_d["Result"] = text_child(t, long_entry, "Result");
    py::dict d;
    d["short"] = short_d;
    d["long"] = long_d;
    return d;
}

py::object detailing(const Tree& t, int entry) {
    int lon = first_child(t, entry, "CheckValueLongReinf"), she = first_child(t, entry, "CheckValueShearReinf");
    py::object l = lon < 0 ? py::object(py::none()) : float_of(t.nodes[lon]);
    py::object s = she < 0 ? py::object(py::none()) : float_of(t.nodes[she]);
    py::dict d;
    d["longitudinal"] = l;
    d["shear"] = s;
    d["CheckValue"] = float_child(t, entry, "CheckValue");
    d["CheckValueLongReinf"] = l;
    d["CheckValueShearReinf"] = s;
    d["Result"] = text_child(t, entry, "Result");
    return d;
}

bool is_nan(py::handle f) { return std::isnan(PyFloat_AsDouble(f.ptr())); }

py::object stress_limitation(const Tree& t, int container) {
    py::dict d;
    for (auto [term, check] : {std::pair<const char*, const char*>{"short", "StressLimitationShort"},
                               {"long", "StressLimitationLong"}}) {
        py::dict summary;
        for (int entry : entries(t, container, "Check", check)) {
            int type = first_child(t, entry, "TypeCheck"), stress = first_child(t, entry, "Stress");
            if (type < 0 || stress < 0) continue;
            py::object text = t.nodes[stress].has_text ? text_object(t.nodes[stress]) : py::object(py::str("nan"));
            py::object value = to_float(text);
            qx::set_item(summary, text_object(t.nodes[type]), is_nan(value) ? py::object(py::none()) : value);
        }
        d[term] = summary.empty() ? py::object(py::none()) : py::object(summary);
    }
    for (const char* key : STRESS_CHECKS) {
        py::object per = py::none();
        for (int entry : entries(t, container, "TypeCheck", key)) {
            py::object check = text_child(t, entry, "Check");
            const char* term = nullptr;
            if (!check.is_none()) {
                std::string c = check.cast<std::string>();
                if (c == "StressLimitationShort") term = "short";
                else if (c == "StressLimitationLong") term = "long";
            }
            if (!term) {
                PyErr_SetNone(PyExc_NotImplementedError);
                throw py::error_already_set();
            }
            if (per.is_none()) per = py::dict();
            py::object stress_text = text_child(t, entry, "Stress");
            py::object stress = py::none();
            if (!stress_text.is_none() && stress_text.attr("lower")().cast<std::string>() != "nan")
                stress = to_float(stress_text);
            py::dict values;
            values["Stress"] = stress;
            values["CheckValue"] = float_child(t, entry, "CheckValue");
            values["Result"] = text_child(t, entry, "Result");
            per[term] = values;
        }
        d[key] = per;
    }
    return d;
}

// findtext: the text of the element, "" for one without text, None when there is none.
py::object find_text(const Tree& t, int n) {
    if (n < 0) return py::none();
    return t.nodes[n].has_text ? text_object(t.nodes[n]) : py::object(py::str(""));
}

bool same_forces(const Tree& t, int shear_entry, int forces) {
    for (const char* key : FORCE_KEYS) {
        if (forces < 0) missing("findtext");
        py::object a = find_text(t, first_descendant(t, shear_entry, key));
        py::object b = find_text(t, first_child(t, forces, key));
        if (a.is_none() != b.is_none()) return false;
        if (!a.is_none() && !a.equal(b)) return false;
    }
    return true;
}

py::object fatigue(const Tree& t, int container) {
    py::dict d;
    d["fatigue"] = py::dict();
    d["shear"] = py::dict();
    std::vector<int> fatigue_entries = entries(t, container, "Check", "Fatigue");
    auto in_fatigue = [&](const char* tag) {
        for (int e : fatigue_entries) {
            int c = first_child(t, e, tag);
            if (c >= 0) return c;
        }
        return -1;
    };
    int high = in_fatigue("InternalForceMax"), low = in_fatigue("InternalForceMin");
    py::dict f;
    f["CheckValue"] = to_float(text_of(t, in_fatigue("CheckValue")));
    f["DecisionMethod"] = text_of(t, in_fatigue("DecissionMethod"));
    f["Result"] = text_of(t, in_fatigue("Result"));
    d["fatigue"] = f;
    py::dict shear;
    for (int entry : entries(t, container, "Check", "Shear")) {
        if (same_forces(t, entry, high)) shear["max"] = keyed(t, entry, SHEAR_KEYS);
        if (same_forces(t, entry, low)) shear["min"] = keyed(t, entry, SHEAR_KEYS);
    }
    d["shear"] = shear;
    return d;
}

}  // namespace

py::object section_id(const Element& section) {
    return qx::steal(PyNumber_Long(text_of(*section.tree, first_child(*section.tree, section.index, "SectionId")).ptr()));
}

py::object element_to_dict(const Element& e) {
    // From the last element of the subtree back to its top, so that every child is made before
    // its parent takes it over (no recursion: documents nest without bound).
    const Tree& t = *e.tree;
    const int top = e.index;
    std::vector<py::object> made(static_cast<size_t>(t.nodes[top].end - top));
    for (int i = t.nodes[top].end - 1; i >= top; --i) {
        const Tree::Node& n = t.nodes[i];
        py::dict d;
        if (n.first < 0) {
            d[str_of(*n.tag)] = text_object(n);
        } else {
            py::list items;
            for (int c = n.first; c >= 0; c = t.nodes[c].next) {
                items.append(made[c - top]);
                made[c - top] = py::object();
            }
            d[str_of(*n.tag)] = items;
        }
        made[i - top] = std::move(d);
    }
    return std::move(made[0]);
}

py::object read_check(const Element& extreme, Check check) {
    const Tree& t = *extreme.tree;
    static const char* const KINDS[] = {"Capacity",   "Shear",     "Torsion",          "Interaction",
                                        "CrackWidth", "Detailing", "StressLimitation", "Fatigue"};
    bool container = check == Check::CrackWidth || check == Check::StressLimitation || check == Check::Fatigue;
    int found = find_check(t, extreme.index, KINDS[static_cast<int>(check)], !container);
    if (found < 0 || t.nodes[found].first < 0) return py::none();
    switch (check) {
        case Check::Capacity: return capacity(t, found);
        case Check::Shear: return keyed(t, found, SHEAR_KEYS);
        case Check::Torsion: return keyed(t, found, {"Ted", "Trdc", "Trdmax", "Trds", "Trd", "CheckValue"});
        case Check::Interaction:
            return keyed(t, found, {"Ned", "Medy", "Medz", "Ved", "Ted", "CheckValue", "CheckValueShearAndTorsion",
                                    "CheckValueShearTorsionAndBending"});
        case Check::CrackWidth: return crack_width(t, found);
        case Check::Detailing: return detailing(t, found);
        case Check::StressLimitation: return stress_limitation(t, found);
        case Check::Fatigue: return fatigue(t, found);
    }
    return py::none();
}

}  // namespace olvinder
