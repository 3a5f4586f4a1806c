"""Python code running inside problem.addConstraint (generators, iterators) that changes the
same problem: row and column changes are refused while the call is open, nested adds keep the
list and the rows in step, other problems are untouched."""
import warnings

import pytest

import korvex

DELETING = "^Cannot delete rows or columns of a problem while constraints are being added to it$"
ADDING_ROWS = "^Cannot add rows to a problem while constraints are being added to it$"
REPLACING = "^Cannot replace a problem while constraints are being added to it$"


@pytest.fixture
def xyz(prob):
    """x, y, z and two rows: old: x <= 1 and keep: y <= 7."""
    x, y, z = (prob.addVariable(name=n) for n in "xyz")
    old = prob.addConstraint(x <= 1, name="old")
    keep = prob.addConstraint(y <= 7, name="keep")
    return prob, x, y, z, old, keep


def matrix(p):
    """Every row as (type, rhs, {column: coefficient}), read back from the library."""
    n = p.attributes.rows
    if n == 0:
        return []
    start, colind, coef = p.getRows(0, n - 1)
    types, rhs = p.getRowType(0, n - 1), p.getRHS(0, n - 1)
    return [(types[i], rhs[i], {colind[k]: coef[k] for k in range(start[i], start[i + 1])})
            for i in range(n)]


def index(p, obj):
    """Row or column of a linked or unlinked object."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvex.DeprecationWarning)
        return p.getIndex(obj)


def assert_rows(p, expected):
    """The problem holds exactly the rows `expected` (constraint, type, rhs, {var: coef}) in
    this order, and each constraint object knows its row."""
    cons = [e[0] for e in expected]
    assert p.getConstraint() == cons
    assert [index(p, c) for c in cons] == list(range(len(cons)))
    assert matrix(p) == [(t, r, {index(p, v): a for v, a in coefs.items()})
                         for _, t, r, coefs in expected]


def legacy(method):
    def call(p, *args):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", korvex.DeprecationWarning)
            return getattr(p, method)(*args)
    return call


# Changes of the problem tried from inside the call: (name, change(p, x, z, old), message).
CHANGES = [
    ("delConstraint", lambda p, x, z, old: p.delConstraint(old), DELETING),
    ("delConstraint by index", lambda p, x, z, old: p.delConstraint(index=[0]), DELETING),
    ("delVariable", lambda p, x, z, old: p.delVariable(z), DELETING),
    ("delRows", lambda p, x, z, old: p.delRows([old]), DELETING),
    ("delCols", lambda p, x, z, old: p.delCols([z]), DELETING),
    ("addRows", lambda p, x, z, old: p.addRows(["L"], [4.0], start=[0, 1], colind=[x],
                                               rowcoef=[1.0]), ADDING_ROWS),
    ("addrows", lambda p, x, z, old: legacy("addrows")(p, ["L"], [4.0], [0, 1], [x], [1.0]),
     ADDING_ROWS),
    ("readProb", lambda p, x, z, old: p.readProb("no-such-file.lp"), REPLACING),
    ("loadLP", lambda p, x, z, old: p.loadLP("", [], [], [], [], [], [], [], [], [], []),
     REPLACING),
    ("nonlinear objective", lambda p, x, z, old: p.setObjective(korvex.sin(x)), ADDING_ROWS),
]


@pytest.mark.parametrize("name, change, message", CHANGES, ids=[c[0] for c in CHANGES])
@pytest.mark.parametrize("after", ["raise", "continue", "catch then raise"])
def test_change_inside_the_call_is_refused(xyz, name, change, message, after):
    p, x, y, z, old, keep = xyz
    a, b = x + y <= 2, x - 2 * z >= -3
    seen = []

    def rows():
        yield a
        if after == "raise":
            change(p, x, z, old)
        with pytest.raises(korvex.ModelError, match=message):
            change(p, x, z, old)
        seen.append(True)
        yield b
        if after == "catch then raise":
            raise RuntimeError("stop")

    if after == "continue":
        p.addConstraint(rows())
    else:
        with pytest.raises(korvex.ModelError if after == "raise" else RuntimeError):
            p.addConstraint(rows())
    before = [(old, "L", 1.0, {x: 1.0}), (keep, "L", 7.0, {y: 1.0})]
    if after == "continue":
        assert seen == [True]
        assert_rows(p, before + [(a, "L", 2.0, {x: 1.0, y: 1.0}),
                                 (b, "G", -3.0, {x: 1.0, z: -2.0})])
    else:
        assert_rows(p, before)
    assert [v.name for v in p.getVariable()] == ["x", "y", "z"]
    assert p.attributes.cols == 3
    # After the call, deletions are made as usual.
    p.delConstraint(old)
    assert index(p, keep) == 0


def test_changes_are_allowed_again_after_a_failed_call(xyz):
    p, x, y, z, old, keep = xyz

    def rows():
        yield x <= 5
        raise RuntimeError("stop")

    with pytest.raises(RuntimeError):
        p.addConstraint(rows())
    p.delVariable(z)
    p.delRows([old])
    assert_rows(p, [(keep, "L", 7.0, {y: 1.0})])


def test_removing_a_nonlinear_objective_is_refused_inside_the_call(xyz):
    p, x, y, z, old, keep = xyz
    p.setObjective(korvex.sin(x) + y)
    transfer = p.getConstraint()[2]
    a = x + z <= 4

    def rows():
        with pytest.raises(korvex.ModelError, match=DELETING):
            p.setObjective(x + y)
        yield a

    p.addConstraint(rows())
    assert [c.name for c in p.getConstraint()] == ["old", "keep", "objtransferrow", "R4"]
    assert index(p, transfer) == 2 and index(p, a) == 3
    assert matrix(p)[3] == ("L", 4.0, {0: 1.0, 2: 1.0})
    # After the call the objective changes as usual: its transfer row and column go.
    p.setObjective(x + y)
    assert index(p, a) == 2 and p.attributes.cols == 3
    assert matrix(p)[2] == ("L", 4.0, {0: 1.0, 2: 1.0})


def named(name, make):
    return lambda x, y: korvex.constraint(make(x, y), name=name)


# Rows of the nested cases: a maker and the row it must become (type, rhs, {var name: coef}).
R_A = (lambda x, y: x + y <= 2, ("L", 2.0, {"x": 1.0, "y": 1.0}))
R_B = (lambda x, y: x - y <= 3, ("L", 3.0, {"x": 1.0, "y": -1.0}))
R_C = (lambda x, y: x + 2 * y <= 5, ("L", 5.0, {"x": 1.0, "y": 2.0}))
R_D = (lambda x, y: y + 1 >= 0, ("G", -1.0, {"y": 1.0}))
R_E = (lambda x, y: 3 * x == 1, ("E", 1.0, {"x": 3.0}))
R_F = (named("a", R_A[0]), R_A[1])
R_G = (named("b", R_B[0]), R_B[1])
R_H = (named("in", R_C[0]), R_C[1])


def inner(*rows):
    return ("inner", rows)


# (name, items of the outer call): a row of the outer call, or rows of a nested addConstraint.
NESTED = [
    ("inner first", [inner(R_C), R_A, R_B]),
    ("inner between", [R_A, inner(R_C, R_D), R_B]),
    ("inner last", [R_A, inner(R_E)]),
    ("named batches", [R_F, R_D, inner(R_H), R_G]),
    ("two inner", [inner(R_E), R_B, inner(R_D, R_A)]),
    ("inner only", [inner(R_A, R_B)]),
]


@pytest.mark.parametrize("case", NESTED, ids=[c[0] for c in NESTED])
@pytest.mark.parametrize("outcome", ["finish", "raise"])
@pytest.mark.parametrize("unlinked", [False, True], ids=["linked", "unlinked"])
def test_nested_add_on_the_same_problem(prob, case, outcome, unlinked):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if unlinked:
            x, y = korvex.var(name="x"), korvex.var(name="y")
            prob.addVariable(x, y)
        else:
            x, y = prob.addVariable(name="x"), prob.addVariable(name="y")
        by_name = {"x": x, "y": y}
        first = prob.addConstraint(x <= 1)
        made = [(first, ("L", 1.0, {"x": 1.0}), False)]  # (constraint, row, of the outer call)

        def rows():
            for item in case[1]:
                if item[0] == "inner":
                    cons = [make(x, y) for make, _ in item[1]]
                    assert prob.addConstraint(cons) is cons
                    made.extend((c, row, False) for c, (_, row) in zip(cons, item[1]))
                else:
                    con = item[0](x, y)
                    made.append((con, item[1], True))
                    yield con
            if outcome == "raise":
                raise RuntimeError("stop")

        if outcome == "finish":
            prob.addConstraint(rows())
        else:
            with pytest.raises(RuntimeError):
                prob.addConstraint(rows())
        kept = [(c, row) for c, row, own in made if outcome == "finish" or not own]

        def expect(pairs):
            return [(c, t, r, {by_name[n]: a for n, a in coefs.items()})
                    for c, (t, r, coefs) in pairs]

        # Rows follow the constraint list, in the order the constraints were made.
        assert_rows(prob, expect(kept))
        # Deleting one after the call renumbers the others.
        prob.delConstraint(kept[1][0])
        assert_rows(prob, expect(kept[:1] + kept[2:]))
        if outcome == "raise":
            # The outer call's constraints were taken back and can be added again.
            outer = [c for c, _, own in made if own]
            prob.addConstraint(outer)
            assert_rows(prob, expect(kept[:1] + kept[2:] +
                                     [(c, row) for c, row, own in made if own]))


def test_failing_nested_add_leaves_the_outer_call_whole(xyz):
    p, x, y, z, old, keep = xyz
    a, b, bad = x + z <= 2, y - z >= 1, x + y <= 9

    def rows():
        yield a
        with pytest.raises(korvex.ModelError, match="^Invalid constraint$"):
            p.addConstraint([bad, 3])
        yield b

    p.addConstraint(rows())
    assert_rows(p, [(old, "L", 1.0, {x: 1.0}), (keep, "L", 7.0, {y: 1.0}),
                    (a, "L", 2.0, {x: 1.0, z: 1.0}), (b, "G", 1.0, {y: 1.0, z: -1.0})])
    assert p.addConstraint(bad) is bad and index(p, bad) == 4


@pytest.mark.parametrize("outcome", ["finish", "raise"])
def test_nested_indicator(xyz, outcome):
    p, x, y, z, old, keep = xyz
    flag = p.addVariable(vartype=korvex.binary, name="flag")
    a, cond, ind = x + y <= 2, flag == 1, x - z <= 0

    def rows():
        yield a
        p.addIndicator(cond, ind)
        if outcome == "raise":
            raise RuntimeError("stop")

    before = [(old, "L", 1.0, {x: 1.0}), (keep, "L", 7.0, {y: 1.0})]
    if outcome == "finish":
        p.addConstraint(rows())
        assert_rows(p, before + [(a, "L", 2.0, {x: 1.0, y: 1.0}),
                                 (ind, "L", 0.0, {x: 1.0, z: -1.0})])
        assert p.getIndicators() == ([-1, -1, -1, index(p, flag)], [0, 0, 0, 1])
    else:
        with pytest.raises(RuntimeError):
            p.addConstraint(rows())
        assert_rows(p, before + [(ind, "L", 0.0, {x: 1.0, z: -1.0})])
        assert p.getIndicators() == ([-1, -1, index(p, flag)], [0, 0, 1])


def test_failed_indicator_inside_the_call_takes_back_only_its_own_rows(xyz):
    p, x, y, z, old, keep = xyz
    flag = p.addVariable(vartype=korvex.binary, name="flag")
    a, ind = x + y <= 2, x - z <= 0

    def rows():
        yield a
        with pytest.raises(korvex.ModelError, match="^Invalid indicator expression"):
            p.addIndicator((flag == 1, ind), (flag == 0.5, y <= 3))
        yield y + z >= 1

    p.addConstraint(rows())
    rows_now = matrix(p)
    assert len(rows_now) == 4 and index(p, a) == 2
    assert rows_now[2:] == [("L", 2.0, {0: 1.0, 1: 1.0}), ("G", 1.0, {1: 1.0, 2: 1.0})]
    assert ind not in p.getConstraint()


@pytest.mark.parametrize("change", ["delConstraint", "delVariable", "addConstraint"])
def test_changes_of_another_problem_inside_the_call(xyz, change):
    p, x, y, z, old, keep = xyz
    q = korvex.problem()
    q.setOutputEnabled(False)
    u, w = q.addVariable(name="u"), q.addVariable(name="w")
    q1, q2 = q.addConstraint(u <= 1, u + w <= 2)
    a, b = x + y <= 2, z >= 1

    def rows():
        yield a
        if change == "delConstraint":
            q.delConstraint(q1)
        elif change == "delVariable":
            q.delVariable(u)
        else:
            q.addConstraint(w >= 3)
        yield b

    p.addConstraint(rows())
    assert_rows(p, [(old, "L", 1.0, {x: 1.0}), (keep, "L", 7.0, {y: 1.0}),
                    (a, "L", 2.0, {x: 1.0, y: 1.0}), (b, "G", 1.0, {z: 1.0})])
    if change == "delConstraint":
        assert_rows(q, [(q2, "L", 2.0, {u: 1.0, w: 1.0})])
    elif change == "delVariable":
        assert q.attributes.cols == 1
        assert matrix(q) == [("L", 1.0, {}), ("L", 2.0, {0: 1.0})]
    else:
        assert q.attributes.rows == 3 and matrix(q)[2] == ("G", 3.0, {1: 1.0})


def test_deletion_inside_a_named_call(xyz):
    # Names force part of the call's rows to the library before the deletion is tried.
    p, x, y, z, old, keep = xyz

    def names():
        yield "first"
        with pytest.raises(korvex.ModelError, match=DELETING):
            p.delConstraint(old)
        yield "second"

    made = [x + z <= 3, 2 * y >= 1]
    p.addConstraint(made, name=names())
    assert [c.name for c in p.getConstraint()] == ["old", "keep", "first", "second"]
    assert_rows(p, [(old, "L", 1.0, {x: 1.0}), (keep, "L", 7.0, {y: 1.0}),
                    (made[0], "L", 3.0, {x: 1.0, z: 1.0}), (made[1], "G", 1.0, {y: 2.0})])


def test_indicator_pairs_from_a_generator_that_deletes_a_row(xyz):
    # The pairs are read before any row is added: a deletion made meanwhile is allowed, and a
    # failing pair takes back exactly the rows of the earlier pairs.
    p, x, y, z, old, keep = xyz
    flag = p.addVariable(vartype=korvex.binary, name="flag")
    first, second = x + z <= 4, y - z >= 0

    def pairs():
        yield flag == 1, first
        p.delConstraint(old)
        yield flag == 0, second
        yield flag == 0.5, x <= 3

    with pytest.raises(korvex.ModelError, match="^Invalid indicator expression"):
        p.addIndicator(pairs())
    assert_rows(p, [(keep, "L", 7.0, {y: 1.0})])
    assert p.getIndicators() == ([-1], [0])
    assert p.addConstraint(x + y <= 1).index == 1


def test_environment_stop_inside_the_call(xyz):
    # Every problem is torn down under the open call: it ends with an error, not a crash.
    p, x, y, z, old, keep = xyz

    def rows():
        yield x + y <= 2
        while korvex.free():
            pass
        yield x <= 3

    with pytest.raises(korvex.ModelError):
        p.addConstraint(rows())
    q = korvex.problem()  # starts the environment again
    u = q.addVariable()
    assert q.addConstraint(u <= 1).index == 0 and q.attributes.rows == 1
