// Loadings: internal forces, the ULS, SLS and fatigue loadings made of them, and the extremes
// of a check section (one set of loadings each).
#include "module.h"

namespace olvinder_objects {

namespace {

// Each of the six components defaults to 0.0, so a caller names just the ones that act:
// ResultOfInternalForces(N=-100.0, My=50.0) leaves Qy, Qz, Mx and Mz at zero. The arguments can
// also be given by position, and there the order counts: N, the two shear forces, then the three
// moments. The store list keeps that same order under underscored attribute names.
const qx::Forever<Row> RESULT_OF_INTERNAL_FORCES(Row{
    .name = "ResultOfInternalForces",
    .bases = "_OpenObject",
    .init = {.signature = "(self, N: float = 0.0, Qy: float = 0.0, Qz: float = 0.0, Mx: float = 0.0, My: float = 0.0, "
                          "Mz: float = 0.0) -> None",
             .doc = "Result of internal forces at a certain location.\n\n"
                    ":param N: Normal force (default: 0.0).\n"
                    ":param Qy: Shear force in y direction (default: 0.0).\n"
                    ":param Qz: Shear force in z direction (default: 0.0).\n"
                    ":param Mx: Bending moment around x-axis (default: 0.0).\n"
                    ":param My: Bending moment around y-axis (default: 0.0).\n"
                    ":param Mz: Bending moment around z-axis (default: 0.0).",
             .store = "_N _Qy _Qz _Mx _My _Mz"},
    .fields = {{"*"}},
    .record = Record::Extends,
});

// Only internal_forces is required; the other four sets default to None, which is distinct from a
// ResultOfInternalForces whose components are all 0.0. The row serves two roles: it is the loading
// type of the accidental and fundamental slots of an extreme, and it describes both ends of the
// cycle in FatigueLoading.
const qx::Forever<Row> LOADING_ULS(Row{
    .name = "LoadingULS",
    .bases = "_OpenObject",
    .init = {.signature = "(self, internal_forces: ResultOfInternalForces, "
                          "internal_forces_second_order: ResultOfInternalForces = None, "
                          "internal_forces_begin: ResultOfInternalForces = None, "
                          "internal_forces_end: ResultOfInternalForces = None, "
                          "internal_forces_imperfection: ResultOfInternalForces = None) -> None",
             .doc = "ULS loading.\n\n"
                    ":param internal_forces: Internal force in section.\n"
                    ":param internal_forces_second_order: Internal forces of 2nd order effect.\n"
                    ":param internal_forces_begin: Internal forces at the beginning.\n"
                    ":param internal_forces_end: Internal forces at the end.\n"
                    ":param internal_forces_imperfection: Internal forces of imperfection effect.",
             .store = "_internal_forces _internal_forces_second_order _internal_forces_begin _internal_forces_end "
                      "_internal_forces_imperfection"},
    .fields = {{"*"}},
    .record = Record::Extends,
});

// Takes only the section forces and the imperfection effect, with no second-order, begin or end
// forces as in LoadingULS. The second positional argument therefore means something else in the
// two classes: second order there, imperfection here. Passing it by keyword avoids a mix-up.
const qx::Forever<Row> LOADING_SLS(Row{
    .name = "LoadingSLS",
    .bases = "_OpenObject",
    .init = {.signature = "(self, internal_forces: ResultOfInternalForces, "
                          "internal_forces_imperfection: ResultOfInternalForces = None) -> None",
             .doc = "SLS loading.\n\n"
                    ":param internal_forces: Internal force in section.\n"
                    ":param internal_forces_imperfection: Internal forces of imperfection effect.",
             .store = "_internal_forces _internal_forces_imperfection"},
    .fields = {{"*"}},
    .record = Record::Extends,
});

// Both ends of the cycle are required and are full LoadingULS objects, not bare internal forces.
// The constructor declares no comparison between the two, so the order max then min is up to the
// caller.
const qx::Forever<Row> FATIGUE_LOADING(Row{
    .name = "FatigueLoading",
    .bases = "_OpenObject",
    .init = {.signature = "(self, max_loading: LoadingULS, min_loading: LoadingULS) -> None",
             .doc = "Fatigue loading.\n\n"
                    ":param max_loading: Max. cyclic loading.\n"
                    ":param min_loading: Min. cyclic loading.",
             .store = "_max_loading _min_loading"},
    .fields = {{"*"}},
    .record = Record::Extends,
});

// The star in the signature makes description keyword-only, and as it has no default it must
// always be given, while each loading may stay None. It is also the one attribute stored without a
// leading underscore.
const qx::Forever<Row> CHECK_SECTION_EXTREME(Row{
    .name = "CheckSectionExtreme",
    .bases = "_OpenObject",
    .doc = "Abstract base class of all check section extremes.",
    .init =
        {.signature =
             "(self, accidental: LoadingULS = None, fatigue: FatigueLoading = None, frequent: LoadingSLS = None, "
             "fundamental: LoadingULS = None, characteristic: LoadingSLS = None, quasi_permanent: LoadingSLS = None, "
             "*, description: str) -> None",
         .store = "description _accidental _fatigue _frequent _fundamental _characteristic _quasi_permanent",
         .abstract = true},
    .fields = {{"*"}},
    .record = Record::Extends,
});

// All arguments are keyword-only here and go to the base by name in base_args. The order of the
// loadings differs from the base, where fatigue comes second and not sixth, but passing by name
// makes that harmless. Turning these pairs into positional arguments would put loadings in the
// wrong slots.
const qx::Forever<Row> STANDARD_CHECK_SECTION_EXTREME(Row{
    .name = "StandardCheckSectionExtreme",
    .bases = "CheckSectionExtreme",
    .init =
        {.signature =
             "(self, *, accidental: LoadingULS = None, frequent: LoadingSLS = None, fundamental: LoadingULS = None, "
             "characteristic: LoadingSLS = None, quasi_permanent: LoadingSLS = None, fatigue: FatigueLoading = None, "
             "description: str) -> None",
         .doc = "Do not use this __init__ directly, but create the object by "
                ":meth:`~.CheckSection.create_extreme`",
         .base_args = "accidental=accidental frequent=frequent fundamental=fundamental characteristic=characteristic "
                      "quasi_permanent=quasi_permanent fatigue=fatigue description=description",
         .store = ""},
});

}  // namespace

// The rows above are only descriptions; the Python classes come into being here. The order follows
// their dependencies: forces, the loadings built from them, then the extremes that hold the
// loadings.
void init_loadings(qx::Module& m) {
    make(m, *RESULT_OF_INTERNAL_FORCES);
    make(m, *LOADING_ULS);
    make(m, *LOADING_SLS);
    // Comes after LoadingULS, the type of both its arguments.
    make(m, *FATIGUE_LOADING);
    make(m, *CHECK_SECTION_EXTREME);
    // Names CheckSectionExtreme as its base, so that class has to exist by now.
    make(m, *STANDARD_CHECK_SECTION_EXTREME);
}

}  // namespace olvinder_objects
