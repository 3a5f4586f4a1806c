"""A SciPy-sparse LP: Ax <= b with a random 20,000 x 20,000 CSR matrix of 200,000 nonzeros,
0 <= x <= 10, maximise sum(x). The matrix and b are made before the clock starts; every peer
gets the same ones. korvex builds the rows through Dot and through a loop of row expressions."""
import numpy as np

from . import raw_highs as rh

QUICK, FULL = 2000, 20000
NNZ_PER_ROW = 10


def nonzeros(n):
    return data(n)[0].nnz


_data = {}


def data(n):
    """(A as CSR, b), the same for every peer."""
    if n not in _data:
        import scipy.sparse as sp
        a = sp.random(n, n, density=NNZ_PER_ROW / n, format="csr",
                      random_state=np.random.default_rng(1))
        b = np.random.default_rng(2).uniform(1.0, 2.0, n)
        _data[n] = a, b
    return _data[n]


def prepare(n):
    data(n)


def korvex_dot(n):
    import korvex as kx
    a, b = data(n)
    p = kx.problem()
    x = p.addVariables(n, ub=10)
    p.addConstraint(kx.Dot(a, x) <= b)
    p.setObjective(kx.Sum(x), sense=kx.maximize)
    return p


def korvex_loop(n):
    import korvex as kx
    a, b = data(n)
    p = kx.problem()
    x = p.addVariables(n, ub=10).tolist()
    st, ix, va, bl = a.indptr.tolist(), a.indices.tolist(), a.data.tolist(), b.tolist()
    p.addConstraint(kx.Sum(va[k] * x[ix[k]] for k in range(st[i], st[i + 1])) <= bl[i]
                    for i in range(n))
    p.setObjective(kx.Sum(x), sense=kx.maximize)
    return p


def raw(n):
    a, b = data(n)
    inst = rh.Instance()
    inst.add(-1, np.ones(n), np.zeros(n), np.full(n, 10.0), np.full(n, -np.inf), b,
             a.indptr.astype(np.int32), a.indices.astype(np.int32), a.data)
    return inst


def poi(n):
    import pyoptinterface as poi_
    from pyoptinterface import highs
    a, b = data(n)
    m = highs.Model()
    x = [m.add_variable(lb=0.0, ub=10.0) for _ in range(n)]
    xi = [v.index for v in x]
    st, ix, va, bl = a.indptr.tolist(), a.indices.tolist(), a.data.tolist(), b.tolist()
    le = poi_.ConstraintSense.LessEqual
    for i in range(n):
        m.add_linear_constraint(
            poi_.ScalarAffineFunction(va[st[i]:st[i + 1]], [xi[k] for k in ix[st[i]:st[i + 1]]]),
            le, bl[i])
    m.set_objective(poi_.quicksum(x), sense=poi_.ObjectiveSense.Maximize)
    return m


def highspy(n):
    import highspy as hp
    a, b = data(n)
    h = hp.Highs()
    h.silent()
    x = h.addVariables(n, lb=0, ub=10)
    st, ix, va, bl = a.indptr.tolist(), a.indices.tolist(), a.data.tolist(), b.tolist()
    for i in range(n):
        h.addConstr(h.qsum(va[k] * x[ix[k]] for k in range(st[i], st[i + 1])) <= bl[i])
    h.setObjective(h.qsum(x), sense=hp.ObjSense.kMaximize)
    return h


def gurobipy(n):
    import gurobipy as gp
    a, b = data(n)
    m = gp.Model()
    m.Params.OutputFlag = 0
    x = m.addMVar(n, lb=0, ub=10)
    m.addMConstr(a, x, "<", b)
    m.setObjective(x.sum(), gp.GRB.MAXIMIZE)
    m.update()
    return m


def linopy(n):
    import linopy as lp
    import pandas as pd
    import xarray as xr
    a, b = data(n)
    m = lp.Model()
    cols = pd.RangeIndex(n, name="c")
    x = m.add_variables(lower=0, upper=10, coords=[cols], name="x")
    # rows padded to the longest one (linopy's term dimension); -1 marks an empty term
    counts = np.diff(a.indptr)
    width = int(counts.max())
    pos = np.arange(a.nnz) - np.repeat(a.indptr[:-1], counts)
    vars_ = np.full((n, width), -1)
    coeffs = np.zeros((n, width))
    rows = np.repeat(np.arange(n), counts)
    vars_[rows, pos] = x.labels.values[a.indices]
    coeffs[rows, pos] = a.data
    ds = xr.Dataset({"coeffs": (("r", "_term"), coeffs), "vars": (("r", "_term"), vars_)},
                    coords={"r": np.arange(n)})
    lhs = lp.LinearExpression(ds, m)
    m.add_constraints(lhs <= xr.DataArray(b, coords=[("r", np.arange(n))]), name="rows")
    m.add_objective(x.sum(), sense="max")
    return m
