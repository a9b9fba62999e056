// The per-call lookup cache of the form's walks and what runs app code in its midst (`AppCall`).
// The guards of the fast paths, which ask whether a name still resolves to the kit's own object,
// are those of guard.h; inside a `LookupScope` they ask the classes through this cache.
#pragma once

#include "guard.h"
#include "module.h"
#include "nesting.h"

#include <initializer_list>

namespace parametrization {

// Class members as the method resolution order finds them (`qx::type_lookup`), kept while a
// `LookupScope` is open on the thread: the form's entry points open one for their call, during
// which the classes of its members are taken as they were when first looked at.
using qx::class_member;
using qx::generic_getattribute;
// The plain function of the class that `self.<name>` binds to `self`: generic attribute lookup,
// nothing under the name in the instance's dictionary. Empty otherwise, and outside a `LookupScope`.
py::object class_function(py::handle self, const qx::Name& name);
py::object class_function(py::handle self, const qx::Name& name, qx::MemberCache* members);
// What super(cls, self).<name> finds in the classes after `cls` in the method resolution order of
// the type of `self`, when that is a plain function; looked up once per open scope, empty outside one.
py::object base_function(py::handle cls, py::handle self, const qx::Name& name);
// obj.<name> as `get_attr` reads it, for the members of the form, whose instance dictionaries the
// kit's hook lookup has read already. Inside a `LookupScope`, where the type's lookup is the generic
// one and its class (as first looked at) holds no data descriptor of that name, the instance
// dictionary is read at once, then the class's plain value; everything else takes `get_attr`. The
// class side is then looked up once per scope, not through the interpreter's shared type cache.
py::object field_attr(py::handle obj, const qx::Name& name);
// isinstance(obj, cls); a real subclass answers without the metaclass's instance check.
bool instance_of(py::handle obj, py::handle cls);
// isinstance(obj, cls) answered from the open scope where that is sound: 1 or 0, else -1.
int scoped_instance_test(py::handle obj, py::handle cls);
// The same for a walk that has read `qx::installed_member_cache()` at its start: the open scope's
// cache is the member cache that it installs.
bool instance_of(py::handle obj, py::handle cls, qx::MemberCache* members);
int scoped_instance_test(py::handle obj, py::handle cls, qx::MemberCache* members);
// True when isinstance(x, cls) is False for every instance x of `type` without running Python
// code: `cls` a plain class (its metaclass `type`) that `type` does not derive from, and the
// instances of `type` honest about their class (inside a scope for a class statement's type).
bool plain_non_instance(py::handle type, py::handle cls);
// compute(type), kept per `marker` (the address of the caller's own static) while the classes stay
// unchanged (see LookupScope), for verdicts that depend on `type` and the classes of its method
// resolution order alone.
bool type_verdict(py::handle type, const void* marker, bool (*compute)(py::handle type));
// compute(dict) of an instance dictionary, kept per `marker` while a scope is open: a true verdict
// that `compute` marks `lasting` (it depends on the dictionary's own entries alone, not on objects
// they hold) holds while the interpreter reports no change to a watched dictionary (3.12 on).
bool dict_verdict(py::handle dict, const void* marker, bool (*compute)(py::handle dict, bool& lasting));

// What a walk over the form's members or a constraint's operands reads of the calling thread, once
// at its start (inside the lookup scope of its call, where that opens one) for all of its levels:
// the levels themselves, and the member cache of the open scope, which the thread's stays while the
// walk runs (a scope that app code opens meanwhile is closed when it returns).
struct WalkState {
    qx::NestingState& nesting = qx::thread_nesting();
    qx::MemberCache* members = qx::installed_member_cache();
};

// The calling thread's cache, open for its outermost scope; what it learnt of classes is kept for
// the thread's next scope while no class has changed. App code run meanwhile goes through `AppCall`,
// after which the classes are looked at afresh where the interpreter tells of no change to them
// (neither watchers nor versions).
class LookupScope {
  public:
    LookupScope();
    ~LookupScope();
    LookupScope(const LookupScope&) = delete;
    LookupScope& operator=(const LookupScope&) = delete;

  private:
    void* outer_;  // the scope open when this one began, which stays in charge
};

// ---- app code --------------------------------------------------------------------------------

// Drops what the open lookup scope has learnt of classes: app code may have changed them.
void forget_lookups();

// Around a call of Python code that may be the app's (a callback, an override, a property, the
// warning and logging machinery): the collector in the app's state meanwhile, and the classes
// looked at afresh after it.
struct AppCall {
    qx::GcResume gc;
    AppCall() = default;
    ~AppCall() { forget_lookups(); }
    AppCall(const AppCall&) = delete;
    AppCall& operator=(const AppCall&) = delete;
};

// `warnings.warn(message)` (UserWarning).
inline void warn(const std::string& message) {
    AppCall app;
    qx::warn(PyExc_UserWarning, message);
}

}  // namespace parametrization
