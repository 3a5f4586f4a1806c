"""korvex.user: building user nodes, their values, their registration with a problem's
nonlinear solver (once per function, argument count and derivative mode), and a Python
exception raised inside the function surfacing from the call that ran it."""
import threading

import pytest

import korvex as kx


@pytest.fixture
def model():
    kx.setOutputEnabled(False)
    p = kx.problem()
    x, y, z = (p.addVariable(name=n, lb=0, ub=4) for n in "xyz")
    yield p, x, y, z
    kx.setOutputEnabled(True)


def square(a):
    return a * a


def square_and_slope(a, *deltas):
    return (a * a, 2 * a)


@pytest.mark.parametrize("mode", [None, "never", "", False, "always", True, "ondemand"])
def test_modes_build_and_evaluate(model, mode):
    p, x, y, z = model
    kw = {} if mode is None else {"derivatives": mode}
    node = kx.user(square_and_slope, x + 1, **kw)
    assert type(node) is kx.nonlin
    assert kx.evaluate(node, solution=[2, 0, 0]) == 9.0


@pytest.mark.parametrize("args, kw, text", [
    ((square,), {}, "korvex.user expects a function and at least one argument expression"),
    ((), {}, "korvex.user expects a function and at least one argument expression"),
    ((1, "x"), {}, "Invalid function passed to korvex.user"),
    ((square, "x"), {"derivatives": "sometimes"}, "Unknown value for argument derivatives: "
                                                  "sometimes"),
])
def test_refused(model, args, kw, text):
    args = tuple(model[1] if a == "x" else a for a in args)
    with pytest.raises(kx.InterfaceError, match=text):
        kx.user(*args, **kw)


def test_operands_checked(model):
    p, x, y, z = model
    with pytest.raises(kx.ModelError):
        kx.user(square, [x, y])
    q = kx.problem()
    w = q.addVariable()
    with pytest.raises(kx.ModelError, match="different problems"):
        kx.user(square, x, w)


def registered(p):
    return p.attributes.knlp_userfuncs


def test_registration_keys(model):
    p, x, y, z = model
    p.addConstraint(kx.user(square, x) + kx.user(square, y) <= 5)
    assert registered(p) == 1  # same function, same argument count, same mode
    p.addConstraint(kx.user(square, x, derivatives="always") <= 5)
    assert registered(p) == 2  # another mode is another registration
    p.addConstraint(kx.user(square, x, derivatives=True) + kx.user(lambda a, b: a, x, y) <= 5)
    assert registered(p) == 3
    p.addConstraint(kx.user(square, x, y) <= 5)  # another argument count
    assert registered(p) == 4


def test_exception_surfaces_from_evaluate(model):
    p, x, y, z = model

    def broken(a):
        raise ArithmeticError("from the user function")

    for node in (kx.user(broken, x), kx.sin(kx.user(broken, x) + y)):
        with pytest.raises(ArithmeticError, match="from the user function"):
            kx.evaluate(node, solution=[1, 2, 3])
    with pytest.raises(TypeError):
        kx.evaluate(kx.user(lambda a: "text", x), solution=[1, 2, 3])


# The solve ends as failed ("user function evaluation failed"); that library text is reported as
# unraisable while the user's own exception propagates.
@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")
@pytest.mark.parametrize("mode", ["never", "always", "ondemand"])
def test_exception_surfaces_from_solve(model, mode):
    p, x, y, z = model
    calls = []

    def broken(a):
        calls.append(threading.get_ident())
        raise ArithmeticError("solver called me")

    p.addConstraint(kx.user(broken, x, derivatives=mode) + y <= 5)
    p.setObjective(x + y, sense=kx.maximize)
    with pytest.raises(ArithmeticError, match="solver called me"):
        p.optimize()
    assert calls
    # Nothing is left pending: the interpreter runs on normally.
    assert kx.evaluate(x + 1, solution=[1, 2, 3]) == 2.0


def test_solve_with_user_function(model):
    p, x, y, z = model
    p.addConstraint(kx.user(square_and_slope, x, derivatives="always") + y <= 5)
    p.addConstraint(x == 2)
    p.setObjective(y, sense=kx.maximize)
    p.optimize()
    assert p.getSolution(y) == pytest.approx(1.0, abs=1e-4)


def test_trampolines_park_errors_on_any_thread(model, library_handle):
    """The library evaluates rows through the trampolines (here: slacks at a point, called
    without the interpreter lock, also from another thread). A failing function makes the
    library call fail and its exception surfaces from the next call on the problem."""
    import ctypes
    p, x, y, z = model
    lib, handle = library_handle(p)

    def f(a):
        if a > 2:
            raise ArithmeticError(f"too big: {a}")
        return a * a

    def g(a, *deltas):
        if a > 2:
            raise KeyError("g failed")
        return (a * a, 2 * a)

    p.addConstraint(kx.user(f, x) + y <= 5)
    p.addConstraint(kx.user(g, x, derivatives="ondemand") + y <= 5)
    p.addConstraint(kx.user(g, x, derivatives="always") + y <= 5)
    calc = lib.KRVNnlpcalcslacks_witharraysizes
    calc.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double), ctypes.c_int64,
                     ctypes.POINTER(ctypes.c_double), ctypes.c_int64]

    def slacks(at):
        point, out = (ctypes.c_double * 3)(at, 1.0, 0.0), (ctypes.c_double * 3)()
        return calc(handle, point, 3, out, 3), list(out)

    assert slacks(1.5) == (0, [1.75, 1.75, 1.75])
    result = []
    worker = threading.Thread(target=lambda: result.append(slacks(3.0)))
    worker.start()
    worker.join()
    assert result[0][0] != 0
    with pytest.raises(ArithmeticError, match="too big: 3.0"):
        p.getSolution()
    assert slacks(1.0) == (0, [3.0, 3.0, 3.0])
