"""The problem a multistart job callback receives: a temporary problem around the job's copy
that refuses structural changes as the problem of every other callback does (the owner's
variable and constraint lists stay in step with the library), and objects kept from such a
call stay safe to use after the solve."""
import gc
import warnings

import pytest

import korvex as kx


def nonlinear_problem():
    """min x^4 - 4x^2 + x - y  s.t.  x^2 + y <= 3,  x + y <= 4,  x in [-3, 3], y in [-5, 5],
    with a pool of two random jobs."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=-3, ub=3, name="x")
    y = p.addVariable(lb=-5, ub=5, name="y")
    p.addConstraint(x * x + y <= 3)
    p.addConstraint(x + y <= 4)
    p.setObjective(x ** 4 - 4 * x ** 2 + x - y)
    return p, [x, y]


# Structural calls made on the callback's problem.
CALLS = {
    "addVariable": lambda prob, x: prob.addVariable(name="extra"),
    "addVariables": lambda prob, x: prob.addVariables(2),
    "addConstraint": lambda prob, x: prob.addConstraint(x[0] <= 1),
    "addSOS": lambda prob, x: prob.addSOS(x, [1, 2], type=1),
    "delVariable": lambda prob, x: prob.delVariable(x[1]),
    "delConstraint": lambda prob, x: prob.delConstraint(prob.getConstraint(1)),
    "addRows": lambda prob, x: prob.addRows("L", [1.0]),
}


def register_job(p, route, callback):
    """Registers callback(prob, data, job, description) for a job event by one route."""
    if route.startswith("set"):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", kx.DeprecationWarning)
            getattr(p, route)(callback, None)
    else:
        getattr(p, route)(callback)


def register_iteration(p, callback):
    p.addSlpIterStartCallback(lambda prob, data: callback(prob, data, None, None))


ROUTES = ["addMsJobStartCallback", "addMsJobEndCallback", "setcbmsjobstart", "setcbmsjobend"]


def errors_of(register, call):
    """Solves the model with `call` made on each callback's problem; the (type, text) of the
    errors the calls raised, and the shape (shape_of) before and after the solve."""
    p, x = nonlinear_problem()
    p.msAddPreset(0, 2, description="jobs")
    errors = []

    def callback(prob, data, job, description):
        try:
            call(prob, x)
        except Exception as e:  # noqa: BLE001 - the error itself is what is compared
            errors.append((type(e), str(e)))
    register(p, callback)
    before = shape_of(p)
    p.optimize()
    return errors, before, shape_of(p)


def shape_of(p):
    """The owner's list lengths and the library's counts."""
    return (len(p.getVariable()), len(p.getConstraint()), len(p.getSOS()),
            p.attributes.cols, p.attributes.rows, p.attributes.sets)


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("name", CALLS)
def test_job_problems_refuse_structural_calls_as_other_callbacks_do(route, name):
    # The reference: the same call on the problem of an SLP iteration callback.
    expected, _, _ = errors_of(register_iteration, CALLS[name])
    assert expected and all(e == expected[0] for e in expected)
    errors, before, after = errors_of(lambda p, f: register_job(p, route, f), CALLS[name])
    assert errors and set(errors) == {expected[0]}
    # Nothing was added or deleted, and the lists agree with the library.
    assert after == before and before[:3] == before[3:]


@pytest.mark.parametrize("route", ROUTES)
def test_objects_kept_from_a_job_callback_are_safe_after_the_solve(route):
    p, x = nonlinear_problem()
    p.msAddPreset(0, 2, description="jobs")
    kept = []

    def callback(prob, data, job, description):
        con = x[0] >= 1
        kept.append((prob, con, prob.getVariable(), prob.getConstraint()))
        for call in (lambda: prob.addVariable(name="kept"), lambda: prob.addConstraint(con)):
            with pytest.raises(kx.SolverError, match="being solved"):
                call()
    register_job(p, route, callback)
    names = [v.name for v in p.getVariable()]
    p.optimize()
    gc.collect()
    assert len(kept) == 2  # one event of each of the two jobs
    # Every object of the owner belongs to the owner (none to a job's dead problem).
    assert [v.name for v in p.getVariable()] == names
    assert all(str(c) for c in p.getConstraint())
    for prob, con, variables, constraints in kept:
        with pytest.raises(kx.ModelError, match="^Problem is not initialized$"):
            prob.getProbName()
        # The owner's own objects, with the owner's names.
        assert all(a is b for a, b in zip(variables, p.getVariable()))
        assert [v.name for v in variables] == [v.name for v in p.getVariable()]
        assert [c.name for c in constraints] == [c.name for c in p.getConstraint()]
        # The refused constraint belongs to no problem and can still be given to the owner.
        str(con)
    rows = p.attributes.rows
    p.addConstraint(kept[0][1])
    assert p.attributes.rows == len(p.getConstraint()) == rows + 1
    p.optimize()
    assert p.getSolution(x[0]) >= 1 - 1e-6


@pytest.mark.parametrize("route", ROUTES)
def test_a_refused_structural_call_ends_the_solve_with_its_error(route):
    p, x = nonlinear_problem()
    p.msAddPreset(0, 2, description="jobs")
    register_job(p, route, lambda prob, data, job, description: prob.addConstraint(x[0] <= 1))
    before = shape_of(p)
    with pytest.raises(kx.SolverError, match="cannot modify the problem while it is being solved"):
        p.optimize()
    assert shape_of(p) == before and before[:3] == before[3:]
