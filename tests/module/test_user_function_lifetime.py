"""User functions registered with a problem's nonlinear solver stay callable for as long as the
library holds their registrations: after the problem's object lists are rebuilt following a
whole-problem load (the library keeps the registrations, like its callbacks), the library still
calls the functions through their entries, and the registry goes only with the problem."""
import ctypes as C
import gc
import sys
import warnings

import pytest

END, CONSTANT, USERFUNC, MARKER = 0, 1, 11, 22


@pytest.fixture
def lib(kx):
    lib = C.CDLL(str(next(iter(kx.__path__))) + "/libkrvn.so")
    lib.KRVNloadlp.argtypes = [C.c_void_p, C.c_char_p, C.c_int, C.c_int] + [C.c_void_p] * 10
    lib.KRVNnlpevaluateformula_witharraysizes.argtypes = [
        C.c_void_p, C.c_int, C.POINTER(C.c_int), C.c_int64, C.POINTER(C.c_double), C.c_int64,
        C.POINTER(C.c_double)]
    lib.KRVNnlpcalcslacks_witharraysizes.argtypes = [
        C.c_void_p, C.POINTER(C.c_double), C.c_int64, C.POINTER(C.c_double), C.c_int64]
    return lib


def evaluate_user_function(lib, handle, index, argument):
    """f(argument) evaluated by the library from a formula naming registration `index`."""
    tokens = [(MARKER, 0.0), (CONSTANT, argument), (USERFUNC, float(index)), (END, 0.0)]
    types = (C.c_int * 4)(*(t for t, _ in tokens))
    values = (C.c_double * 4)(*(v for _, v in tokens))
    result = C.c_double()
    rc = lib.KRVNnlpevaluateformula_witharraysizes(handle, 1, types, 4, values, 4,
                                                    C.byref(result))
    return rc, result.value


@pytest.mark.parametrize("load", [False, True], ids=["resync", "load-and-resync"])
def test_registrations_outlive_a_resync(kx, hooks, lib, load):
    calls = []

    def f(a):
        calls.append(a)
        return a * a

    base = sys.getrefcount(f)
    p = kx.problem()
    x, y = p.addVariable(ub=4), p.addVariable(ub=4)
    p.addConstraint(kx.user(f, x) + y <= 5)
    handle, _ = hooks.handles(p)
    held = sys.getrefcount(f)
    assert held > base
    if load:
        assert lib.KRVNloadlp(handle, b"fresh", 0, 0, *([None] * 10)) == 0
    hooks.resync(p)
    assert sys.getrefcount(f) == held
    assert p.attributes.knlp_userfuncs == 1
    assert evaluate_user_function(lib, handle, 1, 3.0) == (0, 9.0)
    if not load:
        point, slack = (C.c_double * 2)(1.5, 1.0), (C.c_double * 1)()
        assert lib.KRVNnlpcalcslacks_witharraysizes(handle, point, 2, slack, 1) == 0
        assert slack[0] == pytest.approx(1.75)
    assert calls[-1] == (3.0 if load else 1.5)
    # A later node of the same function takes the same registration again.
    z = p.addVariable(ub=4)
    p.addConstraint(kx.user(f, z) <= 9)
    assert p.attributes.knlp_userfuncs == 1
    del p, x, y, z
    gc.collect()
    assert sys.getrefcount(f) == base


def test_registrations_outlive_a_file_read(kx, hooks, lib, tmp_path):
    """problem.read replaces the problem from a file that names the user function: the
    registration (kept by the library) and its entry stay, and the library calls it."""
    def f(a):
        return a * a

    base = sys.getrefcount(f)
    p = kx.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(ub=4, name="x"), p.addVariable(ub=4, name="y")
    p.addConstraint(kx.user(f, x) + y <= 5, name="r0")
    held = sys.getrefcount(f)
    path = str(tmp_path / "user.mps")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        p.write(path)
        p.read(path)
    assert sys.getrefcount(f) == held > base
    assert (p.attributes.rows, p.attributes.knlp_userfuncs) == (1, 1)
    handle, _ = hooks.handles(p)
    point, slack = (C.c_double * 2)(1.5, 1.0), (C.c_double * 1)()
    assert lib.KRVNnlpcalcslacks_witharraysizes(handle, point, 2, slack, 1) == 0
    assert slack[0] == pytest.approx(1.75)
    del p, x, y
    gc.collect()
    assert sys.getrefcount(f) == base


def slacks_at(lib, handle, x, y):
    """Row activities computed by the library at (x, y): its return code and the values."""
    point, slack = (C.c_double * 2)(x, y), (C.c_double * 2)()
    rc = lib.KRVNnlpcalcslacks_witharraysizes(handle, point, 2, slack, 2)
    return rc, list(slack)


def two_user_rows(kx, f):
    p = kx.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(ub=4), p.addVariable(ub=4)
    p.addConstraint(kx.user(f, x) + y <= 5)
    p.addConstraint(kx.user(f, x) - y <= 7)
    return p


@pytest.mark.parametrize("method", ["reset", "__exit__"])
def test_no_teardown_from_inside_a_user_function(kx, hooks, lib, method):
    """Ending the problem from a user function the library is running is refused: the
    library still evaluates the other rows through the registry."""
    calls = []

    def f(a):
        calls.append(a)
        if len(calls) == 1:
            getattr(p, method)(*([None] * 3 if method == "__exit__" else []))
        return a * a

    p = two_user_rows(kx, f)
    handle, _ = hooks.handles(p)
    assert slacks_at(lib, handle, 1.5, 1.0)[0] != 0
    with pytest.raises(kx.ModelError, match=f"^Cannot call problem.{method} while the problem "
                                            "is in use by the solver$"):
        p.getSolution()
    assert p.attributes.rows == 2
    assert slacks_at(lib, handle, 1.5, 1.0) == (0, [1.75, 5.75])


def test_last_reference_dropped_inside_a_user_function(kx, hooks, lib, monkeypatch):
    """The problem deallocated while the library runs one of its user functions: the library
    refuses to destroy the pair in use, the failure goes to the unraisable hook, and the
    library finishes its evaluation through entries that are still alive."""
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: reported.append(u.exc_type))
    box = {}

    def f(a):
        box.clear()
        gc.collect()
        return a * a

    p = two_user_rows(kx, f)
    handle, _ = hooks.handles(p)
    box["p"] = p
    del p
    assert slacks_at(lib, handle, 1.5, 1.0) == (0, [1.75, 5.75])
    assert reported and set(reported) == {kx.SolverError}


def test_copy_calls_its_own_entries(kx, hooks, lib):
    """A copy registers the source's functions itself, under the same indices: its rows stay
    evaluable and solvable after the source (and a copy in between) is gone, a later node of
    the same function reuses the copied registration, and the references go with the last
    copy."""
    def f(a):
        return a * a

    def g(a, b, *deltas):
        return (a * b, b, a)

    base = sys.getrefcount(f), sys.getrefcount(g)
    p = kx.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(ub=4), p.addVariable(ub=4)
    p.addConstraint(kx.user(f, x) + y <= 5)
    p.addConstraint(kx.user(g, x, y, derivatives="always") - y <= 7)
    middle = p.copy()
    del p, x, y
    q = middle.copy()
    del middle
    gc.collect()
    assert q.attributes.knlp_userfuncs == 2
    handle, _ = hooks.handles(q)
    assert slacks_at(lib, handle, 1.5, 1.0) == (0, [1.75, 6.5])
    assert evaluate_user_function(lib, handle, 1, 3.0) == (0, 9.0)
    x, y = q.getVariable()
    q.setObjective(x + y, sense=kx.maximize)  # x^2 + y <= 5, y <= 4: x = 1, y = 4
    assert q.optimize()[1] == kx.enums.SolStatus.FEASIBLE  # a local solution (user functions)
    assert q.getSolution([x, y]) == pytest.approx([1.0, 4.0], abs=1e-4)
    q.addConstraint(kx.user(f, x) <= 9)
    assert q.attributes.knlp_userfuncs == 2
    del q, x, y
    gc.collect()
    assert (sys.getrefcount(f), sys.getrefcount(g)) == base


def test_copy_reports_failures_on_itself(kx, hooks, lib):
    """A function failing while the library evaluates the copy raises from the copy; the
    source, evaluated afterwards, is untouched."""
    def f(a):
        if a > 2:
            raise ArithmeticError(f"too big: {a}")
        return a * a

    p = two_user_rows(kx, f)
    q = p.copy()
    assert slacks_at(lib, hooks.handles(q)[0], 3.0, 1.0)[0] != 0
    assert slacks_at(lib, hooks.handles(p)[0], 1.5, 1.0) == (0, [1.75, 5.75])
    with pytest.raises(kx.ModelError, match="Solution is not available"):
        p.getSolution()  # nothing parked on the source
    with pytest.raises(ArithmeticError, match="too big: 3.0"):
        q.getSolution()
