"""The old-style whole-problem load: each combination of components reaches the library as the
same problem the camelCase loaders build (compared by solving both and by reading back), with
old keyword names, and refusals leave the problem as it was."""
import warnings

import numpy as np
import pytest
from scipy.optimize import linprog

import korvex as kx

IE = kx.InterfaceError


def quiet(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return call()


# max x + y  s.t.  x + 2y <= 4,  3x + y <= 6,  0 <= x, y <= 10  (as a minimisation of -x - y)
LP = dict(rowtype=["L", "L"], rhs=[4.0, 6.0], rng=None, objcoef=[-1.0, -1.0],
          start=[0, 2, 4], collen=None, rowind=[0, 1, 0, 1], rowcoef=[1.0, 3.0, 2.0, 1.0],
          lb=[0.0, 0.0], ub=[10.0, 10.0])


def test_lp_solves_like_linprog(prob, warns_once, deprecated):
    warns_once(lambda: prob.loadproblem("lp", **LP, colnames=["x", "y"], rownames=["a", "b"]),
               deprecated("9.8", "use problem.loadLP and related functions instead."))
    truth = linprog([-1, -1], A_ub=[[1, 2], [3, 1]], b_ub=[4, 6], bounds=[(0, 10)] * 2)
    prob.lpOptimize()
    assert prob.attributes.objval == pytest.approx(truth.fun)
    assert prob.getSolution() == pytest.approx(list(truth.x))
    assert [str(v) for v in prob.getVariable()] == ["x", "y"]
    assert [str(c) for c in prob.getConstraint()] == ["a", "b"]
    assert str(prob) == "lp"


def test_old_names_and_collen(prob, warns_once, deprecated, old_names):
    warns_once(lambda: prob.loadproblem(probname="old", qrtypes=["L", "L"], rhs=[4, 6],
                                        range=None, obj=[-1, -1], mstart=[0, 2], mnel=[2, 2],
                                        mrwind=[0, 1, 0, 1], dmatval=[1, 3, 2, 1],
                                        dlb=[0, 0], dub=[10, 10]),
               deprecated("9.8", "use problem.loadLP and related functions instead."),
               old_names)
    assert prob.getCoef(1, 0) == 3.0 and prob.getCoef(0, 1) == 2.0


def test_twin_of_loadmiqp(prob):
    quiet(lambda: prob.loadproblem("q", **LP, objqcol1=[0, 1], objqcol2=[0, 1],
                                   objqcoef=[2.0, 1.0], coltype=["I"], entind=[1]))
    twin = kx.problem()
    twin.setOutputEnabled(False)
    twin.loadMIQP("q", **{k: v for k, v in LP.items()}, objqcol1=[0, 1], objqcol2=[0, 1],
                  objqcoef=[2.0, 1.0], coltype=["I"], entind=[1])
    prob.mipOptimize()
    twin.mipOptimize()
    assert prob.getColType() == twin.getColType() == ["C", "I"]
    assert prob.attributes.objval == pytest.approx(twin.attributes.objval)
    assert prob.getSolution() == pytest.approx(twin.getSolution())


def test_sets_and_quadratic_rows(prob):
    # min -x - y  s.t. x^2 + y^2 <= 2 (quadratic row 0 with rhs 2), SOS1 on x, y.
    quiet(lambda: prob.loadproblem(
        "qc", ["L"], [2.0], None, [-1.0, -1.0], [0, 0, 0], None, [], [], [0.0, 0.0],
        [10.0, 10.0], qrowind=[0], nrowqcoefs=[2], rowqcol1=[0, 1], rowqcol2=[0, 1],
        rowqcoef=[1.0, 1.0], settype=["1"], setstart=[0, 2], setind=[0, 1],
        refval=[1.0, 2.0]))
    assert prob.attributes.sets == 1 and len(prob.getSOS()) == 1
    prob.mipOptimize()
    assert prob.attributes.objval == pytest.approx(-np.sqrt(2), abs=1e-4)


@pytest.mark.parametrize("kwargs, text", [
    (dict(objqcol1=[0]), "^Incomplete list of arguments specified for the quadratic "
                         "objective component$"),
    (dict(qrowind=[0]), "^Incomplete list of arguments specified for the quadratic rows "
                        "component$"),
    (dict(limit=[1.0]), "^Incomplete list of arguments specified for the global entities$"),
    (dict(settype=["1"]), "^Incomplete list of arguments specified for the SOS$"),
    (dict(start=[0, 2]), "^The mstart array must contain an element for every column plus "
                         "one more element$"),
    (dict(start=[0], collen=[2, 2]), "^The mstart array must contain an element for every "
                                     "column$"),
    (dict(start=[0, 2, -3]), "^Invalid start array$"),
    (dict(rowind=[0, 1, 0]), "^Mismatched lengths in arguments: expected 4, found 3$"),
    # Offsets below 0 or running backwards, and columns reaching past the elements.
    (dict(start=[0, 5, 4]), "^Invalid start array$"),
    (dict(start=[-1, 0, 4]), "^Invalid start array$"),
    (dict(start=[0, 5], collen=[2, -1]), "^Invalid start array$"),
    (dict(start=[3, 2], collen=[2, 2]), "^Invalid start array$"),
    (dict(start=[0, 1], collen=[4, 1], rowind=[0, 1], rowcoef=[1.0, 1.0]),
     "^Invalid start array$"),
    # Bad name lists are found before the present model is replaced.
    (dict(rownames=["only"]), "^Expected 2 strings but found 1$"),
    (dict(colnames=["x"]), "^Expected 2 strings but found 1$"),
    (dict(colnames=["x", "y", "w"]), "^Expected 2 strings but found 3$"),
])
def test_refusals(model, kwargs, text):
    p, _, _ = model
    with pytest.raises(IE, match=text):
        quiet(lambda: p.loadproblem("bad", **{**LP, **kwargs}))
    assert (p.attributes.rows, p.attributes.cols) == (2, 3)
    assert [v.index for v in p.getVariable()] == [0, 1, 2]
    assert [v.name for v in p.getVariable()] == ["x", "y", "z"]


def test_name_items_that_are_no_text_leave_the_model(model):
    p, _, _ = model
    with pytest.raises(TypeError):
        quiet(lambda: p.loadproblem("bad", **LP, colnames=["a", 3]))
    assert p.getNameList(2, 0, 2) == ["x", "y", "z"] and p.attributes.rows == 2


@pytest.mark.parametrize("unlinked", [False, True])
@pytest.mark.parametrize("entind", [[2], [-1]])
def test_entity_columns_outside_the_problem_are_refused(prob, entind, unlinked):
    with pytest.raises(kx.SolverError, match="entity column index"):
        quiet(lambda: prob.loadproblem("bad", **LP, coltype=["I"], entind=entind,
                                       unlinked=unlinked))
    assert prob.attributes.mipents == 0


def test_sets_with_offsets_running_backwards_are_refused(model):
    p, _, _ = model
    with pytest.raises(IE, match="^Invalid start array$"):
        quiet(lambda: p.loadproblem("bad", **LP, settype=["1", "1"], setstart=[0, 2, 1],
                                    setind=[0], refval=[1.0]))
    assert (p.attributes.rows, p.attributes.cols) == (2, 3)


def test_old_objects_are_detached(model):
    p, (x, y, z), _ = model
    quiet(lambda: p.loadproblem("new", **LP))
    with pytest.raises(kx.ModelError, match="deleted"):
        quiet(lambda: p.chgbounds([x], ["U"], [1.0]))
    assert len(p.getVariable()) == 2


def test_unlinked_load(prob, warns_once, deprecated):
    warns_once(lambda: prob.loadproblem("u", **LP, colnames=["x", "y"], unlinked=True),
               deprecated("9.8", "use problem.loadLP and related functions instead."),
               deprecated("9.5", "unlinked variables and constraints are deprecated"))
    x, y = prob.getVariable()
    assert (x.name, y.name) == ("x", "y")
    # The problem now holds unlinked objects: the old methods no longer warn.
    warns_once(lambda: prob.chgbounds([x], ["U"], [1.0]))
    prob.lpOptimize()
    assert prob.getSolution([x, y]) == pytest.approx([1.0, 1.5])
    with pytest.raises(kx.ModelError, match="^The unlinked argument must be a Boolean value$"):
        quiet(lambda: prob.loadproblem("u", **LP, unlinked=1))
    # Later additions follow the problem's mode.
    quiet(lambda: prob.addcols([1.0], [0, 0], [], [], [0.0], [1.0], names=["w"]))
    assert prob.getVariable()[2].name == "w" and prob.getVariable()[2].index is None
