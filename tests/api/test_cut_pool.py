"""The cut pool and the node's cuts (addManagedCuts, addCuts, delCuts, delCPCuts, getCutList,
getCPCutList, getCPCuts, loadCuts, storeCuts, getCutSlack, getCutMap), korvex.poolcut, and
addMipSol and triggerRestart: argument checks, objects refused on a callback's problem, and
library answers checked against values computed here by hand (NumPy)."""
import numpy as np
import pytest

import korvex

ME, IE, SE = korvex.ModelError, korvex.InterfaceError, korvex.SolverError
OBJECTS_IN_CALLBACK = ("Error in element 0 of argument 'colind': Cannot pass variable objects "
                       "when problem is presolved or in a callback: use indices instead")


@pytest.fixture
def lp():
    """max 3x + 2y s.t. x + y <= 4, x + 3y <= 6, x, y >= 0: optimum at (4, 0)."""
    p = korvex.problem(sense=korvex.maximize)
    p.setOutputEnabled(False)
    x = p.addVariable(name="x")
    y = p.addVariable(name="y")
    p.addConstraint(x + y <= 4)
    p.addConstraint(x + 3 * y <= 6)
    p.setObjective(3 * x + 2 * y)
    return p, x, y


# Two cuts with 3 and 2 nonzeros over three columns: 2x0 - x1 + x2 <= 3 and x0 + 4x2 >= 1.
TWO_CUTS = dict(cuttype=[1, 2], rowtype=["L", "G"], rhs=[3.0, 1.0], start=[0, 3, 5],
                colind=[0, 1, 2, 0, 2], cutcoef=[2.0, -1.0, 1.0, 1.0, 4.0])


@pytest.fixture
def three_cols():
    p = korvex.problem()
    p.setOutputEnabled(False)
    xs = [p.addVariable(ub=5, name=f"x{i}") for i in range(3)]
    return p, xs


def test_poolcut_cannot_be_made_from_python():
    with pytest.raises(TypeError):
        korvex.poolcut()


# ---- argument checks ------------------------------------------------------------------------

@pytest.mark.parametrize("method, args, text", [
    ("getCutSlack", (5,), "Error in argument 'cutind': Value is not a poolcut object"),
    ("getCutSlack", (None,), "Error in argument 'cutind': Value is not a poolcut object"),
    ("storeCuts", (0, [1], ["L"], [1.0], [0, 1], ["x"], [1.0]),
     "Error in element 0 of argument 'colind': Value is not an integer"),
    ("storeCuts", (0, [1, 2], ["L"], [1.0], [0, 1], [0], [1.0]),
     "Arguments 'cuttype', 'rowtype' and 'rhs' must have the same length"),
    ("addCuts", ([1], ["L"], [1.0, 2.0], [0, 1], [0], [1.0]),
     "Arguments 'cuttype', 'rowtype' and 'rhs' must have the same length"),
    ("addManagedCuts", (1, ["L", "G"], [1.0], [0, 1, 2], [0, 1], [1.0, 1.0]),
     "Arguments 'rowtype' and 'rhs' must have the same length"),
    ("addManagedCuts", ("yes", ["L"], [1.0], [0, 1], [0], [1.0]),
     "Error in argument 'globalvalid': Value is not an integer"),
    ("delCuts", (None,), "Error in argument 'basis': Value is not an integer"),
    ("delCuts", (0, 0, -1, "big"), "Error in argument 'delta': Value is not a number"),
    ("delCPCuts", (0, -1, [object()]),
     "Error in element 0 of argument 'cutind': Value is not a poolcut object"),
    ("getCPCutList", (0, "all"), "Error in argument 'interp': Value is not an integer"),
    ("getCPCuts", (None,), "Argument 'rowind' must be iterable"),
    ("getCPCuts", ([1],), "Error in element 0 of argument 'rowind': Value is not a poolcut "
                          "object"),
    ("loadCuts", (None,), "Argument 'cutind' must be iterable"),
    ("getCutMap", (3,), "Argument 'cutind' must be iterable"),
    ("addMipSol", ([1.0, 2.0], [0]), "Arguments 'solval' and 'colind' must have the same "
                                     "length"),
    ("addMipSol", ([1.0], [0], 5), "Error in argument 'name': Value is not a string"),
    ("addMipSol", (["a"],), "Error in element 0 of argument 'solval': Value is not a number"),
])
def test_argument_errors(lp, method, args, text):
    p, x, y = lp
    with pytest.raises(IE) as caught:
        getattr(p, method)(*args)
    assert str(caught.value) == text


def test_poolcut_subclass_instances_are_refused(lp):
    p, x, y = lp
    with pytest.raises(IE, match="Value is not a poolcut object"):
        p.getCutMap([type("Sub", (korvex.poolcut,), {})])


def test_objects_and_names_outside_callbacks(lp):
    """addCuts takes variables and names outside a callback; the library then judges the call
    (it allows it inside node callbacks only)."""
    p, x, y = lp
    with pytest.raises(SE, match="KRVNaddcuts64"):
        p.addCuts([0], ["L"], [1.0], [0, 2], [x, "y"], [1.0, 1.0])


def test_on_a_callbacks_problem_objects_are_refused_where_the_method_says(lp):
    p, x, y = lp
    seen = {}

    def callback(prob, data):
        if seen:
            return
        for name, call in [
                ("addCuts", lambda: prob.addCuts([0], ["L"], [1.0], [0, 1], [x], [1.0])),
                ("addManagedCuts",
                 lambda: prob.addManagedCuts(0, ["L"], [9.0], [0, 1], [x], [1.0])),
                ("addMipSol", lambda: prob.addMipSol([4.0], [x], "mine"))]:
            try:
                call()
                seen[name] = None
            except Exception as e:  # noqa: BLE001 - the error is the answer
                seen[name] = e
    p.addLplogCallback(callback)
    p.lpOptimize()
    assert isinstance(seen["addCuts"], IE) and str(seen["addCuts"]) == OBJECTS_IN_CALLBACK
    # the others always take objects: whatever the library says, it is not that refusal
    for name in ["addManagedCuts", "addMipSol"]:
        assert seen[name] is None or not isinstance(seen[name], IE), seen[name]


@pytest.mark.parametrize("call, function", [
    (lambda p: p.addCuts([0], ["L"], [1.0], [0, 1], [0], [1.0]), "KRVNaddcuts64"),
    (lambda p: p.loadCuts([]), "KRVNloadcuts"),
    (lambda p: p.delCuts(0), "KRVNdelcuts"),
    (lambda p: p.getCutList(), "KRVNgetcutlist"),
    (lambda p: p.addMipSol([1.0], [7]), "KRVNaddmipsol"),
    (lambda p: p.addMipSol([], None), "KRVNaddmipsol"),
])
def test_library_refusals_are_solver_errors(lp, call, function):
    # Node functions outside a search; a column that does not exist; an empty solution.
    p, x, y = lp
    with pytest.raises(SE) as caught:
        call(p)
    assert function in str(caught.value)


@pytest.mark.parametrize("solved", [False, True])
def test_trigger_restart_outside_a_search_is_denied(lp, solved):
    p, x, y = lp
    if solved:
        p.optimize()
    # No search is running, so there is nothing to restart: the request is denied (1).
    assert p.triggerRestart() == 1


# ---- the pool, read back ------------------------------------------------------------------

def test_stored_cuts_read_back(three_cols):
    p, xs = three_cols
    cuts = p.storeCuts(0, **TWO_CUTS)
    assert len(cuts) == 2 and all(type(c) is korvex.poolcut for c in cuts)
    ctype, rtype, start, colind, coef, rhs = p.getCPCuts(cuts)
    assert (ctype, rtype, start, rhs) == ([1, 2], ["L", "G"], [0, 3, 5], [3.0, 1.0])
    assert colind == [0, 1, 2, 0, 2] and coef == [2.0, -1.0, 1.0, 1.0, 4.0]
    # one cut at a time, in any order
    assert p.getCPCuts([cuts[1]])[2:5] == ([0, 2], [0, 2], [1.0, 4.0])
    assert p.getCPCuts([]) == ([], [], [0], [], [], [])


def test_pool_list_filters_and_deletion(three_cols):
    p, xs = three_cols
    cuts = p.storeCuts(0, **TWO_CUTS)
    listed, viol = p.getCPCutList()
    assert len(listed) == len(viol) == 2
    assert len(p.getCPCutList(cuttype=2, interp=1)[0]) == 1
    p.delCPCuts(cutind=[])  # deletes nothing
    assert len(p.getCPCutList()[0]) == 2
    p.delCPCuts(1, 1)
    assert len(p.getCPCutList()[0]) == 1
    p.delCPCuts()
    assert p.getCPCutList() == ([], [])
    # a poolcut outlives its cut: the library refuses the stale handle
    with pytest.raises(SE):
        p.getCPCuts(cuts)


@pytest.mark.parametrize("call, function", [
    (lambda p, cut: p.getCPCuts([cut]), "KRVNgetcpcuts64_witharraysizes"),
    (lambda p, cut: p.getCutSlack(cut), "KRVNgetcutslack"),
    (lambda p, cut: p.delCPCuts(cutind=[cut]), "KRVNdelcpcuts_witharraysizes"),
])
def test_a_deleted_cut_is_refused_by_handle(three_cols, call, function):
    p, xs = three_cols
    cuts = p.storeCuts(0, **TWO_CUTS)
    p.delCPCuts(cutind=[cuts[0]])
    kept = p.getCPCuts(p.getCPCutList()[0])
    with pytest.raises(SE) as info:
        call(p, cuts[0])
    assert str(info.value).startswith(f"{function}: cut handle ")
    assert str(info.value).endswith(" is not a cut of this problem's pool (deleted or foreign)")
    assert p.getCPCuts(p.getCPCutList()[0]) == kept and kept[0] == [2]


def test_duplicates_are_not_stored(three_cols):
    p, xs = three_cols
    first = p.storeCuts(0, **TWO_CUTS)
    again = p.storeCuts(1, **TWO_CUTS)
    assert len(first) == len(again) == 2
    assert len(p.getCPCutList()[0]) == 2
    # a cut that was not stored comes back as a poolcut naming no cut
    with pytest.raises(SE):
        p.getCutSlack(again[0])


def test_slack_and_violation_at_the_last_solution(lp):
    p, x, y = lp
    p.lpOptimize()
    sol = np.array(p.getSolution([x, y]))
    # x + 2y <= 3 (violated by (4, 0)) and 2x - y >= 1 (satisfied)
    a = np.array([[1.0, 2.0], [2.0, -1.0]])
    rhs = np.array([3.0, 1.0])
    cuts = p.storeCuts(0, [0, 0], ["L", "G"], rhs.tolist(), [0, 2, 4],
                       [0, 1, 0, 1], a.ravel().tolist())
    slack = rhs - a @ sol
    assert [p.getCutSlack(c) for c in cuts] == pytest.approx(slack.tolist())
    listed, viol = p.getCPCutList(delta=1e-9)
    assert len(listed) == 1 and viol == pytest.approx([-slack[0]])
    assert p.getCutMap(cuts) == [-1, -1]  # nothing loaded outside a search


def test_delcuts_without_cutind_selects_all(lp):
    """delCuts(1) gives every filter its default and no cut list: outside a search the library
    refuses it as a node function, never as a bad count."""
    p, x, y = lp
    with pytest.raises(SE) as caught:
        p.delCuts(1)
    assert "count" not in str(caught.value)


@pytest.mark.parametrize("content", ["abs", "pwl"])
def test_cuts_stored_during_a_solve_of_a_rewritten_model_stay_in_the_pool(content):
    # a model with a general or piecewise-linear constraint is solved in a rewritten form; what
    # a callback stores in the pool meanwhile belongs to the problem afterwards
    p = korvex.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=-5, ub=5, vartype=korvex.integer, name="x")
    y = p.addVariable(name="y")
    if content == "abs":
        p.addConstraint(y == korvex.abs(x - 2.5))
    else:
        p.addConstraint(y == korvex.pwl({(-5, 0): 7.5 - 1.5 * x, (0, 5): 2.5 - 0.5 * x}))
    p.setObjective(y + 0.1 * x)
    stored = []

    def optnode(prob, data):
        if not stored:
            stored.extend(prob.storeCuts(0, [1], ["L"], [4.0], [0, 1], [0], [1.0]))

    p.addOptnodeCallback(optnode)
    p.optimize()
    assert len(stored) == 1
    cuts, viol = p.getCPCutList()
    assert len(cuts) == 1
    # the handle the callback got is still valid, and names the cut the pool lists
    assert p.getCPCuts(cuts) == p.getCPCuts(stored) == ([1], ["L"], [0, 1], [0], [1.0], [4.0])
