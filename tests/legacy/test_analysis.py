"""Deprecated analysis methods: calculations on a given solution, rays, bases and their files,
FTRAN/BTRAN, pivots, bound sensitivity and the presolve map. Each warns once with its text,
fills the caller's lists in place, and its answers are checked against NumPy (basis inverse,
A x, c - A'y), re-solves (bound ranges, loaded bases) and a Farkas certificate (dual ray)."""
import numpy as np
import pytest

import korvex as kx

IE = kx.InterfaceError
OBJ = [-1.0, -1.0, 1.0]
A = np.array([[1.0, 2.0, 1.0], [3.0, 1.0, -1.0], [1.0, 1.0, 0.0]])
RHS = [4.0, 6.0, 1.0]


def build(prob, lb=(0.0,) * 3, ub=(10.0,) * 3, rhs=RHS):
    """min -x0 - x1 + x2 with 0 <= x <= 10: r0 <= 4, r1 <= 6, r2 >= 1 (rows of A)."""
    x = [prob.addVariable(name=f"x{j}", lb=lb[j], ub=ub[j]) for j in range(3)]
    exprs = [sum(A[i, j] * x[j] for j in range(3)) for i in range(3)]
    rows = [prob.addConstraint(exprs[0] <= rhs[0], name="r0"),
            prob.addConstraint(exprs[1] <= rhs[1], name="r1"),
            prob.addConstraint(exprs[2] >= rhs[2], name="r2")]
    prob.setObjective(sum(OBJ[j] * x[j] for j in range(3)))
    return x, rows


def new_problem():
    p = kx.problem()
    p.setOutputEnabled(False)
    return p


def solved_copy(quiet, **data):
    p = new_problem()
    build(p, **data)
    quiet(p.lpoptimize)
    return p


def duals_of(quiet, p):
    d = []
    quiet(lambda: p.getlpsol(None, None, d, None))
    return np.array(d)


@pytest.fixture
def lp(prob, quiet):
    build(prob)
    quiet(prob.lpoptimize)
    return prob


def basis_matrix(lp, quiet):
    """B from the pivot order: e_i for row i (slack), the column of A for a variable."""
    order = []
    quiet(lambda: lp.getpivotorder(order))
    cols = [np.eye(3)[:, o.index] if isinstance(o, kx.constraint) else A[:, o.index]
            for o in order]
    return np.column_stack(cols)


# ---- calculations on a given solution --------------------------------------------------------

def test_calculations_agree_with_numpy(lp, warns_once, deprecated, quiet):
    x, y = [0.5, 1.0, 2.0], [-1.0, 0.5, 2.0]
    assert warns_once(lambda: lp.calcobjective(x),
                      deprecated("9.8", "use problem.calcObjective instead.")) == \
        pytest.approx(np.dot(OBJ, x))
    assert quiet(lambda: lp.calcobjn(0, x)) == pytest.approx(np.dot(OBJ, x))
    # without a solution: the current one
    current = []
    quiet(lambda: lp.getlpsol(current, None, None, None))
    assert quiet(lambda: lp.calcobjn(0)) == pytest.approx(np.dot(OBJ, current))
    slacks = ["old"] * 5
    warns_once(lambda: lp.calcslacks(x, slacks),
               deprecated("9.8", "use problem.calcSlacks instead."))
    np.testing.assert_allclose(slacks, np.array(RHS) - A @ x)
    djs = []
    warns_once(lambda: lp.calcreducedcosts(y, None, djs),
               deprecated("9.8", "use problem.calcReducedCosts instead."))
    np.testing.assert_allclose(djs, np.array(OBJ) - A.T @ y)
    # property 0: the largest row violation of x
    act = A @ x
    viol = max(act[0] - RHS[0], act[1] - RHS[1], RHS[2] - act[2], 0.0)
    assert quiet(lambda: lp.calcsolinfo(x, y, 0)) == pytest.approx(viol)


def test_calculation_old_names_warn(lp, warns_once, deprecated, old_names):
    slacks = []
    warns_once(lambda: lp.calcslacks(solution=[0.0] * 3, calculatedslacks=slacks),
               deprecated("9.8", "use problem.calcSlacks instead."), old_names)
    assert slacks == RHS


@pytest.mark.parametrize("call, text", [
    (lambda p: p.calcobjective(None), "Must provide argument solution"),
    (lambda p: p.calcreducedcosts([0.0] * 3, None, None), "Must provide arguments duals, djs"),
    (lambda p: p.calcslacks(None, []), "Must provide arguments solution, slacks"),
    (lambda p: p.calcsolinfo([0.0] * 3, None, 0), "Must provide arguments solution, duals"),
    (lambda p: p.calcslacks([0.0] * 2, []),
     "Mismatched lengths in arguments: expected 3, found 2"),
])
def test_calculation_refusals(lp, quiet, call, text):
    with pytest.raises(IE, match=f"^{text}$"):
        quiet(lambda: call(lp))


# ---- rays ------------------------------------------------------------------------------------

def test_dual_ray_is_a_farkas_certificate(prob, quiet, warns_once, deprecated):
    # x0 + x1 <= 1 and x0 + 2 x1 >= 5 cannot both hold with 0 <= x <= 10.
    x0, x1 = prob.addVariable(ub=10), prob.addVariable(ub=10)
    prob.addConstraint(x0 + x1 <= 1)
    prob.addConstraint(x0 + 2 * x1 >= 5)
    quiet(prob.lpoptimize)
    assert warns_once(prob.hasdualray, deprecated("9.8", "use problem.getDualRay instead.")) \
        is True
    assert quiet(prob.hasprimalray) is False
    y = ["stale"]
    assert warns_once(lambda: prob.getdualray(y),
                      deprecated("9.8", "use problem.getDualRay instead.")) is None
    y = np.array(y)
    a, lo, up = np.array([[1.0, 1.0], [1.0, 2.0]]), [-np.inf, 5.0], [1.0, np.inf]
    assert (y[0] <= 1e-9) and (y[1] >= -1e-9)  # only finite row limits are used
    beta = sum(y[i] * (lo[i] if y[i] > 0 else up[i]) for i in range(2) if abs(y[i]) > 1e-12)
    g = y @ a
    alpha = sum(g[j] * (10.0 if g[j] > 0 else 0.0) for j in range(2))
    assert beta > alpha + 1e-7
    # no primal ray: earlier content of the list must not pass for one
    stale = [1.0, 2.0]
    quiet(lambda: prob.getprimalray(stale))
    assert stale == []


def test_primal_ray_improves_without_end_and_getunbvec_names_its_object(prob, quiet, warns_once,
                                                                        deprecated):
    x0, x1 = prob.addVariable(), prob.addVariable()
    prob.addConstraint(x0 - x1 <= 1)
    prob.addConstraint(-x0 + x1 >= -2)
    prob.setObjective(-x0 + 0.5 * x1)
    quiet(lambda: prob.lpoptimize("p"))
    assert quiet(prob.hasprimalray) is True
    d = []
    quiet(lambda: prob.getprimalray(d))
    d = np.array(d)
    ad = np.array([[1.0, -1.0], [-1.0, 1.0]]) @ d
    assert ad[0] <= 1e-9 and ad[1] >= -1e-9 and (d >= -1e-9).all()
    assert np.dot([-1.0, 0.5], d) < -1e-9
    obj = warns_once(prob.getunbvec, deprecated("9.8", "use problem.getUnbVec instead."))
    assert isinstance(obj, kx.var) and abs(d[obj.index]) > 1e-9


def test_getunbvec_after_an_optimal_solve_refuses(lp, quiet):
    with pytest.raises(kx.SolverError, match=r"^getunbvec returns a valid object only if the "
                       r"problem is found unbounded within the primal simplex\. Call "
                       r"lpoptimize\('p'\) to use the primal simplex\.$"):
        quiet(lp.getunbvec)


@pytest.mark.parametrize("method", ["getprimalray", "getdualray"])
def test_no_ray_after_an_optimal_solve_empties_the_list(lp, quiet, method):
    stale, fresh = [1.0, 2.0, 3.0], []
    assert quiet(lambda: getattr(lp, method)(stale)) is None
    assert quiet(lambda: getattr(lp, method)(fresh)) is None
    assert stale == [] and fresh == []


def test_ray_needs_its_list(lp, quiet):
    for call in (lambda: lp.getprimalray(None), lambda: lp.getdualray(dray=None)):
        with pytest.raises(IE, match="^Must provide argument to retrieve \\(primal or dual\\) "
                                     "ray$"):
            quiet(call)


def test_crossover_from_a_barrier_point_returns_its_status(quiet, warns_once, deprecated):
    p = new_problem()
    build(p)
    p.controls.crossover = 0
    quiet(lambda: p.lpoptimize("b"))
    status = warns_once(p.crossoverlpsol, deprecated("9.8", "use problem.crossoverLpSol "
                                                             "instead."))
    assert type(status) is int
    # the basis after crossover is optimal: a re-solve needs no iteration
    quiet(p.lpoptimize)
    assert p.attributes.simplexiter == 0


# ---- bases -----------------------------------------------------------------------------------

def test_basis_round_trips_through_load_and_files(lp, quiet, warns_once, deprecated, old_names,
                                                  tmp_path):
    rows, cols = ["x"] * 7, []
    warns_once(lambda: lp.getbasis(rows, cols), deprecated("9.8", "use problem.getBasis "
                                                                  "instead."))
    assert len(rows) == 3 and len(cols) == 3
    assert sum(s == 1 for s in rows + cols) == 3
    assert quiet(lambda: lp.getbasisval(2, None)) == (rows[2], 0)
    assert quiet(lambda: lp.getbasisval(None, 1)) == (0, cols[1])
    assert quiet(lambda: lp.getbasisval(None, None)) == (0, 0)
    # A name unknown to the problem is refused, never read as "not asked".
    for row, col, text in (("nosuch", None, "^Unknown constraint: nosuch$"),
                           (None, "nosuch", "^Unknown variable: nosuch$")):
        with pytest.raises(IE, match=text):
            quiet(lambda: lp.getbasisval(row, col))
    assert warns_once(lambda: lp.getbasisval("r1", col="x2"),
                      deprecated("9.8", "will be removed in a future release."), old_names) == \
        (rows[1], cols[2])
    again_rows, again_cols = [], []
    warns_once(lambda: lp.getbasis(rstatus=again_rows, cstatus=again_cols),
               deprecated("9.8", "use problem.getBasis instead."), old_names)
    assert (again_rows, again_cols) == (rows[:3], cols)
    copy = new_problem()
    build(copy)
    warns_once(lambda: copy.loadbasis(rstatus=rows, cstatus=cols),
               deprecated("9.8", "use problem.loadBasis instead."), old_names)
    quiet(copy.lpoptimize)
    assert copy.attributes.simplexiter == 0
    path = str(tmp_path / "b.bss")
    warns_once(lambda: lp.writebasis(path), deprecated("9.8", "use problem.writeBasis "
                                                              "instead."))
    again = new_problem()
    build(again)
    warns_once(lambda: again.readbasis(path), deprecated("9.8", "use problem.readBasis "
                                                                "instead."))
    quiet(again.lpoptimize)
    assert again.attributes.simplexiter == 0


def test_getbasis_fills_only_the_lists_asked(lp, quiet):
    cols = []
    quiet(lambda: lp.getbasis(None, cols))
    assert len(cols) == 3


@pytest.mark.parametrize("call, text", [
    (lambda p: p.loadbasis([0, 0], [0, 0, 0]),
     "Mismatched lengths in arguments: expected 3, found 2"),
    (lambda p: p.loadbasis([0, 0, 0], None), "Must provide arguments rowstat, colstat"),
    (lambda p: p.loadbasis(["r0", 0, 0], [0, 0, 0]), "Value is not an integer"),
    (lambda p: p.getpivotorder(None), "Must provide argument pivotorder"),
    (lambda p: p.getpresolvemap([], None), "Must provide arguments rowmap, colmap"),
    (lambda p: p.presolverow("L", [0, 1], [1.0], 1.0, 3, [], []),
     "Mismatched lengths in arguments: expected 2, found 1"),
    (lambda p: p.presolverow("L", [0], [1.0], 1.0, 3, None, []),
     "Must provide arguments origcolind, origrowcoef, colind, rowcoef"),
])
def test_basis_refusals(lp, quiet, call, text):
    with pytest.raises(IE, match=f"^{text}$"):
        quiet(lambda: call(lp))


@pytest.mark.parametrize("name, transpose", [("btran", True), ("ftran", False)])
def test_factor_solves_agree_with_numpy(lp, quiet, warns_once, deprecated, name, transpose):
    b = basis_matrix(lp, quiet)
    rhs = np.array([1.0, -2.0, 0.5])
    vec = list(rhs)
    warns_once(lambda: getattr(lp, name)(vec),
               deprecated("9.8", f"use problem.{name[0].upper()}Tran instead."))
    want = np.linalg.solve(b.T if transpose else b, rhs)
    np.testing.assert_allclose(vec, want, atol=1e-9)


def test_btran_into_a_tuple_a_short_list_and_none(lp, quiet):
    with pytest.raises(IE, match="^Must provide argument vec$"):
        quiet(lambda: lp.ftran(None))
    with pytest.raises(IE, match="^Must provide argument vec$"):
        quiet(lambda: lp.btran(None))
    with pytest.raises(kx.ModelError, match="^Unexpected argument to conv_arr2obj$"):
        quiet(lambda: lp.btran((1.0, 0.0, 0.0)))
    with pytest.raises(IE, match="^Mismatched lengths in arguments: expected 3, found 2$"):
        quiet(lambda: lp.btran([1.0, 0.0]))


def test_basis_stability_is_the_condition_number(lp, quiet, warns_once, deprecated, old_names):
    b = basis_matrix(lp, quiet)
    value = warns_once(lambda: lp.basisstability(0, 1, ifscaled=0),
                       deprecated("9.8", "use problem.basisStability instead."), old_names)
    assert value == pytest.approx(np.linalg.norm(b, 1) * np.linalg.norm(np.linalg.inv(b), 1))


def test_pivots_give_the_basic_solution_after_the_ratio_test(lp, quiet, warns_once, deprecated):
    rows, cols = [], []
    quiet(lambda: lp.getbasis(rows, cols))
    j = next(j for j in range(3) if cols[j] != 1)  # a nonbasic column
    out, x = ["stale"] * 9, []
    objval, count = warns_once(lambda: lp.getpivots(3 + j, out, x, 1),
                               deprecated("9.8", "use problem.getPivots instead."))
    assert count >= 1 and len(out) == 1 and len(x) == 6
    slack, xc = np.array(x[:3]), np.array(x[3:])
    # x is a point of the rows (slack = rhs - A x) within the bounds, the objective is c'x, the
    # entering column moved, and the leaving candidate sits at a bound
    np.testing.assert_allclose(slack, np.array(RHS) - A @ xc, atol=1e-9)
    assert (xc >= -1e-9).all() and (xc <= 10 + 1e-9).all()
    assert objval == pytest.approx(np.dot(OBJ, xc))
    leave = out[0]
    value = xc[leave.index] if isinstance(leave, kx.var) else slack[leave.index]
    assert min(abs(value), abs(value - 10.0)) < 1e-9
    # the variable object names the same entering column; None outputs give the tuple only
    var = lp.getVariable(j)
    assert isinstance(var, kx.var)
    assert quiet(lambda: lp.getpivots(var, None, None, 0)) == (objval, count)
    assert quiet(lambda: lp.getpivots(3 + j, None, None, 0)) == (objval, count)


def test_pivot_order_names_the_basic_objects(lp, quiet, warns_once, deprecated):
    rows, cols = [], []
    quiet(lambda: lp.getbasis(rows, cols))
    order = ["stale"] * 5
    warns_once(lambda: lp.getpivotorder(order),
               deprecated("9.8", "use problem.getPivotOrder instead."))
    basic = {("r", i) for i in range(3) if rows[i] == 1} | {("x", j) for j in range(3)
                                                             if cols[j] == 1}
    assert {("r" if isinstance(o, kx.constraint) else "x", o.index) for o in order} == basic


def test_presolve_map_and_row_without_presolve(lp, quiet, warns_once, deprecated):
    rowmap, colmap = ["x"], []
    warns_once(lambda: lp.getpresolvemap(rowmap, colmap),
               deprecated("9.8", "use problem.getPresolveMap instead."))
    assert rowmap == [0, 1, 2] and colmap == [0, 1, 2]
    cols, coefs = [], ["old"]
    rhs, status = quiet(lambda: lp.presolverow("L", [0, 2, 0], [1.0, 2.0, 3.0], 4.0, 3, cols,
                                               coefs))
    assert status == 0 and rhs == 4.0
    assert dict(zip(cols, coefs)) == {0: 4.0, 2: 2.0}


# ---- bound sensitivity and dual ranges -------------------------------------------------------

def test_bound_ranges_keep_the_duals_in_re_solves(lp, quiet, warns_once, deprecated):
    lbl, lbu, ubl, ubu = [], ["old"], [], [5.0, 6.0, 7.0, 8.0]
    warns_once(lambda: lp.bndsa([0, 1, 2], lbl, lbu, ubl, ubu),
               deprecated("9.8", "use problem.bndSA instead."))
    assert all(len(v) == 3 for v in (lbl, lbu, ubl, ubu))
    y0 = duals_of(quiet, lp)
    for j in range(3):
        for key, lo, up, value in (("lb", lbl[j], lbu[j], 0.0), ("ub", ubl[j], ubu[j], 10.0)):
            for v in (value + 0.5 * (min(up, value + 4) - value),
                      value - 0.5 * (value - max(lo, value - 4))):
                bounds = {"lb": [0.0] * 3, "ub": [10.0] * 3}
                bounds[key][j] = v
                if bounds["lb"][j] > bounds["ub"][j]:
                    continue
                p = solved_copy(quiet, lb=bounds["lb"], ub=bounds["ub"])
                np.testing.assert_allclose(duals_of(quiet, p), y0, atol=1e-7)


def test_bndsa_skips_none_outputs(lp, quiet):
    lbl, ubu = [], [5.0]
    quiet(lambda: lp.bndsa([0, 1], lbl, None, None, ubu))
    assert len(lbl) == 2 and len(ubu) == 2


@pytest.mark.parametrize("args, text", [
    (([],), 'Parameter "colind" is an empty list'),
    (((0, 1),), 'Parameter "colind" of problem.bndsa must be a list'),
    (([0], (1,)), 'Parameters "lblower", "lbupper", etc. of problem.bndsa must be a None or a '
                  'list, possibly empty'),
])
def test_bndsa_refusals(lp, quiet, args, text):
    with pytest.raises(IE, match="^" + text.replace(".", r"\.") + "$"):
        quiet(lambda: lp.bndsa(*args))


def test_dual_range_estimates_fill_both_lists(lp, quiet, warns_once, deprecated, old_names):
    lo, hi = [], ["old"] * 4
    warns_once(lambda: lp.estimaterowdualranges(rowIndices=["r0", "r2"], iterationLimit=10,
                                                minDualActivity=lo, maxDualActivity=hi),
               deprecated("9.8", "use problem.estimateRowDualRanges instead."), old_names)
    assert len(lo) == 2 and len(hi) == 2
    assert all(a <= b + 1e-9 for a, b in zip(lo, hi))
    for args in (([0], 10, [], None), (None, 5, [], [])):
        with pytest.raises(IE, match="^Must provide arguments rowind, iterlim, mindual, "
                                     "maxdual$"):
            quiet(lambda: lp.estimaterowdualranges(*args))


def test_writebasis_without_a_name_uses_the_problem_name(lp, quiet, tmp_path, monkeypatch):
    # Two empty strings reach the library, which names the file after the problem (never a
    # file with an empty name); readbasis without flags reads it back.
    monkeypatch.chdir(tmp_path)
    quiet(lp.writebasis)
    assert [f.name for f in tmp_path.iterdir()] == [lp.getProbName() + ".bas"]
    copy = new_problem()
    build(copy)
    quiet(lambda: copy.readbasis(lp.getProbName() + ".bas"))
    quiet(copy.lpoptimize)
    assert copy.attributes.simplexiter == 0


def test_dual_range_estimates_are_the_neighbouring_duals_of_re_solves(lp, quiet):
    # The dual of row i is piecewise constant in its right-hand side; the estimates are the
    # smallest and largest of the current dual and those of the neighbouring pieces (an
    # infinity where moving the rhs makes the problem infeasible), found here on a grid.
    lo, hi = [], []
    quiet(lambda: lp.estimaterowdualranges([0, 1, 2], 1000, lo, hi))
    y0 = duals_of(quiet, lp)
    steps = np.linspace(-8.0, 8.0, 321)
    for i in range(3):
        pieces = []
        for t in steps:
            rhs = list(RHS)
            rhs[i] += t
            p = solved_copy(quiet, rhs=rhs)
            ok = p.attributes.lpstatus == 1
            pieces.append(duals_of(quiet, p)[i] if ok else (-1e20 if t < 0 else 1e20))
        at = int(np.argmin(np.abs(steps)))
        below = next((v for v in reversed(pieces[:at]) if abs(v - y0[i]) > 1e-9), y0[i])
        above = next((v for v in pieces[at:] if abs(v - y0[i]) > 1e-9), y0[i])
        want = [y0[i], below, above]
        assert lo[i] == pytest.approx(min(want), abs=1e-7), i
        assert hi[i] == pytest.approx(max(want), abs=1e-7), i


def test_presolve_basis_is_sized_by_the_problem_held(lp, quiet, warns_once, deprecated):
    rows, cols = [], []
    warns_once(lambda: lp.getpresolvebasis(rows, cols),
               deprecated("9.8", "use problem.getPresolveBasis instead."))
    want_rows, want_cols = [], []
    quiet(lambda: lp.getbasis(want_rows, want_cols))
    assert (rows, cols) == (want_rows, want_cols)  # no presolve is in force after the solve
    with pytest.raises(IE, match="^Mismatched lengths in arguments: expected 3, found 2$"):
        quiet(lambda: lp.loadpresolvebasis(rows, cols[:2]))
    copy = new_problem()
    build(copy)
    warns_once(lambda: copy.loadpresolvebasis(rows, cols),
               deprecated("9.8", "use problem.loadPresolveBasis instead."))
    quiet(copy.lpoptimize)
    assert copy.attributes.simplexiter == 0


def test_no_rays_after_an_optimal_solve(lp, quiet):
    assert quiet(lp.hasdualray) is False and quiet(lp.hasprimalray) is False
    ray = []
    assert quiet(lambda: lp.getdualray(ray)) is None and ray == []


def test_ray_of_a_problem_without_columns_is_none(prob, quiet):
    keep = ["keep"]
    assert quiet(lambda: prob.getprimalray(keep)) is None and keep == ["keep"]


# ---- rows and columns presolve must keep ------------------------------------------------------

def secure_text(p, path):
    p.saveAs(str(path))
    text = path.read_text()
    return text[text.index("SECUREVECS\n"):text.index("END\n")] if "SECUREVECS\n" in text \
        else ""


def test_loadsecurevecs_marks_rows_and_columns(prob, warns_once, deprecated, old_names,
                                               tmp_path):
    x, rows = build(prob)
    warning = deprecated("9.8", "use problem.loadSecureVecs instead.")
    assert warns_once(lambda: prob.loadsecurevecs([rows[2], 0], [x[1]]), warning) is None
    assert secure_text(prob, tmp_path / "a.sav") == "SECUREVECS\n R 0\n R 2\n C 1\n"
    # None is a null list with the count -1: nothing marked of that kind.
    warns_once(lambda: prob.loadsecurevecs(None, ["x2"]), warning)
    assert secure_text(prob, tmp_path / "b.sav") == "SECUREVECS\n C 2\n"
    warns_once(lambda: prob.loadsecurevecs(mrow=[1], mcol=None), warning, old_names)
    assert secure_text(prob, tmp_path / "c.sav") == "SECUREVECS\n R 1\n"


@pytest.mark.parametrize("call, error, text", [
    (lambda p: p.loadsecurevecs([0]), TypeError, "colind"),
    (lambda p: p.loadsecurevecs([0], [0.5]), kx.ModelError, "Invalid variable object 0.5"),
    (lambda p: p.loadsecurevecs([7], None), kx.SolverError, "row index 7 out of range"),
])
def test_loadsecurevecs_refusals_change_nothing(prob, quiet, tmp_path, call, error, text):
    build(prob)
    quiet(lambda: prob.loadsecurevecs([1], None))
    with pytest.raises(error, match=text):
        quiet(lambda: call(prob))
    assert secure_text(prob, tmp_path / "a.sav") == "SECUREVECS\n R 1\n"
