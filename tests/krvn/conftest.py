"""Shared fixtures of the libkrvn tests: the library loaded with ctypes."""
import ctypes
import importlib.util
import pathlib

import pytest


@pytest.fixture(scope="session")
def lib():
    # Located without importing the package, so these tests need only the library.
    spec = importlib.util.find_spec("korvex")
    path = pathlib.Path(spec.origin).with_name("libkrvn.so")
    library = ctypes.CDLL(str(path))
    library.KRVNinit.argtypes = (ctypes.c_char_p,)
    assert library.KRVNinit(None) == 0
    assert library.KNLPinit() == 0
    yield library
    library.KNLPfree()
    library.KRVNfree()


class ProblemPair:
    """A fresh problem and its nonlinear companion; passes as the KRVNprob argument."""

    def __init__(self, lib):
        self.prob, self.nlp = ctypes.c_void_p(), ctypes.c_void_p()
        create, create_nlp = lib["KRVNcreateprob"], lib["KNLPcreateprob"]
        create.argtypes = (ctypes.POINTER(ctypes.c_void_p),)
        create_nlp.argtypes = (ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_void_p))
        assert create(ctypes.byref(self.prob)) == 0
        assert create_nlp(ctypes.byref(self.nlp), ctypes.byref(self.prob)) == 0
        self._as_parameter_ = self.prob

    def destroy(self, lib):
        for name, handle in (("KNLPdestroyprob", self.nlp), ("KRVNdestroyprob", self.prob)):
            fn = lib[name]  # a private function object: argtypes set elsewhere stay untouched
            fn.argtypes = (ctypes.c_void_p,)
            fn(handle)


@pytest.fixture
def prob(lib):
    pair = ProblemPair(lib)
    yield pair
    pair.destroy(lib)
