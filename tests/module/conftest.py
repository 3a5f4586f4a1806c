import importlib
import os
import sys
from pathlib import Path

import pytest

import korvex


@pytest.fixture
def kx():
    return korvex


@pytest.fixture
def core():
    """The compiled module itself (it also holds the underscore functions)."""
    return korvex._korvex


def _stop_all(core):
    while core.free():
        pass


@pytest.fixture
def stopped(core):
    """The library environment fully stopped before and after the test."""
    _stop_all(core)
    yield core
    _stop_all(core)


@pytest.fixture
def started(stopped):
    stopped._init()
    return stopped


@pytest.fixture(scope="session")
def hooks():
    """Test-only extension built beside the package (tests/module/frame_hooks.cpp)."""
    build = Path(os.path.realpath(korvex._korvex.__file__)).parents[2]
    path = build / "testhooks"
    if not path.is_dir():
        pytest.skip("test hooks not built")
    sys.path.insert(0, str(path))
    try:
        return importlib.import_module("_korvex_frametest")
    finally:
        sys.path.remove(str(path))


@pytest.fixture
def problem(hooks, started):
    p = hooks.new_problem()
    yield p
    hooks.destroy_problem(p)
