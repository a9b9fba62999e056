// What the files of the data view content share: the classes DataItem, DataGroup and DataStatus
// as the kit built them and the verdicts on them (data.cpp), the construction of data items and
// the direct call of DataItem (data_item.cpp); the results and summaries are in data_results.cpp.
#pragma once

#include "module.h"

#include <array>
#include <cstdint>

namespace views::items {

// The classes and the kit's own members that the fast paths compare with, as built.
extern py::handle DataItem_cls, DataItem_display_fn;
extern qx::Own DataItem_init_fn, DataItem_display_static, DataItem_serialize_fn, DataItem_subgroup_property;
extern py::handle DataGroup_cls;
extern qx::Own DataGroup_init_fn, DataGroup_serialize_fn, Dict_items, Dict_len;
extern py::handle DataStatus_cls;

// ---- what a class's namespace says, kept while the class is unchanged ----
// The classes whose verdicts are kept are watched: a change to one of them or to a base (an
// attribute set or deleted, new bases), in any thread, ends every kept verdict. Where a class
// cannot be watched (before 3.12), no verdict is kept and the plain way is taken.
struct ClassVerdict {
    uint64_t changes = 0;  // the count of class changes when it was taken
    bool taken = false;
    unsigned int holds = 0;  // the flags of the test that held then
};

// The flags of `test(cls)` that hold now; `kept` is the class's own record.
unsigned int verdict(py::handle cls, ClassVerdict& kept, unsigned int (*test)(py::handle));

// The flags of a verdict on one of the kit's classes: CONSTRUCTION where instances are made by
// `made_by` and the class's own `init`, PLAIN where attributes are read the generic way and `plain`.
enum : unsigned int { CONSTRUCTION = 1, PLAIN = 2 };

// DataItem's verdict (see data.cpp).
extern ClassVerdict DataItem_verdict;
unsigned int item_test(py::handle cls);
// The instance dictionary of a data item where DataItem's verdict is PLAIN; otherwise empty.
py::object item_dict(py::handle item);
// `ns.DataGroup()`.
py::object new_group();

// The texts interned, as QX_NAME's, and kept for the process (the interpreter's one object per
// text: a second making's, see qx::Once, keeps nothing more alive).
template <size_t N>
std::array<PyObject*, N> interned(const char* const (&texts)[N]) {
    std::array<PyObject*, N> made;
    for (size_t i = 0; i < N; ++i) made[i] = PyUnicode_InternFromString(texts[i]);
    return made;
}
// `obj.name = value` and `obj.name`, as Python's statements do them.
void store(py::handle obj, py::handle name, py::handle value);
py::object read(py::handle obj, py::handle name);

QX_SIGNATURE(DataItemConstructDisplayValueParams, "(value, number_of_decimals) -> str");
py::object DataItem_construct_display_value(const DataItemConstructDisplayValueParams& p);

// ---- the construction of data items (data_item.cpp) -------------------------------------------

QX_SIGNATURE(DataItemInitParams,
             "(self, label: str, value: Union[str, float] = None, subgroup: 'DataGroup' = None, "
             "*, prefix: str = '', suffix: str = '', number_of_decimals: int = None, "
             "status: DataStatus = INFO, status_message: str = '', "
             "explanation_label: str = '') -> None");
py::object DataItem_init(const DataItemInitParams& p);
// Makes DataItem's calls bind their arguments and run the body directly while its construction is
// the kit's; called once DataItem is built and its own members are kept.
void call_data_item_directly();

}  // namespace views::items
