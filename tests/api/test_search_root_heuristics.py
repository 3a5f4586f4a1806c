"""The own branch-and-cut with its root harvest (HiGHS's root run: solutions, cuts, bound) and
its primal heuristics: the candidates they find go through preintsol like every other (a
rejecting callback keeps them out, and the answer is SciPy's optimum of the problem with the
rejected region excluded by a row), and what the harvest adds never cuts off the optimum (the
own search proves the published optima of the shared cases).
"""
import functools

import numpy as np
import pytest

import korvex
from tests.api.mip_cases import OPTIMA, PROVED, assert_proves_the_case, read_case, scipy_optimum


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("name", ["egout", "flugpl", "gt2", "p01", "issue-2173"])
def test_own_search_with_the_harvest_cuts_reaches_the_published_optimum(tmp_path, monkeypatch,
                                                                         name, threads):
    """The harvest's run without presolve, whose cut pool becomes global cuts (asked for here
    by the development switch even after a run with presolve that closed nothing, without
    HiGHS's restart): its cuts must not cut the optimum off (the default parts on these cases:
    test_own_search_optima)."""
    monkeypatch.setenv("KRVN_SEARCH_PARTS", "harvest,cuts,presolved,round,dive,rins")
    p = read_case(tmp_path, name)
    p.controls.threads = threads
    p.controls.timelimit = 120
    nodes = []
    p.addOptnodeCallback(lambda prob, data: nodes.append(1))
    assert_proves_the_case(p, name)
    assert nodes, "the own search ran"


@pytest.mark.parametrize("kind", ["Prenode", "Optnode"])
@pytest.mark.parametrize("name", ["egout", "flugpl", "gt2", "issue-2173", "p01"])
def test_a_small_model_takes_the_bound_of_highs_tree_only_with_its_solution(tmp_path, name,
                                                                              kind):
    """A small model's harvest runs HiGHS past its root; the bound it leaves holds for points
    better than HiGHS's best solution, which the search takes even inside the gap. With no gap
    allowed, the search proves the published optimum with its bound at the optimum."""
    p = read_case(tmp_path, name)
    p.controls.miprelstop = 0.0
    p.controls.timelimit = 120
    nodes = []
    getattr(p, f"add{kind}Callback")(lambda prob, data: nodes.append(1))
    assert p.optimize() == PROVED
    optimum = OPTIMA[name]
    a = p.attributes
    assert a.objval == pytest.approx(optimum, rel=1e-9, abs=1e-6)
    assert a.bestbound <= optimum + 1e-6 * max(1, abs(optimum))
    assert a.bestbound == pytest.approx(optimum, rel=1e-6, abs=1e-6)
    assert nodes, "the own search ran"


# bell5 (MIPLIB; from HiGHS's test instances like the other files of data/mip/) and its
# published optimum. HiGHS's tree after its presolve proves it in 50 nodes at an integrality
# tolerance of 5e-6 (the library's default) and in 456 at 1e-6 (HiGHS's own); the own search
# after HiGHS's first 300 nodes took some 45,000 of its own.
BELL5 = 8966406.49152


@pytest.mark.parametrize("tolerances", [{}, {"miptol": 1e-6}, {"miptol": 1e-6, "feastol": 1e-7}],
                         ids=["defaults", "miptol", "miptol-feastol"])
def test_a_small_model_closed_by_highs_tree_stays_closed_at_the_users_tolerances(tmp_path,
                                                                                 tolerances):
    """A small model's harvest lets HiGHS's tree go on past its node budget while it closes the
    gap its root left: at each setting of the tolerances the own search proves bell5's
    published optimum within a few hundred nodes of its own, with a point that holds at the
    tolerances asked for."""
    from tests.api.mip_cases import DATA, point_holds
    from tests.problem.mps_text import read_mps

    p = read_case(tmp_path, "bell5")
    for control, value in tolerances.items():
        setattr(p.controls, control, value)
    p.controls.threads = 1
    p.controls.maxnode = 500  # a search left to itself stops here unproved
    nodes = []
    p.addOptnodeCallback(lambda prob, data: nodes.append(1))
    assert p.optimize() == PROVED
    a = p.attributes
    assert nodes, "the own search ran"
    assert a.objval == pytest.approx(BELL5, rel=1e-4)
    assert a.bestbound <= BELL5 + 1e-6 * BELL5
    x = np.asarray(p.getSolution(), float)
    d = read_mps(DATA / "bell5.mps.gz")
    assert point_holds(d, x, p.controls.feastol, p.controls.miptol)
    assert d["c"] @ x == pytest.approx(a.objval, rel=1e-9)


def knapsack(n, seed):
    """A multi-dimensional knapsack over n binaries (large enough for the harvest at the root):
    maximise v.x subject to three rows w_i.x <= half their weight."""
    rng = np.random.default_rng(seed)
    v = rng.integers(10, 60, n).astype(float)
    w = rng.integers(5, 40, (3, n)).astype(float)
    return v, w, np.floor(w.sum(axis=1) / 2)


def knapsack_optimum(v, w, cap, extra=None):
    """SciPy's optimum of the knapsack, with an extra row (columns, coefficients, upper limit)."""
    a, hi = w, cap
    if extra is not None:
        cols, coefs, limit = extra
        row = np.zeros(len(v))
        row[cols] = coefs
        a, hi = np.vstack([w, row]), np.r_[cap, limit]
    return scipy_optimum(v, a, -np.inf, hi, 0, 1, True, sense=-1)


def build(v, w, cap):
    p = korvex.problem(sense=korvex.maximize)
    p.setOutputEnabled(False)
    x = p.addVariables(len(v), vartype=korvex.binary)
    for i in range(len(cap)):
        p.addConstraint(korvex.Dot(w[i], x) <= cap[i])
    p.setObjective(korvex.Dot(v, x))
    p.controls.miprelstop = 0.0
    return p, x


# The rejected region (every solution using item 0 together with item 1, or item 2) and the
# row that excludes it: (columns, coefficients, upper limit).
REGIONS = {
    "pair": (lambda s: s[0] > 0.5 and s[1] > 0.5, ([0, 1], [1.0, 1.0], 1.0)),
    "single": (lambda s: s[2] > 0.5, ([2], [1.0], 0.0)),
}


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("region", sorted(REGIONS))
def test_rejected_candidates_stay_out(region, threads):
    v, w, cap = knapsack(220, 5)
    # Items 0, 1 and 2 made the best: the unrestricted optimum uses them.
    v[:3] = 200.0
    rejected, (cols, coefs, limit) = REGIONS[region]
    truth = knapsack_optimum(v, w, cap, (cols, coefs, limit))
    assert knapsack_optimum(v, w, cap) > truth + 1e-6  # the region matters

    p, x = build(v, w, cap)
    p.controls.threads = threads
    p.controls.timelimit = 300
    seen = {"soltypes": set(), "rejected": 0, "accepted": []}

    def preintsol(prob, data, soltype, cutoff):
        seen["soltypes"].add(soltype)
        if rejected(prob.getCallbackSolution(x)):
            # rejected, and its region excluded from the whole search from now on
            prob.addManagedCuts(1, ["L"], [limit], [0, len(cols)], cols, coefs)
            seen["rejected"] += 1
            return (1, None)
        return None

    def intsol(prob, data):
        seen["accepted"].append(prob.getCallbackSolution(x))
    p.addOptnodeCallback(lambda prob, data: None)
    p.addPreIntsolCallback(preintsol)
    p.addIntsolCallback(intsol)
    assert p.optimize() == PROVED
    assert p.attributes.mipobjval == pytest.approx(truth, abs=1e-6)
    assert 1 in seen["soltypes"]  # heuristic candidates were offered
    assert seen["rejected"] > 0
    assert seen["accepted"] and not any(rejected(s) for s in seen["accepted"])
    assert not rejected(p.getSolution(x))


@pytest.mark.parametrize("kind", ["addCuts", "managed"])
@pytest.mark.parametrize("parts", [None, "harvest,cuts,presolved,restart,round,dive,rins"])
@pytest.mark.parametrize("region", sorted(REGIONS))
def test_harvest_held_for_an_incumbent_outlives_no_rejection(monkeypatch, region, parts, kind):
    """HiGHS's root cuts and bound found once HiGHS held a solution hold only for points better
    than it. Where optnode may give the nodes rows (HiGHS's solutions then wait for it at probe
    nodes), they wait for an incumbent as good. Here optnode's rows exclude a region holding
    the model's best points, HiGHS's among them: the search proves SciPy's optimum of the model
    with the region's row, however the harvest runs."""
    if parts:
        monkeypatch.setenv("KRVN_SEARCH_PARTS", parts)
    v, w, cap = knapsack(220, 5)
    v[:3] = 200.0
    rejected, (cols, coefs, limit) = REGIONS[region]
    truth = knapsack_optimum(v, w, cap, (cols, coefs, limit))
    p, x = build(v, w, cap)
    p.controls.timelimit = 300
    rows = []

    def optnode(prob, data):
        s = np.asarray(prob.getCallbackSolution(x), float)
        if np.dot(coefs, s[cols]) > limit + 1e-6:
            rows.append(1)
            if kind == "addCuts":
                prob.addCuts([1], ["L"], [limit], [0, len(cols)], cols, coefs)
            else:
                prob.addManagedCuts(1, ["L"], [limit], [0, len(cols)], cols, coefs)
    p.addOptnodeCallback(optnode)
    assert p.optimize() == PROVED
    assert rows  # the region was met and cut off
    assert p.attributes.mipobjval == pytest.approx(truth, abs=1e-6)
    assert p.attributes.bestbound >= truth - 1e-6
    assert not rejected(p.getSolution(x))


def first_candidate_story(n, seed, reject_first):
    """The knapsack over n items under an empty optnode, with a preintsol that records every
    candidate (and, with reject_first, rejects the first one offered whenever it comes again);
    returns the problem, its columns, the events in order and the accepted points."""
    v, w, cap = knapsack(n, seed)
    p, x = build(v, w, cap)
    events, accepted, first = [], [], []

    def preintsol(prob, data, soltype, cutoff):
        point = np.asarray(prob.getCallbackSolution(x), float)
        if not first:
            first.append(point)
        events.append(("preintsol", soltype, point))
        if reject_first and np.array_equal(point, first[0]):
            return (1, None)
        return None

    def intsol(prob, data):
        accepted.append(np.asarray(prob.getCallbackSolution(x), float))
    p.addOptnodeCallback(lambda prob, data: events.append(("optnode", None, None)))
    p.addPreIntsolCallback(preintsol)
    p.addIntsolCallback(intsol)
    return p, x, (v, w, cap), events, accepted


@pytest.mark.parametrize("reject_first", [False, True])
@pytest.mark.parametrize("n", [30, 60, 220])  # small (harvest after some nodes) and large
def test_a_first_incumbent_comes_before_the_root(n, reject_first):
    """A model whose column bounds alone give feasible points (every item left out) has a
    heuristic candidate before the root's relaxation reaches optnode; it obeys the rows, went
    through preintsol, and when rejected never becomes an incumbent. The search proves SciPy's
    optimum."""
    p, x, (v, w, cap), events, accepted = first_candidate_story(n, 3, reject_first)
    truth = knapsack_optimum(v, w, cap)
    assert p.optimize() == PROVED
    kinds = [e[0] for e in events]
    assert kinds[0] == "preintsol" and events[0][1] == 1  # a heuristic candidate, first of all
    first = events[0][2]
    assert np.all(w @ first <= cap + 1e-9) and set(np.unique(first)) <= {0.0, 1.0}
    assert v @ first < truth - 1e-6  # not the optimum: the search goes on
    assert "optnode" in kinds
    if reject_first:
        assert not any(np.array_equal(a, first) for a in accepted)
    else:
        assert np.array_equal(accepted[0], first)
    for a in accepted:
        assert np.all(w @ a <= cap + 1e-9)
    assert p.attributes.mipobjval == pytest.approx(truth, abs=1e-6)


@pytest.mark.parametrize("raise_at", [1, 2, 3, 4])
def test_an_error_in_intsol_at_a_heuristic_incumbent_ends_the_solve(raise_at):
    """Without a preintsol, and without callbacks that may give the nodes rows of their own
    (an empty prenode sends the MIP to the own search), the harvest offers HiGHS's solutions
    as HiGHS finds them (inside its run): an exception raised by intsol at any of the first
    incumbents comes out of optimize, and no incumbent follows it."""
    v, w, cap = knapsack(220, 5)
    p, x = build(v, w, cap)
    incumbents = []

    def intsol(prob, data):
        incumbents.append(np.asarray(prob.getCallbackSolution(x), float))
        if len(incumbents) == raise_at:
            raise ValueError("refused incumbent")
    p.addPrenodeCallback(lambda prob, data: None)
    p.addIntsolCallback(intsol)
    with pytest.raises(ValueError, match="refused incumbent"):
        p.optimize()
    assert len(incumbents) == raise_at
    values = [v @ a for a in incumbents]
    assert all(np.all(w @ a <= cap + 1e-9) for a in incumbents)
    assert values == sorted(values)  # each better than the one before (a maximisation)


# Small models (few integer columns) with their published optima.
SMALL = {name: OPTIMA[name] for name in ("flugpl", "issue-2173")}


@pytest.mark.parametrize("reject_heuristic", [False, True])
@pytest.mark.parametrize("name", sorted(SMALL))
def test_a_small_model_without_an_incumbent_takes_its_harvest_early(tmp_path, name,
                                                                    reject_heuristic):
    """The heuristics' candidates of a small model (its harvest, once the search has gone some
    nodes without an incumbent) obey the rows and go through preintsol; rejected, none of them
    becomes an incumbent, and the search still proves the published optimum."""
    from tests.api.mip_cases import DATA, point_holds
    from tests.problem.mps_text import read_mps

    data = read_mps(DATA / f"{name}.mps.gz")
    p = read_case(tmp_path, name)
    offered = []  # soltype of every candidate, in order
    accepted = []  # (soltype of the candidate accepted, point)

    def preintsol(prob, data_, soltype, cutoff):
        offered.append(soltype)
        return (1, None) if reject_heuristic and soltype == 1 else None

    def intsol(prob, data_):
        accepted.append((offered[-1], np.asarray(prob.getCallbackSolution(), float)))
    p.addOptnodeCallback(lambda prob, data_: None)
    p.addPreIntsolCallback(preintsol)
    p.addIntsolCallback(intsol)
    assert p.optimize() == PROVED
    assert 1 in offered  # heuristic candidates were offered
    assert accepted
    for soltype, x in accepted:
        assert point_holds(data, x, 1e-6, 1e-6)
        assert not (reject_heuristic and soltype == 1)
    assert p.attributes.mipobjval == pytest.approx(SMALL[name], rel=1e-4)


def unicost_cover(rows, cols, density, seed):
    """A unicost set cover: every row covered by at least two random columns."""
    rng = np.random.default_rng(seed)
    a = (rng.random((rows, cols)) < density).astype(float)
    for i in range(rows):
        a[i, rng.choice(cols, 2, replace=False)] = 1.0
    return a


@functools.lru_cache(maxsize=None)
def cover_nodes(cover, kind):
    """The nodes and objective of the own search over unicost_cover(*cover) under an empty
    callback of `kind` (one thread), with SciPy's optimum."""
    a = unicost_cover(*cover)
    p = korvex.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(a.shape[1], vartype=korvex.binary)
    for row in a:
        p.addConstraint(korvex.Sum(x[j] for j in np.flatnonzero(row)) >= 1)
    p.setObjective(korvex.Sum(x))
    p.controls.threads = 1
    getattr(p, f"add{kind}Callback")(lambda prob, data, *args: None)
    assert p.optimize() == PROVED
    optimum = scipy_optimum(np.ones(a.shape[1]), a, 1, np.inf, 0, 1, True)
    return p.attributes.nodes, p.attributes.objval, optimum


# Covers whose harvest at the root closes part of the gap: the kinds that leave the harvest at
# the root (prenode, newnode, infnode...) grew the tree 4-10 fold over optnode's (whose harvest
# comes after the root's branching) while HiGHS's bound held every node relaxation at its
# value. (rows, columns, density, seed)
@pytest.mark.parametrize("kind", ["Prenode", "Newnode"])
@pytest.mark.parametrize("cover", [(60, 120, 0.06, 3), (70, 140, 0.05, 0)],
                         ids=["60x120-seed3", "70x140-seed0"])
def test_an_empty_node_callback_leaves_the_tree_as_optnode_does(cover, kind):
    base, value, optimum = cover_nodes(cover, "Optnode")
    nodes, objval, _ = cover_nodes(cover, kind)
    assert value == pytest.approx(optimum, abs=1e-6)
    assert objval == pytest.approx(optimum, abs=1e-6)
    assert nodes <= 2 * base + 10
