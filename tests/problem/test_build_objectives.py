import warnings

import numpy as np
import pytest

import korvex

MULTI = "Quadratic and nonlinear objectives are not supported in multi-objective problems"


@pytest.fixture
def xy(prob):
    x = prob.addVariable(name="x", lb=-10, ub=10)
    y = prob.addVariable(name="y", lb=-10, ub=10)
    return prob, x, y


def test_quadratic_objective_convention(xy):
    # 2x^2 + 3xy + 5y^2 + 4x + 4 has its minimum where 4x + 3y + 4 = 0 and 3x + 10y = 0.
    p, x, y = xy
    p.setObjective(2 * x ** 2 + 3 * x * y + 5 * y ** 2 + 4 * x + 4)
    p.optimize()
    sx, sy = p.getSolution([x, y])
    assert (sx, sy) == pytest.approx((-40 / 31, 12 / 31), abs=1e-6)
    value = 2 * sx ** 2 + 3 * sx * sy + 5 * sy ** 2 + 4 * sx + 4
    assert p.attributes.objval == pytest.approx(value, abs=1e-6)


def test_objective_replaced_and_constant(xy):
    p, x, y = xy
    p.setObjective(x * x + 7)
    p.setObjective(x + 2 * y + 3, sense=korvex.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(10 + 20 + 3)
    assert p.attributes.objsense == -1.0


@pytest.mark.parametrize("wrap", [lambda e: [e], lambda e: (e,),
                                  lambda e: np.array([e], dtype=object)])
def test_single_objective_unwrapped(xy, wrap):
    p, x, y = xy
    p.setObjective(wrap(x + y), sense=korvex.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(20)


@pytest.mark.parametrize("kwargs, message", [
    ({"objective": [1, 2]}, "Use addObjective to add more than one objective to the problem"),
    ({"objective": np.array([1.0, 2.0])},
     "Use addObjective to add more than one objective to the problem"),
    ({"objective": 1, "sense": 0}, "Invalid optimization sense: 0"),
    ({"objective": 1, "objidx": -1}, "Invalid objective index"),
    ({"objective": "text"}, "Invalid object set as objective"),
    ({"objective": 1, "objidx": 1, "sense": korvex.maximize},
     "All objectives must have the same sense. To use the opposite sense for secondary "
     "objectives, set the weight to -1."),
])
def test_set_objective_refusals(xy, kwargs, message):
    with pytest.raises(korvex.ModelError, match=f"^{message}$".replace(".", r"\.")):
        xy[0].setObjective(**kwargs)


def test_add_objective_replaces_empty_default(xy):
    p, x, y = xy
    p.addObjective(x + y)
    assert p.attributes.objectives == 1
    p.addObjective(2 * x, weight=-1, priority=0)
    assert p.attributes.objectives == 2
    assert p.objcontrols[1].weight == -1.0


def test_add_objective_refuses_quadratic_further_objective(xy):
    p, x, y = xy
    p.addObjective(x + y)
    with pytest.raises(korvex.ModelError, match=f"^{MULTI}$"):
        p.addObjective(x * y)
    p.setObjective(x * x)
    with pytest.raises(korvex.ModelError, match=f"^{MULTI}$"):
        p.addObjective(x)


def test_objectives_with_priorities_solve_lexicographically(prob):
    x, y = prob.addVariable(ub=4), prob.addVariable(ub=4)
    prob.addConstraint(x + y <= 5)
    prob.addObjective(x, y, priority=None)
    prob.setObjective(None, objidx=0, priority=2)
    prob.setObjective(None, objidx=1, priority=1)
    prob.setObjective(x, sense=korvex.maximize)
    prob.optimize()
    assert prob.getSolution([x, y]) == pytest.approx([4, 1])


def test_controls_without_objective(xy):
    p, x, y = xy
    p.setObjective(x)
    p.setObjective(None, weight=2.5, abstol=0.5, reltol=0.25, priority=3)
    oc = p.objcontrols[0]
    assert (oc.weight, oc.abstol, oc.reltol, oc.priority) == (2.5, 0.5, 0.25, 3)


def test_nonlinear_objective_keeps_registry_in_step(xy):
    p, x, y = xy
    try:
        p.setObjective(korvex.sin(x) + y)
    except korvex.SolverError as e:
        assert "not supported yet" in str(e)
        assert (p.attributes.rows, p.attributes.cols) == (0, 2)
        assert len(p.getVariable()) == 2 and p.getConstraint() == []
        return
    assert (p.attributes.rows, p.attributes.cols) == (1, 3)
    transfer = p.getVariable()[2]
    assert transfer.name == "objtransfercol" and p.getConstraint()[0].name == "objtransferrow"
    z = p.addVariable(name="z")
    c = p.addConstraint(x + z <= 1)
    assert (z.index, c.index) == (3, 1)
    p.setObjective(korvex.cos(x) * y)  # a new transfer replaces the old one
    assert (z.index, c.index) == (2, 0)
    assert [v.name for v in p.getVariable()] == ["x", "y", "z", "objtransfercol"]
    p.setObjective(z)
    # The transfer is gone, and z and c name their column and row again.
    assert (p.attributes.rows, p.attributes.cols) == (1, 3)
    assert (z.index, c.index) == (2, 0) and p.getVariable() == [x, y, z]
    assert korvex.isEqual(c.getBody(), x + z)


# ---- A failed call changes nothing -----------------------------------------------------------

NAN = float("nan")
INF = float("inf")


def linear_start(p, x, y):
    p.setObjective(x + 2 * y + 3, sense=korvex.maximize, priority=4, weight=2.0)


def quadratic_start(p, x, y):
    p.setObjective(x * x + 3 * x * y - y + 1)


def multi_start(p, x, y):
    p.addObjective(x + y, priority=2)
    p.addObjective(2 * x - y + 5, weight=0.5, abstol=0.25)


def nonlinear_start(p, x, y):
    p.setObjective(korvex.sin(x) + y)
    z = p.addVariable(name="z")  # above the transfer column
    p.addConstraint(x + z <= 1, name="c")


def written(p, path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvex.DeprecationWarning)
        p.write(str(path))
    return path.read_bytes()


def objective_state(p):
    controls = [(c.priority, c.weight, c.abstol, c.reltol)
                for c in (p.objcontrols[k] for k in range(p.attributes.objectives))]
    return p.attributes.objectives, p.attributes.objsense, controls


@pytest.mark.parametrize("start", [linear_start, quadratic_start, multi_start, nonlinear_start])
@pytest.mark.parametrize("call", [
    lambda p, x, y: p.setObjective(x + NAN * y),
    lambda p, x, y: p.setObjective(x + NAN * y, sense=korvex.minimize),
    lambda p, x, y: p.setObjective(NAN, sense=korvex.maximize),
    lambda p, x, y: p.setObjective(x * x + NAN * x * y),
    lambda p, x, y: p.setObjective(y, weight=NAN),
    lambda p, x, y: p.setObjective(None, abstol=float("inf")),
    lambda p, x, y: p.setObjective(x, objidx=5),
    lambda p, x, y: p.setObjective("text"),
    lambda p, x, y: p.addObjective(x + y, None),
    lambda p, x, y: p.addObjective(NAN),
    lambda p, x, y: p.addObjective(x + y, 2 * x + NAN * y),
    lambda p, x, y: p.addObjective(x - y, weight=NAN),
    lambda p, x, y: p.addObjective(x, x * y),
    lambda p, x, y: p.setObjective(x + INF * y),
    lambda p, x, y: p.setObjective(y - INF, sense=korvex.maximize),
    lambda p, x, y: p.setObjective(x * x + 1e999 * x * y),
    lambda p, x, y: p.addObjective(x + y, 2 * x - INF * y),
    lambda p, x, y: p.chgObj([y], [-INF]),
], ids=["set-nan", "set-nan-sense", "set-nan-constant", "set-nan-quadratic",
        "set-nan-weight", "set-inf-abstol", "set-bad-index", "set-invalid", "add-none",
        "add-nan-constant", "add-nan-second", "add-nan-weight", "add-quadratic-second",
        "set-inf", "set-inf-constant", "set-inf-quadratic", "add-inf-second", "chg-inf"])
def test_failed_objective_call_changes_nothing(xy, tmp_path, start, call):
    """Every argument is converted and checked before the library changes; a failure in the
    library puts back what was there."""
    p, x, y = xy
    start(p, x, y)
    before, state = written(p, tmp_path / "before.mps"), objective_state(p)
    variables, constraints = p.getVariable(), p.getConstraint()
    for _ in range(2):  # repeated failures do not pile up
        with pytest.raises((korvex.ModelError, korvex.SolverError)):
            call(p, x, y)
    assert written(p, tmp_path / "after.mps") == before
    assert objective_state(p) == state
    assert p.getVariable() == variables and p.getConstraint() == constraints


@pytest.mark.parametrize("used", [3000, 700, 100], ids=["dense", "sparse", "short"])
def test_long_objective_and_row_in_column_order(prob, used):
    """An objective and a row over many variables, given in shuffled order with some variables
    twice, reach the library with each column once, in order, with the summed coefficient."""
    rng = np.random.default_rng(7)
    x = prob.addVariables(4000)
    picks = rng.choice(4000, size=used, replace=False)
    picks = np.concatenate([picks, picks[: used // 3]])
    rng.shuffle(picks)
    coefs = rng.uniform(-5, 5, size=picks.size)
    want = np.zeros(4000)
    np.add.at(want, picks, coefs)
    expr = korvex.Sum(float(c) * x[int(j)] for c, j in zip(coefs, picks))
    prob.setObjective(expr)
    prob.addConstraint(expr <= 1)
    assert np.allclose(prob.getObj(), want, rtol=0, atol=1e-12)
    start, index, coef = prob.getRows()
    assert list(index) == sorted(set(picks.tolist()))
    assert np.allclose(coef, want[index], rtol=0, atol=1e-12)
