// The platform's answer to a page of entities read straight from its JSON text, in plain C++: what
// Python's json gives for the text, for the answers whose objects the kit makes directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::page_json {

// A scalar member of the text: its kind and its text (a string's between its quotes, escapes
// unresolved).
struct Scalar {
    enum Kind : uint8_t { missing, string, integer, real, true_, false_, null };
    Kind kind = missing;
    bool escaped = false;     // a string with backslash escapes
    bool surrogates = false;  // among them escaped surrogates
    std::string_view text;
};

// The members of an entity that its record is made of.
struct Entity {
    Scalar id, name, type_id, type_name;
};

struct Page {
    Scalar count;
    std::vector<Entity> results;
};

// True when `text` (UTF-8) is a document that Python's json reads without error, of the shape
// {"count": <scalar>, "results": [<entity>, ...]} with members in any order and any others beside
// them: each entity an object with the scalars "id", "name", "entity_type" and "entity_type_name"
// (a string, a number, true, false or null), its "properties" absent or empty (null, false, "",
// [] or {}) and its "summary" absent or null. Of a member given twice the last counts, as in the
// dictionary that json makes. Anything else gives false, and the answer is read the general way:
// any fault, a value nested deeper than 64 levels, an integer of more than 640 digits (int()
// checks longer ones against the interpreter's limit), NaN or Infinity in a member that is read,
// an escaped surrogate in a member that is read, a text that is not valid UTF-8.
bool scan(std::string_view text, Page& out);

// A scanned string's characters as UTF-8, its escapes resolved (one without escaped surrogates).
std::string unescaped(std::string_view text);

}  // namespace corvane::page_json
