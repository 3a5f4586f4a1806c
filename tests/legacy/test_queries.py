"""Deprecated query methods: each warns once with its text (plus the old-names warning where
old keyword names are used), answers with the data loaded (checked against a NumPy copy of
the model), writes the caller's lists in place, and refuses bad arguments with the old API's
texts without touching the lists."""
import warnings

import numpy as np
import pytest

import korvex as kx

IE = kx.InterfaceError
ME = kx.ModelError
REMOVED = "will be removed in a future release."

# The model below: 4 columns, 3 rows.
A = np.array([[1.0, 2.0, 0.0, 0.0],
              [3.0, 0.0, -1.0, 0.0],
              [0.0, 4.0, 5.0, 0.0]])
LB, UB = [0.0, -1.0, 0.0, 0.0], [5.0, 1e20, 1.0, 1.0]
RHS, ROWTYPE = [4.0, 1.0, 9.0], ["L", "G", "E"]
OBJ = [1.0, -2.0, 0.5, 0.0]
COLTYPE = ["C", "C", "I", "B"]


def quiet(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return call()


@pytest.fixture
def mat(prob):
    v = [prob.addVariable(name="x", lb=0, ub=5), prob.addVariable(name="y", lb=-1),
         prob.addVariable(name="z", ub=1, vartype=kx.integer),
         prob.addVariable(name="b", vartype=kx.binary)]
    c = [prob.addConstraint(v[0] + 2 * v[1] <= 4, name="r0"),
         prob.addConstraint(3 * v[0] - v[2] >= 1, name="r1"),
         prob.addConstraint(4 * v[1] + 5 * v[2] == 9, name="r2")]
    prob.setObjective(v[0] - 2 * v[1] + 0.5 * v[2])
    return prob, v, c


def message(replaces):
    return f"use problem.{replaces} instead."


def dense_from(start, index, coef, nrows, ncols, by_column):
    out = np.zeros((nrows, ncols))
    for k in range(len(start) - 1):
        for j in range(start[k], start[k + 1]):
            i = index[j] if isinstance(index[j], int) else index[j].index
            if by_column:
                out[i, k] = coef[j]
            else:
                out[k, i] = coef[j]
    return out


# -- columns and rows of the matrix ------------------------------------------------------------

def test_getcols_against_the_matrix(mat, warns_once, deprecated):
    p, v, c = mat
    start, rowind, rowcoef = [], [9, 9, 9, 9, 9, 9, 9, 9], None
    rowcoef = []
    warns_once(lambda: p.getcols(start, rowind, rowcoef, 100, 0, 3),
               deprecated("9.8", message("getCols")))
    assert len(start) == 5 and all(type(s) is int for s in start)
    # Row indices with constraint objects come back as those objects.
    assert all(r is c[r.index] for r in rowind)
    assert np.array_equal(dense_from(start, rowind, rowcoef, 3, 4, True), A)
    twin = p.getCols(0, 3)
    assert list(twin[0]) == start and list(twin[2]) == rowcoef


def test_getcols_old_names_and_objects(mat, warns_once, deprecated, old_names):
    p, v, _ = mat
    start = []
    warns_once(lambda: p.getcols(mstart=start, mrwind=None, dmatval=None, size=0, first=v[1],
                                 last="z"),
               deprecated("9.8", message("getCols")), old_names)
    assert start == [0, 2, 4]


def test_getcols_capacity_cuts_the_coefficients(mat):
    p, _, _ = mat
    start, rowind, rowcoef = [], [], []
    quiet(lambda: p.getcols(start, rowind, rowcoef, 2, 0, 3))
    assert start == [0, 2, 4, 6, 6] and len(rowind) == 2 and rowcoef == [1.0, 3.0]
    quiet(lambda: p.getcols(start, rowind, rowcoef, -5, 0, 0))  # no coefficients at all
    assert start == [0, 2] and rowind == [] and rowcoef == []


def test_getcols_of_empty_columns_writes_zero_starts(mat):
    p, _, _ = mat
    start, rowind = [7, 7, 7, 7], ["stale"]
    quiet(lambda: p.getcols(start, rowind, None, 10, 3, 3))
    assert start == [0, 0] and rowind == []


@pytest.mark.parametrize("args, text", [
    (([], None, None, 10, 3, 2), "Empty range of columns requested"),
    ((None, None, None, 10, 0, 1), "Must provide at least one of arguments start, rowind, "
                                   "rowcoef"),
])
def test_getcols_refusals(mat, args, text):
    p, _, _ = mat
    with pytest.raises(IE, match=f"^{text}$"):
        quiet(lambda: p.getcols(*args))


def test_getrows_against_the_matrix(mat, warns_once, deprecated):
    p, v, _ = mat
    start, colind, colcoef = [], [], []
    warns_once(lambda: p.getrows(start, colind, colcoef, 100, 0, 2),
               deprecated("9.8", message("getRows")))
    assert all(x is v[x.index] for x in colind)
    assert np.array_equal(dense_from(start, colind, colcoef, 3, 4, False), A)
    one = []
    quiet(lambda: p.getrows(one, None, None, 0, 1, 1))
    assert one == [0, 2]
    # The capacity cuts the coefficients, not the starts.
    cut_ind, cut_coef = [], []
    quiet(lambda: p.getrows(mstart=start, mclind=cut_ind, dmatval=cut_coef, size=3, first=0,
                            last="r2"))
    assert start == [0, 2, 4, 6] and [x.index for x in cut_ind] == [0, 1, 0]
    assert cut_coef == [1.0, 2.0, 3.0]
    with pytest.raises(IE, match="^Empty range of rows requested$"):
        quiet(lambda: p.getrows(one, None, None, 0, 2, 1))
    assert one == [0, 2]


# -- bounds, types, right-hand sides, objective -------------------------------------------------

@pytest.mark.parametrize("name, replaces, want", [("getlb", "getLB", LB),
                                                  ("getub", "getUB", UB)])
def test_bounds_of_all_columns_by_default(mat, warns_once, deprecated, name, replaces, want):
    p, v, _ = mat
    out = [1, 2, 3, 4, 5, 6]
    warns_once(lambda: getattr(p, name)(out), deprecated("9.8", message(replaces)))
    assert out == want == getattr(p, replaces)()
    quiet(lambda: getattr(p, name)(out, v[1], "z"))
    assert out == want[1:3]
    quiet(lambda: getattr(p, name)(out, 3, 2))  # an empty range: nothing read, nothing written
    assert out == want[1:3]


def test_getlb_refuses_unknown_names_and_none(mat):
    p, _, _ = mat
    out = [1.0]
    with pytest.raises(IE, match="^Unknown variable: w$"):
        quiet(lambda: p.getlb(out, "w"))
    with pytest.raises(ME, match="^Invalid variable object None$"):
        quiet(lambda: p.getlb(out, None))
    assert out == [1.0]


def test_getcoltype_and_getrowtype(mat, warns_once, deprecated, old_names):
    p, v, c = mat
    types = ["?"]
    warns_once(lambda: p.getcoltype(types, v[0], 3), deprecated("9.8", message("getColType")))
    assert types == COLTYPE == p.getColType(0, 3)
    rows = []
    warns_once(lambda: p.getrowtype(qrtype=rows, first=0, last=c[2]),
               deprecated("9.8", message("getRowType")), old_names)
    assert rows == ROWTYPE


@pytest.mark.parametrize("call, text", [
    (lambda p: p.getcoltype(None, 0, 1), "Must provide argument coltype"),
    (lambda p: p.getcoltype([], 2, 1), "Empty or invalid range of columns requested"),
    (lambda p: p.getrowtype(None, 0, 1), "Must provide argument rowtype"),
    (lambda p: p.getrowtype([], 2, 1), "Empty range of rows requested"),
    (lambda p: p.getrhs(None, 0, 1), "Must provide argument: rng or rhs"),
    (lambda p: p.getrhsrange(None, 0, 1), "Must provide argument: rng or rhs"),
    (lambda p: p.getrhs([], 1, 0), "Empty range of rows requested"),
    (lambda p: p.getobj([], 2, 1), "Empty range of columns requested"),
    (lambda p: p.getobj(None, 2, 1), "Empty range of columns requested"),
    (lambda p: p.getobj(None, 0, 1), "Must provide argument objcoef"),
    (lambda p: p.getobjn(0, [], 1, 0), "Empty range of columns requested"),
    (lambda p: p.getobjn(0, None, 0, 0), "Must provide argument objcoef"),
])
def test_query_refusals(mat, call, text):
    p, _, _ = mat
    with pytest.raises(IE, match=f"^{text}$"):
        quiet(lambda: call(p))


def test_getcoltype_into_a_tuple(mat):
    p, _, _ = mat
    with pytest.raises(ME, match="^Unexpected argument to conv_arr2obj$"):
        quiet(lambda: p.getcoltype((), 0, 1))


def test_getrhs_and_getrhsrange(mat, warns_once, deprecated, old_names):
    p, _, c = mat
    rhs = [0.0] * 7
    warns_once(lambda: p.getrhs(rhs, 0, 2), deprecated("9.8", message("getRHS")))
    assert rhs == RHS == p.getRHS(0, 2)
    p.chgRHSRange([c[0]], [3.0])
    rng = []
    warns_once(lambda: p.getrhsrange(range=rng, first="r0", last=c[1]),
               deprecated("9.8", message("getRHSRange")), old_names)
    assert rng == p.getRHSRange(0, 1) and rng[0] == 3.0


def test_getobj_and_getobjn(mat, warns_once, deprecated, old_names):
    p, v, _ = mat
    obj = [9, 9, 9, 9, 9]
    warns_once(lambda: p.getobj(obj, v[1], 3), deprecated("9.8", message("getObj")))
    assert obj == OBJ[1:]
    warns_once(lambda: p.getobj(obj=obj, first=0, last=0),
               deprecated("9.8", message("getObj")), old_names)
    assert obj == OBJ[:1]
    objn = []
    warns_once(lambda: p.getobjn(0, objn, 0, 3), deprecated("9.8", message("getObjN")))
    assert objn == OBJ == p.getObj()


def test_getcoef_takes_objects_names_and_indices(mat, warns_once, deprecated, old_names):
    p, v, c = mat
    for i in range(3):
        for j in range(4):
            assert quiet(lambda: p.getcoef(i, j)) == A[i, j]
    assert warns_once(lambda: p.getcoef(c[2], v[2]), deprecated("9.8", message("getCoef"))) \
        == 5.0
    assert warns_once(lambda: p.getcoef(irow="r1", icol="x"),
                      deprecated("9.8", message("getCoef")), old_names) == 3.0
    with pytest.raises(ME, match="^Invalid constraint object x$"):
        quiet(lambda: p.getcoef(v[0], v[0]))


# -- quadratic data -----------------------------------------------------------------------------

@pytest.fixture
def quad(prob):
    x, y, z = (prob.addVariable(name=n) for n in "xyz")
    prob.addConstraint(x + y <= 4, name="lin")
    prob.addConstraint(x * x + 2 * x * y + 3 * z * z + y <= 10, name="q")
    prob.setObjective(x * x + 4 * x * z + z)
    return prob, (x, y, z)


def test_quadratic_queries(quad, warns_once, deprecated, old_names):
    p, (x, y, z) = quad
    # The objective x^2 + 4xz: the library stores Q with 1/2 x'Qx, so Q = [[2, 0, 4], ...].
    assert warns_once(lambda: p.getqobj(x, z), deprecated("9.8", message("getQObj"))) == 4.0
    assert quiet(lambda: p.getqobj(icol=0, jcol=0)) == 2.0
    # Row q: x'Qx + y with x^2 + 2xy + 3z^2, so Q = [[1, 1, 0], [1, 0, 0], [0, 0, 3]].
    assert warns_once(lambda: p.getqrowcoeff("q", y, x),
                      deprecated("9.8", message("getQRowCoeff"))) == 1.0
    assert quiet(lambda: p.getqrowcoeff(irow=1, icol=z, jcol=z)) == 3.0
    rows = [1, 2, 3]
    warns_once(lambda: p.getqrows(rows), deprecated("9.8", message("getQRows")))
    assert rows == [p.getConstraint(1)]


def test_getmqobj(quad, warns_once, deprecated):
    p, (x, y, z) = quad
    start, colind, coef = [], [], []
    n = warns_once(lambda: p.getmqobj(start, colind, coef, 100, 0, 2),
                   deprecated("9.8", message("getMQObj")))
    q = dense_from(start, colind, coef, 3, 3, False)
    assert n == len(coef) and np.array_equal(q, [[2, 0, 4], [0, 0, 0], [4, 0, 0]])


def test_getmqobj_without_quadratic_terms_keeps_the_lists(mat):
    p, _, _ = mat
    start = ["keep"]
    assert quiet(lambda: p.getmqobj(start, None, None, 10, 0, 3)) == 0
    assert start == ["keep"]


def test_getqrowqmatrix_and_triplets(quad, warns_once, deprecated, old_names):
    p, (x, y, z) = quad
    start, colind, coef = [], [], []
    n = warns_once(lambda: p.getqrowqmatrix("q", start, colind, coef, 100, 0, 2),
                   deprecated("9.8", message("getQRowQMatrix")))
    q = dense_from(start, colind, coef, 3, 3, False)
    c1, c2, c3 = [], [], []
    warns_once(lambda: p.getqrowqmatrixtriplets(irow=1, mqcol1=c1, mqcol2=c2, dqe=c3),
               deprecated("9.8", message("getQRowQMatrixTriplets")), old_names)
    t = np.zeros((3, 3))
    for a, b, v in zip(c1, c2, c3):
        t[a.index, b.index] = t[b.index, a.index] = v
    assert n == len(coef) and np.array_equal(q, t)
    assert np.array_equal(q, [[1, 1, 0], [1, 0, 0], [0, 0, 3]])
    assert quiet(lambda: p.getqrowqmatrixtriplets(1)) is None
    assert quiet(lambda: p.getqrowqmatrix("lin", start, None, None, 10, 0, 2)) == 0


def test_getqrows_needs_its_list(quad):
    p, _ = quad
    with pytest.raises(IE, match="^Must provide argument rowind$"):
        quiet(lambda: p.getqrows(None))


# -- names, indices, information ----------------------------------------------------------------

def test_getnamelist(mat, warns_once, deprecated, old_names):
    p, _, _ = mat
    assert warns_once(lambda: p.getnamelist(2), deprecated("9.8", message("getNameList"))) \
        == ["x", "y", "z", "b"] == p.getNameList(2)
    assert quiet(lambda: p.getnamelist(1, 1)) == ["r1", "r2"]
    assert warns_once(lambda: p.getnamelist(type=2, start=1, end=2),
                      deprecated("9.8", message("getNameList")), old_names) == ["y", "z"]


RANGE_TEXT = ("Arguments first and last must be such that 0 <= first <= last and both must be "
              "within the number of rows, columns, or sets")


@pytest.mark.parametrize("args, text", [
    ((0,), "Argument type must be a value from the korvex.Namespaces enum"),
    ((8,), "Argument type must be a value from the korvex.Namespaces enum"),
    ((1398,), "Argument type must be a value from the korvex.Namespaces enum"),
    # 1397 is an attribute id (the objective count), no name type.
    ((1397,), "Argument type must be a value from the korvex.Namespaces enum"),
    ((7,), RANGE_TEXT),  # user functions: none here
    ((3,), RANGE_TEXT),
    ((3, 0, 0), "No names for type chosen"),
    ((2, 2, 1), RANGE_TEXT),
    ((2, 0, 4), RANGE_TEXT),
    ((2, -1, 1), RANGE_TEXT),
])
def test_getnamelist_refusals(mat, args, text):
    p, _, _ = mat
    with pytest.raises(IE, match=f"^{text}$"):
        quiet(lambda: p.getnamelist(*args))


def test_getIndexFromName(mat, warns_once, deprecated):
    p, _, _ = mat
    assert warns_once(lambda: p.getIndexFromName(2, "z"),
                      deprecated("9.8", message("getIndex"))) == 2
    assert quiet(lambda: p.getIndexFromName(1, "r2")) == 2
    assert quiet(lambda: p.getIndexFromName(1, "nothing")) == -1


@pytest.mark.parametrize("name, replaces, item, twin", [
    ("getattribinfo", "getAttribInfo", "rows", "getAttribInfo"),
    ("getcontrolinfo", "getControlInfo", "feastol", "getControlInfo"),
    ("getcontrolinfo", "getControlInfo", "maxnode", "getControlInfo"),
])
def test_parameter_info_gives_plain_ints(mat, warns_once, deprecated, name, replaces, item,
                                         twin):
    p, _, _ = mat
    result = warns_once(lambda: getattr(p, name)(item), deprecated("9.8", message(replaces)))
    assert type(result) is tuple and [type(x) for x in result] == [int, int]
    ident, kind = getattr(p, twin)(item)
    assert result == (ident, int(kind))


def test_getlasterror_and_getmessagestatus(mat, warns_once, deprecated, old_names):
    p, _, _ = mat
    with pytest.raises(kx.SolverError) as failed:
        quiet(lambda: p.getrhs([], 0, 7))
    assert warns_once(p.getlasterror, deprecated("9.8", REMOVED)) == str(failed.value)
    p.setMessageStatus(10, 0)
    assert warns_once(lambda: p.getmessagestatus(errcode=10),
                      deprecated("9.8", message("getMessageStatus")), old_names) == 0
    assert quiet(lambda: p.getmessagestatus(11)) == p.getMessageStatus(11)


# -- indicators, entities and directives --------------------------------------------------------

def test_getindicators(mat, warns_once, deprecated, old_names):
    p, v, c = mat
    p.addIndicator((v[3] == 1, c[1]))
    cols, comps = ["stale"] * 5, []
    warns_once(lambda: p.getindicators(cols, comps, 0, 2),
               deprecated("9.8", message("getIndicators")))
    # Complement flag 1: the row holds when b is 1; 0 for a row that is no indicator.
    assert [x is y for x, y in zip(cols, [None, v[3], None])] == [True] * 3 and len(cols) == 3
    assert comps == [0, 1, 0]
    quiet(lambda: p.getindicators(inds=cols, comps=None, first=1, last=0))
    assert len(cols) == 3 and cols[1] is v[3]


def test_getmipentities(mat, warns_once, deprecated, old_names):
    p, v, _ = mat
    lists = [[] for _ in range(7)]
    warns_once(lambda: p.getmipentities(*lists), deprecated("9.8", message("getMIPEntities")))
    coltype, colind, limit, settype, start, setcols, refval = lists
    assert coltype == ["I", "B"] and colind == [2, 3] and len(limit) == 2
    assert settype == start == setcols == refval == []
    p.addSOS([v[0], v[1]], [1.0, 2.0], type=1, name="s")
    warns_once(lambda: p.getmipentities(qgtype=None, mgcols=None, dlim=None, qstype=settype,
                                        msstart=start, mscols=setcols, dref=refval),
               deprecated("9.8", message("getMIPEntities")), old_names)
    assert settype == ["1"] and start == [0, 2] and setcols == [v[0], v[1]]
    assert refval == [1.0, 2.0]


def test_getmipentities_without_entities_ignores_its_arguments(prob):
    prob.addVariable()
    assert quiet(lambda: prob.getmipentities()) is None
    stale = ["old"]
    quiet(lambda: prob.getmipentities(stale, None, None, None, None, None, None))
    assert stale == []


def test_getdirs(mat, warns_once, deprecated, old_names):
    p, v, _ = mat
    lists = [["stale"] for _ in range(5)]
    assert quiet(lambda: p.getdirs(*lists)) is None  # no directives: lists emptied
    assert lists == [[]] * 5
    assert quiet(lambda: p.getdirs(None, None, None, None, None)) is None
    quiet(lambda: p.loaddirs([v[2], v[3]], [5, 7], ["U", "D"], [1.0, 2.0], [3.0, 4.0]))
    warns_once(lambda: p.getdirs(mcols=lists[0], mpri=lists[1], qbr=lists[2], dupc=lists[3],
                                 ddpc=lists[4]),
               deprecated("9.8", message("getDirs")), old_names)
    assert lists == [[v[2], v[3]], [5, 7], ["U", "D"], [1.0, 2.0], [3.0, 4.0]]
    with pytest.raises(IE, match=r"^Must provide arguments \(as lists\) to getdirs$"):
        quiet(lambda: p.getdirs([], [], None, [], []))


def test_no_argument_queries_refuse_what_they_are_given(mat):
    p, _, _ = mat
    before = quiet(p.getlasterror)
    for call in (lambda: p.getlasterror("x"), lambda: p.getlasterror(y=1)):
        with pytest.raises(TypeError, match=r"^problem\.getlasterror\(\) takes no "):
            quiet(call)
    assert quiet(p.getlasterror) == before


def test_cut_pool_queries_are_registered():
    # built with the cut pool (their behaviour: tests/legacy/test_cuts_mipsol.py)
    for name in ("getcutslack", "getcpcutlist", "getcpcuts", "getcutlist", "getcutmap"):
        assert "deprecated" in getattr(kx.problem, name).__doc__, name


# -- piecewise-linear and general constraints ---------------------------------------------------

@pytest.fixture
def cons(mat):
    p, v, _ = mat
    # Two piecewise-linear constraints: y = f(x) with 3 points, b = g(z) with 2 points.
    quiet(lambda: p.addpwlcons([v[0], v[2]], [v[1], v[3]], [0, 3], [0.0, 1.0, 2.0, 0.0, 1.0],
                               [0.0, 2.0, 3.0, 1.0, 0.0]))
    # One general constraint: y = max(x, z, 2.5) (type 0).
    quiet(lambda: p.addgencons([0], [v[1]], [0], [v[0], v[2]], [0], [2.5]))
    return p, v


def test_getpwlcons(cons, warns_once, deprecated, old_names):
    p, v = cons
    col, res, start, x, y = [], [], [], ["stale"] * 9, []
    n = warns_once(lambda: p.getpwlcons(col, res, start, x, y, 100, 0, 1),
                   deprecated("9.8", message("getPwlCons")))
    assert n == 5 and col == [v[0], v[2]] and res == [v[1], v[3]] and start == [0, 3, 5]
    assert x == [0.0, 1.0, 2.0, 0.0, 1.0] and y == [0.0, 2.0, 3.0, 1.0, 0.0]
    n = warns_once(lambda: p.getpwlcons(col=col, resultant=None, start=start, xval=x,
                                        yval=None, size=2, first=1, last=1),
                   deprecated("9.8", message("getPwlCons")), old_names)
    assert n == 2 and col == [v[2]] and start == [0, 2] and x == [0.0, 1.0]
    with pytest.raises(IE, match="^Empty range of piecewise linear constraints requested$"):
        quiet(lambda: p.getpwlcons(col, None, None, None, None, 10, 1, 0))
    assert col == [v[2]]


def test_getgencons(cons, warns_once, deprecated, old_names):
    p, v = cons
    lists = [[] for _ in range(6)]
    counts = warns_once(lambda: p.getgencons(lists[0], lists[1], lists[2], lists[3], 10,
                                             lists[4], lists[5], 10, 0, 0),
                        deprecated("9.8", message("getGenCons")))
    assert counts == (2, 1)
    assert lists == [[0], [v[1]], [0, 2], [v[0], v[2]], [0, 1], [2.5]]
    assert quiet(lambda: p.getgencons(None, None, None, None, 0, None, None, 0, 0, 0)) == (2, 1)
    with pytest.raises(IE, match="^Empty range of general constraints requested$"):
        quiet(lambda: p.getgencons(None, None, None, None, 0, None, None, 0, 1, 0))
    with pytest.raises(IE, match="^Value is not an integer$"):
        quiet(lambda: p.getgencons(None, None, None, None, 0, None, None, 0, "c", 0))
