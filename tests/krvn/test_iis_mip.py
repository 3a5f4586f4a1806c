"""IIS of problems with integer columns: sets irreducible for the MIP itself (not only for its
relaxation), integrality as an item, and the stop status of stopped searches. Checked by
enumerating integer points and by SciPy re-solves of every subset."""
import ctypes as C
import itertools

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

from tests.krvn.test_iis_repair import SIGNATURES, Lp, iis_data, iis_status, with_coefs

INT, DBL, VOIDP = C.c_int, C.c_double, C.c_void_p
FOUND, FAILED = 0, 2
IISOPS, IISSOLSTATUS, STOPSTATUS = 8472, 1406, 1250
BOUNDS, ROWS, INTEGRALITY = 1, 2, 16
UNFINISHED = 3
STOP_TIME = 1

# Binaries x0, x1, x3 and x2 integer in [0, 8]. Rows 0, 1, 4 are infeasible for the
# relaxation, but row 4 (2x0 + 2x1 + 2x3 = 5) alone has no integer point.
REPRO = Lp(A=[[8, 4, -8, 0], [-6, 0, -1, -8], [-1, 0, 5, -3], [-3, 6, 0, -7], [2, 2, 0, 2]],
           types="LEGLE", rhs=[-7, -10, 7, 4, 5], lb=[0, 0, 0, 0], ub=[1, 1, 8, 1],
           integer=[0, 1, 2, 3])


@pytest.fixture(scope="module")
def api(make_api):
    return make_api({**SIGNATURES, "KRVNchgmcoef": (VOIDP, INT, C.POINTER(INT),
                                                    C.POINTER(INT), C.POINTER(DBL)),
                     "KRVNsetdblcontrol": (VOIDP, INT, DBL)})


@pytest.fixture
def new_prob(api):
    made = []

    def create(lp, ops=None):
        prob = VOIDP()
        assert api.KRVNcreateprob(C.byref(prob)) == 0
        made.append(prob)
        assert api.KRVNsetintcontrol(prob, 8035, 0) == 0  # no output
        if ops is not None:
            assert api.KRVNsetintcontrol(prob, IISOPS, ops) == 0
        return with_coefs(lp, api, prob)

    yield create
    for prob in made:
        api.KRVNdestroyprob(prob)


def first_iis(api, prob):
    status = INT(-1)
    assert api.KRVNiisfirst(prob, 1, C.byref(status)) == 0
    assert status.value == FOUND, api.error(prob)
    return iis_data(api, prob, 1)


def split(d):
    """rows, bounds {(j, 'L'|'U')} and integral columns of a set."""
    bounds = {(j, b) for j, b in zip(d["cols"], d["bnds"]) if b in "LU"}
    integral = {j for j, b in zip(d["cols"], d["bnds"]) if b == "I"}
    return set(d["rows"]), bounds, integral


def feasible_by_enumeration(lp, rows):
    """Has the subsystem of `rows`, with every bound and integrality, an integer point?"""
    ranges = [range(int(lo), int(up) + 1) for lo, up in zip(lp.lb, lp.ub)]
    points = np.array(list(itertools.product(*ranges)), dtype=float)
    ok = np.ones(len(points), dtype=bool)
    for i in rows:
        act = points @ lp.A[i]
        lo, up = lp.row_limits(i)
        ok &= (act >= lo - 1e-9) & (act <= up + 1e-9)
    return bool(ok.any())


def feasible_by_milp(lp, rows, bounds, integral):
    """The subsystem of `rows`, `bounds` and the integrality of `integral`, by SciPy."""
    n = lp.shape[1]
    lb = np.array([lp.lb[j] if (j, "L") in bounds else -np.inf for j in range(n)])
    ub = np.array([lp.ub[j] if (j, "U") in bounds else np.inf for j in range(n)])
    cons = [LinearConstraint(lp.A[[i]], *lp.row_limits(i)) for i in sorted(rows)]
    integrality = np.zeros(n)
    integrality[sorted(integral)] = 1
    res = milp(np.zeros(n), constraints=cons or None, integrality=integrality,
               bounds=Bounds(lb, ub))
    assert res.status in (0, 2), res.message
    return res.status == 0


def test_reproducer_gives_the_set_irreducible_for_the_mip(api, new_prob):
    prob = new_prob(REPRO)
    d = first_iis(api, prob)
    assert d["rows"] == [4] and d["cols"] == []
    assert not feasible_by_enumeration(REPRO, [4])
    assert feasible_by_enumeration(REPRO, [])
    # the relaxation alone would have needed rows 0, 1 and 4
    assert REPRO.feasible({4: None}, {(j, b) for j in range(4) for b in "LU"})


def test_reproducer_with_integrality_as_items(api, new_prob):
    prob = new_prob(REPRO, ops=ROWS | INTEGRALITY)
    d = first_iis(api, prob)
    rows, bounds, integral = split(d)
    all_bounds = {(j, b) for j in range(4) for b in "LU"}
    assert not feasible_by_milp(REPRO, rows, all_bounds, integral)
    for i in rows:
        assert feasible_by_milp(REPRO, rows - {i}, all_bounds, integral), i
    for j in integral:
        assert feasible_by_milp(REPRO, rows, all_bounds, integral - {j}), j
    assert set(d["bnds"]) <= {"I"}


def random_mips(seed, count, ncols=4, nrows=5, top=3):
    """Small pure-integer models in [0, top]^ncols that have no integer point."""
    rng = np.random.default_rng(seed)
    found = []
    while len(found) < count:
        A = rng.integers(-5, 6, size=(nrows, ncols)).astype(float)
        types = "".join(rng.choice(list("LGE"), size=nrows))
        rhs = rng.integers(-6, 10, size=nrows).astype(float)
        lp = Lp(A=A, types=types, rhs=rhs, lb=[0] * ncols, ub=[top] * ncols,
                integer=range(ncols))
        if not feasible_by_enumeration(lp, range(nrows)):
            found.append(lp)
    return found


@pytest.mark.parametrize("lp", random_mips(seed=20261213, count=12))
def test_random_mip_sets_are_irreducible_by_enumeration(api, new_prob, lp):
    prob = new_prob(lp, ops=ROWS)
    d = first_iis(api, prob)
    rows = set(d["rows"])
    assert d["cols"] == []
    assert not feasible_by_enumeration(lp, rows)
    for i in rows:
        assert feasible_by_enumeration(lp, rows - {i}), i


def random_mixed(seed, count):
    """Models over two integer columns in [0, 4] and one continuous column in [0, 3] whose
    integer problem is infeasible."""
    rng = np.random.default_rng(seed)
    found = []
    while len(found) < count:
        A = rng.integers(-4, 5, size=(4, 3)).astype(float)
        types = "".join(rng.choice(list("LGE"), size=4))
        rhs = rng.integers(-5, 8, size=4).astype(float)
        lp = Lp(A=A, types=types, rhs=rhs, lb=[0, 0, 0], ub=[4, 4, 3], integer=[0, 1])
        bounds = {(j, b) for j in range(3) for b in "LU"}
        if not feasible_by_milp(lp, set(range(4)), bounds, {0, 1}):
            found.append(lp)
    return found


@pytest.mark.parametrize("lp", random_mixed(seed=7, count=10))
def test_random_mixed_sets_are_irreducible_with_every_kind_of_item(api, new_prob, lp):
    prob = new_prob(lp, ops=BOUNDS | ROWS | INTEGRALITY)
    d = first_iis(api, prob)
    rows, bounds, integral = split(d)
    # only the set's own bounds are in force: those of integer columns are items as well
    in_force = bounds
    assert not feasible_by_milp(lp, rows, in_force, integral)
    for i in rows:
        assert feasible_by_milp(lp, rows - {i}, in_force, integral), i
    for b in bounds:
        assert feasible_by_milp(lp, rows, in_force - {b}, integral), b
    for j in integral:
        assert feasible_by_milp(lp, rows, in_force, integral - {j}), j


def test_integrality_items_are_reported_and_written(api, new_prob, tmp_path):
    # 2x = 1 with x integer in [0, 10]: the row and x's integrality are the set
    lp = Lp(A=[[2]], types="E", rhs=[1], lb=[0], ub=[10], integer=[0])
    prob = new_prob(lp, ops=ROWS | INTEGRALITY)
    d = first_iis(api, prob)
    assert d["rows"] == [0] and d["cols"] == [0] and d["bnds"] == "I"
    assert api.KRVNiisisolations(prob, 1) == 0
    assert iis_data(api, prob, 1)["isocols"] == [1]
    path = tmp_path / "set.csv"
    assert api.KRVNiiswrite(prob, 1, str(path).encode(), 1, b"") == 0
    assert ",I," in path.read_text()
    # without integrality as items the row alone is the set
    assert api.KRVNsetintcontrol(prob, IISOPS, ROWS) == 0
    d = first_iis(api, prob)
    assert d["rows"] == [0] and d["cols"] == []


@pytest.mark.parametrize("value", [8, 12, 32, -1])
def test_iisops_refuses_undefined_bits(api, new_prob, value):
    prob = new_prob(REPRO)
    assert api.KRVNsetintcontrol(prob, IISOPS, value) == 1
    assert "iisops" in api.error(prob)


def test_stopped_search_sets_stopstatus(api, new_prob):
    prob = new_prob(REPRO)
    status = INT(-1)
    # a time limit this small stops the search at its first check
    assert api.KRVNsetdblcontrol(prob, 7006, 1e-9) == 0
    assert api.KRVNiisfirst(prob, 1, C.byref(status)) == 0
    assert status.value == FAILED
    assert api.int_attr(prob, IISSOLSTATUS) == UNFINISHED
    assert api.int_attr(prob, STOPSTATUS) == STOP_TIME
    # a search that runs to its end leaves no stop reason
    assert api.KRVNsetdblcontrol(prob, 7006, 0.0) == 0
    assert api.KRVNiisfirst(prob, 1, C.byref(status)) == 0 and status.value == FOUND
    assert api.int_attr(prob, STOPSTATUS) == 0


def minimal_infeasible_row_sets(lp):
    """Every set of rows without an integer point whose proper subsets all have one."""
    m = lp.shape[0]
    infeasible = [frozenset(s) for k in range(1, m + 1)
                  for s in itertools.combinations(range(m), k)
                  if not feasible_by_enumeration(lp, s)]
    return {s for s in infeasible if not any(t < s for t in infeasible)}


@pytest.mark.parametrize("lp", random_mips(seed=31, count=8))
def test_iis_all_finds_every_minimal_set_of_the_mip(api, new_prob, lp):
    prob = new_prob(lp, ops=ROWS)
    assert api.KRVNiisall(prob) == 0
    niis = iis_status(api, prob)[0]
    found = [frozenset(iis_data(api, prob, k)["rows"]) for k in range(1, niis + 1)]
    assert len(set(found)) == len(found)
    assert set(found) == minimal_infeasible_row_sets(lp)
