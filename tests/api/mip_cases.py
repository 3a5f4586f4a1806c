"""What the tests of the own branch-and-cut share: the MIP files of tests/data/mip/ read into a
quiet problem with their published optima, SciPy's optimum of a MIP given by its arrays, a
check of a point against a model's own data (bounds, rows, integrality), all independent of
the code under test, and the check that a search proves a file's published optimum."""
import gzip
import itertools
import math
import pathlib

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx
from tests.problem.mps_text import read_mps

DATA = pathlib.Path(__file__).parents[1] / "data" / "mip"

# The published optima of the MIPs of data/mip/ (all minimisations).
OPTIMA = {"p01": 263.0, "issue-2095": 3.0, "issue-2173": -26770.8075488525, "egout": 568.1007,
          "flugpl": 1201500.0, "gt2": 21166.0, "sp150x300d": 69.0}
GAP = 1e-4  # the default relative gap at which a search may stop
PROVED = (kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL)


def read_case(tmp_path, name):
    """A quiet problem read from data/mip/<name>.mps.gz (unpacked into tmp_path first)."""
    path = tmp_path / f"{name}.mps"
    path.write_bytes(gzip.decompress((DATA / f"{name}.mps.gz").read_bytes()))
    p = kx.problem()
    p.setOutputEnabled(False)
    p.readProb(str(path))
    return p


def scipy_optimum(c, a, lo, hi, lb, ub, integer, sense=1):
    """SciPy's optimum of sense * min sense * c.x, lo <= a x <= hi, lb <= x <= ub, x_j integer
    where integer[j] (sense -1: a maximisation), proved to a relative gap of 1e-9."""
    c = np.asarray(c, float)
    res = milp(sense * c, constraints=LinearConstraint(a, lo, hi), bounds=Bounds(lb, ub),
               integrality=np.broadcast_to(np.asarray(integer, int), c.shape),
               options={"mip_rel_gap": 1e-9})
    assert res.status == 0, res.message
    return sense * res.fun


def binary_knapsack(n, seed=0):
    """Maximise c.x over n binaries under three rows w x <= sum(w) // 3 (random integers):
    a quiet problem, its columns, c and w."""
    rng = np.random.default_rng(seed)
    w = rng.integers(10, 100, (3, n))
    c = rng.integers(10, 100, n).astype(float)
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=kx.binary) for _ in range(n)]
    for row in w:
        p.addConstraint(kx.Sum(int(a) * xj for a, xj in zip(row, x)) <= int(row.sum() // 3))
    p.setObjective(kx.Sum(float(cj) * xj for cj, xj in zip(c, x)), sense=kx.maximize)
    return p, x, c, w


def nonlinear_mip():
    """Three integer columns in 0..10 under an exponential and a quadratic row (the nonlinear
    branch-and-bound), its columns, costs and optimum by enumeration."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=kx.integer, ub=10) for _ in range(3)]
    p.addConstraint(kx.exp(x[0] / 10) + x[1] * x[1] / 20 + x[2] <= 6.3)
    p.addConstraint(x[0] + 2 * x[1] + 3 * x[2] <= 17.5)
    p.setObjective(3 * x[0] + 2 * x[1] + 4 * x[2], sense=kx.maximize)
    c = np.array([3.0, 2.0, 4.0])
    optimum = max(c @ z for z in itertools.product(range(11), repeat=3)
                  if math.exp(z[0] / 10) + z[1] ** 2 / 20 + z[2] <= 6.3
                  and z[0] + 2 * z[1] + 3 * z[2] <= 17.5)
    return p, x, c, optimum


def scipy_optimum_of(d):
    """scipy_optimum of a model read by tests.problem.mps_text.read_mps."""
    return scipy_optimum(d["c"], d["A"], d["rlo"], d["rup"], d["lb"], d["ub"], d["kind"] == "I",
                         d["sense"])


def point_holds(d, x, tol=1e-6, int_tol=1e-6):
    """x satisfies the bounds, rows (tolerance relative to each side) and integrality of d (the
    arrays of read_mps: lb, ub, A, rlo, rup, kind)."""
    integer = d["kind"] == "I"
    act = d["A"] @ x
    return bool(np.all(x >= d["lb"] - tol) and np.all(x <= d["ub"] + tol)
                and np.all(np.abs(x[integer] - np.round(x[integer])) <= int_tol)
                and np.all(act >= d["rlo"] - tol * np.maximum(1, np.abs(d["rlo"])))
                and np.all(act <= d["rup"] + tol * np.maximum(1, np.abs(d["rup"]))))


def assert_proves_the_case(p, name):
    """Solves p, the file data/mip/<name> (with whatever callbacks and controls the caller set):
    the search proves the published optimum within the default gap, its bound stays on its side
    of the optimum, and its point satisfies the file's own data at the reported objective."""
    optimum = OPTIMA[name]
    assert p.optimize() == PROVED
    a = p.attributes
    assert a.objval == pytest.approx(optimum, rel=GAP)
    assert a.bestbound <= optimum + 1e-6 * max(1, abs(optimum))
    assert a.objval - a.bestbound <= GAP * abs(a.objval) + 1e-6
    d = read_mps(DATA / f"{name}.mps.gz")
    x = np.asarray(p.getSolution(), float)
    assert point_holds(d, x)
    assert d["c"] @ x == pytest.approx(a.objval, rel=1e-9, abs=1e-9)
