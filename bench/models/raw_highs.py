"""HiGHS through its C API (ctypes on the libhighs that korvex itself is linked with), fed
NumPy arrays: the floor that every modelling layer is measured against."""
import ctypes
from dataclasses import dataclass

import numpy as np

# HiGHS's options for a hand-over: the model is loaded and the run stops before any work on it
# (the same options go to every peer that reaches HiGHS).
STOP_OPTIONS = {"output_flag": False, "presolve": "off", "time_limit": 1e-9}

_ROWWISE = 2
_lib = None


def library():
    """The libhighs korvex is linked with, loaded once, with the argument types of the calls used
    here."""
    global _lib
    if _lib is None:
        import korvex  # noqa: F401  (loads libkrvn and, with it, libhighs)
        with open("/proc/self/maps") as maps:
            path = next(line.split()[-1] for line in maps if "/libhighs.so" in line)
        _lib = ctypes.CDLL(path)
        _lib.Highs_create.restype = ctypes.c_void_p
        _lib.Highs_destroy.argtypes = [ctypes.c_void_p]
        ptr, i32, dbl = ctypes.c_void_p, ctypes.c_int32, ctypes.c_double
        _lib.Highs_passModel.argtypes = [ptr, i32, i32, i32, i32, i32, i32, i32, dbl] + [ptr] * 12
        _lib.Highs_addCols.argtypes = [ptr, i32, ptr, ptr, ptr, i32, ptr, ptr, ptr]
        _lib.Highs_changeObjectiveSense.argtypes = [ptr, i32]
        _lib.Highs_addRows.argtypes = [ptr, i32, ptr, ptr, i32, ptr, ptr, ptr]
        _lib.Highs_run.argtypes = [ptr]
        _lib.Highs_getNumNz.argtypes = [ptr]
        _lib.Highs_setBoolOptionValue.argtypes = [ptr, ctypes.c_char_p, i32]
        _lib.Highs_setIntOptionValue.argtypes = [ptr, ctypes.c_char_p, i32]
        _lib.Highs_setDoubleOptionValue.argtypes = [ptr, ctypes.c_char_p, dbl]
        _lib.Highs_setStringOptionValue.argtypes = [ptr, ctypes.c_char_p, ctypes.c_char_p]
    return _lib


def _p(a):
    return None if a is None else a.ctypes.data_as(ctypes.c_void_p)


@dataclass
class Arrays:
    """A model as HiGHS takes it: column data, row bounds and the matrix by rows (CSR)."""
    cost: np.ndarray
    col_lower: np.ndarray
    col_upper: np.ndarray
    row_lower: np.ndarray
    row_upper: np.ndarray
    start: np.ndarray      # int32, one past the last row
    index: np.ndarray      # int32
    value: np.ndarray
    integrality: np.ndarray = None   # int32 (1 = integer) or None
    sense: int = 1                   # 1 minimise, -1 maximise

    @property
    def nnz(self):
        return len(self.value)


def csr(rows, cols, vals, nrows):
    """CSR arrays (int32 starts and indices) from coordinate triples, duplicates summed."""
    import scipy.sparse as sp
    m = sp.csr_matrix((vals, (rows, cols)), shape=(nrows, int(cols.max()) + 1 if len(cols) else 0))
    m.sum_duplicates()
    return m.indptr.astype(np.int32), m.indices.astype(np.int32), m.data


def set_options(lib, h, options):
    for k, v in options.items():
        key = k.encode()
        if isinstance(v, bool):
            lib.Highs_setBoolOptionValue(h, key, int(v))
        elif isinstance(v, int):
            lib.Highs_setIntOptionValue(h, key, v)
        elif isinstance(v, float):
            lib.Highs_setDoubleOptionValue(h, key, v)
        else:
            lib.Highs_setStringOptionValue(h, key, str(v).encode())


class Instance:
    """A HiGHS instance that holds a passed model; destroyed with the object."""

    def __init__(self):
        self.lib = library()
        self.h = self.lib.Highs_create()
        set_options(self.lib, self.h, STOP_OPTIONS)

    def __del__(self):
        self.lib.Highs_destroy(self.h)

    def pass_model(self, a: Arrays):
        ncol, nrow = len(a.cost), len(a.row_lower)
        status = self.lib.Highs_passModel(
            self.h, ncol, nrow, a.nnz, 0, _ROWWISE, 0, a.sense, 0.0,
            _p(a.cost), _p(a.col_lower), _p(a.col_upper), _p(a.row_lower), _p(a.row_upper),
            _p(a.start), _p(a.index), _p(a.value), None, None, None, _p(a.integrality))
        if status < 0:
            raise RuntimeError("HiGHS refused the model")
        return self

    def add(self, sense, cost, lower, upper, row_lower, row_upper, start, index, value):
        """Columns and then rows by separate calls (the shape of a matrix-fed modelling call)."""
        lib = self.lib
        lib.Highs_changeObjectiveSense(self.h, sense)
        if lib.Highs_addCols(self.h, len(lower), _p(cost), _p(lower), _p(upper), 0, None, None,
                             None) < 0 or lib.Highs_addRows(
                self.h, len(row_lower), _p(row_lower), _p(row_upper), len(value), _p(start),
                _p(index), _p(value)) < 0:
            raise RuntimeError("HiGHS refused the rows")
        return self

    def run(self):
        self.lib.Highs_run(self.h)
        return self

    def nnz(self):
        return self.lib.Highs_getNumNz(self.h)
