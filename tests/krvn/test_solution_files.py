"""Basis and solution files, loading LP solutions and crossover through the C API: round
trips, refusals of bad files (nothing changes), and values checked with NumPy."""
import csv
import ctypes as C
import struct

import numpy as np
import pytest

INT, I64, DBL, CHARP, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_char_p, C.c_void_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)

SIGNATURES = {
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetslacks": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetduals": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetredcosts": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetbasis": (VOIDP, PINT, PINT),
    "KRVNwritebasis": (VOIDP, CHARP, CHARP),
    "KRVNreadbasis": (VOIDP, CHARP, CHARP),
    "KRVNwritesol": (VOIDP, CHARP, CHARP),
    "KRVNwriteprtsol": (VOIDP, CHARP, CHARP),
    "KRVNwriteslxsol": (VOIDP, CHARP, CHARP),
    "KRVNreadslxsol": (VOIDP, CHARP, CHARP),
    "KRVNwritebinsol": (VOIDP, CHARP, CHARP),
    "KRVNreadbinsol": (VOIDP, CHARP, CHARP),
    "KRVNloadlpsol": (VOIDP, PDBL, PDBL, PDBL, PDBL, PINT),
    "KRVNcrossoverlpsol": (VOIDP, PINT),
    "KRVNgetlastbarsol": (VOIDP, PDBL, PDBL, PDBL, PDBL, PINT),
    "KRVNgetlastbarsol_witharraysizes": (VOIDP, PDBL, I64, PDBL, I64, PDBL, I64, PDBL, I64,
                                         PINT),
    "KRVNloadlpsol_witharraysizes": (VOIDP, PDBL, I64, PDBL, I64, PDBL, I64, PDBL, I64, PINT),
    "KRVNaddnames": (VOIDP, INT, CHARP, INT, INT),
}
L, G, E = ord("L"), ord("G"), ord("E")
SIMPLEXITER = 1501

OBJ = [-1.0, -1.0, 1.0]
ROWS = [(L, 4.0, {0: 1.0, 1: 2.0, 2: 1.0}), (L, 6.0, {0: 3.0, 1: 1.0, 2: -1.0}),
        (G, 1.0, {0: 1.0, 1: 1.0})]
A = np.array([[1.0, 2.0, 1.0], [3.0, 1.0, -1.0], [1.0, 1.0, 0.0]])
RHS = np.array([4.0, 6.0, 1.0])


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


@pytest.fixture
def new_prob(api, new_problem):
    def create(names=True, obj=OBJ, rows=ROWS, ub=10.0):
        n = len(obj)
        prob = api.load_lp(new_problem(), obj, rows, [0.0] * n, [ub] * n)
        if names:
            assert api.KRVNaddnames(prob, 2, b"x one\0y%\0z\0", 0, n - 1) == 0
        return prob

    return create


def basis(api, prob):
    rs, cs = (INT * 3)(), (INT * 3)()
    rc = api.KRVNgetbasis(prob, rs, cs)
    return rc, (list(rs), list(cs))


@pytest.mark.parametrize("flags", [b"", b"n"])
def test_basis_file_round_trip_resolves_without_iterations(api, new_prob, tmp_path, flags):
    prob = new_prob()
    assert api.optimize(prob)[2] == 1
    path = str(tmp_path / "b.bas").encode()
    assert api.KRVNwritebasis(prob, path, flags) == 0, api.error(prob)
    copy = new_prob()
    assert api.KRVNreadbasis(copy, path, flags) == 0, api.error(copy)
    assert basis(api, copy) == basis(api, prob)
    assert api.optimize(copy)[2] == 1
    assert api.int_attr(copy, SIMPLEXITER) == 0


@pytest.mark.parametrize("text, reason", [
    ("KRVN-BASIS 1 3 2\n", "3 rows and 2 columns"),
    ("KRVN-BASIS 1 3 3\nR 0 1\nR 1 1\nR 2 1\nC 0 0\nC 1 0\n", "no status for column 2"),
    ("KRVN-BASIS 1 3 3\nR 0 1\nR 1 1\nR 2 1\nC 0 0\nC 1 0\nC 2 5\n", "not 0, 1, 2 or 3"),
    ("KRVN-BASIS 1 3 3\nR 0 1\nR 1 1\nR 2 1\nC 0 1\nC 1 0\nC 2 0\n", "4 basic entries"),
    ("KRVN-BASIS 1 3 3\nR 0 1\nR 7 1\n", "out of range"),
])
def test_bad_basis_file_fails_and_changes_nothing(api, new_prob, tmp_path, text, reason):
    prob = new_prob()
    path = tmp_path / "bad.bas"
    path.write_text(text)
    assert api.KRVNreadbasis(prob, str(path).encode(), b"") == 3
    assert reason in api.error(prob) and "bad.bas:" in api.error(prob)
    assert basis(api, prob)[0] == 2
    assert api.KRVNwritebasis(prob, str(path).encode(), b"") == 2  # no basis to write
    assert api.KRVNreadbasis(prob, str(tmp_path / "missing.bas").encode(), b"") == 3
    assert "cannot open" in api.error(prob)


def vectors(api, prob):
    return [api.vector(fn, prob, 3) for fn in
            ("KRVNgetsolution", "KRVNgetslacks", "KRVNgetduals", "KRVNgetredcosts")]


def test_binary_solution_round_trip(api, new_prob, tmp_path):
    prob = new_prob()
    assert api.optimize(prob)[2] == 1
    path = tmp_path / "s.bsol"
    assert api.KRVNwritebinsol(prob, str(path).encode(), b"") == 0
    copy = new_prob()
    assert api.KRVNreadbinsol(copy, str(path).encode(), b"") == 0, api.error(copy)
    assert vectors(api, copy) == vectors(api, prob)
    # a solution without duals (a MIP's) comes back without them
    mip = new_prob()
    assert api.KRVNchgcoltype(mip, 3, api.array(INT, [0, 1, 2]), b"III") == 0
    assert api.optimize(mip)[2] == 1
    assert api.KRVNwritebinsol(mip, str(path).encode(), b"") == 0
    assert api.KRVNreadbinsol(copy, str(path).encode(), b"") == 0, api.error(copy)
    assert api.vector("KRVNgetsolution", copy, 3) == api.vector("KRVNgetsolution", mip, 3)
    assert api.vector("KRVNgetduals", copy, 3)[0] == 0
    # a truncated file fails and installs nothing
    path.write_bytes(path.read_bytes()[:-8])
    other = new_prob()
    assert api.KRVNreadbinsol(other, str(path).encode(), b"") == 3
    assert api.vector("KRVNgetsolution", other, 3)[0] == 0


def test_slx_round_trip_by_name(api, new_prob, tmp_path):
    prob = new_prob()
    assert api.optimize(prob)[2] == 1
    path = tmp_path / "s.slx"
    assert api.KRVNwriteslxsol(prob, str(path).encode(), b"ad") == 0, api.error(prob)
    assert "C x%20one " in path.read_text()
    copy = new_prob()
    assert api.KRVNreadslxsol(copy, str(path).encode(), b"") == 0, api.error(copy)
    got, want = vectors(api, copy), vectors(api, prob)
    assert got[0][1] == want[0][1] and got[2][1] == want[2][1]
    np.testing.assert_allclose(got[1][1], want[1][1], atol=1e-12)
    path.write_text("NAME p\nC z 1\nBOGUS\nENDATA\n")
    assert api.KRVNreadslxsol(copy, str(path).encode(), b"") == 3
    assert "s.slx:3:" in api.error(copy)
    assert api.vector("KRVNgetsolution", copy, 3)[1] == want[0][1]


# A solution point's numbers lie inside (-1e20, 1e20): from 1e20 on a number means infinity,
# which no point has. Such a file is refused at its line and the solution stays as it was.
SLX_REFUSED = {
    "-inf value": ("C z -inf", "value '-inf' is outside (-1e20, 1e20)"),
    "1e308 value": ("C z 1e308", "value '1e308' is outside (-1e20, 1e20)"),
    "1e999 value": ("C z 1e999", "value '1e999' is outside (-1e20, 1e20)"),
    "1e20 value": ("C z -1e20", "value '-1e20' is outside (-1e20, 1e20)"),
    "inf slack": ("R R2 inf 0", "value 'inf' is outside (-1e20, 1e20)"),
    "inf dual": ("R R2 0 -inf", "value '-inf' is outside (-1e20, 1e20)"),
    "nan value": ("C z nan", "'nan' is not a number"),
}


@pytest.mark.parametrize("mip", [False, True], ids=["lp", "mip"])
@pytest.mark.parametrize("line, reason", SLX_REFUSED.values(), ids=SLX_REFUSED.keys())
def test_slx_values_at_infinity_change_nothing(api, new_prob, tmp_path, line, reason, mip):
    prob = new_prob()
    if mip:
        assert api.KRVNchgcoltype(prob, 3, api.array(INT, [0, 1, 2]), b"III") == 0
    assert api.optimize(prob)[2] == 1
    before = vectors(api, prob) if not mip else api.vector("KRVNgetsolution", prob, 3)
    path = tmp_path / "s.slx"
    path.write_text(f"NAME p\nC x%20one 1\n{line}\nENDATA\n")
    assert api.KRVNreadslxsol(prob, str(path).encode(), b"") == 3
    assert f"s.slx:3: {reason}" in api.error(prob), api.error(prob)
    assert (vectors(api, prob) if not mip else api.vector("KRVNgetsolution", prob, 3)) == before
    if mip:  # no start was queued: the next solve is the same as the first
        assert api.optimize(prob)[2] == 1
        assert api.vector("KRVNgetsolution", prob, 3) == before


def test_slx_point_outside_the_bounds_is_an_infeasible_solution(api, new_prob, tmp_path):
    """A finite value beyond a bound is a point all the same: loaded, with its slacks, as an
    infeasible solution."""
    prob = new_prob()
    path = tmp_path / "s.slx"
    path.write_text("NAME p\nC x%20one 12\nC z -3\nENDATA\n")  # bounds [0, 10]
    assert api.KRVNreadslxsol(prob, str(path).encode(), b"") == 0, api.error(prob)
    x = np.array([12.0, 0.0, -3.0])
    status, got = api.vector("KRVNgetsolution", prob, 3)
    assert status == 3 and got == list(x)
    np.testing.assert_allclose(api.vector("KRVNgetslacks", prob, 3)[1], RHS - A @ x)


@pytest.mark.parametrize("k, value", [(0, float("-inf")), (2, 1e308), (4, float("inf")),
                                      (7, float("-inf")), (11, 1e20), (1, float("nan"))],
                         ids=["x -inf", "x 1e308", "slack inf", "dual -inf", "djs 1e20",
                              "x nan"])
def test_binary_solution_with_a_value_at_infinity_changes_nothing(api, new_prob, tmp_path, k,
                                                                  value):
    prob = new_prob()
    assert api.optimize(prob)[2] == 1
    path = tmp_path / "s.bsol"
    assert api.KRVNwritebinsol(prob, str(path).encode(), b"") == 0
    data = bytearray(path.read_bytes())
    data[24 + 8 * k:32 + 8 * k] = struct.pack("<d", value)
    path.write_bytes(bytes(data))
    before = vectors(api, prob)
    assert api.KRVNreadbinsol(prob, str(path).encode(), b"") == 3
    assert f"value {k}" in api.error(prob) and "s.bsol" in api.error(prob)
    assert vectors(api, prob) == before


@pytest.mark.parametrize("which", range(4), ids=["x", "slack", "duals", "djs"])
@pytest.mark.parametrize("value", [float("inf"), -1e300])
def test_loaded_solution_values_at_infinity_are_refused(api, new_prob, which, value):
    prob = new_prob()
    assert api.optimize(prob)[2] == 1
    before = vectors(api, prob)
    vals = [api.array(DBL, [0.5, value, 0.25] if k == which else [0.5] * 3) for k in range(4)]
    assert api.KRVNloadlpsol(prob, *vals, C.byref(INT())) == 1
    assert "solution value" in api.error(prob) and "outside (-1e20, 1e20)" in api.error(prob)
    assert vectors(api, prob) == before


def test_a_point_whose_activity_overflows_is_refused(api, new_prob):
    prob = new_prob(names=False, obj=[1.0, 1.0], rows=[(L, 1.0, {0: 1e300, 1: 1e300})], ub=1e19)
    status = INT(-1)
    assert api.KRVNloadlpsol(prob, api.array(DBL, [1e19, 1e19]), None, None, None,
                             C.byref(status)) == 1
    assert "activity inf" in api.error(prob)
    assert api.KRVNloadlpsol(prob, api.array(DBL, [1.0, 2.0]), None, None, None,
                             C.byref(status)) == 0


def test_csv_and_report(api, new_prob, tmp_path):
    prob = new_prob()
    assert api.optimize(prob)[2] == 1
    x = api.vector("KRVNgetsolution", prob, 3)[1]
    y = api.vector("KRVNgetduals", prob, 3)[1]
    for flags in (b"", b"p"):
        path = tmp_path / "s.csv"
        assert api.KRVNwritesol(prob, str(path).encode(), flags) == 0, api.error(prob)
        lines = list(csv.reader(path.open()))
        assert lines[0] == ["kind", "name", "index", "value", "reduced cost or slack", "dual"]
        assert [float(r[3]) for r in lines[1:4]] == x and lines[1][1] == "x one"
        if flags == b"":
            assert [float(r[5]) for r in lines[4:]] == y
        else:
            assert [r[5] for r in lines[4:]] == [""] * 3
    path = tmp_path / "s.prt"
    assert api.KRVNwriteprtsol(prob, str(path).encode(), b"") == 0
    assert "Objective: -2.8" in path.read_text()
    assert api.KRVNwritesol(prob, str(path).encode(), b"q") == 1


def test_loaded_lp_solution_fills_missing_parts(api, new_prob):
    prob = new_prob()
    x = np.array([1.0, 0.5, 0.25])
    y = np.array([-0.5, 0.0, 0.25])
    status = INT(-1)
    assert api.KRVNloadlpsol(prob, None, None, None, None, C.byref(status)) == 0
    assert status.value == 1
    assert api.KRVNloadlpsol(prob, api.array(DBL, x), None, api.array(DBL, y), None,
                             C.byref(status)) == 0
    assert status.value == 0
    st, slack = api.vector("KRVNgetslacks", prob, 3)
    assert st == 2
    np.testing.assert_allclose(slack, RHS - A @ x)
    np.testing.assert_allclose(api.vector("KRVNgetredcosts", prob, 3)[1], np.array(OBJ) - A.T @ y)


def test_crossover_from_a_loaded_point_on_the_optimal_face(api, new_prob):
    # min -x0 - x1 s.t. x0 + x1 <= 2, 0 <= x <= 2: (1, 1) is optimal but not a vertex.
    prob = new_prob(names=False, obj=[-1.0, -1.0], rows=[(L, 2.0, {0: 1.0, 1: 1.0})], ub=2.0)
    status = INT(-1)
    assert api.KRVNcrossoverlpsol(prob, C.byref(status)) == 0 and status.value == 1
    assert api.KRVNloadlpsol(prob, api.array(DBL, [1.0, 1.0]), None, api.array(DBL, [-1.0]), None,
                             C.byref(status)) == 0
    assert api.KRVNcrossoverlpsol(prob, C.byref(status)) == 0, api.error(prob)
    assert status.value == 0
    st, x = api.vector("KRVNgetsolution", prob, 2)
    assert st == 1 and sum(x) == pytest.approx(2.0)
    rs, cs = (INT * 1)(), (INT * 2)()
    assert api.KRVNgetbasis(prob, rs, cs) == 0
    assert list(rs).count(1) + list(cs).count(1) == 1


def test_last_barrier_point_lies_inside_the_optimal_face(api, new_prob):
    # min -x0 - x1 s.t. x0 + x1 <= 2, 0 <= x <= 2: every point of the segment is optimal;
    # the interior point method ends inside it, crossover at one of its ends.
    prob = new_prob(names=False, obj=[-1.0, -1.0], rows=[(L, 2.0, {0: 1.0, 1: 1.0})], ub=2.0)
    x, slack, duals, djs, status = (DBL * 2)(), (DBL * 1)(), (DBL * 1)(), (DBL * 2)(), INT(-1)
    assert api.KRVNgetlastbarsol(prob, x, slack, duals, djs, C.byref(status)) == 0
    assert status.value == 0 and list(x) == [0.0, 0.0]
    assert api.optimize(prob, b"bx")[2] == 1
    vertex = api.vector("KRVNgetsolution", prob, 2)[1]
    assert api.KRVNgetlastbarsol(prob, x, slack, duals, djs, C.byref(status)) == 0
    assert status.value == 1
    assert sum(x) == pytest.approx(2.0, abs=1e-6) and min(x) > 0.1
    assert min(vertex) == pytest.approx(0.0, abs=1e-9)
    assert slack[0] == pytest.approx(2.0 - sum(x)) and duals[0] == pytest.approx(-1.0, abs=1e-6)
    # a simplex solve leaves no barrier point
    assert api.optimize(prob, b"d")[2] == 1
    assert api.KRVNgetlastbarsol(prob, x, None, None, None, C.byref(status)) == 0
    assert status.value == 0


@pytest.mark.parametrize("sizes, name, given, needed", [
    ((1, 3, 3, 3), "x", 1, 3), ((3, 2, 3, 3), "slack", 2, 3),
    ((3, 3, 0, 3), "duals", 0, 3), ((3, 3, 3, 2), "djs", 2, 3),
])
def test_sized_solution_vectors_must_fit_the_problem(api, new_prob, sizes, name, given, needed):
    prob = new_prob(names=False)
    assert api.optimize(prob, b"bx")[2] == 1
    x_before = api.vector("KRVNgetsolution", prob, 3)[1]
    # the barrier point: each output array must take a value per column or row, and the
    # arrays are left alone when one of them is too short
    outs = [(DBL * 4)(*[7.0] * 4) for _ in range(4)]
    status = INT(-1)
    args = [a for out, n in zip(outs, sizes) for a in (out, n)]
    assert api.KRVNgetlastbarsol_witharraysizes(prob, *args, C.byref(status)) == 1
    assert f"size of '{name}' ({given}) is smaller than required ({needed})" in api.error(prob)
    assert all(list(out) == [7.0] * 4 for out in outs) and status.value == -1
    # a loaded solution: every given vector must hold a value per column or row
    vals = [api.array(DBL, [0.5] * 3) for _ in range(4)]
    args = [a for v, n in zip(vals, sizes) for a in (v, n)]
    assert api.KRVNloadlpsol_witharraysizes(prob, *args, C.byref(status)) == 1
    assert f"size of '{name}' ({given}) is smaller than required ({needed})" in api.error(prob)
    assert api.vector("KRVNgetsolution", prob, 3)[1] == x_before
