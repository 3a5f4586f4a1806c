"""Solves during which the problem's stored rows make way for the solver's copy of them (no
callback registered, no log to deliver): the answers of a solve with a callback registered,
which keeps the rows in place, and of SciPy's solver; the rows read back unchanged afterwards;
and edits and solves after that as on a problem built afresh with the edits."""
import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx
from tests.problem.solve_answers import answers, assert_same_answers, dense_rows

sp = pytest.importorskip("scipy.sparse")

NROWS, NCOLS, UB = 40, 30, 10.0


def data(seed, tiny=None):
    """A random sparse A (CSR, canonical), b > 0 and objective weights."""
    rng = np.random.default_rng(seed)
    a = sp.random(NROWS, NCOLS, density=0.2, format="csr", random_state=rng,
                  data_rvs=lambda k: rng.uniform(-1.0, 3.0, k))
    a.sum_duplicates()
    a.sort_indices()
    if tiny is not None:  # one coefficient at the solver's small-value limit or below
        a.data[0] = tiny
    b = rng.uniform(1.0, 5.0, NROWS)
    c = rng.uniform(0.5, 2.0, NCOLS)
    return a, b, c


# Rows of other types, added after the <= rows when asked for: x0 + x1 >= -2, x2 + x3 == 1.
MIXED_LO, MIXED_HI = np.array([-2.0, 1.0]), np.array([np.inf, 1.0])


def build(a, b, c, integer=False, watched=False, edited=False, mixed=False):
    p = kx.problem()
    x = p.addVariables(NCOLS, ub=UB, vartype=kx.integer if integer else kx.continuous)
    p.addConstraint(kx.Dot(a, x) <= b)
    if mixed:
        xs = x.tolist()
        p.addConstraint(xs[0] + xs[1] >= -2, xs[2] + xs[3] == 1)
    p.setObjective(kx.Dot(c, x).item() + (7.5 if mixed else 0.0), sense=kx.maximize)
    p.controls.outputlog = 0
    if edited:  # rows moved and shortened in the store before any solve
        xs = x.tolist()
        p.chgCoef(0, xs[NCOLS - 1], 0.75)
        p.chgCoef(3, xs[a.indices[a.indptr[3]]], 0.0)
    if watched:
        p.addLplogCallback(lambda prob, data: None)
        p.addMiplogCallback(lambda prob, data: None)
    return p, x


def scipy_optimum(d, b, c, integer=False, lo=None):
    lo = np.full(len(b), -np.inf) if lo is None else lo
    res = milp(-c, constraints=LinearConstraint(d, lo, b), bounds=Bounds(0, UB),
               integrality=np.full(NCOLS, 1 if integer else 0))
    assert res.status == 0
    return -res.fun


CASES = [  # name, flags, integer, edited, mixed
    ("dual", "", False, False, False),
    ("primal", "p", False, False, False),
    ("barrier", "b", False, False, False),
    ("no presolve", "x", False, False, False),
    ("rows edited first", "", False, True, False),
    ("other row types and a constant", "", False, False, True),
    ("MIP", "", True, False, False),
    ("MIP with other row types", "", True, False, True),
]


@pytest.mark.parametrize("name, flags, integer, edited, mixed", CASES, ids=[c[0] for c in CASES])
def test_answers_and_rows(name, flags, integer, edited, mixed):
    a, b, c = data(7)
    p, _ = build(a, b, c, integer, edited=edited, mixed=mixed)
    q, _ = build(a, b, c, integer, watched=True, edited=edited, mixed=mixed)
    before = dense_rows(p, NCOLS, sorted_columns=True)
    types, rhs = p.getRowType(), p.getRHS()
    assert np.array_equal(before, dense_rows(q, NCOLS, sorted_columns=True))
    p.optimize(flags)
    q.optimize(flags)
    assert np.array_equal(dense_rows(p, NCOLS, sorted_columns=True), before)
    assert (p.getRowType(), p.getRHS()) == (types, rhs)
    assert_same_answers(answers(p, not integer), answers(q, not integer))
    lo, hi = np.full(NROWS, -np.inf), b
    if mixed:
        lo, hi = np.concatenate([lo, MIXED_LO]), np.concatenate([hi, MIXED_HI])
    want = scipy_optimum(before, hi, c, integer, lo) + (7.5 if mixed else 0.0)
    assert p.attributes.objval == pytest.approx(want, abs=1e-7)
    # The slacks follow the row types and right-hand sides (b - Ax, or the rows' own sides).
    x = np.array(p.getSolution())
    side = np.where(np.isfinite(hi), hi, lo)
    assert np.allclose(p.getSlacks(), side - before @ x, atol=1e-9)


# Edits after a solve, each followed by another solve; the rows and the optimum are those of a
# problem built afresh with the edited matrix.
def change_coef(p, x, a):
    p.chgCoef(2, x[5], 1.25)
    a[2, 5] = 1.25


def remove_coef(p, x, a):
    j = int(np.flatnonzero(a[4])[0])
    p.chgCoef(4, x[j], 0.0)
    a[4, j] = 0.0


def add_rows(p, x, a):
    extra = np.zeros((2, NCOLS))
    extra[0, :5] = 1.0
    extra[1, 10:14] = [2.0, -1.0, 0.5, 1.0]
    p.addConstraint(kx.Dot(sp.csr_matrix(extra), x) <= np.array([6.0, 3.0]))
    return np.vstack([a, extra]), [6.0, 3.0]


def delete_rows(p, x, a):
    p.delConstraint(index=[1, 8])
    return np.delete(a, [1, 8], axis=0), [1, 8]


@pytest.mark.parametrize("flags", ["", "x"])
def test_edits_and_solves_after(flags):
    a, b, c = data(11)
    p, x = build(a, b, c)
    xs = x.tolist()
    d, rhs = a.toarray(), list(b)
    p.optimize(flags)
    for step in ("coef", "remove", "rows", "delete", "again"):
        if step == "coef":
            change_coef(p, xs, d)
        elif step == "remove":
            remove_coef(p, xs, d)
        elif step == "rows":
            d, more = add_rows(p, x, d)
            rhs += more
        elif step == "delete":
            d, gone = delete_rows(p, x, d)
            rhs = [v for i, v in enumerate(rhs) if i not in gone]
        p.optimize(flags)
        assert np.array_equal(dense_rows(p, NCOLS, sorted_columns=True), d), step
        fresh, _ = build(sp.csr_matrix(d), np.array(rhs), c, watched=True)
        fresh.optimize(flags)
        assert np.array_equal(dense_rows(fresh, NCOLS, sorted_columns=True), d)
        assert_same_answers(answers(p), answers(fresh))
        assert p.attributes.objval == pytest.approx(scipy_optimum(d, np.array(rhs), c), abs=1e-7)


@pytest.mark.parametrize("tiny", [1e-9, -5e-10, 2e-9])
def test_coefficients_near_the_solvers_limit_stay(tiny):
    """A coefficient the solver drops from its copy (at most 1e-9 in magnitude) keeps the rows
    at home; one above it comes back with the rest. Either way the stored value is the one
    given."""
    a, b, c = data(3, tiny=tiny)
    p, _ = build(a, b, c)
    before = dense_rows(p, NCOLS, sorted_columns=True)
    p.optimize()
    after = dense_rows(p, NCOLS, sorted_columns=True)
    assert np.array_equal(after, before)
    assert after[0, a.indices[0]] == tiny


def test_a_stopped_solve_leaves_the_rows():
    """A solve stopped by its time limit before any iteration: the rows are back, and the next
    solve finds SciPy's optimum."""
    a, b, c = data(5)
    p, _ = build(a, b, c)
    before = dense_rows(p, NCOLS, sorted_columns=True)
    p.controls.timelimit = 1e-9
    p.optimize("x")
    assert np.array_equal(dense_rows(p, NCOLS, sorted_columns=True), before)
    p.controls.timelimit = 0
    p.optimize()
    assert np.array_equal(dense_rows(p, NCOLS, sorted_columns=True), before)
    assert p.attributes.objval == pytest.approx(scipy_optimum(before, b, c), abs=1e-7)


@pytest.mark.parametrize("seed, flags", [(1, ""), (2, "p"), (3, "b"), (4, "x"), (5, "d"),
                                         (6, "")])
def test_coefficients_of_every_magnitude_come_back(seed, flags):
    """Coefficients from 1e-8 to 1e8 (which the solver scales and unscales): the rows read back
    bit for bit, and the answer is the one of the same problem solved with its rows kept."""
    rng = np.random.default_rng(seed)
    a = sp.random(NROWS, NCOLS, density=0.25, format="csr", random_state=rng)
    a.data = rng.choice([-1.0, 1.0], a.nnz) * 10.0 ** rng.uniform(-8, 8, a.nnz)
    a.sum_duplicates()
    a.sort_indices()
    b = 10.0 ** rng.uniform(-2, 2, NROWS)
    c = rng.uniform(-1.0, 2.0, NCOLS)
    p, _ = build(a, b, c)
    q, _ = build(a, b, c, watched=True)
    before = p.getRows()
    outcome = []
    for r in (p, q):
        try:
            r.optimize(flags)
            outcome.append(None)
        except kx.SolverError as e:
            outcome.append(str(e))
    assert outcome[0] == outcome[1]
    assert p.getRows() == before
    if outcome[0] is None:
        assert p.attributes.solstatus == q.attributes.solstatus
        assert p.getSolution() == q.getSolution()
