"""Rays, infeasibility lists and calculations on user vectors through the C API, checked
with NumPy: a dual ray is a Farkas certificate, a primal ray an improving feasible direction."""
import ctypes as C

import numpy as np
import pytest

INT, I64, DBL, CHARP, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_char_p, C.c_void_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)

SIGNATURES = {
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetprimalray": (VOIDP, PDBL, PINT),
    "KRVNgetdualray": (VOIDP, PDBL, PINT),
    "KRVNgetinfeas": (VOIDP, PINT, PINT, PINT, PINT, PINT, PINT, PINT, PINT),
    "KRVNcalcobjective": (VOIDP, PDBL, PDBL),
    "KRVNcalcobjn": (VOIDP, INT, PDBL, PDBL),
    "KRVNcalcslacks": (VOIDP, PDBL, PDBL),
    "KRVNcalcreducedcosts": (VOIDP, PDBL, PDBL, PDBL),
    "KRVNcalcsolinfo": (VOIDP, PDBL, PDBL, INT, PDBL),
    "KRVNchgmqobj64": (VOIDP, I64, PINT, PINT, PDBL),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
    "KRVNgetunbvec": (VOIDP, PINT),
    "KRVNloadlpsol": (VOIDP, PDBL, PDBL, PDBL, PDBL, PINT),
}
L, G, E = ord("L"), ord("G"), ord("E")
INF = 1e20


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


@pytest.fixture
def new_prob(api, new_problem):
    return lambda obj, rows, lb, ub, types=None: api.load_lp(new_problem(), obj, rows, lb, ub,
                                                             types=types)


def dense(rows, n):
    a = np.zeros((len(rows), n))
    for i, (_, _, coefs) in enumerate(rows):
        for j, v in coefs.items():
            a[i, j] = v
    return a


def limits(rows):
    lo = np.array([r if t in (G, E) else -INF for t, r, _ in rows])
    up = np.array([r if t in (L, E) else INF for t, r, _ in rows])
    return lo, up


# x0 + x1 <= 1 and x0 + 2 x1 >= 5 cannot both hold with x >= 0 (x0 + 2 x1 <= 2 (x0 + x1) <= 2).
INFEASIBLE = ([1.0, 1.0], [(L, 1.0, {0: 1.0, 1: 1.0}), (G, 5.0, {0: 1.0, 1: 2.0}),
                           (E, 0.5, {0: 1.0, 1: -1.0})], [0.0, 0.0], [10.0, 10.0])


@pytest.mark.parametrize("flags", [b"", b"x"])
def test_dual_ray_is_a_farkas_certificate(api, new_prob, flags):
    obj, rows, lb, ub = INFEASIBLE
    prob = new_prob(obj, rows, lb, ub)
    assert api.optimize(prob, flags)[2] == 3
    y, has = (DBL * 3)(), INT(-1)
    assert api.KRVNgetdualray(prob, y, C.byref(has)) == 0, api.error(prob)
    assert has.value == 1
    y = np.array(list(y))
    a = dense(rows, 2)
    lo, up = limits(rows)
    # every x within the bounds has y'A x <= max_x (y'A) x, while every x meeting the rows has
    # y'A x >= sum of y_i times the limit its sign selects: the second exceeds the first.
    assert all(abs(lo[i]) < INF if y[i] > 1e-9 else True for i in range(3))
    assert all(abs(up[i]) < INF if y[i] < -1e-9 else True for i in range(3))
    beta = sum(y[i] * (lo[i] if y[i] > 0 else up[i]) for i in range(3) if abs(y[i]) > 1e-12)
    g = y @ a
    alpha = sum(g[j] * (ub[j] if g[j] > 0 else lb[j]) for j in range(2))
    assert beta > alpha + 1e-7


def test_primal_ray_is_an_improving_direction(api, new_prob):
    rows = [(L, 1.0, {0: 1.0, 1: -1.0}), (G, -2.0, {0: -1.0, 1: 1.0})]
    prob = new_prob([-1.0, 0.5], rows, [0.0, 0.0], [INF, INF])
    assert api.optimize(prob)[2] == 4
    d, has = (DBL * 2)(), INT(-1)
    assert api.KRVNgetprimalray(prob, d, C.byref(has)) == 0, api.error(prob)
    assert has.value == 1
    d = np.array(list(d))
    ad = dense(rows, 2) @ d
    assert ad[0] <= 1e-9 and ad[1] >= -1e-9 and (d >= -1e-9).all()
    assert np.dot([-1.0, 0.5], d) < -1e-9
    # the entering variable of the unbounded direction is a column moving along the ray
    seq = INT(-9)
    assert api.KRVNgetunbvec(prob, C.byref(seq)) == 0
    assert seq.value >= 2 and abs(d[seq.value - 2]) > 1e-9
    # no ray after an optimal solve
    prob = new_prob([1.0, 1.0], rows, [0.0, 0.0], [INF, INF])
    assert api.optimize(prob)[2] == 1
    assert api.KRVNgetprimalray(prob, (DBL * 2)(), C.byref(has)) == 0 and has.value == 0
    assert api.KRVNgetdualray(prob, None, C.byref(has)) == 0 and has.value == 0
    assert api.KRVNgetunbvec(prob, C.byref(seq)) == 0 and seq.value == -1


def test_infeasibility_lists_match_numpy(api, new_prob):
    obj, rows, lb, ub = INFEASIBLE
    prob = new_prob(obj, rows, lb, ub)
    assert api.optimize(prob, b"x")[2] == 3
    status, x = api.vector("KRVNgetsolution", prob, 2)
    x = np.array(x)
    act = dense(rows, 2) @ x
    lo, up = limits(rows)
    tol = 1e-6
    want_rows = [i for i in range(3) if act[i] < lo[i] - tol or act[i] > up[i] + tol]
    want_cols = [j for j in range(2) if x[j] < lb[j] - tol or x[j] > ub[j] + tol]
    counts = [INT(-1) for _ in range(4)]
    assert api.KRVNgetinfeas(prob, *[C.byref(c) for c in counts], None, None, None, None) == 0
    npv, nps = counts[0].value, counts[1].value
    assert (npv, nps) == (len(want_cols), len(want_rows)) and nps > 0
    lists = [(INT * max(c.value, 1))() for c in counts]
    assert api.KRVNgetinfeas(prob, *[C.byref(c) for c in counts], *lists) == 0
    assert list(lists[1])[:nps] == want_rows


def test_calculations_on_user_vectors(api, new_prob):
    obj, rows, lb, ub = INFEASIBLE
    prob = new_prob(obj, rows, lb, ub, types=b"IC")
    # objective with 1/2 x'Qx, Q = [[2, 1], [1, 4]]
    assert api.KRVNchgmqobj64(prob, 3, api.array(INT, [0, 0, 1]), api.array(INT, [0, 1, 1]),
                              api.array(DBL, [2.0, 1.0, 4.0])) == 0
    q = np.array([[2.0, 1.0], [1.0, 4.0]])
    x = np.array([0.3, 2.5])
    y = np.array([-1.0, 0.5, 2.0])
    a = dense(rows, 2)
    out = DBL()
    assert api.KRVNcalcobjective(prob, api.array(DBL, x), C.byref(out)) == 0, api.error(prob)
    assert out.value == pytest.approx(np.dot(obj, x) + 0.5 * x @ q @ x)
    assert api.KRVNcalcobjn(prob, 0, api.array(DBL, x), C.byref(out)) == 0
    assert out.value == pytest.approx(np.dot(obj, x) + 0.5 * x @ q @ x)
    slacks = (DBL * 3)()
    assert api.KRVNcalcslacks(prob, api.array(DBL, x), slacks) == 0
    np.testing.assert_allclose(list(slacks), [r for _, r, _ in rows] - a @ x)
    djs = (DBL * 2)()
    assert api.KRVNcalcreducedcosts(prob, api.array(DBL, y), None, djs) == 0
    np.testing.assert_allclose(list(djs), np.array(obj) - a.T @ y)
    assert api.KRVNcalcreducedcosts(prob, api.array(DBL, y), api.array(DBL, x), djs) == 0
    np.testing.assert_allclose(list(djs), np.array(obj) - a.T @ y + q @ x)
    lo, up = limits(rows)
    act = a @ x
    viol = max(np.maximum(lo - act, 0).max(), np.maximum(act - up, 0).max())
    assert api.KRVNcalcsolinfo(prob, api.array(DBL, x), None, 0, C.byref(out)) == 0
    assert out.value == pytest.approx(viol)
    assert api.KRVNcalcsolinfo(prob, api.array(DBL, x), None, 4, C.byref(out)) == 0
    assert out.value == pytest.approx(0.3)  # column 0 is integer
    assert api.KRVNcalcsolinfo(prob, api.array(DBL, x), None, 5, C.byref(out)) == 1
    # x NULL means the current solution: there is none yet
    assert api.KRVNcalcobjn(prob, 0, None, C.byref(out)) == 2
    assert api.KRVNcalcobjn(prob, 3, api.array(DBL, x), C.byref(out)) == 1


def test_dual_infeasibility_lists_and_measures_match_the_sign_rules(api, new_prob):
    # min x0 + x1 s.t. x0 + x1 >= 1 (G), x0 - x1 <= 1 (L), x0 + 2 x1 = 2 (E), 0 <= x <= 4
    obj = np.array([1.0, 1.0])
    rows = [(G, 1.0, {0: 1.0, 1: 1.0}), (L, 1.0, {0: 1.0, 1: -1.0}), (E, 2.0, {0: 1.0, 1: 2.0})]
    prob = new_prob(list(obj), rows, [0.0, 0.0], [4.0, 4.0])
    a = dense(rows, 2)
    x = np.array([0.0, 1.0])           # rows: activity 1 (at G limit), -1 (inside L), 2 (E)
    y = np.array([-0.5, -0.25, 0.75])  # G row wants y >= 0; the L row is inactive: y = 0
    status = INT()
    assert api.KRVNloadlpsol(prob, api.array(DBL, x), None, api.array(DBL, y), None,
                             C.byref(status)) == 0 and status.value == 0
    d = obj - a.T @ y                  # x0 at its lower bound wants d0 >= 0; x1 inside: d1 = 0
    want_rows = [0, 1]
    want_cols = [j for j in range(2) if (d[j] < -1e-6 if x[j] == 0.0 else abs(d[j]) > 1e-6)]
    counts = [INT(-1) for _ in range(4)]
    lists = [(INT * 3)() for _ in range(4)]
    assert api.KRVNgetinfeas(prob, *[C.byref(c) for c in counts], *lists) == 0, api.error(prob)
    assert [c.value for c in counts[:2]] == [0, 0]
    assert list(lists[2])[:counts[2].value] == want_rows
    assert list(lists[3])[:counts[3].value] == want_cols
    value = DBL()
    assert api.KRVNcalcsolinfo(prob, api.array(DBL, x), api.array(DBL, y), 2,
                               C.byref(value)) == 0
    worst = max(0.5, 0.25, *(abs(d[j]) if j == 1 else max(-d[j], 0.0) for j in range(2)))
    assert value.value == pytest.approx(worst)
