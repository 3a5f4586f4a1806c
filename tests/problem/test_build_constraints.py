import warnings

import numpy as np
import pytest

import korvex


@pytest.fixture
def xy(prob):
    return prob, prob.addVariable(name="x"), prob.addVariable(name="y")


def rows_and_list(p):
    return p.attributes.rows, len(p.getConstraint())


def test_add_returns_argument_and_links_in_order(xy):
    p, x, y = xy
    c0 = x <= 1
    assert p.addConstraint(c0) is c0 and c0.index == 0
    c1, c2, c3 = x + y <= 2, x - y >= 0, y == 1
    assert p.addConstraint(c1, c2) == (c1, c2)
    nested = [c3, [x <= 5, (y <= 6,)]]
    assert p.addConstraint(nested) is nested
    assert [c.index for c in p.getConstraint()] == list(range(6))
    assert p.getConstraint()[:4] == [c0, c1, c2, c3]


@pytest.mark.parametrize("make, rowtype, rhs, lb, ub", [
    (lambda x, y: x + y <= 3, 1, 3.0, -1e20, 3.0),
    (lambda x, y: x + 2 >= 1, 2, -1.0, -1.0, 1e20),
    (lambda x, y: x == 4, 3, 4.0, 4.0, 4.0),
    (lambda x, y: korvex.constraint(body=x + y, lb=1, ub=2), 4, 2.0, 1.0, 2.0),
    (lambda x, y: korvex.constraint(body=2 * x + 1, lb=-korvex.infinity, ub=korvex.infinity),
     5, None, -1e20, 1e20),
])
def test_row_type_and_right_hand_side(xy, make, rowtype, rhs, lb, ub):
    p, x, y = xy
    c = p.addConstraint(make(x, y))
    assert (c.type, c.lb, c.ub) == (rowtype, lb, ub)
    if rhs is not None:
        assert c.rhs == rhs


def test_range_row_has_its_range(xy):
    p, x, y = xy
    c = p.addConstraint(korvex.constraint(body=x + y, lb=1, ub=2))
    assert c.rhsrange == 1.0


def test_added_twice(xy):
    p, x, y = xy
    c = p.addConstraint(x <= 1)
    with pytest.raises(korvex.ModelError, match="^Constraint already added to this problem$"):
        p.addConstraint(c)
    other = korvex.problem()
    with pytest.raises(korvex.ModelError, match="^Constraint already added to another problem$"):
        other.addConstraint(c)


@pytest.mark.parametrize("shape", ["list", "tuple", "args"])
def test_same_constraint_twice_in_one_call_is_refused(xy, shape):
    p, x, y = xy
    p.addConstraint(y <= 9)
    c = x <= 1
    with pytest.raises(korvex.ModelError, match="^Constraint already added to this problem$"):
        if shape == "args":
            p.addConstraint(c, c)
        else:
            p.addConstraint([c, c] if shape == "list" else (x >= 0, (c, c)))
    assert rows_and_list(p) == (1, 1)
    assert p.addConstraint(c) is c and c.index == 1


@pytest.mark.parametrize("bad", [
    [lambda x: x <= 1, 3],
    [lambda x: x <= 1, "text"],
    [lambda x: x <= 1, lambda x: x],
])
def test_failed_add_leaves_everything_as_it_was(xy, bad):
    p, x, y = xy
    p.addConstraint(y <= 2, name="keep")
    items = [b(x) if callable(b) else b for b in bad]
    with pytest.raises(korvex.ModelError, match="^Invalid constraint$"):
        p.addConstraint(items)
    assert rows_and_list(p) == (1, 1)
    first = items[0]
    assert p.addConstraint(first) is first and first.index == 1


def test_failure_after_a_flush_removes_flushed_rows(xy):
    p, x, y = xy
    a, b = x <= 1, y <= 2
    # The named row forces the unnamed rows before it to the library first.
    with pytest.raises(korvex.ModelError, match="^Invalid constraint$"):
        p.addConstraint([a, b, korvex.constraint(body=x, ub=3, name="n"), 7])
    assert rows_and_list(p) == (0, 0)
    p.addConstraint(a, b)
    assert (a.index, b.index) == (0, 1)


@pytest.mark.parametrize("coef", [float("inf"), float("-inf"), 1e999])
def test_infinite_coefficients_are_refused_and_infinite_sides_kept(xy, coef):
    """A row with an infinite coefficient is refused (the solve would report an optimum with
    objective NaN) and so is such a change of a coefficient; infinite sides mean no bound."""
    p, x, y = xy
    p.addConstraint(x + y <= 3)
    with pytest.raises(korvex.SolverError, match="coefficient .*inf is not finite"):
        p.addConstraint(coef * x + y <= 1)
    with pytest.raises(korvex.SolverError, match="coefficient .*inf is not finite"):
        p.chgCoef(0, x, coef)
    assert rows_and_list(p) == (1, 1)
    p.addConstraint(x - 2 * y >= -abs(coef), x - y <= abs(coef))
    p.setObjective(x + 2 * y, sense=korvex.maximize)
    p.optimize()
    assert p.attributes.objval == pytest.approx(6.0)  # y = 3 on x + y <= 3


def test_failed_library_call_leaves_everything_as_it_was(xy):
    p, x, y = xy
    p.addConstraint(x <= 3)
    with pytest.raises(korvex.SolverError):
        p.addConstraint([y <= 1, y >= 0], name=["ok", "n" * 5000])
    assert rows_and_list(p) == (1, 1)


def test_named_collections(xy):
    p, x, y = xy
    pair = p.addConstraint([x <= 1, y <= 2], name="cap")
    assert [c.name for c in pair] == ["cap(0)", "cap(1)"]
    named = p.addConstraint([x <= 3, y <= 4], name=["a", "b"])
    assert [c.name for c in named] == ["a", "b"]
    by_key = p.addConstraint({"u": x >= 0, "v": y >= 0}, name="d")
    assert [c.name for c in by_key.values()] == ["d(u)", "d(v)"]
    grid = np.array([[x <= 5, y <= 5], [x <= 6, y <= 6]], dtype=object)
    p.addConstraint(grid, name="g")
    assert [c.name for c in grid.flat] == ["g(0,0)", "g(0,1)", "g(1,0)", "g(1,1)"]
    single = p.addConstraint(x + y <= 9, name="single")
    assert single.name == "single"
    assert rows_and_list(p) == (11, 11)


@pytest.mark.parametrize("args, name, error, message", [
    (("c1", "c2"), "c", korvex.InterfaceError,
     "problem.addConstraint requires one positional argument when the 'name' argument is "
     "provided"),
    (("c1",), 3, korvex.InterfaceError,
     "When adding a single constraint, the 'name' argument must be a string"),
    ((5,), "c", korvex.InterfaceError,
     "problem.addConstraint requires a single constraint or collection of constraints"),
    ((["c1", "c2"],), 3, korvex.InterfaceError,
     "The 'name' argument must be a string or collection of strings"),
    ((["c1", "c2"],), ["a"], korvex.InterfaceError, "Arguments have different shapes"),
])
def test_name_refusals(xy, args, name, error, message):
    p, x, y = xy
    cons = {"c1": x <= 1, "c2": y <= 1}

    def resolve(a):
        if isinstance(a, list):
            return [cons[i] for i in a]
        return cons.get(a, a) if isinstance(a, str) else a
    with pytest.raises(error, match=f"^{message}$"):
        p.addConstraint(*[resolve(a) for a in args], name=name)
    assert rows_and_list(p) == (0, 0)


def test_already_named_constraint_refuses_a_name(xy):
    p, x, y = xy
    c = korvex.constraint(body=x, ub=1, name="own")
    with pytest.raises(korvex.InterfaceError,
                       match="^Cannot pass the 'name' argument when constraint is already "
                             "named$"):
        p.addConstraint([c], name="other")
    p.addConstraint(c)
    assert c.name == "own"


def test_bool_becomes_constant_constraint(xy):
    p, x, y = xy
    with pytest.warns(korvex.ModelWarning, match="Creating always-true constraint"):
        assert p.addConstraint(True) is True
    assert rows_and_list(p) == (1, 1)


def test_constraint_without_variables_in_linked_problem(xy):
    p, x, y = xy
    c = korvex.constraint(body=0 * x + 1, lb=0)
    p.addConstraint(c)
    assert c.index == 0


def test_unlinked_constraints_on_unlinked_problem(prob):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        u, w = korvex.var(), korvex.var()
        prob.addVariable(u, w)
        c = u + w <= 3
        assert prob.addConstraint(c) is c
        with pytest.raises(korvex.ModelError, match="^Constraint already added to problem$"):
            prob.addConstraint(c)
        assert rows_and_list(prob) == (1, 1)
        d = u - w >= 1
        with pytest.raises(korvex.ModelError, match="^Constraint already added to problem$"):
            prob.addConstraint(d, d)
        assert rows_and_list(prob) == (1, 1)
        prob.addConstraint(d)
        assert rows_and_list(prob) == (2, 2)


def test_mixing_linked_and_unlinked(xy):
    p, x, y = xy
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        u = korvex.var()
    with pytest.raises(korvex.ModelError,
                       match="^Constraint cannot be added because it contains unlinked "
                             "variables$"):
        p.addConstraint(u <= 1)


def test_quadratic_rows_are_added(xy):
    p, x, y = xy
    c = p.addConstraint(3 * x * y + 2 * x ** 2 + x <= 3, 2 * x * y >= -1)
    assert rows_and_list(p) == (2, 2)
    assert [k.index for k in c] == [0, 1]


def test_nonlinear_row_failure_or_success_keeps_lists_in_step(xy):
    p, x, y = xy
    c = korvex.sin(x) + 2 * y <= 3
    try:
        p.addConstraint(c)
    except korvex.SolverError as e:
        assert "not supported yet" in str(e)
        assert rows_and_list(p) == (0, 0)
    else:
        assert rows_and_list(p) == (1, 1) and c.index == 0


def test_small_lp_solves(small_lp):
    p, x, y, c1, c2 = small_lp
    status = p.optimize()
    assert status == (korvex.enums.SolveStatus.COMPLETED, korvex.enums.SolStatus.OPTIMAL)
    assert p.getSolution(x) == pytest.approx(4.0)
    assert p.getSlacks(c2) == pytest.approx(2.0)
    assert abs(p.getDuals(c1)) == pytest.approx(3.0)
    assert (c1.name, c2.name) == ("c1", "c2")


def test_rows_of_a_call_in_several_batches_after_existing_rows(xy):
    # Named and unnamed constraints alternate, so the call gives its rows to the library in
    # several batches; formulas and names must land on the rows that follow the existing ones.
    p, x, y = xy
    p.addConstraint(x <= 1, y <= 2)
    bodies = [2 * y + korvex.sin(x), x + y, x + korvex.cos(y), 3 * y]
    made = [korvex.constraint(bodies[0] <= 3, name="a"), bodies[1] <= 2,
            korvex.constraint(bodies[2] >= -1, name="c"), bodies[3] <= 4]
    p.addConstraint(made)
    assert [c.index for c in made] == [2, 3, 4, 5]
    assert [c.name for c in p.getConstraint()] == ["R1", "R2", "a", "R4", "c", "R6"]
    for con, body in zip(made, bodies):
        for point in ([0.5, 1.5], [-2.0, 0.25]):
            assert korvex.evaluate(con.getBody(), solution=point) == pytest.approx(
                korvex.evaluate(body, solution=point))


def test_unlinked_rows_of_a_call_in_several_batches(prob):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        u, w = korvex.var(name="u"), korvex.var(name="w")
        prob.addVariable(u, w)
        prob.addConstraint(u <= 5)
        made = [korvex.constraint(u + w <= 3, name="d"), u - w >= 1,
                korvex.constraint(u + 2 * w == 4, name="f")]
        prob.addConstraint(made)
        assert [prob.getIndex(c) for c in made] == [1, 2, 3]
        prob.delConstraint(made[1])
        assert [prob.getIndex(c) for c in (made[0], made[2])] == [1, 2]
        assert rows_and_list(prob) == (3, 3)


def test_constraint_changed_between_two_yields_is_still_refused(xy):
    p, x, y = xy
    c = x <= 1

    def rows():
        yield c
        c.name = "again"  # the constraint takes more cells while the call holds it
        c.lb = -5
        yield c

    with pytest.raises(korvex.ModelError, match="^Constraint already added to this problem$"):
        p.addConstraint(rows())
    assert rows_and_list(p) == (0, 0)
    assert p.addConstraint(c) is c and (c.name, c.lb, c.ub) == ("again", -5, 1)


def test_calls_one_after_another_leave_nothing_to_the_next(xy):
    """Rows of many kinds given one call at a time, with refused calls in between: every row
    reads back as it was written, with its own name and nothing of the rows before it."""
    p, x, y = xy

    def failing():
        yield x + y <= 9
        yield korvex.constraint(2 * x - y <= 4, name="late")
        raise ValueError("stop")

    calls = [
        lambda: p.addConstraint(korvex.constraint(3 * x * y + x ** 2 + x <= 3, name="quad")),
        lambda: p.addConstraint(x + 2 * y <= 5),
        lambda: p.addConstraint(korvex.constraint(korvex.sin(x) + 2 * y <= 1, name="nl")),
        lambda: p.addConstraint([x - y >= 1, "not a constraint"]),
        lambda: p.addConstraint(y >= -2, name="named"),
        lambda: p.addConstraint(failing()),
        lambda: p.addConstraint(x + y <= 9, x == 2),
        lambda: p.addConstraint(x <= 8),
    ]
    for call in calls:
        try:
            call()
        except (korvex.ModelError, korvex.InterfaceError, ValueError):
            pass
    want = [("quad", "x + x ** 2 + 3 * x * y"), ("", "x + 2 * y"), ("nl", "2 * y + sin(x)"),
            ("named", "y"), ("", "x + y"), ("", "x"), ("", "x")]
    assert p.attributes.rows == len(want)
    names = p.getNameList(1, 0, len(want) - 1)
    for i, (con, (name, body)) in enumerate(zip(p.getConstraint(), want)):
        assert con.index == i
        assert repr(con.getBody()) == body
        if name:
            assert names[i] == name
    assert p.getRHS() == [3.0, 5.0, 1.0, -2.0, 9.0, 2.0, 8.0]
