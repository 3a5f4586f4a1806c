"""References held by the old callback methods and entry points: a registration keeps its
callable and data alive until it is removed, every call gives back what it took, and the
strong-branching entry lives exactly as long as the library call, also when the callback
raises."""
import gc
import sys

import pytest

import korvex as kx

from legacy_models import small_lp

ROUNDS = 50


pytestmark = pytest.mark.usefixtures("quiet_deprecations")


def lp():
    p = small_lp()[0]
    p.optimize()
    return p


class Callable:
    """A callable whose calls are counted; its result or exception class is given (a new
    exception each call, so that no traceback collects the frames of earlier calls)."""

    def __init__(self, result=None, error=None):
        self.calls, self.result, self.error = 0, result, error

    def __call__(self, *args):
        self.calls += 1
        if self.error:
            raise self.error("raised")
        return self.result


def counts(*objects):
    gc.collect()
    return [sys.getrefcount(o) for o in objects]


@pytest.mark.parametrize("error", [None, ValueError])
def test_registration_and_calls_keep_the_counts(error):
    p = lp()
    f, data = Callable(error=error), object()
    before = counts(f, data, p)
    p.addcbpresolve(f, data)
    raised = 0
    for _ in range(ROUNDS):
        try:
            p.lpOptimize("")
        except ValueError:
            raised += 1
    assert f.calls == ROUNDS
    # every solve reports the callback's exception, none is lost or raised twice
    assert raised == (ROUNDS if error else 0)
    p.removecbpresolve(f, data)
    assert counts(f, data, p) == before


@pytest.mark.parametrize("api", ["strongBranchCB", "strongbranchcb"])
@pytest.mark.parametrize("callable_, raised", [(Callable(), None),
                                                (Callable(result="refused"), kx.InterfaceError),
                                                (Callable(error=KeyError), KeyError)],
                         ids=["accepted", "refused answer", "raising"])
def test_strong_branching_releases_its_entry(api, callable_, raised):
    p = lp()
    data = object()
    before = counts(callable_, data, p)
    failures = []
    for _ in range(ROUNDS):
        try:
            if api == "strongBranchCB":
                p.strongBranchCB([0, 1], ["U", "L"], [1.0, 1.0], 100, callable_, data)
            else:
                p.strongbranchcb([0, 1], ["U", "L"], [1.0, 1.0], 100, [], [], callable_, data)
        except (KeyError, kx.InterfaceError) as e:
            failures.append(type(e))
    assert callable_.calls >= ROUNDS
    # each call reports its callable's failure exactly once, an accepted one none
    assert failures == ([raised] * ROUNDS if raised else [])
    assert counts(callable_, data, p) == before


def test_copied_registrations_are_the_destinations_to_release():
    source, dest = lp(), lp()
    f, data = Callable(), object()
    source.addcblplog(f, data)
    one = counts(f, data)
    dest.copycallbacks(source)
    dest.lpOptimize("")
    dest.removecblplog()
    assert counts(f, data) == one
    source.removecblplog()
