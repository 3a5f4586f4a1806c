"""The nonlinear solver's old callback methods setcb<word>: argument refusals, registrations that
the solver refuses leave nothing behind, and registered callbacks follow, stop and fail an SLP
solve of a small non-convex model."""
import math
import warnings
import weakref

import pytest

import korvex as kx

WORDS = ["cascadeend", "cascadestart", "cascadevar", "cascadevarfail", "coefevalerror",
         "construct", "destroy", "drcol", "iterend", "iterstart", "itervar", "msjobend",
         "msjobstart", "mswinner", "preupdatelinearization", "slpend", "slpnode", "slpstart",
         "message", "intsol", "optnode", "prenode"]
REFUSED = "Callback function cannot be set due to: "


@pytest.fixture(autouse=True)
def quiet_deprecations():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        yield


def circle():
    """max x + y  s.t.  x^2 + y^2 + sin(0 x) <= 2, x, y in [-3, 3] from (0.1, 0.2): the
    optimum is x = y = 1 (objective 2); the SLP needs several iterations."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=-3, ub=3, name="x")
    y = p.addVariable(lb=-3, ub=3, name="y")
    p.addConstraint(x * x + y * y + kx.sin(0 * x) <= 2)
    p.setObjective(x + y, sense=kx.maximize)
    p.nlpSetInitVal([x, y], [0.1, 0.2])
    return p


def registered(call):
    """Registers; a solver that cannot raise the event yet skips the test."""
    try:
        call()
    except kx.InterfaceError as e:
        if str(e).startswith(REFUSED) and "not supported yet" in str(e):
            pytest.skip(str(e))
        raise


@pytest.mark.parametrize("word", ["iterend", "drcol", "message"])
@pytest.mark.parametrize("args, kwargs", [
    ((), {}), ((5,), {}), ((None,), {}), ((print, None, "high"), {}),
    ((print,), {"nonsense": 1}), ((print, None, 2 ** 31), {}),
])
def test_setcb_refuses_bad_arguments(word, args, kwargs):
    p = circle()
    with pytest.raises(kx.InterfaceError, match="^Cannot add callback$"):
        getattr(p, "setcb" + word)(*args, **kwargs)


@pytest.mark.parametrize("word", WORDS)
def test_every_kind_registers_or_is_refused_with_the_solver_text(word):
    p = circle()
    try:
        getattr(p, "setcb" + word)(lambda *args: 0, data=[1], priority=3)
    except kx.InterfaceError as e:
        assert str(e).startswith(REFUSED) and len(str(e)) > len(REFUSED)
    # whatever happened, the problem still solves to the known optimum
    p.nlpOptimize()
    assert p.attributes.objval == pytest.approx(2.0, abs=1e-5)


def test_deleting_a_problem_calls_only_its_destroy_registration(monkeypatch):
    """Every kind is accepted; deleting the problem raises the destroy event once, and no other
    registration is called."""
    p = circle()
    calls = []
    for word in WORDS:
        getattr(p, "setcb" + word)(lambda *args, w=word: calls.append(w), word)
    reports = []
    monkeypatch.setattr("sys.unraisablehook", reports.append)
    gone = weakref.ref(p)
    del p
    assert gone() is None
    assert reports == [] and calls == ["destroy"]


def test_iterend_follows_every_iteration():
    p = circle()
    seen = []
    registered(lambda: p.setcbiterend(lambda problem, data: seen.append(data) or 0, "tag"))
    p.nlpOptimize()
    assert len(seen) >= p.attributes.knlp_iter >= 2
    assert set(seen) == {"tag"}
    assert p.getSolution() == pytest.approx([1.0, 1.0], abs=1e-4)


@pytest.mark.parametrize("word", ["iterend", "iterstart"])
def test_a_nonzero_answer_stops_the_iterations(word):
    p = circle()
    calls = []
    registered(lambda: getattr(p, "setcb" + word)(
        lambda problem, data: calls.append(1) or (1 if len(calls) >= 2 else 0)))
    p.nlpOptimize()
    assert len(calls) == 2
    assert p.attributes.solvestatus == kx.enums.SolveStatus.STOPPED


def test_an_exception_surfaces_from_the_solve():
    p = circle()
    registered(lambda: p.setcbiterstart(lambda problem, data: 1 / 0))
    with pytest.raises(ZeroDivisionError):
        p.nlpOptimize()


def test_itervar_sees_each_column():
    p = circle()
    cols = set()
    registered(lambda: p.setcbitervar(lambda problem, data, col: cols.add(col) or 0))
    p.nlpOptimize()
    assert cols == {0, 1}
    assert p.attributes.objval == pytest.approx(2.0, abs=1e-5)


def test_slpstart_and_slpend_bracket_the_solve():
    p = circle()
    events = []
    registered(lambda: p.setcbslpstart(lambda problem, data: events.append("start") or 0))
    p.setcbslpend(lambda problem, data: events.append("end") or 0)
    p.nlpOptimize()
    assert events == ["start", "end"]
    assert p.attributes.objval == pytest.approx(math.sqrt(2) * math.sqrt(2), abs=1e-5)


# ---- A nonlinear model with binaries: the node events ------------------------------------------

FIXED, WEIGHT, RATE = (10.0, 12.0), (1.0, 0.5), (0.3, 0.35)


def two_sites():
    """Serve a demand of 5 from two sites: open site i at cost FIXED[i] (binary y_i), ship
    x_i <= 5 y_i at cost WEIGHT[i] exp(RATE[i] x_i)."""
    p = kx.problem()
    p.setOutputEnabled(False)
    y = [p.addVariable(vartype=kx.binary, name=f"y{i}") for i in range(2)]
    x = [p.addVariable(lb=0, ub=10, name=f"x{i}") for i in range(2)]
    p.addConstraint(x[0] + x[1] == 5)
    for i in range(2):
        p.addConstraint(x[i] <= 5 * y[i])
    p.setObjective(kx.Sum(FIXED[i] * y[i] + WEIGHT[i] * kx.exp(RATE[i] * x[i])
                          for i in range(2)))
    return p


def enumerated_optimum():
    """The best objective over the open-site patterns, each continuous split by SciPy."""
    from scipy.optimize import minimize_scalar

    def cost(y, a):
        return sum(FIXED[i] * y[i] + WEIGHT[i] * math.exp(RATE[i] * s)
                   for i, s in enumerate((a, 5 - a)))
    best = math.inf
    for y in [(1, 0), (0, 1), (1, 1)]:
        lo, hi = 5 - 5 * y[1], 5 * y[0]
        value = cost(y, lo) if lo == hi else minimize_scalar(
            lambda a: cost(y, a), bounds=(lo, hi), method="bounded").fun
        best = min(best, value)
    return best


def test_node_events_follow_the_search_to_the_enumerated_optimum():
    p = two_sites()
    events = []
    registered(lambda: p.setcbprenode(lambda prob, data: events.append("pre") or 0))
    registered(lambda: p.setcbslpnode(lambda prob, data: events.append("slp") or 0))
    registered(lambda: p.setcboptnode(lambda prob, data: events.append("opt") or 0))
    registered(lambda: p.setcbintsol(lambda prob, data: events.append("int") or 0))
    p.optimize()
    assert p.attributes.objval == pytest.approx(enumerated_optimum(), abs=1e-5)
    nodes = [e for e in events if e != "int"]
    assert nodes == ["pre", "slp", "opt"] * (len(nodes) // 3) and nodes
    assert "int" in events


@pytest.mark.parametrize("word", ["prenode", "optnode"])
def test_a_node_declared_infeasible_is_pruned(word):
    p = two_sites()
    registered(lambda: getattr(p, "setcb" + word)(lambda prob, data: 1))
    p.optimize()
    assert p.attributes.solstatus == kx.enums.SolStatus.NOTFOUND


def test_copycallbacks_carries_a_nonlinear_registration():
    src, dst = circle(), circle()
    seen = []
    registered(lambda: src.setcbiterend(lambda problem, data: seen.append(data) or 0, "copied"))
    dst.copycallbacks(src)
    dst.nlpOptimize()
    assert seen and set(seen) == {"copied"}
    assert dst.attributes.objval == pytest.approx(2.0, abs=1e-5)


def test_a_second_setcb_replaces_the_first_and_lets_it_go():
    class Tag:
        def __init__(self, name):
            self.name = name

    p = circle()
    seen = []
    first, second = Tag("first"), Tag("second")
    registered(lambda: p.setcbiterend(lambda problem, data: seen.append(data.name) or 0, first))
    registered(lambda: p.setcbiterend(lambda problem, data: seen.append(data.name) or 0, second))
    first_ref = weakref.ref(first)
    del first
    # Nothing keeps the replaced registration's data alive any more.
    assert first_ref() is None
    p.nlpOptimize()
    assert seen and set(seen) == {"second"}
    # A copy carries the registration that is in force, once.
    q = circle()
    q.copycallbacks(p)
    seen.clear()
    q.nlpOptimize()
    assert len(seen) >= q.attributes.knlp_iter >= 2 and set(seen) == {"second"}
