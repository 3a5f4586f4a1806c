"""A status or control value comes back as a member of its enumeration class, made by calling
the class. An exception raised while the member is made (brought here by a profile hook that
raises when the enumeration's call begins) that must never be swallowed (a Ctrl-C or an exit
arriving just then, or MemoryError) reaches the caller; any other error of the class call
gives the plain integer, as a value that is no member does."""
import enum
import sys

import pytest

from korvex.enums import LPStatus, Presolve, SolStatus, SolveStatus


def raise_when_a_member_is_made(error):
    def profile(frame, event, arg):
        if (event == "call" and frame.f_code is enum.EnumType.__call__.__code__
                and frame.f_locals["cls"].__module__ == "korvex.enums"):
            sys.setprofile(None)
            raise error
    return profile


def read_presolve(p):
    return p.controls.presolve


# name, read, its answer for small_lp (optimum x = 4, y = 0) with presolve set to 0
READS = [
    ("optimize", lambda p: p.optimize(), (SolveStatus.COMPLETED, SolStatus.OPTIMAL)),
    ("attribute", lambda p: p.attributes.lpstatus, LPStatus.OPTIMAL),
    ("control", read_presolve, Presolve.NONE),
]


class ClassError(Exception):
    pass


NEVER_SWALLOWED = [KeyboardInterrupt("meanwhile"), SystemExit("meanwhile"),
                   MemoryError("meanwhile")]
ORDINARY = [TypeError("meanwhile"), RuntimeError("meanwhile"), ValueError("meanwhile"),
            ClassError("meanwhile")]


@pytest.mark.parametrize("error", NEVER_SWALLOWED, ids=[type(e).__name__ for e in NEVER_SWALLOWED])
@pytest.mark.parametrize("read, expected", [r[1:] for r in READS], ids=[r[0] for r in READS])
def test_an_exception_while_the_member_is_made_reaches_the_caller(small_lp, read, expected,
                                                                   error):
    p = small_lp[0]
    p.controls.presolve = 0
    p.optimize()
    sys.setprofile(raise_when_a_member_is_made(error))
    try:
        with pytest.raises(type(error), match="meanwhile"):
            read(p)
    finally:
        sys.setprofile(None)
    value = read(p)
    assert value == expected
    members = value if isinstance(value, tuple) else (value,)
    assert all(isinstance(v, enum.Enum) for v in members)


@pytest.mark.parametrize("error", ORDINARY, ids=[type(e).__name__ for e in ORDINARY])
@pytest.mark.parametrize("read, expected", [r[1:] for r in READS], ids=[r[0] for r in READS])
def test_an_error_of_the_class_call_gives_the_plain_integer(small_lp, read, expected, error):
    p = small_lp[0]
    p.controls.presolve = 0
    p.optimize()
    sys.setprofile(raise_when_a_member_is_made(error))
    try:
        value = read(p)
    finally:
        sys.setprofile(None)
    assert value == expected
    # the hook raised once: in the first member made, which stays a plain int
    first = value[0] if isinstance(value, tuple) else value
    assert type(first) is int
    value = read(p)
    members = value if isinstance(value, tuple) else (value,)
    assert all(isinstance(v, enum.Enum) for v in members)
