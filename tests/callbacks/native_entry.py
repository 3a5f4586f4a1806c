"""Calling the module's callback entry points exactly as the library does: through ctypes, with
a problem's handle and a registration entry as user data. The entry points are reachable by name
in a development build only; a test module that needs them skips otherwise."""
import ctypes
import weakref

import pytest

import korvex

C_INT, C_DBL, C_PTR, C_STR = ctypes.c_int, ctypes.c_double, ctypes.c_void_p, ctypes.c_char_p
INT_P, DBL_P, PTR_P = (ctypes.POINTER(t) for t in (C_INT, C_DBL, C_PTR))

_EXPORTS = {  # name: argument types; every export returns an address
    "korvex_callback_entry_point": [C_INT],
    "korvex_legacy_entry_point": [C_INT],
    "korvex_strongbranchsolve_entry_point": [],
}


def entry_point_library():
    """The module as a ctypes library with its entry-point exports typed."""
    lib = ctypes.CDLL(korvex._korvex.__file__)
    if not all(hasattr(lib, name) for name in _EXPORTS):
        pytest.skip("entry points are reachable in a development build only",
                    allow_module_level=True)
    for name, argtypes in _EXPORTS.items():
        getattr(lib, name).restype = C_PTR
        getattr(lib, name).argtypes = argtypes
    return lib


def handle(p):
    """The problem's optimizer handle (the first field after the instance dict and the
    weak-reference list)."""
    return ctypes.c_void_p.from_address(id(p) + object.__basicsize__ + 16).value


def parked(p):
    """The exception a failed call parked on the problem (raised by its next library call)."""
    try:
        p.getProbName()
    except Exception as e:  # noqa: BLE001 - any parked exception is the answer
        return e
    return None


def assert_parked(p, error):
    """The failed call parked `error` on p: None (nothing parked), an InterfaceError text, or
    an exception class."""
    found = parked(p)
    if error is None:
        assert found is None
    elif isinstance(error, str):
        assert isinstance(found, korvex.InterfaceError) and str(found) == error
    else:
        assert isinstance(found, error)


class Native:
    """Calls the entry point at `address` (native result `restype`, parameters `argtypes` after
    the problem handle and the user data) for problem `p` with a registration of `callable`;
    `entry` is the registration's extra items after [weak reference, callable, data]."""

    def __init__(self, p, address, restype, argtypes, callable, data=None, extra=(0,)):
        proto = ctypes.CFUNCTYPE(restype, C_PTR, C_PTR, *argtypes)
        self.fn = proto(address)
        self.entry = [weakref.ref(p), callable, data, *extra]
        self.handle = handle(p)

    def __call__(self, *args, prob=None):
        return self.fn(prob if prob is not None else self.handle, id(self.entry), *args)


def returning(value, seen=None):
    """A callable that records its extra arguments in `seen` and returns (or raises) value."""
    def callback(prob, data, *extras):
        if seen is not None:
            seen.append(extras)
        if isinstance(value, BaseException):
            raise value
        return value
    return callback
