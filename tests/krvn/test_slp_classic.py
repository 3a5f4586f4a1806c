"""The SLP on classic small nonlinear test problems, each with its known local optimum from the
literature: Hock-Schittkowski 71, Rosenbrock, packing three circles in the unit square, a
chemical-equilibrium model (Hock-Schittkowski 112), Hock-Schittkowski 35 (a convex QP written
as formulas), and Rosenbrock through user functions with and without derivatives.

PROBLEMS is a table (formula texts over the default column names C1, C2, ...) read by
bench/bench_slp.py as well."""
import ctypes as C
import math

import pytest

INT, I64, DBL, VOIDP, CHARP = C.c_int, C.c_int64, C.c_double, C.c_void_p, C.c_char_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)
USERFUNC = C.CFUNCTYPE(DBL, PDBL, VOIDP)
USERFUNC_DERIV = C.CFUNCTYPE(INT, PDBL, PDBL, PDBL, PDBL, VOIDP)
SIGNATURES = {
    "KRVNnlpchgformulastr": (VOIDP, INT, CHARP),
    "KRVNnlpsetinitval": (VOIDP, INT, PINT, PDBL),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KNLPadduserfunction": (VOIDP, CHARP, INT, INT, INT, INT, VOIDP, VOIDP, PINT),
    "KRVNnlpoptimize": (VOIDP, CHARP),
}
COMPLETED, FEASIBLE = 3, 2
OBJVAL, NLPITER = 2010, 12045
INF = 1e20

# name: sense, columns [(lb, ub, start, objective)], rows [(type, rhs, {col: coef}, formula)],
# the known optimum (objective, {column: value}). Each has a free objective column last where
# the objective is nonlinear (its row: -t + formula = 0).
PROBLEMS = {
    "hs071": dict(
        sense=1,
        cols=[(1, 5, 1, 0), (1, 5, 5, 0), (1, 5, 5, 0), (1, 5, 1, 0), (-INF, INF, 0, 1)],
        rows=[("E", 0, {4: -1}, "C1 * C4 * (C1 + C2 + C3) + C3"),
              ("G", 25, {}, "C1 * C2 * C3 * C4"),
              ("E", 40, {}, "C1^2 + C2^2 + C3^2 + C4^2")],
        optimum=(17.0140173, {0: 1.0, 1: 4.7429994, 2: 3.8211503, 3: 1.3794082})),
    "rosenbrock": dict(
        sense=1,
        cols=[(-5, 5, -1.2, 0), (-5, 5, 1, 0), (-INF, INF, 0, 1)],
        rows=[("E", 0, {2: -1}, "(1 - C1)^2 + 100 * (C2 - C1^2)^2")],
        optimum=(0.0, {0: 1.0, 1: 1.0})),
    "circles3": dict(
        # Three equal circles of largest radius C7 in the unit square.
        sense=-1,
        cols=[(0, 1, 0.25, 0), (0, 1, 0.25, 0), (0, 1, 0.75, 0), (0, 1, 0.3, 0),
              (0, 1, 0.4, 0), (0, 1, 0.75, 0), (0, 0.5, 0.1, 1)],
        rows=[("G", 0, {k: 1, 6: -1}, None) for k in range(6)]
        + [("L", 1, {k: 1, 6: 1}, None) for k in range(6)]
        + [("G", 0, {}, f"(C{2 * i + 1} - C{2 * j + 1})^2 + (C{2 * i + 2} - C{2 * j + 2})^2 - 4 * C7^2")
           for i, j in ((0, 1), (0, 2), (1, 2))],
        optimum=(0.2543330950, {6: 0.2543330950})),
    "hs112": dict(
        # Chemical equilibrium: min sum x_j (c_j + ln(x_j / S)), S = sum x, written as
        # c.x + sum x_j ln x_j - S ln S.
        sense=1,
        cols=[(1e-6, INF, 0.1, c) for c in (-6.089, -17.164, -34.054, -5.914, -24.721, -14.986,
                                            -24.100, -10.708, -26.662, -22.179)]
        + [(1e-6, INF, 1.0, 0), (-INF, INF, 0, 1)],
        rows=[("E", 2, {0: 1, 1: 2, 2: 2, 5: 1, 9: 1}, None),
              ("E", 1, {3: 1, 4: 2, 5: 1, 6: 1}, None),
              ("E", 1, {2: 1, 6: 1, 7: 1, 8: 2, 9: 1}, None),
              ("E", 0, {**{j: 1 for j in range(10)}, 10: -1}, None),
              ("E", 0, {11: -1}, " + ".join(f"C{j + 1} * ln(C{j + 1})" for j in range(10))
               + " - C11 * ln(C11)")],
        optimum=(-47.76109086, {0: 0.0406681, 2: 0.7831534, 4: 0.4852467})),
    "hs035": dict(
        sense=1,
        cols=[(0, INF, 0.5, 0), (0, INF, 0.5, 0), (0, INF, 0.5, 0), (-INF, INF, 0, 1)],
        rows=[("E", 0, {3: -1}, "9 - 8 * C1 - 6 * C2 - 4 * C3 + 2 * C1^2 + 2 * C2^2 + C3^2"
                                " + 2 * C1 * C2 + 2 * C1 * C3"),
              ("L", 3, {0: 1, 1: 1, 2: 2}, None)],
        optimum=(1 / 9, {0: 4 / 3, 1: 7 / 9, 2: 4 / 9})),
}


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def load(api, prob, model):
    cols, rows = model["cols"], model["rows"]
    api.load_lp(prob, [c[3] for c in cols], [(ord(r[0]), float(r[1]), r[2]) for r in rows],
                lb=[c[0] for c in cols], ub=[c[1] for c in cols])
    api.KRVNchgobjsense(prob, model["sense"])
    for i, row in enumerate(rows):
        if row[3]:
            assert api.KRVNnlpchgformulastr(prob, i, row[3].encode()) == 0, api.error(prob)
    n = len(cols)
    assert api.KRVNnlpsetinitval(prob, n, api.array(INT, range(n)),
                                 api.array(DBL, [c[2] for c in cols])) == 0
    return n


@pytest.mark.parametrize("name", sorted(PROBLEMS))
def test_known_local_optimum(api, prob, name):
    model = PROBLEMS[name]
    n = load(api, prob, model)
    assert api.KRVNnlpoptimize(prob, b"") == 0, api.error(prob)
    objective, values = model["optimum"]
    assert api.dbl_attr(prob, OBJVAL) == pytest.approx(objective, rel=1e-6, abs=1e-6)
    x = api.vector("KRVNgetsolution", prob, n)[1]
    assert [x[j] for j in values] == pytest.approx(list(values.values()), rel=1e-4, abs=1e-6)


def rosen(v):
    return (1 - v[0]) ** 2 + 100 * (v[1] - v[0] ** 2) ** 2


def rosen_grad(v):
    return (-2 * (1 - v[0]) - 400 * v[0] * (v[1] - v[0] ** 2), 200 * (v[1] - v[0] ** 2))


@pytest.mark.parametrize("kind", [2, 5])
def test_rosenbrock_through_a_user_function(api, prob, kind):
    calls = {"value": 0, "derivatives": 0}

    def value(v, _data):
        calls["value"] += 1
        return rosen(v)

    def deriv(v, deltas, result, derivs, _data):
        result[0] = rosen(v)
        if deltas:
            calls["derivatives"] += 1
            derivs[0], derivs[1] = rosen_grad(v)
        else:
            calls["value"] += 1
        return 0

    fn = USERFUNC(value) if kind == 2 else USERFUNC_DERIV(deriv)
    model = dict(PROBLEMS["rosenbrock"], rows=[("E", 0, {2: -1}, None)])
    n = load(api, prob, model)
    index = INT()
    assert api.KNLPadduserfunction(prob.nlp, b"rosen", kind, 2, 1, 0, C.cast(fn, VOIDP), None,
                                   C.byref(index)) == 0
    assert api.KRVNnlpchgformulastr(prob, 0, b"rosen(C1, C2)") == 0, api.error(prob)
    assert api.KRVNnlpoptimize(prob, b"") == 0
    x = api.vector("KRVNgetsolution", prob, n)[1]
    assert x[:2] == pytest.approx([1, 1], abs=1e-4)
    # With derivatives the library asks for them instead of differencing the values.
    if kind == 5:
        assert calls["derivatives"] > 0
    else:
        assert calls["value"] > 2 * api.int_attr(prob, NLPITER)
