"""Small problems whose answers are known independently, and a recorder of callback events."""
import itertools
import pathlib
import random
import sys
import warnings

import pytest

import korvex

# The helpers of this directory (native_entry.py) are imported by name.
sys.path.insert(0, str(pathlib.Path(__file__).parent))


@pytest.fixture
def quiet_deprecations():
    """The old methods' deprecation warnings are not what these tests look at."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvex.DeprecationWarning)
        yield


@pytest.fixture
def kx():
    return korvex


def _quiet(p):
    p.setOutputEnabled(False)
    return p


@pytest.fixture
def lp():
    """max 3x + 2y  s.t.  x + y <= 4,  x + 3y <= 6,  x, y >= 0 (optimum 12 at x = 4, y = 0)."""
    p = _quiet(korvex.problem(sense=korvex.maximize))
    x = p.addVariable(name="x")
    y = p.addVariable(name="y")
    p.addConstraint(x + y <= 4)
    p.addConstraint(x + 3 * y <= 6)
    p.setObjective(3 * x + 2 * y)
    return p, [x, y]


def knapsack_data(n=12, seed=5):
    r = random.Random(seed)
    values = [r.randint(10, 60) for _ in range(n)]
    rows = [[r.randint(10, 60) for _ in range(n)] for _ in range(2)]
    caps = [sum(w) // 2 for w in rows]
    return values, rows, caps


def brute_force_knapsack(values, rows, caps):
    best = 0
    for pick in itertools.product((0, 1), repeat=len(values)):
        if all(sum(w * s for w, s in zip(row, pick)) <= c for row, c in zip(rows, caps)):
            best = max(best, sum(v * s for v, s in zip(values, pick)))
    return best


@pytest.fixture
def knapsack():
    """A two-row binary knapsack (maximise); its optimum is found by enumeration."""
    values, rows, caps = knapsack_data()
    p = _quiet(korvex.problem(sense=korvex.maximize))
    x = [p.addVariable(vartype=korvex.binary) for _ in values]
    for row, cap in zip(rows, caps):
        p.addConstraint(korvex.Sum(w * xi for w, xi in zip(row, x)) <= cap)
    p.setObjective(korvex.Sum(v * xi for v, xi in zip(values, x)))
    return p, x, values, brute_force_knapsack(values, rows, caps)


@pytest.fixture
def barrier_lp():
    """An LP of 60 columns and 40 rows solved by the barrier without presolve (several barrier
    iterations)."""
    r = random.Random(3)
    p = _quiet(korvex.problem(sense=korvex.maximize))
    x = [p.addVariable(ub=5) for _ in range(60)]
    for _ in range(40):
        p.addConstraint(korvex.Sum(r.randint(1, 9) * xi for xi in x) <= r.randint(50, 200))
    p.setObjective(korvex.Sum(r.randint(1, 9) * xi for xi in x))
    p.controls.defaultalg = 4
    p.controls.presolve = 0
    return p, x


@pytest.fixture
def two_level():
    """min y0 + y1 first, then min -y2, over y0 + y1 + y2 <= 12, 0 <= y <= 10 (a two-level
    multi-objective problem: level one gives 0, level two y2 = 10)."""
    p = _quiet(korvex.problem())
    y = [p.addVariable(ub=10) for _ in range(3)]
    p.addConstraint(y[0] + y[1] + y[2] <= 12)
    p.addObjective(y[0] + y[1], priority=2)
    p.addObjective(-y[2], priority=1)
    return p, y


class Recorder:
    """Registers one callable per kind name and keeps the order in which they ran."""

    def __init__(self, p, names):
        self.events = []
        for name in names:
            getattr(p, f"add{name}Callback")(self._make(name))

    def _make(self, name):
        def callback(prob, data, *extras):
            self.events.append(name)
        return callback


@pytest.fixture
def recorder():
    return Recorder
