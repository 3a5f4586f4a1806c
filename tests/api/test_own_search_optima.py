"""The optimizer's own branch-and-cut (where a node callback sends a MIP) reaches the optimum of
the plain route, with one and four threads, under each of the node callbacks that send it there
(optnode, prenode, cutround, nodelpsolved; all left empty, they only count their calls).

The truths are independent of the search: the published optima of the MIPs of data/mip/ (from
HiGHS's test instances, check/instances; HiGHS is MIT-licensed, Copyright (c) HiGHS), with the
point checked on the file's own data by a separate MPS reader, and SciPy's milp on small
generated set-covering, multi-dimensional knapsack and facility-location models."""
import collections
import re
import threading

import numpy as np
import pytest

import korvex as kx
from tests.api.mip_cases import (GAP, OPTIMA, assert_proves_the_case, point_holds, read_case,
                                 scipy_optimum)

COMPLETED, OPTIMAL = kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL

# The callbacks left empty, with the arguments each receives after (problem, data).
KINDS = {"optnode": 0, "prenode": 0, "cutround": 1, "nodelpsolved": 0}
ADD = {"optnode": "addOptnodeCallback", "prenode": "addPrenodeCallback",
       "cutround": "addCutRoundCallback", "nodelpsolved": "addNodeLPSolvedCallback"}


def attach(p, kind):
    """An empty callback of the kind; returns the list its calls are counted in."""
    calls = []

    def callback(prob, data, *rest):
        assert len(rest) == KINDS[kind]
        calls.append(1)
    getattr(p, ADD[kind])(callback)
    return calls


def assert_point_holds(d, x, objval, tol=1e-6):
    """Bounds, integrality and rows of the file's data hold at x, whose objective is objval."""
    assert point_holds(d, x, tol, tol)
    assert d["c"] @ x == pytest.approx(objval, rel=1e-9, abs=1e-9)


# ---- the MIPs of data/mip/ --------------------------------------------------------------------

# name, published optimum (all minimisations). The own search proves each in well under a
# second (egout, flugpl, gt2 and sp150x300d once took it seconds to beyond 30 s: HiGHS's root
# closes egout, gt2 and sp150x300d only with its presolve, which the search's root harvest now
# runs first).
CASES = list(OPTIMA.items())


@pytest.mark.parametrize("name, optimum", CASES)
def test_the_plain_route_finds_the_published_optimum(name, optimum, tmp_path):
    p = read_case(tmp_path, name)
    assert p.optimize() == (COMPLETED, OPTIMAL)
    assert p.attributes.objval == pytest.approx(optimum, rel=GAP)


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize("name, optimum", CASES)
def test_the_own_search_finds_the_published_optimum(name, optimum, kind, threads, tmp_path):
    p = read_case(tmp_path, name)
    p.controls.threads = threads
    calls = attach(p, kind)
    assert_proves_the_case(p, name)
    assert calls, "the callback was never called: the MIP did not reach the own search"


# ---- generated families against SciPy ---------------------------------------------------------

def set_cover(seed):
    rng = np.random.default_rng(seed)
    m, n = 30, 60
    a = (rng.random((m, n)) < 0.08).astype(float)
    for i in np.flatnonzero(a.sum(axis=1) < 2):
        a[i, rng.choice(n, 2, replace=False)] = 1.0
    c = rng.integers(1, 40, n).astype(float)
    return c, a, np.ones(m), np.full(m, np.inf), np.ones(n), np.ones(n, bool)


def knapsacks(seed):
    """max p.x under three knapsack rows at half their sums, as min -p.x."""
    rng = np.random.default_rng(seed)
    m, n = 3, 20
    w = rng.integers(1, 100, (m, n)).astype(float)
    p = np.round(w.sum(axis=0) / m + rng.integers(0, 40, n))
    return -p, w, np.full(m, -np.inf), np.floor(w.sum(axis=1) / 2), np.ones(n), np.ones(n, bool)


def facility(seed):
    """Capacitated facility location: y_i binary (fixed cost), x_ij in [0, 1] the share of
    customer j served by i; sum_i x_ij = 1, sum_j d_j x_ij <= u_i y_i, x_ij <= y_i."""
    rng = np.random.default_rng(seed)
    nf, nc = 6, 12
    d = rng.integers(5, 30, nc).astype(float)
    u = np.round(d.sum() * rng.uniform(0.25, 0.5, nf))
    f = rng.integers(100, 300, nf).astype(float)
    cost = rng.integers(1, 20, (nf, nc)) * d[None, :]
    n = nf + nf * nc
    rows, lo, hi = [], [], []
    for j in range(nc):
        r = np.zeros(n)
        r[nf + np.arange(nf) * nc + j] = 1
        rows.append(r), lo.append(1.0), hi.append(1.0)
    for i in range(nf):
        r = np.zeros(n)
        r[nf + i * nc: nf + (i + 1) * nc], r[i] = d, -u[i]
        rows.append(r), lo.append(-np.inf), hi.append(0.0)
        for j in range(nc):
            r = np.zeros(n)
            r[nf + i * nc + j], r[i] = 1, -1
            rows.append(r), lo.append(-np.inf), hi.append(0.0)
    integer = np.zeros(n, bool)
    integer[:nf] = True
    return (np.concatenate([f, cost.ravel()]).astype(float), np.array(rows), np.array(lo),
            np.array(hi), np.ones(n), integer)


FAMILIES = {"setcover": set_cover, "knapsacks": knapsacks, "facility": facility}


def scipy_milp(c, a, lo, hi, ub, integer):
    """SciPy's optimum of a family's model (columns from 0 up)."""
    return scipy_optimum(c, a, lo, hi, 0, ub, integer)


def build(c, a, lo, hi, ub, integer):
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=0, ub=float(u), vartype=kx.integer if k else kx.continuous)
         for u, k in zip(ub, integer)]
    for row, l, h in zip(a, lo, hi):
        nz = np.flatnonzero(row)
        body = kx.Sum(float(row[j]) * x[j] for j in nz)
        p.addConstraint(kx.constraint(body=body, lb=l if np.isfinite(l) else -kx.infinity,
                                      ub=h if np.isfinite(h) else kx.infinity))
    p.setObjective(kx.Sum(float(cj) * xj for cj, xj in zip(c, x) if cj))
    return p, x


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize("family, seed", [(f, s) for f in FAMILIES for s in (1, 2)])
def test_generated_models_reach_scipys_optimum(family, seed, kind, threads):
    data = FAMILIES[family](seed)
    truth = scipy_milp(*data)
    p, x = build(*data)
    p.controls.threads = threads
    calls = attach(p, kind)
    assert p.optimize() == (COMPLETED, OPTIMAL)
    assert calls
    a = p.attributes
    assert a.objval == pytest.approx(truth, rel=GAP, abs=1e-6)
    assert a.bestbound <= truth + 1e-6 * max(1, abs(truth))
    c, A, lo, hi, ub, integer = data
    point = dict(c=c, A=A, rlo=lo, rup=hi, lb=np.zeros(len(c)), ub=ub,
                 kind=np.where(integer, "I", "C"))
    assert_point_holds(point, np.asarray(p.getSolution(x), float), a.objval)


# ---- the order of the node events -------------------------------------------------------------

EVENTS = {"P": "addPrenodeCallback", "N": "addNodeLPSolvedCallback", "C": "addCutRoundCallback",
          "O": "addOptnodeCallback", "I": "addInfnodeCallback", "X": "addNodecutoffCallback",
          "S": "addPreIntsolCallback", "T": "addIntsolCallback"}
# One node: prenode, then infnode, or nodelpsolved, cut rounds, and optnode (or infnode when
# the cuts make it infeasible); after optnode, infnode when its branching finds that neither
# child can hold a point (strong branching) or a rejected candidate cannot be split. Node
# cutoffs come between nodes (a worker may cut off queued nodes before it opens one of its own).
NODE = re.compile(r"X*(P(I|NC*(OI?|I)?)X*)*")


def model_and_optimum(source, seed, tmp_path):
    """A generated model with SciPy's optimum, or a file of data/mip/ with its published one."""
    if source in FAMILIES:
        data = FAMILIES[source](seed)
        return build(*data)[0], scipy_milp(*data)
    return read_case(tmp_path, source), dict(CASES)[source]


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("source, seed", [(f, s) for f in FAMILIES for s in (1, 2)]
                         + [(name, 0) for name, _ in CASES])
def test_node_events_keep_their_order_on_every_worker(source, seed, threads, tmp_path):
    """Each thread's events, in the order they came: every node opens with prenode and runs
    nodelpsolved, the cut rounds and optnode in that order; an intsol only ever follows the
    preintsol that accepted its candidate. The search still reaches the optimum."""
    p, optimum = model_and_optimum(source, seed, tmp_path)
    p.controls.threads = threads
    events = collections.defaultdict(list)

    def recorder(tag):
        def callback(prob, data, *rest):
            events[threading.get_ident()].append(tag)
        return callback
    for tag, add in EVENTS.items():
        getattr(p, add)(recorder(tag))
    assert p.optimize() == (COMPLETED, OPTIMAL)
    assert p.attributes.objval == pytest.approx(optimum, rel=GAP, abs=1e-6)
    assert events
    assert any("P" in e for e in events.values())
    for story in ("".join(e) for e in events.values()):
        assert all(story[i - 1] == "S" for i, e in enumerate(story) if e == "T"), story
        assert NODE.fullmatch(re.sub(r"S+T?", "", story)), story
