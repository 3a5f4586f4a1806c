"""Controls reach every route they apply to and attributes report their definitions: the
simplex pricing (iteration counts as highspy's with the matching edge weights), crossover
after the barrier (its absence leaves an interior point of a face of optima), the MIP solution
limit (intsol, mipsols and the answer agree on every route), the primal feasibility tolerance on
HiGHS's MIP solver (no reported point violates a row by more), the iterations of a MIQP search
and the values of a multi-objective MIP's whole solve (objective 0's, as SciPy's milp finds)."""
import highspy
import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx
from korvex.enums import SolveStatus, StopType
from tests.api.mip_cases import binary_knapsack, nonlinear_mip, scipy_optimum


def random_lp():
    """An 80 x 120 LP, maximise c.x s.t. A x <= b, x >= 0 (hundreds of dual simplex
    iterations)."""
    rng = np.random.default_rng(1)
    m, n = 80, 120
    a = rng.integers(-5, 10, (m, n)) * (rng.random((m, n)) < 0.3)
    b = rng.integers(50, 100, m)
    c = rng.integers(1, 20, n)
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(n)
    for i in range(m):
        p.addConstraint(kx.Sum(int(a[i, j]) * x[j] for j in range(n) if a[i, j]) <= int(b[i]))
    p.setObjective(kx.Sum(int(c[j]) * x[j] for j in range(n)), sense=kx.maximize)
    return p


# pricing: HiGHS's edge weights (-1 its choice, 0 Dantzig, 1 Devex, 2 steepest edge)
PRICING = {"partial": (-1, 0), "default": (0, -1), "devex": (1, 1), "steepest edge": (2, 2)}


@pytest.mark.parametrize("pricing, strategy", PRICING.values(), ids=PRICING)
def test_pricing_chooses_the_simplex_edge_weights(pricing, strategy, tmp_path):
    path = tmp_path / "lp.mps"
    random_lp().writeProb(str(path))
    p = random_lp()
    p.controls.defaultalg = 2  # dual simplex
    p.controls.pricing = pricing
    p.optimize()
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.readModel(str(path))
    h.setOptionValue("solver", "simplex")
    h.setOptionValue("simplex_strategy", 1)
    h.setOptionValue("simplex_dual_edge_weight_strategy", strategy)
    h.setOptionValue("simplex_primal_edge_weight_strategy", strategy)
    h.run()
    assert p.attributes.simplexiter == h.getInfo().simplex_iteration_count
    assert p.attributes.objval == pytest.approx(h.getInfo().objective_function_value)


def test_pricing_settings_search_differently():
    """Dantzig's rule and steepest edge take different paths on this LP (as highspy's do)."""
    counts = {}
    for pricing in (-1, 2):
        p = random_lp()
        p.controls.defaultalg = 2
        p.controls.pricing = pricing
        p.optimize()
        counts[pricing] = p.attributes.simplexiter
    assert counts[-1] != counts[2]


@pytest.mark.parametrize("crossover, vertex", [(-1, True), (0, False), (1, True)],
                         ids=["automatic", "never", "always"])
def test_crossover_decides_whether_the_barrier_point_becomes_a_vertex(crossover, vertex):
    """max x + y + z, x + y + z <= 2 in the unit cube: every point of the face x + y + z = 2 is
    optimal; the barrier method ends at its centre (2/3, 2/3, 2/3), crossover at a vertex (two
    columns at 1, one at 0)."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(ub=1) for _ in range(3)]
    p.addConstraint(kx.Sum(x) <= 2)
    p.setObjective(kx.Sum(x), sense=kx.maximize)
    p.controls.presolve = 0
    p.controls.defaultalg = 4
    p.controls.crossover = crossover
    p.optimize()
    point = np.array(p.getSolution(x))
    assert point.sum() == pytest.approx(2.0, abs=1e-6)
    at_bounds = np.all(np.minimum(np.abs(point), np.abs(point - 1)) < 1e-7)
    assert at_bounds == vertex
    if not vertex:
        assert point == pytest.approx([2 / 3] * 3, abs=1e-4)
        # crossing over from that point afterwards gives a vertex of the face
        assert p.crossoverLpSol() == 0
        point = np.array(p.getSolution(x))
        assert point.sum() == pytest.approx(2.0, abs=1e-9)
        assert np.all(np.minimum(np.abs(point), np.abs(point - 1)) < 1e-9)


def knapsack(n=25):
    p, x, c, _ = binary_knapsack(n)
    return p, x, c


ROUTES = {"plain": (False, 1), "own search": (True, 1), "own search, 4 threads": (True, 4)}


@pytest.mark.parametrize("route", ROUTES)
def test_the_solution_limit_ends_the_search_at_its_solution(route):
    """maxmipsol 1: one incumbent is accepted, intsol sees it, mipsols counts it, and it is the
    answer of the search the limit stopped."""
    p, x, c = knapsack()
    own, threads = ROUTES[route]
    p.controls.threads = threads
    p.controls.maxmipsol = 1
    seen = []
    p.addIntsolCallback(lambda prob, data: seen.append(prob.getCallbackSolution(x)))
    if own:
        p.addOptnodeCallback(lambda prob, data: 0)
    status = p.optimize()
    assert len(seen) == 1 and p.attributes.mipsols == 1
    if status[0] == SolveStatus.STOPPED:
        assert p.attributes.stopstatus == StopType.SOLLIMIT
    assert p.getSolution(x) == pytest.approx(seen[0])
    assert p.attributes.objval == pytest.approx(float(c @ np.array(seen[0])))


def test_the_solution_limit_ends_the_nonlinear_search_at_its_solution():
    """The nonlinear branch-and-bound finds two incumbents on this model; maxmipsol 1 stops it
    at the first, which intsol saw."""
    p, x, _, _ = nonlinear_mip()
    p.controls.maxmipsol = 1
    seen = []
    p.addIntsolCallback(lambda prob, data: seen.append(prob.getCallbackSolution(x)))
    assert p.optimize()[0] == SolveStatus.STOPPED
    assert len(seen) == 1 and p.attributes.mipsols == 1
    assert p.attributes.stopstatus == StopType.SOLLIMIT
    assert p.getSolution(x) == pytest.approx(seen[0])


@pytest.mark.parametrize("own", [False, True], ids=["plain", "own search"])
def test_no_point_violates_a_row_beyond_the_primal_tolerance(own):
    """y integer, x in [0, 3]: y + x/2 <= 0.9999995, y + x >= 0.9999995, x <= 1e-9. y = 1
    breaks the first row by 5e-7: within the default tolerance 1e-6, beyond 1e-8 (where only
    a y off its integer value within the integrality tolerance can meet the rows)."""
    for feastol in (1e-6, 1e-8):
        p = kx.problem()
        p.setOutputEnabled(False)
        y = p.addVariable(vartype=kx.integer, ub=5)
        x = p.addVariable(ub=3)
        rows = np.array([[1, 0.5], [1, 1], [0, 1]])
        lo = np.array([-np.inf, 0.9999995, -np.inf])
        up = np.array([0.9999995, np.inf, 1e-9])
        p.addConstraint(y + 0.5 * x <= 0.9999995)
        p.addConstraint(y + x >= 0.9999995)
        p.addConstraint(x <= 1e-9)
        p.setObjective(y, sense=kx.maximize)
        p.controls.feastol = feastol
        if own:
            p.addOptnodeCallback(lambda prob, data: 0)
        p.optimize()
        if feastol == 1e-6:  # y = 1, x = 0 meets every row within it
            assert p.attributes.solstatus in (1, 2)
        if p.attributes.solstatus in (1, 2):
            activity = rows @ np.array(p.getSolution([y, x]))
            assert np.all(activity <= up + feastol) and np.all(activity >= lo - feastol)


def test_a_miqp_search_counts_its_relaxations_iterations():
    """A convex MIQP goes to the own search: its nodes' quadratic relaxations take iterations."""
    rng = np.random.default_rng(0)
    n = 8
    target = rng.normal(size=n) * 2
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=kx.integer, lb=-5, ub=5) for _ in range(n)]
    p.setObjective(kx.Sum((x[j] - float(target[j])) ** 2 for j in range(n))
                   + kx.Sum(0.3 * x[j] * x[j + 1] for j in range(n - 1)))
    p.addConstraint(kx.Sum(x) >= 3.5)
    p.optimize()
    assert p.attributes.nodes > 1
    assert p.attributes.simplexiter + p.attributes.bariter > 0


@pytest.mark.parametrize("second_priority", [-1, 1], ids=["objective 0 first", "objective 0 last"])
def test_a_multi_objective_mip_reports_objective_0_throughout(second_priority):
    """objval, mipobjval, bestbound, lpobjval and mipgap of the whole solve all describe
    objective 0. Solved first, its optimum (SciPy) is the bound; solved after another objective,
    its value is objective 0 at the answer and the bound is never below it."""
    rng = np.random.default_rng(5)
    n = 12
    w = rng.integers(5, 30, n)
    v = rng.integers(5, 30, n).astype(float)
    u = rng.integers(1, 9, n).astype(float)
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=kx.binary) for _ in range(n)]
    p.addConstraint(kx.Sum(int(a) * xj for a, xj in zip(w, x)) <= int(w.sum() // 2))
    p.setObjective(kx.Sum(float(c) * xj for c, xj in zip(v, x)), sense=kx.maximize)
    p.addObjective(kx.Sum(float(c) * xj for c, xj in zip(u, x)), priority=second_priority,
                   weight=1.0)
    p.optimize()
    a = p.attributes
    value = float(v @ np.array(p.getSolution(x)))
    assert a.objval == pytest.approx(value) and a.mipobjval == pytest.approx(value)
    assert a.bestbound >= value - 1e-6
    assert a.lpobjval >= a.bestbound - 1e-6
    if a.bestbound < 1e20:
        assert a.mipgap == pytest.approx(abs(a.bestbound - value) / abs(value), abs=1e-9)
    if second_priority < 0:
        alone = -milp(-v, constraints=LinearConstraint(w[None, :], -np.inf, w.sum() // 2),
                      integrality=np.ones(n), bounds=Bounds(0, 1)).fun
        assert value == pytest.approx(alone)
        assert a.bestbound == pytest.approx(alone, rel=1e-4)


@pytest.mark.parametrize("control, value", [("varselection", 1), ("nodeselection", 3),
                                            ("branchchoice", 1)])
def test_search_choices_are_made_without_callbacks_too(control, value):
    """Node selection, variable selection and the child chosen first are the branch-and-bound's
    choices: a MIP without callbacks searches with them exactly as one with an (empty) optnode
    callback does (the same incumbents in the same order), and reaches SciPy's optimum."""
    runs = []
    for with_callback in (False, True):
        p, x, c = knapsack(18)
        setattr(p.controls, control, value)
        found = []
        p.addIntsolCallback(lambda prob, data: found.append(prob.attributes.mipobjval))
        if with_callback:
            p.addOptnodeCallback(lambda prob, data: 0)
        p.optimize()
        runs.append((found, p.attributes.objval))
    assert runs[0] == runs[1]
    _, _, c, w = binary_knapsack(18)
    best = scipy_optimum(c, w, -np.inf, w.sum(axis=1) // 3, 0, 1, True, sense=-1)
    assert runs[0][1] == pytest.approx(best)


MPS_TWO_OBJECTIVES = """NAME two
ROWS
 N  first
 L  c1
 N  second
COLUMNS
    x  first  1  c1  1
    x  second  -1
    y  first  2  c1  1
    y  second  -3
RHS
    rhs  c1  4
BOUNDS
 UP bnd x 3
 UP bnd y 3
ENDATA
"""


# mpsobjname: the objective minimised and its optimum by hand (x + y <= 4, 0 <= x, y <= 3)
MPS_OBJECTIVES = {"default": (None, 0.0, [0, 0]), "first": ("first", 0.0, [0, 0]),
                  "second": ("second", -10.0, [1, 3]), "absent": ("nothere", 0.0, [0, 0])}


@pytest.mark.parametrize("name, optimum, point", MPS_OBJECTIVES.values(), ids=MPS_OBJECTIVES)
def test_mpsobjname_names_the_objective_row_read(name, optimum, point, tmp_path):
    """The N row mpsobjname names is the objective (the first N row when none has the name);
    the other N row stays a free row in its place."""
    path = tmp_path / "two.mps"
    path.write_text(MPS_TWO_OBJECTIVES)
    p = kx.problem()
    p.setOutputEnabled(False)
    if name:
        p.controls.mpsobjname = name
    p.readProb(str(path))
    p.optimize()
    assert p.attributes.objval == pytest.approx(optimum)
    assert p.getSolution() == pytest.approx(point)
    other = "first" if name == "second" else "second"
    assert [c.name for c in p.getConstraint()] == ([other, "c1"] if name == "second"
                                                   else ["c1", other])
