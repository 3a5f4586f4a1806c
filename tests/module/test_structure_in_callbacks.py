"""On a callback's problem, which shares its owner's object lists, the methods that add, delete
or replace rows, columns and sets are refused before anything changes."""
import pytest


@pytest.fixture
def owner_and_callback_problem(kx, hooks):
    owner = kx.problem()
    x = owner.addVariables(3)
    owner.addConstraint(x[0] + x[1] <= 1)
    worker = kx.problem()
    y = worker.addVariables(3)
    worker.addConstraint(y[0] <= 1)
    hooks.as_callback_problem(worker, owner)
    yield owner, worker
    hooks.as_callback_problem(worker, None)


@pytest.mark.parametrize("method, args", [
    ("addRows", ("L", [1])), ("delRows", ([0],)), ("addCols", ([1],)), ("delCols", ([0],)),
    ("addSets", ("1", [0, 2], [0, 1], [1, 2])), ("delSets", ([0],)), ("loadLP", ()),
    ("readProb", ("nofile.mps",)), ("restore", ("nofile",))])
def test_structural_methods_are_refused_on_a_callbacks_problem(owner_and_callback_problem,
                                                                kx, method, args):
    owner, worker = owner_and_callback_problem
    before = (worker.attributes.cols, worker.attributes.rows, worker.attributes.sets)
    with pytest.raises(kx.InterfaceError, match=f"^Cannot call problem.{method} inside a "
                                                f"callback$"):
        getattr(worker, method)(*args)
    assert (worker.attributes.cols, worker.attributes.rows, worker.attributes.sets) == before
    assert len(owner.getVariable()) == 3 and len(owner.getConstraint()) == 1
