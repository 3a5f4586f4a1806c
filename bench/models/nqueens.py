"""N-queens as a MIP (the PyOptInterface benchmark): binary x[i,j], one queen per row and per
column, at most one per diagonal and anti-diagonal; 4 N^2 nonzeros."""
import numpy as np

from . import raw_highs as rh

QUICK, FULL = 200, 800

RAW_ARRAYS = True


def nonzeros(n):
    return 4 * n * n


def korvex(n):
    import korvex as kx
    p = kx.problem()
    x = p.addVariables(n, n, vartype=kx.binary)
    for i in range(n):
        p.addConstraint(kx.Sum(x[i, :]) == 1, kx.Sum(x[:, i]) == 1)
    flipx = np.fliplr(x)
    for k in range(-n + 1, n):
        p.addConstraint(kx.Sum(x.diagonal(k)) <= 1, kx.Sum(flipx.diagonal(k)) <= 1)
    p.setObjective(kx.Sum(x), sense=kx.maximize)
    return p


def raw(n):
    i, j = np.divmod(np.arange(n * n), n)
    cols = np.tile(np.arange(n * n), 4)
    rows = np.concatenate([i, n + j, 2 * n + (j - i + n - 1), 4 * n - 1 + (i + j)])
    nrow = 2 * n + 2 * (2 * n - 1)
    start, index, value = rh.csr(rows, cols, np.ones(len(rows)), nrow)
    row_lower = np.concatenate([np.ones(2 * n), np.full(nrow - 2 * n, -np.inf)])
    return rh.Arrays(np.ones(n * n), np.zeros(n * n), np.ones(n * n), row_lower, np.ones(nrow),
                     start, index, value, np.ones(n * n, dtype=np.int32), sense=-1)


def poi(n):
    import pyoptinterface as poi_
    from pyoptinterface import highs
    m = highs.Model()
    x = np.empty((n, n), dtype=object)
    for i in range(n):
        for j in range(n):
            x[i, j] = m.add_variable(domain=poi_.VariableDomain.Binary)
    eq, le = poi_.ConstraintSense.Equal, poi_.ConstraintSense.LessEqual
    for i in range(n):
        m.add_linear_constraint(poi_.quicksum(x[i, :]), eq, 1.0)
        m.add_linear_constraint(poi_.quicksum(x[:, i]), eq, 1.0)
    flipx = np.fliplr(x)
    for k in range(-n + 1, n):
        m.add_linear_constraint(poi_.quicksum(x.diagonal(k)), le, 1.0)
        m.add_linear_constraint(poi_.quicksum(flipx.diagonal(k)), le, 1.0)
    m.set_objective(poi_.quicksum(x.flat), sense=poi_.ObjectiveSense.Maximize)
    return m


def highspy(n):
    import highspy as hp
    h = hp.Highs()
    h.silent()
    x = h.addBinaries(n, n)
    for i in range(n):
        h.addConstr(h.qsum(x[i, :]) == 1)
        h.addConstr(h.qsum(x[:, i]) == 1)
    flipx = np.fliplr(x)
    for k in range(-n + 1, n):
        h.addConstr(h.qsum(x.diagonal(k)) <= 1)
        h.addConstr(h.qsum(flipx.diagonal(k)) <= 1)
    h.setObjective(h.qsum(x.flat), sense=hp.ObjSense.kMaximize)
    return h


def gurobipy(n):
    import gurobipy as gp
    m = gp.Model()
    m.Params.OutputFlag = 0
    x = m.addMVar((n, n), vtype=gp.GRB.BINARY)
    for i in range(n):
        m.addConstr(x[i, :].sum() == 1)
        m.addConstr(x[:, i].sum() == 1)
    flipx = x[:, ::-1]
    for k in range(-n + 1, n):
        m.addConstr(x.diagonal(k).sum() <= 1)
        m.addConstr(flipx.diagonal(k).sum() <= 1)
    m.setObjective(x.sum(), gp.GRB.MAXIMIZE)
    m.update()
    return m


def linopy(n):
    import linopy as lp
    import pandas as pd
    import xarray as xr
    m = lp.Model()
    ii, jj = pd.RangeIndex(n, name="i"), pd.RangeIndex(n, name="j")
    x = m.add_variables(binary=True, coords=[ii, jj], name="x")
    m.add_constraints(x.sum("j") == 1, name="row")
    m.add_constraints(x.sum("i") == 1, name="col")
    i = xr.DataArray(np.arange(n), coords=[ii])
    j = xr.DataArray(np.arange(n), coords=[jj])
    m.add_constraints(x.groupby((j - i).rename("diag")).sum() <= 1, name="diag")
    m.add_constraints(x.groupby((i + j).rename("anti")).sum() <= 1, name="anti")
    m.add_objective(x.sum(), sense="max")
    return m
