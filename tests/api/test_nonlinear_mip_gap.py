"""The gap a MIP search may leave (miprelstop, mipabsstop) in the nonlinear branch-and-bound
whose nodes are convex problems, and the gap-notification events (gapnotify) of every MIP
route. A loose gap ends the search sooner, at a point within the gap of the optimum, with a
bound and a gap that hold; each gapnotify call shows, through the attributes, an incumbent and
a bound that reach the target in force. Truth: every integer point, the continuous part of each
solved by SciPy's linprog (SciPy's milp for a linear knapsack)."""
import functools
import itertools

import numpy as np
import pytest
from scipy.optimize import linprog

import korvex as kx
from tests.api.mip_cases import binary_knapsack, scipy_optimum

COMPLETED = kx.enums.SolveStatus.COMPLETED
TOL = 1e-6
SEMI_LIMIT = 1.5  # the semi-continuous column: 0 or in [1.5, 3]


# ---------------------------------------------------------------------------------------------
# Integer x in [0, 3]^n and continuous y in [0, 3]^2 (y1 semi-continuous in some cases, which
# sends the nodes to SLP solves instead of the outer approximation);
#   a.x + q.y <= cap,  (x - m)' E (x - m) <= r2 (E positive definite);
# maximise c.x + e.y, or minimise its negative.

def ellipsoid_data(n, seed):
    rng = np.random.default_rng(seed)
    B = rng.normal(0, 1, (n, n))
    a = rng.uniform(1, 10, n)
    return dict(n=n, c=rng.uniform(1, 10, n), a=a, m=rng.uniform(0, 3, n),
                E=0.5 * np.eye(n) + B.T @ B / (2 * n), r2=1.2 * n, e=rng.uniform(1, 4, 2),
                q=rng.uniform(1, 3, 2), cap=0.4 * 3 * a.sum())


@functools.lru_cache(maxsize=None)
def ellipsoid_truth(n, seed, semi):
    """The greatest c.x + e.y: every integer point inside the ellipsoid, y by linprog (for a
    semi-continuous y1 once at 0 and once in [1.5, 3]). The points go by decreasing upper
    bound c.x + min(3 (e0 + e1), room max(e / q)), room = cap - a.x, until none can beat the
    best value found."""
    d = ellipsoid_data(n, seed)
    pts = np.array(list(itertools.product(range(4), repeat=n)), dtype=float)
    dev = pts - d["m"]
    pts = pts[np.einsum("ij,jk,ik->i", dev, d["E"], dev) <= d["r2"] + 1e-9]
    rooms = d["cap"] - pts @ d["a"]
    upper = pts @ d["c"] + np.minimum(3 * d["e"].sum(), rooms * (d["e"] / d["q"]).max())
    boxes = [[(0, 3), (0, 0)], [(0, 3), (SEMI_LIMIT, 3)]] if semi else [[(0, 3), (0, 3)]]
    best = -np.inf
    for k in np.argsort(-upper):
        x, room = pts[k], rooms[k]
        if upper[k] <= best:
            break
        for box in boxes:
            r = linprog(-d["e"], A_ub=[d["q"]], b_ub=[room], bounds=box, method="highs")
            if r.status == 0:
                best = max(best, d["c"] @ x - r.fun)
    return best


def ellipsoid_problem(n, seed, semi, sense):
    d = ellipsoid_data(n, seed)
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=0, ub=3, vartype=kx.integer) for _ in range(n)]
    y = [p.addVariable(lb=0, ub=3),
         p.addVariable(lb=0, ub=3, threshold=SEMI_LIMIT, vartype=kx.semicontinuous) if semi
         else p.addVariable(lb=0, ub=3)]
    p.addConstraint(kx.Sum(float(d["a"][j]) * x[j] for j in range(n))
                    + kx.Sum(float(d["q"][k]) * y[k] for k in range(2)) <= d["cap"])
    E, m = d["E"], d["m"]
    p.addConstraint(kx.Sum(float(E[i, j]) * (x[i] - float(m[i])) * (x[j] - float(m[j]))
                           for i in range(n) for j in range(n)) <= d["r2"])
    gain = (kx.Sum(float(d["c"][j]) * x[j] for j in range(n))
            + kx.Sum(float(d["e"][k]) * y[k] for k in range(2)))
    p.setObjective(gain if sense == "max" else -gain,
                   sense=kx.maximize if sense == "max" else kx.minimize)

    def value_of_feasible_point():
        """The objective at the solution, once the point is checked against every row."""
        xv, yv = np.array(p.getSolution(x)), np.array(p.getSolution(y))
        assert np.allclose(xv, np.round(xv), atol=1e-6)
        assert np.all(xv >= -TOL) and np.all(xv <= 3 + TOL)
        assert np.all(yv >= -TOL) and np.all(yv <= 3 + TOL)
        if semi:
            assert yv[1] <= TOL or yv[1] >= SEMI_LIMIT - TOL
        assert d["a"] @ xv + d["q"] @ yv <= d["cap"] + TOL
        assert (xv - m) @ E @ (xv - m) <= d["r2"] + TOL
        v = d["c"] @ xv + d["e"] @ yv
        return v if sense == "max" else -v
    return p, value_of_feasible_point


# the model (columns, seed, semi-continuous y1, sense) and the gap controls
GAP_CASES = {
    "relative gap, outer approximation": ((6, 1, False, "max"), 0.05, 0.0),
    "relative gap, minimised": ((5, 3, False, "min"), 0.05, 0.0),
    "absolute gap": ((5, 3, False, "max"), 0.0, 3.0),
    "relative gap, SLP nodes": ((5, 2, True, "max"), 0.05, 0.0),
    "absolute gap, SLP nodes": ((4, 1, True, "max"), 0.0, 3.0),
}


@pytest.mark.parametrize("model, relstop, absstop", GAP_CASES.values(), ids=GAP_CASES)
def test_a_loose_gap_ends_the_search_within_it(model, relstop, absstop):
    """With the gap closed the search ends at the enumerated optimum; with a loose one it
    takes fewer nodes and ends at a point within the gap of the optimum, its bound still a
    bound of the optimum and its gap within the one allowed."""
    n, seed, semi, sense = model
    sign = 1 if sense == "min" else -1  # sign * objective is minimised
    truth = sign * -ellipsoid_truth(n, seed, semi)

    exact, value = ellipsoid_problem(*model)
    exact.controls.miprelstop = 0
    exact.controls.mipabsstop = 0
    assert exact.optimize()[0] == COMPLETED
    assert value() == pytest.approx(truth, abs=TOL)
    assert exact.attributes.bestbound == pytest.approx(truth, abs=TOL)

    p, value = ellipsoid_problem(*model)
    p.controls.miprelstop = relstop
    p.controls.mipabsstop = absstop
    assert p.optimize()[0] == COMPLETED
    a = p.attributes
    obj, bound = value(), a.bestbound
    assert a.mipobjval == pytest.approx(obj, abs=TOL)
    assert sign * obj >= sign * truth - TOL
    assert sign * bound <= sign * truth + TOL
    allowed = max(absstop, relstop * abs(obj))
    assert abs(obj - bound) <= allowed + TOL
    assert abs(obj - truth) <= allowed + TOL
    assert a.mipgap == pytest.approx(abs(obj - bound) / abs(obj), abs=1e-9)
    assert a.nodes < exact.attributes.nodes


# ---------------------------------------------------------------------------------------------
# gapnotify: the callback is called when a target is reached; the targets it gets are the
# controls in force, the targets it returns become the controls. Each callback here returns a
# stricter target of its kind, so that it is called again as the search goes on.

def knapsack_problem():
    """A linear knapsack with three rows over 40 binaries; its optimum by SciPy's milp."""
    p, _, c, w = binary_knapsack(40)
    return p, scipy_optimum(c, w, -np.inf, w.sum(1) // 3, 0, 1, True, sense=-1)


def nonlinear(n, seed, semi):
    def make():
        p, _ = ellipsoid_problem(n, seed, semi, "max")
        return p, ellipsoid_truth(n, seed, semi)
    return make


def own_search():
    p, truth = knapsack_problem()
    p.addOptnodeCallback(lambda prob, data: 0)  # a node callback: our own search
    return p, truth


ROUTES = {
    "nonlinear, outer approximation": nonlinear(6, 1, False),
    "nonlinear, SLP nodes": nonlinear(5, 2, True),
    "backend's MIP solver": knapsack_problem,
    "own search": own_search,
}

# target: (control, its slot in the callback's answer, first value as a share of the
# optimum's size, whether a call's incumbent obj and bound reach target t (maximising), the
# stricter target the callback returns)
TARGETS = {
    "relative gap": ("miprelgapnotify", 0, 0.5,
                     lambda obj, bound, t: abs(bound - obj) / abs(obj) <= t,
                     lambda obj, bound: abs(bound - obj) / abs(obj) / 2),
    "absolute gap": ("mipabsgapnotify", 1, 0.2, lambda obj, bound, t: abs(bound - obj) <= t,
                     lambda obj, bound: abs(bound - obj) / 2),
    "objective": ("mipabsgapnotifyobj", 2, 0.5, lambda obj, bound, t: obj > t,
                  lambda obj, bound: obj),
    "bound": ("mipabsgapnotifybound", 3, 1.5, lambda obj, bound, t: bound < t,
              lambda obj, bound: bound),
}


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize("route", ROUTES)
def test_gapnotify_shows_an_incumbent_and_bound_that_reach_the_target(route, target):
    """Maximisations searched to the optimum: gapnotify is called, each call reads the target
    in force and an incumbent and a bound (attributes) of the optimum that reach it, and the
    last target written stays the control."""
    p, truth = ROUTES[route]()
    p.controls.miprelstop = 0
    control, slot, share, reaches, stricter = TARGETS[target]
    first = share if control == "miprelgapnotify" else share * abs(truth)
    setattr(p.controls, control, first)
    calls, written = [], []

    def gapnotify(prob, data):
        a = prob.attributes
        obj, bound = a.mipobjval, a.bestbound
        calls.append((obj, bound, getattr(prob.controls, control)))
        answer = [None] * 4
        answer[slot] = stricter(obj, bound)
        written.append(answer[slot])
        return tuple(answer)
    p.addGapNotifyCallback(gapnotify)
    assert p.optimize()[0] == COMPLETED
    assert p.attributes.objval == pytest.approx(truth, abs=TOL)
    assert calls
    # the first call with the control's value, each later one with the target written before
    assert [t for _, _, t in calls] == pytest.approx([first] + written[:-1])
    for obj, bound, t in calls:
        assert obj <= truth + TOL and bound >= truth - TOL  # a point and a bound of the optimum
        assert reaches(obj, bound, t)
    assert getattr(p.controls, control) == pytest.approx(written[-1])
