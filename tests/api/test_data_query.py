"""Matrix and bound queries, matrix changes, names and parameter information of
korvex.problem, checked against a NumPy copy of the model changed the same way and against
SciPy's solver on that copy."""
import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex

IE, SE = korvex.InterfaceError, korvex.SolverError
INF = 1e20


class Copy:
    """The model as plain arrays: rows as intervals lo <= A x <= hi with their letters."""

    def __init__(self, A, rowtype, rhs, lb, ub, c, coltype):
        self.A = np.array(A, dtype=float)
        self.rowtype = list(rowtype)
        self.rhs = np.array(rhs, dtype=float)
        self.rng = np.array([0.0 if t == "E" else INF for t in rowtype])
        self.lb, self.ub = np.array(lb, dtype=float), np.array(ub, dtype=float)
        self.c = np.array(c, dtype=float)
        self.coltype = list(coltype)
        self.constant = 0.0

    def intervals(self):
        lo, hi = [], []
        for t, r, g in zip(self.rowtype, self.rhs, self.rng):
            lo.append({"L": -np.inf, "G": r, "E": r, "R": r - g}[t])
            hi.append({"L": r, "G": np.inf, "E": r, "R": r}[t])
        return np.array(lo), np.array(hi)

    def scipy_optimum(self):
        lo, hi = self.intervals()
        res = milp(self.c, constraints=LinearConstraint(self.A, lo, hi),
                   bounds=Bounds(self.lb, self.ub),
                   integrality=[0 if t == "C" else 1 for t in self.coltype])
        assert res.status == 0
        return res.fun + self.constant


def build():
    """A small named MIP: three rows of the three kinds L, G, E over four columns."""
    model = Copy(A=[[1, 2, 0, 1], [0, 1, -1, 3], [2, 0, 1, 0]], rowtype="LGE", rhs=[8, 1, 4],
                 lb=[0, 0, 0, -1], ub=[5, 4, 3, 2], c=[-1, -2, 1, 0.5], coltype="CICC")
    p = korvex.problem(name="query")
    p.setOutputEnabled(False)
    xs = [p.addVariable(name=f"x{j}", lb=model.lb[j], ub=model.ub[j],
                        vartype=korvex.integer if t == "I" else korvex.continuous)
          for j, t in enumerate(model.coltype)]
    for i, (t, name) in enumerate(zip(model.rowtype, ["cap", "cover", "link"])):
        body = korvex.Sum([model.A[i, j] * xs[j] for j in range(4) if model.A[i, j]])
        rel = {"L": body <= model.rhs[i], "G": body >= model.rhs[i],
               "E": body == model.rhs[i]}[t]
        p.addConstraint(rel, name=name)
    p.setObjective(korvex.Sum([model.c[j] * xs[j] for j in range(4)]))
    return p, xs, model


def dense(start, index, coef, shape, by_rows):
    A = np.zeros(shape)
    for item in range(len(start) - 1):
        for k in range(start[item], start[item + 1]):
            if by_rows:
                A[item, index[k]] = coef[k]
            else:
                A[index[k], item] = coef[k]
    return A


def assert_reads_back(p, model):
    m, n = model.A.shape
    assert dense(*p.getRows(), (m, n), True).tolist() == model.A.tolist()
    assert dense(*p.getCols(), (m, n), False).tolist() == model.A.tolist()
    assert [[p.getCoef(i, j) for j in range(n)] for i in range(m)] == model.A.tolist()
    assert p.getLB() == model.lb.tolist() and p.getUB() == model.ub.tolist()
    assert p.getObj() == model.c.tolist()
    assert p.getRHS() == model.rhs.tolist() and p.getRHSRange() == model.rng.tolist()
    assert p.getRowType() == model.rowtype and p.getColType() == model.coltype
    assert p.getNameList(2) == ["x0", "x1", "x2", "x3"]
    assert p.getNameList(1) == ["cap", "cover", "link"]


def solve(p):
    p.optimize()
    return p.attributes.objval


def test_the_loaded_model_reads_back_and_solves_like_scipy():
    p, xs, model = build()
    assert_reads_back(p, model)
    assert solve(p) == pytest.approx(model.scipy_optimum(), abs=1e-7)


def test_changes_read_back_exactly_and_resolve_like_scipy():
    p, xs, model = build()
    # Indices as objects, integers and names alike; a column may appear twice.
    p.chgBounds([xs[1], 2, "x3", "x3"], ["U", "L", "B", "U"], [3, 0.5, 0.5, 0.75])
    model.ub[1], model.lb[2], model.lb[3], model.ub[3] = 3, 0.5, 0.5, 0.75
    p.chgObj(np.array([0, 3]), [2.5, -1])
    model.c[[0, 3]] = [2.5, -1]
    # A new nonzero, a removed one and a changed one in one call.
    p.chgMCoef([0, "cover", 2], [2, xs[1], 2], [4, 0, -1.5])
    model.A[0, 2], model.A[1, 1], model.A[2, 2] = 4, 0, -1.5
    p.chgCoef("cap", xs[0], 3)
    model.A[0, 0] = 3
    p.chgRHS([0, 2], [16, 5])
    model.rhs[[0, 2]] = [16, 5]
    p.chgRowType([1, 2], ["L", "G"])
    model.rowtype[1:3] = ["L", "G"]
    model.rng[2] = INF  # an equation that became an inequality has no range
    assert_reads_back(p, model)
    assert solve(p) == pytest.approx(model.scipy_optimum(), abs=1e-7)


@pytest.mark.parametrize("row, width, lo, hi", [
    (0, 3.0, 5.0, 8.0),   # at most 8 becomes 5..8
    (1, 2.0, 1.0, 3.0),   # at least 1 becomes 1..3, the stored rhs is the upper end
])
def test_a_range_turns_a_row_into_an_interval(row, width, lo, hi):
    p, xs, model = build()
    p.chgRHSRange([row], [width])
    assert p.getRowType(row, row) == ["R"]
    assert p.getRHS(row, row) == [hi] and p.getRHSRange(row, row) == [width]
    model.rowtype[row], model.rhs[row], model.rng[row] = "R", hi, hi - lo
    assert solve(p) == pytest.approx(model.scipy_optimum(), abs=1e-7)


def test_column_minus_one_is_the_objective_constant():
    p, xs, model = build()
    before = solve(p)
    p.chgObj([-1], [5.0])
    # The library stores the constant with the sign of a moved term: K = -value.
    assert solve(p) == pytest.approx(before - 5.0, abs=1e-7)


def test_an_empty_coefficient_change_reaches_the_library():
    p, xs, model = build()
    assert p.chgMCoef([], [], []) is None
    assert_reads_back(p, model)


@pytest.mark.parametrize("call, expected", [
    (lambda p, xs: p.getLB(1), [0, 0, -1]),
    (lambda p, xs: p.getLB(last=0), [0]),
    (lambda p, xs: p.getLB(first=xs[3], last=xs[3]), [-1]),
    (lambda p, xs: p.getUB("x1", "x2"), [4, 3]),
    (lambda p, xs: p.getRHS("cover"), [1, 4]),
    (lambda p, xs: p.getLB(4, 3), []),   # the empty range just past the end
    (lambda p, xs: p.getRows(1, 1), ([0, 3], [1, 2, 3], [1, -1, 3])),
    (lambda p, xs: p.getCols(3), ([0, 2], [0, 1], [1, 3])),
])
def test_ranges(call, expected):
    p, xs, model = build()
    assert call(p, xs) == expected


def test_an_empty_matrix_has_one_start_per_column_and_no_nonzeros():
    p = korvex.problem()
    p.setOutputEnabled(False)
    for _ in range(3):
        p.addVariable()
    assert p.getCols() == ([0, 0, 0, 0], [], [])
    assert p.getRows() == ([0], [], [])


def test_scale_and_row_flags_round_trip():
    p, xs, model = build()
    p.scale([1, 0, -1], [0, 2, 0, 1])
    assert p.getScale() == ([1, 0, -1], [0, 2, 0, 1])
    assert p.getRowFlags() == [0, 0, 0]
    p.clearRowFlags([1], 0, 0)
    assert p.getRowFlags() == [0, 0, 0]


@pytest.mark.parametrize("rowscale, colscale", [([2], [1, 1, 1, 1]), ([2, 2, 2], [1]),
                                                ([2, 2, 2], [1, 1, 1, 1, 1])])
def test_scale_of_the_wrong_size_keeps_the_scaling(rowscale, colscale):
    p, xs, model = build()
    p.scale([1, 0, -1], [0, 2, 0, 1])
    with pytest.raises(SE, match="^KRVNscale_witharraysizes: size of '(row|col)scale'"):
        p.scale(rowscale, colscale)
    assert p.getScale() == ([1, 0, -1], [0, 2, 0, 1])


# ---- names and parameter information ---------------------------------------------------

def test_index_by_name_object_and_unknown_name():
    p, xs, model = build()
    assert p.getIndex(1, "link") == 2 and p.getIndex(2, "x3") == 3
    assert p.getIndex(np.int32(1), name="nosuch") == -1   # no exception for an unknown name
    with pytest.warns(korvex.DeprecationWarning, match="use var.index instead"):
        assert p.getIndex(xs[2]) == 2


def test_name_ranges():
    p, xs, model = build()
    assert p.getNameList(2, 1, 2) == ["x1", "x2"]
    assert p.getNameList(type=1, first=2) == ["link"]
    empty = korvex.problem()
    assert empty.getNameList(1) == []


# Count attribute of each name type: rows, columns, sets, piecewise-linear and general
# constraints, objectives, user functions.
COUNTS = {1: "rows", 2: "cols", 3: "sets", 4: "pwlcons", 5: "gencons", 6: "objectives",
          7: "knlp_userfuncs"}


@pytest.mark.parametrize("kind", COUNTS)
def test_every_name_type_lists_its_count_and_finds_each_name(kind):
    p, xs, model = build()
    names = p.getNameList(kind)
    assert len(names) == p.getAttrib(COUNTS[kind])
    assert [p.getIndex(kind, name) for name in names] == list(range(len(names)))


@pytest.mark.parametrize("method, name, expected", [
    ("getControlInfo", "presolve", (8011, korvex.enums.ParameterType.INT)),
    ("getAttribInfo", "rows", (1001, korvex.enums.ParameterType.INT)),
    ("getControlInfo", "nosuch", (-1, korvex.enums.ParameterType.NOTDEFINED)),
])
def test_parameter_information(method, name, expected):
    result = getattr(korvex.problem(), method)(name)
    assert result == expected and type(result[1]) is korvex.enums.ParameterType


def test_problem_name_of_any_length():
    assert korvex.problem(name="query").getProbName() == "query"
    long_name = "n" * 1000
    assert korvex.problem(name=long_name).getProbName() == long_name


# ---- refusals ------------------------------------------------------------------------------

LENGTH = "Arguments {} must have the same length"


@pytest.mark.parametrize("call, exc, text", [
    (lambda p, xs: p.chgBounds([xs[0]], ["L", "U"], [0, 1]), IE,
     LENGTH.format("'colind', 'bndtype' and 'bndval'")),
    (lambda p, xs: p.chgObj([0, 1], [1.0]), IE, LENGTH.format("'colind' and 'objcoef'")),
    (lambda p, xs: p.chgMCoef([0], [0, 1], [1.0]), IE,
     LENGTH.format("'rowind', 'colind' and 'rowcoef'")),
    (lambda p, xs: p.chgRHS([0], []), IE, LENGTH.format("'rowind' and 'rhs'")),
    (lambda p, xs: p.chgRHSRange([0, 1], [1.0]), IE, LENGTH.format("'rowind' and 'rng'")),
    (lambda p, xs: p.chgRowType([0], "LG"), IE, LENGTH.format("'rowind' and 'rowtype'")),
    (lambda p, xs: p.chgBounds(None, [], []), IE, "Argument 'colind' must be iterable"),
    (lambda p, xs: p.scale([0, 1], None), IE, "Argument 'colscale' must be iterable"),
    (lambda p, xs: p.chgRowType([0], ["LL"]), IE,
     "Error in element 0 of argument 'rowtype': Value is not a single character"),
    (lambda p, xs: p.chgRowType([0], ["\u00e9"]), IE,
     "Error in element 0 of argument 'rowtype': int too big to convert"),
    (lambda p, xs: p.chgCoef(0, "nosuch", 1), IE,
     "Error in argument 'col': Unknown variable: nosuch"),
    (lambda p, xs: p.chgCoef(0, 0, "1"), IE, "Error in argument 'coef': Value is not a number"),
    (lambda p, xs: p.getCoef(2147483648, 0), IE,
     "Error in argument 'row': Invalid constraint index"),
    (lambda p, xs: p.getRHS("nosuch"), IE,
     "Error in argument 'first': Unknown constraint: nosuch"),
    (lambda p, xs: p.getIndex(xs[0], None), IE, "Unexpected argument: None"),
    (lambda p, xs: p.getIndex(2), IE, "Missing argument 'name'"),
    (lambda p, xs: p.getIndex("2", "x"), IE, "Error in argument 'type': Value is not an integer"),
    (lambda p, xs: p.getIndex(2, 5), IE, "Error in argument 'name': Value is not a string"),
    (lambda p, xs: p.getNameList(-2147483648), IE,
     "Error in argument 'type': int too big to convert"),
    (lambda p, xs: p.getNameList(9), IE, "Unexpected value for argument 'type': 9"),
    (lambda p, xs: p.getNameList(2, "0"), IE,
     "Error in argument 'first': Value is not an integer"),
    (lambda p, xs: p.getControlInfo(3), IE, "Error in argument 'name': Value is not a string"),
])
def test_refusals_carry_their_text_and_change_nothing(call, exc, text):
    p, xs, model = build()
    with pytest.raises(exc) as info:
        call(p, xs)
    assert str(info.value) == text
    assert_reads_back(p, model)


@pytest.mark.parametrize("call", [
    lambda p, xs: p.getNameList(9, 0, 0),       # the type goes to the library unchecked
    lambda p, xs: p.getLB(5, 3),                 # a range outside the columns
    lambda p, xs: p.chgBounds([4], ["L"], [0]),  # a column that does not exist
    lambda p, xs: p.chgBounds([0, 1], ["L", "X"], [1, 1]),
    lambda p, xs: p.chgRowType([0, 1], ["G", "Q"]),
    lambda p, xs: p.chgMCoef([0, 3], [0, 0], [7, 7]),
    lambda p, xs: p.clearRowFlags([1, 1], 0, 0),  # one flag word per row of the range
    lambda p, xs: p.scale([0], [0, 0, 0, 0]),
    lambda p, xs: p.scale([0, 0, 0], [0, 0, 0]),     # one column short
    lambda p, xs: p.scale([0, 0, 0, 0], [0, 0, 0, 0]),  # one row too many
    lambda p, xs: p.clearRowFlags([1], 3, 3),       # a row that does not exist
    lambda p, xs: p.clearRowFlags([], 0, 1),        # no flag words for the range
])
def test_library_refusals_are_solver_errors_and_change_nothing(call):
    p, xs, model = build()
    with pytest.raises(SE):
        call(p, xs)
    assert_reads_back(p, model)


def knapsack_stopped_at_its_first_solution():
    """A problem the optimizer leaves presolved: a MIP stopped after its first solution."""
    p = korvex.problem()
    p.setOutputEnabled(False)
    # 50 items: HiGHS proves smaller ones optimal with their first solution
    n = 50
    xs = [p.addVariable(vartype=korvex.binary) for _ in range(n)]
    weights = [5 + (13 * k) % 36 for k in range(n)]
    p.addConstraint(korvex.Sum([w * x for w, x in zip(weights, xs)]) <= sum(weights) / 3)
    p.setObjective(korvex.Sum([-(5 + (17 * k) % 36) * x for k, x in enumerate(xs)]))
    p.controls.maxmipsol = 1
    p.optimize()
    assert p.getAttrib("presolvestate") & 2
    return p, xs


def test_objects_and_names_are_refused_on_a_presolved_problem():
    p, xs = knapsack_stopped_at_its_first_solution()
    refusal = ("Error in argument 'first': Cannot pass variable objects when problem is "
               "presolved or in a callback: use indices instead")
    with pytest.raises(IE) as info:
        p.getLB(first=xs[0], last=xs[0])
    assert str(info.value) == refusal
    with pytest.raises(IE, match="^Error in element 0 of argument 'colind': Cannot pass "
                                 "variable objects when problem is presolved"):
        p.chgBounds([xs[0]], ["U"], [0])
    assert len(p.getLB(0, 0)) == 1   # plain indices still reach the library


@pytest.mark.parametrize("call", [
    lambda p: p.getLB("not", "checked"),
    lambda p: p.getCols(),
    lambda p: p.chgBounds(None, None, None),
    lambda p: p.chgCoef("a", "b", "c"),
    lambda p: p.getIndex(2, 5),
    lambda p: p.getNameList("x"),
    lambda p: p.getControlInfo(None),
    lambda p: p.getProbName(),
])
def test_a_released_problem_answers_before_looking_at_arguments(call):
    p, xs, model = build()
    p.__exit__(None, None, None)
    with pytest.raises(korvex.ModelError, match="^Problem is not initialized$"):
        call(p)
