"""Fixtures shared by all test directories."""
import ctypes

import pytest

import korvex

COLS = 1214  # the column count, an attribute every problem answers


def _library_handle(p):
    """The library and the problem's optimizer handle, read from its native record (after the
    object header, the instance dict and the weak-reference list)."""
    lib = ctypes.CDLL(str(next(iter(korvex.__path__))) + "/libkrvn.so")
    handle = ctypes.c_void_p(
        ctypes.c_void_p.from_address(id(p) + object.__basicsize__ + 16).value)
    value = ctypes.c_int(-1)
    assert lib.KRVNgetintattrib(handle, COLS, ctypes.byref(value)) == 0, \
        "the problem's library handle is not where the tests expect it"
    return lib, handle


@pytest.fixture
def library_handle():
    """Reads the library handle of a problem (for tests that call the library directly)."""
    return _library_handle
