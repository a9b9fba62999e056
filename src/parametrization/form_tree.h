// What the files of the form tree share: the containers' classes, the services that read a
// container's store and settings (form.cpp), the descriptions and evaluated states of groups with
// their shell route (group_states.cpp), and the pages and steps (pages.cpp).
#pragma once

#include "declared.h"
#include "field.h"

#include <utility>
#include <vector>

namespace parametrization::tree {

extern py::handle Group_cls, Page_cls, Step_cls, Tab_cls, Section_cls;
extern qx::Own own_getattr;                               // _AttrGroup.__getattr__
extern qx::Own own_group_describe, own_section_describe;  // their `_generate_entity_type`

// ---- a container's store and settings (form.cpp) ---------------------------------------------

// True when the key is a text that begins with "_".
bool is_private(py::handle key);
void del_key(py::handle mapping, const qx::Name& key);
py::object get_key(py::handle mapping, const qx::Name& key);
// mapping.get(key): None when the key is absent.
py::object get_or_none(py::handle mapping, const qx::Name& key);
py::object attrs_of(py::handle self);
// A container's own setting, self.<name>: its `_attrs` entry where the ordinary lookup finds
// nothing (no class member of that name, nothing in the instance's dictionary) and `__getattr__`
// is the kit's, else whatever attribute lookup finds.
py::object setting(py::handle self, const qx::Name& name);
void store(py::handle self, const qx::Name& name, py::handle value);

// The children of a group: its `_attrs` entries whose keys do not begin with "_", in order.
std::vector<std::pair<py::object, py::object>> children_in(py::handle attrs);
std::vector<std::pair<py::object, py::object>> children_of(py::handle self);

// Calls f(key, child) for each child of a group, in order, as iteration over its `_attrs` gives
// them while f runs Python code: each child read when its turn comes, and a store of the kit's
// kinds changed in size or keys meanwhile raising RuntimeError as its iterator would.
template <class F>
void for_each_child(py::handle self, F&& f) {
    py::object attrs = attrs_of(self);
    std::vector<std::pair<py::object, py::object>> children = children_in(attrs);
    PyObject* d = attrs.ptr();
    bool live = PyODict_CheckExact(d) || PyDict_CheckExact(d);
    Py_ssize_t size = live ? PyDict_GET_SIZE(d) : 0;
    for (auto& [key, child] : children) {
        if (live) {
            PyObject* now = PyDict_GetItemWithError(d, key.ptr());
            if (!now && PyErr_Occurred()) throw py::error_already_set();
            if (!now || PyDict_GET_SIZE(d) != size)
                qx::raise(PyExc_RuntimeError, PyODict_CheckExact(d) ? "OrderedDict mutated during iteration"
                                                                    : "dictionary changed size during iteration");
            if (now != child.ptr()) child = qx::borrow(now);
        }
        f(key, child);
    }
}

// "<name>.<key>", made in one piece.
py::object child_name(py::handle name, py::handle key);
// member._generate_entity_type(name, view_methods=..., settings=...)
py::object describe(py::handle member, py::handle name, py::handle view_methods, py::handle settings, WalkState& w);
// super(cls, self)._generate_entity_type(name, view_methods=..., settings=...) for the bodies
// "(self, name, *, view_methods, settings)" that extend their base's description.
py::object base_description(py::handle cls, const DescribeGroupParams& p);

// The width of the input side: None, or an int (not a bool) from 20 to 80.
void check_width(py::handle width, const char* owner);
// The length limit of a text setting; the container's `_type` names it in the message.
void check_length(py::handle self, py::handle text, const char* argument, py::handle title, Py_ssize_t limit);

// ---- descriptions and evaluated states of groups (group_states.cpp) ---------------------------

QX_SIGNATURE(GroupGenerateEntityTypeParams,
             "(self, name: str, *, view_methods: Optional[OrderedDict] = None, "
             "settings: Optional[_EntityTypeSettings] = None) -> dict");
QX_SIGNATURE(GroupGenerateParams,
             "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, "
             "workspace_id: int) -> Dict[str, Union[dict, list]]");

py::object Group_generate_entity_type(const GroupGenerateEntityTypeParams& p);
// The evaluated state of a group, its summary appended to `entries`.
py::object group_state(py::handle self, py::handle name, py::handle params, const CallbackContext& ctx,
                       py::list& entries, WalkState& w);
py::object Group_generate(const GroupGenerateParams& p);

// Keeps this module's classes as the module built them; called once the class statements have run.
void keep_kit_classes();

// ---- Page and Step (pages.cpp) ------------------------------------------------------------------

// Builds Page and Step; `group_args` is what a group's constructor takes, handed on by position.
void init_pages(qx::Module& m, const std::vector<declared::Arg>& group_args);

}  // namespace parametrization::tree
