"""Expressions under long random sequences of operators keep exactly the terms that a plain
dict mirror of the same sequence holds: maps of a few terms and maps grown well past a dozen,
terms cancelled to zero and added again, NaN coefficients, copies changed after the copy,
constraints made from an expression that is changed afterwards, rows added to a problem, and
quadratic parts. Coefficients and factors are multiples of powers of two, so every sum and
product is exact and the mirror must agree to the bit."""
import gc
import math
import random

import pytest

import korvex as kx

POOL = 24  # variables; a sequence draws from the first `spread` of them


class Mirror:
    """Constant, {column: coefficient}, {(column, column): coefficient} with the expression
    rules: a coefficient summing to exactly 0 leaves, NaN stays."""

    def __init__(self):
        self.constant = 0.0
        self.lin = {}
        self.quad = {}

    def copy(self):
        m = Mirror()
        m.constant, m.lin, m.quad = self.constant, dict(self.lin), dict(self.quad)
        return m

    @staticmethod
    def _add(d, key, c):
        if c == 0.0:
            return
        s = d.get(key, 0.0) + c
        if s == 0.0:
            del d[key]
        else:
            d[key] = s

    def add_term(self, j, c):
        self._add(self.lin, j, c)

    def add_quad(self, i, j, c):
        self._add(self.quad, (min(i, j), max(i, j)), c)

    def add_scaled(self, other, x):
        self.constant += x * other.constant
        for j, c in other.lin.items():
            self._add(self.lin, j, x * c)
        for k, c in other.quad.items():
            self._add(self.quad, k, x * c)

    def scale(self, x):
        self.constant *= x
        self.lin = {j: c * x for j, c in self.lin.items() if c * x != 0.0}
        self.quad = {k: c * x for k, c in self.quad.items() if c * x != 0.0}


def same_float(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == b


def assert_matches(e, m, x, constant=True):
    vs, cs = e.extractLinear() if isinstance(e, kx.expression) else _terms_of(e)
    got = {v.index: c for v, c in zip(vs, cs)}
    assert sorted(got) == sorted(m.lin)
    assert all(same_float(got[j], m.lin[j]) for j in got)
    if isinstance(e, kx.expression):
        v1, v2, qc = e.extractQuadratic()
        gotq = {(min(a.index, b.index), max(a.index, b.index)): c for a, b, c in zip(v1, v2, qc)}
        assert sorted(gotq) == sorted(m.quad)
        assert all(same_float(gotq[k], m.quad[k]) for k in gotq)
        if constant and not m.lin and not m.quad:
            assert same_float(kx.evaluate(e, solution=[0.0] * POOL), m.constant)


def _terms_of(obj):
    """Linear terms of a variable, a term or a number (what a sum may collapse to)."""
    e = kx.expression() + obj
    return e.extractLinear() if isinstance(e, kx.expression) else ([], [])


COEFS = [1.0, -1.0, 2.0, 0.5, -0.25, 3.0, -8.0, 0.125]


def small_expression(rng, x, m_out, spread):
    """A fresh expression of one to five terms and its mirror."""
    e = kx.expression()
    for _ in range(rng.randint(1, 5)):
        j, c = rng.randrange(spread), rng.choice(COEFS)
        e += c * x[j]
        m_out.add_term(j, c)
    return e


def step(rng, e, m, x, spread, keep):
    """One random operator on (e, m); returns the new pair. `keep` collects (expression
    copy or constraint, mirror) pairs that later steps must not disturb."""
    kind = rng.randrange(12)
    if kind in (0, 1, 2):  # a term in place
        j, c = rng.randrange(spread), rng.choice(COEFS)
        e += c * x[j]
        m.add_term(j, c)
    elif kind == 3:  # cancel an existing term exactly
        if m.lin:
            j = rng.choice(sorted(m.lin))
            c = m.lin[j]
            if not math.isnan(c):
                e -= c * x[j]
                m.add_term(j, -c)
    elif kind == 4:  # a sum with another small expression, new object
        m2 = Mirror()
        f = small_expression(rng, x, m2, spread)
        sign = rng.choice([1.0, -1.0])
        e = e + f if sign > 0 else e - f
        m.add_scaled(m2, sign)
    elif kind == 5:  # scaled by a power of two, new object or in place
        s = rng.choice([2.0, -0.5, 4.0, -1.0])
        e = e * s if rng.random() < 0.5 else s * e
        m.scale(s)
    elif kind == 6:
        e = -e
        m.scale(-1.0)
    elif kind == 7:  # a copy that the sequence goes on with, the original kept
        keep.append((e, m.copy()))
        e = e * 1.0
        if not isinstance(e, kx.expression):
            e = kx.expression() + e
        m = m.copy()
    elif kind == 8:  # a constraint reading the expression's terms, kept
        if isinstance(e, kx.expression) and not m.quad:
            c = e <= 1.0
            keep.append((c, m.copy()))
    elif kind == 9:  # a quadratic term
        i, j, c = rng.randrange(spread), rng.randrange(spread), rng.choice(COEFS)
        e += c * x[i] * x[j]
        m.add_quad(i, j, c)
    elif kind == 10:  # a number
        c = rng.choice(COEFS)
        e += c
        m.constant += c
    else:  # divided by a power of two
        s = rng.choice([2.0, -4.0])
        e = e / s
        m.scale(1.0 / s)
    if not isinstance(e, kx.expression):
        e = kx.expression() + e
    return e, m


def check_kept(keep, x):
    for obj, mk in keep:
        if isinstance(obj, kx.constraint):
            assert_matches(obj.getBody(), mk, x, constant=False)  # its constant is in the rhs
        else:
            assert_matches(obj, mk, x)


@pytest.mark.parametrize("spread", [3, 6, 10, 24])
@pytest.mark.parametrize("seed", range(6))
def test_random_sequences_match_the_mirror(spread, seed):
    rng = random.Random(1000 * spread + seed)
    p = kx.problem()
    x = p.addVariables(POOL, name="x")
    e, m = kx.expression(), Mirror()
    keep = []
    for _ in range(150):
        e, m = step(rng, e, m, x, spread, keep)
        assert_matches(e, m, x)
    check_kept(keep, x)


@pytest.mark.parametrize("size", [1, 4, 5, 6, 7, 8, 9, 16, 40])
def test_growth_and_cancellation_to_empty(size):
    """Terms added one by one past the sizes where the storage changes, cancelled back to
    nothing in another order, then added again."""
    p = kx.problem()
    x = p.addVariables(POOL + 40, name="x")
    e, m = kx.expression(), Mirror()
    order = list(range(size))
    for j in order:
        e += (j + 1) * 0.5 * x[j]
        m.add_term(j, (j + 1) * 0.5)
        assert_matches(e, m, x)
    copy = e * 1.0
    random.Random(size).shuffle(order)
    for j in order:
        e -= (j + 1) * 0.5 * x[j]
        m.add_term(j, -(j + 1) * 0.5)
        assert_matches(e, m, x)
    assert e.extractLinear() == ([], [])
    for j in reversed(order):
        e += -2.0 * x[j]
        m.add_term(j, -2.0)
    assert_matches(e, m, x)
    full = Mirror()
    for j in range(size):
        full.add_term(j, (j + 1) * 0.5)
    assert_matches(copy, full, x)


@pytest.mark.parametrize("size", [2, 6, 12])
def test_nan_coefficients_stay(size):
    p = kx.problem()
    x = p.addVariables(POOL, name="x")
    e, m = kx.expression(), Mirror()
    for j in range(size):
        e += 1.0 * x[j]
        m.add_term(j, 1.0)
    e += math.nan * x[0]
    m.add_term(0, math.nan)
    e -= math.nan * x[0]
    m.add_term(0, math.nan)
    e -= 1.0 * x[size - 1]
    m.add_term(size - 1, -1.0)
    assert_matches(e, m, x)
    assert_matches(e * 2.0, _scaled(m, 2.0), x)


def _scaled(m, s):
    out = m.copy()
    out.scale(s)
    return out


@pytest.mark.parametrize("sizes", [(2, 3), (4, 4), (6, 5), (9, 3), (3, 12)])
def test_products_of_expressions(sizes):
    """The quadratic and linear parts of (a + k) * (b + l) against the mirror's expansion."""
    rng = random.Random(sum(sizes))
    p = kx.problem()
    x = p.addVariables(POOL, name="x")
    parts = []
    for n in sizes:
        e, m = kx.expression(), Mirror()
        for _ in range(n):
            j, c = rng.randrange(POOL), rng.choice(COEFS)
            e += c * x[j]
            m.add_term(j, c)
        e += 2.0
        m.constant += 2.0
        parts.append((e, m))
    (a, ma), (b, mb) = parts
    want = Mirror()
    for i, ci in ma.lin.items():
        for j, cj in mb.lin.items():
            want.add_quad(i, j, ci * cj)
    want.add_scaled(ma, mb.constant)
    want.add_scaled(mb, ma.constant)
    want.constant = ma.constant * mb.constant
    got = a * b
    v1, v2, qc = got.extractQuadratic()
    gotq = {}
    for u, w, c in zip(v1, v2, qc):
        gotq[(min(u.index, w.index), max(u.index, w.index))] = c
    assert gotq.keys() == want.quad.keys()
    assert all(math.isclose(gotq[k], want.quad[k]) for k in gotq)
    vs, cs = got.extractLinear()
    assert {v.index: c for v, c in zip(vs, cs)} == pytest.approx(want.lin)


@pytest.mark.parametrize("seed", range(4))
def test_rows_added_from_changed_expressions(seed):
    """Constraints made from expressions of every size, the expressions changed after the
    comparison, then added: the problem's rows hold the terms at comparison time."""
    rng = random.Random(seed)
    p = kx.problem()
    x = p.addVariables(POOL, name="x")
    cons, mirrors = [], []
    for _ in range(40):
        e, m = kx.expression(), Mirror()
        for _ in range(rng.randint(1, 20)):
            j, c = rng.randrange(POOL), rng.choice(COEFS)
            e += c * x[j]
            m.add_term(j, c)
        if not m.lin:
            continue
        cons.append(e >= -1.0)
        mirrors.append(m.copy())
        e += 1.0 * x[0]
        e *= 2.0
    p.addConstraint(cons)
    start, index, coef = p.getRows()
    for i, m in enumerate(mirrors):
        row = {index[k]: coef[k] for k in range(start[i], start[i + 1])}
        assert row == m.lin


@pytest.mark.parametrize("size", [1, 5, 6, 7, 8, 9, 20])
@pytest.mark.parametrize("order", ["expression first", "constraint first"])
def test_bodies_outlive_or_die_before_their_expression(size, order):
    """Two constraints read an expression's terms; the expression, then one constraint (or the
    reverse) are dropped: what is left keeps the terms at comparison time, changes and all."""
    rng = random.Random(size)
    p = kx.problem()
    x = p.addVariables(POOL, name="x")
    e, m = kx.expression(), Mirror()
    while len(m.lin) < size:
        j, c = rng.randrange(POOL), rng.choice(COEFS)
        e += c * x[j]
        m.add_term(j, c)
    first, second = e <= 4.0, e >= -4.0
    copy = 2.0 * e
    if order == "expression first":
        e += 1.0 * x[0]
        del e
        gc.collect()
        del first
    else:
        del first
        gc.collect()
        e *= -0.5
        m_after = m.copy()
        m_after.scale(-0.5)
        assert_matches(e, m_after, x)
        del e
    gc.collect()
    assert_matches(second.getBody(), m, x, constant=False)
    m2 = m.copy()
    m2.scale(2.0)
    assert_matches(copy, m2, x)
    p.addConstraint(second)
    start, index, coef = p.getRows()
    assert {index[k]: coef[k] for k in range(start[0], start[1])} == m.lin


@pytest.mark.parametrize("size", [3, 7, 9, 20])
def test_quadratic_terms_of_one_variable_grow_and_cancel(size):
    """Products of one variable with many others (one inner map growing past every size),
    some cancelled again, the expression copied and scaled on the way."""
    p = kx.problem()
    x = p.addVariables(POOL, name="x")
    e, m = kx.expression(), Mirror()
    for j in range(size):
        e += (j + 1) * 0.25 * x[0] * x[j]
        m.add_quad(0, j, (j + 1) * 0.25)
        e += 1.0 * x[j]
        m.add_term(j, 1.0)
    assert_matches(e, m, x)
    kept, kept_mirror = e * -2.0, _scaled(m, -2.0)
    for j in range(0, size, 2):
        e -= (j + 1) * 0.25 * x[j] * x[0]
        m.add_quad(0, j, -(j + 1) * 0.25)
    assert_matches(e, m, x)
    assert_matches(kept, kept_mirror, x)
