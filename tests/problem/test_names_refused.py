"""Names the library would store changed (a NUL cuts a name short and shifts every later name of
a list; a lone surrogate has no UTF-8 form) are refused as problem(name=...) refuses them, in
single and batched calls, old and new methods alike, and leave the problem as it was."""
import warnings

import numpy as np
import pytest

import korvex as kx

BIG = 3000   # a batch long enough to be handed to the library in several parts

BAD_NAMES = [
    pytest.param("a\0b", ValueError, "^embedded null character$", id="nul"),
    pytest.param("a\udcffb", UnicodeEncodeError, "surrogates not allowed", id="surrogate"),
    pytest.param("\0", ValueError, "^embedded null character$", id="nul-alone"),
]


def legacy(method, *args, **kwargs):
    """Calls a deprecated function without its warning."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        return method(*args, **kwargs)


def filled(p, unlinked):
    """Three named columns and one named row before the failing call, and one named set when
    the columns are the problem's own (variables made outside a problem go only to a problem
    that has no others)."""
    if unlinked:
        p.addVariable(*legacy(lambda: [kx.var(name=f"v{i}") for i in range(3)]))
        x = p.getVariable()
    else:
        x = p.addVariables(3, name="v")
        p.addSOS(list(x[:2]), [1, 2], name="s0")
    p.addConstraint(kx.constraint(body=x[0] + x[1], ub=1, name="r0"))
    return x


def state(p):
    """Everything a refused call could have changed: counts, every name, the problem's name."""
    a = p.attributes
    names = {t: (p.getNameList(t, 0, n - 1) if n else [])
             for t, n in ((1, a.rows), (2, a.cols), (3, a.sets))}
    return a.rows, a.cols, a.sets, names, p.getProbName()


CALLS = {
    "addVariable": lambda p, x, bad: p.addVariable(name=bad),
    "addVariables-prefix": lambda p, x, bad: p.addVariables(BIG, name=bad),
    "addVariables-index-list": lambda p, x, bad: p.addVariables([f"k{i}" for i in range(BIG)]
                                                                + [bad]),
    "addVariables-index-product": lambda p, x, bad: p.addVariables(["a", bad], range(BIG)),
    "var.name": lambda p, x, bad: setattr(x[2], "name", bad),
    "constraint-name": lambda p, x, bad: p.addConstraint(x[0] <= 1, name=bad),
    "constraint-names-batch": lambda p, x, bad: p.addConstraint(
        [x[i % 3] <= i for i in range(BIG)], name=[f"c{i}" for i in range(BIG - 1)] + [bad]),
    "named-constraints-batch": lambda p, x, bad: p.addConstraint(
        *[kx.constraint(body=x[i % 3], ub=i, name=f"c{i}") for i in range(BIG)],
        kx.constraint(body=x[0], ub=1, name=bad)),
    "constraint-array-names": lambda p, x, bad: p.addConstraint(
        x <= np.arange(3.0), name=np.array(["c0", "c1", bad], dtype=object)),
    "addSOS": lambda p, x, bad: p.addSOS(list(x), [1, 2, 3], name=bad),
    "sos.name": lambda p, x, bad: setattr(p.getSOS(0), "name", bad),
    "addnames": lambda p, x, bad: legacy(p.addnames, 2, ["w0", bad, "w2"], 0, 2),
    "addsetnames": lambda p, x, bad: legacy(p.addsetnames, [bad], 0, 0),
    "addrows": lambda p, x, bad: legacy(p.addrows, ["L"] * BIG, [1.0] * BIG,
                                        list(range(BIG + 1)), [0] * BIG, [1.0] * BIG, None,
                                        [f"q{i}" for i in range(BIG - 1)] + [bad]),
    "addcols": lambda p, x, bad: legacy(p.addcols, [0.0] * BIG, list(range(BIG + 1)), [0] * BIG,
                                        [1.0] * BIG, [0.0] * BIG, [1.0] * BIG,
                                        [f"y{i}" for i in range(BIG - 1)] + [bad]),
}
UNLINKED_CALLS = {
    "unlinked-var": lambda p, x, bad: p.addVariable(legacy(kx.var, name=bad)),
    "unlinked-vars-batch": lambda p, x, bad: p.addVariable(
        *legacy(lambda: [kx.var(name=f"u{i}") for i in range(BIG)] + [kx.var(name=bad)])),
    "unlinked-sos": lambda p, x, bad: p.addSOS(legacy(kx.sos, list(x), [1, 2, 3], 1, bad)),
}


@pytest.mark.parametrize("bad, error, message", BAD_NAMES)
@pytest.mark.parametrize("unlinked, call", [
    *[pytest.param(False, call, id=key) for key, call in CALLS.items()],
    *[pytest.param(True, call, id=key) for key, call in UNLINKED_CALLS.items()]])
def test_name_that_would_change_is_refused_and_changes_nothing(prob, unlinked, call, bad, error,
                                                                message):
    x = filled(prob, unlinked)
    before = state(prob)
    with pytest.raises(error, match=message):
        call(prob, x, bad)
    assert state(prob) == before
    # and the problem goes on as before
    prob.addConstraint(kx.constraint(body=x[2], ub=1, name="after"))
    assert prob.getNameList(1, 1, 1) == ["after"]


@pytest.mark.parametrize("bad, error, message", BAD_NAMES)
def test_problem_name_declaration_is_refused(bad, error, message):
    with pytest.raises(error, match=message):
        kx.problem(name=bad)
    with pytest.raises(error, match=message):
        kx.problem(bad)


@pytest.mark.parametrize("name", ["plain", "é", "名前", "a b", "x" * 200, "tab\there"])
def test_names_that_have_a_utf8_form_are_kept_as_given(prob, name):
    v = prob.addVariable(name=name)
    c = prob.addConstraint(kx.constraint(body=v, ub=1, name=name))
    prob.addSOS([v], [1], name=name)
    assert (v.name, c.name, prob.getSOS(0).name) == (name, name, name)
    assert [prob.getNameList(t, 0, 0) for t in (1, 2, 3)] == [[name]] * 3
