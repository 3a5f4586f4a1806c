"""Rows added one addConstraint call at a time, with every kind of read, change, solve and write
in between: each must see every row added before it, in order, and a failing row must be
reported by its own call and leave the rows around it as they were."""
import math

import numpy as np
import pytest

import korvex

# (coefficient of x, coefficient of y, sense, right-hand side): the truth of the tests below.
ROWS = [(1.0, 2.0, "L", 4.0), (3.0, -1.0, "G", 1.0), (0.0, 1.0, "E", 0.5),
        (2.0, 0.0, "L", 7.0), (-1.0, 1.0, "G", -3.0)]


def make_row(x, y, a, b, sense, rhs):
    body = a * x + b * y
    return {"L": body <= rhs, "G": body >= rhs, "E": body == rhs}[sense]


def expected_rows(rows):
    """The compressed rows of `rows` by hand: starts, columns and coefficients without zeros."""
    starts, cols, coefs = [0], [], []
    for a, b, _, _ in rows:
        for col, coef in ((0, a), (1, b)):
            if coef != 0.0:
                cols.append(col)
                coefs.append(coef)
        starts.append(len(cols))
    return starts, cols, coefs


def deprecated_rhs(p, count):
    out = []
    p.getrhs(out, 0, count - 1)
    return out


@pytest.fixture
def xy():
    p = korvex.problem()
    return p, p.addVariable(name="x", lb=-10, ub=10), p.addVariable(name="y", lb=-10, ub=10)


READS = {
    "rows attribute": (lambda p, cons: p.attributes.rows, lambda rows: len(rows)),
    "getRHS": (lambda p, cons: p.getRHS(), lambda rows: [r[3] for r in rows]),
    "getRowType": (lambda p, cons: p.getRowType(), lambda rows: [r[2] for r in rows]),
    "getRows": (lambda p, cons: tuple(p.getRows()), lambda rows: tuple(expected_rows(rows))),
    "getCoef of the last row": (lambda p, cons: p.getCoef(len(cons) - 1, 0),
                                lambda rows: rows[-1][0]),
    "getNameList": (lambda p, cons: p.getNameList(1, 0, len(cons) - 1),
                    lambda rows: [f"R{i + 1}" for i in range(len(rows))]),
    "constraint attributes": (lambda p, cons: [(c.index, c.rhs) for c in cons],
                              lambda rows: [(i, r[3]) for i, r in enumerate(rows)]),
    "getConstraint": (lambda p, cons: [c.index for c in p.getConstraint()],
                      lambda rows: list(range(len(rows)))),
    "deprecated getrhs": (lambda p, cons: deprecated_rhs(p, len(cons)),
                          lambda rows: [r[3] for r in rows]),
}


@pytest.mark.filterwarnings("ignore:Deprecated in")
@pytest.mark.parametrize("read", list(READS), ids=list(READS))
def test_each_read_between_calls_sees_every_row(xy, read):
    p, x, y = xy
    got, want = READS[read]
    cons = []
    for k, row in enumerate(ROWS):
        cons.append(p.addConstraint(make_row(x, y, *row)))
        assert got(p, cons) == want(ROWS[:k + 1])
    # And after all of them, read twice in a row.
    assert got(p, cons) == want(ROWS) == got(p, cons)


def test_deletion_between_calls_renumbers_and_keeps_order(xy):
    p, x, y = xy
    cons = [p.addConstraint(make_row(x, y, *row)) for row in ROWS[:3]]
    p.delConstraint(cons[1])
    kept = [ROWS[0], ROWS[2]]
    assert [c.index for c in p.getConstraint()] == [0, 1]
    more = [p.addConstraint(make_row(x, y, *row)) for row in ROWS[3:]]
    rows = kept + ROWS[3:]
    assert p.getRHS() == [r[3] for r in rows]
    assert tuple(p.getRows()) == tuple(expected_rows(rows))
    assert [c.index for c in [cons[0], cons[2]] + more] == [0, 1, 2, 3]
    p.delConstraint(more[0])
    assert p.getRHS() == [r[3] for r in kept + ROWS[4:]]


def test_solves_between_calls_see_the_rows_added_before(xy):
    p, x, y = xy
    p.setObjective(x + y, sense=korvex.maximize)
    p.controls.outputlog = 0
    c1 = p.addConstraint(x + y <= 4)
    p.optimize()
    assert p.attributes.objval == pytest.approx(4.0)
    c2 = p.addConstraint(x <= 1)
    c3 = p.addConstraint(y <= 2)
    p.optimize()
    assert p.attributes.objval == pytest.approx(3.0)          # x = 1, y = 2 by hand
    assert p.getSlacks([c1, c2, c3]) == pytest.approx([1.0, 0.0, 0.0])
    c4 = p.addConstraint(x + 2 * y <= 3)
    p.optimize()
    # x <= 1, y <= 1 from x + 2y <= 3 at x = 1: objective 2 (or x smaller: 3 - y... hand: max
    # x + y with x <= 1, x + 2y <= 3 gives x = 1, y = 1).
    assert p.attributes.objval == pytest.approx(2.0)
    assert p.getSolution([x, y]) == pytest.approx([1.0, 1.0])
    assert c4.index == 3


def test_written_file_holds_every_row(xy, tmp_path):
    p, x, y = xy
    for row in ROWS:
        p.addConstraint(make_row(x, y, *row))
    path = str(tmp_path / "rows.lp")
    p.writeProb(path)
    q = korvex.problem()
    q.readProb(path)
    assert q.attributes.rows == len(ROWS)
    assert q.getRHS() == [r[3] for r in ROWS]
    assert tuple(q.getRows()) == tuple(expected_rows(ROWS))


def test_named_and_unnamed_calls_keep_their_order(xy):
    p, x, y = xy
    p.addConstraint(make_row(x, y, *ROWS[0]))
    p.addConstraint(make_row(x, y, *ROWS[1]), name="second")
    p.addConstraint(make_row(x, y, *ROWS[2]))
    assert p.getNameList(1, 0, 2) == ["R1", "second", "R3"]
    assert p.getRHS() == [r[3] for r in ROWS[:3]]


@pytest.mark.parametrize("bad", [
    lambda p, x, y, done: done[0],                          # already added
    lambda p, x, y, done: x + y + float("nan") * y <= 1,    # NaN coefficient
    lambda p, x, y, done: x + y <= float("nan"),            # NaN bound
    lambda p, x, y, done: korvex.problem().addVariable() <= 1,  # another problem's variable
    lambda p, x, y, done: x + float("inf") * y <= 1,    # infinite coefficient
    lambda p, x, y, done: x - float("inf") * y >= 0,    # minus infinite coefficient
    lambda p, x, y, done: x + y <= -korvex.infinity,    # no value lies below -inf
    lambda p, x, y, done: x + y >= korvex.infinity,     # nor above +inf
    lambda p, x, y, done: x + y == float("inf"),
    lambda p, x, y, done: korvex.constraint(body=x + y - 1e6, ub=-korvex.infinity),
], ids=["added twice", "NaN coefficient", "NaN bound", "foreign variable", "inf coefficient",
        "-inf coefficient", "upper side -inf", "lower side +inf", "equal to +inf",
        "upper side -inf, a body constant"])
def test_failing_row_between_calls_is_reported_by_its_own_call(xy, bad):
    p, x, y = xy
    done = [p.addConstraint(make_row(x, y, *row)) for row in ROWS[:2]]
    with pytest.raises((korvex.ModelError, korvex.SolverError)):
        p.addConstraint(bad(p, x, y, done))
    done += [p.addConstraint(make_row(x, y, *row)) for row in ROWS[2:]]
    assert p.attributes.rows == len(ROWS) == len(p.getConstraint())
    assert [c.index for c in done] == list(range(len(ROWS)))
    assert p.getRHS() == [r[3] for r in ROWS]
    assert tuple(p.getRows()) == tuple(expected_rows(ROWS))


@pytest.mark.parametrize("make, side", [
    (lambda x, y: x + y <= -korvex.infinity, "upper side -infinity"),
    (lambda x, y: 2 * x - y >= float("inf"), r"lower side \+infinity"),
    (lambda x, y: korvex.constraint(body=x + y, lb=korvex.infinity, ub=korvex.infinity),
     r"lower side \+infinity"),
    (lambda x, y: korvex.constraint(body=x + y + 1e6, lb=-korvex.infinity, ub=-korvex.infinity),
     "upper side -infinity"),
])
def test_sides_no_value_satisfies_are_refused_as_nan_ones(xy, make, side):
    p, x, y = xy
    with pytest.raises(korvex.SolverError, match=f"has the {side}, which no value satisfies"):
        p.addConstraint(make(x, y))
    with pytest.raises(korvex.SolverError, match="right-hand side is NaN"):
        p.addConstraint(x + y <= float("nan"))
    # the free sides stay: a row without a side at all
    p.addConstraint(x + y <= korvex.infinity, x - y >= -korvex.infinity)
    assert p.attributes.rows == 2 and p.getRowType() == ["N", "N"]


def test_failing_row_inside_a_list_takes_back_only_that_call(xy):
    p, x, y = xy
    first = p.addConstraint(make_row(x, y, *ROWS[0]))
    with pytest.raises(korvex.ModelError):
        p.addConstraint([x <= 1, "not a constraint", y <= 2])
    assert p.attributes.rows == 1 and p.getConstraint() == [first]
    assert p.getRHS() == [ROWS[0][3]]


def test_many_single_calls_match_the_arrays_they_come_from():
    # More rows than are ever kept back at once, with reads at irregular points.
    rng = np.random.default_rng(7)
    n, m = 30, 9000
    a = np.round(rng.uniform(0.5, 5, size=(m, 3)), 3) * rng.choice([-1.0, 1.0], size=(m, 3))
    cols = np.stack([rng.choice(n, size=3, replace=False) for _ in range(m)])
    b = np.round(rng.uniform(0, 10, size=m), 3)
    p = korvex.problem()
    x = p.addVariables(n, name="x")
    for i in range(m):
        p.addConstraint(korvex.Sum(a[i, k] * x[cols[i, k]] for k in range(3)) <= b[i])
        if i in (0, 4095, 4096, 5000, 8191, 8192):
            assert p.attributes.rows == i + 1
    starts, got_cols, got_coefs = p.getRows()
    assert p.getRHS() == pytest.approx(b.tolist())
    assert np.diff(starts).tolist() == [3] * m
    for i in (0, 1, 4095, 4096, 4097, m - 1):
        order = np.argsort(cols[i])
        row = slice(starts[i], starts[i + 1])
        assert got_cols[row] == cols[i][order].tolist()
        assert got_coefs[row] == pytest.approx(a[i][order].tolist())


def test_problem_dropped_or_reset_with_rows_added_just_before(xy):
    p, x, y = xy
    p.addConstraint(x + y <= 1)
    p.reset()
    assert p.attributes.rows == 0 and p.getConstraint() == []
    q = korvex.problem()
    z = q.addVariable()
    q.addConstraint(z <= 1)
    del q, z          # rows still kept back go with the problem


def test_copied_problem_has_every_row(xy):
    p, x, y = xy
    for row in ROWS:
        p.addConstraint(make_row(x, y, *row))
    q = p.copy()
    assert q.attributes.rows == len(ROWS)
    assert tuple(q.getRows()) == tuple(expected_rows(ROWS))
    assert not math.isnan(q.getRHS()[0])


def test_row_added_by_a_callback_during_a_solve_is_refused_by_that_call():
    p = korvex.problem()
    p.controls.outputlog = 0
    x = p.addVariables(12, vartype=korvex.integer, ub=5)
    p.addConstraint(korvex.Sum((i % 7 + 1) * x[i] for i in range(12)) <= 37.5)
    p.setObjective(korvex.Sum((i % 5 + 1) * x[i] for i in range(12)), sense=korvex.maximize)
    seen = []

    def callback(prob, data, *rest):
        try:
            p.addConstraint(x[0] <= 1)
            seen.append("added")
        except korvex.SolverError as err:
            seen.append(str(err))
        return 0, None

    p.addPreIntsolCallback(callback, None, 0)
    p.optimize()
    assert seen and all("being solved" in s for s in seen)
    assert p.attributes.rows == 1 == len(p.getConstraint())


@pytest.mark.parametrize("make, row", [
    (lambda x, y: korvex.Dot(np.array([[1.0, 2.0]]), np.array([x, x], dtype=object))[0] <= 1,
     {0: 3.0}),
    (lambda x, y: korvex.Sum(np.array([x, x, y], dtype=object)) <= 1, {0: 2.0, 1: 1.0}),
    (lambda x, y: x + y + x <= 1, {0: 2.0, 1: 1.0}),
], ids=["Dot row", "Sum of an array", "operators"])
def test_repeated_variable_is_one_coefficient_between_calls(xy, make, row):
    p, x, y = xy
    p.addConstraint(make(x, y))
    p.addConstraint(y <= 2)
    starts, cols, coefs = p.getRows()
    assert dict(zip(cols[starts[0]:starts[1]], coefs[starts[0]:starts[1]])) == row
    assert (cols[starts[1]:], coefs[starts[1]:]) == ([1], [1.0])
    assert p.getRHS() == [1.0, 2.0]


def test_range_rows_between_calls_keep_their_bounds(xy):
    p, x, y = xy
    p.addConstraint(korvex.constraint(body=x + y, lb=-1, ub=3))
    p.addConstraint(x - y <= 2)
    p.addConstraint(korvex.constraint(body=y, lb=0.5, ub=0.5))
    assert p.getRowType() == ["R", "L", "E"]
    assert p.getRHS() == [3.0, 2.0, 0.5]
    assert p.getRHSRange(0, 0) == [4.0]
    p.setObjective(x, sense=korvex.minimize)
    p.controls.outputlog = 0
    p.optimize()
    # min x with x + y >= -1, x - y <= 2, y = 0.5, x >= -10: x = -1.5 by hand.
    assert p.getSolution(x) == pytest.approx(-1.5)


# A change of the row just added, made right after its call: (change, rows by hand after it as
# (coefficient of x, coefficient of y, sense, right-hand side), names by hand).
CHANGES = {
    "rhs attribute": (lambda p, x, y, c: setattr(c, "rhs", 5.0),
                      [(1.0, 2.0, "L", 5.0)], ["R1"]),
    "name attribute": (lambda p, x, y, c: setattr(c, "name", "first"),
                       [(1.0, 2.0, "L", 4.0)], ["first"]),
    "chgCoef": (lambda p, x, y, c: p.chgCoef(c, y, 3.0), [(1.0, 3.0, "L", 4.0)], ["R1"]),
    "chgRHS": (lambda p, x, y, c: p.chgRHS([c], [7.0]), [(1.0, 2.0, "L", 7.0)], ["R1"]),
    "chgRowType": (lambda p, x, y, c: p.chgRowType([c], ["G"]), [(1.0, 2.0, "G", 4.0)], ["R1"]),
}


@pytest.mark.parametrize("change", list(CHANGES), ids=list(CHANGES))
def test_change_of_a_row_right_after_its_call_reaches_that_row(xy, change):
    p, x, y = xy
    apply, first, names = CHANGES[change]
    c = p.addConstraint(x + 2 * y <= 4)
    apply(p, x, y, c)
    d = p.addConstraint(make_row(x, y, *ROWS[1]))
    rows = first + [ROWS[1]]
    assert (c.index, d.index) == (0, 1)
    assert p.getRHS() == [r[3] for r in rows]
    assert p.getRowType() == [r[2] for r in rows]
    assert tuple(p.getRows()) == tuple(expected_rows(rows))
    assert p.getNameList(1, 0, 1) == names + ["R2"]
