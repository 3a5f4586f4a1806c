"""Structural data methods of korvex.problem: loaders, rows, columns and sets added and deleted,
column types, problem and save files, names by range. The var, constraint and sos objects
always follow the library's rows, columns and sets; solutions are checked against SciPy on the
same arrays or against hand-computed optima."""
import warnings

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, linprog, milp

import korvex as kx

DELETED = {kx.var: "^Variable has been deleted from the problem$",
           kx.constraint: "^Constraint has been deleted from the problem$"}


def assert_deleted(obj):
    other = kx.problem()
    with pytest.raises(kx.ModelError, match=DELETED[type(obj)]):
        (other.delVariable if isinstance(obj, kx.var) else other.delConstraint)(obj)


def assert_in_sync(p):
    """Every list has the library's count and every object names its own position."""
    for objs, count in ((p.getVariable(), p.attributes.cols),
                        (p.getConstraint(), p.attributes.rows),
                        (p.getSOS(), p.attributes.sets)):
        assert len(objs) == count
        assert [o.index for o in objs] == list(range(count))


def by_columns(a):
    """Column-wise nonzeros of a dense matrix: (start, rowind, rowcoef)."""
    start, rowind, rowcoef = [0], [], []
    for j in range(a.shape[1]):
        rows = np.flatnonzero(a[:, j])
        rowind += rows.tolist()
        rowcoef += a[rows, j].tolist()
        start.append(len(rowind))
    return start, rowind, rowcoef


def random_mip(seed):
    """max c.x s.t. A x <= b (nonnegative A: x = 0 is feasible), 0 <= x <= u, some x integer."""
    rng = np.random.default_rng(seed)
    m, n = 4, 6
    a = np.round(rng.uniform(0, 5, (m, n))) * (rng.uniform(size=(m, n)) < 0.7)
    b = np.round(rng.uniform(5, 15, m))
    c = np.round(rng.uniform(1, 9, n))
    u = np.round(rng.uniform(2, 6, n))
    integer = rng.uniform(size=n) < 0.6
    return a, b, c, u, integer


def load_random_mip(p, seed, **extra):
    a, b, c, u, integer = random_mip(seed)
    start, rowind, rowcoef = by_columns(a)
    ents = np.flatnonzero(integer).tolist()
    p.loadMIP(f"mip{seed}", rowtype=["L"] * len(b), rhs=b, objcoef=-c, start=start,
              rowind=rowind, rowcoef=rowcoef, lb=np.zeros(len(c)), ub=u,
              coltype=["I"] * len(ents), entind=ents, **extra)
    ref = milp(-c, constraints=LinearConstraint(a, -np.inf, b), integrality=integer,
               bounds=Bounds(0, u))
    assert ref.success
    return ref


def optimum(p):
    p.optimize()
    return p.attributes.objval


# ---- Loaders -------------------------------------------------------------------------------

@pytest.mark.parametrize("seed", [0, 1, 2])
def test_load_mip_solves_like_scipy(prob, seed):
    ref = load_random_mip(prob, seed)
    assert optimum(prob) == pytest.approx(ref.fun, abs=1e-6)
    assert_in_sync(prob)


def test_load_lp_with_ranges_and_collen_solves_like_linprog(prob):
    # min c.x s.t. 1 <= x0 + x1 + x2 <= 4 (range row), x0 - x2 = 0.5, x1 + 2 x2 >= 1.
    a = np.array([[1.0, 1, 1], [1, 0, -1], [0, 1, 2]])
    c = np.array([2.0, 3, 1])
    start, rowind, rowcoef = by_columns(a)
    collen = np.diff(start).tolist()
    # Columns stored out of order with collen: column j at offsets start[j] .. + collen[j].
    order = [2, 0, 1]
    ind, val, starts = [], [], [0] * 3
    for j in order:
        starts[j] = len(ind)
        ind += rowind[start[j]:start[j + 1]]
        val += rowcoef[start[j]:start[j + 1]]
    prob.loadLP("ranged", rowtype=["R", "E", "G"], rhs=[4, 0.5, 1], rng=[3, 0, 0], objcoef=c,
                start=starts, collen=collen, rowind=ind, rowcoef=val)
    ref = linprog(c, A_ub=np.vstack([a[0], -a[0], -a[2]]), b_ub=[4, -1, -1],
                  A_eq=a[1:2], b_eq=[0.5])
    assert optimum(prob) == pytest.approx(ref.fun, abs=1e-7)
    assert prob.getSolution() == pytest.approx(ref.x, abs=1e-7)


def test_load_qp_and_qcqp_reach_the_hand_computed_optima(prob):
    # min x^2 + y^2 - 2x - 4y (Hessian 2I): x = 1, y = 2, objective -5.
    prob.loadQP("qp", objcoef=[-2, -4], lb=[-10, -10], ub=[10, 10], objqcol1=[0, 1],
                objqcol2=[0, 1], objqcoef=[2, 2])
    assert optimum(prob) == pytest.approx(-5, abs=1e-6)
    assert prob.getSolution() == pytest.approx([1, 2], abs=1e-4)
    # min -x - y s.t. x^2 + y^2 <= 2: x = y = 1.
    prob.loadQCQP("qc", rowtype=["L"], rhs=[2], objcoef=[-1, -1], lb=[-10, -10], ub=[10, 10],
                  qrowind=[0], nrowqcoefs=[2], rowqcol1=[0, 1], rowqcol2=[0, 1],
                  rowqcoef=[1, 1])
    assert optimum(prob) == pytest.approx(-2, abs=1e-6)
    assert_in_sync(prob)


def brute_force(objective, feasible):
    """Minimum over x, y integer in 0..5 and z in {0, 5} (z's cost is linear and negative, so
    an optimum takes z at a bound)."""
    points = [(x, y, z) for x in range(6) for y in range(6) for z in (0, 5)
              if feasible(x, y, z)]
    return min(objective(*pt) for pt in points)


def test_load_miqp_and_miqcqp_with_a_set(prob):
    # min x^2 + y^2 - 3.2x - 4.8y - z, x and y integer, {x, z} an SOS1 (one of them zero).
    def objective(x, y, z):
        return x * x + y * y - 3.2 * x - 4.8 * y - z

    kw = dict(objcoef=[-3.2, -4.8, -1], lb=[0, 0, 0], ub=[5, 5, 5], objqcol1=[0, 1],
              objqcol2=[0, 1], objqcoef=[2, 2], coltype=["I", "I"], entind=[0, 1],
              settype=["1"], setstart=[0, 2], setind=[0, 2], refval=[1, 2])
    prob.loadMIQP("miqp", **kw)
    assert len(prob.getSOS()) == 1
    assert optimum(prob) == pytest.approx(
        brute_force(objective, lambda x, y, z: x * z == 0), abs=1e-6)
    # With the quadratic row x^2 + y^2 + z <= 6 as well.
    prob.loadMIQCQP("miqcqp", rowtype=["L"], rhs=[6], start=[0, 0, 0, 1], rowind=[0],
                    rowcoef=[1], qrowind=[0], nrowqcoefs=[2], rowqcol1=[0, 1],
                    rowqcol2=[0, 1], rowqcoef=[1, 1], **kw)
    expected = brute_force(objective, lambda x, y, z: x * z == 0 and x * x + y * y + z <= 6)
    assert optimum(prob) == pytest.approx(expected, abs=1e-6)
    assert_in_sync(prob)


def test_loader_replaces_every_object(prob):
    old_x = prob.addVariable(name="x")
    old_c = prob.addConstraint(old_x <= 1)
    old_s = prob.addSOS([old_x], [1])
    prob.loadLP("two", objcoef=[1, 2])
    new = prob.getVariable()
    assert len(new) == 2 and new[0] is not old_x
    assert prob.getConstraint() == [] and prob.getSOS() == []
    assert_deleted(old_x)
    assert_deleted(old_c)
    with pytest.raises(kx.ModelError):
        prob.delSOS(old_s)
    assert_in_sync(prob)


def test_load_lp_without_arguments_empties_the_problem(prob):
    prob.addVariables(3)
    assert prob.loadLP() is None
    assert prob.getVariable() == [] and prob.getConstraint() == []
    assert prob.attributes.cols == prob.attributes.rows == 0


def test_load_lp_counts_come_from_the_first_given_array(prob):
    prob.loadLP(rowtype="LG", rhs=(1, 2))
    assert prob.attributes.rows == 2 and len(prob.getConstraint()) == 2
    with pytest.raises(kx.SolverError, match="'rowtype' is required"):  # two rows, no types
        prob.loadLP(rhs=[1, 2])
    assert len(prob.getConstraint()) == 2
    prob.loadLP(ub=[1, 2, 3])
    assert prob.attributes.cols == 3 and len(prob.getVariable()) == 3


@pytest.mark.parametrize("method, kwargs, text", [
    ("loadLP", dict(rowtype="LLL", rhs=[1, 2]), "'rowtype', 'rhs' and 'rng'"),
    ("loadLP", dict(rhs=[1, 2], rng=[1]), "'rowtype', 'rhs' and 'rng'"),
    ("loadLP", dict(lb=[0, 0], ub=[1]), "'objcoef', 'lb' and 'ub'"),
    ("loadQP", dict(objqcol1=[0], objqcol2=[0], objqcoef=[1, 2]),
     "'objqcol1', 'objqcol2' and 'objqcoef'"),
    ("loadQCQP", dict(qrowind=[0], nrowqcoefs=[1, 1]), "'qrowind' and 'nrowqcoefs'"),
    ("loadMIP", dict(coltype="I", entind=[0, 1]), "'coltype', 'entind' and 'limit'"),
    ("loadMIQCQP", dict(entind=[0], limit=[1, 2]), "'coltype', 'entind' and 'limit'"),
])
def test_loader_length_groups(prob, method, kwargs, text):
    x = prob.addVariable(name="x")
    with pytest.raises(kx.InterfaceError, match=f"^Arguments {text} must have the same length$"):
        getattr(prob, method)(objcoef=[1, 1], **kwargs)
    assert prob.getVariable() == [x] and x.name == "x"


def test_failed_loader_leaves_the_old_problem_usable(prob):
    x = prob.addVariable(name="x", ub=3)
    c = prob.addConstraint(2 * x <= 4, name="c")
    prob.setObjective(x, sense=kx.maximize)
    with pytest.raises(kx.SolverError):  # row index 5 of a problem with one row
        prob.loadLP(rowtype="L", rhs=[1], objcoef=[1], start=[0, 1], rowind=[5], rowcoef=[1])
    with pytest.raises(kx.SolverError):  # entity type 'X'
        prob.loadMIP(objcoef=[1], coltype="X", entind=[0])
    assert prob.getVariable() == [x] and prob.getConstraint() == [c]
    assert c.name == "c"
    assert optimum(prob) == pytest.approx(2.0)


def test_load_mip_leaves_the_set_arrays_to_the_library(prob):
    x = prob.addVariable(name="x")
    with pytest.raises(kx.SolverError, match="setstart"):  # one set, no offsets
        prob.loadMIP(objcoef=[1, 1], settype="1")
    assert prob.getVariable() == [x] and prob.getSOS() == []


def test_a_load_turns_an_unlinked_problem_into_a_linked_one(prob):
    v = unlinked_var()
    prob.addVariable(v)
    prob.loadLP(objcoef=[1, 1], ub=[1, 2])
    assert len(prob.getVariable()) == 2
    assert not any(new is v for new in prob.getVariable())
    prob.addRows("L", [2], start=[0, 2], colind=[0, 1], rowcoef=[1, 1])
    assert_in_sync(prob)


def test_loader_arguments_accept_objects_of_the_problem(prob):
    x, y = prob.addVariables(2)
    c = prob.addConstraint(x + y <= 1)
    prob.loadMIP(rowtype="L", rhs=[3], objcoef=[-1, -1], start=[0, 1, 2], rowind=[c, c],
                 rowcoef=[1, 2], ub=[5, 5], coltype="I", entind=[y])
    # min -x - y s.t. x + 2y <= 3, y integer: x = 3, y = 0.
    assert optimum(prob) == pytest.approx(-3.0)
    assert prob.getSolution() == pytest.approx([3, 0])


# ---- Rows, columns and sets -----------------------------------------------------------------

@pytest.fixture
def five(prob):
    """Seven variables x0 .. x6 and five constraints c0 .. c4: ci is xi + x(i+1) <= 10 + i."""
    xs = [prob.addVariable(name=f"x{i}", ub=20) for i in range(7)]
    cs = [prob.addConstraint(xs[i] + xs[i + 1] <= 10 + i, name=f"c{i}") for i in range(5)]
    return prob, xs, cs


def test_add_rows_makes_objects_for_the_new_rows(five):
    p, xs, cs = five
    assert p.addRows("LG", [3, 1], start=[0, 2, 3], colind=[0, xs[1], "x2"],
                     rowcoef=[1, 1, 1]) is None
    new = p.getConstraint()[5:]
    assert len(p.getConstraint()) == 7 and [c.index for c in new] == [5, 6]
    assert p.getConstraint()[:5] == cs
    p.addNames(1, ["r5", "r6"], 5, 6)
    assert [c.name for c in new] == ["r5", "r6"]
    # max x0 + x1 + x2 with the new row x0 + x1 <= 3 and c1: x1 + x2 <= 11: x1 = 0, x0 = 3,
    # x2 = 11.
    p.setObjective(xs[0] + xs[1] + xs[2], sense=kx.maximize)
    assert optimum(p) == pytest.approx(14.0)
    assert_in_sync(p)


def test_add_rows_refusals_add_nothing(five):
    p, xs, cs = five
    with pytest.raises(kx.InterfaceError,
                       match="^Arguments 'rowtype', 'rhs' and 'rng' must have the same length$"):
        p.addRows("LLL", [1, 2])
    with pytest.raises(kx.InterfaceError,
                       match="^Arguments 'colind' and 'rowcoef' must have the same length$"):
        p.addRows("L", [1], start=[0, 1], colind=[0], rowcoef=[1, 2])
    with pytest.raises(kx.SolverError):  # column 9 of seven
        p.addRows("L", [1], start=[0, 1], colind=[9], rowcoef=[1])
    assert p.getConstraint() == cs
    assert_in_sync(p)


def test_add_cols_counts_and_objects(five):
    p, xs, _ = five
    assert p.addCols() is None
    assert p.getVariable() == xs
    p.addCols(lb=[1, 2])
    assert p.attributes.cols == 9 and [v.index for v in p.getVariable()[7:]] == [7, 8]
    assert [v.lb for v in p.getVariable()[7:]] == [1, 2]
    with pytest.raises(kx.InterfaceError,
                       match="^Arguments 'objcoef', 'lb' and 'ub' must have the same length$"):
        p.addCols(lb=[0, 0], ub=[1])
    with pytest.raises(kx.SolverError):  # row 9 of five
        p.addCols(objcoef=[1], start=[0, 1], rowind=[9], rowcoef=[1])
    assert len(p.getVariable()) == 9
    assert_in_sync(p)


def test_add_cols_into_rows_solves_like_linprog(five):
    # A new column y in rows c0 and c4 with cost; max sum(x) + 3y.
    p, xs, cs = five
    p.addCols(objcoef=[0], start=[0, 2], rowind=[cs[0], 4], rowcoef=[2, 1], lb=[0], ub=[4])
    y = p.getVariable(7)
    p.setObjective(kx.Sum(xs) + 3 * y, sense=kx.maximize)
    a = np.zeros((5, 8))
    for i in range(5):
        a[i, i] = a[i, i + 1] = 1
    a[0, 7], a[4, 7] = 2, 1
    ref = linprog(-np.array([1] * 7 + [3.0]), A_ub=a, b_ub=[10, 11, 12, 13, 14],
                  bounds=[(0, 20)] * 7 + [(0, 4)])
    assert optimum(p) == pytest.approx(-ref.fun, abs=1e-7)


def test_del_cols_renumbers_the_survivors(five):
    p, xs, cs = five
    assert p.delCols([5, xs[2]]) is None
    assert p.getVariable() == [xs[0], xs[1], xs[3], xs[4], xs[6]]
    assert [v.name for v in p.getVariable()] == ["x0", "x1", "x3", "x4", "x6"]
    assert_deleted(xs[2])
    assert_deleted(xs[5])
    assert_in_sync(p)
    # The survivors still name their columns: bounds through the objects reach the library.
    xs[6].ub = 0.5
    p.setObjective(xs[6], sense=kx.maximize)
    assert optimum(p) == pytest.approx(0.5)


def test_del_rows_renumbers_the_survivors(five):
    p, xs, cs = five
    assert p.delRows([]) is None
    assert p.getConstraint() == cs
    p.delRows(["c1", 3])
    assert p.getConstraint() == [cs[0], cs[2], cs[4]]
    assert [c.name for c in p.getConstraint()] == ["c0", "c2", "c4"]
    assert_deleted(cs[1])
    assert_deleted(cs[3])
    assert_in_sync(p)


@pytest.mark.parametrize("method, arg", [("delCols", [2, 2]), ("delCols", [7]),
                                         ("delCols", [-1]), ("delRows", [0, 0]),
                                         ("delRows", [5]), ("delRows", [-1]),
                                         ("delRows", [3, 1, 3]), ("delSets", [0, 0]),
                                         ("delSets", [1]), ("delSets", [-1])])
def test_refused_deletions_change_nothing(five, method, arg):
    p, xs, cs = five
    s = p.addSOS([xs[0], xs[1]], [1, 2])
    with pytest.raises(kx.SolverError):
        getattr(p, method)(arg)
    assert p.getVariable() == xs and p.getConstraint() == cs and p.getSOS() == [s]
    assert [c.name for c in cs] == [f"c{i}" for i in range(5)]
    assert_in_sync(p)


def test_a_deleted_object_is_refused_as_an_index(five):
    p, xs, _ = five
    p.delCols([xs[0]])
    with pytest.raises(kx.InterfaceError, match="has been deleted"):
        p.delCols([xs[0]])
    assert len(p.getVariable()) == 6


def test_sets_added_and_deleted(five):
    p, xs, _ = five
    s0 = p.addSOS([xs[0], xs[1]], [1, 2])
    assert p.addSets("12", [0, 2, 5], [0, 1, xs[2], 3, 4], [1, 2, 1, 2, 3]) is None
    sets = p.getSOS()
    assert len(sets) == 3 and sets[0] is s0 and [s.index for s in sets] == [0, 1, 2]
    with pytest.raises(kx.InterfaceError,
                       match="^Arguments 'colind' and 'refval' must have the same length$"):
        p.addSets("1", [0, 2], [0, 1], [1])
    with pytest.raises(kx.SolverError):  # set type '3'
        p.addSets("3", [0, 2], [0, 1], [1, 2])
    assert p.getSOS() == sets
    p.delSets([s0, 2])
    assert p.getSOS() == [sets[1]] and sets[1].index == 0
    assert_in_sync(p)


def test_a_set_added_by_index_holds_in_the_solve(prob):
    # max x + y with x, y <= 1 in an SOS1: one of them only.
    x, y = prob.addVariable(ub=1), prob.addVariable(ub=1)
    prob.addSets("1", [0, 2], [x, y], [1, 2])
    prob.setObjective(x + y, sense=kx.maximize)
    assert optimum(prob) == pytest.approx(1.0)


def test_chg_col_type_solves_like_milp(prob):
    a, b, c, u, integer = random_mip(3)
    start, rowind, rowcoef = by_columns(a)
    prob.loadLP(rowtype="L" * len(b), rhs=b, objcoef=-c, start=start, rowind=rowind,
                rowcoef=rowcoef, ub=u)
    lp = linprog(-c, A_ub=a, b_ub=b, bounds=list(zip([0] * len(u), u)))
    assert optimum(prob) == pytest.approx(lp.fun, abs=1e-7)
    cols = np.flatnonzero(integer).tolist()
    with pytest.raises(kx.InterfaceError,
                       match="^Arguments 'colind' and 'coltype' must have the same length$"):
        prob.chgColType(cols, "I")
    prob.chgColType(cols, "I" * len(cols))
    ref = milp(-c, constraints=LinearConstraint(a, -np.inf, b), integrality=integer,
               bounds=Bounds(0, u))
    assert optimum(prob) == pytest.approx(ref.fun, abs=1e-6)


def unlinked_var():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return kx.var()


@pytest.mark.parametrize("method, args", [
    ("addRows", ("L", [1])), ("delRows", ([0],)), ("addCols", ()), ("delCols", ([0],)),
    ("addSets", ("1", [0, 1], [0], [1])), ("delSets", ([0],))])
def test_unlinked_problems_are_refused(prob, method, args):
    prob.addVariable(unlinked_var())
    with pytest.raises(kx.InterfaceError,
                       match=f"^Cannot call problem.{method} on problems with unlinked objects$"):
        getattr(prob, method)(*args)
    assert prob.attributes.cols == 1 and prob.attributes.rows == 0


def test_chg_col_type_works_with_unlinked_objects(prob):
    v = unlinked_var()
    prob.addVariable(v)
    prob.chgColType([0], "B")
    assert prob.attributes.mipents == 1


# ---- The objective transfer of a nonlinear objective ---------------------------------------

def test_deletions_keep_the_nonlinear_objective_transfer_in_step(prob):
    x = prob.addVariable(name="x", lb=-2, ub=2)
    y = prob.addVariable(name="y", lb=-2, ub=2)
    cs = [prob.addConstraint(x + y <= k, name=f"c{k}") for k in (1, 2, 3)]
    prob.setObjective(kx.exp(x) + y)       # transfer row 3, transfer column 2
    transfer_row, transfer_col = prob.getConstraint(3), prob.getVariable(2)
    with pytest.raises(kx.InterfaceError, match="^Row 3 carries the nonlinear objective"):
        prob.delRows([3])
    with pytest.raises(kx.InterfaceError, match="^Column 2 carries the nonlinear objective"):
        prob.delCols([x, 2])
    assert_in_sync(prob)
    prob.delRows([cs[0]])                  # the transfer row becomes row 2
    assert transfer_row.index == 2
    # A linear objective takes the transfer row and column away: the right ones go.
    prob.setObjective(x - y)
    assert prob.getConstraint() == cs[1:] and prob.getVariable() == [x, y]
    assert_deleted(transfer_row)
    assert_deleted(transfer_col)
    assert optimum(prob) == pytest.approx(-4.0)
    assert_in_sync(prob)


def test_rows_and_columns_added_beside_the_nonlinear_objective_transfer(prob):
    x = prob.addVariable(name="x", lb=-2, ub=2)
    y = prob.addVariable(name="y", ub=1)
    prob.setObjective(kx.exp(x) + y)       # transfer column 2, transfer row 0
    prob.addCols([0], [0, 0], [], [], [0], [5])
    z = prob.getVariable(3)
    prob.addRows("G", [1], None, [0, 2], [x, z], [1, 1])
    c = prob.getConstraint(1)
    assert (z.index, c.index) == (3, 1)
    assert prob.getRows(1, 1) == ([0, 2], [0, 3], [1.0, 1.0])
    assert_in_sync(prob)
    # min exp(x) + y with x + z >= 1, z <= 5: x = -2, y = 0, z = 3
    assert optimum(prob) == pytest.approx(np.exp(-2), abs=1e-6)
    assert prob.getSolution([x, y]) == pytest.approx([-2, 0], abs=1e-5)
    prob.setObjective(x + y)               # the transfer goes; z and c move down by one
    assert (z.index, c.index) == (2, 0) and prob.getVariable() == [x, y, z]
    assert prob.getConstraint() == [c]
    assert optimum(prob) == pytest.approx(-2.0)
    assert_in_sync(prob)


# ---- Problem files, save files and names -----------------------------------------------------

def rich_problem():
    """A named model with an integer column, a quadratic row, a formula row, a set and a
    quadratic objective."""
    p = kx.problem(name="rich")
    p.setOutputEnabled(False)
    x = p.addVariable(name="x", lb=0, ub=4)
    y = p.addVariable(name="y", lb=0, ub=4, vartype=kx.integer)
    z = p.addVariable(name="z", lb=0, ub=3)
    p.addConstraint(x + y + z <= 6, name="lin")
    p.addConstraint(x * x + y * y <= 12, name="quad")
    p.addConstraint(kx.exp(z) <= 5, name="formula")
    p.addSOS([x, z], [1, 2], name="pair")
    p.setObjective(x * x - 4 * x - 2 * y - z)
    return p


def file_text(p, path):
    p.writeProb(str(path), "x")
    return path.read_text()


def test_write_and_read_round_trip_the_whole_problem(prob, tmp_path):
    p = rich_problem()
    text = file_text(p, tmp_path / "a.mps")
    old = prob.addVariable(name="old")
    assert prob.readProb(str(tmp_path / "a.mps")) is None
    assert_deleted(old)
    assert [v.name for v in prob.getVariable()] == ["x", "y", "z"]
    assert [c.name for c in prob.getConstraint()] == ["lin", "quad", "formula"]
    assert [s.name for s in prob.getSOS()] == ["pair"]
    assert file_text(prob, tmp_path / "b.mps") == text
    assert_in_sync(prob)
    # x = sqrt(3), y = 3, z = 0 (hand-checked against x = 0, z = log 5 and x = 2, y = 2).
    assert optimum(prob) == pytest.approx(optimum(p), abs=1e-9)
    assert optimum(prob) == pytest.approx(3 - 4 * 3 ** 0.5 - 6, abs=1e-6)


def test_save_and_restore_round_trip_problem_and_controls(prob, tmp_path):
    p = rich_problem()
    p.controls.miprelstop = 0.25
    p.saveAs(str(tmp_path / "snap"))          # the extension .sav is added
    text = file_text(p, tmp_path / "a.mps")
    old = prob.addVariable(name="old")
    assert prob.restore(str(tmp_path / "snap")) is None
    assert_deleted(old)
    assert [v.name for v in prob.getVariable()] == ["x", "y", "z"]
    assert prob.controls.miprelstop == 0.25
    assert file_text(prob, tmp_path / "b.mps") == text
    assert_in_sync(prob)
    # save is the same method under its other name.
    prob.save(str(tmp_path / "again.sav"))
    assert (tmp_path / "again.sav").read_text() == (tmp_path / "snap.sav").read_text()


def test_empty_names_save_and_restore_under_the_problem_name(prob, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    prob.setProbName("snapshot")
    x = prob.addVariable(name="x", ub=3)
    prob.setObjective(-x)
    prob.saveAs("")
    assert [f.name for f in tmp_path.iterdir()] == ["snapshot.sav"]
    extra = prob.addVariable(name="extra")
    prob.restore("")
    assert_deleted(extra)
    assert [v.name for v in prob.getVariable()] == ["x"] and str(prob) == "snapshot"
    assert optimum(prob) == pytest.approx(-3.0)


def test_a_restored_linear_model_solves_like_the_original(prob, tmp_path):
    ref = load_random_mip(prob, 4)
    prob.addNames(2, [f"v{j}" for j in range(6)])
    prob.saveAs(str(tmp_path / "m.sav"))
    q = kx.problem()
    q.setOutputEnabled(False)
    q.restore(str(tmp_path / "m"))
    assert [v.name for v in q.getVariable()] == [f"v{j}" for j in range(6)]
    assert optimum(q) == pytest.approx(ref.fun, abs=1e-6)


@pytest.mark.parametrize("call", [
    lambda p, d: p.readProb(str(d / "missing.mps")),
    lambda p, d: p.readProb(str(d / "bad.mps")),
    lambda p, d: p.restore(str(d / "missing")),
    lambda p, d: p.restore(str(d / "bad")),
], ids=["read-missing", "read-bad", "restore-missing", "restore-bad"])
def test_failed_read_or_restore_leaves_the_problem_usable(five, tmp_path, call):
    p, xs, cs = five
    (tmp_path / "bad.mps").write_text("NAME bad\nROWS\n N obj\nCOLUMNS\n x nosuchrow 1\nENDATA\n")
    (tmp_path / "bad.sav").write_text("KRVN-SAVE 1\nNAME bad\nENDATA\nNOSUCHSECTION\nEND\n")
    with pytest.raises(kx.SolverError):
        call(p, tmp_path)
    assert p.getVariable() == xs and p.getConstraint() == cs
    assert xs[3].name == "x3"
    p.setObjective(xs[0], sense=kx.maximize)
    assert optimum(p) == pytest.approx(10.0)


@pytest.mark.parametrize("saved_cols", [1, 2])
def test_restore_with_unlinked_objects_keeps_them(prob, tmp_path, saved_cols):
    q = kx.problem(name="saved")
    q.setOutputEnabled(False)
    q.addVariables(saved_cols)
    q.saveAs(str(tmp_path / "saved.sav"))
    v, w = unlinked_var(), unlinked_var()
    prob.addVariable(v, w)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        prob.restore(str(tmp_path / "saved"))
    texts = [str(c.message) for c in caught if issubclass(c.category, kx.ModelWarning)]
    if saved_cols == 2:
        assert texts == []
    else:
        assert texts == ["Dimensions do not match after restoring problem. Call problem.reset() "
                         "before calling problem.restore()."]
    assert prob.getVariable() == [v, w]


@pytest.mark.parametrize("method, args, name", [
    ("readProb", (3,), "filename"), ("readProb", (None,), "filename"),
    ("readProb", ("f", 1), "flags"), ("save", (1.5,), "filename"),
    ("restore", (b"x",), "probname"), ("writeProb", ("f", 2), "flags"),
])
def test_string_arguments(prob, method, args, name):
    with pytest.raises(kx.InterfaceError,
                       match=f"^Error in argument '{name}': Value is not a string$"):
        getattr(prob, method)(*args)


def test_add_names_by_range(five):
    p, xs, cs = five
    p.addNames(1, ["a", "b", "c"], 0, 2)
    assert [c.name for c in cs] == ["a", "b", "c", "c3", "c4"]
    p.addNames(1, ["d", "e"], 3)                   # up to the last row
    assert [c.name for c in cs[3:]] == ["d", "e"]
    p.addNames(2, [f"y{i}" for i in range(7)])
    assert xs[6].name == "y6"
    with pytest.raises(kx.SolverError):            # three names for two rows
        p.addNames(1, ["f", "g", "h"], 0, 1)
    assert cs[0].name == "a"


@pytest.mark.parametrize("names, first, last", [
    (["f"], 0, 1), ([], 0, 4), (["f", "g"], 2, None), (["f", "g", "h", "i"], 1, 3)])
def test_add_names_needs_one_name_per_row_of_the_range(five, names, first, last):
    p, _, cs = five
    count = (4 if last is None else last) - first + 1
    with pytest.raises(kx.SolverError,
                       match=rf"^KRVNaddnames_witharraysizes: nnames \({len(names)}\) does not "
                             rf"match the range {first}\.\.{count + first - 1} \({count} names\)$"):
        p.addNames(1, names, first, last)
    assert [c.name for c in cs] == [f"c{i}" for i in range(5)]


@pytest.mark.parametrize("args, error, text", [
    ((9, ["a"]), kx.InterfaceError, "^Unexpected value for argument 'type': 9$"),
    ((0, ["a"]), kx.InterfaceError, "^Unexpected value for argument 'type': 0$"),
    ((9, ["a"], 0, 0), kx.SolverError, None),       # a last given: the library decides
    ((None, ["a"]), kx.InterfaceError, "^Error in argument 'type': Value is not an integer$"),
    ((1, 5), kx.InterfaceError, "^Error in argument 'names': "),
    ((1, ["a"], "x"), kx.InterfaceError, "^Error in argument 'first': "),
    ((1, ["a"], 0, 1.5), kx.InterfaceError, "^Error in argument 'last': "),
])
def test_add_names_refusals(five, args, error, text):
    p, _, cs = five
    with pytest.raises(error, match=text):
        p.addNames(*args)
    assert cs[0].name == "c0"


def test_the_methods_show_their_arguments():
    doc = kx.problem.loadMIQCQP.__doc__
    assert "Synopsis:" in doc and "refval=None" in doc
    assert kx.problem.saveAs.__doc__ == kx.problem.save.__doc__


def reload(prob, source, tmp_path, how):
    """Gives prob the problem `source` through a saved state ("restore") or a problem file
    ("readProb", MPS with its formulas)."""
    name = source.getProbName()
    if how == "restore":
        source.saveAs(str(tmp_path / (name + ".sav")))
        prob.restore(str(tmp_path / name))
    else:
        source.writeProb(str(tmp_path / (name + ".mps")), "x")
        prob.readProb(str(tmp_path / (name + ".mps")))


@pytest.mark.parametrize("how", ["restore", "readProb"])
def test_a_nonlinear_objective_read_back_is_the_objective_again(prob, tmp_path, how):
    # min sin(x) + (y - 1)^2: x = -pi/2, y = 1, objective -1.
    p = kx.problem(name="nl")
    p.setOutputEnabled(False)
    x, y = p.addVariable(name="x", lb=-2, ub=2), p.addVariable(name="y", lb=-5, ub=5)
    p.setObjective(kx.sin(x) + (y - 1) ** 2)
    reload(prob, p, tmp_path, how)
    assert optimum(prob) == pytest.approx(-1.0, abs=1e-6)
    with pytest.raises(kx.InterfaceError, match="^Row 0 carries the nonlinear objective"):
        prob.delRows([0])
    # A new objective replaces it: the transfer row and column go.
    x, y = prob.getVariable()[:2]
    prob.setObjective(x + y)
    assert prob.getConstraint() == [] and prob.getVariable() == [x, y]
    assert optimum(prob) == pytest.approx(-7.0)


@pytest.mark.parametrize("how", ["loadLP", "readProb", "restore"])
def test_a_load_drops_the_nonlinear_content_of_the_old_problem(prob, tmp_path, how):
    # The plain problem: min y, y in [2, 3]; the old one has a formula row and a nonlinear
    # objective on its column 0, which is y's column after the load.
    plain = kx.problem(name="plain")
    plain.setOutputEnabled(False)
    plain.setObjective(plain.addVariable(name="y", lb=2, ub=3))
    x = prob.addVariable(name="x", lb=-2, ub=2)
    prob.addConstraint(kx.exp(x) <= 5)
    prob.setObjective(kx.sin(x))
    if how == "loadLP":
        prob.loadLP("plain", objcoef=[1], lb=[2], ub=[3])
    else:
        reload(prob, plain, tmp_path, how)
    assert (prob.attributes.cols, prob.attributes.rows) == (1, 0)
    assert "FORMULAS" not in file_text(prob, tmp_path / "read.mps")
    assert optimum(prob) == pytest.approx(2.0)
    y = prob.getVariable(0)
    prob.setObjective(-y)                  # no transfer row is left to remove
    assert optimum(prob) == pytest.approx(-3.0) and prob.attributes.cols == 1


def test_deleting_the_last_formula_row_leaves_a_linear_problem(prob):
    # max x, x <= 3, exp(x) <= 5, x <= 2: log 5 with the formula row, 2 without it.
    x = prob.addVariable(ub=3)
    formula = prob.addConstraint(kx.exp(x) <= 5)
    prob.addConstraint(x <= 2)
    prob.setObjective(x, sense=kx.maximize)
    assert optimum(prob) == pytest.approx(np.log(5), abs=1e-6)
    prob.delRows([formula])
    assert optimum(prob) == pytest.approx(2.0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert prob.getProbStatusString() == "lp_optimal"


def test_save_and_restore_default_to_the_problem_name(monkeypatch, tmp_path):
    monkeypatch.chdir(tmp_path)
    p = kx.problem(name="byname")
    p.setOutputEnabled(False)
    x = p.addVariable(name="x", ub=2)
    p.setObjective(x, sense=kx.maximize)
    p.save()
    p.writeProb(None, None)
    assert (tmp_path / "byname.sav").exists() and (tmp_path / "byname.mps").exists()
    p.addVariable(name="extra")
    p.restore()
    assert [v.name for v in p.getVariable()] == ["x"]
    assert optimum(p) == pytest.approx(2.0)


@pytest.mark.parametrize("index_type", [np.int16, np.int32, np.int64])
@pytest.mark.parametrize("value_type", [np.float32, np.float64, np.int64])
def test_rows_from_numpy_arrays_are_the_rows_from_lists(prob, index_type, value_type):
    """addRows given NumPy arrays of any signed integer and float types adds the rows that
    the same numbers in lists add (truth: the dense matrix written by hand)."""
    prob.addVariables(4)
    start, colind, coef = [0, 2, 3], [3, 0, 1, 0, 2, 3], [1.5, -2, 4, 0.25, 8, -1]
    prob.addRows(np.array(["L", "G", "E"]), np.array([1.0, 2.0, 3.0]), None,
                 np.array(start, dtype=index_type), np.array(colind, dtype=index_type),
                 np.array(coef).astype(value_type))
    got_start, got_index, got_coef = prob.getRows()
    dense = np.zeros((3, 4))
    bounds = list(got_start) + [len(got_coef)]
    for r in range(3):
        dense[r, got_index[bounds[r]:bounds[r + 1]]] = got_coef[bounds[r]:bounds[r + 1]]
    want = np.array([[-2, 0, 0, 1.5], [0, 4, 0, 0], [0.25, 0, 8, -1]])
    assert dense.tolist() == want.astype(value_type).astype(float).tolist()
    assert prob.getRowType() == ["L", "G", "E"]


def test_array_index_out_of_range_is_refused_as_in_a_list(prob):
    prob.addVariables(2)
    texts = []
    for colind in ([0, 2**31], np.array([0, 2**31], dtype=np.int64),
                   np.array([0, -2], dtype=np.int8)):
        with pytest.raises(kx.InterfaceError) as info:
            prob.addRows("L", [1], start=[0], colind=colind, rowcoef=[1, 1])
        texts.append(str(info.value))
    assert texts == ["Error in element 1 of argument 'colind': Invalid variable index"] * 3
    assert prob.attributes.rows == 0
