"""korvex.branchobj: creation (also the old forms), the owning problem's list, the context
manager, argument checks of every method, and library failures surfacing as SolverError.
The contents of branching objects are read back and compared with what was built by hand."""
import ctypes
import gc
import sys
import warnings
import weakref

import pytest

import korvex

ME, IE, SE = korvex.ModelError, korvex.InterfaceError, korvex.SolverError
CREATION = ("Incorrect creation of branching object: must provide a problem and, optionally, "
            "a list of branches and a True/False flag. The flag must be True if the list of "
            "branches is provided")


@pytest.fixture
def xy(p):
    return p, p.addVariable(name="x", ub=10), p.addVariable(name="y", ub=10)


# ---- creation ---------------------------------------------------------------------------

def test_plain_creation_warns_nothing(p):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        b = korvex.branchobj(p)
        old = korvex.branchobj(p, False)  # the old form branchobj(prob, isoriginal)
    assert isinstance(b, korvex.branchobj) and isinstance(old, korvex.branchobj)


@pytest.mark.parametrize("args, kwargs", [((), {}), ((5,), {}), (("p",), {}),
                                          ((), {"branches": []}), ((None,), {"x": 1})])
def test_creation_without_a_problem_is_refused(args, kwargs):
    with pytest.raises(ME) as caught:
        korvex.branchobj(*args, **kwargs)
    assert str(caught.value) == CREATION


def test_isoriginal_given_twice(p):
    with pytest.raises(IE, match="^Argument 'isoriginal' specified twice in korvex.branchobj$"):
        korvex.branchobj(p, False, True)
    with pytest.raises(IE, match="specified twice"):
        korvex.branchobj(p, True, isoriginal=False)


def test_branches_with_isoriginal_false_warns_then_refuses(p):
    x = p.addVariable()
    with pytest.warns(korvex.DeprecationWarning,
                      match=r"^Deprecated in Korvex 9\.9: use branchobj\.addBranches\(\) "
                            r"instead of the 'branches' argument$"):
        with pytest.raises(ME, match="^Cannot define the branches of a branching object if "
                                     "the isoriginal flag is false$"):
            korvex.branchobj(p, branches=[x >= 1], isoriginal=False)


@pytest.mark.parametrize("branches", [5, "x>=1", {1: 2}])
def test_branches_must_be_a_list_or_tuple(p, branches):
    with pytest.warns(korvex.DeprecationWarning):
        with pytest.raises(ME, match="^The branches parameter must be a list or a tuple"):
            korvex.branchobj(p, branches)


def test_creation_on_a_torn_down_problem(p):
    p.__exit__(None, None, None)
    with pytest.raises(ME, match="^Problem is not initialized$"):
        korvex.branchobj(p)


def test_a_second_initialisation_is_refused_and_changes_nothing(p):
    b = korvex.branchobj(p)
    b.addBranches(2)
    ident = b.getID()
    refs = sys.getrefcount(p)
    with pytest.raises(ME, match="^Branching object is already initialized$"):
        b.__init__(p)
    assert sys.getrefcount(p) == refs  # not linked (and referenced) a second time
    assert (b.getID(), b.getBranches()) == (ident, 2)  # the first library object is kept
    b.__exit__(None, None, None)
    assert sys.getrefcount(p) == refs - 1


# ---- the problem's list and the object's life ---------------------------------------------

@pytest.mark.parametrize("order", [(1, 0, 2), (1, 2, 0), (0, 1, 2), (2, 1, 0)])
def test_objects_leave_the_problem_in_any_order(p, order):
    base = sys.getrefcount(p)
    objs = [korvex.branchobj(p) for _ in range(3)]
    assert sys.getrefcount(p) == base + 3
    for k, i in enumerate(order):
        objs[i] = None
        gc.collect()
        assert sys.getrefcount(p) == base + 2 - k
    p.__exit__(None, None, None)  # teardown finds nothing left


def test_teardown_detaches_the_objects_it_still_has(p):
    base = sys.getrefcount(p)
    objs = [korvex.branchobj(p) for _ in range(3)]
    p.__exit__(None, None, None)
    assert sys.getrefcount(p) == base
    for b in objs:
        with pytest.raises(ME, match="^Problem is not initialized$"):
            b.getID()


def test_with_block_binds_the_object_and_detaches_it(p):
    base = sys.getrefcount(p)
    with korvex.branchobj(p) as b:
        assert isinstance(b, korvex.branchobj)
    assert sys.getrefcount(p) == base
    with pytest.raises(ME, match="^Problem is not initialized$"):
        b.getID()
    b.__exit__(None, None, None)  # a second exit is harmless


def test_weak_reference_callbacks_see_a_valid_object(p):
    seen = []
    b = korvex.branchobj(p)
    b.note = "kept in the instance dict"
    r = weakref.ref(b, lambda ref: seen.append(ref() is None))
    del b
    gc.collect()
    assert seen == [True] and r() is None


def test_subclasses_are_branching_objects(p):
    class Mine(korvex.branchobj):
        pass
    m = Mine(p)
    with pytest.raises(IE, match="^Error in argument 'nbranches': Value is not an integer$"):
        m.addBranches(1.5)


# ---- argument checks (made before the library is asked) ---------------------------------

@pytest.mark.parametrize("method, args, text", [
    ("addBranches", ("2",), "Error in argument 'nbranches': Value is not an integer"),
    ("setPriority", (1.0,), "Error in argument 'priority': Value is not an integer"),
    ("setPreferredBranch", (None,), "Error in argument 'branch': Value is not an integer"),
    ("getBounds", ("a",), "Error in argument 'branch': Value is not an integer"),
    ("getRows", (2 ** 40,), "Error in argument 'branch': int too big to convert"),
    ("addBounds", (0, ["L", "U"], [0], [1.0, 2.0]),
     "Arguments 'bndtype', 'colind' and 'bndval' must have the same length"),
    ("addBounds", (0, ["LU"], [0], [1.0]),
     "Error in element 0 of argument 'bndtype': Value is not a single character"),
    ("addBounds", (0, ["L"], ["nosuchname"], [1.0]),
     "Error in element 0 of argument 'colind': Unknown variable: nosuchname"),
    ("addRows", (0, ["L"], [1.0, 2.0], [0], [0], [1.0]),
     "Arguments 'rowtype', 'rhs' and 'start' must have the same length"),
    ("addRows", (0, ["L"], [1.0], [0], [0, 1], [1.0]),
     "Arguments 'colind' and 'rowcoef' must have the same length"),
    ("addRows", (0, ["L"], [1.0], None, [0], [1.0]), "Argument 'start' must be iterable"),
    ("addCuts", (0, [5]),
     "Error in element 0 of argument 'cutind': Value is not a poolcut object"),
    ("addCuts", (0, 7), "Argument 'cutind' must be iterable"),
])
def test_argument_errors(xy, method, args, text):
    p, x, y = xy
    b = korvex.branchobj(p)
    with pytest.raises(IE) as caught:
        getattr(b, method)(*args)
    assert str(caught.value) == text


def test_columns_as_objects_and_names_pass_the_conversion(xy):
    p, x, y = xy
    b = korvex.branchobj(p)
    b.addBranches(1)
    b.addBounds(0, ["L", "U"], [x, "y"], [1.0, 2.0])
    assert b.getBounds(0) == (["L", "U"], [0, 1], [1.0, 2.0])


@pytest.mark.parametrize("call, function", [
    (lambda b: b.setPreferredBranch(3), "KRVN_bo_setpreferredbranch"),
    (lambda b: b.addBounds(0, ["L"], [0], [1.0]), "KRVN_bo_addbounds"),
    (lambda b: b.addRows(0, ["L"], [1.0], [0], [0], [1.0]), "KRVN_bo_addrows"),
    (lambda b: b.getBounds(0), "KRVN_bo_getbounds"),
    (lambda b: b.getRows(0), "KRVN_bo_getrows"),
    (lambda b: b.addBranches(-1), "KRVN_bo_addbranches"),
])
def test_library_refusals_are_solver_errors_naming_the_function(xy, call, function):
    # No branch exists: every branch number is out of range, every count above is invalid.
    p, x, y = xy
    b = korvex.branchobj(p)
    with pytest.raises(SE) as caught:
        call(b)
    assert function in str(caught.value)


def test_store_outside_a_search_is_refused_and_keeps_the_object(xy):
    p, x, y = xy
    b = korvex.branchobj(p)
    b.addBranches(2)
    with pytest.raises(SE, match="KRVN_bo_store"):
        b.store()
    assert b.getBranches() == 2


# ---- contents built by hand, read back ----------------------------------------------------

def test_branches_bounds_rows_priority_read_back(xy):
    p, x, y = xy
    b = korvex.branchobj(p)
    b.addBranches(2)
    assert b.getBranches() == 2
    b.addBounds(0, ["U", "L"], [0, 1], [3.0, -1.5])
    b.addRows(1, ["L", "G"], [4.0, 1.0], [0, 2], [x, y, y], [1.0, 2.0, -1.0])
    b.setPriority(7)
    b.setPreferredBranch(1)
    assert b.getBounds(0) == (["U", "L"], [0, 1], [3.0, -1.5])
    assert b.getBounds(1) == ([], [], [])
    assert b.getRows(1) == (["L", "G"], [4.0, 1.0], [0, 2], [0, 1, 1], [1.0, 2.0, -1.0])
    assert b.getRows(0) == ([], [], [], [], [])
    assert b.getID() > 0
    assert b.validate() == 0
    assert korvex.branchobj(p).validate() == 1  # no branches


# The old `branches` argument: (branch, expected bounds, expected rows) of each constraint.
def _cases(x, y):
    return [
        (x >= 1, [("L", 0, 1.0)], []),
        (x <= 0, [("U", 0, 0.0)], []),
        (-2 * x <= 4, [("L", 0, -2.0)], []),
        (x >= -1e20, [], []),
        (korvex.constraint(body=x + y, lb=1, ub=3), [], [("G", 1.0), ("L", 3.0)]),
        (x + y == 2, [], [("E", 2.0)]),
        (2 * x - y >= 1, [], [("G", 1.0)]),
        # a body with a constant: x + 1 <= 3 is x <= 2 (the constant moves to the bound)
        (korvex.constraint(body=x + 1, ub=3), [("U", 0, 2.0)], []),
        (korvex.constraint(body=2 * y - 4, lb=0, ub=2), [("L", 1, 2.0), ("U", 1, 3.0)], []),
        # a negative coefficient swaps the ends: -3 <= 1 - 2x <= 5 is -2 <= x <= 2
        (korvex.constraint(body=1 - 2 * x, lb=-3, ub=5), [("L", 0, -2.0), ("U", 0, 2.0)], []),
        (korvex.constraint(body=3 - x, ub=1), [("L", 0, 2.0)], []),
    ]


@pytest.mark.parametrize("case", range(11))
def test_old_branches_argument_becomes_bounds_and_rows(xy, case):
    p, x, y = xy
    con, bounds, rows = _cases(x, y)[case]
    with pytest.warns(korvex.DeprecationWarning):
        b = korvex.branchobj(p, [con])
    types, cols, vals = b.getBounds(0)
    assert list(zip(types, cols, vals)) == bounds  # exact: quotients of small integers
    rtypes, rhs, *_ = b.getRows(0)
    assert list(zip(rtypes, rhs)) == rows


def test_old_branches_argument_lists_of_constraints(xy):
    p, x, y = xy
    with pytest.warns(korvex.DeprecationWarning):
        b = korvex.branchobj(p, [[x >= 1, y <= 2], (), x + y <= 3])
    assert b.getBranches() == 3
    assert b.getBounds(0) == (["L", "U"], [0, 1], [1.0, 2.0])
    assert b.getBounds(1) == ([], [], []) and b.getRows(1)[0] == []
    assert b.getRows(2) == (["L"], [3.0], [0], [0, 1], [1.0, 1.0])


@pytest.mark.parametrize("branches, text", [
    ([5], "Branch 0 is invalid: must be a constraint or tuple/list of constraints"),
    ([[], [3]], "Branch 1 is invalid: must be a tuple/list of constraints"),
    (["added"], "Branch 0 contains a constraint that has been added to a problem, invalid"),
    (["quad"], "Branch 0 contains a quadratic or nonlinear constraint, invalid"),
    (["free"], "Branch cannot have a free row"),
])
def test_old_branches_argument_refusals(xy, branches, text):
    p, x, y = xy
    korvex.branchobj(p).addBranches(1)
    made = {"added": p.addConstraint(x + y <= 5), "quad": x * y <= 1,
            "free": korvex.constraint(body=x + y, lb=-1e20, ub=1e20)}
    branches = [made.get(b, b) if isinstance(b, str) else b for b in branches]
    with pytest.warns(korvex.DeprecationWarning):
        with pytest.raises(ME) as caught:
            korvex.branchobj(p, branches)
    assert str(caught.value) == text


# ---- a branching object lent to a chgbranchobject callback ---------------------------------

def _entry_point(kind):
    lib = ctypes.CDLL(korvex._korvex.__file__)
    if not hasattr(lib, "korvex_callback_entry_point"):
        pytest.skip("entry points are reachable in a development build only")
    lib.korvex_callback_entry_point.restype = ctypes.c_void_p
    lib.korvex_callback_entry_point.argtypes = [ctypes.c_int]
    proto = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                             ctypes.POINTER(ctypes.c_void_p))
    return proto(lib.korvex_callback_entry_point(kind))


def _handle(obj):
    return ctypes.c_void_p.from_address(id(obj) + object.__basicsize__ + 16).value


def test_a_lent_candidate_is_never_destroyed_by_the_callable(p):
    """The library lends its own branching object; leaving a with block over it, or dropping
    it, inside the callable must not destroy the library's object."""
    owner = korvex.branchobj(p)  # stands for the library's candidate
    candidate = _handle(owner)
    entry = _entry_point(16)
    kept = []

    def callback(prob, data, branch):
        kept.append(branch)
        with branch:
            pass
    registration = [weakref.ref(p), callback, None, 0]
    out = ctypes.c_void_p(None)
    entry(_handle(p), id(registration), candidate, ctypes.byref(out))
    assert out.value is None and isinstance(kept[0], korvex.branchobj)
    # The library object still lives: its last-error record can be read.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        code, text = owner.getlasterror()
    assert isinstance(code, int) and isinstance(text, str)
    # The callable's reference has neither handle nor problem any more.
    with pytest.raises(ME, match="^Problem is not initialized$"):
        kept[0].getID()
