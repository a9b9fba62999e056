// Member data: the member's structural type, the checks to run and the Eurocode 2 exposure
// classes. Options left None are not written, so the check program applies its defaults.
#include "module.h"

namespace olvinder_objects {

namespace {

// Twelve keyword-only switches with three states: True, False and None for not set. The defaults
// in the doc text are not applied here, since an omitted switch stays None. The NotNone condition
// keeps an explicit False in the record: CalculationSetup(uls_shear=False) writes that one switch
// and leaves out the other eleven. A test for truth would drop the False, and the shear check,
// which is on by default, could no longer be switched off.
const qx::Forever<Row> CALCULATION_SETUP(Row{
    .name = "CalculationSetup",
    .bases = "_OpenObject",
    .init =
        {.signature =
             "(self, *, uls_response: bool = None, uls_diagram: bool = None, uls_shear: bool = None, "
             "uls_torsion: bool = None, uls_interaction: bool = None, sls_crack: bool = None, "
             "sls_stress_limitation: bool = None, sls_stiffnesses: bool = None, detailing: bool = None, "
             "m_n_kappa_diagram: bool = None, fatigue: bool = None, cross_section_characteristics: bool = None) -> "
             "None",
         .doc = "Concrete calculation setup.\n\n"
                ":param uls_response: Response N-M(-M) (default: False).\n"
                ":param uls_diagram: Capacity N-M(-M) (default: True).\n"
                ":param uls_shear: Shear (default: True).\n"
                ":param uls_torsion: Torsion (default: True).\n"
                ":param uls_interaction: Interaction (default: True).\n"
                ":param sls_crack: Crack width (default: True).\n"
                ":param sls_stress_limitation: Stress limitation (default: True).\n"
                ":param sls_stiffnesses: Stiffnesses (default: False).\n"
                ":param detailing: Detailing (default: True).\n"
                ":param m_n_kappa_diagram: M-N-κ diagram (default: False).\n"
                ":param fatigue: Fatigue (default: True).\n"
                ":param cross_section_characteristics: Cross-section characteristics.",
         .store =
             "_uls_response _uls_diagram _uls_shear _uls_torsion _uls_interaction _sls_crack _sls_stress_limitation "
             "_sls_stiffnesses _detailing _m_n_kappa_diagram _fatigue _cross_section_characteristics"},
    .fields = {{"*", nullptr, When::NotNone}},
    .record = Record::Own,
});

// The part after the bar in the store list is the fallback for a missing setup: a CalculationSetup
// with no switch set. The attribute thus holds a setup object even when the caller gives none, and
// such a setup contributes no options, so the defaults of the check program stay in force.
const qx::Forever<Row> CONCRETE_MEMBER_DATA(Row{
    .name = "ConcreteMemberData",
    .bases = "_OpenObject ABC",
    .doc = "Abstract base class of all concrete member data.",
    .init =
        {.signature = "(self, element: _ReferenceElement, member_type: MemberType, two_way_slab_type: TwoWaySlabType, "
                      "calculation_setup: CalculationSetup = None) -> None",
         .store = "_element _member_type _two_way_slab_type _calculation_setup=calculation_setup|CalculationSetup()",
         .abstract = true},
    .fields = {{"*"}},
    .record = Record::Own,
});

// Each class of exposure is optional and keyword-only, and one that is not given is left out of
// the record. The condition is Truthy, wider than the NotNone of CalculationSetup, as it drops any
// falsy value and not just None. That fits values that are enumeration members, but would be wrong
// for switches or numbers where False or 0.0 carries meaning.
const qx::Forever<Row> EXPOSURE_CLASSES_DATA_EC2(Row{
    .name = "ExposureClassesDataEc2",
    .bases = "_OpenObject",
    .init =
        {.signature =
             "(self, *, carbonation: ExposureClassEc2Carbonation = None, chlorides: ExposureClassEc2Chlorides = None, "
             "chlorides_from_sea: ExposureClassEc2ChloridesFromSea = None, "
             "freeze_attack: ExposureClassEc2FreezeAttack = None, "
             "chemical_attack: ExposureClassEc2ChemicalAttack = None) -> None",
         .doc = "Exposure Classes Ec2.\n\n"
                ":param carbonation: Carbonation.\n"
                ":param chlorides: Chlorides.\n"
                ":param chlorides_from_sea: Chlorides from sea.\n"
                ":param freeze_attack: Freeze/Thaw Attack.\n"
                ":param chemical_attack: Chemical Attack.",
         .store = "_carbonation _chlorides _chlorides_from_sea _freeze_attack _chemical_attack"},
    .fields = {{"*", nullptr, When::Truthy}},
    .record = Record::Own,
});

// The first four arguments go to ConcreteMemberData, which also supplies the fallback for a
// missing calculation_setup, so this row does not repeat it. The fields are listed singly because
// their conditions differ: exposure_class_data has none and falls back to an empty
// ExposureClassesDataEc2, while the three numbers are written unless they are None. A
// creep_coefficient of 0.0 is therefore written, and an omitted one is not.
const qx::Forever<Row> CONCRETE_MEMBER_DATA_EC2(Row{
    .name = "ConcreteMemberDataEc2",
    .bases = "ConcreteMemberData",
    .init =
        {.signature = "(self, element: _ReferenceElement, member_type: MemberType, two_way_slab_type: TwoWaySlabType, "
                      "calculation_setup: CalculationSetup = None, coeff_kx_for_wmax: float = None, "
                      "exposure_class_data: ExposureClassesDataEc2 = None, creep_coefficient: float = None, "
                      "relative_humidity: float = None) -> None",
         .doc = "Do not use this __init__ directly, but create the object by "
                ":meth:`~.olvinder.OpenModel.add_member_data_ec2`",
         .base_args = "element member_type two_way_slab_type calculation_setup",
         .store =
             "_coeff_kx_for_wmax _exposure_class_data=exposure_class_data|ExposureClassesDataEc2() _creep_coefficient "
             "_relative_humidity"},
    .fields = {{"exposure_class_data"},
               {"coeff_kx_for_wmax", nullptr, When::NotNone},
               {"creep_coefficient", nullptr, When::NotNone},
               {"relative_humidity", nullptr, When::NotNone}},
    .record = Record::Extends,
});

}  // namespace

// Enumerations and helper classes come before the classes whose signatures or fallbacks name them.
// The _ReferenceElement type of the element argument is made earlier, by init_bases.
void init_member_data(qx::Module& m) {
    make_enum(m, "MemberType");
    make_enum(m, "TwoWaySlabType");
    // Precedes ConcreteMemberData, whose store list calls CalculationSetup() as its fallback.
    make(m, *CALCULATION_SETUP);
    make(m, *CONCRETE_MEMBER_DATA);
    // One enumeration for each argument of ExposureClassesDataEc2, in the order of its signature.
    for (const char* name :
         {"ExposureClassEc2Carbonation", "ExposureClassEc2Chlorides", "ExposureClassEc2ChloridesFromSea",
          "ExposureClassEc2FreezeAttack", "ExposureClassEc2ChemicalAttack"})
        make_enum(m, name);
    make(m, *EXPOSURE_CLASSES_DATA_EC2);
    // Comes last because it needs both its base ConcreteMemberData and ExposureClassesDataEc2,
    // which it uses as argument type and as fallback.
    make(m, *CONCRETE_MEMBER_DATA_EC2);
}

}  // namespace olvinder_objects
