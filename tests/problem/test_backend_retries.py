"""A problem the backend fails on is solved again other ways, and the answer of a retry is
taken only when it holds on the problem's own data.

3015.mps.gz is from HiGHS's test instances (check/instances; HiGHS is MIT-licensed, Copyright
(c) HiGHS): a MIP with 78 semi-continuous columns whose first run ends at a point off two
semi-continuous domains, which the backend reports as a failure."""
import gzip
import pathlib

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp
from scipy.sparse import csr_matrix, hstack, identity, vstack

import korvex
from korvex.enums import SolStatus, SolveStatus
from tests.problem.mps_text import read_mps

DATA = pathlib.Path(__file__).parents[1] / "data"


def scipy_optimum(d):
    """The optimum by SciPy, each semi-continuous column x in {0} u [l, u] written with a
    binary z as l z <= x <= u z."""
    sc = np.flatnonzero(d["kind"] == "S")
    n, k = len(d["c"]), len(sc)
    pick = csr_matrix((np.ones(k), (np.arange(k), sc)), shape=(k, n))
    A = csr_matrix(d["A"])
    rows = vstack([hstack([A, csr_matrix((A.shape[0], k))]),
                   hstack([pick, -identity(k).multiply(d["lb"][sc])]),    # x - l z >= 0
                   hstack([pick, -identity(k).multiply(d["ub"][sc])])])   # x - u z <= 0
    lo = np.concatenate([d["rlo"], np.zeros(k), np.full(k, -np.inf)])
    up = np.concatenate([d["rup"], np.full(k, np.inf), np.zeros(k)])
    lb = d["lb"].copy()
    lb[sc] = 0.0
    res = milp(np.concatenate([d["sense"] * d["c"], np.zeros(k)]),
               constraints=LinearConstraint(rows, lo, up),
               bounds=Bounds(np.concatenate([lb, np.zeros(k)]),
                             np.concatenate([d["ub"], np.ones(k)])),
               integrality=np.concatenate([(d["kind"] == "I").astype(int), np.ones(k, int)]),
               options={"mip_rel_gap": 1e-9})
    assert res.status == 0, res.message
    return d["sense"] * res.fun


@pytest.mark.slow
def test_mip_the_backend_fails_on_is_solved_to_its_optimum(tmp_path):
    d = read_mps(DATA / "3015.mps.gz")
    assert (d["kind"] == "S").sum() == 78
    path = tmp_path / "3015.mps"
    path.write_bytes(gzip.decompress((DATA / "3015.mps.gz").read_bytes()))
    p = korvex.problem()
    p.setOutputEnabled(False)
    p.readProb(str(path))
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(scipy_optimum(d), rel=1e-6)
    # The point holds on the file's data: bounds, integrality, semi-continuity and rows.
    x = np.asarray(p.getSolution(), float)
    tol = 1e-6
    sc, integer = d["kind"] == "S", d["kind"] == "I"
    off = sc & (np.abs(x) <= tol)
    assert np.all((x >= d["lb"] - tol) | off) and np.all(x <= d["ub"] + tol)
    assert np.all(np.abs(x[integer] - np.round(x[integer])) <= tol)
    act = d["A"] @ x
    assert np.all(act >= d["rlo"] - tol * np.maximum(1, np.abs(d["rlo"])))
    assert np.all(act <= d["rup"] + tol * np.maximum(1, np.abs(d["rup"])))
    assert d["c"] @ x == pytest.approx(p.attributes.objval, rel=1e-9)
