"""Problem methods for MIP entities and directives, indicator, piecewise-linear and general
constraints, quadratic data and further objectives: what they store reads back, what they
store solves (answers checked by hand, by enumeration and with SciPy), and their refusals."""
import itertools
import re

import numpy as np
import pytest
import scipy.optimize

import korvex

G = korvex.enums.GenConsType


def refused(exc, text):
    return pytest.raises(exc, match="^" + re.escape(text) + "$")


# ---- Piecewise-linear and general constraints --------------------------------------------

def special_model():
    """Each piece has an optimum against the direction its relaxation would take:
      y = f(x), f through (0,3) (1,1) (2,2) (3,0) (4,2), x <= 2.4: min y = 1 at x = 1;
      t1 = max(u, v, 1), u + 2v <= 4, u, v in [0, 3]: max t1 = 3 at u = 3;
      t2 = min(p, q), p + q >= 6, p, q in [1, 4]: min t2 = 2;
      t3 = abs(w), w in [-3, 2]: max t3 = 3 at w = -3;
      a = b1 and b2, o = b1 or b2: min -5a + 2o + b1 + b2 = -1 at b1 = b2 = 1.
    Objective y - t1 + t2 - t3 - 5a + 2o + b1 + b2: optimum 1 - 3 + 2 - 3 - 1 = -4."""
    p = korvex.problem()
    p.setOutputEnabled(False)
    v = {}
    for name, lb, ub in [("x", 0, 4), ("y", -10, 10), ("u", 0, 3), ("v", 0, 3),
                         ("t1", -10, 10), ("p", 1, 4), ("q", 1, 4), ("t2", -10, 10),
                         ("w", -3, 2), ("t3", -10, 10)]:
        v[name] = p.addVariable(name=name, lb=lb, ub=ub)
    for name in ["b1", "b2", "a", "o"]:
        v[name] = p.addVariable(name=name, vartype=korvex.binary)
    p.addConstraint(v["x"] <= 2.4)
    p.addConstraint(v["u"] + 2 * v["v"] <= 4)
    p.addConstraint(v["p"] + v["q"] >= 6)
    p.addPwlCons([v["x"]], [v["y"]], [0], [0, 1, 2, 3, 4], [3, 1, 2, 0, 2])
    p.addGenCons([G.MAX, G.MIN, G.ABS, G.AND, G.OR],
                 [v["t1"], v["t2"], v["t3"], v["a"], v["o"]], [0, 2, 4, 5, 7],
                 [v["u"], v["v"], v["p"], v["q"], v["w"], v["b1"], v["b2"], v["b1"], v["b2"]],
                 [0, 1, 1, 1, 1], [1.0])
    p.setObjective(v["y"] - v["t1"] + v["t2"] - v["t3"] - 5 * v["a"] + 2 * v["o"] + v["b1"]
                   + v["b2"])
    return p, v


def test_pwl_and_general_constraints_solve_to_the_hand_computed_optimum():
    p, v = special_model()
    p.optimize()
    assert p.attributes.solstatus == korvex.enums.SolStatus.OPTIMAL
    assert p.attributes.objval == pytest.approx(-4.0, abs=1e-6)
    sol = dict(zip(v, p.getSolution(list(v.values()))))
    expected = {"x": 1, "y": 1, "u": 3, "t1": 3, "t2": 2, "w": -3, "t3": 3, "b1": 1, "b2": 1,
                "a": 1, "o": 1}
    for name, value in expected.items():
        assert sol[name] == pytest.approx(value, abs=1e-6), name
    assert min(sol["p"], sol["q"]) == pytest.approx(2.0, abs=1e-6)


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("sense", [korvex.minimize, korvex.maximize])
def test_random_pwl_costs_against_enumeration(seed, sense):
    # f through random breakpoints (a jump where two x values coincide); x in [lo, hi] inside
    # them. f(x) + c x is linear between breakpoints, so its optimum is at a breakpoint in
    # [lo, hi] or at lo or hi.
    rng = np.random.default_rng(seed)
    xs = np.sort(rng.choice(12, 5, replace=False)).astype(float)
    xs = np.insert(xs, 2, xs[2])  # a jump at the third breakpoint
    ys = rng.integers(-5, 6, 6).astype(float)
    lo, hi = sorted(rng.uniform(xs[0], xs[-1], 2))
    c = float(rng.integers(-2, 3))
    p = korvex.problem(sense=sense)
    p.setOutputEnabled(False)
    x = p.addVariable(lb=lo, ub=hi)
    y = p.addVariable(lb=-100, ub=100)
    p.addPwlCons([x], [y], [0], xs, ys)
    p.setObjective(y + c * x)
    p.optimize()

    def value(at):
        # f at `at`: at the jump the value after it, just left of it the value before it.
        k = max([k for k in range(5) if xs[k] <= at], default=0)
        if xs[k] == xs[k + 1]:
            return ys[k] if at < xs[k] else ys[k + 1]
        return ys[k] + (ys[k + 1] - ys[k]) * (at - xs[k]) / (xs[k + 1] - xs[k])

    points = [lo, hi] + [v for v in xs if lo <= v <= hi]
    candidates = [value(at) + c * at for at in points]
    best = min(candidates) if sense == korvex.minimize else max(candidates)
    sign = 1 if sense == korvex.minimize else -1
    # f + c x approaches ys[2] + c xs[2] from the left of the jump without taking it there: an
    # objective within a small step of that limit is the best any solution reaches.
    limit = ys[2] + c * xs[2]
    if lo < xs[2] <= hi and sign * limit < sign * best:
        assert sign * limit < sign * p.attributes.objval < sign * limit + 1e-2
    else:
        assert p.attributes.objval == pytest.approx(best, abs=1e-6)
    sx, sy = p.getSolution([x, y])
    assert sy == pytest.approx(value(sx), abs=1e-6)


@pytest.mark.parametrize("seed", range(8))
def test_random_general_constraints_against_enumeration(seed):
    # Integer u, v, w in [-3, 3] and binaries b0, b1, b2; t1 = max(u, v, k), t2 = min(v, w),
    # t3 = abs(w), a = and(b0, b1, b2), o = or(b0, b1); random objective and one random row
    # over u, v, w, b0. Enumerating the 7^3 * 2^3 points gives the optimum.
    rng = np.random.default_rng(100 + seed)
    k = float(rng.integers(-2, 3))
    obj = rng.integers(-3, 4, 11).astype(float)
    row = rng.integers(-2, 3, 4).astype(float)
    rhs = float(rng.integers(0, 4))
    p = korvex.problem()
    p.setOutputEnabled(False)
    u, v, w = (p.addVariable(lb=-3, ub=3, vartype=korvex.integer) for _ in range(3))
    bs = [p.addVariable(vartype=korvex.binary) for _ in range(3)]
    t1, t2, t3 = (p.addVariable(lb=-10, ub=10) for _ in range(3))
    a, o = (p.addVariable(vartype=korvex.binary) for _ in range(2))
    p.addGenCons([G.MAX, G.MIN, G.ABS, G.AND, G.OR], [t1, t2, t3, a, o], [0, 2, 4, 5, 8],
                 [u, v, v, w, w, bs[0], bs[1], bs[2], bs[0], bs[1]], [0, 1, 1, 1, 1], [k])
    cols = [u, v, w, *bs, t1, t2, t3, a, o]
    p.addConstraint(korvex.Sum(float(c) * x for c, x in zip(row, [u, v, w, bs[0]])) <= rhs)
    p.setObjective(korvex.Sum(float(c) * x for c, x in zip(obj, cols)))
    p.optimize()

    best = None
    for uu, vv, ww, b0, b1, b2 in itertools.product(range(-3, 4), range(-3, 4), range(-3, 4),
                                                    (0, 1), (0, 1), (0, 1)):
        if row @ [uu, vv, ww, b0] > rhs:
            continue
        point = [uu, vv, ww, b0, b1, b2, max(uu, vv, k), min(vv, ww), abs(ww),
                 b0 & b1 & b2, b0 | b1]
        value = obj @ point
        best = value if best is None else min(best, value)
    assert p.attributes.objval == pytest.approx(best, abs=1e-6)
    x = dict(zip(["u", "v", "w", "b0", "b1", "b2", "t1", "t2", "t3", "a", "o"],
                 np.round(p.getSolution(cols), 6)))
    assert x["t1"] == max(x["u"], x["v"], k) and x["t2"] == min(x["v"], x["w"])
    assert x["t3"] == abs(x["w"]) and x["a"] == min(x["b0"], x["b1"], x["b2"])
    assert x["o"] == max(x["b0"], x["b1"])


@pytest.mark.parametrize("kind, value", [(G.MAX, 2.0), (G.MIN, -1.0), (G.ABS, 1.0)])
def test_a_resultant_without_cost_reports_its_value(prob, kind, value):
    # t = f(u, v) is used nowhere else: whatever side the model bounds t from, the solution
    # reports t = f at the solution (u = -1, v = 2 fixed by the objective).
    u = prob.addVariable(lb=-1, ub=3)
    v = prob.addVariable(lb=-2, ub=2)
    t = prob.addVariable(lb=-10, ub=10)
    cols = [u] if kind == G.ABS else [u, v]
    prob.addGenCons([kind], [t], [0], cols, [0], [])
    row = prob.addConstraint(t + 0 * u <= 10)
    prob.setObjective(u - v)
    prob.optimize()
    assert prob.getSolution([u, v, t]) == pytest.approx([-1.0, 2.0, value])
    assert prob.getSlacks(row) == pytest.approx(10.0 - value)


def test_special_constraints_read_back_and_delete():
    p, v = special_model()
    assert p.attributes.pwlcons == 1 and p.attributes.gencons == 5
    x, y = v["x"].index, v["y"].index
    assert p.getPwlCons() == ([x], [y], [0, 5], [0.0, 1.0, 2.0, 3.0, 4.0],
                              [3.0, 1.0, 2.0, 0.0, 2.0])
    contype, resultant, colstart, colind, valstart, val = p.getGenCons()
    assert contype == [G.MAX, G.MIN, G.ABS, G.AND, G.OR]
    assert all(type(c) is G for c in contype)
    assert resultant == [v[n].index for n in ["t1", "t2", "t3", "a", "o"]]
    assert colstart == [0, 2, 4, 5, 7, 9] and valstart == [0, 1, 1, 1, 1, 1] and val == [1.0]
    assert colind == [v[n].index for n in ["u", "v", "p", "q", "w", "b1", "b2", "b1", "b2"]]
    # A sub-range: offsets restart at 0.
    assert p.getGenCons(1, 2) == ([G.MIN, G.ABS], [v["t2"].index, v["t3"].index], [0, 2, 3],
                                  [v["p"].index, v["q"].index, v["w"].index], [0, 0, 0], [])

    p.delGenCons([0, 3])
    assert p.getGenCons()[0] == [G.MIN, G.ABS, G.OR]
    p.delPwlCons([0])
    assert p.getPwlCons() == ([], [], [0], [], [])
    assert p.attributes.pwlcons == 0 and p.attributes.gencons == 3


def test_indicators_set_read_delete_and_solve(prob):
    # max x + y, x, y in [0, 10], b binary: b = 1 -> x + y <= 3 (row c), and b = 0 ->
    # x <= 1 (row d, complement -1); reward 4 for b: b = 1 gives 3 + 4 = 7, b = 0 gives
    # x <= 1, y <= 10: 11.
    x = prob.addVariable(ub=10)
    y = prob.addVariable(ub=10)
    b = prob.addVariable(vartype=korvex.binary)
    c = prob.addConstraint(x + y <= 3)
    d = prob.addConstraint(x <= 1)
    prob.setObjective(x + y + 4 * b, sense=korvex.maximize)
    prob.setIndicators([c, d], [b, b], [1, -1])
    assert prob.getIndicators() == ([b.index, b.index], [1, -1])
    assert prob.getIndicators(first=d) == ([b.index], [-1])
    prob.optimize()
    assert prob.attributes.objval == pytest.approx(11.0)
    assert prob.getSolution(b) == pytest.approx(0.0)

    prob.delIndicators(1, 1)
    assert prob.getIndicators() == ([b.index, -1], [1, 0])
    prob.optimize()  # now x <= 1 always: b = 1 gives 3 + 4 = 7, b = 0 gives 1 + 10 = 11
    assert prob.attributes.objval == pytest.approx(11.0)
    y.ub = 2
    prob.optimize()  # b = 1: x + y <= 3 -> 3 + 4 = 7; b = 0: 1 + 2 = 3
    assert prob.attributes.objval == pytest.approx(7.0)


def test_queries_of_an_empty_problem(prob):
    assert prob.getIndicators() == ([], [])
    assert prob.getMIPEntities() == ([], [], [], [], [0], [], [])
    assert prob.getDirs() == ([], [], [], [], [])
    assert prob.getPwlCons() == ([], [], [0], [], [])
    assert prob.getGenCons() == ([], [], [0], [], [0], [])
    assert prob.getQRows() == [] and prob.getMQObj() == ([0], [], [])
    assert prob.getObjN(0) == []


def test_reversed_indicator_range_reaches_the_library(prob):
    x = prob.addVariable()
    for k in range(6):
        prob.addConstraint(x <= k)
    with refused(korvex.SolverError, "KRVNdelindicators: range 5..3 outside [0,6)"):
        prob.delIndicators(5, 3)


# ---- MIP entities, fixing and directives -------------------------------------------------

def test_fix_mip_entities_then_lp_gives_duals(prob):
    # max 5x + 4y, 6x + 4y <= 24, x + 2y <= 7, x integer, y >= 0 continuous. Enumerating x
    # gives x = 3, y = 1.5; with x fixed the LP duals come from SciPy.
    x = prob.addVariable(vartype=korvex.integer, ub=10)
    y = prob.addVariable()
    r1 = prob.addConstraint(6 * x + 4 * y <= 24)
    r2 = prob.addConstraint(x + 2 * y <= 7)
    prob.setObjective(5 * x + 4 * y, sense=korvex.maximize)
    prob.optimize()
    best = max((5 * i + 4 * min((24 - 6 * i) / 4, (7 - i) / 2), i) for i in range(5))
    assert prob.attributes.objval == pytest.approx(best[0])
    assert prob.getSolution(x) == pytest.approx(best[1])

    prob.fixMIPEntities(0)
    prob.lpOptimize()
    assert prob.attributes.objval == pytest.approx(best[0])
    ref = scipy.optimize.linprog([-5, -4], A_ub=[[6, 4], [1, 2]], b_ub=[24, 7],
                                 bounds=[(best[1], best[1]), (0, None)], method="highs")
    assert prob.getDuals([r1, r2]) == pytest.approx(list(-ref.ineqlin.marginals), abs=1e-9)
    assert prob.getDuals([r1, r2]) == pytest.approx([1.0, 0.0])


def test_fix_mip_entities_of_special_constraints_then_lp():
    p, v = special_model()
    p.optimize()
    p.fixMIPEntities(0)
    p.lpOptimize()
    assert p.attributes.objval == pytest.approx(-4.0, abs=1e-6)
    assert len(p.getDuals()) == 3 and len(p.getRedCosts()) == len(v)
    assert [x.lb == x.ub for x in v.values()] == [True] * len(v)


def test_fix_mip_entities_needs_a_mip_solution(prob):
    prob.addVariable(vartype=korvex.integer)
    with refused(korvex.SolverError, "KRVNfixmipentities: no MIP solution is available"):
        prob.fixMIPEntities(True)


def test_mip_entities_of_columns_and_sets(prob):
    xs = [prob.addVariable(ub=5) for _ in range(3)]
    i = prob.addVariable(vartype=korvex.integer, ub=4)
    s = prob.addVariable(vartype=korvex.semicontinuous, ub=6, threshold=2)
    prob.addSOS(xs, [1, 2, 3], type=2)
    coltype, colind, limit, settype, start, setcols, refval = prob.getMIPEntities()
    assert coltype == ["I", "S"] and colind == [i.index, s.index]
    assert limit[1] == pytest.approx(2.0)
    assert settype == ["2"] and start == [0, 3]
    assert setcols == [x.index for x in xs] and refval == [1.0, 2.0, 3.0]


def directive_model(dirs=None, maxmipsol=0):
    """max 2x + 3z, 3x + 5z <= 16.5, 5x + 3z <= 16.5, x and z integer in [0, 10]. Its root
    relaxation has x = z = 2.0625, equally fractional."""
    p = korvex.problem(sense=korvex.maximize)
    p.setOutputEnabled(False)
    x = p.addVariable(vartype=korvex.integer, ub=10, name="x")
    z = p.addVariable(vartype=korvex.integer, ub=10, name="z")
    p.addConstraint(3 * x + 5 * z <= 16.5)
    p.addConstraint(5 * x + 3 * z <= 16.5)
    p.setObjective(2 * x + 3 * z)
    if dirs:
        p.loadDirs([x, z], *dirs)
    if maxmipsol:
        p.controls.maxmipsol = maxmipsol
    return p, x, z


def directive_optimum():
    return max((2 * a + 3 * b, a, b) for a, b in itertools.product(range(11), repeat=2)
               if 3 * a + 5 * b <= 16.5 and 5 * a + 3 * b <= 16.5)


@pytest.mark.parametrize("priority, first_incumbent", [([0, 1], [3, 0]), ([1, 0], [0, 3])])
def test_priorities_choose_the_branching_order(priority, first_incumbent):
    # Both entities prefer the up branch: the first incumbent found is the end of the up dive
    # on the entity of the lower priority value.
    p, x, z = directive_model((priority, ["U", "U"]), maxmipsol=1)
    p.optimize()
    assert p.getSolution([x, z]) == pytest.approx(first_incumbent)
    # Solved to the end, the optimum does not depend on the directives.
    p, x, z = directive_model((priority, ["U", "U"]))
    p.optimize()
    best, bx, bz = directive_optimum()
    assert p.attributes.objval == pytest.approx(best)
    assert p.getSolution([x, z]) == pytest.approx([bx, bz])
    assert p.attributes.nodes > 1  # searched by branch-and-bound, not solved at the root


def test_objects_are_refused_on_a_presolved_problem():
    # A MIP search stopped by its node limit leaves the problem presolved: indices only.
    p, x, z = directive_model(([0, 1], ["U", "U"]))
    c = p.getConstraint(0)
    p.controls.maxnode = 2
    p.optimize()
    assert p.attributes.presolvestate & 2
    cols = "Cannot pass variable objects when problem is presolved or in a callback: use " \
           "indices instead"
    rows = cols.replace("variable", "constraint")
    with refused(korvex.InterfaceError, "Error in argument 'first': " + rows):
        p.getIndicators(first=c)
    with refused(korvex.InterfaceError, "Error in argument 'row': " + rows):
        p.getQRowQMatrixTriplets(c)
    with refused(korvex.InterfaceError, "Error in element 0 of argument 'colind': " + cols):
        p.loadDirs([x])
    with refused(korvex.InterfaceError, "Error in argument 'first': " + cols):
        p.getObjN(0, first=x)
    assert p.getIndicators(0, 0) == ([-1], [0])
    with refused(korvex.SolverError, "KRVNloadmodelcuts_witharraysizes: the problem is presolved"):
        p.loadModelCuts([0])


def test_directives_load_and_read_back(prob):
    xs = [prob.addVariable(vartype=korvex.integer, ub=3, name=f"x{k}") for k in range(3)]
    prob.addSOS(xs, [1, 2, 3])
    prob.loadDirs([xs[0], xs[1]])
    assert prob.getDirs() == ([0, 1], [0, 0], ["N", "N"], [0.0, 0.0], [0.0, 0.0])
    prob.loadDirs([xs[1], -1], priority=[7, 2], dir=["D", "U"], uppseudo=[1.5, 0],
                  downpseudo=[2.5, 0])
    assert prob.getDirs() == ([0, 1, -1], [0, 7, 2], ["N", "D", "U"], [0.0, 1.5, 0.0],
                              [0.0, 2.5, 0.0])
    prob.loadBranchDirs([xs[0], xs[2]], [1, 0])
    assert prob.getDirs()[2] == ["U", "D", "U", "D"]
    prob.loadBranchDirs([xs[1]])
    assert prob.getDirs()[2][1] == "U"
    prob.loadPresolveDirs([xs[2]], dir=None, priority=[4])
    assert prob.getDirs()[1][3] == 4


def test_directive_file_round_trip(tmp_path, monkeypatch):
    def model():
        p = korvex.problem(name="dirs")
        p.setOutputEnabled(False)
        xs = [p.addVariable(vartype=korvex.integer, ub=3, name=f"x{k}") for k in range(3)]
        p.addSOS(xs, [1, 2, 3], name="s")
        return p, xs

    p, xs = model()
    p.loadDirs([xs[2], -1, xs[0]], [5, -3, 0], ["U", "D", "N"], [1.25, 0.0, 3.0],
               [0.5, 2.0, 0.0])
    written = p.getDirs()
    path = str(tmp_path / "branching.dir")
    p.writeDirs(path)
    q, _ = model()
    q.readDirs(path)
    assert q.getDirs() == written

    # Without a name: the problem's name with .dir, in the working directory.
    monkeypatch.chdir(tmp_path)
    p.writeDirs()
    assert (tmp_path / "dirs.dir").exists()
    r, _ = model()
    r.readDirs(None)
    assert r.getDirs() == written


def test_model_cuts_and_delayed_rows_keep_the_optimum(prob):
    x = prob.addVariable(vartype=korvex.integer, ub=10)
    y = prob.addVariable(vartype=korvex.integer, ub=10)
    c = [prob.addConstraint(x + 2 * y <= 7), prob.addConstraint(3 * x + y <= 9)]
    prob.setObjective(x + y, sense=korvex.maximize)
    prob.loadModelCuts([c[0]])
    prob.loadDelayedRows([1])
    prob.optimize()
    best = max(a + b for a, b in itertools.product(range(11), repeat=2)
               if a + 2 * b <= 7 and 3 * a + b <= 9)
    assert prob.attributes.objval == pytest.approx(best)


# ---- Quadratic data ----------------------------------------------------------------------

def test_objective_hessian_entries(prob):
    x = prob.addVariable(lb=-10)
    y = prob.addVariable(lb=-10)
    prob.setObjective(-2 * x - 4 * y)
    prob.chgMQObj([x, y], [x, y], [2.0, 2.0])  # x^2 + y^2 - 2x - 4y
    assert prob.getMQObj() == ([0, 1, 2], [0, 1], [2.0, 2.0])
    prob.optimize()
    assert prob.getSolution([x, y]) == pytest.approx([1.0, 2.0], abs=1e-6)

    prob.chgQObj(x, y, 1.0)  # + xy: the minimum solves [[2, 1], [1, 2]] v = [2, 4]
    assert prob.getQObj(y, x) == 1.0 and prob.getQObj(x, y) == 1.0
    assert prob.getMQObj() == ([0, 2, 4], [0, 1, 0, 1], [2.0, 1.0, 1.0, 2.0])
    assert prob.getMQObj(1, 1) == ([0, 2], [0, 1], [1.0, 2.0])
    prob.optimize()
    assert prob.getSolution([x, y]) == pytest.approx(
        list(np.linalg.solve([[2, 1], [1, 2]], [2, 4])), abs=1e-6)

    prob.chgQObj(x, y, 0)
    assert prob.getQObj(x, y) == 0.0
    prob.delQMatrix(-1)
    assert prob.getMQObj() == ([0, 0, 0], [], [])


def test_row_quadratic_matrix(prob):
    x = prob.addVariable()
    y = prob.addVariable()
    z = prob.addVariable()
    c = prob.addConstraint(x + y <= 5)
    d = prob.addConstraint(z >= 0)
    assert prob.getQRows() == []
    prob.addQMatrix(c, [x, x], [x, y], [1.0, 3.0])  # x^2 + 3xy
    assert prob.getQRows() == [c.index]
    assert prob.getQRowQMatrixTriplets(c) == ([0, 0], [0, 1], [1.0, 3.0])
    assert prob.getQRowCoeff(c, y, x) == 3.0 and prob.getQRowCoeff(c, y, y) == 0.0
    start, colind, coef = prob.getQRowQMatrix(c)
    dense = np.zeros((3, 3))
    for j in range(3):
        for k in range(start[j], start[j + 1]):
            dense[colind[k], j] = coef[k]
    assert np.array_equal(dense, dense.T) and dense[0, 0] == 1.0 and dense[0, 1] == 3.0
    prob.chgQRowCoeff(d, z, z, 2.0)
    assert prob.getQRows() == [c.index, d.index]
    prob.delQMatrix(c)
    assert prob.getQRows() == [d.index]
    assert prob.getQRowQMatrixTriplets(c) == ([], [], [])


# ---- Several objectives ------------------------------------------------------------------

def test_objectives_by_index(prob):
    x = prob.addVariable(ub=4)
    y = prob.addVariable(ub=4)
    prob.addConstraint(x + y <= 5)
    prob.setObjective(x, sense=korvex.maximize)
    prob.addObj([y], [1.0])
    assert prob.attributes.objectives == 2
    assert prob.getObjN(1) == [0.0, 1.0] and prob.getObjN(0, first=x, last=x) == [1.0]
    prob.chgObjN(1, [x, y], [-1.0, 2.0])
    assert prob.getObjN(1) == [-1.0, 2.0]
    # Priorities 0 and 0: one weighted sum, max x - x + 2y: y = 4, x = 1 (x is free in
    # [0, 1]).
    prob.optimize()
    assert prob.getSolution(y) == pytest.approx(4.0)
    prob.delObj(0)
    assert prob.attributes.objectives == 1 and prob.getObjN(0) == [-1.0, 2.0]
    prob.delObj(0)  # the only objective becomes zero
    assert prob.getObjN(0) == [0.0, 0.0]


def test_objective_priorities_make_levels(prob):
    # Level 1 (priority 2): max x + y = 5; level 2 (priority 1): max x within it: x = 4, y = 1.
    x = prob.addVariable(ub=4)
    y = prob.addVariable(ub=4)
    prob.addConstraint(x + y <= 5)
    prob.setObjective(0 * x, sense=korvex.maximize)
    prob.addObj([x, y], [1.0, 1.0], priority=2)
    prob.addObj([x], [1.0], priority=1, weight=1)
    prob.optimize()
    assert prob.getSolution([x, y]) == pytest.approx([4.0, 1.0])


@pytest.mark.parametrize("weight, expected", [(-1, [1.0, 0.0]), (1, [4.0, 4.0])])
def test_a_negative_weight_flips_an_objective(weight, expected):
    # max x (priority 0) after y (priority 1, weight +-1), x - y <= 1, x, y in [0, 4]:
    # weight -1 minimises y first (y = 0, then x = 1), weight 1 maximises it (y = 4, x = 4).
    p = korvex.problem(sense=korvex.maximize)
    p.setOutputEnabled(False)
    x = p.addVariable(ub=4)
    y = p.addVariable(ub=4)
    p.addConstraint(x - y <= 1)
    p.setObjective(x)
    p.addObj([y], [1.0], priority=1, weight=weight)
    p.optimize()
    assert p.getSolution([x, y]) == pytest.approx(expected)


def test_objectives_beside_a_nonlinear_objective(prob):
    x = prob.addVariable(name="x")
    y = prob.addVariable(name="y")
    prob.setObjective(korvex.exp(x) + y)
    cols, rows = prob.attributes.cols, prob.attributes.rows
    text = "Quadratic and nonlinear objectives are not supported in multi-objective problems"
    with refused(korvex.ModelError, text):
        prob.addObj([x], [1.0])
    with refused(korvex.ModelError, text):
        prob.chgObjN(1, [x], [1.0])
    # Argument errors come first, the refusal before the length check.
    with refused(korvex.InterfaceError, "Error in argument 'priority': Value is not an integer"):
        prob.addObj([x], [1.0], priority=0.5)
    with refused(korvex.ModelError, text):
        prob.addObj([x], [1.0, 2.0])
    # The cost of the column that carries the nonlinear part stays as it is.
    with refused(korvex.ModelError, "Cannot change the objective coefficient of the column "
                                    "that carries the nonlinear objective"):
        prob.chgObjN(0, [cols - 1], [2.0])
    prob.chgObjN(0, [y], [3.0])
    assert prob.getObjN(0, y, y) == [3.0]
    prob.delObj(0)  # the transfer row and column go with objective 0
    assert (prob.attributes.cols, prob.attributes.rows) == (cols - 1, rows - 1)
    prob.addObj([x], [1.0])


def test_delobj_reports_a_nonlinear_objective_it_cannot_take_away(prob):
    # Objective 0 is deleted first, then its transfer row and column: when the library keeps
    # the transfer column (a piecewise-linear constraint uses it) the call must fail loudly.
    x = prob.addVariable(name="x")
    y = prob.addVariable(name="y")
    prob.setObjective(korvex.exp(x) + y)
    transfer = prob.getVariable()[-1]
    assert transfer.index == 2 and prob.attributes.cols == 3
    prob.addPwlCons([transfer], [y], [0], [0, 1], [0, 1])
    with refused(korvex.SolverError,
                 "KRVNdelcols: column 2 is used by piecewise-linear constraint 0"):
        prob.delObj(0)
    # the column the library kept is still listed where it is
    assert prob.attributes.cols == 3 and prob.getVariable() == [x, y, transfer]


def test_several_objectives_need_a_linear_main_objective(prob):
    x = prob.addVariable()
    prob.setObjective(x * x)
    with refused(korvex.SolverError,
                 "KRVNaddobj_witharraysizes: multiple objectives require linear objectives"):
        prob.addObj([x], [1.0])


# ---- Refusals ----------------------------------------------------------------------------

@pytest.fixture
def three(prob):
    xs = [prob.addVariable(vartype=korvex.integer, ub=5, name=f"x{k}") for k in range(3)]
    c = prob.addConstraint(xs[0] + xs[1] <= 4)
    return prob, xs, c


LENGTHS = [
    ("loadDirs", lambda x, c: ([x[0], x[1]], [1]),
     "Arguments 'colind', 'priority', 'dir', 'uppseudo' and 'downpseudo' must have the same "
     "length"),
    ("loadPresolveDirs", lambda x, c: ([x[0]], None, None, None, [1.0, 2.0]),
     "Arguments 'colind', 'priority', 'dir', 'uppseudo' and 'downpseudo' must have the same "
     "length"),
    ("loadBranchDirs", lambda x, c: ([x[0]], [1, 0]),
     "Arguments 'colind' and 'dir' must have the same length"),
    ("setIndicators", lambda x, c: ([c], [x[0], x[1]], [1]),
     "Arguments 'rowind', 'colind' and 'complement' must have the same length"),
    ("addPwlCons", lambda x, c: ([x[0]], [x[1]], [0], [0, 1, 2], [0, 1]),
     "Arguments 'xval' and 'yval' must have the same length"),
    ("addPwlCons", lambda x, c: ([x[0], x[2]], [x[1]], [0, 2], [0, 1], [0, 1]),
     "Arguments 'colind', 'resultant' and 'start' must have the same length"),
    ("addGenCons", lambda x, c: ([0, 1], [x[0]], [0], [x[1]], [0], []),
     "Arguments 'contype', 'resultant', 'colstart' and 'valstart' must have the same length"),
    ("addQMatrix", lambda x, c: (c, [x[0], x[1]], [x[0]], [1.0, 3.0]),
     "Arguments 'rowqcol1', 'rowqcol2' and 'rowqcoef' must have the same length"),
    ("chgMQObj", lambda x, c: ([x[0]], [x[0]], [1.0, 2.0]),
     "Arguments 'objqcol1', 'objqcol2' and 'objqcoef' must have the same length"),
    ("addObj", lambda x, c: ([x[0]], [1.0, 2.0]),
     "Arguments 'colind' and 'objcoef' must have the same length"),
    ("chgObjN", lambda x, c: (1, [x[0]], [1.0, 2.0]),
     "Arguments 'colind' and 'objcoef' must have the same length"),
]


@pytest.mark.parametrize("method, args, text", LENGTHS,
                         ids=[f"{m}-{i}" for i, (m, _, _) in enumerate(LENGTHS)])
def test_length_refusals_change_nothing(three, method, args, text):
    prob, xs, c = three
    before = (prob.getDirs(), prob.getIndicators(), prob.attributes.pwlcons,
              prob.attributes.gencons, prob.getQRows(), prob.getMQObj(),
              prob.attributes.objectives)
    with refused(korvex.InterfaceError, text):
        getattr(prob, method)(*args(xs, c))
    assert before == (prob.getDirs(), prob.getIndicators(), prob.attributes.pwlcons,
                      prob.attributes.gencons, prob.getQRows(), prob.getMQObj(),
                      prob.attributes.objectives)


ARGUMENTS = [
    ("fixMIPEntities", lambda x, c: (1.0,), "Error in argument 'options': Value is not an integer"),
    ("readDirs", lambda x, c: (5,), "Error in argument 'filename': Value is not a string"),
    ("writeDirs", lambda x, c: (b"f",), "Error in argument 'filename': Value is not a string"),
    ("loadDirs", lambda x, c: ([-2],),
     "Error in element 0 of argument 'colind': Invalid variable index"),
    ("getPwlCons", lambda x, c: (x[0],), "Error in argument 'first': Value is not an integer"),
    ("getGenCons", lambda x, c: (0, "x1"), "Error in argument 'last': Value is not an integer"),
    ("addGenCons", lambda x, c: ([0], [x[0]], [0], [x[1]], None, None),
     "Argument 'valstart' must be iterable"),
    ("addPwlCons", lambda x, c: ([x[0]], None, [0], [0], [0]),
     "Argument 'resultant' must be iterable"),
    ("delPwlCons", lambda x, c: (None,), "Argument 'pwlind' must be iterable"),
    ("delGenCons", lambda x, c: ([0.5],),
     "Error in element 0 of argument 'conind': Value is not an integer"),
    ("setIndicators", lambda x, c: ([c], [x[0]], None), "Argument 'complement' must be iterable"),
    ("getIndicators", lambda x, c: (x[0],),
     "Error in argument 'first': Value is not a constraint or constraint index"),
    ("delQMatrix", lambda x, c: (-2,), "Error in argument 'row': Invalid constraint index"),
    ("chgQObj", lambda x, c: (x[0], x[1], "a"),
     "Error in argument 'objqcoef': Value is not a number"),
    ("getQRowCoeff", lambda x, c: (c, x[0], 2.5),
     "Error in argument 'rowqcol2': Value is not a variable or variable index"),
    ("getObjN", lambda x, c: (1.5,), "Error in argument 'objidx': Value is not an integer"),
    ("getObjN", lambda x, c: (-2147483648,), "Error in argument 'objidx': int too big to convert"),
    ("delObj", lambda x, c: (np.uint32(1),), "Error in argument 'objidx': Value is not an integer"),
    ("addObj", lambda x, c: ([x[0]], [1.0], 0, "w"),
     "Error in argument 'weight': Value is not a number"),
]


@pytest.mark.parametrize("method, args, text", ARGUMENTS,
                         ids=[f"{m}-{i}" for i, (m, _, _) in enumerate(ARGUMENTS)])
def test_argument_refusals(three, method, args, text):
    prob, xs, c = three
    with refused(korvex.InterfaceError, text):
        getattr(prob, method)(*args(xs, c))


LIBRARY = [
    ("loadDirs", lambda x, c, y: ([y],), "KRVNloaddirs_witharraysizes: column 3 is continuous"),
    ("addGenCons", lambda x, c, y: ([7], [x[0]], [0], [x[1]], [0], []),
     "KRVNaddgencons64_witharraysizes: type 7 of general constraint 0 is not one of 0-4"),
    ("getObjN", lambda x, c, y: (5,), None),
    ("addPwlCons", lambda x, c, y: ([x[0], x[1]], [y, y], [0, 3], [0, 1], [0, 1]),
     "KRVNaddpwlcons64_witharraysizes: 'start' offsets are not non-decreasing within [0,2] "
     "at item 0"),
    ("addGenCons", lambda x, c, y: ([0, 0], [y, y], [1, 0], [x[0], x[1]], [0, 0], []),
     "KRVNaddgencons64_witharraysizes: 'colstart' offsets are not non-decreasing within "
     "[0,2] at item 0"),
    ("delPwlCons", lambda x, c, y: ([0],), None),
]


@pytest.mark.parametrize("method, args, text", LIBRARY,
                         ids=[f"{m}-{i}" for i, (m, _, _) in enumerate(LIBRARY)])
def test_library_refusals_are_solver_errors(three, method, args, text):
    prob, xs, c = three
    y = prob.addVariable()
    with pytest.raises(korvex.SolverError) as info:
        getattr(prob, method)(*args(xs, c, y))
    assert str(info.value).startswith("KRVN")
    if text:
        assert str(info.value) == text


def test_options_and_set_entity_pass_through(three):
    prob, xs, c = three
    prob.addSOS([xs[0], xs[1]], [1, 2])
    prob.loadDirs(np.array([-1, xs[2].index], dtype=np.int64), priority=range(2))
    assert prob.getDirs()[:2] == ([-1, 2], [0, 1])
    prob.setObjective(xs[0] + xs[1] + xs[2], sense=korvex.maximize)
    prob.optimize()
    solution = prob.getSolution(xs)
    prob.fixMIPEntities(True)  # a bool is an integer: options 1 fixes the integer columns
    assert [(x.lb, x.ub) for x in xs] == [(v, v) for v in solution]
