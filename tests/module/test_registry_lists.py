"""The callback registry holds a list only for the kinds that have registrations: a
registration the library refuses leaves no list behind, and removing the last entry of a kind
drops its list."""
import warnings

import pytest


@pytest.fixture
def p(kx):
    q = kx.problem()
    q.setOutputEnabled(False)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        yield q


REFUSED = "^Callback function cannot be set due to: .*destroy"


def test_a_refused_registration_leaves_no_list(kx, hooks, p):
    # the nonlinear solver never raises its destroy event (kind 70) and refuses it
    with pytest.raises(kx.InterfaceError, match=REFUSED):
        p.setcbdestroy(print)
    assert hooks.callback_kinds(p) == []
    p.setcbiterend(print)                      # kind 72
    with pytest.raises(kx.InterfaceError, match=REFUSED):
        p.setcbdestroy(print, "data", 3)
    assert hooks.callback_kinds(p) == [(72, 1)]


def test_the_registered_kinds_are_the_only_lists(kx, hooks, p):
    p.addcblplog(print)                        # kind 50
    p.addcblplog(len)
    p.setcbiterend(print)
    p.setcbiterend(len)                        # the nonlinear solver keeps one only
    assert hooks.callback_kinds(p) == [(50, 2), (72, 1)]
    p.removecblplog()
    assert hooks.callback_kinds(p) == [(72, 1)]
    p.removecblplog()                          # nothing left to remove: no error
    assert hooks.callback_kinds(p) == [(72, 1)]
