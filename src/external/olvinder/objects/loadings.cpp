// Loadings: internal forces, the ULS, SLS and fatigue loadings made of them, and the extremes
// of a check section (one set of loadings each).
#include "module.h"

namespace olvinder_objects {

namespace {

const std::vector<Store> RESULT_OF_INTERNAL_FORCES_FIELDS = {{"N", "_N"},   {"Qy", "_Qy"}, {"Qz", "_Qz"},
                                                             {"Mx", "_Mx"}, {"My", "_My"}, {"Mz", "_Mz"}};

const Row RESULT_OF_INTERNAL_FORCES{
    .name = "ResultOfInternalForces",
    .bases = {"_OpenObject"},
    .init =
        "(self, N: float = 0.0, Qy: float = 0.0, Qz: float = 0.0, Mx: float = 0.0, My: float = 0.0, "
        "Mz: float = 0.0) -> None",
    .init_doc =
        "Result of internal forces at a certain location.\n\n"
        ":param N: Normal force (default: 0.0).\n"
        ":param Qy: Shear force in y direction (default: 0.0).\n"
        ":param Qz: Shear force in z direction (default: 0.0).\n"
        ":param Mx: Bending moment around x-axis (default: 0.0).\n"
        ":param My: Bending moment around y-axis (default: 0.0).\n"
        ":param Mz: Bending moment around z-axis (default: 0.0).",
    .stores = RESULT_OF_INTERNAL_FORCES_FIELDS,
    .serialize = true,
    .extends = true,
    .keys = keys_of(RESULT_OF_INTERNAL_FORCES_FIELDS),
};

const std::vector<Store> LOADING_ULS_FIELDS = {{"internal_forces", "_internal_forces"},
                                               {"internal_forces_second_order", "_internal_forces_second_order"},
                                               {"internal_forces_begin", "_internal_forces_begin"},
                                               {"internal_forces_end", "_internal_forces_end"},
                                               {"internal_forces_imperfection", "_internal_forces_imperfection"}};

const Row LOADING_ULS{
    .name = "LoadingULS",
    .bases = {"_OpenObject"},
    .init =
        "(self, internal_forces: ResultOfInternalForces, "
        "internal_forces_second_order: ResultOfInternalForces = None, "
        "internal_forces_begin: ResultOfInternalForces = None, "
        "internal_forces_end: ResultOfInternalForces = None, "
        "internal_forces_imperfection: ResultOfInternalForces = None) -> None",
    .init_doc =
        "ULS loading.\n\n"
        ":param internal_forces: Internal force in section.\n"
        ":param internal_forces_second_order: Internal forces of 2nd order effect.\n"
        ":param internal_forces_begin: Internal forces at the beginning.\n"
        ":param internal_forces_end: Internal forces at the end.\n"
        ":param internal_forces_imperfection: Internal forces of imperfection effect.",
    .stores = LOADING_ULS_FIELDS,
    .serialize = true,
    .extends = true,
    .keys = keys_of(LOADING_ULS_FIELDS),
};

const std::vector<Store> LOADING_SLS_FIELDS = {{"internal_forces", "_internal_forces"},
                                               {"internal_forces_imperfection", "_internal_forces_imperfection"}};

const Row LOADING_SLS{
    .name = "LoadingSLS",
    .bases = {"_OpenObject"},
    .init =
        "(self, internal_forces: ResultOfInternalForces, "
        "internal_forces_imperfection: ResultOfInternalForces = None) -> None",
    .init_doc =
        "SLS loading.\n\n"
        ":param internal_forces: Internal force in section.\n"
        ":param internal_forces_imperfection: Internal forces of imperfection effect.",
    .stores = LOADING_SLS_FIELDS,
    .serialize = true,
    .extends = true,
    .keys = keys_of(LOADING_SLS_FIELDS),
};

const std::vector<Store> FATIGUE_LOADING_FIELDS = {{"max_loading", "_max_loading"}, {"min_loading", "_min_loading"}};

const Row FATIGUE_LOADING{
    .name = "FatigueLoading",
    .bases = {"_OpenObject"},
    .init = "(self, max_loading: LoadingULS, min_loading: LoadingULS) -> None",
    .init_doc =
        "Fatigue loading.\n\n"
        ":param max_loading: Max. cyclic loading.\n"
        ":param min_loading: Min. cyclic loading.",
    .stores = FATIGUE_LOADING_FIELDS,
    .serialize = true,
    .extends = true,
    .keys = keys_of(FATIGUE_LOADING_FIELDS),
};

const std::vector<Store> CHECK_SECTION_EXTREME_FIELDS = {{"description", "description"},
                                                         {"accidental", "_accidental"},
                                                         {"fatigue", "_fatigue"},
                                                         {"frequent", "_frequent"},
                                                         {"fundamental", "_fundamental"},
                                                         {"characteristic", "_characteristic"},
                                                         {"quasi_permanent", "_quasi_permanent"}};

const Row CHECK_SECTION_EXTREME{
    .name = "CheckSectionExtreme",
    .bases = {"_OpenObject"},
    .doc = "Abstract base class of all check section extremes.",
    .init =
        "(self, accidental: LoadingULS = None, fatigue: FatigueLoading = None, frequent: LoadingSLS = None, "
        "fundamental: LoadingULS = None, characteristic: LoadingSLS = None, quasi_permanent: LoadingSLS = None, "
        "*, description: str) -> None",
    .abstract_init = true,
    .stores = CHECK_SECTION_EXTREME_FIELDS,
    .serialize = true,
    .extends = true,
    .keys = keys_of(CHECK_SECTION_EXTREME_FIELDS),
};

const Row STANDARD_CHECK_SECTION_EXTREME{
    .name = "StandardCheckSectionExtreme",
    .bases = {"CheckSectionExtreme"},
    .init =
        "(self, *, accidental: LoadingULS = None, frequent: LoadingSLS = None, fundamental: LoadingULS = None, "
        "characteristic: LoadingSLS = None, quasi_permanent: LoadingSLS = None, fatigue: FatigueLoading = None, "
        "description: str) -> None",
    .init_doc =
        "Do not use this __init__ directly, but create the object by "
        ":meth:`~.CheckSection.create_extreme`",
    .base_args = 7,
    .base_by_keyword = true,
};

}  // namespace

void init_loadings(qx::Module& m) {
    make(m, RESULT_OF_INTERNAL_FORCES);
    make(m, LOADING_ULS);
    make(m, LOADING_SLS);
    make(m, FATIGUE_LOADING);
    make(m, CHECK_SECTION_EXTREME);
    make(m, STANDARD_CHECK_SECTION_EXTREME);
}

}  // namespace olvinder_objects
