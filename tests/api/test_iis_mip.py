"""The IIS of a MIP through the problem methods, as a user meets it: the set must be
irreducible for the MIP itself (checked by enumerating the integer points), integrality
items come with iisops 16."""
import itertools

import numpy as np
import pytest

from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx
from korvex.enums import IISOps

# binaries x0, x1, x3 and x2 integer in [0, 8]
A = np.array([[8, 4, -8, 0], [-6, 0, -1, -8], [-1, 0, 5, -3], [-3, 6, 0, -7], [2, 2, 0, 2]],
             dtype=float)
SENSES = ["<=", "==", ">=", "<=", "=="]
RHS = [-7, -10, 7, 4, 5]
UB = [1, 1, 8, 1]


def build():
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=kx.binary) for _ in range(2)]
    x.append(p.addVariable(lb=0, ub=8, vartype=kx.integer))
    x.append(p.addVariable(vartype=kx.binary))
    for row, sense, rhs in zip(A, SENSES, RHS):
        body = kx.Sum(float(a) * v for a, v in zip(row, x) if a)
        p.addConstraint({"<=": body <= rhs, "==": body == rhs, ">=": body >= rhs}[sense])
    return p


def has_integer_point(rows):
    points = np.array(list(itertools.product(*[range(u + 1) for u in UB])), dtype=float)
    ok = np.ones(len(points), dtype=bool)
    for i in rows:
        act = points @ A[i]
        ok &= {"<=": act <= RHS[i] + 1e-9, ">=": act >= RHS[i] - 1e-9,
               "==": np.abs(act - RHS[i]) <= 1e-9}[SENSES[i]]
    return bool(ok.any())


def feasible(rows, integral):
    """SciPy: has the subsystem of `rows`, with every bound and the integrality of the
    columns in `integral`, a point?"""
    cons = [LinearConstraint(A[[i]], RHS[i] if SENSES[i] != "<=" else -np.inf,
                             RHS[i] if SENSES[i] != ">=" else np.inf) for i in rows]
    integrality = np.isin(np.arange(4), list(integral)).astype(int)
    res = milp(np.zeros(4), constraints=cons or None, integrality=integrality,
               bounds=Bounds(0, UB))
    assert res.status in (0, 2)
    return res.status == 0


def test_first_iis_of_the_mip_is_irreducible_for_the_mip():
    p = build()
    assert p.firstIIS(1) == 0
    rowind, colind, contype, bndtype, *_ = p.getIISData(1)
    assert rowind == [4] and colind == [] and contype == ["E"]
    assert not has_integer_point(rowind)
    for i in rowind:
        assert has_integer_point([r for r in rowind if r != i])
    assert p.IISStatus()[0] == 1


def test_integrality_items_by_iisops():
    p = build()
    p.controls.iisops = IISOps.ROWS | IISOps.INTEGRALITY
    assert p.controls.iisops == 18
    assert p.firstIIS(1) == 0
    rowind, colind, contype, bndtype, *_ = p.getIISData(1)
    assert set(bndtype) <= {"I"}
    rows, integral = set(rowind), set(colind)
    assert not feasible(rows, integral)
    for i in rows:
        assert feasible(rows - {i}, integral), i
    for j in integral:
        assert feasible(rows, integral - {j}), j


def test_iisops_refuses_bits_it_does_not_define():
    p = build()
    with pytest.raises(kx.SolverError, match="iisops"):
        p.controls.iisops = 8


def test_integrality_under_its_former_value_4():
    """iisops 4 (the integrality value of earlier releases) finds the same set as 16."""
    found = []
    for ops in (kx.enums.IISOps.ROWS | 4, kx.enums.IISOps.ROWS | kx.enums.IISOps.INTEGRALITY):
        p = build()
        p.controls.iisops = ops
        assert p.firstIIS(1) == 0
        rowind, colind, contype, bndtype, *_ = p.getIISData(1)
        found.append((sorted(rowind), sorted(colind), sorted(bndtype)))
    assert found[0] == found[1]
