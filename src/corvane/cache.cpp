// The answer cache of the client's reads, and the walk over paged requests.
#include "module.h"

namespace corvane {
namespace {

constexpr Py_ssize_t CACHE_SIZE = 10;

py::object call_with(py::handle f, py::handle args, py::handle kwargs) {
    PyObject* result = PyObject_Call(f.ptr(), args.ptr(), kwargs.ptr());
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

// "api-memoize-" + md5 of the call's key document, written as JSON with sorted keys.
py::object serialize_target(py::handle fun, py::handle args, py::handle kwargs) {
    // The encoder of `json.dumps(document, sort_keys=True, ensure_ascii=True)`, made once.
    py::handle encode = QX_ONCE(
        qx::lookup<"json">("JSONEncoder")(py::arg("sort_keys") = true, py::arg("ensure_ascii") = true).attr("encode"));
    py::handle md5 = QX_ONCE(qx::lookup<"hashlib">("md5"));
    py::handle vars = QX_ONCE(qx::lookup<"builtins">("vars"));

    py::tuple all = PyTuple_Check(args.ptr()) ? py::reinterpret_borrow<py::tuple>(args)
                                              : py::tuple(py::reinterpret_borrow<py::object>(args));
    if (all.size() == 0) qx::raise(PyExc_IndexError, "tuple index out of range");
    py::dict document;
    qx::set_item(document, QX_NAME("name"), fun.attr(QX_NAME("__name__")));
    qx::set_item(document, QX_NAME("api_instance"), vars(all[0]));
    qx::set_item(document, QX_NAME("args"), py::list(all[py::slice(1, all.size(), 1)]));
    qx::set_item(document, QX_NAME("kwargs"), kwargs);

    py::object text = encode(document);
    PyObject* utf8 = PyUnicode_AsUTF8String(text.ptr());
    if (!utf8) throw py::error_already_set();
    py::object digest = md5(py::reinterpret_steal<py::bytes>(utf8)).attr(QX_NAME("hexdigest"))();
    return py::str("api-memoize-") + digest;
}

// The cached answer of `key`, or an empty object on a miss.
py::object cached(py::handle cache, py::handle key) {
    int present = PySequence_Contains(cache.ptr(), key.ptr());
    if (present < 0) throw py::error_already_set();
    if (!present) return py::object();
    return py::reinterpret_borrow<py::object>(cache)[key];
}

// wrapped_fun(*args, **kwargs), bound to the pair (method, cache).
QX_PARAMS(MemoizedCallParams, bound, args, kwargs);
py::object memoized_call(const MemoizedCallParams& p) {
    py::handle fun = PyTuple_GET_ITEM(p.bound.ptr(), 0), cache = PyTuple_GET_ITEM(p.bound.ptr(), 1);
    py::handle args = p.args, kwargs = p.kwargs;

    py::object key;
    try {
        key = serialize_target(fun, args, kwargs);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
        return call_with(fun, args, kwargs);  // arguments beyond JSON: not cached
    }
    if (py::object hit = cached(cache, key)) return hit;

    // An answer with params serves the same read without them.
    PyObject* include_params = PyDict_GetItemWithError(kwargs.ptr(), QX_NAME("include_params").ptr());
    if (!include_params && PyErr_Occurred()) throw py::error_already_set();
    if (include_params == Py_False) {
        auto with_params = py::reinterpret_steal<py::dict>(PyDict_Copy(kwargs.ptr()));
        if (!with_params) throw py::error_already_set();
        qx::set_item(with_params, QX_NAME("include_params"), py::handle(Py_True));
        if (py::object hit = cached(cache, serialize_target(fun, args, with_params))) return hit;
    }

    py::object answer = call_with(fun, args, kwargs);
    if (PyObject_SetItem(cache.ptr(), key.ptr(), answer.ptr()) < 0) throw py::error_already_set();
    // The runtime's cache offers membership, get, set, length, popitem of the oldest and clear.
    if (py::len(cache) > CACHE_SIZE) cache.attr(QX_NAME("popitem"))(py::arg("last") = false);
    return answer;
}

}  // namespace

py::object memoize(py::handle fun) {
    static const qx::Forever<qx::Fn> wrapped("wrapped_fun", "(*args, **kwargs)", memoized_call);
    py::handle module_name = QX_ONCE(py::str("quenyx.corvane"));
    py::object cache = ns[QX_NAME("_Context")].attr(QX_NAME("api_local_cache"));  // read once per method
    return qx::closure(module_name, *wrapped, py::make_tuple(fun, cache), "_memoize.<locals>.wrapped_fun");
}

namespace {

QX_SIGNATURE(SerializeTargetBodyParams, "(fun, args, kwargs) -> str");
py::object serialize_target_body(const SerializeTargetBodyParams& p) {
    return serialize_target(p.fun, p.args, p.kwargs);
}

QX_SIGNATURE(MemoizeBodyParams, "(fun)");
py::object memoize_body(const MemoizeBodyParams& p) { return memoize(p.fun); }

// The walk over a paged request, as `itertools.chain.from_iterable(pages)`: `_PageWalk` gives each
// page as its first item (a 1-tuple), then the iterator over the rest, so that the items pass
// through C code only. A page is asked for, and its first item taken, when the consumer reaches
// that item, as a loop over the pages does; the first item tells whether the page had any.

py::handle PageWalk_cls, PageRest_cls;

QX_SIGNATURE(PageWalkInitParams, "(self, f, kwargs)");
py::object PageWalk_init(const PageWalkInitParams& p) {
    py::handle self = p.self;
    self.attr(QX_NAME("_f")) = p.f;
    self.attr(QX_NAME("_kwargs")) = p.kwargs;
    self.attr(QX_NAME("_offset")) = py::none();  // none: the walk has not started
    self.attr(QX_NAME("_rest")) = py::none();    // the iterator over the rest of the page, to hand on
    return {};
}

py::object self_of(const qx::Self& p) { return py::reinterpret_borrow<py::object>(p.self); }

// (count, items) of the page at `offset`.
std::pair<py::object, py::object> request_page(py::handle self, py::handle offset) {
    py::dict paging;
    qx::set_item(paging, QX_NAME("limit"), self.attr(QX_NAME("_limit")));
    qx::set_item(paging, QX_NAME("offset"), offset);
    return unpack_pair(call_merged(self.attr(QX_NAME("_f")), py::tuple(), self.attr(QX_NAME("_kwargs")), paging));
}

py::object PageWalk_next(const qx::Self& p) {
    py::handle self = p.self;
    py::object rest = self.attr(QX_NAME("_rest"));
    if (!rest.is_none()) {
        self.attr(QX_NAME("_rest")) = py::none();
        return rest;
    }
    py::object offset = self.attr(QX_NAME("_offset"));
    if (offset.is_none()) {
        self.attr(QX_NAME("_limit")) = ns[QX_NAME("_DEFAULT_PAGINATION_LIMIT")];
        offset = py::int_(0);
    } else {  // the page before had items
        offset = offset + self.attr(QX_NAME("_limit"));
        if (offset >= self.attr(QX_NAME("_count"))) qx::raise(PyExc_StopIteration);
    }
    auto [count, items] = request_page(self, offset);
    self.attr(QX_NAME("_offset")) = offset;
    self.attr(QX_NAME("_count")) = count;
    py::object it = qx::steal(PyObject_GetIter(items.ptr()));
    PyObject* first = PyIter_Next(it.ptr());
    if (!first) {
        if (PyErr_Occurred()) throw py::error_already_set();
        // No items: the walk ends, once the offset has moved on by the page size.
        offset = offset + self.attr(QX_NAME("_limit"));
        qx::raise(PyExc_StopIteration);
    }
    // chain asks the rest for its iterator: an iterator that is its own is handed on as it is,
    // any other is read through a `_PageRest`, so that no `__iter__` of its own is called again.
    self.attr(QX_NAME("_rest")) = Py_TYPE(it.ptr())->tp_iter == PyObject_SelfIter ? it : PageRest_cls(it);
    py::tuple head(1);
    PyTuple_SET_ITEM(head.ptr(), 0, first);
    return head;
}

QX_SIGNATURE(PageRestInitParams, "(self, items)");
py::object PageRest_init(const PageRestInitParams& p) {
    p.self.attr(QX_NAME("_items")) = p.items;
    return {};
}

py::object PageRest_next(const qx::Self& p) {
    PyObject* item = PyIter_Next(p.self.attr(QX_NAME("_items")).ptr());
    if (!item) {
        if (PyErr_Occurred()) throw py::error_already_set();
        qx::raise(PyExc_StopIteration);
    }
    return qx::steal(item);
}

QX_SIGNATURE(IterPaginatedResponseParams, "(f, **kwargs)");
py::object iter_paginated_response(const IterPaginatedResponseParams& p) {
    py::handle chain = QX_ONCE(qx::lookup<"itertools">("chain").attr("from_iterable"));
    return chain(PageWalk_cls(p.f, p.kwargs));
}

}  // namespace

void init_cache(qx::Module& m) {
    qx::def(m, {"_serialize_target", serialize_target_body,
                "The answer-cache key of one call: the method's name, the client's attributes and the\n"
                "arguments as passed, as JSON with sorted keys, hashed with MD5."});
    qx::def(m, {"_memoize", memoize_body,
                "Keep the answers of a read of `_API` in the answer cache of the runtime context.\n\n"
                "Only for methods of `_API`. Works on answers that cannot be serialized, since they are\n"
                "kept in memory only, and is meant to last only during a job. The cache holds the 10\n"
                "latest answers; the oldest is dropped first.\n\n"
                "Note: an argument passed by position and the same argument passed by keyword give\n"
                "different keys."});

    py::handle module_name = QX_ONCE(py::str("quenyx.corvane"));
    qx::Class walk(module_name, "_PageWalk");
    walk.doc("The pages of a paged request, each as its first item and then the rest, one page asked for at a time.")
        .def({"__init__", PageWalk_init})
        .def({"__iter__", "(self)", self_of})
        .def({"__next__", "(self)", PageWalk_next});
    PageWalk_cls = qx::keep(walk.build());
    qx::Class rest(module_name, "_PageRest");
    rest.doc("The items of a page after its first, from an iterator that is not its own.")
        .def({"__init__", PageRest_init})
        .def({"__iter__", "(self)", self_of})
        .def({"__next__", "(self)", PageRest_next});
    PageRest_cls = qx::keep(rest.build());

    qx::def(m, {"_iter_paginated_response",
                iter_paginated_response,
                "Yield the items of all pages of the paged request `f`, asking for pages of\n"
                "`_DEFAULT_PAGINATION_LIMIT` items with `limit` and `offset` as the consumer reaches them.",
                {},
                true});
}

}  // namespace corvane
