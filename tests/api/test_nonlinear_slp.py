"""Per-row and per-column settings of the SLP solve and the augmented problem (slpChgRowStatus,
slpChgRowWt, slpSetDetRow, slpGetColInfo, slpGetRowInfo, slpConstruct, ...): what is set reads
back through the solver's information, the information matches hand-computed values at a known
point, and every refusal carries its text."""
import ctypes

import pytest

import korvex as kx

IE = kx.InterfaceError
# Information types of a column: 1 value, 2 initial value, 3 step bound, 4 delta type, 5 delta
# value, 6 determining row, 7 cascade limit. Of a row: 1 activity, 2 slack, 3 penalty weight,
# 4 status bits, 5 has nonlinear content, 6 penalty error.


@pytest.fixture
def model():
    """Rows r0: x * y + x <= 10 (a formula row), r1: x + y <= 6; x, y in [0, 5]."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=0, ub=5, name="x")
    y = p.addVariable(lb=0, ub=5, name="y")
    r0 = p.addConstraint(x * kx.exp(0 * y) * y + x <= 10, name="r0")
    r1 = p.addConstraint(x + y <= 6, name="r1")
    return p, (x, y), (r0, r1)


@pytest.mark.parametrize("status", [0, 1, 5, 0x40, -3])
def test_row_status_round_trip(model, status):
    p, _, (r0, r1) = model
    p.slpChgRowStatus(r1, status)
    assert p.slpGetRowStatus("r1") == status
    assert p.slpGetRowInfo(4, 1) == status
    assert p.slpGetRowStatus(r0) == 0


@pytest.mark.parametrize("weight", [0.0, 2, 7.25])
def test_row_weight_round_trip(model, weight):
    p, _, (r0, _) = model
    p.slpChgRowWt(r0, weight)
    got = p.slpGetRowWT(0)
    assert isinstance(got, float) and got == weight
    assert p.slpGetRowInfo(3, "r0") == weight


def test_negative_weight_is_refused_and_changes_nothing(model):
    p = model[0]
    p.slpChgRowWt(0, 3.0)
    with pytest.raises(kx.SolverError):
        p.slpChgRowWt(0, -1.0)
    assert p.slpGetRowWT(0) == 3.0


def test_determining_rows(model):
    p, (x, y), (r0, r1) = model
    p.slpSetDetRow([x, "y"], [r1, -1])
    assert p.slpGetColInfo(6, x) == 1
    assert p.slpGetColInfo(6, 1) == -1


@pytest.mark.parametrize("point", [(1.0, 2.0), (0.5, 4.0), (3.0, 0.0)])
def test_information_at_the_initial_point(model, point):
    """Before any solve the current point is the initial values."""
    p, (x, y), _ = model
    p.nlpSetInitVal([x, y], list(point))
    xv, yv = point
    assert [p.slpGetColInfo(1, j) for j in range(2)] == pytest.approx(point)
    assert [p.slpGetColInfo(2, j) for j in range(2)] == pytest.approx(point)
    activity = [xv * yv + xv, xv + yv]
    rhs = [10, 6]
    assert [p.slpGetRowInfo(1, i) for i in range(2)] == pytest.approx(activity)
    assert [p.slpGetRowInfo(2, i) for i in range(2)] == pytest.approx(
        [b - a for a, b in zip(activity, rhs)])


def test_information_types_have_their_python_types(model):
    p = model[0]
    assert isinstance(p.slpGetColInfo(6, 0), int)
    assert isinstance(p.slpGetColInfo(1, 0), float)
    assert isinstance(p.slpGetRowInfo(4, 0), int)
    assert isinstance(p.slpGetRowInfo(1, 0), float)


@pytest.mark.parametrize("types, values", [([1, 2], [1e-4, 1e-3]), ([0, 1], [0.0, 0.5])])
def test_delta_types_read_back(model, types, values):
    p, (x, y), _ = model
    p.slpChgDeltaType([x, y], types, values)
    assert [p.slpGetColInfo(4, j) for j in range(2)] == types
    # type 0 is the solver's default step, whose value is the solver's
    for j, (t, v) in enumerate(zip(types, values)):
        if t:
            assert p.slpGetColInfo(5, j) == pytest.approx(v)


def test_step_bounds_and_cascade_limit_read_back(model):
    p, (x, y), _ = model
    p.slpSetInitStepBounds([y, x], [0.5, 2.0])
    p.slpChgCascadeNLimit(x, 4)
    assert p.slpGetColInfo(3, x) == 2.0 and p.slpGetColInfo(3, y) == 0.5
    assert p.slpGetColInfo(7, x) == 4


def constructed(p):
    """The first bit of the nonlinear solve state: the augmented problem exists."""
    return bool(p.attributes.knlp_status & 1)


@pytest.fixture
def nonconvex():
    """max x + y  s.t. x^2 + y^2 <= 2 written with sin(0) so that it is a formula row."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=-3, ub=3, name="x")
    y = p.addVariable(lb=-3, ub=3, name="y")
    p.addConstraint(x * x + y * y + kx.sin(0 * x) <= 2)
    p.setObjective(x + y, sense=kx.maximize)
    return p, x, y


def test_augmented_problem_life_cycle(nonconvex):
    p, x, y = nonconvex
    assert not constructed(p)
    p.slpConstruct()
    assert constructed(p)
    p.slpUpdateLinearization()
    assert constructed(p)
    p.slpUnConstruct()
    assert not constructed(p)
    p.slpUnConstruct()  # nothing to remove: no error
    with pytest.raises(kx.SolverError):
        p.slpUpdateLinearization()  # needs the augmented problem
    p.setObjective(x - y, sense=kx.maximize)
    p.nlpOptimize()
    assert p.attributes.objval == pytest.approx(2.0, abs=1e-5)


@pytest.mark.parametrize("start", [(0.0, 0.0), (1.0, 1.0), (1.5, 0.0), (3.0, 3.0)])
def test_fix_penalties_needs_the_augmented_problem(nonconvex, start):
    p, x, y = nonconvex
    with pytest.raises(kx.SolverError) as info:
        p.slpFixPenalties()
    assert "not supported yet" not in str(info.value)
    p.nlpSetInitVal([x, y], list(start))
    p.slpConstruct()
    # The row's penalty error at the start is its violation x^2 + y^2 - 2, if positive.
    violation = max(0.0, start[0] ** 2 + start[1] ** 2 - 2)
    assert p.slpGetRowInfo(6, 0) == pytest.approx(violation)
    status = p.slpFixPenalties()
    assert isinstance(status, int) and status == (1 if violation > 0 else 0)


# ---- The tagged value -------------------------------------------------------------------------

def _alltype():
    lib = ctypes.PyDLL(kx._korvex.__file__)
    if not hasattr(lib, "korvex_alltype_value"):
        return None
    fn = lib.korvex_alltype_value
    fn.restype = ctypes.py_object
    fn.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_double]
    return fn


ALLTYPE = _alltype()


@pytest.mark.skipif(ALLTYPE is None, reason="development build only")
@pytest.mark.parametrize("tag, i, d, expected", [
    (0, 5, 1.5, None), (1, -7, 0.0, -7), (1, 2**31 - 1, 0.0, 2**31 - 1), (2, 0, -2.5, -2.5),
])
def test_tagged_values(tag, i, d, expected):
    got = ALLTYPE(tag, i, d)
    assert got == expected and type(got) is type(expected)


@pytest.mark.skipif(ALLTYPE is None, reason="development build only")
@pytest.mark.parametrize("tag", [3, -1])
def test_unknown_tag(tag):
    with pytest.raises(IE, match="^Unknown KRVNalltype value$"):
        ALLTYPE(tag, 0, 0.0)


@pytest.mark.skipif(ALLTYPE is None, reason="development build only")
@pytest.mark.parametrize("count, expected", [(0, 0), (3, 3), (-1, None), (-2**40, None)])
def test_slack_buffer_sizing(count, expected):
    """A negative slack count from the solver is an error, never a huge buffer."""
    fn = ctypes.PyDLL(kx._korvex.__file__).korvex_slack_count
    fn.restype = ctypes.py_object
    fn.argtypes = [ctypes.c_longlong]
    if expected is None:
        with pytest.raises(kx.SolverError, match="negative number of slacks"):
            fn(count)
    else:
        assert fn(count) == expected


# ---- Refusals ----------------------------------------------------------------------------

CALLS = {
    "slpSetDetRow": lambda p, **k: p.slpSetDetRow(**{"colind": [0], "rowind": [1], **k}),
    "slpChgRowStatus": lambda p, **k: p.slpChgRowStatus(**{"row": 0, "status": 1, **k}),
    "slpGetRowStatus": lambda p, **k: p.slpGetRowStatus(**{"row": 0, **k}),
    "slpChgRowWt": lambda p, **k: p.slpChgRowWt(**{"row": 0, "weight": 1.0, **k}),
    "slpGetRowWT": lambda p, **k: p.slpGetRowWT(**{"row": 0, **k}),
    "slpChgDeltaType": lambda p, **k: p.slpChgDeltaType(
        **{"varind": [0], "deltatypes": [1], "values": [1e-3], **k}),
    "slpChgCascadeNLimit": lambda p, **k: p.slpChgCascadeNLimit(**{"col": 0, "limit": 3, **k}),
    "slpSetInitStepBounds": lambda p, **k: p.slpSetInitStepBounds(
        **{"colind": [0], "initial": [1.0], **k}),
    "slpGetColInfo": lambda p, **k: p.slpGetColInfo(**{"type": 1, "col": 0, **k}),
    "slpGetRowInfo": lambda p, **k: p.slpGetRowInfo(**{"type": 1, "row": 0, **k}),
}


@pytest.mark.parametrize("method, change, text", [
    ("slpChgRowStatus", {"status": None}, "Error in argument 'status': Value is not an integer"),
    ("slpChgRowWt", {"weight": None}, "Error in argument 'weight': Value is not a number"),
    ("slpGetColInfo", {"type": 1.0, "col": "nosuch"},
     "Error in argument 'type': Value is not an integer"),
    ("slpGetRowInfo", {"row": "nosuch"}, "Error in argument 'row': Unknown constraint: nosuch"),
    ("slpGetColInfo", {"col": "nosuch"}, "Error in argument 'col': Unknown variable: nosuch"),
    ("slpChgCascadeNLimit", {"limit": "3"}, "Error in argument 'limit': Value is not an integer"),
    ("slpChgDeltaType", {"values": [1e-3, 1e-3], "deltatypes": [1, 1], "varind": [0, 1, 0]},
     "Arguments 'varind', 'deltatypes' and 'values' must have the same length"),
    ("slpChgDeltaType", {"values": [1e-3, 1e-3], "deltatypes": [1, 1, 1], "varind": [0, 1, 0]},
     "Arguments 'varind', 'deltatypes' and 'values' must have the same length"),
    ("slpSetDetRow", {"rowind": [0, 1]},
     "Arguments 'colind' and 'rowind' must have the same length"),
    ("slpSetInitStepBounds", {"initial": []},
     "Arguments 'colind' and 'initial' must have the same length"),
    ("slpSetDetRow", {"colind": None}, "Argument 'colind' must be iterable"),
])
def test_refusals(model, method, change, text):
    p = model[0]
    with pytest.raises(IE) as info:
        CALLS[method](p, **change)
    assert str(info.value) == text


@pytest.mark.parametrize("call", [
    lambda p: p.slpGetRowStatus(7), lambda p: p.slpGetColInfo(1, 9),
    lambda p: p.slpGetColInfo(99, 0), lambda p: p.slpGetRowInfo(0, 0),
    lambda p: p.slpSetDetRow([0], [5]),
])
def test_library_refusals(model, call):
    with pytest.raises(kx.SolverError):
        call(model[0])


def test_objects_accepted_on_a_plain_problem(model):
    p, (x, y), (r0, r1) = model
    p.slpSetDetRow([x], [r1])
    assert p.slpGetColInfo(6, 0) == 1


REFUSED = "Cannot pass {} when problem is presolved or in a callback: use indices instead"


@pytest.mark.parametrize("call, text", [
    (lambda p, xs: p.slpSetDetRow([xs[0]], [p.getConstraint(0)]),
     "Error in element 0 of argument 'colind': " + REFUSED.format("variable objects")),
    (lambda p, xs: p.slpSetDetRow([0], [p.getConstraint(0)]),
     "Error in element 0 of argument 'rowind': " + REFUSED.format("constraint objects")),
    (lambda p, xs: p.slpGetRowStatus("c0"),
     "Error in argument 'row': " + REFUSED.format("constraint names")),
    (lambda p, xs: p.slpGetColInfo(1, xs[2]),
     "Error in argument 'col': " + REFUSED.format("variable objects")),
])
def test_presolved_problem_takes_indices_only(presolved, call, text):
    p, xs = presolved
    with pytest.raises(IE) as info:
        call(p, xs)
    assert str(info.value) == text


@pytest.mark.parametrize("method", sorted(CALLS) + [
    "slpConstruct", "slpUnConstruct", "slpReInitialize", "slpUpdateLinearization",
    "slpCascadeSol", "slpCascadeOrder", "slpFixPenalties"])
def test_released_problem(method):
    p = kx.problem()
    p.__exit__(None, None, None)
    with pytest.raises(kx.ModelError, match="^Problem is not initialized$"):
        CALLS[method](p) if method in CALLS else getattr(p, method)()
