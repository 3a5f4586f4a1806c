"""Deprecated model-building methods that hand their work to the old-style implementations:
each warns once, parses old names, and changes the problem as the library reads it back."""
import ctypes
import warnings

import pytest

import korvex as kx

IE = kx.InterfaceError


def quiet(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return call()


def qrow_coef(library_handle, p, row, c1, c2):
    lib, handle = library_handle(p)
    value = ctypes.c_double(-99.0)
    assert lib.KRVNgetqrowcoeff(handle, row, c1, c2, ctypes.byref(value)) == 0
    return value.value


def objective_n(library_handle, p, index, ncols):
    lib, handle = library_handle(p)
    values = (ctypes.c_double * ncols)()
    assert lib.KRVNgetobjn(handle, index, values, 0, ncols - 1) == 0
    return list(values)


def test_chgmcoef_with_current_and_old_names(model, warns_once, deprecated, old_names):
    p, (x, y, z), (c1, c2) = model
    text = deprecated("9.8", "use problem.chgMCoef instead.")
    warns_once(lambda: p.chgmcoef([0, "c2"], [x, "z"], [5, 6]), text)
    assert (p.getCoef(0, 0), p.getCoef(1, 2)) == (5.0, 6.0)
    warns_once(lambda: p.chgmcoef(mrow=[c1], mcol=[y], dval=[-1.5]), text, old_names)
    assert p.getCoef(0, 1) == -1.5


@pytest.mark.parametrize("call", [
    lambda p: p.chgmcoef([0], [0], None),
    lambda p: p.chgmcoef(rowind=[0], colind=[0], coefs=[1.0]),
    lambda p: p.chgmcoef([0], [0]),
])
def test_chgmcoef_missing_arguments_replace_parse_errors(model, call):
    p, _, _ = model
    with pytest.raises(IE, match="^Must provide arguments rowind, colind, rowcoef$"):
        quiet(lambda: call(p))
    assert p.getCoef(0, 0) == 1.0


def test_chgmcoef_failure_changes_nothing(model):
    p, _, _ = model
    with pytest.raises(IE, match="^Mismatched lengths in arguments: expected 2, found 1$"):
        quiet(lambda: p.chgmcoef([0, 1], [0, 2], [9.0]))
    with pytest.raises(kx.SolverError):
        quiet(lambda: p.chgmcoef([0, 7], [0, 0], [9.0, 9.0]))
    assert p.getCoef(0, 0) == 1.0 and p.getCoef(1, 0) == 1.0


def test_addqmatrix_by_name_and_object(model, library_handle, warns_once, deprecated,
                                       old_names):
    p, (x, y, z), (c1, c2) = model
    text = deprecated("9.8", "use problem.addQMatrix instead.")
    warns_once(lambda: p.addqmatrix("c1", [x, 1], ["y", 1], [2.0, 3.0]), text)
    # The library keeps the upper triangle; an off-diagonal term of the matrix counts twice.
    assert qrow_coef(library_handle, p, 0, 0, 1) == 2.0
    assert qrow_coef(library_handle, p, 0, 1, 1) == 3.0
    warns_once(lambda: p.addqmatrix(irow=c2, mqc1=[2], mqc2=[2], dqe=[4.0]), text, old_names)
    assert qrow_coef(library_handle, p, 1, 2, 2) == 4.0


def test_addqmatrix_missing_arrays_win_over_a_bad_row(model, library_handle):
    p, _, _ = model
    with pytest.raises(IE, match="^Must provide arguments rowqcol1, rowqcol2, rowqcoef$"):
        quiet(lambda: p.addqmatrix("nosuch", [0], [0], None))
    with pytest.raises(IE, match="^Unknown constraint: nosuch$"):
        quiet(lambda: p.addqmatrix("nosuch", [0], [0], [1.0]))
    assert qrow_coef(library_handle, p, 0, 0, 0) == 0.0


def test_addobj_defaults_and_values(model, library_handle, warns_once, deprecated):
    p, (x, y, z), _ = model
    warns_once(lambda: p.addobj([x, "z"], [1.5, -2.0]),
               deprecated("9.8", "use problem.addObj instead."))
    assert p.attributes.objectives == 2
    assert objective_n(library_handle, p, 1, 3) == [1.5, 0.0, -2.0]


def test_addobj_refusals_add_nothing(model):
    p, _, _ = model
    with pytest.raises(IE, match="^Mismatched lengths in arguments: expected 1, found 2$"):
        quiet(lambda: p.addobj([0], [1.0, 2.0]))
    with pytest.raises(TypeError):
        quiet(lambda: p.addobj([0], [1.0], weight="heavy"))
    assert p.attributes.objectives == 1


def test_addcols_names_types_and_objects(model, warns_once, deprecated, old_names):
    p, _, (c1, c2) = model
    warns_once(lambda: p.addcols([1.0, 2.0], [0, 1, 3], [c1, "c1", 1], [3.0, 4.0, 5.0],
                                 [0.0, 1.0], [10.0, 20.0], names=["u", "v"], types=["I", "C"]),
               deprecated("9.8", "use problem.addCols instead."))
    u, v = p.getVariable()[3:]
    assert (u.index, v.index, p.getNameList(2, 3, 4)) == (3, 4, ["u", "v"])
    assert p.getColType(3, 4) == ["I", "C"] and p.getObj(3, 4) == [1.0, 2.0]
    assert (p.getCoef(0, 3), p.getCoef(0, 4), p.getCoef(1, 4)) == (3.0, 4.0, 5.0)
    warns_once(lambda: p.addcols(objx=[0.5], mstart=[0, 0], mrwind=[], dmatval=[], bdl=[0.0],
                                 bdu=[1.0]),
               deprecated("9.8", "use problem.addCols instead."), old_names)
    assert p.attributes.cols == 6 and len(p.getVariable()) == 6


@pytest.mark.parametrize("kwargs, error, text", [
    (dict(lb=None), IE, "^Must provide arguments objcoef, start, rowind, rowcoef, lb, ub$"),
    (dict(lb=None, ub=[1.0, 2.0, 3.0]), IE, "^Must provide arguments objcoef, start, "),
    (dict(names=("a",)), kx.ModelError, "^Incorrect length of variable name list$"),
    (dict(types=["I", "C"]), IE, "^Mismatched lengths in arguments: expected 1, found 2$"),
    (dict(types=("I",)), kx.ModelError, "^Incorrect length of variable type list$"),
    (dict(types=["X"]), kx.SolverError, "column type"),
    # A name that cannot be given removes the new column again.
    (dict(names=[5]), TypeError, "bad argument type"),
    (dict(unlinked=1), kx.ModelError, "^The unlinked argument must be a Boolean value$"),
    # The offsets must run forwards from 0 and end at the number of row indices.
    (dict(start=[0, 2]), IE, "^Invalid start array$"),
    (dict(start=[0, 0]), IE, "^Invalid start array$"),
    (dict(start=[-1, 1]), IE, "^Invalid start array$"),
    (dict(objcoef=[1.0, 1.0], start=[1, 0, 1], lb=[0.0, 0.0], ub=[1.0, 1.0]), IE,
     "^Invalid start array$"),
    (dict(unlinked=True), kx.ModelError, "^Argument unlinked=True not permitted: the "
                                         "problem already contains linked objects$"),
])
def test_addcols_refusals_add_nothing(model, kwargs, error, text):
    p, _, _ = model
    base = dict(objcoef=[1.0], start=[0, 1], rowind=[0], rowcoef=[2.0], lb=[0.0], ub=[1.0])
    with pytest.raises(error, match=text):
        quiet(lambda: p.addcols(**{**base, **kwargs}))
    assert p.attributes.cols == 3 and len(p.getVariable()) == 3
    assert [v.index for v in p.getVariable()] == [0, 1, 2]


def test_addrows_and_names_from_a_generator(model, warns_once, deprecated):
    p, (x, y, z), _ = model
    warns_once(lambda: p.addrows(["L", "R"], [5.0, 6.0], [0, 2, 3], [x, "z", 1],
                                 [1.0, 2.0, 3.0], range=[0.0, 4.0],
                                 names=(n for n in ["r3", "r4"])),
               deprecated("9.8", "use problem.addRows instead."))
    r3, r4 = p.getConstraint()[2:]
    assert (r3.index, r4.index, p.getNameList(1, 2, 3)) == (2, 3, ["r3", "r4"])
    assert p.getRowType(2, 3) == ["L", "R"] and p.getRHSRange(3, 3) == [4.0]
    assert (p.getCoef(2, 0), p.getCoef(2, 2), p.getCoef(3, 1)) == (1.0, 2.0, 3.0)


@pytest.mark.parametrize("kwargs, text", [
    (dict(names=iter(["only"])), "^Expected 2 strings but found 1$"),
    (dict(colind=[0, 1, 2]), "^Mismatched lengths in arguments: expected 2, found 3$"),
    (dict(start=[0, -1, -1]), "^Invalid start array$"),
    (dict(start=[1, 0, 2]), "^Invalid start array$"),
    (dict(start=[0, 2, 1], colind=[0]), "^Invalid start array$"),
    (dict(start=[-1, 0, 2]), "^Invalid start array$"),
    (dict(rhs=None), "^Must provide arguments rowtype, rhs, start, colind, rowcoef$"),
    (dict(nonsense=1), "^Must provide arguments rowtype, rhs, start, colind, rowcoef$"),
])
def test_addrows_refusals_add_nothing(model, kwargs, text):
    p, _, _ = model
    base = dict(rowtype=["L", "G"], rhs=[1.0, 2.0], start=[0, 1, 2], colind=[0, 1],
                rowcoef=[1.0, 1.0])
    with pytest.raises(IE, match=text):
        quiet(lambda: p.addrows(**{**base, **kwargs}))
    assert p.attributes.rows == 2 and [c.index for c in p.getConstraint()] == [0, 1]


def test_addrows_with_no_rows_adds_nothing(model):
    p, _, _ = model
    assert quiet(lambda: p.addrows([], [], ["not", "read"], [], [])) is None
    assert p.attributes.rows == 2 and [c.index for c in p.getConstraint()] == [0, 1]


def test_pwl_and_general_constraints_solve_to_the_hand_optimum(prob, warns_once, deprecated,
                                                               old_names):
    x = prob.addVariable(ub=2)
    r = prob.addVariable(lb=-10)
    m = prob.addVariable(lb=-10)
    # r = tent(x) through (0, 0), (1, 1), (2, 0); m = max(x, 0.5).
    warns_once(lambda: prob.addpwlcons([x], [r], [0], [0, 1, 2], [0, 1, 0]),
               deprecated("9.8", "use problem.addPwlCons instead."))
    warns_once(lambda: prob.addgencons(type=[0], resultant=[m], colstart=[0], col=[x],
                                       valstart=[0], val=[0.5]),
               deprecated("9.8", "use problem.addGenCons instead."), old_names)
    assert (prob.attributes.pwlcons, prob.attributes.gencons) == (1, 1)
    prob.setObjective(m - 2 * r)  # best at x = 1: m = 1, r = 1
    prob.mipOptimize()
    assert prob.getSolution([x, r, m]) == pytest.approx([1.0, 1.0, 1.0])
    with pytest.raises(IE, match="^Mismatched lengths in arguments: expected 1, found 2$"):
        quiet(lambda: prob.addpwlcons([x], [r], [0, 1], [0, 1], [0, 1]))
    quiet(lambda: prob.delpwlcons([0]))
    quiet(lambda: prob.delgencons(mindex=[0]))
    assert (prob.attributes.pwlcons, prob.attributes.gencons) == (0, 0)


def test_addsetnames(prob):
    with pytest.raises(IE, match="^No global sets in problem, cannot use addsetnames\\(\\)$"):
        quiet(lambda: prob.addsetnames())
    x, y = prob.addVariable(), prob.addVariable()
    prob.addSOS([x, y], [1, 2])
    prob.addSOS([x, y], [1, 2])
    quiet(lambda: prob.addsetnames(["s1", b"s2"]))
    assert prob.getNameList(3, 0, 1) == ["s1", "s2"]
    quiet(lambda: prob.addsetnames(["t"], start=1))
    assert prob.getNameList(3, 0, 1) == ["s1", "t"]
    for args, error, text in [
            ((["a", "b"], 1), IE, "^Size of list of strings does not match first and last "
                                  "arguments$"),
            ((["a"], 1, 0), IE, "^Arguments first and last must be such that 0 <= first <= "
                                "last <= problem.controls.sets - 1$"),
            ((("a", "b"),), IE, "^Argument names must be a list of strings$"),
            ((["a", 7],), kx.ModelError, "^Element 1 of list is not a string: 7$")]:
        with pytest.raises(error, match=text):
            quiet(lambda: prob.addsetnames(*args))
    assert prob.getNameList(3, 0, 1) == ["s1", "t"]


def test_unlinked_mode_of_the_adders(prob, warns_once, deprecated):
    unlinked = deprecated("9.5", "unlinked variables and constraints are deprecated")
    with pytest.raises(kx.ModelError, match="^Incorrect variable type$"):
        quiet(lambda: prob.addcols([1.0, 1.0], [0, 0, 0], [], [], [0.0, 0.0], [1.0, 1.0],
                                   types=["I", "X"], unlinked=True))
    assert prob.attributes.cols == 0 and prob.getVariable() == []
    warns_once(lambda: prob.addcols([-1.0, -1.0], [0, 0, 0], [], [], [0.0, 0.0], [5.0, 6.0],
                                    names=["a", "b"], types=["I", "C"], unlinked=True),
               deprecated("9.8", "use problem.addCols instead."), unlinked)
    a, b = prob.getVariable()
    assert (a.name, a.vartype, b.ub, a.index) == ("a", kx.integer, 6.0, None)
    # The problem holds unlinked objects now: no prologue warning, but unlinked=True warns.
    warns_once(lambda: prob.addrows(["L"], [3.5], [0, 2], [a, "b"], [1.0, 1.0], names=["r"]))
    warns_once(lambda: prob.addcols([0.0], [0, 0], [], [], [0.0], [1.0], unlinked=True),
               unlinked)
    (r,) = prob.getConstraint()
    assert r.name == "r" and prob.getCoef(0, 1) == 1.0
    prob.mipOptimize()
    assert prob.attributes.objval == pytest.approx(-3.5)
    for value, text in [(False, "^Argument unlinked=False not permitted: the problem already "
                                "contains unlinked objects$"),
                        (1, "^The unlinked argument must be a Boolean value$")]:
        with pytest.raises(kx.ModelError, match=text):
            quiet(lambda: prob.addcols([1.0], [0, 0], [], [], [0.0], [1.0], unlinked=value))
    with pytest.raises(IE, match="^Unknown variable: nosuch$"):
        quiet(lambda: prob.addrows(["L"], [1.0], [0, 1], ["nosuch"], [1.0]))
    assert (prob.attributes.cols, len(prob.getVariable())) == (3, 3)
    assert (prob.attributes.rows, len(prob.getConstraint())) == (1, 1)
