"""Nonlinear models with integer columns: the branch-and-bound whose nodes are SLP solves,
checked against enumeration of the binaries (each continuous subproblem solved by SciPy), and
its node and integer-solution events."""
import ctypes as C
import itertools

import numpy as np
import pytest
from scipy.optimize import minimize

INT, I64, DBL, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_void_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)
PLAIN_CB = C.CFUNCTYPE(INT, VOIDP, VOIDP)
NODE_CB = C.CFUNCTYPE(INT, VOIDP, VOIDP, PINT)
SIGNATURES = {
    "KNLPaddcoefs": (VOIDP, INT, PINT, PINT, PDBL, PINT, INT, PINT, PDBL),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetcallbacksolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNaddcbslpintsol": (VOIDP, PLAIN_CB, VOIDP, INT),
    "KNLPsetcbintsol": (VOIDP, PLAIN_CB, VOIDP),
    "KNLPsetcbslpnode": (VOIDP, PLAIN_CB, VOIDP),
    "KNLPsetcbprenode": (VOIDP, NODE_CB, VOIDP),
    "KNLPsetcboptnode": (VOIDP, NODE_CB, VOIDP),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
}
END, CON, COL, OP = 0, 1, 10, 31
POW, MUL, PLUS = 2, 3, 5
ROWFORMULA = -1000
COMPLETED, NOTFOUND, FEASIBLE = 3, 0, 2
MIPSTATUS, NODES, OBJVAL = 1011, 1503, 2010

# Three sites, three customers.
FIXED = [25.0, 10.0, 30.0]
CAP = [12.0, 9.0, 15.0]
PROD = [0.30, 0.45, 0.20]          # production cost a_i s_i^2
SHIP = [[1.0, 3.0, 4.0], [2.5, 1.0, 2.0], [4.0, 2.5, 1.0]]
DEMAND = [5.0, 4.0, 6.0]


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def facility_model(api, prob, fixed=FIXED):
    """Columns y0..y2 (binary), x_ij (9), s0..s2, t; rows: demand (3), capacity x_i. <= U y (3),
    s_i = sum_j x_ij (3), t = sum a_i s_i^2 (transfer row with a formula)."""
    ny, nx = 3, 9
    ys, xs, ss, t = range(0, 3), range(3, 12), range(12, 15), 15
    obj = list(fixed) + [SHIP[i][j] for i in range(3) for j in range(3)] + [0.0] * 3 + [1.0]
    rows = []
    for j in range(3):
        rows.append((ord("E"), DEMAND[j], {3 + 3 * i + j: 1.0 for i in range(3)}))
    for i in range(3):
        rows.append((ord("L"), 0.0, {**{3 + 3 * i + j: 1.0 for j in range(3)}, i: -CAP[i]}))
    for i in range(3):
        rows.append((ord("E"), 0.0, {**{3 + 3 * i + j: 1.0 for j in range(3)}, 12 + i: -1.0}))
    rows.append((ord("E"), 0.0, {t: -1.0}))
    api.load_lp(prob, obj, rows, lb=[0.0] * 16, ub=[1.0] * 3 + [1e20] * 13)
    api.KRVNchgcoltype(prob, 3, api.array(INT, [0, 1, 2]), b"BBB")
    tokens = []
    for i in range(3):
        tokens += [(CON, PROD[i]), (COL, 12 + i), (CON, 2.0), (OP, POW), (OP, MUL)]
        if i:
            tokens.append((OP, PLUS))
    types = [k for k, _ in tokens] + [END]
    values = [v for _, v in tokens] + [0.0]
    assert api.KNLPaddcoefs(prob.nlp, 1, api.array(INT, [9]), api.array(INT, [ROWFORMULA]),
                            api.array(DBL, [1.0]), api.array(INT, [0, len(types)]), 1,
                            api.array(INT, types), api.array(DBL, values)) == 0
    return 16


def enumerate_facilities(fixed):
    """The best cost over every choice of open sites, each continuous problem by SLSQP."""
    best = (np.inf, None)
    for y in itertools.product([0, 1], repeat=3):
        if sum(CAP[i] * y[i] for i in range(3)) < sum(DEMAND) - 1e-9:
            continue
        ship = np.array(SHIP).ravel()

        def cost(x):
            s = x.reshape(3, 3).sum(axis=1)
            return ship @ x + sum(PROD[i] * s[i] ** 2 for i in range(3))

        cons = [{"type": "eq", "fun": (lambda x, j=j: x.reshape(3, 3)[:, j].sum() - DEMAND[j])}
                for j in range(3)]
        cons += [{"type": "ineq", "fun": (lambda x, i=i: CAP[i] * y[i] - x.reshape(3, 3)[i].sum())}
                 for i in range(3)]
        r = minimize(cost, np.full(9, 1.0), method="SLSQP", bounds=[(0, None)] * 9,
                     constraints=cons, options={"ftol": 1e-12, "maxiter": 500})
        assert r.success
        total = r.fun + sum(fixed[i] * y[i] for i in range(3))
        if total < best[0]:
            best = (total, y)
    return best


@pytest.mark.parametrize("fixed", [[25.0, 10.0, 30.0], [20.0, 18.0, 25.0], [10.0, 8.0, 12.0]])
def test_facility_location_reaches_the_enumerated_optimum(api, prob, fixed):
    n = facility_model(api, prob, fixed)
    truth, y = enumerate_facilities(fixed)
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    status, x = api.vector("KRVNgetsolution", prob, n)
    assert x[:3] == list(map(float, y))
    assert api.dbl_attr(prob, OBJVAL) == pytest.approx(truth, rel=1e-6)
    assert api.int_attr(prob, NODES) >= 1


def test_node_and_integer_solution_events(api, prob):
    n = facility_model(api, prob)
    seen = {"slpnode": 0, "prenode": 0, "optnode": 0, "intsol": [], "slpintsol": 0}

    def read_point(handle):
        status, x = C.c_int(), (DBL * n)()
        assert api.KRVNgetcallbacksolution(handle, C.byref(status), x, 0, n - 1) == 0
        return list(x)

    def intsol(k, data):
        seen["intsol"].append(k)
        return 0

    def slpintsol(p, data):
        x = read_point(p)
        assert all(v in (0.0, 1.0) for v in x[:3])
        seen["slpintsol"] += 1
        return 0

    def count(word):
        def cb(k, data, infeasible):
            seen[word] += 1
            assert infeasible[0] == 0
            return 0
        return cb

    keep = [PLAIN_CB(lambda k, d: seen.__setitem__("slpnode", seen["slpnode"] + 1) or 0),
            NODE_CB(count("prenode")), NODE_CB(count("optnode")), PLAIN_CB(intsol),
            PLAIN_CB(slpintsol)]
    assert api.KNLPsetcbslpnode(prob.nlp, keep[0], None) == 0
    assert api.KNLPsetcbprenode(prob.nlp, keep[1], None) == 0
    assert api.KNLPsetcboptnode(prob.nlp, keep[2], None) == 0
    assert api.KNLPsetcbintsol(prob.nlp, keep[3], None) == 0
    assert api.KRVNaddcbslpintsol(prob, keep[4], None, 0) == 0
    assert api.optimize(prob)[1] == COMPLETED
    nodes = api.int_attr(prob, NODES)
    assert seen["prenode"] == seen["slpnode"] == nodes
    assert 1 <= seen["optnode"] <= nodes
    assert seen["slpintsol"] == len(seen["intsol"]) >= 1
    assert set(seen["intsol"]) == {prob.nlp.value}


@pytest.mark.parametrize("word", ["prenode", "optnode"])
def test_a_node_callback_prunes(api, prob, word):
    facility_model(api, prob)
    keep = NODE_CB(lambda k, d, infeasible: infeasible.__setitem__(0, 1) or 0)
    assert getattr(api, f"KNLPsetcb{word}")(prob.nlp, keep, None) == 0
    assert api.optimize(prob) == (0, COMPLETED, NOTFOUND)
    assert api.int_attr(prob, NODES) == 1


def test_node_limit(api, prob):
    facility_model(api, prob)
    assert api.KRVNsetintcontrol(prob, 8021, 1) == 0
    rc, solve, sol = api.optimize(prob)
    assert rc == 0 and solve == 1  # stopped
    assert api.int_attr(prob, NODES) == 1
