// What the files of module `views` share.
#include "module.h"

namespace views {

// Shared lookup table through which the view code finds Python classes by name.
qx::Namespace ns;

qx::Own Enum_value;

// Reads _value_ directly only when attribute lookup is generic and class_keeps confirms
// Enum_value; other members go through value.
py::object enum_value(py::handle member) {
    if (Py_TYPE(member.ptr())->tp_getattro == PyObject_GenericGetAttr &&
        qx::class_keeps(py::type::handle_of(member), Enum_value))
        return member.attr(QX_NAME("_value_"));
    return member.attr(QX_NAME("value"));
}

// An exact 2-tuple skips general unpacking; its items are borrowed references, hence qx::borrow.
Pair pair_of(py::handle item) {
    if (PyTuple_CheckExact(item.ptr()) && PyTuple_GET_SIZE(item.ptr()) == 2)  // what dict views give
        return {qx::borrow(PyTuple_GET_ITEM(item.ptr(), 0)), qx::borrow(PyTuple_GET_ITEM(item.ptr(), 1))};
    std::vector<py::object> pair = qx::unpack(item, 2);
    return {std::move(pair[0]), std::move(pair[1])};
}

}  // namespace views
