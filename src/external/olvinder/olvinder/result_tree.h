// The result document as the Olvinder readers see it: elements with a tag, a text and ordered
// children, in plain C++ (built by expat through qx::XmlStream), and the element paths and
// check readers over it. Python objects are made only for the values returned.
#pragma once

#include "qx.h"
#include "xml_stream.h"

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace olvinder {
namespace py = pybind11;

// Tag names, each kept once: nodes refer to them. Entries never move (a deque), so trees handed
// out stay valid while the builder adds names.
struct Tags {
    std::deque<std::string> names;
    std::unordered_map<std::string_view, const std::string*> index;  // views into `names`
    const std::string* intern(const char* name);
};

struct Tree {
    struct Node {
        const std::string* tag;
        std::string text, tail;  // tail: character data after the end tag, inside the parent
        bool has_text = false;
        int parent = -1;
        int end = 0;  // one past the last descendant: the subtree is [index + 1, end)
        int first = -1, last = -1, next = -1;  // first and last child, next sibling
    };
    std::vector<Node> nodes;  // in document order (start tags); nodes[0] is the top element
    std::shared_ptr<Tags> tags;
};
using TreePtr = std::shared_ptr<const Tree>;

// One element of a tree; the tree lives as long as any of its elements.
struct Element {
    TreePtr tree;
    int index = 0;
    const Tree::Node& node() const { return tree->nodes[index]; }
};

// Builds trees from expat's events: the whole document (`section_tag` empty), or only the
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
    void start(const char* name, const char** atts) override;
    void end(const char* name) override;
    void text(const char* data, int size) override;
    std::shared_ptr<Tree> whole;           // whole-document mode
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
    std::shared_ptr<Tags> tags_ = std::make_shared<Tags>();
    std::string section_;
    std::vector<Open> open_;  // the innermost last
    bool filter_ = false;
    long long wanted_ = 0;
};

// Parses a whole document held in memory (GIL released); false with `error` set when it is not
// well-formed or declares an entity.
bool parse_document(const char* data, size_t size, const char* encoding, TreePtr& tree,
                    qx::XmlStream::Error& error);

// xml.etree.ElementTree.ParseError with expat's message, `code` and `position`.
py::object parse_error(const qx::XmlStream::Error& error);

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

// The direct children of `e` with `tag` (all of them when `tag` is null).
std::vector<Element> children(const Element& e, const char* tag);

void init_elements(qx::Module& m);  // the element type (not bound as a module name)

}  // namespace olvinder
