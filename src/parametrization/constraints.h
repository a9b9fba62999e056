// Constraint operands of the input form: the lookups, the boolean operators and the dynamic-array
// constraint, all answering `_evaluate(params)`.
#pragma once

#include "module.h"

namespace parametrization {

// Class objects, bound by init_lookups and init_bool_operators.
extern py::handle Lookup_cls, FunctionLookup_cls, RowLookup_cls;
extern py::handle BoolOperator_cls, IsEqual_cls, DynamicArrayConstraint_cls;

// operand._evaluate(params), without the attribute call for the kit's own constraint classes.
py::object evaluate(py::handle operand, py::handle params);

// isinstance tests against the constraint classes.
bool is_lookup(py::handle obj);
bool is_row_lookup(py::handle obj);
bool is_function_lookup(py::handle obj);
bool is_bool_operator(py::handle obj);
bool is_dynamic_array_constraint(py::handle obj);

}  // namespace parametrization
