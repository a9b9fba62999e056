// Python functions with exact signatures and C++ bodies.
//
// For a declaration ("area", "(self, *, scale: float = 1.0) -> float", body) this compiles
//
//     def _qx_make_(_qx_body_, <named defaults>):
//         def area(self, *, scale: float = 1.0) -> float:
//             return _qx_body_(self, scale)
//         return area
//
// once (with postponed annotations, so they stay text) and calls it with a fast-call builtin
// that wraps the body. The generated function is an ordinary Python function in every respect.
#include "qx.h"

#include <cctype>
#include <cstring>
#include <stdexcept>
#include <algorithm>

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
    return PyUnicode_Check(module.ptr()) ? qx::str(module) : qx::str(module.attr("__name__"));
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
std::string python_name(const std::string& body_name) {
    static const char* const keywords[] = {
        "alignas",   "alignof",  "asm",      "auto",    "bool",      "case",   "catch",    "char",     "const",
        "constexpr", "decltype", "default",  "delete",  "do",        "double", "enum",     "explicit", "export",
        "extern",    "float",    "friend",   "goto",    "inline",    "int",    "long",     "mutable",  "namespace",
        "new",       "noexcept", "operator", "private", "protected", "public", "register", "short",    "signed",
        "sizeof",    "static",   "struct",   "switch",  "template",  "this",   "throw",    "typedef",  "typeid",
        "typename",  "union",    "unsigned", "using",   "virtual",   "void",   "volatile", "wchar_t"};
    if (body_name.size() > 1 && body_name.back() == '_') {
        std::string bare = body_name.substr(0, body_name.size() - 1);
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
void check_parameters(const std::string& module, const std::string& qualname, const Body& body, const std::string& call,
                      bool bound, bool leading = false) {
    std::vector<std::string> declared = words(call), read;
    for (const auto& w : words(body.names())) read.push_back(python_name(w));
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

// `bound`, when given, is handed to the body before the parameters.
py::object make_function(py::handle module, const Fn& fn, const std::string& qualname, py::handle bound) {
    py::handle compile = QX_ONCE(qx::import_module("builtins").attr("compile"));
    py::handle annotations_flag = QX_ONCE(qx::import_module("__future__").attr("annotations").attr("compiler_flag"));

    std::string sig = fn.signature, params;
    std::string call = call_arguments(sig, params);
    std::string q = qualname.empty() ? std::string(fn.name) : qualname;
    if (fn.body.names()) check_parameters(module_name_of(module), q, fn.body, call, bool(bound));
    std::string outer = bound ? "_qx_body_, _qx_bound_" : "_qx_body_";
    if (bound) call = call.empty() ? "_qx_bound_" : "_qx_bound_, " + call;
    for (auto& d : fn.defaults) outer += ", " + d.first;
    std::string src = "def _qx_make_(" + outer + "):\n def " + fn.name + params + ":\n  " +
                      (fn.generator ? "yield from" : "return") + " _qx_body_(" + call + ")\n return " + fn.name + "\n";

    std::string mod = module_name_of(module);
    py::dict g = globals_of(module);
    py::object code = compile(src, "<" + mod + ">", "exec", annotations_flag, true);
    py::dict ns;
    PyObject* r = PyEval_EvalCode(code.ptr(), g.ptr(), ns.ptr());
    if (!r) throw py::error_already_set();
    Py_DECREF(r);
    py::object maker = ns["_qx_make_"];

    size_t first = bound ? 2 : 1;
    py::tuple argv(first + fn.defaults.size());
    argv[0] = body_object(fn.body);
    if (bound) argv[1] = bound;
    for (size_t i = 0; i < fn.defaults.size(); ++i) argv[first + i] = fn.defaults[i].second;
    py::object f = maker(*argv);

    f.attr("__qualname__") = q;
    f.attr("__code__") = f.attr("__code__").attr("replace")(py::arg("co_qualname") = q);
    f.attr("__doc__") = fn.doc ? py::object(py::str(fn.doc)) : py::none();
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
