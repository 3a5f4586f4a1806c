"""What the current entry points and the old ones (kinds 40-63) do alike, called exactly as the
library calls them: the branching-object kind, and a registration whose problem is gone."""
import ctypes

import pytest

import korvex

from native_entry import C_INT, C_PTR, PTR_P, Native, entry_point_library, handle, parked, \
    returning

LIB = entry_point_library()


def chgbranchobject(p, generation, callable):
    """The chgbranchobject entry point of `generation` ("current": kind 16, "old": kind 42)."""
    address = (LIB.korvex_callback_entry_point(16) if generation == "current"
               else LIB.korvex_legacy_entry_point(42))
    return Native(p, address, None, [C_PTR, PTR_P], callable)


GENERATIONS = ["current", "old"]


@pytest.mark.parametrize("generation", GENERATIONS)
def test_chgbranchobject_passes_none_for_no_candidate_and_writes_nothing(p, generation):
    seen = []
    out = C_PTR(None)
    chgbranchobject(p, generation, returning(None, seen))(None, ctypes.byref(out))
    assert seen == [(None,)] and out.value is None and parked(p) is None
    chgbranchobject(p, generation, returning(5))(None, ctypes.byref(out))
    assert out.value is None
    assert str(parked(p)) == ("Problem in chgbranchobject callback: must return a branching "
                              "object or None")


@pytest.mark.parametrize("generation", GENERATIONS)
def test_chgbranchobject_hands_back_the_candidate_and_never_keeps_it(p, generation):
    candidate = ctypes.c_void_p(0x1234)  # the library's candidate, never touched here
    out = C_PTR(None)
    kept = []

    def callback(prob, data, branch):
        kept.append(branch)
        return branch
    chgbranchobject(p, generation, callback)(candidate, ctypes.byref(out))
    assert out.value == 0x1234 and parked(p) is None
    assert isinstance(kept[0], korvex.branchobj)
    # Returned again by a later call, the object no longer holds any library object.
    out = C_PTR(None)
    chgbranchobject(p, generation, lambda prob, data, branch: kept[0])(ctypes.c_void_p(0x20),
                                                                       ctypes.byref(out))
    assert out.value is None
    assert str(parked(p)) == ("Problem in chgbranchobject callback: the returned branching "
                              "object was already freed")


@pytest.mark.parametrize("generation", GENERATIONS)
def test_chgbranchobject_refuses_a_branchobj_without_handle(p, generation):
    kept = []
    out = C_PTR(None)
    chgbranchobject(p, generation, lambda prob, data, branch: kept.append(branch))(
        ctypes.c_void_p(0x10), ctypes.byref(out))
    assert parked(p) is None and out.value is None
    # the candidate of the first call gave its handle up when that call ended
    chgbranchobject(p, generation, lambda prob, data, branch: kept[0])(ctypes.c_void_p(0x20),
                                                                       ctypes.byref(out))
    assert out.value is None
    assert str(parked(p)) == ("Problem in chgbranchobject callback: the returned branching "
                              "object was already freed")


@pytest.mark.parametrize("export, kind, word", [
    ("korvex_callback_entry_point", 0, "lplog"), ("korvex_legacy_entry_point", 41, "barlog")])
def test_a_dead_registration_goes_to_the_unraisable_hook(monkeypatch, export, kind, word):
    q = korvex.problem()
    live = korvex.problem()
    call = Native(q, getattr(LIB, export)(kind), C_INT, [], returning(None))
    del q
    reports = []
    monkeypatch.setattr("sys.unraisablehook", reports.append)
    assert call(prob=handle(live)) == 1
    assert len(reports) == 1
    assert isinstance(reports[0].exc_value, korvex.InterfaceError)
    assert str(reports[0].exc_value) == ("Internal error: Weak reference to original problem "
                                         "has been cleared")
    assert reports[0].object == f"Unhandled exception in {word} callback"
    assert parked(live) is None
