"""Sensitivity ranges and strong branching through the C API, checked against re-solves of
the problem with the changed data."""
import ctypes as C

import numpy as np
import pytest

INT, I64, DBL, CHARP, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_char_p, C.c_void_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)

SIGNATURES = {
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetduals": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNobjsa": (VOIDP, INT, PINT, PDBL, PDBL),
    "KRVNrhssa": (VOIDP, INT, PINT, PDBL, PDBL),
    "KRVNbndsa": (VOIDP, INT, PINT, PDBL, PDBL, PDBL, PDBL),
    "KRVNstrongbranch": (VOIDP, INT, PINT, CHARP, PDBL, INT, PDBL, PINT),
    "KRVNgetbasis": (VOIDP, PINT, PINT),
    "KRVNestimaterowdualranges": (VOIDP, INT, PINT, INT, PDBL, PDBL),
    "KRVNloadbasis": (VOIDP, PINT, PINT),
    "KRVNstrongbranchcb": (VOIDP, INT, PINT, CHARP, PDBL, INT, PDBL, PINT, C.c_void_p,
                           VOIDP),
}
L, G = ord("L"), ord("G")
INF = 1e20
OPTIMAL_LP, INFEAS_LP, UNFINISHED_LP = 1, 2, 4

# min -x0 - x1 + x2 s.t. x0 + 2x1 + x2 <= 4, 3x0 + x1 - x2 <= 6, x0 + x1 >= 1, 0 <= x <= 10:
# optimum (1.6, 1.2, 0), x2 nonbasic at 0, row 2 basic.
DATA = {"obj": [-1.0, -1.0, 1.0], "lb": [0.0] * 3, "ub": [10.0] * 3,
        "rows": [(L, 4.0, {0: 1.0, 1: 2.0, 2: 1.0}), (L, 6.0, {0: 3.0, 1: 1.0, 2: -1.0}),
                 (G, 1.0, {0: 1.0, 1: 1.0})]}


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


@pytest.fixture
def solve(api, new_problem):
    """solve(changes) builds DATA with the changes, solves, returns (prob, status, x, duals)."""

    def run(**changes):
        data = {k: (list(v) if k != "rows" else [list(r) for r in v]) for k, v in DATA.items()}
        for key, (idx, value) in changes.items():
            data[key][idx] = value
        rows = [tuple(r) for r in data["rows"]]
        prob = api.load_lp(new_problem(), data["obj"], rows, data["lb"], data["ub"])
        status = api.optimize(prob)[2]
        _, x = api.vector("KRVNgetsolution", prob, len(data["obj"]))
        _, y = api.vector("KRVNgetduals", prob, len(rows))
        return prob, status, np.array(x), np.array(y)

    return run


def probes(value, lo, up):
    """Points inside the range and just outside its finite ends."""
    inside = [value + 0.5 * (min(up, value + 4) - value),
              value - 0.5 * (value - max(lo, value - 4))]
    outside = [e + s * 0.25 for e, s in ((lo, -1), (up, 1)) if abs(e) < INF]
    return inside, outside


def test_objective_ranges_match_resolves(api, solve):
    prob = solve()[0]
    lower, upper = (DBL * 3)(), (DBL * 3)()
    assert api.KRVNobjsa(prob, 3, api.array(INT, [0, 1, 2]), lower, upper) == 0, api.error(prob)
    # hand values: the vertex of rows 0 and 1 stays optimal for c0 in [-3, -0.5] ...
    np.testing.assert_allclose(list(lower)[:2], [-3.0, -2.0], atol=1e-9)
    np.testing.assert_allclose(list(upper)[:2], [-0.5, -1.0 / 3.0], atol=1e-9)
    x0 = solve()[2]
    for j in range(3):
        inside, outside = probes(DATA["obj"][j], lower[j], upper[j])
        for c in inside:
            np.testing.assert_allclose(solve(obj=(j, c))[2], x0, atol=1e-7)
        for c in outside:
            assert np.abs(solve(obj=(j, c))[2] - x0).max() > 1e-6, (j, c)


def test_rhs_ranges_match_resolves(api, solve):
    prob, _, _, y0 = solve()
    lower, upper = (DBL * 3)(), (DBL * 3)()
    assert api.KRVNrhssa(prob, 3, api.array(INT, [0, 1, 2]), lower, upper) == 0, api.error(prob)
    np.testing.assert_allclose(list(lower)[:2], [2.0, 2.0], atol=1e-9)
    np.testing.assert_allclose(list(upper)[:2], [12.0, 12.0], atol=1e-9)
    for i in range(3):
        inside, outside = probes(DATA["rows"][i][1], lower[i], upper[i])
        for r in inside:
            row = list(DATA["rows"][i])
            row[1] = r
            _, status, _, y = solve(rows=(i, row))
            assert status == 1
            np.testing.assert_allclose(y, y0, atol=1e-7)
        for r in outside:
            row = list(DATA["rows"][i])
            row[1] = r
            _, status, _, y = solve(rows=(i, row))
            assert status != 1 or np.abs(y - y0).max() > 1e-6, (i, r)


def test_bound_ranges_match_resolves(api, solve):
    prob, _, _, y0 = solve()
    out = [(DBL * 3)() for _ in range(4)]
    assert api.KRVNbndsa(prob, 3, api.array(INT, [0, 1, 2]), *out) == 0, api.error(prob)
    lbl, lbu, ubl, ubu = (list(a) for a in out)
    for j in range(3):
        for key, lo, up in (("lb", lbl[j], lbu[j]), ("ub", ubl[j], ubu[j])):
            inside, outside = probes(DATA[key][j], lo, up)
            for v in inside:
                _, status, _, y = solve(**{key: (j, v)})
                assert status == 1
                np.testing.assert_allclose(y, y0, atol=1e-7)
            for v in outside:
                _, status, _, y = solve(**{key: (j, v)})
                assert status != 1 or np.abs(y - y0).max() > 1e-6, (key, j, v)


def test_strong_branching_matches_resolves(api, solve):
    prob, _, x, _ = solve()
    basis = (INT * 3)(), (INT * 3)()
    assert api.KRVNgetbasis(prob, *basis) == 0
    branches = [(0, b"U", 1.0), (0, b"L", 2.0), (1, b"U", 1.0), (1, b"L", 2.0), (2, b"B", 3.0),
                (0, b"L", 11.0)]
    n = len(branches)
    objval, status = (DBL * n)(), (INT * n)()
    assert api.KRVNstrongbranch(prob, n, api.array(INT, [b[0] for b in branches]),
                                b"".join(b[1] for b in branches),
                                api.array(DBL, [b[2] for b in branches]), 1000, objval, status) == 0
    for k, (j, t, v) in enumerate(branches):
        changes = {}
        if t != b"U":
            changes["lb"] = (j, v)
        if t != b"L":
            changes["ub"] = (j, v)
        ref, st, _, _ = solve(**changes)
        if st == 1:
            assert status[k] == OPTIMAL_LP
            assert objval[k] == pytest.approx(api.dbl_attr(ref, 2001))
        else:
            assert status[k] == INFEAS_LP
    # the model is unchanged: the original optimum and basis stay
    after = (INT * 3)(), (INT * 3)()
    assert api.KRVNgetbasis(prob, *after) == 0
    assert [list(a) for a in after] == [list(a) for a in basis]
    # with no iterations allowed, a branch that cuts off the optimum is unfinished
    assert api.KRVNstrongbranch(prob, 1, api.array(INT, [0]), b"U", api.array(DBL, [1.0]), 0,
                                objval, status) == 0
    assert status[0] == UNFINISHED_LP


def test_refusals(api, solve):
    prob, status, _, _ = solve(rows=(2, (G, 30.0, {0: 1.0, 1: 1.0})))  # infeasible
    assert status == 3
    lo, up = (DBL * 1)(), (DBL * 1)()
    assert api.KRVNobjsa(prob, 1, api.array(INT, [0]), lo, up) == 2
    objval, st = (DBL * 1)(), (INT * 1)()
    assert api.KRVNstrongbranch(prob, 1, api.array(INT, [0]), b"U", api.array(DBL, [1.0]), 5,
                                objval, st) == 2
    prob = solve()[0]
    assert api.KRVNrhssa(prob, 1, api.array(INT, [3]), lo, up) == 1
    assert "row" in api.error(prob) and "3" in api.error(prob)
    assert api.KRVNstrongbranch(prob, 1, api.array(INT, [0]), b"X", api.array(DBL, [1.0]), 5,
                                objval, st) == 1
    assert api.KRVNobjsa(prob, -1, None, None, None) == 1


def test_dual_range_estimates_match_resolves_beyond_the_rhs_range(api, solve):
    prob, _, _, y0 = solve()
    lower, upper = (DBL * 3)(), (DBL * 3)()
    assert api.KRVNrhssa(prob, 3, api.array(INT, [0, 1, 2]), lower, upper) == 0
    mind, maxd = (DBL * 3)(), (DBL * 3)()
    assert api.KRVNestimaterowdualranges(prob, 3, api.array(INT, [0, 1, 2]), 1000, mind,
                                         maxd) == 0, api.error(prob)
    for i in range(3):
        duals = [y0[i]]
        for end, step in ((lower[i], -1e-4), (upper[i], 1e-4)):
            if abs(end) >= INF:
                continue
            row = list(DATA["rows"][i])
            row[1] = end + step
            _, status, _, y = solve(rows=(i, row))
            duals.append(y[i] if status == 1 else (-INF if step < 0 else INF))
        assert mind[i] == pytest.approx(min(duals), abs=1e-7)
        assert maxd[i] == pytest.approx(max(duals), abs=1e-7)


def test_ranges_follow_changes_of_the_problem(api, solve):
    prob = solve()[0]
    basis = (INT * 3)(), (INT * 3)()
    assert api.KRVNgetbasis(prob, *basis) == 0
    lo, up = (DBL * 3)(), (DBL * 3)()
    assert api.KRVNobjsa(prob, 3, api.array(INT, [0, 1, 2]), lo, up) == 0
    before = list(lo) + list(up)
    # a changed cost with the same (still optimal) basis loaded gives the new problem's ranges
    assert api.KRVNchgobj(prob, 1, api.array(INT, [0]), api.array(DBL, [-2.0])) == 0
    assert api.KRVNobjsa(prob, 3, api.array(INT, [0, 1, 2]), lo, up) == 2  # solution gone
    assert api.KRVNloadbasis(prob, *basis) == 0
    assert api.KRVNobjsa(prob, 3, api.array(INT, [0, 1, 2]), lo, up) == 0, api.error(prob)
    fresh = solve(obj=(0, -2.0))[0]
    want_lo, want_up = (DBL * 3)(), (DBL * 3)()
    assert api.KRVNobjsa(fresh, 3, api.array(INT, [0, 1, 2]), want_lo, want_up) == 0
    assert list(lo) + list(up) == pytest.approx(list(want_lo) + list(want_up))
    assert list(lo) + list(up) != pytest.approx(before)


SBSOLVE = C.CFUNCTYPE(INT, VOIDP, VOIDP, INT)


def test_strong_branching_callback_sees_each_branch_and_can_stop(api, solve):
    prob = solve()[0]
    seen = []
    callback = SBSOLVE(lambda p, data, k: seen.append(k) or (1 if k == 1 else 0))
    objval, status = (DBL * 3)(), (INT * 3)()
    assert api.KRVNstrongbranchcb(prob, 3, api.array(INT, [0, 1, 0]), b"UUL",
                                  api.array(DBL, [1.0, 1.0, 2.0]), 1000, objval, status,
                                  C.cast(callback, C.c_void_p), None) == 0, api.error(prob)
    assert seen == [0, 1]
    assert list(status)[:2] == [1, 1] and status[2] == 7 and objval[2] == 0.0
    ref = solve(ub=(1, 1.0))[0]
    assert objval[1] == pytest.approx(api.dbl_attr(ref, 2001))
