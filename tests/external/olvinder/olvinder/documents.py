"""Result documents written by the tests: small builders of the elements the readers look at."""


def el(tag, *children, text=None):
    inner = ("" if text is None else str(text)) + "".join(children)
    return f"<{tag}>{inner}</{tag}>" if inner else f"<{tag}/>"


def values(**kv):
    return "".join(el(k, text=v) for k, v in kv.items())


def block(kind, *entries, container=True):
    return el("CheckResultBlock", el("ResultType", text=kind), el("CheckResults", *entries))


def entry(*children, **kv):
    return el("ConcreteCheckResultBase", *children, values(**kv))


FORCES = dict(N=-100, Qy=0, Qz=0, Mx=0, My=210, Mz=0)
SHEAR = dict(Ved=1.5, Vrd=2.5, Vrdc=3, Vrdmax=4, Vrdr=5, Vrds=6, CheckValue=0.25, Result="OK")


def capacity(**kw):
    fu = el("Fu", values(**FORCES))
    return block("Capacity", entry(fu, el("Fu1"), el("Fu2", values(My=1, N=2)), CheckValue=0.5, Result="OK", **kw))


def shear(**kw):
    return block("Shear", entry(**{**SHEAR, **kw}))


def torsion():
    return block("Torsion", entry(Ted=1, Trdc=2, Trdmax=3, Trds=4, Trd=5, CheckValue=0.2, Result="OK"))


def interaction():
    return block("Interaction", entry(Ned=1, Medy=2, Medz=3, Ved=4, Ted=5, CheckValue=0.1,
                                      CheckValueShearAndTorsion=0.2, CheckValueShearTorsionAndBending=0.3,
                                      Result="OK"))


def crack_width(terms=("Short", "Long")):
    return block("CrackWidth", *[entry(values(Check=f"CrackWidth{t}"), N=1, My=2, Mz=3, W=0.1, Wlim=0.3,
                                       CheckValue=0.33, Result="OK") for t in terms])


def detailing(**kv):
    return block("Detailing", entry(**(kv or dict(CheckValueLongReinf=0.4, CheckValueShearReinf=0.6,
                                                  CheckValue=0.6, Result="OK"))))


def stress(term, type_check, stress="12.5", **kw):
    children = values(Check=f"StressLimitation{term}", TypeCheck=type_check)
    children += el("Stress", text=stress)
    return entry(children, **{"CheckValue": 0.5, "Result": "OK", **kw})


def stress_limitation(*entries):
    return block("StressLimitation", *(entries or (stress("Short", "Check_7_2_2_Concrete_fck"),
                                                   stress("Long", "Check_7_2_3_Concrete_fck", "NaN"))))


def forces(tag, **kv):
    return el(tag, values(**{**FORCES, **kv}))


def fatigue(*shear_entries, max_forces=None, min_forces=None):
    fat = entry(values(Check="Fatigue"), max_forces if max_forces is not None else forces("InternalForceMax"),
                min_forces if min_forces is not None else forces("InternalForceMin", My=10),
                CheckValue=0.7, DecissionMethod="Method A", Result="OK")
    return block("Fatigue", fat, *shear_entries)


def fatigue_shear(**force_values):
    return entry(values(Check="Shear"), el("InternalForces", values(**{**FORCES, **force_values})), **SHEAR)


ALL = (capacity, shear, torsion, interaction, crack_width, detailing, stress_limitation, fatigue)


def extreme(*blocks):
    return el("ExtremeResult", el("CheckResultsPerExtreme", *blocks))


def full_extreme():
    return extreme(*(make() for make in ALL[:-1]), fatigue(fatigue_shear(), fatigue_shear(My=10)))


def section(section_id, *extremes, raw=""):
    return el("SectionConcreteCheckResult", el("SectionId", text=section_id), el("ExtremeResults", *extremes), raw)


def document(*sections, declaration="<?xml version='1.0' encoding='utf-16'?>"):
    return declaration + el("OlvinderResults", *sections)


def utf16(text):
    return text.encode("utf-16")
