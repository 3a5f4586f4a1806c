"""The callback registry holds a list only for the kinds that have registrations: a
nonlinear-solver kind keeps one entry, and removing the last entry of a kind drops its
list."""
import warnings

import pytest


@pytest.fixture
def p(kx):
    q = kx.problem()
    q.setOutputEnabled(False)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        yield q


def test_the_destroy_registration_is_one_list_of_one_entry(kx, hooks, p):
    p.setcbdestroy(print)                      # kind 70
    assert hooks.callback_kinds(p) == [(70, 1)]
    p.setcbiterend(print)                      # kind 72
    p.setcbdestroy(print, "data", 3)           # replaces the first
    assert hooks.callback_kinds(p) == [(70, 1), (72, 1)]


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
