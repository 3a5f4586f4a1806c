"""Strong branching with a Python function called after each re-solve: problem.strongBranchCB
and the deprecated problem.strongbranchcb, checked against SciPy re-solves with the bound
changed."""
import warnings

import numpy as np
import pytest
from scipy.optimize import linprog

import korvex
from korvex.enums import SolStatus

IE = korvex.InterfaceError
UNSOLVED = 7  # LP status of a bound change the loop did not reach

# min -x0 - x1 + x2 s.t. x0 + 2x1 + x2 <= 4, 3x0 + x1 - x2 <= 6, x0 + x1 >= 1, 0 <= x <= 10.
A = np.array([[1, 2, 1], [3, 1, -1], [-1, -1, 0]], dtype=float)  # as <= rows
B = np.array([4, 6, -1], dtype=float)
C = np.array([-1, -1, 1], dtype=float)
LB, UB = [0.0] * 3, [10.0] * 3
BRANCHES = [(0, "U", 1.0), (0, "L", 2.0), (1, "U", 1.0), (1, "L", 2.0), (2, "B", 3.0),
            (0, "L", 11.0)]


def resolve(j, bndtype, value):
    """SciPy's answer with one bound changed: (status 0 optimal / 2 infeasible, objective)."""
    lb, ub = list(LB), list(UB)
    if bndtype in "LB":
        lb[j] = value
    if bndtype in "UB":
        ub[j] = value
    res = linprog(C, A_ub=A, b_ub=B, bounds=list(zip(lb, ub)), method="highs")
    return res.status, res.fun


@pytest.fixture
def solved():
    p = korvex.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=LB[j], ub=UB[j]) for j in range(3)]
    p.addConstraint(x[0] + 2 * x[1] + x[2] <= 4)
    p.addConstraint(3 * x[0] + x[1] - x[2] <= 6)
    p.addConstraint(x[0] + x[1] >= 1)
    p.setObjective(korvex.Sum(C[j] * x[j] for j in range(3)))
    assert p.optimize()[1] == SolStatus.OPTIMAL
    return p, x


def current(p, colind, bndtype, bndval, iterlim, callback, data):
    return p.strongBranchCB(colind, bndtype, bndval, iterlim, callback, data)


def deprecated(p, colind, bndtype, bndval, iterlim, callback, data):
    objval, status = [], []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvex.DeprecationWarning)
        assert p.strongbranchcb(colind, bndtype, bndval, iterlim, objval, status, callback,
                                data) is None
    return objval, status


API = pytest.mark.parametrize("api", [current, deprecated])


def branch_lists(branches, cols):
    return ([cols[j] for j, _, _ in branches], [t for _, t, _ in branches],
            [v for _, _, v in branches])


@API
def test_callback_runs_once_per_change_and_results_match_resolves(solved, api):
    p, x = solved
    calls = []
    data = object()

    def callback(problem, d, index):
        calls.append((problem, d, index))

    colind, bndtype, bndval = branch_lists(BRANCHES, [0, 1, 2])
    objval, status = api(p, colind, bndtype, bndval, 1000, callback, data)
    assert [i for _, _, i in calls] == list(range(len(BRANCHES)))
    for problem, d, _ in calls:
        assert isinstance(problem, korvex.problem) and problem is not p
        assert d is data
    assert len(objval) == len(status) == len(BRANCHES)
    assert all(isinstance(v, float) for v in objval)
    assert all(isinstance(s, int) for s in status)
    for k, (j, t, v) in enumerate(BRANCHES):
        truth, fun = resolve(j, t, v)
        if truth == 0:
            assert status[k] == 1 and objval[k] == pytest.approx(fun)
        else:
            assert truth == 2 and status[k] == 2
    # The problem keeps its optimum.
    assert p.getSolution() == pytest.approx([1.6, 1.2, 0.0])


@API
@pytest.mark.parametrize("stop_at, answer", [(0, 1), (1, -5), (2, True)])
def test_a_non_zero_answer_ends_the_loop(solved, api, stop_at, answer):
    p, _ = solved
    calls = []

    def callback(problem, data, index):
        calls.append(index)
        return answer if index == stop_at else None

    colind, bndtype, bndval = branch_lists(BRANCHES, [0, 1, 2])
    objval, status = api(p, colind, bndtype, bndval, 1000, callback, None)
    assert calls == list(range(stop_at + 1))
    assert status[stop_at + 1:] == [UNSOLVED] * (len(BRANCHES) - stop_at - 1)
    assert objval[stop_at + 1:] == [0.0] * (len(BRANCHES) - stop_at - 1)
    truth, fun = resolve(*BRANCHES[0])
    assert objval[0] == pytest.approx(fun)


@API
def test_an_exception_in_the_callback_surfaces(solved, api):
    p, _ = solved
    calls = []

    def callback(problem, data, index):
        calls.append(index)
        raise ZeroDivisionError("in the callback")

    colind, bndtype, bndval = branch_lists(BRANCHES, [0, 1, 2])
    with pytest.raises(ZeroDivisionError, match="^in the callback$"):
        api(p, colind, bndtype, bndval, 1000, callback, None)
    assert calls == [0]
    # The problem is usable afterwards and no exception is left behind.
    assert p.strongBranch([0], ["U"], [1.0], 1000)[1] == [1]


@API
@pytest.mark.parametrize("answer, error", [
    ("text", "^Problem in strongbranchsolve callback: must return an integer or None$"),
    (1.0, "^Problem in strongbranchsolve callback: must return an integer or None$"),
    (np.int32(1), "^Problem in strongbranchsolve callback: must return an integer or None$"),
    (2 ** 40, "^Value 1099511627776 is out of range for 32-bit integer$"),
])
def test_refused_answers_fail_the_call(solved, api, answer, error):
    p, _ = solved
    colind, bndtype, bndval = branch_lists(BRANCHES, [0, 1, 2])
    with pytest.raises(IE, match=error):
        api(p, colind, bndtype, bndval, 1000, lambda problem, data, index: answer, None)


@pytest.mark.parametrize("api, text", [
    (current, "^Arguments 'colind', 'bndtype' and 'bndval' must have the same length$"),
    (deprecated, "^Mismatched lengths in arguments: expected 2, found 1$"),
])
def test_mismatched_lengths_are_refused_before_any_call(solved, api, text):
    p, _ = solved
    calls = []
    with pytest.raises(IE, match=text):
        api(p, [0, 1], ["U", "L"], [0.0], 10, lambda *a: calls.append(a), None)
    assert calls == []


@API
def test_no_bound_changes(solved, api):
    p, _ = solved
    calls = []
    assert tuple(api(p, [], [], [], 10, lambda *a: calls.append(a), None)) == ([], [])
    assert calls == []


def test_current_method_takes_variables_and_keywords(solved):
    p, x = solved
    seen = []
    objval, status = p.strongBranchCB(colind=[x[0], x[1]], bndtype=["U", "U"],
                                      bndval=[1.0, 1.0], iterlim=1000,
                                      callback=lambda problem, data, i: seen.append(data),
                                      data="d")
    assert seen == ["d", "d"]
    assert objval == pytest.approx([resolve(0, "U", 1.0)[1], resolve(1, "U", 1.0)[1]])


def test_deprecated_method_warns_and_knows_the_old_keywords(solved):
    p, _ = solved
    objval, status, seen = [], [], []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        p.strongbranchcb(bndind=[0], bndtype=["U"], bndval=[1.0], itrlimit=1000,
                         objval=objval, status=status,
                         sbsolvecb=lambda problem, data, i: seen.append(data), vContext="v")
    texts = [str(w.message) for w in caught if issubclass(w.category, korvex.DeprecationWarning)]
    assert "Deprecated in Korvex 9.8: use problem.strongBranchCB instead." in texts
    assert seen == ["v"]
    assert objval == pytest.approx([resolve(0, "U", 1.0)[1]]) and status == [1]


@pytest.mark.parametrize("iterlim", [2 ** 31, -2 ** 31 - 1])
def test_deprecated_method_refuses_an_iteration_limit_beyond_32_bits(solved, iterlim):
    p, _ = solved
    with pytest.raises(IE, match="^Error in argument 'iterlim': "):
        deprecated(p, [0], ["U"], [1.0], iterlim, lambda *a: None, None)
