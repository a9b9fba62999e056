// Python functions with exact signatures and C++ bodies.
//
// A declaration ("area", "(self, *, scale: float = 1.0) -> float", body) gives the function that
//
//     def _qx_make_(_qx_body_, <named defaults>):
//         def area(self, *, scale: float = 1.0) -> float:
//             return _qx_body_(self, scale)
//         return area
//
// returns (with postponed annotations, so they stay text) when called with a fast-call builtin
// that wraps the body. The generated function is an ordinary Python function in every respect.
// Its code comes from a template shared by the functions of as many parameters (compiled when the
// modules are built, by make_templates.py); its defaults and annotation texts are read from the
// signature (the compiler reads the forms not read here).
#include "qx.h"

#include <marshal.h>

#include "layer_templates.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace qx {
namespace {

PyObject* call_body(PyObject* capsule, PyObject* const* args, Py_ssize_t nargs) {
    auto* body = static_cast<const Body*>(PyCapsule_GetPointer(capsule, nullptr));
    try {
        py::object result = (*body)(Args{args, nargs});
        if (!result) return py::none().release().ptr();
        return result.release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (py::builtin_exception& e) {
        e.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

PyMethodDef body_def = {"_qx_body_", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call_body)),
                        METH_FASTCALL, nullptr};

py::object body_object(const Body& body) {
    PyObject* cap_ptr = PyCapsule_New(new Body(body), nullptr,
                                      [](PyObject* c) { delete static_cast<Body*>(PyCapsule_GetPointer(c, nullptr)); });
    py::object cap = steal(cap_ptr);
    PyObject* fn = PyCFunction_New(&body_def, cap.ptr());
    if (!fn) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(fn);
}

// The names to pass on to the body, in declaration order: every parameter, `*args` and
// `**kwargs` included; the markers "/" and "*" are skipped.
std::string call_arguments(const std::string& sig, std::string& params) {
    size_t open = sig.find('(');
    if (open == std::string::npos) throw std::invalid_argument("signature without '(': " + sig);
    int depth = 0;
    char quote = 0;
    size_t close = std::string::npos;
    std::vector<std::string> pieces;
    size_t start = open + 1;
    for (size_t i = open; i < sig.size(); ++i) {
        char c = sig[i];
        if (quote) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"')
            quote = c;
        else if (c == '(' || c == '[' || c == '{')
            ++depth;
        else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) {
                pieces.push_back(sig.substr(start, i - start));
                close = i;
                break;
            }
        } else if (c == ',' && depth == 1) {
            pieces.push_back(sig.substr(start, i - start));
            start = i + 1;
        }
    }
    if (close == std::string::npos) throw std::invalid_argument("unbalanced signature: " + sig);
    params = sig;
    std::string out;
    for (auto& raw : pieces) {
        size_t b = raw.find_first_not_of(" \t\n");
        if (b == std::string::npos) continue;
        std::string p = raw.substr(b);
        if (p[0] == '/' || (p[0] == '*' && (p.size() == 1 || p[1] == ' ' || p[1] == ','))) continue;
        size_t s = p.find_first_not_of('*');
        size_t e = s;
        while (e < p.size() && (std::isalnum(static_cast<unsigned char>(p[e])) || p[e] == '_')) ++e;
        if (!out.empty()) out += ", ";
        out += p.substr(s, e - s);
    }
    return out;
}

std::string module_name_of(py::handle module) {
    py::object name = PyUnicode_Check(module.ptr()) ? borrow(module) : module.attr(QX_NAME("__name__"));
    return PyUnicode_CheckExact(name.ptr()) ? qx::utf8(name) : qx::str(name);
}

// The globals of a generated function: its module's namespace, as for a function written in the
// module, so that its annotations resolve there (`typing.get_type_hints`).
py::dict globals_of(py::handle module) {
    py::dict globals = module_namespace(module);
    // `__builtins__`, as the namespace of a module written in Python has it: the interpreter's
    // import (PyImport_Import) reads it from the globals of the running function.
    if (!PyDict_SetDefault(globals.ptr(), QX_NAME("__builtins__").ptr(), PyEval_GetBuiltins()))
        throw py::error_already_set();
    return globals;
}

// "a, b_, *" as words: "a", "b_".
std::vector<std::string> words(const std::string& list) {
    std::vector<std::string> out;
    std::string word;
    for (char c : list + ",") {
        if (c == ',') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            word += c;
        }
    }
    return out;
}

// A body's name for a parameter: the C++ keywords that Python allows as names take a trailing
// underscore. `class` is none of them: Python's `class_` is read as `class_`.
std::string_view python_name(std::string_view body_name) {
    static const char* const keywords[] = {
        "alignas",   "alignof",  "asm",      "auto",    "bool",      "case",   "catch",    "char",     "const",
        "constexpr", "decltype", "default",  "delete",  "do",        "double", "enum",     "explicit", "export",
        "extern",    "float",    "friend",   "goto",    "inline",    "int",    "long",     "mutable",  "namespace",
        "new",       "noexcept", "operator", "private", "protected", "public", "register", "short",    "signed",
        "sizeof",    "static",   "struct",   "switch",  "template",  "this",   "throw",    "typedef",  "typeid",
        "typename",  "union",    "unsigned", "using",   "virtual",   "void",   "volatile", "wchar_t"};
    if (body_name.size() > 1 && body_name.back() == '_') {
        std::string_view bare = body_name.substr(0, body_name.size() - 1);
        for (const char* k : keywords)
            if (bare == k) return bare;
    }
    return body_name;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The parameters that a named body reads must be the signature's, in its order (with `leading`,
// its first ones); `bound` bodies first receive their bound object, which has no place in the
// signature.
// What check_parameters decides where the names agree, without its copies: a name with spaces
// inside (which `words` joins) is left to it.
bool same_parameters(std::string_view read, std::string_view declared, bool bound, bool leading) {
    auto next = [](std::string_view& list, std::string_view& word) {
        while (!list.empty()) {
            size_t comma = list.find(',');
            word = list.substr(0, comma);
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            while (!word.empty() && std::isspace(static_cast<unsigned char>(word.front()))) word.remove_prefix(1);
            while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back()))) word.remove_suffix(1);
            if (!word.empty()) return true;
        }
        return false;
    };
    std::string_view r, d;
    if (bound) next(read, r);
    for (;;) {
        bool more_read = next(read, r), more_declared = next(declared, d);
        if (!more_read) return !more_declared || leading;
        if (!more_declared || python_name(r) != d) return false;
    }
}

void check_parameters(const std::string& module, const std::string& qualname, const Body& body, const std::string& call,
                      bool bound, bool leading = false) {
    if (same_parameters(body.names(), call, bound, leading)) return;
    std::vector<std::string> declared = words(call), read;
    for (const auto& w : words(body.names())) read.emplace_back(python_name(w));
    if (bound && !read.empty()) read.erase(read.begin());
    if (leading && read.size() < declared.size()) declared.resize(read.size());
    if (read == declared) return;
    std::string detail;
    for (size_t i = 0; i < std::max(read.size(), declared.size()) && detail.empty(); ++i) {
        if (i >= read.size())
            detail = "the body lacks '" + declared[i] + "'";
        else if (i >= declared.size())
            detail = "the signature lacks '" + read[i] + "'";
        else if (read[i] != declared[i])
            detail = "parameter " + std::to_string(i + 1) + " is '" + declared[i] + "' in the signature, '" + read[i] +
                     "' in the body";
    }
    raise(PyExc_ImportError, module + ": " + qualname + ": the body's parameters (" + joined(read) +
                                 ") are not the signature's (" + joined(declared) + "): " + detail);
}

// ---- signatures read without the compiler -----------------------------------------------------
//
// Compiling one text per function was most of a module's import time. The common signatures
// (annotations of names, dotted names, subscripts, lists, unions, simple strings and integers;
// defaults that are literals or named objects) are read here into the defaults and the annotation
// texts that the compiler gives (an annotation as Python unparses it); any other text, and every
// syntax error, takes the compiler. The code of a function is a template's, given the function's
// names and kinds of parameters.

enum class Kind { positional_only, positional, var_positional, keyword_only, var_keyword };

struct Param {
    std::string name;
    Kind kind;
    std::string annotation;  // empty: none
    py::object default_;     // empty: none
    // Where its parts are in the text: the end of its name, the start of its default (npos: none)
    // and its end.
    size_t name_end = 0, default_begin = std::string::npos, end = 0;
};

struct Token {
    enum Type { name, number, string, op, end } type;
    std::string text;  // a string's content, without its quotes
    size_t at, past;   // where it is in the text, quotes included: its first offset and the one past it
};

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The tokens of a signature text; false for a character or literal form that is not read here.
bool tokenize(const std::string& s, std::vector<Token>& out) {
    static constexpr std::string_view long_ops[] = {"->", "**", "..."};
    static constexpr const char* short_ops = "()[],:=*/.|-";
    size_t i = 0, n = s.size();
    out.reserve(n + 1);  // at most one token a character, and the end
    while (i < n) {
        char c = s[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t e = i + 1;
            while (e < n && is_name_char(s[e])) ++e;
            out.push_back({Token::name, s.substr(i, e - i), i, e});
            i = e;
        } else if (is_digit(c)) {
            // Decimal integers and floats: digits [. digits] [e [+-] digits].
            size_t e = i;
            while (e < n && is_digit(s[e])) ++e;
            bool real = false;
            if (e < n && s[e] == '.') {
                size_t f = e + 1;
                while (f < n && is_digit(s[f])) ++f;
                if (f == e + 1) return false;
                e = f;
                real = true;
            }
            if (e < n && (s[e] == 'e' || s[e] == 'E')) {
                size_t f = e + 1;
                if (f < n && (s[f] == '+' || s[f] == '-')) ++f;
                size_t g = f;
                while (g < n && is_digit(s[g])) ++g;
                if (g == f) return false;
                e = g;
                real = true;
            }
            if (e < n && (is_name_char(s[e]) || s[e] == '.')) return false;
            if (!real && s[i] == '0' && e - i > 1) return false;
            out.push_back({Token::number, s.substr(i, e - i), i, e});
            i = e;
        } else if (c == '\'' || c == '"') {
            // Printable ASCII without escapes.
            size_t e = i + 1;
            for (; e < n && s[e] != c; ++e)
                if (s[e] == '\\' || s[e] < 0x20 || s[e] > 0x7e) return false;
            if (e == n) return false;
            out.push_back({Token::string, s.substr(i + 1, e - i - 1), i, e + 1});
            i = e + 1;
        } else {
            std::string_view rest(s.data() + i, n - i);
            // The operators of several characters before the single ones that begin them.
            auto found = std::find_if(std::begin(long_ops), std::end(long_ops),
                                      [&](std::string_view o) { return rest.starts_with(o); });
            size_t size = found != std::end(long_ops) ? found->size() : (c && std::strchr(short_ops, c)) ? 1 : 0;
            if (!size) return false;
            out.push_back({Token::op, s.substr(i, size), i, i + size});
            i += size;
        }
    }
    out.push_back({Token::end, "", n, n});
    return true;
}

bool is_keyword(std::string_view name) {
    static constexpr std::string_view keywords[] = {
        "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
        "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
        "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
        "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};
    return std::find(std::begin(keywords), std::end(keywords), name) != std::end(keywords);
}

// A name that a function or parameter may have.
bool is_identifier(const std::string& name) {
    if (name.empty() || is_digit(name[0]) || is_keyword(name) || name == "__debug__") return false;
    return std::all_of(name.begin(), name.end(), is_name_char);
}

class SignatureReader {
  public:
    SignatureReader(std::vector<Token> tokens, const Defaults& named) : t_(std::move(tokens)), named_(named) {}

    // "(params) [-> annotation]"; false for a form that is not read here or an invalid one.
    // `closed`: the end of the parameter list, after its ")".
    bool read(std::vector<Param>& params, std::string& returns, size_t& closed) {
        if (!op("(")) return false;
        bool slash = false, star = false;
        if (!op(")")) {
            for (;;) {
                if (!params.empty() && params.back().kind == Kind::var_keyword) return false;
                if (op("/")) {
                    if (slash || star || params.empty()) return false;
                    for (auto& p : params) p.kind = Kind::positional_only;
                    slash = true;
                } else if (op("*")) {
                    if (star) return false;
                    star = true;
                    if (peek().type == Token::name && !param(Kind::var_positional, params)) return false;
                } else {
                    Kind kind = op("**") ? Kind::var_keyword : star ? Kind::keyword_only : Kind::positional;
                    if (!param(kind, params)) return false;
                }
                if (op(")")) break;
                if (!op(",") || (peek().type == Token::op && peek().text == ")")) return false;
            }
        }
        closed = t_[i_ - 1].past;
        // A bare `*` must be followed by a keyword-only parameter.
        if (star && std::none_of(params.begin(), params.end(), [](const Param& p) {
                return p.kind == Kind::keyword_only || p.kind == Kind::var_positional;
            }))
            return false;
        if (op("->") && !annotation(returns)) return false;
        return peek().type == Token::end;
    }

  private:
    const Token& peek() const { return t_[i_]; }
    bool op(std::string_view text) {
        if (t_[i_].type != Token::op || t_[i_].text != text) return false;
        ++i_;
        return true;
    }

    // name [: annotation] [= default]
    bool param(Kind kind, std::vector<Param>& params) {
        Param p{"", kind, "", py::object()};
        if (peek().type != Token::name || !is_identifier(peek().text)) return false;
        p.name_end = peek().past;
        p.name = t_[i_++].text;
        for (const auto& other : params)
            if (other.name == p.name) return false;
        if (op(":") && !annotation(p.annotation)) return false;
        if ((kind == Kind::positional || kind == Kind::keyword_only) && op("=")) {
            p.default_begin = peek().at;
            if (!value(p.default_)) return false;
        }
        p.end = t_[i_ - 1].past;
        if (kind == Kind::positional) {
            // A positional parameter without a default cannot follow one with a default.
            if (positional_default_ && !p.default_) return false;
            positional_default_ = bool(p.default_);
        }
        params.push_back(std::move(p));
        return true;
    }

    // `a | b | ...`
    bool annotation(std::string& out) {
        if (!primary(out)) return false;
        while (op("|")) {
            std::string more;
            if (!primary(more)) return false;
            out += " | " + more;
        }
        return true;
    }

    // "a, b" up to `close`, at least `min` items, no trailing comma.
    bool items(std::string& out, const char* close, size_t min) {
        size_t count = 0;
        if (!op(close)) {
            for (;;) {
                std::string item;
                if (!annotation(item)) return false;
                out += (count++ ? ", " : "") + item;
                if (op(close)) break;
                if (!op(",")) return false;
            }
        }
        return count >= min;
    }

    bool primary(std::string& out) {
        const Token& t = peek();
        if (t.type == Token::name) {
            ++i_;
            out = t.text;
            if (is_keyword(t.text)) return t.text == "None" || t.text == "True" || t.text == "False";
            for (;;) {
                if (op(".")) {
                    if (peek().type != Token::name || is_keyword(peek().text)) return false;
                    out += "." + t_[i_++].text;
                } else if (op("[")) {
                    out += "[";
                    if (!items(out, "]", 1)) return false;
                    out += "]";
                } else {
                    return true;
                }
            }
        }
        if (t.type == Token::string) {
            ++i_;
            char quote = t.text.find('\'') == std::string::npos ? '\'' : '"';  // repr's choice
            out = quote + t.text + quote;
            return true;
        }
        if (t.type == Token::number) {
            ++i_;
            out = t.text;
            return std::all_of(out.begin(), out.end(), is_digit);
        }
        if (op("...")) {
            out = "...";
            return true;
        }
        if (op("[")) {
            out = "[";
            if (!items(out, "]", 0)) return false;
            out += "]";
            return true;
        }
        return false;
    }

    // A default: None, True, False, a named object, a number (negated or not), a string, ().
    bool value(py::object& out) {
        const Token& t = peek();
        if (t.type == Token::name) {
            ++i_;
            if (t.text == "None") out = py::none();
            if (t.text == "True") out = py::bool_(true);
            if (t.text == "False") out = py::bool_(false);
            if (out) return true;
            size_t found = 0;
            for (const auto& d : named_)
                if (d.first == t.text) {
                    out = d.second;
                    ++found;
                }
            return found == 1;
        }
        bool negative = op("-");
        if (peek().type == Token::number) {
            const std::string& text = t_[i_++].text;
            if (std::all_of(text.begin(), text.end(), is_digit))
                out = steal(PyLong_FromString(text.c_str(), nullptr, 10));
            else
                out = steal(PyFloat_FromString(py::str(text).ptr()));
            if (negative) out = steal(PyNumber_Negative(out.ptr()));
            return true;
        }
        if (negative) return false;
        if (t.type == Token::string) {
            ++i_;
            PyObject* s = PyUnicode_FromStringAndSize(t.text.data(), static_cast<Py_ssize_t>(t.text.size()));
            if (!s) throw py::error_already_set();
            // The compiler interns the constants that look like names.
            if (std::all_of(t.text.begin(), t.text.end(), is_name_char)) PyUnicode_InternInPlace(&s);
            out = steal(s);
            return true;
        }
        if (op("(") && op(")")) {
            out = py::tuple();
            return true;
        }
        return false;
    }

    std::vector<Token> t_;
    size_t i_ = 0;
    const Defaults& named_;
    bool positional_default_ = false;
};

bool read_signature(const std::string& sig, const Defaults& named, std::vector<Param>& params, std::string& returns,
                    size_t& closed) {
    std::vector<Token> tokens;
    return tokenize(sig, tokens) && SignatureReader(std::move(tokens), named).read(params, returns, closed);
}
bool read_signature(const std::string& sig, const Defaults& named, std::vector<Param>& params, std::string& returns) {
    size_t closed;
    return read_signature(sig, named, params, returns, closed);
}

// `compile(src, "<module>", "exec")` with postponed annotations, so that they stay text.
py::object compile_text(const std::string& src, const std::string& mod) {
    py::handle compile = QX_ONCE(qx::lookup<"builtins">("compile"));
    return compile(src, "<" + mod + ">", "exec", CO_FUTURE_ANNOTATIONS, true);  // __future__.annotations' flag
}

// What a function's code depends on besides its names.
struct Shape {
    int positional_only = 0, positional = 0, keyword_only = 0;
    bool var_positional = false, var_keyword = false;

    int count() const { return positional_only + positional + keyword_only + var_positional + var_keyword; }
};

// The code of a function of n parameters a0, a1, ... (in the order of `co_varnames`: positional,
// keyword-only, *args, **kwargs) that hands them to the body in declaration order, as the maker
// `_qx_make_(_qx_body_[, _qx_bound_])` defines it; once per count, order and kind. The parameters'
// kinds (the code's counts and flags) and its file name leave its instructions the same: each
// function sets its own.
struct Template {
    py::handle code;
    int flags;
    bool bound_first;  // the order of the closure's cells (`co_freevars`)
};

// Declaration order differs from the order of co_varnames only where *args precedes keyword-only ones.
bool reordered(const Shape& s) { return s.var_positional && s.keyword_only; }

// The shape's name in the table that make_templates.py writes.
std::string template_key(const Shape& s, bool generator, bool bound) {
    return std::to_string(s.count()) + (generator ? " g" : "") + (bound ? " b" : "") +
           (reordered(s) ? " " + std::to_string(s.positional_only + s.positional) + "," + std::to_string(s.keyword_only)
                         : "");
}

// The maker's source; make_templates.py writes the same.
std::string template_source(const Shape& s, bool generator, bool bound) {
    int n = s.count(), positional = s.positional_only + s.positional;
    auto name = [](int i) { return "a" + std::to_string(i); };
    std::vector<std::string> declared, passed;
    for (int i = 0; i < n; ++i) declared.push_back(name(i));
    for (int i = 0; i < positional; ++i) passed.push_back(name(i));
    if (s.var_positional) passed.push_back(name(positional + s.keyword_only));
    for (int i = positional; i < positional + s.keyword_only; ++i) passed.push_back(name(i));
    if (s.var_keyword) passed.push_back(name(n - 1));
    if (bound) passed.insert(passed.begin(), "_qx_bound_");
    return std::string("def _qx_make_(") + (bound ? "_qx_body_, _qx_bound_" : "_qx_body_") + "):\n def _qx_f_(" +
           joined(declared) + "):\n  " + (generator ? "yield from" : "return") + " _qx_body_(" + joined(passed) +
           ")\n return _qx_f_\n";
}

// The first code object among a code's constants: a module's function, a function's inner one.
py::object inner_code(py::handle code) {
    for (py::handle c : py::reinterpret_borrow<py::tuple>(code.attr("co_consts")))
        if (PyCode_Check(c.ptr())) return borrow(c);
    throw std::logic_error("a template without its function");
}

// The build's compiled template, when the running interpreter reads the build's code objects.
py::object built_template(const std::string& key) {
    static constinit Once<bool> usable;
    if (!usable.get([] {
            return PyImport_GetMagicNumber() == layer_templates::magic &&
                   (Py_Version >> 16) == static_cast<unsigned long>(layer_templates::version);
        }))
        return py::object();
    for (int i = 0; i < layer_templates::count; ++i) {
        const auto& e = layer_templates::entries[i];
        if (key != e.key) continue;
        py::object code = steal(PyMarshal_ReadObjectFromString(e.data, e.size));
        if (!PyCode_Check(code.ptr())) throw std::logic_error("a template that is not code: " + key);
        return code;
    }
    return py::object();
}

const Template& template_for(const std::string& mod, const Shape& s, bool generator, bool bound) {
    static auto* cache = new std::unordered_map<std::string, Template>();
    std::string key = template_key(s, generator, bound);
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
    py::object sample = built_template(key);
    if (!sample) sample = inner_code(inner_code(compile_text(template_source(s, generator, bound), mod)));
    py::tuple freevars = sample.attr("co_freevars");
    Template made{keep(sample), sample.attr("co_flags").cast<int>(), bound && qx::str(freevars[0]) == "_qx_bound_"};
    return cache->emplace(key, made).first->second;
}

// The shape of compiled code.
Shape shape_of(py::handle code) {
    Shape s;
    int flags = code.attr("co_flags").cast<int>();
    s.positional_only = code.attr("co_posonlyargcount").cast<int>();
    s.positional = code.attr("co_argcount").cast<int>() - s.positional_only;
    s.keyword_only = code.attr("co_kwonlyargcount").cast<int>();
    s.var_positional = (flags & CO_VARARGS) != 0;
    s.var_keyword = (flags & CO_VARKEYWORDS) != 0;
    return s;
}

// What a def statement of `params` gives a function besides its code.
struct Declared {
    Shape shape;
    py::tuple varnames;
    py::object defaults = py::none(), kwdefaults = py::none(), annotations = py::none();
};

Declared declared_of(const std::vector<Param>& params, const std::string& returns) {
    Declared d;
    py::list defaults, names;
    py::dict kwdefaults, annotations;
    auto rank = [](Kind k) {  // co_varnames: positional, keyword-only, *args, **kwargs
        return k == Kind::keyword_only ? 1 : k == Kind::var_positional ? 2 : k == Kind::var_keyword ? 3 : 0;
    };
    for (int r = 0; r < 4; ++r)
        for (const auto& p : params)
            if (rank(p.kind) == r) names.append(py::str(p.name));
    // The compiler's order of annotations: positional, positional-only, *args, keyword-only, **kwargs.
    for (Kind k :
         {Kind::positional, Kind::positional_only, Kind::var_positional, Kind::keyword_only, Kind::var_keyword})
        for (const auto& p : params)
            if (p.kind == k && !p.annotation.empty()) set_item(annotations, py::str(p.name), py::str(p.annotation));
    if (!returns.empty()) set_item(annotations, QX_NAME("return"), py::str(returns));
    Shape& s = d.shape;
    for (const auto& p : params) {
        s.positional_only += p.kind == Kind::positional_only;
        s.positional += p.kind == Kind::positional;
        s.keyword_only += p.kind == Kind::keyword_only;
        s.var_positional = s.var_positional || p.kind == Kind::var_positional;
        s.var_keyword = s.var_keyword || p.kind == Kind::var_keyword;
        if (!p.default_) continue;
        // Interned, as the code's own names are: a call's default lookup then meets its key by identity.
        if (p.kind == Kind::keyword_only) {
            PyObject* key = PyUnicode_InternFromString(p.name.c_str());
            if (!key) throw py::error_already_set();
            set_item(kwdefaults, qx::steal(key), p.default_);
        } else {
            defaults.append(p.default_);
        }
    }
    d.varnames = py::tuple(names);
    if (defaults.size()) d.defaults = py::tuple(defaults);
    if (kwdefaults.size()) d.kwdefaults = kwdefaults;
    if (annotations.size()) d.annotations = annotations;
    return d;
}

// The function as the compiler makes it from the whole text: the general way.
py::object compiled(const std::string& mod, py::dict g, const Fn& fn, const std::string& params, std::string call,
                    py::handle body, py::handle bound) {
    std::string outer = bound ? "_qx_body_, _qx_bound_" : "_qx_body_";
    if (bound) call = call.empty() ? "_qx_bound_" : "_qx_bound_, " + call;
    for (auto& d : fn.defaults) outer += ", " + d.first;
    std::string src = "def _qx_make_(" + outer + "):\n def " + fn.name + params + ":\n  " +
                      (fn.generator ? "yield from" : "return") + " _qx_body_(" + call + ")\n return " + fn.name + "\n";
    py::object code = compile_text(src, mod);
    py::dict ns;
    steal(PyEval_EvalCode(code.ptr(), g.ptr(), ns.ptr()));
    size_t first = bound ? 2 : 1;
    py::tuple argv(first + fn.defaults.size());
    argv[0] = body;
    if (bound) argv[1] = bound;
    for (size_t i = 0; i < fn.defaults.size(); ++i) argv[first + i] = fn.defaults[i].second;
    return ns["_qx_make_"](*argv);
}

// QUENYX_LAYER_COMPILE set (to anything but "" or "0"): every function compiled from its whole text,
// code included, as the maker did before the reader; a check of the reader, read once.
bool compile_every_function() {
    static const bool on = [] {
        const char* value = std::getenv("QUENYX_LAYER_COMPILE");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return on;
}

py::object make_function(py::handle module, const Fn& fn, const std::string& qualname, py::handle bound);

py::object overload_body(Args) {
    qx::raise(PyExc_NotImplementedError,
              "a typed variant of an overloaded function, for type checkers: call the function itself");
}

// The variants of `fn.flag` (Fn::overloaded): the signature with the flag as its default's
// `Literal`, then as the other value's without a default, then the signature itself. The flag is
// the parameter of that name that the signature reader reads as `name: bool = False` (or `True`),
// in a signature with a result annotation; the variants keep the rest of the text as written.
std::vector<std::string> flag_variants(const Fn& fn, const std::string& where) {
    const std::string sig = fn.signature, name = fn.flag.name;
    std::vector<Param> params;
    std::string returns;
    size_t closed = 0;
    if (!read_signature(sig, fn.defaults, params, returns, closed))
        raise(PyExc_ImportError, where + ": the signature " + sig +
                                     " is not of the forms that the layer reads, of which a flag's variants are made");
    auto flag = std::find_if(params.begin(), params.end(), [&](const Param& p) { return p.name == name; });
    std::string value = flag == params.end() || flag->default_begin == std::string::npos
                            ? std::string()
                            : sig.substr(flag->default_begin, flag->end - flag->default_begin);
    if (flag == params.end() || flag->annotation != "bool" || (value != "False" && value != "True") || returns.empty())
        raise(PyExc_ImportError, where + ": the signature " + sig + " has no parameter " + name +
                                     ": bool = False (or True) before its result annotation");
    bool default_true = value == "True";
    std::string before = sig.substr(0, flag->name_end), after = sig.substr(flag->end, closed - flag->end);
    auto variant = [&](bool flag_value, bool with_default) {
        std::string text = flag_value ? "True" : "False";
        return before + ": Literal[" + text + "]" + (with_default ? " = " + text : "") + after + " -> " +
               (flag_value ? fn.flag.if_true : fn.flag.if_false);
    };
    return {variant(default_true, true), variant(!default_true, false), sig};
}

// The variants of `fn.overloads` (or of its flag), each a function of the variant's signature with
// the function's module, qualified name and documentation, given to `typing.overload`. Its
// registry keeps a function's variants by their first line: here their place in the list.
void register_overloads(py::handle module, const Fn& fn, const std::string& qualname, const std::string& mod) {
    if (fn.flag.name && !fn.overloads.empty())
        raise(PyExc_ImportError, mod + ": " + qualname + ": given both the variants of its flag '" + fn.flag.name +
                                     "' and variant texts: one kind only");
    std::vector<std::string> names = parameter_names(fn.signature);
    py::handle overload = QX_ONCE(qx::lookup<"typing">("overload"));
    int line = 0;
    for (const std::string& text : fn.flag.name ? flag_variants(fn, mod + ": " + qualname) : fn.overloads) {
        std::vector<std::string> own = parameter_names(text);
        if (own != names)
            raise(PyExc_ImportError, mod + ": " + qualname + ": the overload " + text + " names the parameters (" +
                                         joined(own) + "), not the function's (" + joined(names) + ")");
        Fn variant(fn.name, text.c_str(), overload_body, fn.doc, fn.defaults);
        py::object f = make_function(module, variant, qualname, py::handle());
        f.attr("__code__") = f.attr("__code__").attr("replace")(py::arg("co_firstlineno") = ++line);
        overload(f);
    }
}

// `bound`, when given, is handed to the body before the parameters.
py::object make_function(py::handle module, const Fn& fn, const std::string& qualname, py::handle bound) {
    std::string sig = fn.signature, params;
    std::string q = qualname.empty() ? std::string(fn.name) : qualname;
    std::string mod = module_name_of(module);
    std::vector<Param> read;
    std::string returns;
    bool readable =
        !compile_every_function() && is_identifier(fn.name) && read_signature(sig, fn.defaults, read, returns);
    // The names handed to the body: the reader's parameters, or those found in the text.
    std::string call;
    if (readable)
        for (const auto& p : read) call += (call.empty() ? "" : ", ") + p.name;
    else
        call = call_arguments(sig, params);
    if (fn.body.names()) check_parameters(mod, q, fn.body, call, bool(bound));
    py::dict g = globals_of(module);
    py::object body = body_object(fn.body);

    Declared d;
    py::object compiled_f;
    if (readable) {
        d = declared_of(read, returns);
    } else {
        compiled_f = compiled(mod, g, fn, params, call, body, bound);
        py::object code = compiled_f.attr("__code__");
        d.shape = shape_of(code);
        d.varnames = code.attr("co_varnames");
    }
    // Both ways give the template's code, with the function's names and kinds of parameters.
    const Shape& shape = d.shape;
    const Template& t = template_for(mod, shape, fn.generator, bool(bound));
    int flags = t.flags | (shape.var_positional ? CO_VARARGS : 0) | (shape.var_keyword ? CO_VARKEYWORDS : 0);
    py::object names =
        steal(PyTuple_Pack(8, QX_NAME("co_argcount").ptr(), QX_NAME("co_posonlyargcount").ptr(),
                           QX_NAME("co_kwonlyargcount").ptr(), QX_NAME("co_flags").ptr(), QX_NAME("co_name").ptr(),
                           QX_NAME("co_qualname").ptr(), QX_NAME("co_varnames").ptr(), QX_NAME("co_filename").ptr()));
    py::object values[] = {py::int_(shape.positional_only + shape.positional),
                           py::int_(shape.positional_only),
                           py::int_(shape.keyword_only),
                           py::int_(flags),
                           py::str(fn.name),
                           py::str(q),
                           d.varnames,
                           py::str("<" + mod + ">")};
    PyObject* argv[] = {t.code.ptr(),    values[0].ptr(), values[1].ptr(), values[2].ptr(), values[3].ptr(),
                        values[4].ptr(), values[5].ptr(), values[6].ptr(), values[7].ptr()};
    py::object code = steal(PyObject_VectorcallMethod(QX_NAME("replace").ptr(), argv, 1, names.ptr()));
    py::object f;
    if (readable) {
        // What the maker's def statement does: the function of the code in the module's globals,
        // its closure, defaults and annotations.
        f = steal(PyFunction_NewWithQualName(code.ptr(), g.ptr(), values[5].ptr()));
        py::tuple closure(bound ? 2 : 1);
        closure[bound && t.bound_first ? 1 : 0] = steal(PyCell_New(body.ptr()));
        if (bound) closure[t.bound_first ? 0 : 1] = steal(PyCell_New(bound.ptr()));
        if (PyFunction_SetClosure(f.ptr(), closure.ptr()) < 0 ||
            PyFunction_SetDefaults(f.ptr(), d.defaults.ptr()) < 0 ||
            PyFunction_SetKwDefaults(f.ptr(), d.kwdefaults.ptr()) < 0 ||
            (!d.annotations.is_none() && PyFunction_SetAnnotations(f.ptr(), d.annotations.ptr()) < 0))
            throw py::error_already_set();
    } else {
        f = compiled_f;
        // With the switch, the compiler's own code.
        f.attr("__code__") =
            compile_every_function() ? f.attr("__code__").attr("replace")(py::arg("co_qualname") = q) : code;
        f.attr("__qualname__") = q;
    }
    f.attr("__doc__") = fn.doc ? py::object(py::str(fn.doc)) : py::none();
    if (!fn.overloads.empty() || fn.flag.name) register_overloads(module, fn, q, mod);
    return f;
}

}  // namespace

std::vector<std::string> parameter_names(const std::string& signature) {
    std::string params;
    return words(call_arguments(signature, params));
}

void check_body(py::handle module, const std::string& qualname, const Body& body, const std::string& signature,
                bool leading) {
    std::string params;
    if (body.names())
        check_parameters(module_name_of(module), qualname, body, call_arguments(signature, params), false, leading);
}

py::dict module_namespace(py::handle module) {
    py::handle m = module;
    if (PyUnicode_Check(module.ptr())) {
        m = PyDict_GetItemWithError(PyImport_GetModuleDict(), module.ptr());
        if (!m) {
            if (PyErr_Occurred()) throw py::error_already_set();
            qx::raise(PyExc_ValueError, "a module that is not imported: " + module_name_of(module));
        }
    }
    if (!PyModule_Check(m.ptr())) qx::raise(PyExc_TypeError, "not a module: " + qx::repr(m));
    return borrow(PyModule_GetDict(m.ptr()));
}

py::object function(py::handle module, const Fn& fn, const std::string& qualname) {
    return make_function(module, fn, qualname, py::handle());
}

py::object closure(py::handle module, const Fn& fn, py::handle bound, const std::string& qualname) {
    return make_function(module, fn, qualname, bound);
}

py::object def(qx::Module& m, const Fn& fn) {
    py::object f = function(m, fn);
    m.attr(fn.name) = f;
    return f;
}

}  // namespace qx
