"""Irreducible infeasible subsystems and infeasibility repair through the C API of libkrvn,
checked against independent solves with SciPy."""
import ctypes as C
import threading

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, linprog, milp

INT, I64, DBL, CHARP, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_char_p, C.c_void_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)
PSCHAR = C.POINTER(C.c_byte)
MSG_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, CHARP, INT, INT)
INF = 1e20

SIGNATURES = {
    "KRVNcreateprob": (C.POINTER(VOIDP),),
    "KRVNdestroyprob": (VOIDP,),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNreadprob": "pcc",
    "KRVNsetprobname": "pc",
    "KRVNchgbounds": (VOIDP, INT, PINT, CHARP, PDBL),
    "KRVNiisclear": "p",
    "KRVNaddcbmessage": (VOIDP, MSG_CB, VOIDP, INT),
    "KRVNgetiisdata": (VOIDP, INT, PINT, PINT, PINT, PINT, CHARP, CHARP, PDBL, PDBL, PSCHAR,
                       PSCHAR),
    "KRVNiisfirst": "piI",
    "KRVNiisnext": "pI",
    "KRVNiisall": "p",
    "KRVNiisprint": "pi",
    "KRVNiisisolations": "pi",
    "KRVNiiswrite": (VOIDP, INT, CHARP, INT, CHARP),
    "KRVNiisstatus": (VOIDP, PINT, PINT, PINT, PDBL, PINT),
    "KRVNiisstatus_witharraysizes": (VOIDP, PINT, PINT, I64, PINT, I64, PDBL, I64, PINT, I64),
    "KRVNgetiisdata_witharraysizes": (VOIDP, INT, PINT, PINT, PINT, I64, PINT, I64, CHARP, I64,
                                      CHARP, I64, PDBL, I64, PDBL, I64, PSCHAR, I64, PSCHAR,
                                      I64),
    "KRVNrepairinfeas": (VOIDP, PINT, C.c_char, C.c_char, C.c_char, DBL, DBL, DBL, DBL, DBL),
    "KRVNrepairweightedinfeas": (VOIDP, PINT, PDBL, PDBL, PDBL, PDBL, C.c_char, DBL, CHARP),
    "KRVNrepairweightedinfeasbounds_witharraysizes": (
        VOIDP, PINT, PDBL, I64, PDBL, I64, PDBL, I64, PDBL, I64, PDBL, I64, PDBL, I64, PDBL,
        I64, PDBL, I64, C.c_char, DBL, CHARP),
}

FOUND, NONE, FAILED = 0, 1, 2          # IIS search status
COMPLETED_IIS, FEASIBLE_IIS = 2, 1     # IISSolStatus
IISSOLSTATUS, SOLSTATUS = 1406, 1053
MAXIIS, IISOPS, STOPSTATUS = 8029, 8472, 1250
INFEASIBLE, SOL_FEASIBLE = 3, 2


class Lp:
    """A small model held in NumPy form (the independent truth) and loaded into a problem."""

    def __init__(self, A, types, rhs, lb, ub, integer=()):
        self.A = np.array(A, dtype=float)
        self.types, self.rhs = types, np.array(rhs, dtype=float)
        self.lb, self.ub = np.array(lb, dtype=float), np.array(ub, dtype=float)
        self.integer = list(integer)

    @property
    def shape(self):
        return self.A.shape

    def load(self, api, prob):
        """Columns and rows without coefficients (with_coefs sets them)."""
        m, n = self.shape
        assert api.KRVNaddcols64(prob, n, 0, api.array(DBL, [0] * n), api.array(I64, [0] * n),
                                 None, None, api.array(DBL, self.lb), api.array(DBL, self.ub)) == 0
        assert api.KRVNaddrows64(prob, m, 0, self.types.encode(), api.array(DBL, self.rhs), None,
                                 api.array(I64, [0] * m), None, None) == 0
        if self.integer:
            k = len(self.integer)
            assert api.KRVNchgcoltype(prob, k, api.array(INT, self.integer), b"I" * k) == 0
        return prob

    def row_limits(self, i, side=None):
        t, r = self.types[i], self.rhs[i]
        lo = r if t in "GE" else -np.inf
        up = r if t in "LE" else np.inf
        if side == "L":
            lo = -np.inf
        elif side == "G":
            up = np.inf
        return lo, up

    def feasible(self, rows, bounds, mip=False):
        """Is the subsystem of `rows` (index -> side or None) and `bounds` ({(j, 'L'|'U')})
        feasible? Decided by SciPy."""
        n = self.shape[1]
        lb = np.array([self.lb[j] if (j, "L") in bounds else -np.inf for j in range(n)])
        ub = np.array([self.ub[j] if (j, "U") in bounds else np.inf for j in range(n)])
        rows = dict(rows)
        if mip:
            cons = [LinearConstraint(self.A[[i]], *self.row_limits(i, s))
                    for i, s in rows.items()]
            integrality = np.zeros(n)
            integrality[self.integer] = 1
            res = milp(np.zeros(n), constraints=cons or None, integrality=integrality,
                       bounds=Bounds(lb, ub))
            return res.status == 0
        A_ub, b_ub = [], []
        for i, s in rows.items():
            lo, up = self.row_limits(i, s)
            if up < np.inf:
                A_ub.append(self.A[i]), b_ub.append(up)
            if lo > -np.inf:
                A_ub.append(-self.A[i]), b_ub.append(-lo)
        res = linprog(np.zeros(n), A_ub=np.array(A_ub) if A_ub else None,
                      b_ub=np.array(b_ub) if b_ub else None,
                      bounds=list(zip(np.where(np.isinf(lb), None, lb),
                                      np.where(np.isinf(ub), None, ub))), method="highs")
        assert res.status in (0, 2)
        return res.status == 0


def with_coefs(lp, api, prob):
    """Loads `lp` with its matrix (rows added empty above, coefficients set here)."""
    lp.load(api, prob)
    m, n = lp.shape
    idx = [(i, j) for i in range(m) for j in range(n) if lp.A[i, j]]
    assert api.KRVNchgmcoef(prob, len(idx), api.array(INT, [i for i, _ in idx]),
                            api.array(INT, [j for _, j in idx]),
                            api.array(DBL, [lp.A[i, j] for i, j in idx])) == 0
    return prob


# Three separate IISs over x, y, z, w (all >= 0):
#   A: r0 x + y >= 5, r1 x <= 1, r2 y <= 1;  B: r3 z >= 3, r4 z <= 1;
#   C: r6 w >= 4 against w's upper bound 2;  r5 x + z <= 100 is in none.
THREE = Lp(A=[[1, 1, 0, 0], [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 1, 0],
              [1, 0, 1, 0], [0, 0, 0, 1]],
           types="GLLGLLG", rhs=[5, 1, 1, 3, 1, 100, 4], lb=[0, 0, 0, 0],
           ub=[INF, INF, INF, 2])
THREE_SETS = {frozenset({("R", 0), ("R", 1), ("R", 2)}): 3.0,
              frozenset({("R", 3), ("R", 4)}): 2.0,
              frozenset({("R", 6), ("U", 3)}): 2.0}

# Only integrality makes these infeasible: 2x - 2y = 1 and 3z = 1 with x, y, z integer.
MIP = Lp(A=[[2, -2, 0], [1, 1, 0], [0, 0, 3]], types="ELE", rhs=[1, 10, 1],
         lb=[0, 0, 0], ub=[10, 10, 10], integer=[0, 1, 2])


@pytest.fixture(scope="module")
def api(make_api):
    a = make_api({**SIGNATURES, "KRVNchgmcoef": (VOIDP, INT, PINT, PINT, PDBL)})
    return a


@pytest.fixture
def new_prob(api):
    made = []

    def create(lp=None):
        prob = VOIDP()
        assert api.KRVNcreateprob(C.byref(prob)) == 0
        made.append(prob)
        assert api.KRVNsetintcontrol(prob, 8035, 0) == 0  # no output
        return with_coefs(lp, api, prob) if lp is not None else prob

    yield create
    for prob in made:
        api.KRVNdestroyprob(prob)


def iis_data(api, prob, k):
    nr, nc = INT(), INT()
    nul = [None, 0] * 8
    assert api.KRVNgetiisdata_witharraysizes(prob, k, C.byref(nr), C.byref(nc), *nul) == 0
    r, c = nr.value, nc.value
    rowind, colind = (INT * max(r, 1))(), (INT * max(c, 1))()
    contype, bndtype = C.create_string_buffer(max(r, 1)), C.create_string_buffer(max(c, 1))
    duals, djs = (DBL * max(r, 1))(), (DBL * max(c, 1))()
    isor, isoc = (C.c_byte * max(r, 1))(), (C.c_byte * max(c, 1))()
    assert api.KRVNgetiisdata_witharraysizes(
        prob, k, C.byref(nr), C.byref(nc), rowind, r, colind, c, contype, r, bndtype, c,
        duals, r, djs, c, isor, r, isoc, c) == 0
    return dict(rows=list(rowind)[:r], sides=contype.raw[:r].decode(), cols=list(colind)[:c],
                bnds=bndtype.raw[:c].decode(), duals=list(duals)[:r], djs=list(djs)[:c],
                isorows=list(isor)[:r], isocols=list(isoc)[:c])


def items(d):
    return frozenset([("R", i) for i in d["rows"]] + [(b, j) for j, b in zip(d["cols"], d["bnds"])])


def iis_status(api, prob):
    niis = INT()
    assert api.KRVNiisstatus_witharraysizes(prob, C.byref(niis), None, 0, None, 0, None, 0,
                                            None, 0) == 0
    n = max(niis.value + 1, 0)
    nrows, ncols, numinf = (INT * max(n, 1))(), (INT * max(n, 1))(), (INT * max(n, 1))()
    suminf = (DBL * max(n, 1))()
    assert api.KRVNiisstatus_witharraysizes(prob, C.byref(niis), nrows, n, ncols, n, suminf,
                                            n, numinf, n) == 0
    return niis.value, list(nrows)[:n], list(ncols)[:n], list(suminf)[:n], list(numinf)[:n]


def subsystem(d):
    rows = {i: s for i, s in zip(d["rows"], d["sides"])}
    bounds = {(j, b) for j, b in zip(d["cols"], d["bnds"])}
    return rows, bounds


def assert_irreducible(lp, d, mip=False):
    rows, bounds = subsystem(d)
    assert not lp.feasible(rows, bounds, mip)
    for i in rows:
        assert lp.feasible({k: s for k, s in rows.items() if k != i}, bounds, mip), i
    for b in bounds:
        assert lp.feasible(rows, bounds - {b}, mip), b


def assert_farkas(lp, d):
    """duals y on rows, djs d on bounds: A_S'y + d = 0 over every column, signs as the duals
    of a minimisation (>= 0 on lower limits, <= 0 on upper ones), and y'b + d'l > 0."""
    y, dj = np.array(d["duals"]), np.array(d["djs"])
    n = lp.shape[1]
    full_d = np.zeros(n)
    total = 0.0
    for i, s, v in zip(d["rows"], d["sides"], y):
        lo, up = lp.row_limits(i)
        assert (v >= -1e-9) if s == "G" else (v <= 1e-9) if s == "L" else True
        total += v * (lo if v > 0 else up)
    for j, b, v in zip(d["cols"], d["bnds"], dj):
        assert (v >= -1e-9) if b == "L" else (v <= 1e-9)
        full_d[j] += v
        total += v * (lp.lb[j] if b == "L" else lp.ub[j])
    combo = lp.A[d["rows"]].T @ y + full_d if d["rows"] else full_d
    assert np.allclose(combo, 0, atol=1e-9)
    assert total > 1e-9


def test_iis_all_finds_the_three_sets(api, new_prob):
    prob = new_prob(THREE)
    assert iis_status(api, prob)[0] == -1
    status = INT(-1)
    assert api.KRVNiisnext(prob, C.byref(status)) == 2  # no search yet
    assert api.KRVNiisall(prob) == 0
    niis, nrows, ncols, suminf, numinf = iis_status(api, prob)
    assert niis == 3 and api.int_attr(prob, IISSOLSTATUS) == COMPLETED_IIS
    found = [items(iis_data(api, prob, k)) for k in range(1, 4)]
    assert set(found) == set(THREE_SETS)
    for k, s in enumerate(found, 1):
        assert nrows[k] + ncols[k] == len(s)
        # the least total violation of the set alone: A short by 3, B and C by 2
        assert suminf[k] == pytest.approx(THREE_SETS[s], abs=1e-7) and numinf[k] >= 1
    # isolations: unknown before, 1 for every item of these disjoint sets after
    d = iis_data(api, prob, 2)
    assert set(d["isorows"] + d["isocols"]) == {-1}
    assert api.KRVNiisisolations(prob, 2) == 0
    d = iis_data(api, prob, 2)
    assert set(d["isorows"] + d["isocols"]) == {1}
    assert api.KRVNiisnext(prob, C.byref(status)) == 0 and status.value == NONE
    lines = []
    cb = MSG_CB(lambda p, d, msg, n, t: lines.append(msg.decode()) if msg else None)
    assert api.KRVNsetintcontrol(prob, 8035, 1) == 0
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    assert api.KRVNiisprint(prob, 1) == 0
    d = iis_data(api, prob, 1)
    assert len(lines) == 1 + len(d["rows"]) + len(d["cols"]) and lines[0].startswith("IIS 1:")
    assert api.KRVNiisprint(prob, 4) == 1 and "out of range" in api.error(prob)
    # the plain form gives the same data
    nr, nc = INT(), INT()
    rowind, colind = (INT * 8)(), (INT * 8)()
    contype, bndtype = C.create_string_buffer(8), C.create_string_buffer(8)
    duals, djs = (DBL * 8)(), (DBL * 8)()
    assert api.KRVNgetiisdata(prob, 1, C.byref(nr), C.byref(nc), rowind, colind, contype,
                              bndtype, duals, djs, None, None) == 0
    assert list(rowind)[:nr.value] == d["rows"] and list(duals)[:nr.value] == d["duals"]
    assert list(colind)[:nc.value] == d["cols"] and contype.raw[:nr.value].decode() == d["sides"]
    # any change forgets them
    assert api.KRVNchgbounds(prob, 1, api.array(INT, [3]), b"U", api.array(DBL, [10])) == 0
    assert iis_status(api, prob)[0] == -1


@pytest.mark.parametrize("maxiis", [1, 2])
def test_iis_all_stops_at_maxiis(api, new_prob, maxiis):
    prob = new_prob(THREE)
    assert api.KRVNsetintcontrol(prob, MAXIIS, maxiis) == 0
    assert api.KRVNiisall(prob) == 0
    assert iis_status(api, prob)[0] == maxiis


def test_first_next_sets_are_irreducible_with_farkas_multipliers(api, new_prob):
    prob = new_prob(THREE)
    status = INT(-1)
    assert api.KRVNiisfirst(prob, 0, C.byref(status)) == 0 and status.value == FOUND
    assert iis_status(api, prob)[0] == 0
    zero = iis_data(api, prob, 0)
    assert not THREE.feasible(*subsystem(zero))   # IIS 0 is infeasible too
    assert_farkas(THREE, zero)
    seen = set()
    for _ in range(3):
        assert api.KRVNiisnext(prob, C.byref(status)) == 0 and status.value == FOUND
        d = iis_data(api, prob, iis_status(api, prob)[0])
        assert items(d) not in seen
        seen.add(items(d))
        assert_irreducible(THREE, d)
        assert_farkas(THREE, d)
    assert api.KRVNiisnext(prob, C.byref(status)) == 0 and status.value == NONE


@pytest.mark.parametrize("ops, kinds", [(1, {"L", "U"}), (2, {"R"})])
def test_iis_ops_choose_items(api, new_prob, ops, kinds):
    prob = new_prob(THREE)
    assert api.KRVNsetintcontrol(prob, IISOPS, ops) == 0
    status = INT(-1)
    assert api.KRVNiisfirst(prob, 1, C.byref(status)) == 0 and status.value == FOUND
    assert {kind for kind, _ in items(iis_data(api, prob, 1))} <= kinds


def test_feasible_problem(api, new_prob):
    lp = Lp(A=[[1, 1]], types="L", rhs=[4], lb=[0, 0], ub=[INF, INF])
    prob = new_prob(lp)
    status = INT(-1)
    assert api.KRVNiisfirst(prob, 1, C.byref(status)) == 0 and status.value == NONE
    assert iis_status(api, prob)[0] == 0
    assert api.int_attr(prob, IISSOLSTATUS) == FEASIBLE_IIS
    assert api.KRVNiisfirst(prob, 2, C.byref(status)) == 1
    assert api.KRVNiisclear(prob) == 0 and iis_status(api, prob)[0] == -1


def test_deprecated_status_counts(api, new_prob):
    prob = new_prob(THREE)
    assert api.KRVNiisall(prob) == 0
    count = INT()
    assert api.KRVNiisstatus(prob, C.byref(count), None, None, None, None) == 0
    assert count.value == 3
    count.value = 2  # capacity smaller than the 4 entries
    nrows, ncols = (INT * 2)(), (INT * 2)()
    assert api.KRVNiisstatus(prob, C.byref(count), nrows, ncols, None, None) == 0
    assert count.value == 2


def test_mip_iis_by_integer_feasibility(api, new_prob):
    prob = new_prob(MIP)
    assert api.KRVNiisall(prob) == 0
    niis = iis_status(api, prob)[0]
    found = [iis_data(api, prob, k) for k in range(1, niis + 1)]
    assert {items(d) for d in found} == {frozenset({("R", 0)}), frozenset({("R", 2)})}
    for d in found:
        # integer bounds stay in force in a MIP search
        rows, _ = subsystem(d)
        all_bounds = {(j, b) for j in range(3) for b in "LU"}
        assert not MIP.feasible(rows, all_bounds, mip=True)
        assert MIP.feasible({}, all_bounds, mip=True)
        assert MIP.feasible(rows, all_bounds, mip=False)  # only integrality decides


@pytest.mark.parametrize("flags, ext", [(b"lp", ".lp"), (b"mps", ".mps"), (b"", ".lp")])
def test_written_iis_reads_back_infeasible(api, new_prob, tmp_path, flags, ext):
    prob = new_prob(THREE)
    status = INT(-1)
    assert api.KRVNiisfirst(prob, 1, C.byref(status)) == 0 and status.value == FOUND
    d = iis_data(api, prob, 1)
    path = tmp_path / f"sub{ext}"
    assert api.KRVNiiswrite(prob, 1, str(path).encode(), 0, flags) == 0
    back = new_prob()
    assert api.KRVNreadprob(back, str(path).encode(), b"") == 0, api.error(back)
    assert api.int_attr(back, 1001) == len(d["rows"])
    assert api.optimize(back)[2] == INFEASIBLE
    # the listing: one line per row and bound
    csv = tmp_path / "sub.csv"
    assert api.KRVNiiswrite(prob, 1, str(csv).encode(), 1, None) == 0
    lines = csv.read_text().splitlines()
    assert lines[0] == "kind,index,name,type,dual,isolation"
    assert len(lines) == 1 + len(d["rows"]) + len(d["cols"])
    assert api.KRVNiiswrite(prob, 1, str(csv).encode(), 2, None) == 1
    assert api.KRVNiiswrite(prob, 5, str(csv).encode(), 0, None) == 1


def test_written_mip_iis_reads_back_infeasible(api, new_prob, tmp_path):
    prob = new_prob(MIP)
    status = INT(-1)
    assert api.KRVNiisfirst(prob, 1, C.byref(status)) == 0 and status.value == FOUND
    path = tmp_path / "mip.lp"
    assert api.KRVNiiswrite(prob, 1, str(path).encode(), 0, b"lp") == 0
    back = new_prob()
    assert api.KRVNreadprob(back, str(path).encode(), b"") == 0, api.error(back)
    assert api.optimize(back)[2] == INFEASIBLE


# ---- infeasibility repair -------------------------------------------------------------------

# r0 x + y >= 5, r1 x <= 1, r2 y - z = 0, r3 z <= 1.5; x in [0, 3], y, z in [0, 2].
REPAIR = Lp(A=[[1, 1, 0], [1, 0, 0], [0, 1, -1], [0, 0, 1]], types="GLEL",
            rhs=[5, 1, 0, 1.5], lb=[0, 0, 0], ub=[3, 2, 2])


def elastic_minimum(lp, le, ge, lbp, ubp, caps=None):
    """Least weighted violation by an elastic LP (SciPy): one column per relaxable row side or
    bound with cost 1/preference."""
    m, n = lp.shape
    caps = caps or {}
    cols = []  # (kind, index, sign on the row or bound)
    for i in range(m):
        lo, up = lp.row_limits(i)
        if le[i] > 0 and up < np.inf:
            cols.append(("le", i))
        if ge[i] > 0 and lo > -np.inf:
            cols.append(("ge", i))
    for j in range(n):
        if lbp[j] > 0:
            cols.append(("lb", j))
        if ubp[j] > 0:
            cols.append(("ub", j))
    k = len(cols)
    pref = {"le": le, "ge": ge, "lb": lbp, "ub": ubp}
    c = np.concatenate([np.zeros(n), [1.0 / pref[t][i] for t, i in cols]])
    A_ub, b_ub = [], []
    for i in range(m):
        lo, up = lp.row_limits(i)
        row = np.concatenate([lp.A[i], np.zeros(k)])
        if up < np.inf:
            r = row.copy()
            if ("le", i) in cols:
                r[n + cols.index(("le", i))] = -1
            A_ub.append(r), b_ub.append(up)
        if lo > -np.inf:
            r = -row.copy()
            if ("ge", i) in cols:
                r[n + cols.index(("ge", i))] = -1
            A_ub.append(r), b_ub.append(-lo)
    for j in range(n):  # x_j + v >= lb_j, x_j - v <= ub_j
        r = np.zeros(n + k)
        r[j] = -1
        if ("lb", j) in cols:
            r[n + cols.index(("lb", j))] = -1
        A_ub.append(r), b_ub.append(-lp.lb[j])
        r = np.zeros(n + k)
        r[j] = 1
        if ("ub", j) in cols:
            r[n + cols.index(("ub", j))] = -1
        A_ub.append(r), b_ub.append(lp.ub[j])
    bounds = [(None, None)] * n + [(0, caps.get(col)) for col in cols]
    res = linprog(c, A_ub=np.array(A_ub), b_ub=np.array(b_ub), bounds=bounds, method="highs")
    assert res.status == 0
    return res.fun


def repaired_point(api, prob, lp):
    status, x = api.vector("KRVNgetsolution", prob, lp.shape[1])
    assert status == SOL_FEASIBLE
    return np.array(x)


def penalty_at(lp, x, le, ge, lbp, ubp):
    total = 0.0
    act = lp.A @ x
    for i in range(lp.shape[0]):
        lo, up = lp.row_limits(i)
        if act[i] > up + 1e-9:
            assert le[i] > 0
            total += (act[i] - up) / le[i]
        if act[i] < lo - 1e-9:
            assert ge[i] > 0
            total += (lo - act[i]) / ge[i]
    for j in range(lp.shape[1]):
        if x[j] < lp.lb[j] - 1e-9:
            total += (lp.lb[j] - x[j]) / lbp[j]
        if x[j] > lp.ub[j] + 1e-9:
            total += (x[j] - lp.ub[j]) / ubp[j]
    return total


@pytest.mark.parametrize("le, ge, lbp, ubp", [
    ([1, 1, 1, 1], [1, 1, 1, 1], [0, 0, 0], [0, 0, 0]),
    ([0, 0.5, 2, 1], [3, 1, 0, 1], [0, 0, 0], [1, 4, 0.25]),
    ([0, 0, 0, 1], [0, 0, 0, 0], [1, 1, 1], [1, 0.1, 2]),
])
def test_repair_weighted_reaches_the_minimal_penalty(api, new_prob, le, ge, lbp, ubp):
    prob = new_prob(REPAIR)
    status = INT(-1)
    assert api.KRVNrepairweightedinfeas(prob, C.byref(status), api.array(DBL, le),
                                        api.array(DBL, ge), api.array(DBL, lbp),
                                        api.array(DBL, ubp), b"n", 0.0, b"") == 0
    assert status.value == 0, api.error(prob)
    x = repaired_point(api, prob, REPAIR)
    want = elastic_minimum(REPAIR, le, ge, lbp, ubp)
    assert penalty_at(REPAIR, x, le, ge, lbp, ubp) == pytest.approx(want, abs=1e-6)


def test_repair_with_caps_and_one_preference(api, new_prob):
    prob = new_prob(REPAIR)
    status = INT(-1)
    # rows only, all preferences 1
    assert api.KRVNrepairinfeas(prob, C.byref(status), b"c", b"n", b"r", 1, 1, 1, 1, 0) == 0
    ones, zeros = [1] * 4, [0] * 3
    want = elastic_minimum(REPAIR, ones, ones, zeros, zeros)
    x = repaired_point(api, prob, REPAIR)
    assert penalty_at(REPAIR, x, ones, ones, zeros, zeros) == pytest.approx(want, abs=1e-6)
    # y's upper bound capped at +0.5
    le, ge, lbp, ubp = [0, 1, 0, 10], [0] * 4, [1, 1, 1], [1, 10, 10]
    caps = [INF, INF, INF, INF], [INF] * 4, [INF] * 3, [INF, 0.5, INF]
    args = []
    for a in (le, ge, lbp, ubp) + caps:
        args += [api.array(DBL, a), len(a)]
    assert api.KRVNrepairweightedinfeasbounds_witharraysizes(prob, C.byref(status), *args,
                                                             b"n", 0.0, b"") == 0
    assert status.value == 0
    x = repaired_point(api, prob, REPAIR)
    assert x[1] <= 2.5 + 1e-9
    want = elastic_minimum(REPAIR, le, ge, lbp, ubp, caps={("ub", 1): 0.5})
    assert want > elastic_minimum(REPAIR, le, ge, lbp, ubp) + 1e-6  # the cap matters
    assert penalty_at(REPAIR, x, le, ge, lbp, ubp) == pytest.approx(want, abs=1e-6)
    # nothing relaxable: the relaxed problem stays infeasible
    assert api.KRVNrepairinfeas(prob, C.byref(status), b"c", b"n", b"n", 0, 0, 0, 0, 0) == 0
    assert status.value == 1


@pytest.mark.parametrize("call", [
    lambda api, p, s: api.KRVNrepairinfeas(p, s, b"x", b"n", b"n", 1, 1, 1, 1, 0),
    lambda api, p, s: api.KRVNrepairinfeas(p, s, b"c", b"n", b"n", -1, 1, 1, 1, 0),
    lambda api, p, s: api.KRVNrepairinfeas(p, s, b"c", b"z", b"n", 1, 1, 1, 1, 0),
    lambda api, p, s: api.KRVNrepairweightedinfeas(p, s, None, None, None, None, b"n", 0.0,
                                                   b"q"),
])
def test_repair_refuses_bad_arguments(api, new_prob, call):
    prob = new_prob(REPAIR)
    status = INT(-7)
    assert call(api, prob, C.byref(status)) == 1
    assert status.value == -7 and api.int_attr(prob, SOLSTATUS) == 0


def test_repair_second_phase_optimises_the_objective(api, new_prob):
    # maximise x among the least-penalty repairs of x + y >= 5, x <= 1, y <= 1 (rows only):
    # penalty 3 is reached with x in [1, 4]; phase two takes x = 4.
    lp = Lp(A=[[1, 1], [1, 0], [0, 1]], types="GLL", rhs=[5, 1, 1], lb=[0, 0], ub=[10, 10])
    prob = new_prob(lp)
    assert api.KRVNchgobj(prob, 1, api.array(INT, [0]), api.array(DBL, [1])) == 0
    assert api.KRVNchgobjsense(prob, -1) == 0
    status = INT(-1)
    ones = api.array(DBL, [1, 1, 1])
    assert api.KRVNrepairweightedinfeas(prob, C.byref(status), ones, ones, None, None, b"o",
                                        0.0, b"") == 0
    assert status.value == 0
    x = repaired_point(api, prob, lp)
    assert x[0] == pytest.approx(4.0, abs=1e-6)
    assert penalty_at(lp, x, [1] * 3, [1] * 3, [0, 0], [0, 0]) == pytest.approx(3.0)


def test_iis_all_is_an_interruptible_long_operation(api, new_prob, make_api):
    """Twelve disjoint pairs z_k >= 3, z_k <= 1: another thread sees the problem in use and
    interrupts the search, which ends early with the sets found so far."""
    pairs = 12
    A = np.zeros((2 * pairs, pairs))
    for k in range(pairs):
        A[2 * k, k] = A[2 * k + 1, k] = 1
    lp = Lp(A=A, types="GL" * pairs, rhs=[3, 1] * pairs, lb=[0] * pairs, ub=[INF] * pairs)
    prob = new_prob(lp)
    extra = make_api({"KRVNinterrupt": (VOIDP, INT), "KRVNisprobinuse": (VOIDP, PINT)})
    done, seen_busy = threading.Event(), []

    def stopper():
        inuse, count = INT(), INT()
        while not done.is_set():
            extra.KRVNisprobinuse(prob, C.byref(inuse))
            if inuse.value:
                # other calls are refused as busy meanwhile
                seen_busy.append(api.KRVNiisstatus(prob, C.byref(count), None, None, None,
                                                   None))
                extra.KRVNinterrupt(prob, 9)

    thread = threading.Thread(target=stopper)
    thread.start()
    try:
        assert api.KRVNiisall(prob) == 0
    finally:
        done.set()
        thread.join()
    assert 1056 in seen_busy
    assert api.int_attr(prob, IISSOLSTATUS) == 3  # unfinished
    assert api.int_attr(prob, STOPSTATUS) == 9
    assert iis_status(api, prob)[0] < pairs


def test_repair_quadratic_penalty_spreads_the_violation(api, new_prob):
    # x + y >= 5, x <= 1, y <= 1: the least sum of squared violations with v0 + v1 + v2 = 3
    # (x + y = 5 - v0, x = 1 + v1, y = 1 + v2) splits it evenly: x = y = 2.
    lp = Lp(A=[[1, 1], [1, 0], [0, 1]], types="GLL", rhs=[5, 1, 1], lb=[0, 0], ub=[10, 10])
    prob = new_prob(lp)
    status = INT(-1)
    assert api.KRVNrepairinfeas(prob, C.byref(status), b"q", b"n", b"n", 1, 1, 1, 1, 0) == 0
    assert status.value == 0
    assert repaired_point(api, prob, lp) == pytest.approx([2, 2], abs=1e-4)


def test_overlapping_sets_and_their_isolations(api, new_prob):
    # x + y >= 5 with x <= 1 and either y <= 1 or y <= 2: two sets sharing r0 and r1.
    lp = Lp(A=[[1, 1], [1, 0], [0, 1], [0, 1]], types="GLLL", rhs=[5, 1, 1, 2], lb=[0, 0],
            ub=[INF, INF])
    prob = new_prob(lp)
    assert api.KRVNiisall(prob) == 0
    found = {}
    for k in (1, 2):
        d = iis_data(api, prob, k)
        assert_irreducible(lp, d)
        found[items(d)] = k
    shared = {("R", 0), ("R", 1)}
    assert set(found) == {frozenset(shared | {("R", 2)}), frozenset(shared | {("R", 3)})}
    for k in (1, 2):
        assert api.KRVNiisisolations(prob, k) == 0
        d = iis_data(api, prob, k)
        assert {i: iso for i, iso in zip(d["rows"], d["isorows"])} == {
            i: 0 if ("R", i) in shared else 1 for i in d["rows"]}


def test_bounds_only_iis_file_keeps_every_row(api, new_prob, tmp_path):
    # x + y >= 5 against x, y <= 1 (z's bounds and the second row play no part)
    lp = Lp(A=[[1, 1, 0], [1, 1, 1]], types="GL", rhs=[5, 100], lb=[0, 0, 0], ub=[1, 1, 7])
    prob = new_prob(lp)
    assert api.KRVNsetintcontrol(prob, IISOPS, 1) == 0
    status = INT(-1)
    assert api.KRVNiisfirst(prob, 1, C.byref(status)) == 0 and status.value == FOUND
    d = iis_data(api, prob, 1)
    assert d["rows"] == [] and items(d) == {("U", 0), ("U", 1)}
    # with every row in force the two bounds are infeasible together, each alone is not
    rows = {0: None, 1: None}
    assert not lp.feasible(rows, {(0, "U"), (1, "U")})
    assert lp.feasible(rows, {(0, "U")}) and lp.feasible(rows, {(1, "U")})
    path = tmp_path / "bounds.mps"
    assert api.KRVNiiswrite(prob, 1, str(path).encode(), 0, b"mps") == 0
    back = new_prob()
    assert api.KRVNreadprob(back, str(path).encode(), b"") == 0, api.error(back)
    assert api.optimize(back)[2] == INFEASIBLE


def test_indicator_row_in_a_mip_iis(api, make_api, new_prob):
    # b = 1 forces x >= 5 (indicator row r0), r1 x <= 2, r2 b >= 1; b binary, x in [0, 10]
    lp = Lp(A=[[0, 1], [0, 1], [1, 0]], types="GLG", rhs=[5, 2, 1], lb=[0, 0], ub=[1, 10])
    prob = new_prob(lp)
    extra = make_api({"KRVNsetindicators": (VOIDP, INT, PINT, PINT, PINT)})
    assert api.KRVNchgcoltype(prob, 1, api.array(INT, [0]), b"B") == 0
    assert extra.KRVNsetindicators(prob, 1, api.array(INT, [0]), api.array(INT, [0]),
                                   api.array(INT, [1])) == 0
    assert api.KRVNiisall(prob) == 0
    assert iis_status(api, prob)[0] == 1
    d = iis_data(api, prob, 1)
    assert dict(zip(d["rows"], d["sides"])) == {0: "I", 1: "L", 2: "G"}
    assert d["cols"] == []


def test_repair_of_an_integer_problem(api, new_prob):
    # 2x = 1 with x integer: the nearest even activity is 1 away (x = 0 or x = 1)
    lp = Lp(A=[[2]], types="E", rhs=[1], lb=[0], ub=[10], integer=[0])
    prob = new_prob(lp)
    status = INT(-1)
    one = api.array(DBL, [1])
    assert api.KRVNrepairweightedinfeas(prob, C.byref(status), one, one, None, None, b"n", 0.0,
                                        b"") == 0
    assert status.value == 0
    x = repaired_point(api, prob, lp)
    assert x[0] in (pytest.approx(0), pytest.approx(1))


def test_repair_stops_on_request(api, make_api, new_prob):
    prob = new_prob(REPAIR)
    assert api.KRVNsetintcontrol(prob, 8035, 1) == 0
    extra = make_api({"KRVNinterrupt": (VOIDP, INT)})
    cb = MSG_CB(lambda p, d, msg, n, t: extra.KRVNinterrupt(prob, 9) if msg else None)
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    status = INT(-1)
    ones = api.array(DBL, [1] * 4)
    assert api.KRVNrepairweightedinfeas(prob, C.byref(status), ones, ones, None, None, b"o",
                                        0.0, b"") == 0
    assert status.value == 4  # stopped
    assert api.int_attr(prob, STOPSTATUS) == 9  # the reason given to the interrupt
