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


# Argument codes of the compact signatures: p problem, x other pointer, i int, l int64, d double,
# I/L/D int/int64/double array, c char array or text.
CODES = {"p": ctypes.c_void_p, "x": ctypes.c_void_p, "i": ctypes.c_int, "l": ctypes.c_int64,
         "d": ctypes.c_double, "I": ctypes.POINTER(ctypes.c_int),
         "L": ctypes.POINTER(ctypes.c_int64), "D": ctypes.POINTER(ctypes.c_double),
         "c": ctypes.c_char_p}


# Functions every test module uses to build and solve problems (and the methods below).
COMMON = {
    "KRVNgetlasterror": "pc", "KRVNgetintattrib": "piI", "KRVNgetdblattrib": "piD",
    "KRVNaddcols64": "pilDLIDDD", "KRVNaddrows64": "pilcDDLID", "KRVNchgobjsense": "pi",
    "KRVNchgobj": "piID", "KRVNchgcoltype": "piIc", "KRVNoptimize": "pcII",
}


class Api:
    """Private ctypes function objects of the named library functions (argtypes set here never
    affect other test files); a signature is a code string (see CODES) or a tuple of ctypes.
    The functions of COMMON are always there."""

    def __init__(self, lib, signatures):
        self._fns = {}
        for name, codes in {**COMMON, **signatures}.items():
            fn = lib[name]
            fn.argtypes = [CODES[c] for c in codes] if isinstance(codes, str) else codes
            fn.restype = ctypes.c_int
            self._fns[name] = fn

    def __getattr__(self, name):
        try:
            return self._fns[name]
        except KeyError:
            raise AttributeError(name) from None

    def error(self, prob):
        buf = ctypes.create_string_buffer(512)
        self.KRVNgetlasterror(prob, buf)
        return buf.value.decode()

    def int_attr(self, prob, ident):
        v = ctypes.c_int()
        assert self.KRVNgetintattrib(prob, ident, ctypes.byref(v)) == 0
        return v.value

    def dbl_attr(self, prob, ident):
        v = ctypes.c_double()
        assert self.KRVNgetdblattrib(prob, ident, ctypes.byref(v)) == 0
        return v.value

    def vector(self, fn, prob, n):
        """Status and values of a solution getter (KRVNgetsolution and alike) for 0 .. n-1."""
        status, out = ctypes.c_int(-1), (ctypes.c_double * max(n, 1))()
        assert getattr(self, fn)(prob, ctypes.byref(status), out, 0, n - 1) == 0
        return status.value, list(out)[:n]

    def optimize(self, prob, flags=b""):
        solvestatus, solstatus = ctypes.c_int(-1), ctypes.c_int(-1)
        rc = self.KRVNoptimize(prob, flags, ctypes.byref(solvestatus), ctypes.byref(solstatus))
        return rc, solvestatus.value, solstatus.value

    @staticmethod
    def array(ctype, values):
        """A ctypes array of the values (at least one element, so that it is never NULL)."""
        return (ctype * max(len(values), 1))(*values)

    def load_lp(self, prob, obj, rows, lb, ub, ranges=None, types=None):
        """Columns with objective `obj` and bounds, rows as (type, rhs, {col: coef}) with
        optional ranges, column types as bytes."""
        arr, n = self.array, len(obj)
        assert self.KRVNaddcols64(prob, n, 0, arr(ctypes.c_double, obj),
                                  arr(ctypes.c_int64, [0] * n), None, None,
                                  arr(ctypes.c_double, lb), arr(ctypes.c_double, ub)) == 0
        starts, cols, vals = self.row_arrays(rows)
        assert self.KRVNaddrows64(prob, len(rows), len(cols), bytes(r[0] for r in rows),
                                  arr(ctypes.c_double, [r[1] for r in rows]),
                                  arr(ctypes.c_double, ranges) if ranges else None,
                                  arr(ctypes.c_int64, starts), arr(ctypes.c_int, cols),
                                  arr(ctypes.c_double, vals)) == 0, self.error(prob)
        if types:
            assert self.KRVNchgcoltype(prob, n, arr(ctypes.c_int, range(n)), types) == 0
        return prob

    @staticmethod
    def row_arrays(rows):
        """Row starts, columns and coefficients of rows given as tuples whose third item is the
        coefficient map {col: coef}."""
        starts, cols, vals = [], [], []
        for row in rows:
            starts.append(len(cols))
            cols += list(row[2])
            vals += list(row[2].values())
        return starts, cols, vals


@pytest.fixture(scope="session")
def make_api(lib):
    """Api(lib, signatures) for a test module's table of signatures."""
    return lambda signatures: Api(lib, signatures)



@pytest.fixture
def new_problem(lib):
    """new_problem() creates a problem handle (without companion), destroyed after the test."""
    create, destroy = lib["KRVNcreateprob"], lib["KRVNdestroyprob"]
    create.argtypes, destroy.argtypes = (ctypes.POINTER(ctypes.c_void_p),), (ctypes.c_void_p,)
    made = []

    def make():
        handle = ctypes.c_void_p()
        assert create(ctypes.byref(handle)) == 0
        made.append(handle)
        return handle

    yield make
    for handle in made:
        destroy(handle)
