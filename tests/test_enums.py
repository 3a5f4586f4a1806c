"""korvex.enums: the classes the core looks up by name, their values and flag behaviour."""

import enum

import pytest

from korvex import enums

# Every value the optimizer can report for each class (inclusive ranges).
VALUE_RANGES = {
    "SolveStatus": (0, 3), "SolStatus": (0, 4), "LPStatus": (0, 8), "MIPStatus": (0, 7),
    "OptimizeType": (-1, 2), "IISSolStatus": (0, 3), "StopType": (0, 9), "GenConsType": (0, 4),
    "ParameterType": (0, 4), "AllowCompute": (-1, 1), "Namespaces": (1, 8), "SolInfo": (0, 4),
    "Presolve": (0, 1), "Pricing": (-1, 2), "DefaultAlg": (1, 4), "VariableSelection": (1, 3),
    "NodeSelectionCriteria": (1, 3), "BacktrackAlg": (1, 3), "OutputDetail": (0, 1),
    "AlwaysNeverAutomatic": (-1, 1), "CholeskyAlgorithm": (-1, 1), "BarOrder": (0, 3),
    "OnOff": (0, 1), "CutStrategy": (-1, 3), "DualGradient": (-1, 1), "BranchChoice": (0, 2),
    "DualStrategy": (0, 7), "FeasibilityPump": (0, 2), "PresolveCoefElim": (0, 2),
    "PresolveDomColumn": (-1, 2), "HeuristicSearchSelect": (0, 255), "PreProbing": (-1, 3),
    "PrimalUnshift": (0, 1), "RepairIndefiniteQuadratic": (0, 1), "PresolveDomRow": (-1, 3),
    "BarPresolveOps": (0, 7), "MipRestart": (-1, 2), "TunerMode": (-1, 1),
    "TunerMethod": (-1, 2), "TunerTarget": (-1, 4), "TunerHistory": (0, 2), "LPFlags": (0, 15),
    "ComputeLog": (0, 3), "MultiObjOps": (0, 7), "IISOps": (0, 3), "BARHGOps": (0, 15),
    "SDPCutStrategy": (-1, 1), "BarHGPrecision": (0, 2), "MIPStopStage": (0, 3),
}
FLAG_CLASSES = {"DualStrategy", "HeuristicSearchSelect", "BarPresolveOps", "LPFlags",
                "MultiObjOps", "IISOps", "BARHGOps"}


@pytest.mark.parametrize("name", sorted(VALUE_RANGES))
def test_class_covers_every_reported_value(name):
    cls = getattr(enums, name)
    base = enum.IntFlag if name in FLAG_CLASSES else enum.IntEnum
    assert issubclass(cls, base)
    assert all(member.name.isupper() for member in cls)
    lo, hi = VALUE_RANGES[name]
    for value in range(lo, hi + 1):
        member = cls(value)
        assert member == value
        if base is enum.IntFlag:
            # the value is made of defined bits only
            assert value & ~sum(cls) == 0
        else:
            assert member in cls.__members__.values()


@pytest.mark.parametrize("member, value", [
    (enums.SolStatus.OPTIMAL, 1),
    (enums.SolStatus.FEASIBLE, 2),
    (enums.LPStatus.NONCONVEX, 8),
    (enums.MIPStatus.OPTIMAL, 6),
    (enums.StopType.CALLBACK_FAILURE, 7),
    (enums.StopType.USER, 9),
    (enums.GenConsType.ABS, 4),
    (enums.Namespaces.INTERNALFUNC, 8),
    (enums.AlwaysNeverAutomatic.AUTOMATIC, -1),
    (enums.HeuristicSearchSelect.CROSSOVER, 128),
    (enums.IISOps.INTEGRALITY, 16),
])
def test_fixed_values(member, value):
    assert member == value


def test_flags_combine():
    both = enums.LPFlags.DUAL | enums.LPFlags.BARRIER
    assert isinstance(both, enums.LPFlags) and both == 5
    assert enums.LPFlags(5) == both
    assert enums.HeuristicSearchSelect(117) == (
        enums.HeuristicSearchSelect.LOCAL_SEARCH | enums.HeuristicSearchSelect.DIVING
        | enums.HeuristicSearchSelect.RINS | enums.HeuristicSearchSelect.RELAXATION
        | enums.HeuristicSearchSelect.FEASIBILITY)
    assert enums.IISOps.BOUNDS in enums.IISOps(3)


def test_unknown_status_is_refused():
    # the core then hands back the plain int
    with pytest.raises(ValueError):
        enums.SolveStatus(42)
