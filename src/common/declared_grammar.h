// The row grammar (CONTRIBUTING.md, "The row grammar"): every text that a declaration row gives is
// parsed here, and its names are resolved by one checker, the Scope of the row's member, which
// refuses a name that does not resolve in one form: "<part>: '<name>' <reason>" (Row::refuse_name).
// The layer's own header, not for modules.
#pragma once

#include "declared_plan.h"

#include <memory>
#include <string>
#include <vector>

namespace declared {

// ---- the forms --------------------------------------------------------------------------------
//
// A names list is words between spaces (`words`), an attributes list words between commas, a path
// words between dots.

// Names between commas or spaces: a names struct's list ("c1z, nonlinear_function").
std::vector<std::string> name_list(const std::string& text);

// One value token: a parameter (or a value that a step adds), `@a.b` an attribute path reached
// through the object, `Name()` a new instance of the module's class, `~` None, `''` an empty
// text, a decimal integer, `[a,b]` a new list of values, `[*a]` a new list of a value's items,
// `x|y` x when its value is true, else y.
struct ValueSyntax {
    enum Kind { Name, Member, New, None, Empty, Integer, List, Spread, Else } kind = Name;
    std::string text;                                 // the token
    std::string name;                                 // Name, Spread: the value; Member: the path; New: the class
    long integer = 0;                                 // Integer
    std::vector<std::string> items;                   // List
    std::shared_ptr<const ValueSyntax> test, orelse;  // Else: `test|orelse`
};
ValueSyntax parse_value(const std::string& token);

// One argument of an argument list: a value token by position, `key=value` by keyword, `=key`
// for `key=key`.
struct ArgumentSyntax {
    std::string text, keyword, value;  // no keyword: by position
};
std::vector<ArgumentSyntax> parse_arguments(const std::string& list);

// A default of a property: a literal (`False`, `True`, a number) or an attribute path reached
// through the object (`Freedom.RIGID`); nullptr: None.
Value literal(const char* text);

// One check of a factory row: `[?][*]name`.
struct CheckSyntax {
    std::string name;
    bool when_true = false, each = false;
};
CheckSyntax parse_check(const std::string& text);

// The names that the default expressions of a signature start with (`Freedom` in
// `= Freedom.FREE`), found at bracket depth 1 outside quotes; literals left out.
std::vector<std::string> default_names(const std::string& signature);

// ---- the checker ------------------------------------------------------------------------------

// The names that the texts of one member of a row may give: the parameters of its signature, the
// values that its steps add (at the slots after the parameters, each available from the step that
// adds it on), the module's bindings and attribute paths.
class Scope {
  public:
    Scope(Signature sig, py::handle module);

    const Signature& signature() const { return sig_; }
    const Row& row() const { return sig_.row(); }
    const std::string& member() const { return sig_.member(); }

    // A value that a step adds under `name`, at the next slot; named from `make_available` on.
    Py_ssize_t add(const std::string& name, const std::string& part);
    void make_available(const std::string& name) { available_.push_back(name); }
    // The parameters and the added values.
    size_t size() const { return sig_.names().size() + added_.size(); }

    // The slot of a parameter or added value (available or not), or -1.
    Py_ssize_t find(const std::string& name) const;
    // The slot of a parameter or available value; refuses any other name.
    Py_ssize_t slot(const std::string& name, const std::string& part) const;
    std::string name_of(Py_ssize_t slot) const;

    // A value token resolved; `part` is the part of the row that gives it ("store token '_x'").
    Value value(const std::string& token, const std::string& part) const;
    Value value(const ValueSyntax& syntax, const std::string& part) const;

    // The module's binding `name` (a class, an enumeration), or its attribute path `a.b.c`.
    py::object bound(const std::string& path, const std::string& part) const;
    // The objects that the defaults of the signature name: those that `given` bind to module paths,
    // then each other name, from `nested` (a dict by name, may be empty) or the module.
    qx::Defaults defaults(const std::vector<Default>& given, py::handle nested = py::handle()) const;

    [[noreturn]] void refuse(const std::string& part, const std::string& name, const std::string& reason) const {
        row().refuse_name(member(), part, name, reason);
    }
    // "is not a parameter of (self, ...)"
    std::string not_a_parameter() const;

  private:
    Signature sig_;
    py::handle module_;
    std::vector<std::string> added_, available_;
};

}  // namespace declared
