// Check members: the members whose sections the check program checks.
#include "module.h"

namespace olvinder_objects {

namespace {

// Declares an abstract numbered base that stores nothing of its own, and a 1D member that adds a
// name. Both pass id_ up the chain, so the number ends in _OpenElementId.
const qx::Forever<Row> CHECK_MEMBER(Row{
    .name = "CheckMember",
    .bases = "_OpenElementId ABC",
    .doc = "Abstract base class of all check members.",
    .init = {.signature = "(self, id_: int) -> None", .base_args = "id_", .store = "", .abstract = true},
});

const qx::Forever<Row> CHECK_MEMBER_1D(Row{
    .name = "CheckMember1D",
    .bases = "CheckMember",
    .init = {.signature = "(self, id_: int, name: str) -> None",
             .doc = "Do not use this __init__ directly, but create the object by "
                    ":meth:`~.olvinder.OpenModel.create_check_member1d`",
             .base_args = "id_",
             .store = "name"},
    .fields = {{"*"}},
    .record = Record::Extends,
});

}  // namespace

void init_check_members(qx::Module& m) {
    // The base goes first, because the second row names CheckMember as its base class.
    make(m, *CHECK_MEMBER);
    make(m, *CHECK_MEMBER_1D);
}

}  // namespace olvinder_objects
