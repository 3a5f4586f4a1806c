"""The benchmark models built from arrays of variables with NumPy's element-wise operators give
the same model as their loops of scalar operators, and both give the matrix, row bounds and
column data that the benchmark's own NumPy arrays hold (built without korvex)."""
import os
import sys

import numpy as np
import pytest

import korvex as kx

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
from models import control, facility  # noqa: E402

INF = kx.infinity


def row_set(p):
    """Every row as (sorted (column, coefficient) pairs, lower, upper), the rows sorted: a
    model independent of the order its rows were added in."""
    start, index, coef = p.getRows()
    types, rhs = p.getRowType(), p.getRHS()
    ranges = p.getRHSRange() if p.attributes.rows else []
    rows = []
    for i in range(len(start) - 1):
        terms = tuple(sorted((index[k], round(coef[k], 12)) for k in range(start[i], start[i + 1])
                             if coef[k] != 0))
        lo, hi = {"E": (rhs[i], rhs[i]), "L": (-INF, rhs[i]), "G": (rhs[i], INF),
                  "R": (rhs[i] - ranges[i], rhs[i])}[types[i]]
        rows.append((terms, round(lo, 12), round(hi, 12)))
    return sorted(rows)


def arrays_row_set(a):
    """The same for the benchmark's raw HiGHS arrays."""
    rows = []
    for i in range(len(a.start) - 1):
        s, e = a.start[i], a.start[i + 1]
        merged = {}
        for c, v in zip(a.index[s:e], a.value[s:e]):
            merged[int(c)] = merged.get(int(c), 0.0) + v
        terms = tuple(sorted((c, round(v, 12)) for c, v in merged.items() if v != 0))
        lo = -INF if a.row_lower[i] == -np.inf else a.row_lower[i]
        hi = INF if a.row_upper[i] == np.inf else a.row_upper[i]
        rows.append((terms, round(lo, 12), round(hi, 12)))
    return sorted(rows)


def columns(p):
    return (np.array(p.getLB()), np.array(p.getUB()), list(p.getColType()),
            np.array(p.getObj()))


def arrays_columns(a):
    n = len(a.cost)
    lower = np.where(a.col_lower == -np.inf, -INF, a.col_lower)
    upper = np.where(a.col_upper == np.inf, INF, a.col_upper)
    kinds = ["C"] * n if a.integrality is None else \
        ["B" if a.integrality[j] and a.col_lower[j] == 0 and a.col_upper[j] == 1 else
         ("I" if a.integrality[j] else "C") for j in range(n)]
    return lower, upper, kinds, a.cost


MODELS = [
    ("facility", facility, 2),
    ("facility", facility, 4),
    ("facility", facility, 5),
    ("control", control, 4),
    ("control", control, 7),
]


@pytest.mark.parametrize("name,mod,size", MODELS, ids=[f"{m}-{s}" for m, _, s in MODELS])
def test_vectorised_build_is_the_loop_model_and_the_arrays(name, mod, size):
    loop, vec, arrays = mod.korvex(size), mod.korvex_np(size), mod.raw(size)
    expected = arrays_row_set(arrays)
    assert len(expected) == vec.attributes.rows == loop.attributes.rows
    assert row_set(vec) == expected
    assert row_set(loop) == expected
    for got in (columns(vec), columns(loop)):
        want = arrays_columns(arrays)
        np.testing.assert_allclose(got[0], want[0], rtol=0, atol=1e-12)
        np.testing.assert_allclose(got[1], want[1], rtol=0, atol=1e-12)
        assert got[2] == want[2]
        np.testing.assert_allclose(got[3], want[3], rtol=0, atol=1e-12)
