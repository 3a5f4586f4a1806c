"""An old-style program registers a destroy callback with setcbdestroy: it is called once when
the problem is torn down (deleted, reset, or at korvex.free), with a problem it can still read,
and never again."""
import gc
import sys
import warnings

import pytest

import korvex as kx


def old_style_program(seen, tag):
    """Builds and solves max x + 2 y, x + y <= 4, 0 <= x, y <= 3 with deprecated calls only, and
    registers a destroy callback that reads the problem it is given."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        p = kx.problem()
        p.setOutputEnabled(False)
        p.setprobname("old")
        p.addcols([1.0, 2.0], [0, 0, 0], [], [], [0.0, 0.0], [3.0, 3.0], names=["x", "y"])
        p.addrows(["L"], [4.0], [0, 2], [0, 1], [1.0, 1.0], names=["cap"])
        p.chgobjsense(kx.maximize)
        p.chgbounds([0], ["U"], [2.5])
        p.lpoptimize()
        x = []
        p.getlpsol(x, None, None, None)

        def destroy(prob, data):
            cols = prob.attributes.cols
            seen.append((data, cols, [v.name for v in prob.getVariable()]))
            return 0

        p.setcbdestroy(destroy, tag)
    return p, x


# How the problem is torn down; the problem is gone afterwards.
TEARDOWNS = {
    "deleted": lambda p: None,               # the last reference goes when the test drops it
    "reset": lambda p: p.reset(),
    "free": lambda p: kx.free(),
}


@pytest.mark.parametrize("how", list(TEARDOWNS))
def test_the_destroy_callback_runs_once_at_teardown(how):
    seen = []
    p, x = old_style_program(seen, how)
    # x + 2 y with x <= 2.5: y = 3 (bound), x = 1 (the row): 7.
    assert x == pytest.approx([1.0, 3.0])
    assert seen == []
    TEARDOWNS[how](p)
    if how == "deleted":
        del p
        gc.collect()
    assert seen == [(how, 2, ["x", "y"])]
    # Nothing raises it again: another reset, a deletion, the end of the module.
    if how == "reset":
        p.reset()
    if how != "deleted":
        del p
    gc.collect()
    kx.free()
    assert seen == [(how, 2, ["x", "y"])]


def test_the_last_registration_counts():
    seen = []
    p, _ = old_style_program(seen, "first")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        p.setcbdestroy(lambda prob, data: seen.append(data), "second")
    p.reset()
    assert seen == ["second"]


def test_a_copy_raises_its_own_and_a_failing_callback_still_tears_down():
    seen = []
    p, _ = old_style_program(seen, "original")
    q = p.copy()
    q.addVariable(name="z")
    q.reset()
    assert seen == [("original", 3, ["x", "y", "z"])]   # the copy, as it was

    def failing(prob, data):
        raise ValueError("destroy failed")

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        p.setcbdestroy(failing)
    reported = []
    hook = sys.unraisablehook
    sys.unraisablehook = lambda u: reported.append(u.exc_value)
    try:
        p.reset()
    finally:
        sys.unraisablehook = hook
    assert [str(e) for e in reported] == ["destroy failed"]
    # The problem is a new empty one, and usable.
    assert p.attributes.cols == 0
    p.addVariable(ub=2)
    p.setObjective(p.getVariable(0), sense=kx.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(2.0)
