"""Indicator rows on the optimizer's own branch-and-cut (where any node callback sends a MIP):
small random models, each solved by the plain route and with one empty node callback of every
kind, must end proved optimal at the optimum SciPy's milp finds for the big-M form of the same
model (each indicator row relaxed by the most its left-hand side can exceed its right-hand side
over the column bounds whenever its binary leaves it off)."""
import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx

COMPLETED, OPTIMAL = kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL


def indicator_model(seed):
    """max c.x over 5 general columns (continuous and integer, bounds [0, u]) and 3 binaries,
    three rows A x <= b, and two rows G x <= h each enforced when its binary is at the value
    its complement names (1: the binary at 1, -1: at 0). The arrays, for both solvers."""
    rng = np.random.default_rng(seed)
    general, binaries = 5, 3
    ub = np.r_[rng.integers(3, 20, general), np.ones(binaries)].astype(float)
    integer = np.r_[np.arange(general) % 2, np.ones(binaries)].astype(bool)
    a = np.c_[rng.integers(1, 10, (3, general)), np.zeros((3, binaries))]
    b = rng.integers(20, 80, 3).astype(float)
    g = np.c_[rng.integers(1, 6, (2, general)), np.zeros((2, binaries))]
    h = rng.integers(5, 30, 2).astype(float)
    complement = np.where(rng.random(2) < 0.5, 1, -1)
    c = rng.integers(1, 20, general + binaries).astype(float)
    return dict(c=c, ub=ub, integer=integer, general=general, a=a, b=b, g=g, h=h, complement=complement,
                binary=general + np.arange(2))


def milp_optimum(m):
    """SciPy's optimum of the big-M form: g_k x - h_k <= M_k (1 - z_k), z_k the binary's
    enforcing value (b for complement 1, 1 - b for -1), M_k = max(g_k x) - h_k over the box."""
    n = len(m["c"])
    big_m = m["g"] @ m["ub"] - m["h"]
    rows = [LinearConstraint(m["a"], -np.inf, m["b"])]
    for k in range(len(m["h"])):
        row = m["g"][k].copy()
        col = m["binary"][k]
        if m["complement"][k] == 1:      # row + M b <= h + M
            row[col] += big_m[k]
            rows.append(LinearConstraint(row, -np.inf, m["h"][k] + big_m[k]))
        else:                            # row - M b <= h
            row[col] -= big_m[k]
            rows.append(LinearConstraint(row, -np.inf, m["h"][k]))
    res = milp(-m["c"], constraints=rows, bounds=Bounds(np.zeros(n), m["ub"]),
               integrality=m["integer"].astype(int), options={"mip_rel_gap": 1e-9})
    assert res.status == 0, res.message
    return -res.fun


def korvex_model(m, threads=1):
    p = kx.problem()
    p.setOutputEnabled(False)
    p.controls.threads = threads
    x = [p.addVariable(ub=u, vartype=(kx.binary if j >= m["general"] else
                                      kx.integer if i else kx.continuous))
         for j, (u, i) in enumerate(zip(m["ub"], m["integer"]))]
    for row, rhs in zip(m["a"], m["b"]):
        p.addConstraint(kx.Sum(float(v) * x[j] for j, v in enumerate(row) if v) <= float(rhs))
    rows = [p.addConstraint(kx.Sum(float(v) * x[j] for j, v in enumerate(row) if v) <= float(rhs))
            for row, rhs in zip(m["g"], m["h"])]
    p.setIndicators(rows, [x[j] for j in m["binary"]], [int(c) for c in m["complement"]])
    p.setObjective(kx.Sum(float(v) * x[j] for j, v in enumerate(m["c"])), sense=kx.maximize)
    return p


# Each node callback kind left empty: the registration, and what the callback returns.
KINDS = {
    "optnode": ("addOptnodeCallback", None), "prenode": ("addPrenodeCallback", None),
    "infnode": ("addInfnodeCallback", None), "nodecutoff": ("addNodecutoffCallback", None),
    "preintsol": ("addPreIntsolCallback", None), "newnode": ("addNewnodeCallback", None),
    "chgbranchobject": ("addChangeBranchObjectCallback", None),
    "nodelpsolved": ("addNodeLPSolvedCallback", None), "cutround": ("addCutRoundCallback", 0),
    "cutlog": ("addCutlogCallback", 0), "computerestart": ("addComputeRestartCallback", None),
    "mipthread": ("addMipThreadCallback", None),
}

# Of these, all but 0 and 1 once ended unproved with a node callback (bound up to 12 % away,
# or the incumbent below the optimum).
SEEDS = [0, 1, 2, 5, 17, 74, 87, 89, 99, 100, 114, 162]


@pytest.fixture(scope="module")
def truths():
    return {seed: milp_optimum(indicator_model(seed)) for seed in SEEDS}


def assert_proved(p, optimum):
    assert p.optimize() == (COMPLETED, OPTIMAL)
    tol = 1e-6 * max(1.0, abs(optimum)) + 1e-4   # the row tolerance times the costs
    assert p.attributes.objval == pytest.approx(optimum, abs=tol)
    # proved within the default relative gap (miprelstop 1e-4)
    assert optimum - tol <= p.attributes.bestbound <= optimum * (1 + 1e-4) + tol


@pytest.mark.parametrize("seed", SEEDS)
def test_the_plain_route_proves_the_big_m_optimum(seed, truths):
    assert_proved(korvex_model(indicator_model(seed)), truths[seed])


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("seed", SEEDS)
def test_every_node_callback_kind_proves_the_optimum(seed, kind, truths):
    p = korvex_model(indicator_model(seed))
    add, answer = KINDS[kind]
    getattr(p, add)(lambda prob, data, *rest: answer)
    assert_proved(p, truths[seed])


@pytest.mark.parametrize("seed", SEEDS)
def test_four_workers_prove_the_optimum(seed, truths):
    p = korvex_model(indicator_model(seed), threads=4)
    p.addOptnodeCallback(lambda prob, data: None)
    assert_proved(p, truths[seed])
