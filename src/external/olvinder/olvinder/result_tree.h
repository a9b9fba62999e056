// The result document as the Olvinder readers see it: elements with a tag, a text and ordered
// children, in plain C++ (built through qx::XmlReader: the scanner, or expat), and the element paths and
// check readers over it. Python objects are made only for the values returned.
#pragma once

#include "qx.h"
#include "xml_codecs.h"
#include "xml_read.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace olvinder {
namespace py = pybind11;

// The tag names that the readers look for: interned first in every Tags, so that a node's tag is
// compared with them by address.
// clang-format off: it lays out a list of macro calls anew on every run.
#define OLVINDER_TAGS(X)                                                                                 \
    X(SectionConcreteCheckResult) X(SectionId) X(ExtremeResults) X(ResultType) X(CheckResults)           \
    X(ConcreteCheckResultBase) X(Check) X(TypeCheck) X(Fu) X(Fu1) X(Fu2) X(CheckValue) X(Result)         \
    X(N) X(Qy) X(Qz) X(Mx) X(My) X(Mz) X(Ved) X(Vrd) X(Vrdc) X(Vrdmax) X(Vrdr) X(Vrds) X(Ted) X(Trdc)    \
    X(Trdmax) X(Trds) X(Trd) X(Ned) X(Medy) X(Medz) X(CheckValueShearAndTorsion)                         \
    X(CheckValueShearTorsionAndBending) X(W) X(Wlim) X(CheckValueLongReinf) X(CheckValueShearReinf)      \
    X(Stress) X(InternalForceMax) X(InternalForceMin) X(DecissionMethod)
// clang-format on
enum class Tag : int {
#define OLVINDER_TAG_ENUM(name) name,
    OLVINDER_TAGS(OLVINDER_TAG_ENUM)
#undef OLVINDER_TAG_ENUM
        count
};

// Tag names, each kept once: nodes refer to them. Entries never move (a deque), so trees handed
// out stay valid while the builder adds names; the known ones never change after construction.
class Tags {
  public:
    Tags();
    const std::string* intern(const char* name);
    const std::string* known(Tag tag) const { return known_[static_cast<int>(tag)]; }

  private:
    struct Slot {
        uint64_t hash = 0;
        const std::string* name = nullptr;
    };
    void grow();
    std::deque<std::string> names_;
    // The last names met by address, for a reader whose names stay at one address.
    struct Seen {
        const char* address = nullptr;
        const std::string* name = nullptr;
    };
    Seen seen_[256];

  public:
    // intern() of a name given by a reader with stable names (XmlControl::stable_names).
    const std::string* intern_stable(const char* name) {
        Seen& s = seen_[(reinterpret_cast<uintptr_t>(name) >> 3) & 255];
        if (s.address != name) s = Seen{name, intern(name)};
        return s.name;
    }

  private:
    std::vector<Slot> slots_;  // open addressing, a power of two, at most half full
    const std::string* known_[static_cast<int>(Tag::count)];
};

struct Tree {
    struct Node {
        const std::string* tag;
        // Character data in `chars`: the text, and the tail (after the end tag, inside the parent).
        size_t text_off = 0, text_len = 0, tail_off = 0, tail_len = 0;
        bool has_text = false;
        int parent = -1;
        int end = 0;                           // one past the last descendant: the subtree is [index + 1, end)
        int first = -1, last = -1, next = -1;  // first and last child, next sibling
    };
    std::vector<Node> nodes;  // in document order (start tags); nodes[0] is the top element
    std::string chars;
    std::shared_ptr<Tags> tags;
    std::string_view text(const Node& n) const { return std::string_view(chars).substr(n.text_off, n.text_len); }
    std::string_view tail(const Node& n) const { return std::string_view(chars).substr(n.tail_off, n.tail_len); }
    bool is(const Node& n, Tag tag) const { return n.tag == tags->known(tag); }
    // The checks found under an extreme (by its index), filled in by the readers under the GIL.
    mutable std::unordered_map<int, std::array<int, 8>> checks;
};
using TreePtr = std::shared_ptr<const Tree>;

// One element of a tree; the tree lives as long as any of its elements.
struct Element {
    TreePtr tree;
    int index = 0;
    const Tree::Node& node() const { return tree->nodes[index]; }
};

// Builds trees from the reader's events: the whole document (`section_tag` empty), or only the
// elements with that tag, at any depth, each as a tree of its own, collected in `done` in the
// order of their end tags. A section inside another one stays in the enclosing tree as an empty
// element (no children, no text), as it is when the walk has handed it out and moved on.
class TreeBuilder : public qx::XmlHandler {
  public:
    explicit TreeBuilder(std::string section_tag = "") : section_(std::move(section_tag)) {}
    // Section mode only: sections whose first direct `SectionId` child is a plain decimal integer
    // other than `id` are skipped (neither built nor handed out; sections inside them still are).
    void only(long long id) {
        filter_ = true;
        wanted_ = id;
    }
    // Section mode: the first n sections that start outside any other are passed over unbuilt
    // (those handed out before the document is read again from its start).
    void pass_over(size_t n) { pass_over_ = n; }
    bool nested() const { return nested_; }  // a section started inside another one
    // The reader that feeds this builder: character data is asked for only inside built sections.
    void attach(qx::XmlControl& stream) override;
    void start(const char* name, const char** atts) override;
    void end(const char* name) override;
    void text(const char* data, int size) override;
    std::shared_ptr<Tree> whole;             // whole-document mode
    std::deque<std::shared_ptr<Tree>> done;  // section mode: completed sections, in end-tag order

  private:
    // One open section (the document in whole-document mode).
    struct Open {
        std::shared_ptr<Tree> tree;  // none while the rest of a skipped section is read
        std::vector<int> stack;      // its open elements
        long skip_depth = 0;         // > 0 while skipped: the elements still open
        bool id_seen = false;
    };
    void add(Open& open, const char* name);
    bool close(Open& open);  // true when the section element itself closed
    void update_text();
    std::shared_ptr<Tags> tags_ = std::make_shared<Tags>();
    std::string section_;
    qx::XmlControl* stream_ = nullptr;
    bool text_on_ = true;
    size_t reserve_ = 0, reserve_chars_ = 0;  // of the last section built, reserved for the next
    std::vector<Open> open_;                  // the innermost last
    bool filter_ = false, nested_ = false, stable_ = false;
    long long wanted_ = 0;
    size_t pass_over_ = 0;
};

// Parses a whole document held in memory (GIL released); false with `error` set when it is not
// well-formed or declares an entity.
bool parse_document(const char* data, size_t size, const char* encoding, TreePtr& tree, qx::XmlStream::Error& error);

// The element of a Python object: a reader's element, or an ElementTree element converted.
Element element_of(py::handle obj);
py::object wrap(const Element& e);

// The integer section id of a section element (text of its first `SectionId` child, as `int()`).
py::object section_id(const Element& section);

// `_element_to_dict`.
py::object element_to_dict(const Element& e);

// The check readers of one extreme: a dictionary or None.
enum class Check { Capacity, Shear, Torsion, Interaction, CrackWidth, Detailing, StressLimitation, Fatigue };
py::object read_check(const Element& extreme, Check check);

// The direct children of `e` (with `tag`, when given).
std::vector<Element> children(const Element& e);
std::vector<Element> children(const Element& e, Tag tag);

void init_elements(qx::Module& m);  // the element type (not bound as a module name)

}  // namespace olvinder
