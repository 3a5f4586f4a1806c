"""Fixtures shared by all test directories."""
import ctypes
import os
import pathlib
import subprocess
import sys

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
def prob():
    """A fresh problem whose library messages are not printed."""
    p = korvex.problem()
    p.setOutputEnabled(False)
    return p


@pytest.fixture
def exact_prob(prob):
    """The quiet problem, asked for the optimum itself (miprelstop 0), for tests that compare a
    search's answer with an enumerated optimum more closely than the default relative gap
    would allow the search to end from it."""
    prob.controls.miprelstop = 0
    return prob


@pytest.fixture
def p(prob):
    """The same fresh, quiet problem under the short name."""
    return prob


@pytest.fixture
def library_handle():
    """Reads the library handle of a problem (for tests that call the library directly)."""
    return _library_handle


@pytest.fixture
def run_python():
    """Runs a new interpreter from the clone's root, as a user who follows the README does, on
    the korvex package that these tests import (the build tree's or the installed one)."""
    root = pathlib.Path(__file__).resolve().parents[1]
    package_parent = str(pathlib.Path(next(iter(korvex.__path__))).resolve().parent)

    def run(*args):
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join(
            [package_parent] + [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p])
        return subprocess.run([sys.executable, *args], capture_output=True, text=True,
                              timeout=120, cwd=root, env=env)
    return run
