// The element tree of the Olvinder result document, its paths and the eight check readers.
#include "result_tree.h"

#include <pybind11/pybind11.h>  // py::class_ / py::cpp_function

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace olvinder {

// ---- building ------------------------------------------------------------------------------

namespace {
const char* const TAG_NAMES[] = {
#define OLVINDER_TAG_NAME(name) #name,
    OLVINDER_TAGS(OLVINDER_TAG_NAME)
#undef OLVINDER_TAG_NAME
};
}  // namespace

Tags::Tags() : slots_(128) {
    for (int i = 0; i < static_cast<int>(Tag::count); ++i) known_[i] = intern(TAG_NAMES[i]);
}

const std::string* Tags::intern(const char* name) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a, over the name up to its end
    size_t size = 0;
    for (; name[size]; ++size) hash = (hash ^ static_cast<unsigned char>(name[size])) * 1099511628211ull;
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (!slot.name) {
            names_.emplace_back(name, size);
            slot.hash = hash;
            slot.name = &names_.back();
            if (names_.size() * 2 > slots_.size()) grow();
            return &names_.back();
        }
        if (slot.hash == hash && slot.name->size() == size && std::memcmp(slot.name->data(), name, size) == 0)
            return slot.name;
    }
}

void Tags::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.name) continue;
        size_t i = slot.hash & mask;
        while (slots_[i].name) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

namespace {

// The value of `int(text)` when the text is a plain decimal integer (ASCII blanks around it, an
// optional sign, up to 18 digits); false for anything else.
bool plain_int(std::string_view text, long long& value) {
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

// Appends a piece of character data to the text or tail at (off, len), which stays one run.
void append_piece(std::string& chars, size_t& off, size_t& len, const char* data, int size) {
    if (len == 0) {
        off = chars.size();
    } else if (off + len != chars.size()) {
        std::string run(chars, off, len);
        off = chars.size();
        chars += run;
    }
    chars.append(data, static_cast<size_t>(size));
    len += static_cast<size_t>(size);
}

constexpr size_t RESERVE_NODES = 4096, RESERVE_CHARS = 1 << 16;  // at most, for the next section

}  // namespace

void TreeBuilder::attach(qx::XmlControl& stream) {
    stream_ = &stream;
    stable_ = stream.stable_names();
    text_on_ = true;
    update_text();
}

void TreeBuilder::update_text() {
    bool wanted = !open_.empty() && open_.back().skip_depth == 0;
    if (stream_ && wanted != text_on_) {
        stream_->deliver_text(wanted);
        text_on_ = wanted;
    }
}

void TreeBuilder::add(Open& open, const char* name) {
    if (open.skip_depth > 0) {
        ++open.skip_depth;
        return;
    }
    Tree& t = *open.tree;
    int index = static_cast<int>(t.nodes.size());
    t.nodes.emplace_back();
    Tree::Node& node = t.nodes.back();
    node.tag = stable_ ? tags_->intern_stable(name) : tags_->intern(name);
    if (!open.stack.empty()) {
        Tree::Node& parent = t.nodes[open.stack.back()];
        node.parent = open.stack.back();
        if (parent.last >= 0)
            t.nodes[parent.last].next = index;
        else
            parent.first = index;
        parent.last = index;
    }
    open.stack.push_back(index);
}

void TreeBuilder::start(const char* name, const char**) {
    // The first character decides for most names, without a call.
    bool section =
        section_.empty() ? open_.empty() : name[0] == section_[0] && std::strcmp(section_.c_str(), name) == 0;
    if (open_.empty() && !section) return;  // outside every section
    if (section && open_.empty() && pass_over_ > 0) {
        --pass_over_;
        open_.emplace_back();
        open_.back().skip_depth = 1;  // the section element itself is open
        update_text();
        return;
    }
    if (section) {
        nested_ |= !open_.empty();
        if (!open_.empty()) add(open_.back(), name);  // the empty element in the enclosing section
        open_.emplace_back();
        open_.back().tree = std::make_shared<Tree>();
        open_.back().tree->tags = tags_;
        open_.back().tree->nodes.reserve(reserve_);
        open_.back().tree->chars.reserve(reserve_chars_);
        update_text();
    }
    add(open_.back(), name);
}

bool TreeBuilder::close(Open& open) {
    if (open.skip_depth > 0) return --open.skip_depth == 0;
    std::vector<Tree::Node>& nodes = open.tree->nodes;
    int closed = open.stack.back();
    nodes[closed].end = static_cast<int>(nodes.size());
    open.stack.pop_back();
    if (filter_ && !open.id_seen && open.stack.size() == 1 && nodes[closed].tag == tags_->known(Tag::SectionId)) {
        open.id_seen = true;
        long long id;
        if (nodes[closed].has_text && plain_int(open.tree->text(nodes[closed]), id) && id != wanted_) {
            open.skip_depth = 1;  // the section element itself is still open
            open.stack.clear();
            open.tree.reset();
            update_text();
        }
    }
    return open.skip_depth == 0 && open.stack.empty();
}

void TreeBuilder::end(const char*) {
    if (open_.empty() || !close(open_.back())) return;
    std::shared_ptr<Tree> tree = std::move(open_.back().tree);
    open_.pop_back();
    if (tree) {
        reserve_ = std::min(tree->nodes.size(), RESERVE_NODES);
        reserve_chars_ = std::min(tree->chars.size(), RESERVE_CHARS);
    }
    if (section_.empty())
        whole = std::move(tree);
    else if (tree)
        done.push_back(std::move(tree));
    if (!open_.empty()) close(open_.back());  // its empty element in the enclosing section
    update_text();
}

void TreeBuilder::text(const char* data, int size) {
    if (open_.empty() || open_.back().skip_depth > 0 || open_.back().stack.empty()) return;
    Tree& t = *open_.back().tree;
    Tree::Node& open = t.nodes[open_.back().stack.back()];
    if (open.last < 0) {
        append_piece(t.chars, open.text_off, open.text_len, data, size);
        open.has_text = true;
    } else {
        Tree::Node& child = t.nodes[open.last];
        append_piece(t.chars, child.tail_off, child.tail_len, data, size);
    }
}

bool parse_document(const char* data, size_t size, const char* encoding, TreePtr& tree, qx::XmlStream::Error& error) {
    qx::XmlEnd end;
    std::unique_ptr<TreeBuilder> builder;
    {
        py::gil_scoped_release unlocked;
        // When the scanner gives up, expat reads the document again, into a new tree.
        end = qx::read_xml(std::string_view(data, size), {.text = true, .namespaces = false, .encoding = encoding},
                           [&]() -> qx::XmlHandler& {
                               builder = std::make_unique<TreeBuilder>();
                               return *builder;
                           });
    }
    if (end.status == qx::XmlReader::HandlerFailed) throw std::bad_alloc();
    if (end.status != qx::XmlReader::Ok) {
        error = end.error;
        return false;
    }
    tree = std::move(builder->whole);
    return true;
}

// ---- the element type ----------------------------------------------------------------------

namespace {

// The tag names as Python keys, interned once (never released).
PyObject* tag_keys[static_cast<int>(Tag::count)];

py::handle key(Tag tag) { return tag_keys[static_cast<int>(tag)]; }

py::object decoded(std::string_view s) {
    return qx::steal(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr));
}

py::object text_object(const Tree& t, const Tree::Node& n) {
    if (!n.has_text) return py::none();
    return decoded(t.text(n));
}

// A node's tag as a Python string: the interned key for a known tag.
py::object tag_object(const Tree& t, const Tree::Node& n) {
    for (int k = 0; k < static_cast<int>(Tag::count); ++k)
        if (n.tag == t.tags->known(static_cast<Tag>(k))) return qx::borrow(tag_keys[k]);
    return decoded(*n.tag);
}

}  // namespace

py::object wrap(const Element& e) { return py::cast(e); }

Element element_of(py::handle obj) {
    if (py::isinstance<Element>(obj)) return obj.cast<Element>();
    // An ElementTree element: its own serialization, read again.
    py::bytes data = qx::lookup<"xml.etree.ElementTree">("tostring")(obj);
    std::string text = data;
    TreePtr tree;
    qx::XmlStream::Error error;
    if (!parse_document(text.data(), text.size(), nullptr, tree, error)) qx::raise_object(qx::xml_parse_error(error));
    return Element{tree, 0};
}

std::vector<Element> children(const Element& e) {
    std::vector<Element> out;
    for (int c = e.node().first; c >= 0; c = e.tree->nodes[c].next) out.push_back(Element{e.tree, c});
    return out;
}

std::vector<Element> children(const Element& e, Tag tag) {
    std::vector<Element> out;
    for (int c = e.node().first; c >= 0; c = e.tree->nodes[c].next)
        if (e.tree->is(e.tree->nodes[c], tag)) out.push_back(Element{e.tree, c});
    return out;
}

void init_elements(qx::Module& m) {
    for (int k = 0; k < static_cast<int>(Tag::count); ++k)
        if (!tag_keys[k] && !(tag_keys[k] = PyUnicode_InternFromString(TAG_NAMES[k]))) throw py::error_already_set();
    py::class_<Element>(m, "_Element", "An element of the result document.")
        .def_property_readonly("tag", [](const Element& e) { return tag_object(*e.tree, e.node()); })
        .def_property_readonly("text", [](const Element& e) { return text_object(*e.tree, e.node()); })
        .def("__len__", [](const Element& e) { return children(e).size(); })
        .def("__iter__", [](const Element& e) {
            py::list items;
            for (const Element& c : children(e)) items.append(wrap(c));
            return items.attr(QX_NAME("__iter__"))();
        });
    qx::keep(m.attr("_Element"));  // reached through the readers only, not a name of the module
    py::delattr(m, "_Element");
}

// ---- paths ---------------------------------------------------------------------------------

namespace {

int first_child(const Tree& t, int n, Tag tag) {
    const std::string* wanted = t.tags->known(tag);
    for (int c = t.nodes[n].first; c >= 0; c = t.nodes[c].next)
        if (t.nodes[c].tag == wanted) return c;
    return -1;
}

// The complete text content of element n: the subtree in document order, each element's text,
// and its tail once its last descendant is written. Iterative: documents nest without bound.
void complete_text(const Tree& t, int n, std::string& out) {
    out += t.text(t.nodes[n]);
    int previous = n;
    for (int i = n + 1; i < t.nodes[n].end; ++i) {
        for (int p = previous; p != t.nodes[i].parent; p = t.nodes[p].parent) out += t.tail(t.nodes[p]);
        out += t.text(t.nodes[i]);
        previous = i;
    }
    for (int p = previous; p != n; p = t.nodes[p].parent) out += t.tail(t.nodes[p]);
}

// The predicate [tag="value"]: a direct child with that tag whose complete text content is value.
bool has_child_reading(const Tree& t, int n, Tag tag, std::string_view value) {
    const std::string* wanted = t.tags->known(tag);
    for (int c = t.nodes[n].first; c >= 0; c = t.nodes[c].next) {
        if (t.nodes[c].tag != wanted) continue;
        if (t.nodes[c].first < 0) {  // a leaf: its text is all of it
            if (t.text(t.nodes[c]) == value) return true;
            continue;
        }
        std::string s;
        complete_text(t, c, s);
        if (s == value) return true;
    }
    return false;
}

const int KINDS = 8;
// The ResultType texts of the checks, in the order of Check, and whether the check reads the first
// entry of its CheckResults (or the container itself).
const std::string_view KIND_TEXT[KINDS] = {"Capacity",   "Shear",     "Torsion",          "Interaction",
                                           "CrackWidth", "Detailing", "StressLimitation", "Fatigue"};
const bool KIND_ENTRY[KINDS] = {true, true, true, true, false, true, false, false};

// For every check: .//*[ResultType="kind"]/CheckResults (or .../CheckResults/ConcreteCheckResultBase
// for the entry checks), find rule: the first match in document order, or -1. The candidates are
// the parents of the matching ResultType elements of the subtree, taken in document order.
//
// One walk of the subtree in document order gathers the complete texts of the ResultType
// elements, nested ones included: a piece of character data goes to every open ResultType whose
// text can still equal a kind, so each gets at most one piece more than the longest kind has.
std::array<int, KINDS> find_checks(const Tree& t, int extreme) {
    struct Reading {
        int node;
        std::string text;
        bool alive = true;  // not longer than the longest kind yet
    };
    size_t limit = 0;
    for (std::string_view kind : KIND_TEXT) limit = std::max(limit, kind.size());
    const std::string* result_type = t.tags->known(Tag::ResultType);
    std::vector<Reading> open;  // the open ResultType elements, outermost first
    std::vector<size_t> alive;  // indices into open
    std::vector<int> candidates[KINDS];
    auto add = [&](std::string_view piece) {
        if (piece.empty() || alive.empty()) return;
        size_t kept = 0;
        for (size_t k : alive) {
            Reading& r = open[k];
            r.text += piece;
            if (r.text.size() > limit)
                r.alive = false;
            else
                alive[kept++] = k;
        }
        alive.resize(kept);
    };
    auto close = [&](int node) {
        if (!open.empty() && open.back().node == node) {
            Reading& r = open.back();
            if (r.alive) {
                for (int k = 0; k < KINDS; ++k)
                    if (r.text == KIND_TEXT[k] && t.nodes[node].parent != extreme)
                        candidates[k].push_back(t.nodes[node].parent);
                alive.pop_back();
            }
            open.pop_back();
        }
        add(t.tail(t.nodes[node]));
    };
    int previous = extreme;
    for (int i = extreme + 1; i < t.nodes[extreme].end; ++i) {
        for (int p = previous; p != t.nodes[i].parent; p = t.nodes[p].parent) close(p);
        if (t.nodes[i].tag == result_type) {
            alive.push_back(open.size());
            open.push_back(Reading{i, std::string()});
        }
        add(t.text(t.nodes[i]));
        previous = i;
    }
    for (int p = previous; p != extreme; p = t.nodes[p].parent) close(p);
    std::array<int, KINDS> found;
    for (int k = 0; k < KINDS; ++k) {
        found[k] = -1;
        std::vector<int>& kind = candidates[k];
        if (kind.size() > 1) std::sort(kind.begin(), kind.end());
        int previous_candidate = -1;
        for (size_t j = 0; j < kind.size() && found[k] < 0; ++j) {
            int d = kind[j];
            if (d == previous_candidate) continue;
            previous_candidate = d;
            for (int c = t.nodes[d].first; c >= 0; c = t.nodes[c].next) {
                if (!t.is(t.nodes[c], Tag::CheckResults)) continue;
                int e = KIND_ENTRY[k] ? first_child(t, c, Tag::ConcreteCheckResultBase) : c;
                if (e >= 0) {
                    found[k] = e;
                    break;
                }
            }
        }
    }
    return found;
}

// The checks of an extreme, found once per tree.
const std::array<int, KINDS>& checks_of(const Tree& t, int extreme) {
    auto it = t.checks.find(extreme);
    if (it == t.checks.end()) it = t.checks.emplace(extreme, find_checks(t, extreme)).first;
    return it->second;
}

// The children ConcreteCheckResultBase[Check="value"] (or another predicate tag) of a container.
std::vector<int> entries(const Tree& t, int container, Tag tag, std::string_view value) {
    std::vector<int> out;
    for (int c = t.nodes[container].first; c >= 0; c = t.nodes[c].next)
        if (t.is(t.nodes[c], Tag::ConcreteCheckResultBase) && has_child_reading(t, c, tag, value)) out.push_back(c);
    return out;
}

int first_descendant(const Tree& t, int n, Tag tag) {
    const std::string* wanted = t.tags->known(tag);
    for (int i = n + 1; i < t.nodes[n].end; ++i)
        if (t.nodes[i].tag == wanted) return i;
    return -1;
}

// ---- values --------------------------------------------------------------------------------

[[noreturn]] void missing(const char* what = "text") {
    qx::raise(PyExc_AttributeError, std::string("'NoneType' object has no attribute '") + what + "'");
}

py::object text_of(const Tree& t, int n) {
    if (n < 0) missing();
    return text_object(t, t.nodes[n]);
}

// float(text), as Python converts it (errors included).
py::object to_float(py::handle text) { return qx::steal(PyNumber_Float(text.ptr())); }

// A decimal without exponent (a sign, at most 16 digits, a point) whose digits make an integer w
// up to 2^53 is w / 10^k: both exact doubles, so the one division rounds as float() rounds.
bool exact_decimal(std::string_view text, double& value) {
    static const double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    size_t i = 0, n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t w = 0;
    int digits = 0, fraction = -1;  // -1: no point yet
    for (; i < n; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            if (++digits > 16) return false;
            w = w * 10 + static_cast<uint64_t>(c - '0');
            if (fraction >= 0) ++fraction;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (digits == 0 || w > (uint64_t(1) << 53)) return false;
    double v = static_cast<double>(w);
    if (fraction > 0) v /= POW10[fraction];
    value = negative ? -v : v;
    return true;
}

// The same from a node: a plain decimal number (digits, a point, an exponent, a sign in front)
// is converted directly, correctly rounded as float() rounds; every other text (blanks,
// underscores, words, a value out of range) goes through float() itself.
py::object float_of(const Tree& t, const Tree::Node& n) {
    std::string_view text = t.text(n);
    if (n.has_text && !text.empty() && text.size() < 64) {
        double exact;
        if (exact_decimal(text, exact)) return qx::steal(PyFloat_FromDouble(exact));
        const char* end = text.data() + text.size();
        const char* from = text.data() + (text[0] == '+' ? 1 : 0);  // from_chars takes '-' only
        const char* digits = text.data() + (text[0] == '+' || text[0] == '-' ? 1 : 0);
        bool plain = digits != end && (std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.');
        for (const char* c = digits + 1; plain && c < end; ++c)
            plain = std::isdigit(static_cast<unsigned char>(*c)) || *c == '.' || *c == 'e' || *c == 'E' || *c == '+' ||
                    *c == '-';
        double value;
        if (plain) {
            auto [stop, error] = std::from_chars(from, end, value);
            if (error == std::errc() && stop == end) return qx::steal(PyFloat_FromDouble(value));
        }
    }
    return to_float(text_object(t, n));
}

py::object float_child(const Tree& t, int n, Tag tag) {
    int c = first_child(t, n, tag);
    if (c < 0) missing();
    return float_of(t, t.nodes[c]);
}
py::object text_child(const Tree& t, int n, Tag tag) { return text_of(t, first_child(t, n, tag)); }

// The keys of a result dictionary, in order, with a dictionary of them all bound to None: a result
// starts as a copy of it, so that filling it in neither grows nor rebuilds its table.
class KeySet {
  public:
    explicit KeySet(const std::vector<py::handle>& keys) {
        for (py::handle k : keys) qx::set_item(template_, k, py::none());
    }
    py::dict fresh() const {
        return py::reinterpret_steal<py::dict>(qx::steal(PyDict_Copy(template_.ptr())).release());
    }

  private:
    py::dict template_;
};

// Numbers under `floats` (tags of the entry's children), then its Result text.
struct Keyed {
    std::vector<Tag> floats;
    KeySet keys;
    Keyed(std::initializer_list<Tag> tags) : floats(tags), keys(keys_of(tags)) {}
    static KeySet keys_of(std::initializer_list<Tag> tags) {
        std::vector<py::handle> names;
        for (Tag k : tags) names.push_back(key(k));
        names.push_back(key(Tag::Result));
        return KeySet(names);
    }
};

py::dict keyed(const Tree& t, int entry, const Keyed& keys) {
    py::dict d = keys.keys.fresh();
    for (Tag k : keys.floats) qx::set_item(d, key(k), float_child(t, entry, k));
    qx::set_item(d, key(Tag::Result), text_child(t, entry, Tag::Result));
    return d;
}

const Keyed& shear_keys() {
    static constinit qx::Once<Keyed> once;
    const Keyed& keys = once.get(
        [] { return Keyed{Tag::Ved, Tag::Vrd, Tag::Vrdc, Tag::Vrdmax, Tag::Vrdr, Tag::Vrds, Tag::CheckValue}; });
    return keys;
}
const Tag FORCE_KEYS[] = {Tag::N, Tag::Qy, Tag::Qz, Tag::Mx, Tag::My, Tag::Mz};
const char* const STRESS_CHECKS[] = {"Check_7_2_2_Concrete_fck", "Check_7_2_3_Concrete_fck",
                                     "Check_7_2_5_Tendons_fpk",  "Check_7_2_5_ReinforcementBars_fyk",
                                     "Check_5_10_3_2_Tendons",   "Check_5_10_2_1_1_Tendons"};

py::object capacity(const Tree& t, int entry) {
    static constinit qx::Once<KeySet> once;
    const KeySet& keys = once.get(
        [] { return KeySet({key(Tag::Fu), key(Tag::Fu1), key(Tag::Fu2), key(Tag::CheckValue), key(Tag::Result)}); });
    py::dict d = keys.fresh();
    for (Tag k : {Tag::Fu, Tag::Fu1, Tag::Fu2}) {
        int force = first_child(t, entry, k);
        py::dict components;
        if (force >= 0)
            for (int c = t.nodes[force].first; c >= 0; c = t.nodes[c].next)
                qx::set_item(components, tag_object(t, t.nodes[c]), float_of(t, t.nodes[c]));
        qx::set_item(d, key(k), components.empty() ? py::object(py::none()) : py::object(components));
    }
    qx::set_item(d, key(Tag::CheckValue), float_child(t, entry, Tag::CheckValue));
    qx::set_item(d, key(Tag::Result), text_child(t, entry, Tag::Result));
    return d;
}

py::object crack_width(const Tree& t, int container) {
    int short_entry = -1, long_entry = -1;
    std::vector<int> s = entries(t, container, Tag::Check, "CrackWidthShort");
    std::vector<int> l = entries(t, container, Tag::Check, "CrackWidthLong");
    if (!s.empty()) short_entry = s.front();
    if (!l.empty()) long_entry = l.front();
    auto widths = [&](int entry) -> py::object {
        if (entry < 0) return py::none();
        static constinit qx::Once<Keyed> once;
        const Keyed& keys =
            once.get([] { return Keyed{Tag::N, Tag::My, Tag::Mz, Tag::W, Tag::Wlim, Tag::CheckValue}; });
        py::dict d = keys.keys.fresh();
        for (Tag k : keys.floats) qx::set_item(d, key(k), float_child(t, entry, k));
        return d;
    };
    py::object short_d = widths(short_entry), long_d = widths(long_entry);
    if (!short_d.is_none()) qx::set_item(short_d, key(Tag::Result), text_child(t, short_entry, Tag::Result));
    if (!long_d.is_none()) qx::set_item(long_d, key(Tag::Result), text_child(t, long_entry, Tag::Result));
    py::dict d;
    qx::set_item(d, QX_NAME("short"), short_d);
    qx::set_item(d, QX_NAME("long"), long_d);
    return d;
}

py::object detailing(const Tree& t, int entry) {
    int lon = first_child(t, entry, Tag::CheckValueLongReinf), she = first_child(t, entry, Tag::CheckValueShearReinf);
    py::object l = lon < 0 ? py::object(py::none()) : float_of(t, t.nodes[lon]);
    py::object s = she < 0 ? py::object(py::none()) : float_of(t, t.nodes[she]);
    static constinit qx::Once<KeySet> once;
    const KeySet& keys = once.get([] {
        return KeySet({QX_NAME("longitudinal"), QX_NAME("shear"), key(Tag::CheckValue), key(Tag::CheckValueLongReinf),
                       key(Tag::CheckValueShearReinf), key(Tag::Result)});
    });
    py::dict d = keys.fresh();
    qx::set_item(d, QX_NAME("longitudinal"), l);
    qx::set_item(d, QX_NAME("shear"), s);
    qx::set_item(d, key(Tag::CheckValue), float_child(t, entry, Tag::CheckValue));
    qx::set_item(d, key(Tag::CheckValueLongReinf), l);
    qx::set_item(d, key(Tag::CheckValueShearReinf), s);
    qx::set_item(d, key(Tag::Result), text_child(t, entry, Tag::Result));
    return d;
}

bool is_nan(py::handle f) { return std::isnan(PyFloat_AsDouble(f.ptr())); }

// `text.lower() == "nan"`: no other character lowercases to one of these letters.
bool reads_nan(std::string_view text) {
    return text.size() == 3 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'a' && (text[2] | 0x20) == 'n';
}

py::object stress_limitation(const Tree& t, int container) {
    static const qx::Name TERM_KEYS[] = {qx::Name("short"), qx::Name("long")};
    static const char* const TERM_CHECKS[] = {"StressLimitationShort", "StressLimitationLong"};
    static const qx::Name CHECK_KEYS[] = {qx::Name(STRESS_CHECKS[0]), qx::Name(STRESS_CHECKS[1]),
                                          qx::Name(STRESS_CHECKS[2]), qx::Name(STRESS_CHECKS[3]),
                                          qx::Name(STRESS_CHECKS[4]), qx::Name(STRESS_CHECKS[5])};
    py::dict d;
    for (int term = 0; term < 2; ++term) {
        py::dict summary;
        for (int entry : entries(t, container, Tag::Check, TERM_CHECKS[term])) {
            int type = first_child(t, entry, Tag::TypeCheck), stress = first_child(t, entry, Tag::Stress);
            if (type < 0 || stress < 0) continue;
            // float("nan") without a text: None, as every NaN.
            py::object value = py::none();
            if (t.nodes[stress].has_text) {
                value = float_of(t, t.nodes[stress]);
                if (is_nan(value)) value = py::none();
            }
            qx::set_item(summary, text_object(t, t.nodes[type]), value);
        }
        qx::set_item(d, TERM_KEYS[term], summary.empty() ? py::object(py::none()) : py::object(summary));
    }
    for (int k = 0; k < 6; ++k) {
        py::object per = py::none();
        for (int entry : entries(t, container, Tag::TypeCheck, STRESS_CHECKS[k])) {
            int check = first_child(t, entry, Tag::Check);
            if (check < 0) missing();
            int term = -1;
            if (t.nodes[check].has_text) {
                std::string_view c = t.text(t.nodes[check]);
                if (c == TERM_CHECKS[0])
                    term = 0;
                else if (c == TERM_CHECKS[1])
                    term = 1;
            }
            if (term < 0) {
                PyErr_SetNone(PyExc_NotImplementedError);
                throw py::error_already_set();
            }
            if (per.is_none()) per = py::dict();
            int stress_node = first_child(t, entry, Tag::Stress);
            if (stress_node < 0) missing();
            py::object stress = py::none();
            const Tree::Node& sn = t.nodes[stress_node];
            if (sn.has_text && !reads_nan(t.text(sn))) stress = float_of(t, sn);
            py::dict values;
            qx::set_item(values, key(Tag::Stress), stress);
            qx::set_item(values, key(Tag::CheckValue), float_child(t, entry, Tag::CheckValue));
            qx::set_item(values, key(Tag::Result), text_child(t, entry, Tag::Result));
            qx::set_item(per, TERM_KEYS[term], values);
        }
        qx::set_item(d, CHECK_KEYS[k], per);
    }
    return d;
}

// findtext of two nodes (-1: none) reads the same: both none, or both texts ("" for an element
// without text) equal.
bool same_text(const Tree& t, int a, int b) {
    if (a < 0 || b < 0) return a < 0 && b < 0;
    return t.text(t.nodes[a]) == t.text(t.nodes[b]);
}

bool same_forces(const Tree& t, int shear_entry, int forces) {
    for (Tag k : FORCE_KEYS) {
        if (forces < 0) missing("findtext");
        if (!same_text(t, first_descendant(t, shear_entry, k), first_child(t, forces, k))) return false;
    }
    return true;
}

py::object fatigue(const Tree& t, int container) {
    std::vector<int> fatigue_entries = entries(t, container, Tag::Check, "Fatigue");
    auto in_fatigue = [&](Tag tag) {
        for (int e : fatigue_entries) {
            int c = first_child(t, e, tag);
            if (c >= 0) return c;
        }
        return -1;
    };
    int high = in_fatigue(Tag::InternalForceMax), low = in_fatigue(Tag::InternalForceMin);
    py::dict f;
    int check_value = in_fatigue(Tag::CheckValue);
    if (check_value < 0) missing();
    qx::set_item(f, key(Tag::CheckValue), float_of(t, t.nodes[check_value]));
    qx::set_item(f, QX_NAME("DecisionMethod"), text_of(t, in_fatigue(Tag::DecissionMethod)));
    qx::set_item(f, key(Tag::Result), text_of(t, in_fatigue(Tag::Result)));
    py::dict shear;
    for (int entry : entries(t, container, Tag::Check, "Shear")) {
        if (same_forces(t, entry, high)) qx::set_item(shear, QX_NAME("max"), keyed(t, entry, shear_keys()));
        if (same_forces(t, entry, low)) qx::set_item(shear, QX_NAME("min"), keyed(t, entry, shear_keys()));
    }
    py::dict d;
    qx::set_item(d, QX_NAME("fatigue"), f);
    qx::set_item(d, QX_NAME("shear"), shear);
    return d;
}

}  // namespace

py::object section_id(const Element& section) {
    const Tree& t = *section.tree;
    int id = first_child(t, section.index, Tag::SectionId);
    long long value;
    if (id >= 0 && t.nodes[id].has_text && plain_int(t.text(t.nodes[id]), value))
        return qx::steal(PyLong_FromLongLong(value));
    return qx::steal(PyNumber_Long(text_of(t, id).ptr()));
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
            qx::set_item(d, tag_object(t, n), text_object(t, n));
        } else {
            py::list items;
            for (int c = n.first; c >= 0; c = t.nodes[c].next) {
                items.append(made[c - top]);
                made[c - top] = py::object();
            }
            qx::set_item(d, tag_object(t, n), items);
        }
        made[i - top] = std::move(d);
    }
    return std::move(made[0]);
}

py::object read_check(const Element& extreme, Check check) {
    const Tree& t = *extreme.tree;
    int found = checks_of(t, extreme.index)[static_cast<int>(check)];
    if (found < 0 || t.nodes[found].first < 0) return py::none();
    switch (check) {
        case Check::Capacity:
            return capacity(t, found);
        case Check::Shear:
            return keyed(t, found, shear_keys());
        case Check::Torsion: {
            static constinit qx::Once<Keyed> once;
            const Keyed& keys =
                once.get([] { return Keyed{Tag::Ted, Tag::Trdc, Tag::Trdmax, Tag::Trds, Tag::Trd, Tag::CheckValue}; });
            return keyed(t, found, keys);
        }
        case Check::Interaction: {
            static constinit qx::Once<Keyed> once;
            const Keyed& keys = once.get([] {
                return Keyed{Tag::Ned,
                             Tag::Medy,
                             Tag::Medz,
                             Tag::Ved,
                             Tag::Ted,
                             Tag::CheckValue,
                             Tag::CheckValueShearAndTorsion,
                             Tag::CheckValueShearTorsionAndBending};
            });
            return keyed(t, found, keys);
        }
        case Check::CrackWidth:
            return crack_width(t, found);
        case Check::Detailing:
            return detailing(t, found);
        case Check::StressLimitation:
            return stress_limitation(t, found);
        case Check::Fatigue:
            return fatigue(t, found);
    }
    return py::none();
}

}  // namespace olvinder
