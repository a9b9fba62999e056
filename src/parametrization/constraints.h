// Constraint operands of the input form: the lookups, the boolean operators and the dynamic-array
// constraint, all answering `_evaluate(params)`.
#pragma once

#include "operands.h"

namespace parametrization {

// Class objects, bound by init_lookups and init_bool_operators.
extern py::handle Lookup_cls, FunctionLookup_cls, RowLookup_cls;
extern py::handle BoolOperator_cls, IsEqual_cls, DynamicArrayConstraint_cls;

// operand._evaluate(params), without the attribute call for the kit's own constraint classes.
py::object evaluate(py::handle operand, py::handle params);

// The isinstance tests against these classes are the operands' (operands.h).

}  // namespace parametrization
