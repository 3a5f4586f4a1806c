"""Deprecated model-change methods that do their own work: each warns once with its text,
accepts its old keyword names, changes what the library reads back (or solves to the
hand-computed optimum), and a refused call changes nothing."""
import ctypes
import warnings

import numpy as np
import pytest

import korvex as kx

IE = kx.InterfaceError


def quiet(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return call()


def read_double(library_handle, p, function, *indices):
    lib, handle = library_handle(p)
    value = ctypes.c_double(-99.0)
    assert getattr(lib, function)(handle, *indices, ctypes.byref(value)) == 0
    return value.value


def indicators(library_handle, p):
    lib, handle = library_handle(p)
    n = p.attributes.rows
    cols, comps = (ctypes.c_int * n)(), (ctypes.c_int * n)()
    assert lib.KRVNgetindicators(handle, cols, comps, 0, n - 1) == 0
    return list(cols), list(comps)


@pytest.mark.parametrize("call, old", [
    (lambda p: p.chgobj([0, "z"], [2.0, -3.0]), False),
    (lambda p: p.chgobj(mindex=[0, 2], obj=[2.0, -3.0]), True),
    (lambda p: p.chgobj(np.array([0, 2]), iter([2.0, -3.0])), False),
])
def test_chgobj(model, warns_once, deprecated, old_names, call, old):
    p, _, _ = model
    texts = [deprecated("9.8", "use problem.chgObj instead.")] + ([old_names] if old else [])
    warns_once(lambda: call(p), *texts)
    assert p.getObj() == [2.0, 0.0, -3.0]


def test_chgobj_and_sense_solve_to_the_hand_optimum(model):
    p, (x, y, z), _ = model
    # max x + y  s.t. x + 2y <= 4, x - z >= -1, z <= 1, x <= 5: x = 4, y = 0 gives 4 (each
    # unit of y costs two units of x).
    quiet(lambda: p.chgbounds([z], ["U"], [1.0]))
    quiet(lambda: p.chgobj([x, y], [1.0, 1.0]))
    quiet(lambda: p.chgobjsense(0))  # every value but 1 maximises
    assert p.attributes.objsense == -1
    p.lpOptimize()
    assert p.attributes.objval == pytest.approx(4.0)
    quiet(lambda: p.chgobjsense(sense=1))
    assert p.attributes.objsense == 1
    p.lpOptimize()
    assert p.attributes.objval == pytest.approx(0.0)


def test_chgrhs_range_and_row_type(model):
    p, _, (c1, c2) = model
    quiet(lambda: p.chgrowtype([c2], ["R"]))
    quiet(lambda: p.chgrhs(["c1", c2], [6.0, 2.0]))
    quiet(lambda: p.chgrhsrange(mindex=[1], rng=[3.0]))
    assert p.getRHS() == [6.0, 2.0] and p.getRowType() == ["L", "R"]
    assert p.getRHSRange(1, 1) == [3.0]


def test_chgcoltype_and_glblimit_solve_to_the_hand_optimum(prob):
    # min x  s.t. x >= 1, x semi-continuous in {0} u [limit, 10]: x = limit.
    x = prob.addVariable(ub=10)
    prob.addConstraint(x >= 1)
    prob.setObjective(x)
    quiet(lambda: prob.chgcoltype(mindex=[x], qctype=["S"]))
    quiet(lambda: prob.chgglblimit([0], [2.5]))
    assert prob.getColType() == ["S"]
    prob.mipOptimize()
    assert prob.getSolution(x) == pytest.approx(2.5)
    quiet(lambda: prob.chgglblimit(mindex=[x], dlimit=[4.0]))
    prob.mipOptimize()
    assert prob.getSolution(x) == pytest.approx(4.0)


def test_quadratic_coefficients(model, library_handle):
    p, (x, y, z), (c1, c2) = model
    quiet(lambda: p.chgqobj(x, "y", 1.5))
    quiet(lambda: p.chgmqobj(mqcol1=[0, 2], mqcol2=[0, 2], dval=[4.0, 6.0]))
    quiet(lambda: p.chgqrowcoeff(irow="c1", icol=y, jcol=y, dval=2.0))
    assert read_double(library_handle, p, "KRVNgetqobj", 0, 1) == 1.5
    assert read_double(library_handle, p, "KRVNgetqobj", 2, 2) == 6.0
    assert read_double(library_handle, p, "KRVNgetqrowcoeff", 0, 1, 1) == 2.0
    quiet(lambda: p.delqmatrix("c1"))
    assert read_double(library_handle, p, "KRVNgetqrowcoeff", 0, 1, 1) == 0.0
    for bad, error in [("nosuch", IE), (2 ** 31, OverflowError), (x, kx.ModelError)]:
        with pytest.raises(error):
            quiet(lambda: p.delqmatrix(bad))
    assert read_double(library_handle, p, "KRVNgetqobj", 2, 2) == 6.0
    quiet(lambda: p.delqmatrix(-1))
    assert read_double(library_handle, p, "KRVNgetqobj", 2, 2) == 0.0


def test_addnames(model):
    p, _, _ = model
    quiet(lambda: p.addnames(2, ["a", "b", "c", "extra"], 0, 2))
    assert p.getNameList(2, 0, 2) == ["a", "b", "c"]
    quiet(lambda: p.addnames(1, iter(["r", "s", "t"]), 0, 1))
    assert p.getNameList(1, 0, 1) == ["r", "s"]
    with pytest.raises(IE, match="^Invalid name range: 2-1$"):
        quiet(lambda: p.addnames(2, ["q"], 2, 1))
    with pytest.raises(IE, match="^Expected 2 strings but found 1$"):
        quiet(lambda: p.addnames(2, ["q"], 0, 1))
    with pytest.raises(IE, match="^Invalid sequence of strings$"):
        quiet(lambda: p.addnames(2, None, 0, 1))
    assert p.getNameList(2, 0, 2) == ["a", "b", "c"]


@pytest.mark.parametrize("names", ['["q", "r"]', '("q", "r")', 'iter(["q", "r"])'])
def test_addnames_over_a_huge_range_counts_the_names(run_python, names):
    """A range of two billion names is refused for the two names given, without first
    reserving room for all of them (18 GB, beyond the 4 GiB the process may map)."""
    done = run_python("-c", f"""
import resource, warnings
import korvex as kx
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
warnings.simplefilter("ignore", kx.DeprecationWarning)
p = kx.problem()
p.addVariables(3, name="x")
try:
    p.addnames(2, {names}, 0, 2_000_000_000)
except kx.InterfaceError as e:
    print(e)
print(p.getNameList(2, 0, 2))
""")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["Expected 2000000001 strings but found 2",
                                        "['x(0)', 'x(1)', 'x(2)']"]


def test_indicators(model, library_handle):
    p, (x, y, z), (c1, c2) = model
    with pytest.raises(IE, match="^No rows in problem, cannot use delindicators\\(\\)$"):
        quiet(lambda: kx.problem().delindicators())
    quiet(lambda: p.chgcoltype([z], ["B"]))
    quiet(lambda: p.setindicators(mrows=[c1, "c2"], inds=[z, 2], comps=[1, -1]))
    assert indicators(library_handle, p) == ([2, 2], [1, -1])
    with pytest.raises(IE, match="^Arguments first and last must be such that first <= last "
                                 "and must be within the range of rows$"):
        quiet(lambda: p.delindicators(1, 0))
    with pytest.raises(IE, match="^Must provide arguments rowind, colind, complement$"):
        quiet(lambda: p.setindicators(None, None, None))
    quiet(lambda: p.delindicators(start=1, end=1))
    assert indicators(library_handle, p) == ([2, -1], [1, 0])
    quiet(lambda: p.delindicators())
    assert indicators(library_handle, p) == ([-1, -1], [0, 0])


def test_multiple_objectives(model, library_handle):
    p, _, _ = model
    quiet(lambda: p.addobj([0], [1.0]))
    quiet(lambda: p.chgobjn(1, [1, 2], [5.0, 6.0]))
    lib, handle = library_handle(p)
    values = (ctypes.c_double * 3)()
    assert lib.KRVNgetobjn(handle, 1, values, 0, 2) == 0
    assert list(values) == [1.0, 5.0, 6.0]
    quiet(lambda: p.delobj(1))
    assert p.attributes.objectives == 1


@pytest.mark.parametrize("method", ["delgencons", "delpwlcons", "loaddelayedrows",
                                    "loadmodelcuts"])
def test_index_lists_are_required(model, method):
    p, _, _ = model
    with pytest.raises(IE, match="^Must provide argument "):
        quiet(lambda: getattr(p, method)(None))


def test_delayed_rows_and_model_cuts_refuse_bad_rows(model):
    p, _, (c1, _) = model
    quiet(lambda: p.loaddelayedrows([c1]))
    quiet(lambda: p.loadmodelcuts(mrows=["c2"]))
    with pytest.raises(kx.SolverError):
        quiet(lambda: p.loadmodelcuts([5]))


def test_fixmipentities_fixes_the_integer_solution(prob):
    x = prob.addVariable(vartype=kx.integer, ub=10)
    y = prob.addVariable(ub=10)
    prob.addConstraint(2 * x + y <= 7.5)
    prob.setObjective(-x - y)
    prob.mipOptimize()
    # 2x + y <= 7.5 with y <= 10: x = 0, y = 7.5 is optimal (x costs y two units each).
    assert prob.getSolution(x) == pytest.approx(0.0)
    quiet(lambda: prob.fixmipentities(0))
    assert prob.getLB(0, 0) == prob.getUB(0, 0) == [0.0]


@pytest.fixture
def nonlinear(prob):
    """min exp(x) + y, x in [-2, 2], y in [0, 1]: its objective goes through a transfer
    column and row."""
    x = prob.addVariable(lb=-2, ub=2)
    y = prob.addVariable(ub=1)
    prob.setObjective(kx.exp(x) + y)
    return prob, x, y


def test_objective_sense_of_a_nonlinear_problem(nonlinear):
    p, x, y = nonlinear
    quiet(lambda: p.chgobjsense(-1))
    assert p.controls.knlp_objsense == -1.0
    p.optimize()
    assert p.attributes.objval == pytest.approx(np.exp(2) + 1)
    quiet(lambda: p.chgobjsense(kx.minimize))
    assert p.controls.knlp_objsense == 1.0
    p.optimize()
    assert p.getSolution([x, y]) == pytest.approx([-2.0, 0.0])
    assert p.attributes.objval == pytest.approx(np.exp(-2))


def test_multiple_objectives_refuse_a_nonlinear_objective(nonlinear):
    p, x, y = nonlinear
    for call in [lambda: p.chgobjn(1, [0], [1.0]), lambda: p.addobj([0], [1.0])]:
        with pytest.raises(kx.ModelError, match="^Quadratic and nonlinear objectives are not "
                                                "supported in multi-objective problems$"):
            quiet(call)
    assert p.attributes.objectives == 1


def test_delobj_zero_removes_the_transfer_column_and_row(nonlinear):
    p, x, y = nonlinear
    assert (p.attributes.cols, p.attributes.rows) == (3, 1)
    quiet(lambda: p.delobj(0))
    assert (p.attributes.cols, p.attributes.rows) == (2, 0)
    assert p.getObj() == [0.0, 0.0]
