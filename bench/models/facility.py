"""Facility location (the JuMP / PyOptInterface benchmark): customers on a (G+1) x (G+1) grid,
F = G facilities placed in the unit square, each customer assigned to one facility (binary z),
d the largest customer-to-facility distance, minimised. The distance cone
s >= ||(r1, r2)|| is linearised for HiGHS by the four rows s >= +-r1, s >= +-r2.

Variables y[f,k] in [0, 1], s[i,j,f] >= 0, z[i,j,f] binary, r[i,j,f,k] free, d free.
Rows: sum_f z[i,j,f] = 1; s - d - M (1 - z) = 0; r[.,k] + y[f,k] = (i or j) / G; the four
linear rows. 16 nonzeros per (i, j, f)."""
from itertools import product

import numpy as np

from . import raw_highs as rh

M = 2 * 1.414
QUICK, FULL = 20, 100

RAW_ARRAYS = True


def nonzeros(g):
    return 16 * (g + 1) ** 2 * g


def _sites(g):
    """(i, j, f) for every customer and facility."""
    return product(range(g + 1), range(g + 1), range(g))


def _site_rows(g, i, j, f, y, s, z, r, d):
    """The seven rows of customer (i, j) and facility f, made with the peer's own operators."""
    sv, r1, r2 = s[i, j, f], r[i, j, f, 0], r[i, j, f, 1]
    return (sv - d - M * (1 - z[i, j, f]) == 0, r1 - i / g + y[f, 0] == 0,
            r2 - j / g + y[f, 1] == 0, sv - r1 >= 0, sv + r1 >= 0, sv - r2 >= 0, sv + r2 >= 0)


def korvex(g):
    import korvex as kx
    f_ = g
    p = kx.problem()
    y = p.addVariables(f_, 2, name="y", lb=0, ub=1)
    s = p.addVariables(g + 1, g + 1, f_, name="s", lb=0)
    z = p.addVariables(g + 1, g + 1, f_, name="z", vartype=kx.binary)
    r = p.addVariables(g + 1, g + 1, f_, 2, name="r", lb=-kx.infinity)
    d = p.addVariable(name="d", lb=-kx.infinity)
    p.setObjective(d)
    for i in range(g + 1):
        for j in range(g + 1):
            p.addConstraint(kx.Sum(z[i, j, :]) == 1)
    for i, j, f in _sites(g):
        p.addConstraint(*_site_rows(g, i, j, f, y, s, z, r, d))
    return p


def korvex_np(g):
    """The same model from arrays of variables with NumPy's element-wise operators."""
    import korvex as kx
    f_ = g
    p = kx.problem()
    y = p.addVariables(f_, 2, name="y", lb=0, ub=1)
    s = p.addVariables(g + 1, g + 1, f_, name="s", lb=0)
    z = p.addVariables(g + 1, g + 1, f_, name="z", vartype=kx.binary)
    r = p.addVariables(g + 1, g + 1, f_, 2, name="r", lb=-kx.infinity)
    d = p.addVariable(name="d", lb=-kx.infinity)
    p.setObjective(d)
    p.addConstraint(z.sum(axis=2) == 1)
    at = np.arange(g + 1) / g
    r1, r2 = r[..., 0], r[..., 1]
    p.addConstraint(s - d - M * (1 - z) == 0, r1 - at[:, None, None] + y[:, 0] == 0,
                    r2 - at[None, :, None] + y[:, 1] == 0)
    p.addConstraint(s - r1 >= 0, s + r1 >= 0, s - r2 >= 0, s + r2 >= 0)
    return p


def raw(g):
    n = g + 1
    f_ = g
    t = np.arange(n * n * f_)
    i, rem = np.divmod(t, n * f_)
    j, f = np.divmod(rem, f_)
    ys = 0                       # y[f,k] = 2f + k
    ss = 2 * f_                  # s[t]
    zs = ss + len(t)             # z[t]
    rs = zs + len(t)             # r[t,k] = rs + 2t + k
    dcol = rs + 2 * len(t)
    ncol = dcol + 1
    # rows: assignments, then per t (in the order the operator peers add them): the big-M
    # row, two position rows, four cone rows
    a_rows = (i * n + j)
    b0 = n * n
    big = b0 + 7 * t
    pos0, pos1 = big + 1, big + 2
    cone = big + 3
    one, sv, zv, r0, r1 = np.ones(len(t)), ss + t, zs + t, rs + 2 * t, rs + 2 * t + 1
    rows = np.concatenate([a_rows, big, big, big, pos0, pos0, pos1, pos1,
                           cone, cone, cone + 1, cone + 1, cone + 2, cone + 2, cone + 3, cone + 3])
    cols = np.concatenate([zv, sv, np.full(len(t), dcol), zv, r0, ys + 2 * f, r1, ys + 2 * f + 1,
                           sv, r0, sv, r0, sv, r1, sv, r1])
    vals = np.concatenate([one, one, -one, M * one, one, one, one, one,
                           one, -one, one, one, one, -one, one, one])
    nrow = b0 + 7 * len(t)
    start, index, value = rh.csr(rows, cols, vals, nrow)
    zero = np.zeros(len(t))
    site_lower = np.column_stack([M + zero, i / g, j / g, zero, zero, zero, zero])
    site_upper = site_lower.copy()
    site_upper[:, 3:] = np.inf
    row_lower = np.concatenate([np.ones(n * n), site_lower.ravel()])
    row_upper = np.concatenate([np.ones(n * n), site_upper.ravel()])
    inf = np.full(ncol, np.inf)
    lower = np.concatenate([np.zeros(2 * f_ + 2 * len(t)), np.full(2 * len(t) + 1, -np.inf)])
    upper = inf.copy()
    upper[:2 * f_] = 1
    upper[zs:rs] = 1
    integrality = np.zeros(ncol, dtype=np.int32)
    integrality[zs:rs] = 1
    cost = np.zeros(ncol)
    cost[dcol] = 1
    return rh.Arrays(cost, lower, upper, row_lower, row_upper, start, index, value, integrality)


def poi(g):
    import pyoptinterface as poi_
    from pyoptinterface import highs
    f_ = g
    m = highs.Model()
    y = m.add_variables(range(f_), range(2), lb=0.0, ub=1.0)
    s = m.add_variables(range(g + 1), range(g + 1), range(f_), lb=0.0)
    z = m.add_variables(range(g + 1), range(g + 1), range(f_), domain=poi_.VariableDomain.Binary)
    r = m.add_variables(range(g + 1), range(g + 1), range(f_), range(2))
    d = m.add_variable()
    m.set_objective(d * 1.0)
    eq, ge = poi_.ConstraintSense.Equal, poi_.ConstraintSense.GreaterEqual
    for i in range(g + 1):
        for j in range(g + 1):
            m.add_linear_constraint(poi_.quicksum(z[i, j, f] for f in range(f_)), eq, 1.0)
    for i in range(g + 1):
        for j in range(g + 1):
            for f in range(f_):
                sv, r1, r2 = s[i, j, f], r[i, j, f, 0], r[i, j, f, 1]
                m.add_linear_constraint(sv - d - M * (1 - z[i, j, f]), eq, 0.0)
                m.add_linear_constraint(r1 - i / g + y[f, 0], eq, 0.0)
                m.add_linear_constraint(r2 - j / g + y[f, 1], eq, 0.0)
                m.add_linear_constraint(sv - r1, ge, 0.0)
                m.add_linear_constraint(sv + r1, ge, 0.0)
                m.add_linear_constraint(sv - r2, ge, 0.0)
                m.add_linear_constraint(sv + r2, ge, 0.0)
    return m


def highspy(g):
    import highspy as hp
    f_ = g
    h = hp.Highs()
    h.silent()
    inf = hp.kHighsInf
    y = h.addVariables(f_, 2, lb=0, ub=1)
    s = h.addVariables(g + 1, g + 1, f_, lb=0)
    z = h.addBinaries(g + 1, g + 1, f_)
    r = h.addVariables(g + 1, g + 1, f_, 2, lb=-inf)
    d = h.addVariable(lb=-inf)
    h.setObjective(d)
    for i in range(g + 1):
        for j in range(g + 1):
            h.addConstr(h.qsum(z[i, j, f] for f in range(f_)) == 1)
    for i, j, f in _sites(g):
        for row in _site_rows(g, i, j, f, y, s, z, r, d):
            h.addConstr(row)
    return h


def gurobipy(g):
    import gurobipy as gp
    f_ = g
    m = gp.Model()
    m.Params.OutputFlag = 0
    y = m.addVars(f_, 2, lb=0, ub=1)
    s = m.addVars(g + 1, g + 1, f_, lb=0)
    z = m.addVars(g + 1, g + 1, f_, vtype=gp.GRB.BINARY)
    r = m.addVars(g + 1, g + 1, f_, 2, lb=-gp.GRB.INFINITY)
    d = m.addVar(lb=-gp.GRB.INFINITY)
    m.setObjective(d)
    for i in range(g + 1):
        for j in range(g + 1):
            m.addConstr(z.sum(i, j, "*") == 1)
    for i, j, f in _sites(g):
        for row in _site_rows(g, i, j, f, y, s, z, r, d):
            m.addConstr(row)
    m.update()
    return m


def linopy(g):
    import linopy as lp
    import pandas as pd
    import xarray as xr
    f_ = g
    m = lp.Model()
    ii, jj = pd.RangeIndex(g + 1, name="i"), pd.RangeIndex(g + 1, name="j")
    ff, kk = pd.RangeIndex(f_, name="f"), pd.RangeIndex(2, name="k")
    y = m.add_variables(lower=0, upper=1, coords=[ff, kk], name="y")
    s = m.add_variables(lower=0, coords=[ii, jj, ff], name="s")
    z = m.add_variables(binary=True, coords=[ii, jj, ff], name="z")
    r = m.add_variables(coords=[ii, jj, ff, kk], name="r")
    d = m.add_variables(name="d")
    m.add_objective(1 * d)
    m.add_constraints(z.sum("f") == 1, name="assign")
    m.add_constraints(s - d + M * z == M, name="bigm")
    where = xr.concat([xr.DataArray(np.arange(g + 1) / g, coords=[ii]).broadcast_like(
        xr.DataArray(np.zeros(g + 1), coords=[jj])),
        xr.DataArray(np.arange(g + 1) / g, coords=[jj]).broadcast_like(
        xr.DataArray(np.zeros(g + 1), coords=[ii]))], dim=kk)
    m.add_constraints(r + y == where, name="position")
    m.add_constraints(s - r >= 0, name="cone_lo")
    m.add_constraints(s + r >= 0, name="cone_hi")
    return m
