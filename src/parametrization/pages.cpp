// The pages and steps of a form: `Page` (a group with views and a width) and `Step` (a page in a
// predefined order, enabled or skipped, with its previous and next buttons).
#include "constraints.h"
#include "form_tree.h"
#include "params.h"

#include "kwargs_rule.h"

#include <string>
#include <vector>
#include "qx_signatures.h"

namespace parametrization::tree {

namespace {

using qx::borrow;
using qx::steal;

// Builds the classes Page and Step and supplies the bodies of their methods. Page turns its views
// into a list and validates them against the controller's view methods; Step runs its own checks
// after Page's constructor. When a step is generated, the base class produces the result, then the
// visibility entries are taken out and the evaluated enabled state is put in, with a failure added
// to the result's exceptions. init_pages must build Page before Step, since Step derives from it,
// and Group_cls must be set before both. The variable here holds Step's own handler, so that
// Step_generate can tell whether it has been replaced.
qx::Own own_handle_step_enabled;  // Step._handle_step_enabled_constraint

// ---- Page and Step -------------------------------------------------------------------------------

const char* const PAGE_INIT_SIG =
    "(self, title: str, *, views: Union[str, Sequence[str]] = None, description: str = None, "
    "visible: Union[bool, BoolOperator, Lookup, FunctionLookup, Callable] = True, width: int = None) -> None";

// Shared by Page_check and Page_views, with the parameters of PAGE_INIT_SIG in the same order.
QX_PARAMS(PageParams, self, title, views, description, visible, width);
// The label names both classes because Step is constructed through Page, and Step_check itself
// does not look at the width.
py::object Page_check(const PageParams& p) {
    check_width(p.width, "Page/Step");
    return py::none();
}

// The names of the views that a page shows, as a list.
py::object Page_views(const PageParams& p) {
    // None gives [], "view_map" gives ["view_map"], and ("view_map", "view_data") gives
    // ["view_map", "view_data"], so later code can loop over the names without a case for each
    // form.
    py::handle views = p.views;
    py::object names;
    if (views.is_none()) {
        names = py::list();
    } else if (PyUnicode_CheckExact(views.ptr())) {
        // A string is itself iterable, so without this branch "map" would become ["m", "a", "p"].
        names = steal(PyList_New(0));
        if (PyList_Append(names.ptr(), views.ptr()) < 0) throw py::error_already_set();
    } else {
        // Anything iterable is accepted here, a tuple or generator as well as a list; the type of
        // the items is not tested at this point.
        PyObject* it = PyObject_GetIter(views.ptr());
        if (!it) {
            // Only the TypeError of a value that cannot be iterated is replaced by a clearer
            // message; an error of another type raised by `__iter__` passes on unchanged.
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
            // The old error has to be cleared before a new one is raised in its place.
            PyErr_Clear();
            qx::raise(PyExc_TypeError, "Page/Step input 'views' should be of type 'str' or 'Sequence[str]', got " +
                                           qx::shown(py::type::handle_of(views)));
        }
        // The items are copied into a new list, so a later change to the caller's list does not
        // reach the page. The temporary that owns the iterator lives until the end of this
        // statement, long enough for the copy.
        names = steal(PySequence_List(steal(it).ptr()));
    }
    return names;
}

QX_SIGNATURE(PageValidateParams, "(self, name: str, *, view_methods: OrderedDict) -> None");
// Stops at the first problem: a view that the controller does not have is a ValueError, a page
// inside a page a TypeError. Both messages name the page, so the app's developer can find it.
py::object Page_validate(const PageValidateParams& p) {
    py::handle self = p.self, name = p.name, view_methods = p.view_methods;
    // Taken from the runtime type, so the messages say Step for a step and give the name of a
    // subclass for its instances.
    std::string owner = qx::str(py::type::handle_of(self).attr(QX_NAME("__name__")));
    for (py::handle view : setting(self, QX_NAME("_views"))) {
        // On a dict this tests the keys, which are the names of the view methods. The result is -1
        // on an error, which must be handled before the truth test, as it would otherwise count as
        // found.
        int found = PySequence_Contains(view_methods.ptr(), view.ptr());
        if (found < 0) throw py::error_already_set();
        if (!found)
            qx::raise(PyExc_ValueError, "View method " + qx::repr(view) + " is defined in " + owner + " " +
                                            qx::repr(name) + ", but could not be found in controller.");
    }
    // Step derives from Page, so steps are refused as well. Only direct children are looked at: a
    // page `inner` on `page_1` is reported as 'page_1.inner'.
    for (auto& [key, child] : children_of(self))
        if (py::isinstance(child, Page_cls))
            qx::raise(PyExc_TypeError, "Not allowed to add a Page/Step as attribute of " + owner + " ('" +
                                           qx::shown(name) + "." + qx::shown(key) + "')");
    return py::none();
}

// Adds the page's own settings to the description of its base. The views are described by name
// only; whether they exist is the concern of Page_validate.
py::object Page_generate_entity_type(const DescribeGroupParams& p) {
    py::handle self = p.self;
    py::object d = base_description(Page_cls, p);
    qx::set_item(d, QX_NAME("views"), setting(self, QX_NAME("_views")));
    qx::set_item(d, QX_NAME("width"), setting(self, QX_NAME("_width")));
    return d;
}

// A step's `on_next` or `enabled` callback must take **kwargs.
void check_step_callback(py::handle callback, const char* which, py::handle title) {
    // Checked when the step is constructed, so a callback with the wrong signature fails as the
    // form is defined and not when a user reaches the step. `signature` is looked up in the
    // module's namespace at call time.
    if (qx::takes_kwargs(ns[QX_NAME("signature")](callback))) return;
    qx::raise(PyExc_TypeError, std::string("Signature of `") + which + "` callback '" +
                                   qx::shown(callback.attr(QX_NAME("__name__"))) + "' in Step '" + qx::shown(title) +
                                   "' should be of format func(..., **kwargs)");
}

const char* const STEP_INIT_SIG =
    "(self, title: str, *, views: Union[str, Sequence[str]] = None, description: str = None, "
    "enabled: Union[bool, BoolOperator, Lookup, FunctionLookup, Callable] = True, previous_label: str = None, "
    "next_label: str = None, on_next: Callable = None, width: int = None) -> None";

// The checks of Step's own settings, after Page's constructor.
QX_PARAMS(StepChecks, self, title, views, description, enabled, previous_label, next_label, on_next);
// The labels and callbacks are checked here because Page's constructor knows nothing of them.
py::object Step_check(const StepChecks& p) {
    // The limit of 30 characters is the one that the parameter documentation promises for both
    // labels.
    check_length(p.self, p.previous_label, "previous_label", p.title, 30);
    check_length(p.self, p.next_label, "next_label", p.title, 30);
    // on_next is a function or None, so a truth test is enough to skip the check when it is not
    // given.
    if (qx::truthy(p.on_next)) check_step_callback(p.on_next, "on_next", p.title);
    // enabled may also be a bool or a constraint, which have no signature to check, so only
    // callables are tested.
    if (PyCallable_Check(p.enabled.ptr())) check_step_callback(p.enabled, "enabled", p.title);
    return py::none();
}

// Describes the fixed properties of the step, without params, so nothing that depends on the
// user's input is evaluated here.
py::object Step_generate_entity_type(const DescribeGroupParams& p) {
    py::handle self = p.self;
    py::object d = base_description(Step_cls, p);
    qx::set_item(d, QX_NAME("previous_label"), setting(self, QX_NAME("_previous_label")));
    qx::set_item(d, QX_NAME("next_label"), setting(self, QX_NAME("_next_label")));
    // The function itself is not part of the description, only whether there is one to call.
    qx::set_item(d, QX_NAME("has_on_next"), py::bool_(PyCallable_Check(setting(self, QX_NAME("_on_next")).ptr())));
    // The value depends on the params, which are not available here; Step_generate evaluates it
    // and sets it in the generated state.
    qx::set_item(d, QX_NAME("enabled"), py::none());
    // A step has no visible setting of its own and is governed by enabled, so the entry of the
    // base is taken out.
    del_key(d, QX_NAME("visible"));
    return d;
}

// Used for both ways of missing a boolean in step_enabled: a TypeError during the evaluation and a
// result of another type.
void warn_not_a_bool(py::handle operand) {
    qx::warn(PyExc_UserWarning, "Operand '" + qx::shown(operand) +
                                    "' that is used to set step enabled property does not evaluate to a boolean, "
                                    "please check your logic. Step will be enabled.");
}

// Step._get_step_enabled: the operand's value, True (with a warning) where it is not a boolean.
py::object step_enabled(py::handle operand, py::handle params, const CallbackContext& ctx) {
    // A literal needs neither the params nor the context and is returned at once.
    if (PyBool_Check(operand.ptr())) return borrow(operand);
    py::object value;
    try {
        // A callback receives the params and the context by keyword; a constraint is evaluated
        // against the params alone.
        value = PyCallable_Check(operand.ptr()) ? call_callback(operand, params, ctx) : evaluate(operand, params);
    } catch (py::error_already_set& e) {
        // The fallback is True in every repaired case, so a misused operand leaves the step
        // reachable instead of skipping it.
        if (e.matches(PyExc_TypeError)) {
            warn_not_a_bool(operand);
            return py::bool_(true);
        }
        if (e.matches(ns[QX_NAME("_ParamNotFoundError")])) {
            qx::warn(PyExc_UserWarning,
                     "Operand 'Lookup(" + qx::shown(e.value().attr(QX_NAME("_key"))) +
                         ")' that is used to set set step enabled property points to a target which cannot be found "
                         "in the parametrization, please check your logic. Step will be enabled.");
            return py::bool_(true);
        }
        // Other exceptions, a UserError among them, go on to handle_step_enabled, which turns them
        // into a failure entry.
        throw;
    }
    // Unlike visibility, a list is not accepted, since a step has no rows: [True] gives a warning
    // and True.
    if (!PyBool_Check(value.ptr())) {
        warn_not_a_bool(operand);
        return py::bool_(true);
    }
    return value;
}

// Step._handle_step_enabled_constraint: (enabled, failure or None); an Exception of the operand is
// logged and becomes the failure.
py::tuple handle_step_enabled(py::handle cls, py::handle constraint, py::handle params, const CallbackContext& ctx) {
    // A success gives (True, None) or (False, None); a UserError("No loads") gives (None,
    // {"origin": "enabled", "message": "No loads"}).
    try {
        // Goes through the attribute and not straight to step_enabled, so an override of
        // `_get_step_enabled` applies even when this function is reached from C++.
        py::object enabled = cls.attr(QX_NAME("_get_step_enabled"))(
            constraint, params, py::arg("entity_id") = ctx.entity_id, py::arg("entity_name") = ctx.entity_name,
            py::arg("workspace_id") = ctx.workspace_id);
        return py::make_tuple(enabled, py::none());
    } catch (py::error_already_set& e) {
        // Exceptions outside Exception, such as KeyboardInterrupt, are not the operand's failure
        // and have to pass through.
        if (!e.matches(PyExc_Exception)) throw;
        return py::make_tuple(py::none(), callback_failure("enabled", e));
    }
}

QX_SIGNATURE(StepHandleEnabledParams,
             "(cls, "
             "constraint: Union[bool, BoolOperator, Lookup, FunctionLookup, Callable], "
             "params: Munch, *, entity_id: int, entity_name: str, "
             "workspace_id: int) -> Tuple[Optional[bool], Optional[dict]]");
// Bound as a class method, so p.cls is the class on which it was called, and `_get_step_enabled`
// is looked up there.
py::object Step_handle_step_enabled_constraint(const StepHandleEnabledParams& p) {
    return handle_step_enabled(p.cls, p.constraint, p.params, context(p));
}

py::object Step_get_step_enabled(const OperandParams& p) { return step_enabled(p.operand, p.params, context(p)); }

// Reworks the result of the base class in place, so the children and the other entries stay as the
// base produced them.
py::object Step_generate(const GroupGenerateParams& p) {
    py::handle self = p.self, name = p.name, params = p.params;
    CallbackContext ctx = context(p);
    // super starts after Step in the method order of self, so this reaches the base's `_generate`
    // and does not call this function again.
    py::object result = qx::super(Step_cls, self)
                            .attr(QX_NAME("_generate"))(name, params, py::arg("entity_id") = ctx.entity_id,
                                                        py::arg("entity_name") = ctx.entity_name,
                                                        py::arg("workspace_id") = ctx.workspace_id);
    py::object state = get_key(result, QX_NAME("parametrization"));
    // These two keys are removed from the step's own state, as a step reports enabled in place of
    // visible. The result has a separate callback_exceptions list, which stays and is used below.
    del_key(state, QX_NAME("visible"));
    del_key(state, QX_NAME("callback_exceptions"));
    // `Step` is read from the module at each call, so a replacement takes effect. The handler is
    // looked up on that class, while the setting comes from the instance.
    py::object step = ns[QX_NAME("Step")], enabled = setting(self, QX_NAME("_enabled"));
    py::tuple outcome;
    // The direct call gives the same pair as the attribute call and saves the lookup while the
    // handler is still Step's own.
    if (qx::class_keeps(step, own_handle_step_enabled)) {
        outcome = handle_step_enabled(step, enabled, params, ctx);
    } else {
        AppCall app;
        outcome = step.attr(QX_NAME("_handle_step_enabled_constraint"))(
            enabled, params, py::arg("entity_id") = ctx.entity_id, py::arg("entity_name") = ctx.entity_name,
            py::arg("workspace_id") = ctx.workspace_id);
    }
    // The value is None when the evaluation failed; the reason is then in the second item of the
    // pair.
    qx::set_item(state, QX_NAME("enabled"), outcome[0]);
    // The second item is None on success, so exceptions are recorded only after a failure.
    if (qx::truthy(outcome[1])) {
        py::list failures;
        // The single failure is wrapped in a list because append_summary takes the failures of an
        // element together, here under the step's title and name.
        failures.append(outcome[1]);
        // pybind11 copies only when the object is not a list already, so entries is the list held
        // by the result, and what is appended to it shows up there.
        py::list entries = get_key(result, QX_NAME("callback_exceptions"));
        append_summary(entries, setting(self, QX_NAME("_title")), name, failures);
    }
    return result;
}

// ---- documentation -----------------------------------------------------------------------------

const char* const PAGE_DOC = R"(A page groups certain inputs (fields) with certain outputs (views).

A page without views shows none; a page may name one view method or several, and a view method that
several pages name is shown on each of them::

    class MyParametrization(Parametrization):
        page_1 = Page("Input", views="view_data")
        page_1.length = NumberField("Length")

        page_2 = Page("Results", views=["view_map", "view_data"])
        page_2.tab_1 = Tab("Loads")
        page_2.tab_1.load = NumberField("Load", suffix="kN")
)";

const char* const PAGE_INIT_DOC = R"(:param title: Title that is shown in the interface.
:param views: Name of the view method, or a list of names, that is visible on this page.
:param description: Show a tooltip on hover (max. 200 characters).
:param visible: Visibility of the page; may depend on other input fields.

    ::version(v14.7.0)

:param width: Width of the input side as a percentage of the editor, an integer from 20 to 80. Takes
    precedence over the width of the Parametrization.

    ::version(v14.7.0))";

const char* const STEP_DOC = R"(A step is a page in a predefined order: the user moves through the steps
with a previous and a next button. A disabled step is skipped: with step 2 disabled, next on step 1 leads
straight to step 3::

    def validate_step_1(params, **kwargs):
        if params.step_1.length <= 0:
            raise UserError("The length must be positive")

    def is_step_enabled(params, **kwargs):
        return params.step_1.include_loads

    class MyParametrization(Parametrization):
        step_1 = Step("Geometry", views="view_geometry", on_next=validate_step_1)
        step_1.length = NumberField("Length")
        step_1.include_loads = BooleanField("Include loads")

        step_2 = Step("Loads", enabled=is_step_enabled)
        step_2.load = NumberField("Load", suffix="kN")
)";

const char* const STEP_INIT_DOC = R"(:param title: Title that is shown in the interface.
:param views: Name of the view method, or a list of names, that is visible on this step.
:param description: Show a tooltip on hover (max. 200 characters).
:param enabled: Disable (skip) the step; may depend on other input fields. A callback receives the
    parameters as `params` and must accept any further keyword arguments.

    ::version(v14.11.0)

:param previous_label: Text of the previous button; ignored for the first step (max. 30 characters).
:param next_label: Text of the next button; ignored for the last step (max. 30 characters).
:param on_next: Function that is called when the user moves to the next step, for example to validate
    the input of the current step by raising a UserError.

    ::version(v13.7.0)

:param width: Width of the input side as a percentage of the editor, an integer from 20 to 80. Takes
    precedence over the width of the Parametrization.

    ::version(v14.7.0))";

const char* const HANDLE_STEP_ENABLED_DOC =
    R"(Evaluates the enabled operand, catching (and logging) any exception: returns (enabled, exception),
where the exception is None or {"origin": "enabled", "message": the text of a UserError, else None}.)";

const char* const GET_STEP_ENABLED_DOC =
    R"(Obtains a valid enablement for the operand and parameter set; catches the exceptions of a misused
constraint, such as a type error or a lookup whose target is missing.)";

}  // namespace

// The order within matters: each class is built, then kept in its global, and only then are its
// hooks registered, as they need the finished class.
void init_pages(qx::Module& m, const std::vector<declared::Arg>& group_args) {
    // Shared text of the operand type; together with the entity parameters it forms the signature
    // of `_get_step_enabled` below.
    const std::string visible = "Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]";
    const std::string entity = "params: Munch, *, entity_id: int, entity_name: str, workspace_id: int";
    qx::Class page(m, "Page", py::make_tuple(Group_cls));
    page.doc(PAGE_DOC);
    // Page_cls is handed over by address, because it gets its value only after the build below.
    // Page_views supplies the stored views in place of the raw argument, and Page_check runs after
    // the base constructor.
    declared::init(page, {.signature = PAGE_INIT_SIG,
                          .doc = PAGE_INIT_DOC,
                          .base = Group_cls,
                          .cls = &Page_cls,
                          .stored_first = {"width"},
                          .computed = {{"views", Page_views}},
                          .after_base = Page_check,
                          .positional = group_args});
    page.attr("_type", py::str("page"))
        .def({"_validate", Page_validate})
        .def({"_generate_entity_type", Page_generate_entity_type});
    // Must be set before Step is declared, which takes Page_cls as its base.
    Page_cls = qx::keep(page.build());
    register_hook(Page_cls, QX_NAME("_generate_entity_type"), Hook::DescribeGroup, Page_generate_entity_type);

    // Kept in a local that outlives step.build(), since the method definition is given only a
    // pointer to its characters.
    const std::string get_enabled = "(operand: " + visible + ", " + entity + ") -> bool";
    qx::Class step(m, "Step", py::make_tuple(Page_cls));
    step.doc(STEP_DOC);
    // The base is Page, so a step gets its list of views and its width check from there, and
    // Step_check adds only what is new.
    declared::init(step, {.signature = STEP_INIT_SIG,
                          .doc = STEP_INIT_DOC,
                          .base = Page_cls,
                          .cls = &Step_cls,
                          .base_args = {"title"},
                          .in_base_order = true,
                          .stored_first = {"previous_label", "next_label", "on_next"},
                          .after_base = Step_check});
    // Replaces the "page" that would be inherited. `_validate` is not defined again, so a step is
    // validated by Page_validate.
    step.attr("_type", py::str("step"))
        .def({"_generate_entity_type", Step_generate_entity_type})
        .def({"_generate", Step_generate})
        .def_class({"_handle_step_enabled_constraint", Step_handle_step_enabled_constraint, HANDLE_STEP_ENABLED_DOC})
        .def_static({"_get_step_enabled", get_enabled.c_str(), Step_get_step_enabled, GET_STEP_ENABLED_DOC});
    Step_cls = qx::keep(step.build());
    // Taken from the finished class; Step_generate compares the current Step with it to choose
    // between the direct call and the attribute call.
    own_handle_step_enabled = qx::Own::member(Step_cls, QX_NAME("_handle_step_enabled_constraint"));
    register_hook(Step_cls, QX_NAME("_generate_entity_type"), Hook::DescribeGroup, Step_generate_entity_type);
    // Only Step registers a generate hook here, since Page defines no `_generate` of its own and
    // uses the inherited one.
    register_hook(Step_cls, QX_NAME("_generate"), Hook::GenerateGroup, Step_generate);
}

}  // namespace parametrization::tree
