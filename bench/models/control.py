"""The linear-quadratic control problem of the JuMP / PyOptInterface benchmark (a discretised
heat equation with boundary control), N time steps by N + 1 space points. The quadratic
objective is linearised for HiGHS: the squared deviations from the target profile and the
squared controls become absolute values, e[j] >= |y[N,j] - yt[j]| and v[i] >= |u[i]|, with the
same weights.

Variables y[i,j] in [0, 1], u[i] in [-1, 1], e[j] >= 0, v[i] >= 0. Rows: the N (N - 1)
six-term dynamics rows, y[0,j] = 0, the two boundary rows per step, the 2 (2 N + 1) rows of the
absolute values."""
import numpy as np

from . import raw_highs as rh

QUICK, FULL = 200, 1000
A_ = 0.001
T_ = 1.58


def constants(n):
    dx = 1.0 / n
    dt = T_ / n
    h2 = dx ** 2
    yt = 0.5 * (1 - (np.arange(n + 1) * dx) ** 2)
    w = np.full(n + 1, 2.0)
    w[0] = w[n] = 1.0
    cu = np.full(n, 2.0)    # u[1..N]
    cu[-1] = 1.0
    return dx, dt, h2, yt, w * dx / 4, cu * 0.25 * A_ * dt * dx / 4

RAW_ARRAYS = True


def nonzeros(n):
    return 6 * n * (n - 1) + (n + 1) + 3 * (n - 1) + 4 * (n - 1) + 4 * (n + 1) + 4 * n


def _objective(qsum, n, e, v):
    """The linearised objective, summed with the peer's own sum function."""
    we, wv = constants(n)[4:]
    return (qsum(we[j] * e[j] for j in range(n + 1)) +
            qsum(wv[i - 1] * v[i] for i in range(1, n + 1)))


def _rows(n, y, u, e, v):
    """Every row, made with the peer's own operators (for the interfaces that add a comparison
    of expressions)."""
    dx, dt, h2, yt, _, _ = constants(n)
    for i in range(n):
        for j in range(1, n):
            yield (y[i + 1, j] - y[i, j]) / dt - 0.5 * (
                y[i, j - 1] - 2 * y[i, j] + y[i, j + 1] +
                y[i + 1, j - 1] - 2 * y[i + 1, j] + y[i + 1, j + 1]) / h2 == 0
    for j in range(n + 1):
        yield y[0, j] == 0
    for i in range(1, n):
        yield y[i, 2] - 4 * y[i, 1] + 3 * y[i, 0] == 0
    for i in range(1, n):
        yield y[i, n - 2] - 4 * y[i, n - 1] + 3 * y[i, n] - 2 * dx * (u[i] - y[i, n]) == 0
    for j in range(n + 1):
        yield e[j] - y[n, j] >= -yt[j]
        yield e[j] + y[n, j] >= yt[j]
    for i in range(1, n + 1):
        yield v[i] - u[i] >= 0
        yield v[i] + u[i] >= 0


def korvex(n):
    import korvex as kx
    p = kx.problem()
    y = p.addVariables(n + 1, n + 1, name="y", lb=0, ub=1)
    u = p.addVariables(n + 1, name="u", lb=-1, ub=1)
    e = p.addVariables(n + 1, name="e")
    v = p.addVariables(n + 1, name="v")
    p.setObjective(_objective(kx.Sum, n, e, v))
    for row in _rows(n, y, u, e, v):
        p.addConstraint(row)
    return p


def korvex_np(n):
    """The same model from arrays of variables with NumPy's element-wise operators."""
    import korvex as kx
    dx, dt, h2, yt, we, wv = constants(n)
    p = kx.problem()
    y = p.addVariables(n + 1, n + 1, name="y", lb=0, ub=1)
    u = p.addVariables(n + 1, name="u", lb=-1, ub=1)
    e = p.addVariables(n + 1, name="e")
    v = p.addVariables(n + 1, name="v")
    p.setObjective(kx.Sum(we * e) + kx.Sum(wv * v[1:]))
    now, nxt = y[:-1], y[1:]
    p.addConstraint((nxt[:, 1:-1] - now[:, 1:-1]) / dt - 0.5 * (
        now[:, :-2] - 2 * now[:, 1:-1] + now[:, 2:] +
        nxt[:, :-2] - 2 * nxt[:, 1:-1] + nxt[:, 2:]) / h2 == 0)
    p.addConstraint(y[0] == 0)
    inner = y[1:n]
    p.addConstraint(inner[:, 2] - 4 * inner[:, 1] + 3 * inner[:, 0] == 0)
    p.addConstraint(inner[:, n - 2] - 4 * inner[:, n - 1] + 3 * inner[:, n] -
                    2 * dx * (u[1:n] - inner[:, n]) == 0)
    p.addConstraint(e - y[n] >= -yt, e + y[n] >= yt)
    p.addConstraint(v[1:] - u[1:] >= 0, v[1:] + u[1:] >= 0)
    return p


def raw(n):
    dx, dt, h2, yt, we, wv = constants(n)
    m = n + 1
    yc = lambda i, j: i * m + j           # noqa: E731
    uc0 = m * m
    ec0 = uc0 + m
    vc0 = ec0 + m
    ncol = vc0 + m
    i, j = np.divmod(np.arange(n * (n - 1)), n - 1)
    j = j + 1
    dyn = np.arange(len(i))
    k = np.array([1 / dt + 1 / h2, -1 / dt + 1 / h2, -0.5 / h2])
    one = np.ones(len(i))
    rows = [np.tile(dyn, 6)]
    cols = [np.concatenate([yc(i + 1, j), yc(i, j), yc(i, j - 1), yc(i, j + 1), yc(i + 1, j - 1),
                            yc(i + 1, j + 1)])]
    vals = [np.concatenate([k[0] * one, k[1] * one] + [k[2] * one] * 4)]
    r = len(dyn)
    jj = np.arange(m)
    rows.append(r + jj), cols.append(yc(0, jj)), vals.append(np.ones(m))
    r += m
    ii = np.arange(1, n)
    b = r + ii - 1
    rows.append(np.tile(b, 3)), cols.append(np.concatenate([yc(ii, 2), yc(ii, 1), yc(ii, 0)]))
    vals.append(np.repeat([1.0, -4.0, 3.0], n - 1))
    r += n - 1
    b = r + ii - 1
    rows.append(np.tile(b, 4))
    cols.append(np.concatenate([yc(ii, n - 2), yc(ii, n - 1), yc(ii, n), uc0 + ii]))
    vals.append(np.repeat([1.0, -4.0, 3.0 + 2 * dx, -2 * dx], n - 1))
    r += n - 1
    eb = r + 2 * jj
    rows.append(np.concatenate([eb, eb, eb + 1, eb + 1]))
    cols.append(np.concatenate([ec0 + jj, yc(n, jj), ec0 + jj, yc(n, jj)]))
    vals.append(np.repeat([1.0, -1.0, 1.0, 1.0], m))
    r += 2 * m
    iu = np.arange(1, n + 1)
    vb = r + 2 * (iu - 1)
    rows.append(np.concatenate([vb, vb, vb + 1, vb + 1]))
    cols.append(np.concatenate([vc0 + iu, uc0 + iu, vc0 + iu, uc0 + iu]))
    vals.append(np.repeat([1.0, -1.0, 1.0, 1.0], n))
    nrow = r + 2 * n
    start, index, value = rh.csr(np.concatenate(rows), np.concatenate(cols), np.concatenate(vals),
                                 nrow)
    row_lower = np.zeros(nrow)
    row_upper = np.zeros(nrow)
    row_lower[r - 2 * m:r:2] = -yt
    row_lower[r - 2 * m + 1:r:2] = yt
    row_upper[r - 2 * m:] = np.inf
    lower = np.concatenate([np.zeros(m * m), -np.ones(m), np.zeros(2 * m)])
    upper = np.concatenate([np.ones(m * m), np.ones(m), np.full(2 * m, np.inf)])
    cost = np.zeros(ncol)
    cost[ec0:vc0] = we
    cost[vc0 + 1:] = wv
    return rh.Arrays(cost, lower, upper, row_lower, row_upper, start, index, value)


def poi(n):
    import pyoptinterface as poi_
    from pyoptinterface import highs
    dx, dt, h2, yt = constants(n)[:4]
    m = highs.Model()
    y = m.add_variables(range(n + 1), range(n + 1), lb=0.0, ub=1.0)
    u = m.add_variables(range(n + 1), lb=-1.0, ub=1.0)
    e = m.add_variables(range(n + 1), lb=0.0)
    v = m.add_variables(range(n + 1), lb=0.0)
    m.set_objective(_objective(poi_.quicksum, n, e, v), sense=poi_.ObjectiveSense.Minimize)
    eq, ge = poi_.ConstraintSense.Equal, poi_.ConstraintSense.GreaterEqual
    for i in range(n):
        for j in range(1, n):
            m.add_linear_constraint((y[i + 1, j] - y[i, j]) / dt - 0.5 * (
                y[i, j - 1] - 2 * y[i, j] + y[i, j + 1] +
                y[i + 1, j - 1] - 2 * y[i + 1, j] + y[i + 1, j + 1]) / h2, eq, 0.0)
    for j in range(n + 1):
        m.add_linear_constraint(1.0 * y[0, j], eq, 0.0)
    for i in range(1, n):
        m.add_linear_constraint(y[i, 2] - 4 * y[i, 1] + 3 * y[i, 0], eq, 0.0)
    for i in range(1, n):
        m.add_linear_constraint(
            y[i, n - 2] - 4 * y[i, n - 1] + 3 * y[i, n] - 2 * dx * (u[i] - y[i, n]), eq, 0.0)
    for j in range(n + 1):
        m.add_linear_constraint(e[j] - y[n, j], ge, -yt[j])
        m.add_linear_constraint(e[j] + y[n, j], ge, yt[j])
    for i in range(1, n + 1):
        m.add_linear_constraint(v[i] - u[i], ge, 0.0)
        m.add_linear_constraint(v[i] + u[i], ge, 0.0)
    return m


def highspy(n):
    import highspy as hp
    h = hp.Highs()
    h.silent()
    y = h.addVariables(n + 1, n + 1, lb=0, ub=1)
    u = h.addVariables(n + 1, lb=-1, ub=1)
    e = h.addVariables(n + 1, lb=0)
    v = h.addVariables(n + 1, lb=0)
    h.setObjective(_objective(h.qsum, n, e, v))
    for row in _rows(n, y, u, e, v):
        h.addConstr(row)
    return h


def gurobipy(n):
    import gurobipy as gp
    m = gp.Model()
    m.Params.OutputFlag = 0
    y = m.addVars(n + 1, n + 1, lb=0, ub=1)
    u = m.addVars(n + 1, lb=-1, ub=1)
    e = m.addVars(n + 1, lb=0)
    v = m.addVars(n + 1, lb=0)
    m.setObjective(_objective(gp.quicksum, n, e, v))
    for row in _rows(n, y, u, e, v):
        m.addConstr(row)
    m.update()
    return m


def linopy(n):
    import linopy as lp
    import pandas as pd
    import xarray as xr
    dx, dt, h2, yt, we, wv = constants(n)
    m = lp.Model()
    ti, xj = pd.RangeIndex(n + 1, name="i"), pd.RangeIndex(n + 1, name="j")
    y = m.add_variables(lower=0, upper=1, coords=[ti, xj], name="y")
    u = m.add_variables(lower=-1, upper=1, coords=[ti], name="u")
    e = m.add_variables(lower=0, coords=[xj], name="e")
    v = m.add_variables(lower=0, coords=[ti], name="v")
    m.add_objective((xr.DataArray(we, coords=[xj]) * e).sum() +
                    (xr.DataArray(np.concatenate([[0.0], wv]), coords=[ti]) * v).sum())

    def at(di, dj):
        # y[i + di, j + dj] on the grid i = 0..N-1, j = 1..N-1
        return y.isel(i=slice(di, n + di), j=slice(1 + dj, n + dj)).assign_coords(
            i=np.arange(n), j=np.arange(1, n))

    m.add_constraints((at(1, 0) - at(0, 0)) / dt - 0.5 * (
        at(0, -1) - 2 * at(0, 0) + at(0, 1) + at(1, -1) - 2 * at(1, 0) + at(1, 1)) / h2 == 0,
        name="dynamics")
    m.add_constraints(y.isel(i=0) == 0, name="initial")
    inner = slice(1, n)

    def col(j):
        return y.isel(i=inner, j=j, drop=True)

    m.add_constraints(col(2) - 4 * col(1) + 3 * col(0) == 0, name="left")
    m.add_constraints(col(n - 2) - 4 * col(n - 1) + (3 + 2 * dx) * col(n) -
                      2 * dx * u.isel(i=inner) == 0, name="right")
    target = xr.DataArray(yt, coords=[xj])
    m.add_constraints(e - y.isel(i=n) >= -target, name="dev_lo")
    m.add_constraints(e + y.isel(i=n) >= target, name="dev_hi")
    m.add_constraints(v.isel(i=slice(1, None)) - u.isel(i=slice(1, None)) >= 0, name="abs_lo")
    m.add_constraints(v.isel(i=slice(1, None)) + u.isel(i=slice(1, None)) >= 0, name="abs_hi")
    return m
