"""Reference and memory leaks of the problem layer: each operation runs many times in a loop and
must leave the reference counts of the objects it uses (variables, constraints, the problem, a
float constant, a user function) where they were, the number of the interpreter's allocated
blocks about level, and the resident memory bounded. The operators of the modelling objects on
their own are covered with the model tests."""
import gc
import os
import sys
import warnings

import numpy as np
import pytest

import korvex as kx

ITERATIONS = 20_000
WARM_UP = 200
# A leaked object per iteration grows the allocated blocks by ITERATIONS; caches may add a few.
BLOCK_SLACK = ITERATIONS // 20
# Native memory (library vectors, module buffers) leaking 80 bytes per call passes this.
RSS_BUDGET = 80 * ITERATIONS


def under_sanitizer():
    with open("/proc/self/maps") as maps:
        return any("libasan" in line for line in maps)


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def square(a):
    return a * a


class Model:
    """max 3x + 2y s.t. c1: x + y <= 4, c2: x + 3y <= 6, solved."""

    def __init__(self):
        self.K = float("2.5")  # a float object of its own (not a shared constant)
        p = kx.problem(name="refs", sense=kx.maximize)
        p.setOutputEnabled(False)
        self.p = p
        self.x = p.addVariable(name="x", ub=10)
        self.y = p.addVariable(name="y", ub=10)
        self.c1 = p.addConstraint(self.x + self.y <= 4, name="c1")
        self.c2 = p.addConstraint(self.x + 3 * self.y <= 6, name="c2")
        p.setObjective(3 * self.x + 2 * self.y)
        p.optimize()

    def shared(self):
        return [self.p, self.x, self.y, self.c1, self.c2, self.K, square]


def failing(*calls):
    def run(m):
        for call in calls:
            with pytest.raises((kx.ModelError, kx.InterfaceError, TypeError, IndexError)):
                call(m)
    return run


def with_new_problem(m):
    q = kx.problem()
    q.setOutputEnabled(False)
    a = q.addVariable(ub=3)
    q.addConstraint(kx.user(square, a) + m.K * a <= 4)
    q.setObjective(kx.sin(a) + a, sense=kx.maximize)
    return a  # outlives its problem


def sets_and_indicators(m):
    b = m.p.addVariable(vartype=kx.binary)
    s = m.p.addSOS([m.x, m.y], [1, m.K])
    m.p.addIndicator((b == 1, m.x + m.y <= m.K))
    m.p.delSOS(s)
    m.p.delConstraint(m.p.getConstraint(m.p.attributes.rows - 1))
    m.p.delVariable(b)


OPERATIONS = {
    "add-delete-variable": lambda m: m.p.delVariable(m.p.addVariable(name="t", lb=0, ub=m.K)),
    "add-delete-variables": lambda m: m.p.delVariable(list(m.p.addVariables(3, name="v"))),
    "add-delete-linear": lambda m: m.p.delConstraint(m.p.addConstraint(m.x + m.K * m.y <= m.K)),
    "add-delete-quadratic": lambda m: m.p.delConstraint(
        m.p.addConstraint(m.x * m.y + m.K * m.x * m.x <= m.K, name="q")),
    "add-delete-nonlinear": lambda m: m.p.delConstraint(
        m.p.addConstraint(kx.exp(m.x) * m.y + kx.pwl({(0, 1): m.x, (1, 2): 2 * m.x - 1})
                          <= m.K)),
    "add-delete-user": lambda m: m.p.delConstraint(m.p.addConstraint(kx.user(square, m.x) <= 9)),
    "add-delete-several": lambda m: m.p.delConstraint(
        m.p.addConstraint([m.x <= m.K, m.y >= -m.K, m.x + m.y == m.K])),
    "sets-and-indicators": sets_and_indicators,
    "objective-nonlinear-and-back": lambda m: (m.p.setObjective(kx.sin(m.x) + m.K * m.y),
                                               m.p.setObjective(3 * m.x + 2 * m.y)),
    "solve-and-read": lambda m: (m.p.optimize(), m.p.getSolution(), m.p.getSolution(m.x),
                                 m.p.getSolution([m.x, m.y]), m.p.getSolution("x"),
                                 m.p.getSolution({"a": m.x + m.K * m.y}),
                                 m.p.getDuals(m.c1), m.p.getSlacks([m.c1, m.c2]),
                                 m.p.getRedCosts(), m.p.attributes.objval),
    "controls-and-attributes": lambda m: (m.p.controls.presolve, m.p.getControl("presolve"),
                                          m.p.setControl({"presolve": 1, "timelimit": m.K}),
                                          m.p.getControl(["presolve", "timelimit"]),
                                          m.p.getAttrib(["rows", "cols"]), m.p.attributes.cols,
                                          m.p.getAttrib()),
    "evaluate": lambda m: (kx.evaluate(m.x + m.K * m.y, solution=np.array([1.0, 2.0])),
                           kx.evaluate([m.x * m.y, kx.user(square, m.x)], solution=[m.K, 1.0]),
                           kx.evaluate(kx.cos(m.x) + m.y, problem=m.p)),
    "read-objects": lambda m: (m.x.name, m.x.lb, m.c1.name, m.c1.rhs, m.c1.getBody(),
                               m.p.getVariable(), m.p.getConstraint([0, 1]), m.p.getConstraint(1),
                               str(m.c2), repr(m.x), m.p.name),
    "copy": lambda m: m.p.copy(),
    "new-problem": with_new_problem,
    "failures": failing(
        lambda m: m.p.getSolution("nosuch"), lambda m: m.p.getControl("nosuch"),
        lambda m: m.p.addConstraint(object()), lambda m: m.p.setControl("presolve", "text"),
        lambda m: m.p.getVariable(99), lambda m: m.p.addVariable(lb=m.K, ub=1, vartype=99),
        lambda m: kx.evaluate(m.x + m.y, solution=[m.K]),
        lambda m: m.p.addConstraint(m.x <= m.K, name=m.K)),
}


@pytest.mark.parametrize("name", list(OPERATIONS))
def test_operation_leaks_nothing(name):
    operation = OPERATIONS[name]
    m = Model()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for _ in range(WARM_UP):
            operation(m)
        gc.collect()
        counts, blocks, resident = ([sys.getrefcount(o) for o in m.shared()],
                                    sys.getallocatedblocks(), resident_bytes())
        for _ in range(ITERATIONS):
            operation(m)
        gc.collect()
    assert [sys.getrefcount(o) for o in m.shared()] == counts
    assert sys.getallocatedblocks() - blocks < BLOCK_SLACK
    if not under_sanitizer():  # the sanitizer holds freed memory back on purpose
        assert resident_bytes() - resident < RSS_BUDGET


def test_problem_releases_what_it_held():
    """A problem and everything it built go when the last reference goes: the objects it
    handed out stay alive on their own and the user function's references return."""
    base = sys.getrefcount(square)
    m = Model()
    m.p.addConstraint(kx.user(square, m.x) + m.y <= 5)
    held = [sys.getrefcount(o) for o in (m.x, m.c1)]
    assert sys.getrefcount(square) > base
    p = m.p
    del m.p
    del p
    gc.collect()
    assert sys.getrefcount(square) == base
    # The problem's own list reference of each object is gone, ours stay.
    assert [sys.getrefcount(o) for o in (m.x, m.c1)] == [n - 1 for n in held]
