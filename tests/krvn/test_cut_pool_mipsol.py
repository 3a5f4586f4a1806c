"""User solutions of a MIP through the C API of libkrvn: KRVNaddmipsol queues them for the
next MIP solve, which completes each one (entities fixed, the rest solved) and reports it to
usersolnotify; KRVNloadmipsol checks a complete solution at once. Answers are checked against
brute force over the binaries."""
import ctypes as C
import itertools

import pytest

INT, I64, DBL, CHARP, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_char_p, C.c_void_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)
NOTIFY_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, CHARP, INT)
PLAIN_CB = C.CFUNCTYPE(None, VOIDP, VOIDP)

SIGNATURES = {
    "KRVNaddmipsol": (VOIDP, INT, PDBL, PINT, CHARP),
    "KRVNaddmipsol_witharraysizes": (VOIDP, INT, PDBL, I64, PINT, I64, CHARP),
    "KRVNloadmipsol": (VOIDP, PDBL, PINT),
    "KRVNloadmipsol_witharraysizes": (VOIDP, PDBL, I64, PINT),
    "KRVNaddcbusersolnotify": (VOIDP, NOTIFY_CB, VOIDP, INT),
    "KRVNremovecbusersolnotify": (VOIDP, NOTIFY_CB, VOIDP),
    "KRVNaddcbintsol": (VOIDP, PLAIN_CB, VOIDP, INT),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNdelcols": (VOIDP, INT, PINT),
}
MIPOBJVAL = 2003
ACCEPTED, INFEASIBLE, REJECTED, PARTIAL = 0, 1, 2, 3

# max 5a + 4b + 3c + d  s.t. 2a + 3b + c + d <= 5, a + b <= 1 + d;  a, b, c binary, 0 <= d <= 2
# continuous.
OBJ = [5.0, 4.0, 3.0, 1.0]
ROWS = [(ord("L"), 5.0, {0: 2.0, 1: 3.0, 2: 1.0, 3: 1.0}),
        (ord("L"), 1.0, {0: 1.0, 1: 1.0, 3: -1.0})]


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def arr(ctype, values):
    return (ctype * max(len(values), 1))(*values)


@pytest.fixture
def mip(api, prob):
    api.load_lp(prob, OBJ, ROWS, [0, 0, 0, 0], [1, 1, 1, 2], types=b"BBBC")
    assert api.KRVNchgobjsense(prob, -1) == 0
    return prob


def best_with(fixed):
    """Brute force: best objective with the binaries in `fixed` ({col: value}) fixed, d chosen
    optimally (d enters rows 0 and 1 and the objective linearly: try a fine grid of its
    range), None when infeasible."""
    best = None
    for bits in itertools.product((0, 1), repeat=3):
        if any(bits[j] != v for j, v in fixed.items()):
            continue
        a, b, c = bits
        lo, hi = max(0.0, a + b - 1.0), min(2.0, 5.0 - 2 * a - 3 * b - c)
        if lo > hi + 1e-12:
            continue
        value = 5 * a + 4 * b + 3 * c + hi
        best = value if best is None or value > best else best
    return best


class Notes:
    def __init__(self, api, prob):
        self.seen = []
        self.fn = NOTIFY_CB(lambda _p, _d, name, status: self.seen.append((name.decode(),
                                                                           status)))
        assert api.KRVNaddcbusersolnotify(prob, self.fn, None, 0) == 0


def add(api, prob, vals, cols=None, name=None):
    rc = api.KRVNaddmipsol(prob, len(vals), arr(DBL, vals), arr(INT, cols) if cols else None,
                           name)
    assert rc == 0, api.error(prob)


def test_user_solutions_are_completed_and_reported(api, mip):
    notes = Notes(api, mip)
    optimum = best_with({})
    add(api, mip, [1, 0, 1, 0], name=b"complete")        # d solved for: 5 + 3 + 2 = 10
    add(api, mip, [1, 1, 1, 0], name=b"too heavy")       # 2 + 3 + 1 > 5
    add(api, mip, [0.5, 0, 1, 0], name=b"fractional")
    add(api, mip, [0, 1], cols=[0, 1])                   # partial, default name
    rc, _, _ = api.optimize(mip)
    assert rc == 0
    assert api.dbl_attr(mip, MIPOBJVAL) == pytest.approx(optimum)
    assert best_with({0: 1, 1: 0, 2: 1}) == pytest.approx(10.0)
    # The best completed one is accepted, the worse completed one is rejected.
    assert best_with({0: 0, 1: 1}) < best_with({0: 1, 1: 0, 2: 1})
    assert notes.seen == [("complete", ACCEPTED), ("too heavy", INFEASIBLE),
                          ("fractional", INFEASIBLE), ("usersol4", REJECTED)]
    # The queue is used up by the solve.
    notes.seen.clear()
    api.optimize(mip)
    assert notes.seen == []


@pytest.mark.parametrize("cols, vals, status", [
    ([0], [1], ACCEPTED),                # a = 1: completable
    ([0, 1], [1, 1], PARTIAL),           # a = b = 1 leaves no room: not completable
    ([0, 1, 2], [1, 1, 0], INFEASIBLE),  # all binaries given, infeasible
    ([3], [2.0], ACCEPTED),              # only the continuous column given: everything solved
])
def test_one_user_solution(api, mip, cols, vals, status):
    notes = Notes(api, mip)
    add(api, mip, vals, cols=cols, name=b"s")
    assert api.optimize(mip)[0] == 0
    assert notes.seen == [("s", status)]
    assert api.dbl_attr(mip, MIPOBJVAL) == pytest.approx(best_with({}))


def test_relaxation_solve_keeps_the_queue(api, mip):
    notes = Notes(api, mip)
    add(api, mip, [1, 0, 1, 0], name=b"later")
    assert api.optimize(mip, b"l")[0] == 0
    assert notes.seen == []
    assert api.optimize(mip)[0] == 0
    assert notes.seen == [("later", ACCEPTED)]


def test_removed_registration_is_not_called(api, mip):
    notes = Notes(api, mip)
    assert api.KRVNremovecbusersolnotify(mip, notes.fn, None) == 0
    assert api.KRVNremovecbusersolnotify(mip, notes.fn, None) == 1
    add(api, mip, [1, 0, 1, 0])
    assert api.optimize(mip)[0] == 0
    assert notes.seen == []


def test_start_survives_a_column_deletion_renumbered(api, mip):
    notes = Notes(api, mip)
    add(api, mip, [1, 1, 1], cols=[0, 1, 2], name=b"x")   # infeasible as given
    assert api.KRVNdelcols(mip, 1, arr(INT, [1])) == 0    # b goes: a = c = 1 is feasible
    assert api.optimize(mip)[0] == 0
    assert notes.seen == [("x", ACCEPTED)]


@pytest.mark.parametrize("n, vals, cols, text", [
    (0, [], None, "no solution values"),
    (-1, [1.0], None, "no solution values"),
    (5, [0, 0, 0, 0, 0], None, "5 values given for 4 columns"),
    (2, [0, 0], [0, 4], "column index 4"),
    (2, [0, 0], [1, 1], "listed twice"),
    (1, [float("nan")], None, "NaN"),
    (1, [1e20], None, "infinite"),
])
def test_refused_user_solutions(api, mip, n, vals, cols, text):
    notes = Notes(api, mip)
    assert api.KRVNaddmipsol(mip, n, arr(DBL, vals), arr(INT, cols) if cols else None,
                             None) == 1
    assert text in api.error(mip)
    api.optimize(mip)
    assert notes.seen == []


def test_array_sizes_of_addmipsol(api, mip):
    assert api.KRVNaddmipsol_witharraysizes(mip, 2, arr(DBL, [1, 0]), 1, None, 0, b"") == 1
    assert "size of 'vals'" in api.error(mip)
    assert api.KRVNaddmipsol_witharraysizes(mip, 2, arr(DBL, [1, 0]), 2, arr(INT, [0, 1]), 1,
                                            b"") == 1
    assert "size of 'colind'" in api.error(mip)


def load(api, prob, x):
    status = C.c_int(-1)
    assert api.KRVNloadmipsol(prob, arr(DBL, x), C.byref(status)) == 0, api.error(prob)
    return status.value


@pytest.mark.parametrize("x, status", [
    ([1, 0, 1, 2], ACCEPTED),
    ([1, 0, 1, 2.5], INFEASIBLE),      # above d's bound
    ([1, 1, 0, 0], INFEASIBLE),        # row 1: a + b - d = 2 > 1
    ([0.5, 0, 0, 0], INFEASIBLE),      # not integral
    ([0, 0, 0, 0], ACCEPTED),
])
def test_loadmipsol_checks_now(api, mip, x, status):
    assert load(api, mip, x) == status


def test_loadmipsol_against_the_incumbent(api, mip):
    assert load(api, mip, [0, 0, 1, 0]) == ACCEPTED      # objective 3
    assert load(api, mip, [0, 0, 0, 0]) == REJECTED      # 0 is not better than 3
    assert api.optimize(mip)[0] == 0
    assert load(api, mip, [1, 0, 1, 2]) == REJECTED      # 10 is not better than the optimum
    assert api.dbl_attr(mip, MIPOBJVAL) == pytest.approx(best_with({}))


def test_loadmipsol_size(api, mip):
    status = C.c_int(-1)
    assert api.KRVNloadmipsol_witharraysizes(mip, arr(DBL, [0, 0, 0]), 3, C.byref(status)) == 1
    assert "size of 'x'" in api.error(mip)
