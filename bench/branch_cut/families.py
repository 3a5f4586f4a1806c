"""Generated MIP families, written as free MPS files so that every solver reads the same model:
set covering, multi-dimensional knapsacks, capacitated facility location. Each generator takes
a size label and a seed and returns a Model (always a minimisation)."""
from dataclasses import dataclass

import numpy as np


@dataclass
class Model:
    name: str
    c: np.ndarray          # objective, minimised
    a: np.ndarray          # dense constraint matrix
    lo: np.ndarray         # row lower bounds (-inf for none)
    hi: np.ndarray         # row upper bounds (+inf for none)
    lb: np.ndarray
    ub: np.ndarray
    integer: np.ndarray    # bool per column


def set_cover(size, seed):
    """min c.x, every row covered at least once, x binary; each column covers ~2 % of rows."""
    m, n = {"s": (200, 800), "m": (250, 1200), "l": (400, 2000)}[size]
    rng = np.random.default_rng(seed)
    a = (rng.random((m, n)) < 0.02).astype(float)
    for i in np.flatnonzero(a.sum(axis=1) < 2):          # every row coverable twice
        a[i, rng.choice(n, 2, replace=False)] = 1.0
    c = rng.integers(1, 100, n).astype(float)
    return Model(f"setcover-{size}", c, a, np.ones(m), np.full(m, np.inf), np.zeros(n),
                 np.ones(n), np.ones(n, bool))


def knapsacks(size, seed):
    """max p.x over binaries under m knapsack rows with capacities at half the row sums
    (correlated profits, the classic hard kind), written as min -p.x."""
    m, n = {"s": (5, 30), "m": (5, 50), "l": (10, 70)}[size]
    rng = np.random.default_rng(seed)
    w = rng.integers(1, 1000, (m, n)).astype(float)
    p = np.round(w.sum(axis=0) / m + rng.integers(0, 500, n))
    cap = np.floor(w.sum(axis=1) / 2)
    return Model(f"mknap-{size}", -p, w, np.full(m, -np.inf), cap, np.zeros(n), np.ones(n),
                 np.ones(n, bool))


def facility(size, seed):
    """Capacitated facility location: open y_i (fixed cost f_i, capacity u_i), serve demand d_j
    by x_ij >= 0 (fraction of j served by i): sum_i x_ij = 1, sum_j d_j x_ij <= u_i y_i,
    x_ij <= y_i; min f.y + sum c_ij d_j x_ij."""
    nf, nc = {"s": (15, 40), "m": (25, 60), "l": (40, 100)}[size]
    rng = np.random.default_rng(seed)
    fp, cp = rng.random((nf, 2)), rng.random((nc, 2))
    d = rng.integers(5, 35, nc).astype(float)
    u = rng.integers(10, 160, nf) * d.sum() / (4 * 85 * nf / 5 + 1e-9)
    u = np.round(np.maximum(u, d.max()))
    f = rng.integers(300, 700, nf).astype(float)
    dist = np.linalg.norm(fp[:, None, :] - cp[None, :, :], axis=2) * 100
    n = nf + nf * nc                                     # y, then x row by row of facilities
    xcol = lambda i, j: nf + i * nc + j                  # noqa: E731
    rows = []
    lo, hi = [], []
    for j in range(nc):
        r = np.zeros(n)
        r[[xcol(i, j) for i in range(nf)]] = 1
        rows.append(r); lo.append(1.0); hi.append(1.0)
    for i in range(nf):
        r = np.zeros(n)
        r[[xcol(i, j) for j in range(nc)]] = d
        r[i] = -u[i]
        rows.append(r); lo.append(-np.inf); hi.append(0.0)
    for i in range(nf):
        for j in range(nc):
            r = np.zeros(n)
            r[xcol(i, j)], r[i] = 1, -1
            rows.append(r); lo.append(-np.inf); hi.append(0.0)
    c = np.concatenate([f, (dist * d[None, :]).ravel()])
    integer = np.zeros(n, bool)
    integer[:nf] = True
    return Model(f"cfl-{size}", np.round(c, 2), np.array(rows), np.array(lo), np.array(hi),
                 np.zeros(n), np.ones(n), integer)


def assignment(size, seed):
    """Generalised assignment: x_ij binary assigns job j to agent i (cost c_ij, weight w_ij);
    every job to one agent, each agent's weight within its capacity (four fifths of an even
    share of its weights); min c.x. HiGHS proves these in a few nodes, a search without its
    root closes them in tens of thousands."""
    agents, jobs = {"s": (5, 30), "m": (8, 40), "l": (10, 60)}[size]
    rng = np.random.default_rng(seed)
    c = rng.integers(10, 50, (agents, jobs)).astype(float)
    w = rng.integers(5, 25, (agents, jobs)).astype(float)
    cap = np.floor(0.8 * w.sum(axis=1) / agents)
    n = agents * jobs                                   # x row by row of agents
    rows, lo, hi = [], [], []
    for j in range(jobs):
        r = np.zeros(n)
        r[np.arange(agents) * jobs + j] = 1
        rows.append(r); lo.append(1.0); hi.append(1.0)
    for i in range(agents):
        r = np.zeros(n)
        r[i * jobs:(i + 1) * jobs] = w[i]
        rows.append(r); lo.append(-np.inf); hi.append(cap[i])
    return Model(f"gap-{size}", c.ravel(), np.array(rows), np.array(lo), np.array(hi),
                 np.zeros(n), np.ones(n), np.ones(n, bool))


FAMILIES = {"setcover": set_cover, "mknap": knapsacks, "cfl": facility, "gap": assignment}


def write_mps(model, path):
    """Free MPS; rows R<i>, columns C<j>; integer columns between markers."""
    a, m = model.a, len(model.lo)
    lines = [f"NAME {model.name}", "ROWS", " N OBJ"]
    kinds = []
    for lo, hi in zip(model.lo, model.hi):
        kinds.append("E" if lo == hi else "G" if np.isfinite(lo) else "L")
    lines += [f" {k} R{i}" for i, k in enumerate(kinds)]
    lines.append("COLUMNS")
    marker = False
    for j in range(len(model.c)):
        if model.integer[j] != marker:
            marker = model.integer[j]
            lines.append(f" M{j} 'MARKER' '{'INTORG' if marker else 'INTEND'}'")
        if model.c[j]:
            lines.append(f" C{j} OBJ {model.c[j]:.17g}")
        for i in np.flatnonzero(a[:, j]):
            lines.append(f" C{j} R{i} {a[i, j]:.17g}")
        if not model.c[j] and not a[:, j].any():
            lines.append(f" C{j} OBJ 0")
    if marker:
        lines.append(" MEND 'MARKER' 'INTEND'")
    lines.append("RHS")
    for i in range(m):
        lo, hi = model.lo[i], model.hi[i]
        v = lo if kinds[i] in "EG" else hi
        if v:
            lines.append(f" RHS R{i} {v:.17g}")
    ranges = [i for i in range(m) if kinds[i] == "G" and np.isfinite(model.hi[i])]
    if ranges:
        lines.append("RANGES")
        lines += [f" RNG R{i} {model.hi[i] - model.lo[i]:.17g}" for i in ranges]
    lines.append("BOUNDS")
    for j in range(len(model.c)):
        lb, ub = model.lb[j], model.ub[j]
        if model.integer[j] and lb == 0 and ub == 1:
            lines.append(f" BV BND C{j}")
            continue
        if lb != 0:
            lines.append(f" LO BND C{j} {lb:.17g}" if np.isfinite(lb) else f" MI BND C{j}")
        if np.isfinite(ub):
            lines.append(f" UP BND C{j} {ub:.17g}")
    lines.append("ENDATA")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
