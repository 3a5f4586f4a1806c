"""korvex.pwl: the breakpoint list built from a dictionary of intervals and linear pieces, and
the refusal of malformed dictionaries."""
import math

import pytest

import korvex as kx


@pytest.fixture(scope="module")
def xy():
    kx.setOutputEnabled(False)
    p = kx.problem()
    x, y = p.addVariable(name="x"), p.addVariable(name="y")
    yield x, y
    kx.setOutputEnabled(True)


@pytest.mark.parametrize("build, text", [
    # Jumps after the first and second intervals add their end points.
    (lambda x, y: {(1, 2): 4 * x, (2, 4): 2, (4, 5): -1},
     "pwl(x, 1.0, 4.0, 2.0, 8.0, 2.0, 2.0, 4.0, 2.0, 4.0, -1.0, 5.0, -1.0)"),
    (lambda x, y: {(0, 1): x, (1, 2): 2 * x - 1}, "pwl(x, 0.0, 0.0, 1.0, 1.0, 2.0, 3.0)"),
    (lambda x, y: {(1, 2): 2 * x - 1, (0, 1): x}, "pwl(x, 0.0, 0.0, 1.0, 1.0, 2.0, 3.0)"),
    (lambda x, y: {(-1e20, -1): -2, (-1, 1): 2 * x, (1, 1e20): 2},
     "pwl(x, -1.88, -2.0, -1.0, -2.0, 1.0, 2.0, 1.88, 2.0)"),
    (lambda x, y: {(1, 2): 4, (2, 4): 2, None: x},
     "pwl(x, 1.0, 4.0, 2.0, 4.0, 2.0, 2.0, 4.0, 2.0)"),
    (lambda x, y: {None: x, (0, 1): y}, "pwl(y, 0.0, 0.0, 1.0, 1.0)"),
    (lambda x, y: {(0, 1): 3 + 0 * x, (1, 3): 2 * x + 1}, "pwl(x, 0.0, 3.0, 1.0, 3.0, 3.0, 7.0)"),
    # A zero-width interval sorts before a wider one with the same start, whatever the order.
    (lambda x, y: {(1, 1): 5, (1, 2): x}, "pwl(x, 1.0, 5.0, 1.0, 5.0, 1.0, 1.0, 2.0, 2.0)"),
    (lambda x, y: {(1, 2): x, (1, 1): 5}, "pwl(x, 1.0, 5.0, 1.0, 5.0, 1.0, 1.0, 2.0, 2.0)"),
])
def test_breakpoints(xy, build, text):
    node = kx.pwl(build(*xy))
    assert type(node) is kx.nonlin
    assert repr(node) == text


NOT_TWO_TUPLE = "must be two-tuples; <"
NOT_NUMBERS = "must be two-tuples with two constant numbers"
NOT_LINEAR = "must be a constant or a linear function"


@pytest.mark.parametrize("build, text", [
    (lambda x, y: [(0, 1), x], "only accepts a dictionary"),
    (lambda x, y: {(0, 2): x, (1, 3): x}, r"Interval \[0.0,2.0\] overlaps with \[1.0,3.0\]"),
    (lambda x, y: {(0, 1): x, (1, 2): y}, r"in \[1,2\] interval contains variable y while"),
    (lambda x, y: {(0, 1): y, None: x, (1, 2): y}, r"in \[1,2\] interval contains variable y"),
    (lambda x, y: {(2, 1): x}, NOT_NUMBERS),
    (lambda x, y: {("a", 1): x}, NOT_NUMBERS),
    (lambda x, y: {(math.nan, 1): x}, NOT_NUMBERS),
    (lambda x, y: {(0, math.nan): x}, NOT_NUMBERS),
    (lambda x, y: {3: x}, NOT_TWO_TUPLE),
    (lambda x, y: {(1, 2, 3): x}, NOT_TWO_TUPLE),
    (lambda x, y: {(0, 1): x + 2 * y}, "must contain one variable only"),
    (lambda x, y: {(0, 1): x ** 2}, NOT_LINEAR),
    # A quadratic part is never dropped silently.
    (lambda x, y: {(0, 1): x + y ** 2}, NOT_LINEAR),
    (lambda x, y: {(0, 1): kx.sin(x)}, NOT_LINEAR),
    (lambda x, y: {(0, 1): "a"}, NOT_LINEAR),
    (lambda x, y: {(1, 2): 4}, "No variable specified"),
    (lambda x, y: {}, "No variable specified"),
    (lambda x, y: {None: 3, (0, 1): x}, r"must have an korvex.var\(\) object as Obj, found <3>"),
])
def test_refused(xy, build, text):
    with pytest.raises(kx.ModelError, match=text):
        kx.pwl(build(*xy))
