// The groups of class statements of module `brennix`, each in its own file, and what they share;
// module.cpp runs them in module order.
#pragma once

#include "qx.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace brennix {
namespace py = pybind11;
using qx::truthy;

void init_analysis(qx::Module& m);    // BrennixAnalysis                                     analysis.cpp
void init_values(qx::Module& m);      // _Point3D, CircleArc, _InstructionList                values.cpp
void init_handles(qx::Module& m);     // Object .. Section, _ReferenceData, nested enums      handles.cpp
void init_interfaces(qx::Module& m);  // _Interface and the model-side interfaces             interfaces.cpp
void init_loads(qx::Module& m);       // supports, load cases, loads, combinations, sections,
                                      // ResultInterface, _CalculationInterface               loads.cpp
void init_model(qx::Module& m);       // Model                                                model.cpp

// ---- shared by the files of the module ------------------------------------------------------

// The module's globals, read at call time.
extern qx::Namespace ns;

// `raise ModelError(message)`
[[noreturn]] void model_error(const std::string& message);

// An ordered dictionary from (key, value) pairs, as a dict display builds it; a key is a
// `QX_NAME("Key")`.
using Item = std::pair<py::handle, py::object>;
py::dict dict(std::initializer_list<Item> items);

// {"x": xyz[0], "y": xyz[1], "z": xyz[2]}: any sequence indexable at 0, 1 and 2, values unchanged.
py::dict point(py::handle xyz);
// {"x": 0.0, "y": 0.0, "z": 0.0}
py::dict zero_point();

// `obj.id` and `member.value`
py::object id_of(py::handle obj);
py::object value_of(py::handle member);
// [o.id for o in items]
py::list ids(py::handle items);

// Recording through an interface's own lists: `self._instructions.add_function(name, params)`,
// the next handle number (`len(self._objects) + 1`) and `self._objects.append(handle)`.
void record(py::handle self, const char* function, py::handle parameters);
py::object next_id(py::handle self);
py::object keep_handle(py::handle self, py::object handle);

// The name rule of the named creators: a false name becomes the decimal text of `id`; a name that
// a handle of the interface already has raises ModelError "<kind> with name '<name>' already exists".
py::object unique_name(py::handle self, py::handle name, py::handle id, const char* kind);

// A creating interface on `_Interface`: its documentation ("... use :attr:`Model.<property>`") and
// the container protocol over its handles, typed for `handle`.
qx::Class interface_class(qx::Module& m, const char* name, const char* handle, const char* property);

// The common texts of the class documentations.
extern const char* const HANDLE_DOC;
std::string interface_doc(const char* property);
// The parameter lines shared by the mesh and eccentricity operations of domains and their interface.
extern const char* const MESH_PARAMS;
extern const char* const ECCENTRICITY_PARAMS;

}  // namespace brennix
