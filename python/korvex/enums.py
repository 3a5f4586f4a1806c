"""Enumerations of korvex results, controls and attributes.

The compiled core wraps the integers that the optimizer returns into members of these classes
(looked up by class name); a value a class does not define is returned as a plain int.  Every
member compares equal to its integer value.  Classes whose values are bit masks are ``IntFlag``
classes, so their members combine with ``|``.
"""

from enum import IntEnum, IntFlag

__all__ = [
    # statuses and results
    "SolveStatus", "SolStatus", "LPStatus", "MIPStatus", "OptimizeType", "IISSolStatus",
    "StopType", "GenConsType", "ParameterType", "AllowCompute", "Namespaces", "SolInfo",
    # control values
    "Presolve", "Pricing", "DefaultAlg", "VariableSelection", "NodeSelectionCriteria",
    "BacktrackAlg", "OutputDetail", "AlwaysNeverAutomatic", "CholeskyAlgorithm", "BarOrder",
    "OnOff", "CutStrategy", "DualGradient", "BranchChoice", "DualStrategy", "FeasibilityPump",
    "PresolveCoefElim", "PresolveDomColumn", "HeuristicSearchSelect", "PreProbing",
    "PrimalUnshift", "RepairIndefiniteQuadratic", "PresolveDomRow", "BarPresolveOps",
    "MipRestart", "TunerMode", "TunerMethod", "TunerTarget", "TunerHistory", "LPFlags",
    "ComputeLog", "MultiObjOps", "IISOps", "BARHGOps", "SDPCutStrategy", "BarHGPrecision",
    "MIPStopStage",
]


# ---- statuses and results ------------------------------------------------------------------

class SolveStatus(IntEnum):
    """How the last solve ended (first value returned by ``problem.optimize``)."""
    UNSTARTED = 0
    STOPPED = 1
    FAILED = 2
    COMPLETED = 3


class SolStatus(IntEnum):
    """What the last solve found (second value returned by ``problem.optimize``)."""
    NOTFOUND = 0
    OPTIMAL = 1
    FEASIBLE = 2
    INFEASIBLE = 3
    UNBOUNDED = 4


class LPStatus(IntEnum):
    """Status of the last LP or relaxation solve."""
    UNSTARTED = 0
    OPTIMAL = 1
    INFEAS = 2
    CUTOFF = 3
    UNFINISHED = 4
    UNBOUNDED = 5
    CUTOFF_IN_DUAL = 6
    UNSOLVED = 7
    NONCONVEX = 8


class MIPStatus(IntEnum):
    """Status of the last MIP solve."""
    NOT_LOADED = 0
    LP_NOT_OPTIMAL = 1
    LP_OPTIMAL = 2
    NO_SOL_FOUND = 3
    SOLUTION = 4
    INFEAS = 5
    OPTIMAL = 6
    UNBOUNDED = 7


class OptimizeType(IntEnum):
    """Kind of problem the last solve treated."""
    NONE = -1
    LP = 0
    MIP = 1
    NLP = 2


class IISSolStatus(IntEnum):
    """Status of the last irreducible-infeasible-set search."""
    UNSTARTED = 0
    FEASIBLE = 1
    COMPLETED = 2
    UNFINISHED = 3


class StopType(IntEnum):
    """Reason why an operation was stopped (also the reason passed to ``problem.interrupt``)."""
    NONE = 0
    TIMELIMIT = 1
    CTRLC = 2
    NODELIMIT = 3
    ITERLIMIT = 4
    MIPGAP = 5
    SOLLIMIT = 6
    CALLBACK_FAILURE = 7
    MEMORY_ERROR = 8
    USER = 9


class GenConsType(IntEnum):
    """Type of a general constraint."""
    MAX = 0
    MIN = 1
    AND = 2
    OR = 3
    ABS = 4


class ParameterType(IntEnum):
    """Value type of a control or attribute."""
    NOTDEFINED = 0
    INT = 1
    INT64 = 2
    DOUBLE = 3
    STRING = 4


class AllowCompute(IntEnum):
    """Whether solves may be sent to a compute server."""
    DEFAULT = -1
    NO = 0
    YES = 1


class Namespaces(IntEnum):
    """Name spaces of a problem's names."""
    ROW = 1
    COLUMN = 2
    SET = 3
    PWLCONS = 4
    GENCONS = 5
    OBJECTIVE = 6
    USERFUNC = 7
    INTERNALFUNC = 8


class SolInfo(IntEnum):
    """Properties of a solution computed by ``calcSolInfo``."""
    ABS_PRIMAL_INFEAS = 0
    REL_PRIMAL_INFEAS = 1
    ABS_DUAL_INFEAS = 2
    REL_DUAL_INFEAS = 3
    MAX_MIP_FRACTIONAL = 4


# ---- control values ------------------------------------------------------------------------

class Presolve(IntEnum):
    """Values of the control ``presolve``."""
    NONE = 0
    DEFAULT = 1


class Pricing(IntEnum):
    """Values of the control ``pricing``."""
    PARTIAL = -1
    DEFAULT = 0
    DEVEX = 1
    STEEPEST_EDGE = 2


class DefaultAlg(IntEnum):
    """Values of the control ``defaultalg``."""
    AUTOMATIC = 1
    DUAL = 2
    PRIMAL = 3
    BARRIER = 4


class VariableSelection(IntEnum):
    """Values of the control ``varselection``."""
    MOST_FRACTIONAL = 1
    FIRST_FRACTIONAL = 2
    PSEUDO_COST = 3


class NodeSelectionCriteria(IntEnum):
    """Values of the control ``nodeselection``."""
    DIVE_THEN_BEST = 1
    BEST_FIRST = 2
    DEPTH_FIRST = 3


class BacktrackAlg(IntEnum):
    """Values of the controls ``backtrack`` and ``backtracktie``."""
    BEST_ESTIMATE = 1
    BEST_BOUND = 2
    DEEPEST_NODE = 3


class OutputDetail(IntEnum):
    """Values of the control ``outputlog``."""
    NO_OUTPUT = 0
    FULL_OUTPUT = 1


class AlwaysNeverAutomatic(IntEnum):
    """Values of the controls ``crossover``, ``symmetry``, ``conflictanalysis``,
    ``restartroot`` and ``dualreductions``."""
    AUTOMATIC = -1
    NEVER = 0
    ALWAYS = 1


class CholeskyAlgorithm(IntEnum):
    """Values of the control ``cholesky``."""
    AUTOMATIC = -1
    PULL = 0
    PUSH = 1


class BarOrder(IntEnum):
    """Values of the control ``barorder``."""
    DEFAULT = 0
    MIN_DEGREE = 1
    MIN_LOCAL_FILL = 2
    NESTED_DISSECTION = 3


class OnOff(IntEnum):
    """Values of the controls ``autoscaling`` and ``objscaling``."""
    OFF = 0
    ON = 1


class CutStrategy(IntEnum):
    """Values of the control ``cutstrategy``."""
    DEFAULT = -1
    NONE = 0
    CONSERVATIVE = 1
    MODERATE = 2
    AGGRESSIVE = 3


class DualGradient(IntEnum):
    """Values of the control ``dualgradient``."""
    AUTOMATIC = -1
    DEVEX = 0
    STEEPEST_EDGE = 1


class BranchChoice(IntEnum):
    """Values of the control ``branchchoice``."""
    DOWN_FIRST = 0
    UP_FIRST = 1
    AUTOMATIC = 2


class DualStrategy(IntFlag):
    """Bits of the control ``dualstrategy``."""
    REMOVE_INFEAS_WITH_PRIMAL = 1
    REMOVE_INFEAS_WITH_DUAL = 2
    STOP_EARLY = 4


class FeasibilityPump(IntEnum):
    """Values of the control ``feaspump``."""
    NEVER = 0
    ALWAYS = 1
    LAST_RESORT = 2


class PresolveCoefElim(IntEnum):
    """Values of the control ``presolvecoefelim``."""
    DISABLED = 0
    AGGRESSIVE = 1
    CAUTIOUS = 2


class PresolveDomColumn(IntEnum):
    """Values of the control ``presolvedomcolumn``."""
    AUTOMATIC = -1
    DISABLED = 0
    CAUTIOUS = 1
    AGGRESSIVE = 2


class HeuristicSearchSelect(IntFlag):
    """Bits of the controls ``heursearchrootselect`` and
    ``heursearchtreeselect``."""
    LOCAL_SEARCH = 1
    ROUNDING = 2
    DIVING = 4
    PROXIMITY = 8
    RINS = 16
    RELAXATION = 32
    FEASIBILITY = 64
    CROSSOVER = 128


class PreProbing(IntEnum):
    """Values of the control ``preprobing``."""
    AUTOMATIC = -1
    DISABLED = 0
    LIGHT = 1
    FULL = 2
    FULL_AND_REPEAT = 3


class PrimalUnshift(IntEnum):
    """Values of the control ``primalunshift``."""
    ALLOW_DUAL_UNSHIFT = 0
    NO_DUAL_UNSHIFT = 1


class RepairIndefiniteQuadratic(IntEnum):
    """Values of the control ``repairindefiniteq``."""
    ALLOW = 0
    REJECT = 1


class PresolveDomRow(IntEnum):
    """Values of the control ``presolvedomrow``."""
    AUTOMATIC = -1
    DISABLED = 0
    CAUTIOUS = 1
    MEDIUM = 2
    AGGRESSIVE = 3


class BarPresolveOps(IntFlag):
    """Bits of the control ``barpresolveops``."""
    EXTRA_ELIMINATION = 1
    DENSE_COLUMNS = 2
    FREE_SPLIT = 4


class MipRestart(IntEnum):
    """Values of the control ``miprestart``."""
    DEFAULT = -1
    OFF = 0
    MODERATE = 1
    AGGRESSIVE = 2


class TunerMode(IntEnum):
    """Values of the control ``tunermode``."""
    DEFAULT = -1
    OFF = 0
    ON = 1


class TunerMethod(IntEnum):
    """Values of the control ``tunermethod``."""
    AUTOMATIC = -1
    LP = 0
    MIP = 1
    NLP = 2


class TunerTarget(IntEnum):
    """Values of the control ``tunertarget``."""
    AUTOMATIC = -1
    TIME = 0
    GAP = 1
    OBJECTIVE = 2
    NODES = 3
    BOUND = 4


class TunerHistory(IntEnum):
    """Values of the control ``tunerhistory``."""
    IGNORE = 0
    APPEND = 1
    REUSE = 2


class LPFlags(IntFlag):
    """Bits of the control ``lpflags``."""
    DUAL = 1
    PRIMAL = 2
    BARRIER = 4
    NETWORK = 8


class ComputeLog(IntEnum):
    """Values of the control ``computelog``."""
    NEVER = 0
    REALTIME = 1
    ON_COMPLETION = 2
    ON_ERROR = 3


class MultiObjOps(IntFlag):
    """Bits of the control ``multiobjops``."""
    ENABLED = 1
    PRESOLVE = 2
    RCFIXING = 4


class IISOps(IntFlag):
    """Bits of the control ``iisops``."""
    BOUNDS = 1
    ROWS = 2
    INTEGRALITY = 16


class BARHGOps(IntFlag):
    """Bits of the control ``barhgops``."""
    ASYMMETRIC_AVG = 1
    START_L1 = 2
    START_L2 = 4
    START_LINF = 8


class SDPCutStrategy(IntEnum):
    """Values of the control ``sdpcutstrategy``."""
    DEFAULT = -1
    NONE = 0
    CONSERVATIVE = 1


class BarHGPrecision(IntEnum):
    """Values of the control ``barhgprecision``."""
    DEFAULT = 0
    LOW = 1
    HIGH = 2


class MIPStopStage(IntEnum):
    """Values of the control ``mipstopstage``."""
    NONE = 0
    ROOT = 1
    TREE = 2
    FIRST_SOLUTION = 3
