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
