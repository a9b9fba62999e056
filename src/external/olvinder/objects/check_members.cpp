// Check members: the members whose sections the check program checks.
#include "module.h"

namespace olvinder_objects {

namespace {

const Row CHECK_MEMBER{
    .name = "CheckMember",
    .bases = {"_OpenElementId", "ABC"},
    .doc = "Abstract base class of all check members.",
    .init = "(self, id_: int) -> None",
    .abstract_init = true,
    .base_args = 1,
};

const std::vector<Store> CHECK_MEMBER_1D_FIELDS = {{"name", "name"}};

const Row CHECK_MEMBER_1D{
    .name = "CheckMember1D",
    .bases = {"CheckMember"},
    .init = "(self, id_: int, name: str) -> None",
    .init_doc =
        "Do not use this __init__ directly, but create the object by "
        ":meth:`~.olvinder.OpenModel.create_check_member1d`",
    .base_args = 1,
    .stores = CHECK_MEMBER_1D_FIELDS,
    .serialize = true,
    .extends = true,
    .keys = keys_of(CHECK_MEMBER_1D_FIELDS),
};

}  // namespace

void init_check_members(qx::Module& m) {
    make(m, CHECK_MEMBER);
    make(m, CHECK_MEMBER_1D);
}

}  // namespace olvinder_objects
