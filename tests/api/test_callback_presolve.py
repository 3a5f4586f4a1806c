"""The callback presolve queries getCallbackPresolveSolution/Slacks/Duals/RedCosts: ranges,
index kinds inside and outside a callback, the answer None when the library has no
presolved values for the event, and at a node (presolve off) the node's own values."""
import warnings

import pytest

import korvex

QUERIES = [("getCallbackPresolveSolution", "col"), ("getCallbackPresolveRedCosts", "col"),
           ("getCallbackPresolveSlacks", "row"), ("getCallbackPresolveDuals", "row")]
NCOLS, NROWS = 3, 2


@pytest.fixture
def model():
    p = korvex.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(ub=10) for _ in range(NCOLS)]
    rows = [p.addConstraint(x[0] + x[1] <= 5), p.addConstraint(x[1] - x[2] >= -1)]
    p.setObjective(-x[0] - x[1])
    return p, x, rows


def size(kind):
    return NCOLS if kind == "col" else NROWS


@pytest.mark.parametrize("name, kind", QUERIES)
@pytest.mark.parametrize("bounds", ["all", "first only", "empty"])
def test_outside_a_callback_nothing_is_available(model, name, kind, bounds):
    p, _, _ = model
    args = {"all": {}, "first only": {"first": size(kind) - 1},
            "empty": {"first": 1, "last": 0}}[bounds]
    assert getattr(p, name)(**args) is None


@pytest.mark.parametrize("name, kind", QUERIES)
@pytest.mark.parametrize("first, last", [(0, None), (-1, 0), (None, 1 + NCOLS + NROWS)])
def test_a_range_outside_the_matrix_is_the_library_error(model, name, kind, first, last):
    p, _, _ = model
    args = {k: v for k, v in (("first", first), ("last", last)) if v is not None}
    if first == 0:
        args["last"] = size(kind)
    with pytest.raises(korvex.SolverError, match=r"outside \[0,%d\)" % size(kind)):
        getattr(p, name)(**args)


@pytest.mark.parametrize("name, kind", QUERIES)
def test_outside_a_callback_model_objects_are_indices(model, name, kind):
    p, x, rows = model
    objs = x if kind == "col" else rows
    assert getattr(p, name)(first=objs[0], last=objs[-1]) is None


@pytest.mark.parametrize("name, kind", QUERIES)
def test_inside_a_callback_only_plain_indices(model, name, kind):
    p, x, rows = model
    objs = x if kind == "col" else rows
    answers = []

    def callback(problem, data):
        answers.append(getattr(problem, name)())
        answers.append(getattr(problem, name)(first=0, last=0))
        getattr(problem, name)(first=objs[0])

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvex.DeprecationWarning)
        p.addcbpresolve(callback)
    with pytest.raises(korvex.InterfaceError, match="^Error in argument 'first': "):
        p.optimize()
    # Each answer is None or one value per index of the range.
    assert len(answers) == 2
    assert answers[0] is None or len(answers[0]) == size(kind)
    assert answers[1] is None or len(answers[1]) == 1


@pytest.mark.parametrize("name, kind", QUERIES)
def test_at_a_node_the_presolved_values_are_those_of_the_node(name, kind):
    # Presolve off: the presolved problem is the problem itself, so each node's presolved
    # values must be the node's own values (read through the plain twin of the query).
    p = korvex.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(ub=10, vartype=korvex.integer) for _ in range(NCOLS)]
    p.addConstraint(2 * x[0] + 3 * x[1] + x[2] <= 5.5)
    p.addConstraint(4 * x[0] + x[1] + 2 * x[2] <= 11.5)
    p.setObjective(-5 * x[0] - 4 * x[1] - 3 * x[2])
    p.controls.presolve = 0
    twin = name.replace("Presolve", "")
    seen = []

    def optnode(prob, data):
        seen.append((getattr(prob, name)(), getattr(prob, twin)()))
        return 0

    p.addOptnodeCallback(optnode)
    p.optimize()
    assert seen
    for presolved, own in seen:
        assert len(presolved) == size(kind)
        assert presolved == pytest.approx(own)
