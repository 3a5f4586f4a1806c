"""The busy error of every deprecated method names the library function the method calls first.

During a solve held on its own thread, each deprecated method called from another thread is
refused with the busy InterfaceError, which names a library function. The truth it is checked
against is what the method does when it runs: the legacy tests (and a few extra calls) run in a
fresh interpreter with every library function traced (library_trace.py), and each deprecated
method's first library call is recorded there."""
import json
import os
import pathlib
import platform
import re
import subprocess
import sys
import sysconfig
import threading
import warnings

import pytest

import korvex as kx

HERE = pathlib.Path(__file__).resolve().parent
TESTS = HERE.parent
# The tests whose calls give the truth: the deprecated methods' own tests, their callback
# registrations, the old multistart, MIP-solution and strong-branching methods.
TRACED = [str(HERE), str(TESTS / "callbacks" / "test_legacy_registration.py"),
          str(TESTS / "callbacks" / "test_nonlinear_legacy_registration.py"),
          str(TESTS / "api" / "test_multistart_legacy.py"),
          str(TESTS / "api" / "test_load_mip_sol.py"),
          str(TESTS / "api" / "test_strong_branch_cb.py")]
BUSY = re.compile(r"^Function (\w+) was called on an object that is currently being used by the "
                  r"optimizer")

pytestmark = [pytest.mark.slow, pytest.mark.skipif(
    sys.platform != "linux" or platform.machine() != "x86_64",
    reason="the library tracer is written for x86-64 Linux")]


def deprecated_methods():
    return sorted(m for m in dir(kx.problem) if not m.startswith("_")
                  and "is deprecated" in (getattr(kx.problem, m).__doc__ or ""))


@pytest.fixture(scope="module")
def first_calls(tmp_path_factory, request):
    """{method: {library function it called first: times}} over the traced tests."""
    sys.path.insert(0, str(HERE))
    try:
        import library_trace
    finally:
        sys.path.remove(str(HERE))
    folder = tmp_path_factory.mktemp("trace")
    package = pathlib.Path(next(iter(kx.__path__)))
    header = TESTS.parent / "krvn" / "include" / "krvn.h"
    compiler = (sysconfig.get_config_var("CC") or "cc").split()[0]
    shim = library_trace.build_shim(str(header), str(folder), compiler)
    methods, out = folder / "methods.json", folder / "first_calls.json"
    methods.write_text(json.dumps(deprecated_methods()))
    env = dict(os.environ, LD_PRELOAD=shim, TRACE_TARGET=str(package / "libkrvn.so"),
               PYTHONPATH=os.pathsep.join([str(package.parent), str(HERE)]))
    done = subprocess.run(
        [sys.executable, str(HERE / "library_trace.py"), str(out), str(methods), *TRACED,
         "--ignore", __file__, "-x"],
        capture_output=True, text=True, env=env, cwd=str(TESTS.parent), timeout=600)
    assert done.returncode == 0 and out.exists(), done.stdout[-3000:] + done.stderr[-3000:]
    return json.loads(out.read_text())


@pytest.fixture(scope="module")
def busy_names():
    """{method: the function its busy error names}, every deprecated method called without
    arguments from another thread while a solve waits inside its user function."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(ub=4), p.addVariable()
    p.addConstraint(x + y <= 6)
    started, finished = threading.Event(), threading.Event()

    def f(a):
        if not started.is_set():
            started.set()
            assert finished.wait(60)
        return (a - 1) ** 2

    p.addConstraint(kx.user(f, x) + y <= 5)
    p.setObjective(y, sense=kx.maximize)
    names, errors = {}, []

    def other():
        try:
            assert started.wait(60)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", kx.DeprecationWarning)
                for method in deprecated_methods():
                    try:
                        getattr(p, method)()
                    except kx.InterfaceError as e:
                        m = BUSY.match(str(e))
                        names[method] = m.group(1) if m else str(e)
                    else:
                        names[method] = "(not refused)"
        except BaseException as e:  # noqa: B902  (reported by the main thread)
            errors.append(e)
        finally:
            finished.set()

    thread = threading.Thread(target=other)
    thread.start()
    try:
        p.optimize()
    finally:
        started.set()
        thread.join()
    assert not errors, errors
    # the held solve went on to its optimum: max y with (x - 1)^2 + y <= 5 gives y = 5
    assert p.getSolution([x, y]) == pytest.approx([1.0, 5.0], abs=1e-4)
    return names


def test_every_deprecated_method_was_traced(first_calls):
    assert sorted(set(deprecated_methods()) - set(first_calls)) == []


@pytest.mark.parametrize("method", deprecated_methods())
def test_busy_error_names_the_first_library_call(first_calls, busy_names, method):
    called = first_calls.get(method)
    if called is None:
        pytest.fail(f"{method} was never traced")
    assert busy_names[method] in called, (busy_names[method], called)
