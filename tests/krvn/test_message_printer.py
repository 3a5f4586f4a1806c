"""Message callbacks registered as printers of the lines (KRVNaddcbmessage_printonly) through
the C API of libkrvn: they receive the lines as any message callback; with only printers
registered the solver holds the matrix during the run (the printer's reads of it are refused,
its reads of counts served), while a plain message callback keeps the rows in place."""
import ctypes as C

import numpy as np
import pytest
from scipy.optimize import linprog

from tests.krvn.three_rows import A, B, OBJ

INT, DBL, CHARP, VOIDP = C.c_int, C.c_double, C.c_char_p, C.c_void_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)
MSG_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, CHARP, INT, INT)

SIGNATURES = {
    "KRVNaddcbmessage": (VOIDP, MSG_CB, VOIDP, INT),
    "KRVNaddcbmessage_printonly": (VOIDP, MSG_CB, VOIDP, INT),
    "KRVNremovecbmessage": (VOIDP, MSG_CB, VOIDP),
    "KRVNgetrows": (VOIDP, PINT, PINT, PDBL, INT, PINT, INT, INT),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetduals": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetintattrib": (VOIDP, INT, PINT),
}

ROWS_ATTR, OPTIMAL, STATE = 1001, 1, 2
# The three-row model (three_rows.py), every column in [0, 10].


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


@pytest.fixture
def prob(api, new_problem):
    rows = [(ord("L"), rhs, dict(enumerate(row))) for row, rhs in zip(A, B)]
    p = api.load_lp(new_problem(), OBJ, rows, [0.0] * 3, [10.0] * 3)
    assert api.KRVNchgobjsense(p, -1) == 0
    return p


def read_rows(api, prob):
    """(code, dense matrix or None) of KRVNgetrows over every row."""
    start, cols, vals, n = (INT * 4)(), (INT * 9)(), (DBL * 9)(), INT()
    rc = api.KRVNgetrows(prob, start, cols, vals, 9, C.byref(n), 0, 2)
    if rc != 0:
        return rc, None
    d = np.zeros((3, 3))
    for i in range(3):
        for k in range(start[i], start[i + 1]):
            d[i, cols[k]] = vals[k]
    return rc, d


class Reader:
    """A message callback that notes each line and what reading the problem gave meanwhile."""

    def __init__(self, api):
        self.api, self.lines, self.reads = api, [], []
        self.cb = MSG_CB(self.on_line)

    def on_line(self, prob, data, msg, length, msgtype):
        if not msg:
            return
        self.lines.append(msg.decode())
        count = C.c_int()
        assert self.api.KRVNgetintattrib(prob, ROWS_ATTR, C.byref(count)) == 0
        self.reads.append((count.value,) + read_rows(self.api, prob))


def optimum():
    res = linprog(-OBJ, A_ub=A, b_ub=B, bounds=[(0, 10)] * 3, method="highs")
    assert res.status == 0
    return res.x, -res.fun


# Registrations: (printonly?, ...) per callback, and whether the rows stay during the run.
REGISTRATIONS = [
    ("printer", (True,), False),
    ("two printers", (True, True), False),
    ("plain", (False,), True),
    ("printer and plain", (True, False), True),
]


@pytest.mark.parametrize("name, printonly, kept", REGISTRATIONS,
                         ids=[r[0] for r in REGISTRATIONS])
def test_lines_reads_and_answer(api, prob, name, printonly, kept):
    readers = [Reader(api) for _ in printonly]
    for r, only in zip(readers, printonly):
        add = api.KRVNaddcbmessage_printonly if only else api.KRVNaddcbmessage
        assert add(prob, r.cb, None, 0) == 0
    rc, _, solstatus = api.optimize(prob, b"")
    assert rc == 0 and solstatus == OPTIMAL, api.error(prob)
    x, best = optimum()
    status, got = api.vector("KRVNgetsolution", prob, 3)
    assert status == OPTIMAL and np.allclose(got, x, atol=1e-9)
    assert float(OBJ @ np.array(got)) == pytest.approx(best, abs=1e-9)
    assert read_rows(api, prob)[1].tolist() == A.tolist()
    for r in readers:
        assert any("LP solve completed" in line for line in r.lines)
        assert r.lines == readers[0].lines
        assert all(count == 3 for count, _, _ in r.reads)
        refused = [rc for _, rc, _ in r.reads if rc != 0]
        assert all(d.tolist() == A.tolist() for _, rc, d in r.reads if rc == 0)
        if kept:
            assert not refused
        else:
            assert refused and set(refused) == {STATE}
            assert len(refused) < len(r.reads)  # lines before and after the run read them


def test_removed_and_null(api, prob):
    r = Reader(api)
    assert api.KRVNaddcbmessage_printonly(prob, MSG_CB(), None, 0) != 0
    assert api.KRVNaddcbmessage_printonly(prob, r.cb, None, 0) == 0
    assert api.KRVNremovecbmessage(prob, r.cb, None) == 0
    assert api.KRVNremovecbmessage(prob, r.cb, None) != 0
    assert api.optimize(prob, b"")[0] == 0
    assert r.lines == []
