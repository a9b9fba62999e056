// The row grammar: the forms of a row's texts and the checker that resolves their names.
#include "declared_grammar.h"

#include <algorithm>
#include <cctype>

namespace declared {

// ---- the forms --------------------------------------------------------------------------------

std::vector<std::string> words(const std::string& text, char sep) {
    // Adjacent, leading and trailing separators give no empty words: "a  b " yields "a" and "b",
    // and an empty text yields an empty list. Callers rely on this when they read the first
    // character of a word.
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        // At the last word `end` is the text's size, so `start` becomes size + 1 and the loop
        // ends.
        start = end + 1;
    }
    return out;
}

// Commas become spaces before the split, so "a, b" turns into "a  b", and the double space still
// gives just two names.
std::vector<std::string> name_list(const std::string& text) {
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    return words(spaced);
}

ValueSyntax parse_value(const std::string& t) {
    ValueSyntax v;
    v.text = t;
    // The bar is tested before the other forms and splits at its first place, so the right side
    // may hold more alternatives: `a|b|~` parses as a, else (b, else None). The left side
    // therefore never is an Else itself.
    size_t bar = t.find('|');
    if (bar != std::string::npos) {
        v.kind = ValueSyntax::Else;
        v.test = std::make_shared<const ValueSyntax>(parse_value(t.substr(0, bar)));
        v.orelse = std::make_shared<const ValueSyntax>(parse_value(t.substr(bar + 1)));
    } else if (t == "~") {
        v.kind = ValueSyntax::None;
    } else if (t == "''") {
        v.kind = ValueSyntax::Empty;
    } else if (!t.empty() && t[0] == '@') {
        v.kind = ValueSyntax::Member;
        v.name = t.substr(1);
    } else if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) {
        v.kind = ValueSyntax::Integer;
        v.integer = std::stol(t);
    } else if (t.size() > 2 && t[0] == '[' && t[1] == '*') {
        // Tested before the plain list, as both forms start with '['. For `[*a]`, four characters
        // long, the name is the one character at index 2.
        v.kind = ValueSyntax::Spread;
        v.name = t.substr(2, t.size() - 3);
    } else if (!t.empty() && t[0] == '[') {
        v.kind = ValueSyntax::List;
        // The brackets are cut off and the rest split at commas; `[]` leaves no items and so makes
        // a new empty list. In an argument list the items must be written without spaces, since
        // `parse_arguments` splits at spaces first.
        v.items = words(t.substr(1, t.size() - 2), ',');
    } else if (t.size() > 2 && t.compare(t.size() - 2, 2, "()") == 0) {
        v.kind = ValueSyntax::New;
        v.name = t.substr(0, t.size() - 2);
    } else {
        // The kind stays at its initial Name; whether the name exists is decided later, when a
        // Scope resolves it.
        v.name = t;
    }
    return v;
}

// The value part stays an unparsed token here. `x` gives no keyword and value `x`, `=x` gives
// keyword and value `x`, and `k=@a.b` gives keyword `k` with value `@a.b`.
std::vector<ArgumentSyntax> parse_arguments(const std::string& list) {
    std::vector<ArgumentSyntax> out;
    for (const std::string& t : words(list)) {
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            out.push_back({t, "", t});
        else if (eq == 0)
            out.push_back({t, t.substr(1), t.substr(1)});
        else
            out.push_back({t, t.substr(0, eq), t.substr(eq + 1)});
    }
    return out;
}

// A token without '=' names the attribute, and its value is the same name less one leading
// underscore: `_x` stores x as `_x`, `__x` stores `_x` as `__x`, and `x` stores x as `x`. With
// '=', the attribute is on the left and the value on the right.
std::vector<StoreToken> store_tokens(const std::string& list) {
    std::vector<StoreToken> out;
    for (const std::string& t : words(list)) {
        size_t eq = t.find('=');
        if (eq != std::string::npos)
            out.push_back({t, t.substr(0, eq), t.substr(eq + 1)});
        else
            out.push_back({t, t, t[0] == '_' ? t.substr(1) : t});
    }
    return out;
}

Value literal(const char* text) {
    Value v;
    if (!text) return v;
    std::string t(text);
    if (t == "False" || t == "True") {
        v.constant = py::bool_(t == "True");
    } else if (!t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-')) {
        // A number becomes a Python float even when written without a point: "1" gives 1.0.
        v.constant = qx::steal(PyFloat_FromString(py::str(t).ptr()));
    } else {
        v.kind = Value::Member;
        v.path = path_of(t);
    }
    return v;
}

CheckSyntax parse_check(const std::string& text) {
    CheckSyntax c;
    size_t i = 0;
    // The two marks are read in this order: `?*name` sets both flags, while in `*?name` the '?'
    // stays part of the name.
    if (i < text.size() && text[i] == '?') c.when_true = true, ++i;
    if (i < text.size() && text[i] == '*') c.each = true, ++i;
    c.name = text.substr(i);
    return c;
}

// Scans the signature text once. In `(self, a=Freedom.FREE, b=f(x=Y))` it finds `Freedom` and `f`;
// `x=Y` lies at depth 2 and is passed over.
std::vector<std::string> default_names(const std::string& sig) {
    std::vector<std::string> out;
    int depth = 0;
    char quote = 0;
    for (size_t i = 0; i < sig.size(); ++i) {
        char ch = sig[i];
        // Inside quotes, brackets and '=' don't count, so a default such as `'('` can't upset the
        // depth. Only the same quote character ends the text.
        if (quote) {
            if (ch == quote) quote = 0;
            continue;
        }
        if (ch == '\'' || ch == '"')
            quote = ch;
        else if (ch == '(' || ch == '[')
            ++depth;
        else if (ch == ')' || ch == ']')
            --depth;
        else if (ch == '=' && depth == 1) {
            size_t s = sig.find_first_not_of(' ', i + 1);
            size_t e = s;
            while (e < sig.size() && (std::isalnum(static_cast<unsigned char>(sig[e])) || sig[e] == '_')) ++e;
            std::string name = sig.substr(s, e - s);
            // The name ends at the first character that is no letter, digit or underscore, so a
            // dotted path gives its first part. A default that starts with a quote, bracket or
            // minus gives an empty name and is dropped, and a name used by several defaults is
            // listed once.
            if (!name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) && name != "None" &&
                name != "True" && name != "False" && std::find(out.begin(), out.end(), name) == out.end())
                out.push_back(name);
        }
    }
    return out;
}

// ---- the checker ------------------------------------------------------------------------------

Scope::Scope(Signature sig, py::handle module) : sig_(std::move(sig)), module_(module) {}

std::string Scope::not_a_parameter() const { return "is not a parameter of " + listed(sig_.names()); }

// Adding a name twice returns the slot it already has. A parameter's name is refused because
// `find` looks in the signature first and would never reach the added value. The name gets a slot
// at once, but `slot` refuses it until `make_available` is called.
Py_ssize_t Scope::add(const std::string& name, const std::string& part) {
    if (sig_.find(name) >= 0) refuse(part, name, "is added by a step, and the signature has a parameter of that name");
    if (std::find(added_.begin(), added_.end(), name) == added_.end()) added_.push_back(name);
    return find(name);
}

Py_ssize_t Scope::find(const std::string& name) const {
    Py_ssize_t i = sig_.find(name);
    if (i >= 0) return i;
    auto it = std::find(added_.begin(), added_.end(), name);
    if (it == added_.end()) return -1;
    // Added values are numbered after the parameters: with three parameters, the second added
    // value has slot 4.
    return static_cast<Py_ssize_t>(sig_.names().size()) + (it - added_.begin());
}

Py_ssize_t Scope::slot(const std::string& name, const std::string& part) const {
    Py_ssize_t i = sig_.find(name);
    if (i >= 0) return i;
    // Availability is checked before mere existence, so that a value read too early gets its own
    // reason instead of being called no parameter.
    if (std::find(available_.begin(), available_.end(), name) != available_.end()) return find(name);
    if (find(name) >= 0) refuse(part, name, "is added by a step that runs after it is read");
    refuse(part, name, not_a_parameter());
}

// The inverse of `find`: its -1 gives an empty text, and a slot past the last added value makes
// `at` throw.
std::string Scope::name_of(Py_ssize_t slot) const {
    size_t params = sig_.names().size();
    if (slot < 0) return std::string();
    if (static_cast<size_t>(slot) < params) return sig_.names()[static_cast<size_t>(slot)];
    return added_.at(static_cast<size_t>(slot) - params);
}

Value Scope::value(const std::string& token, const std::string& part) const { return value(parse_value(token), part); }

Value Scope::value(const ValueSyntax& s, const std::string& part) const {
    Value v;
    switch (s.kind) {
        case ValueSyntax::Else: {
            v = value(*s.test, part);
            // `evaluate` tests the value at `slot`, so the left side must have one; a constant or
            // an `@path` is refused. A spread qualifies: `[*a]|~` gives a new list of a's items
            // when a is true, else None.
            if (v.slot < 0) refuse(part, s.test->text, "is not a value of the call for '|' to test");
            v.orelse = std::make_shared<Value>(value(*s.orelse, part));
            break;
        }
        case ValueSyntax::None:
            v.constant = py::none();
            break;
        case ValueSyntax::Empty:
            v.constant = py::str("");
            break;
        case ValueSyntax::Member:
            v.kind = Value::Member;
            v.path = path_of(s.name);
            break;
        case ValueSyntax::Integer:
            v.constant = py::int_(s.integer);
            break;
        case ValueSyntax::Spread:
            v.kind = Value::Spread;
            v.slot = slot(s.name, part);
            break;
        case ValueSyntax::List:
            v.kind = Value::NewList;
            // Items are resolved as plain names, so a list can hold parameters and available
            // values, but no paths, constants or nested lists.
            for (const std::string& item : s.items) v.items.push_back(slot(item, part));
            break;
        case ValueSyntax::New:
            v.kind = Value::New;
            // The class is looked up once, while the row is resolved; `evaluate` calls it anew for
            // each use.
            v.constant = bound(s.name, part);
            break;
        case ValueSyntax::Name:
            v = Value::param(slot(s.name, part));
            break;
    }
    return v;
}

py::object Scope::bound(const std::string& path, const std::string& part) const {
    std::vector<std::string> names = words(path, '.');
    if (names.empty()) refuse(part, path, "is not bound in the module");
    py::object o = qx::borrow(module_);
    for (size_t i = 0; i < names.size(); ++i) {
        PyObject* next = PyObject_GetAttrString(o.ptr(), names[i].c_str());
        if (!next) {
            // Just a missing attribute becomes a refusal. Another exception raised during the
            // lookup is passed on as it is, and the AttributeError is cleared before the refusal
            // is raised in its place.
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
            PyErr_Clear();
            refuse(part, path, "is not bound in the module");
        }
        o = qx::steal(next);
    }
    return o;
}

qx::Defaults Scope::defaults(const std::vector<Default>& given, py::handle nested) const {
    qx::Defaults out;
    // Paths in `given` are resolved in the module alone; `nested` isn't asked for them.
    for (const Default& d : given) out.push_back({d.name, bound(d.path, "default '" + std::string(d.name) + "'")});
    for (const std::string& name : default_names(sig_.text())) {
        if (std::any_of(given.begin(), given.end(), [&](const Default& d) { return name == d.name; })) continue;
        py::str key(name);
        // PyDict_GetItemWithError returns null both for a missing key and for a failure, hence the
        // check for a pending error. The result is a borrowed reference, so `qx::borrow` takes its
        // own.
        PyObject* found = nested ? PyDict_GetItemWithError(nested.ptr(), key.ptr()) : nullptr;
        if (!found && PyErr_Occurred()) throw py::error_already_set();
        out.push_back({name, found ? qx::borrow(found) : bound(name, "default")});
    }
    return out;
}

}  // namespace declared
