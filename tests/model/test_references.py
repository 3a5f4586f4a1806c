"""Reference ownership of the modelling objects: every operation, success or failure, leaves
the reference counts of its operands where they were."""
import sys
import warnings

import numpy as np

import korvex as kx


def counts(v):
    return [sys.getrefcount(obj) for obj in (v.x, v.y, v.z)]


def test_cancelled_terms_release_their_variables(v):
    base = counts(v)
    e = 2 * v.x + v.y * v.z
    e += -2 * v.x
    e -= v.y * v.z
    assert str(e) == "0"
    assert counts(v) == base
    del e
    assert counts(v) == base


OPERATIONS = [
    lambda v: v.x + v.y, lambda v: v.x - 3, lambda v: 3 - v.x, lambda v: v.x * v.y,
    lambda v: v.x / 2, lambda v: 2 / v.x, lambda v: v.x ** 2, lambda v: v.x ** 3, lambda v: -v.x,
    lambda v: 2 * v.x + 3 * v.y - 1, lambda v: (v.x + 1) * (v.y + 2), lambda v: (v.x + v.z) ** 2,
    lambda v: v.x * v.y * v.z, lambda v: v.x * v.y / v.x, lambda v: (v.x * v.y) / (v.x * v.z),
    lambda v: (v.x + 1) / (v.y + 1), lambda v: abs(v.x + 1), lambda v: (v.x + 1) & v.y,
    lambda v: v.x + np.array([1.0, 2.0]), lambda v: kx.Sum(v.x, 2 * v.y, v.x * v.z, 4),
    lambda v: kx.Sum(v.x * i for i in range(5)), lambda v: kx.Prod(v.x, v.y),
    lambda v: kx.Sum(np.array([v.x, v.y], dtype=object)), lambda v: kx.And(v.x, v.y),
    lambda v: kx.isEqual(v.x + v.y, v.y + v.x), lambda v: (v.x + v.y).extractLinear(),
    lambda v: (v.x * v.y + v.z).extractQuadratic(), lambda v: str((v.x + 1) * (v.y - v.z)),
    lambda v: v.x + 2 * v.y <= 1, lambda v: kx.sin(v.x) + v.y >= 2,
]

FAILURES = [
    lambda v: v.x / 0, lambda v: (v.x + v.y) / 0, lambda v: v.x ** [1], lambda v: v.x * None,
    lambda v: v.x < 1, lambda v: kx.Sum([v.x, object()]), lambda v: v.x * v.y / 0,
]


def test_reference_counts_stable_in_loop(v):
    def run_all():
        for op in OPERATIONS:
            op(v)
        for op in FAILURES:
            try:
                op(v)
            except (kx.ModelError, TypeError):
                pass

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        run_all()  # first use of lazily created objects
        base = counts(v)
        rounds = 100_000 // (len(OPERATIONS) + len(FAILURES)) + 1
        for _ in range(rounds):
            run_all()
    assert counts(v) == base


def test_inplace_operations_keep_counts(v):
    base = counts(v)
    for _ in range(1000):
        e = kx.expression()
        e += v.x
        e += 2 * v.y
        e += v.x * v.z
        e *= 3
        e /= 3
        e -= v.x
        e += kx.Sum(v.z, v.y)
        t = v.x
        t += 1
        t *= 2
        del e, t
    assert counts(v) == base
