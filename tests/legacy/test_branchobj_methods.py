"""The lower-case methods of korvex.branchobj: the 9.9 warning, old keyword names, columns
as objects only while the object refers to the problem as loaded, the behaviour without a
library object, and contents written into the caller's lists."""
import warnings

import pytest

import korvex as kx

IE, ME, SE = kx.InterfaceError, kx.ModelError, kx.SolverError


pytestmark = pytest.mark.usefixtures("no_deprecation_warnings")


@pytest.mark.parametrize("name, args, text", [
    ("addbounds", (0, ["L", "U"], [0], [1.0, 2.0]),
     "Mismatched lengths in arguments: expected 2, found 1"),
    ("addbounds", (0, ["L"], None, [1.0]), "Must provide arguments bndtype, colind, bndval"),
    ("addrows", (0, ["L", "G"], [1.0, 2.0], [0, 1, 2], [0], [1.0]),
     "Mismatched lengths in arguments: expected 2, found 3"),
    ("addrows", (0, ["L"], [1.0], [0], [0, 1], [1.0]),
     "Mismatched lengths in arguments: expected 2, found 1"),
    ("addcuts", (0, [3]), "Value is not a poolcut object"),
    ("getbounds", (0, 5, [], None, []), "Must provide arguments bndtype, colind, bndval"),
])
def test_refusals(model, name, args, text):
    prob, _, _ = model
    b = kx.branchobj(prob)
    with pytest.raises(IE) as caught:
        getattr(b, name)(*args)
    assert text in str(caught.value)


@pytest.mark.parametrize("name, args", [
    ("addbounds", (0, ["L"], [0], [1.0])), ("addbranches", (1,)),
    ("addrows", (0, ["L"], [1.0], [0], [0], [1.0])), ("getbounds", (0, 5, [], [], [])),
    ("getbranches", ()), ("getid", ()), ("getlasterror", ()),
    ("getrows", (0, 5, 5, [], [], [], [], [])), ("setpreferredbranch", (0,)),
    ("setpriority", (1,)), ("addcuts", (0, [])), ("store", ()),
])
def test_object_released_by_its_with_block_is_not_initialized(model, name, args):
    prob, _, _ = model
    with kx.branchobj(prob) as b:
        b.addbranches(1)
    with pytest.raises(ME, match="^Problem is not initialized$"):
        getattr(b, name)(*args)


def test_columns_follow_isoriginal(model):
    prob, (x, y, z), _ = model
    presolved = kx.branchobj(prob, False)
    with pytest.raises(IE):
        presolved.addbounds(0, ["L"], [x], [1.0])  # only integers there
    original = kx.branchobj(prob)
    try:
        original.addbounds(0, ["L", "U"], [x, "y"], [1.0, 2.0])  # objects and names convert
    except SE as e:
        assert "KRVN_bo_addbounds" in str(e)  # the library judges branch 0


def test_getbounds_with_no_capacity_returns_none(model):
    prob, _, _ = model
    b = kx.branchobj(prob)
    lists = ["a"], ["b"], ["c"]
    assert b.getbounds(0, 0, *lists) is None
    assert lists == (["a"], ["b"], ["c"])


def test_without_library_object(model):
    prob, _, _ = model
    b = kx.branchobj(prob)
    b.addbranches(1)
    with pytest.raises(SE):
        b.store()  # outside a search: refused, the object keeps its library object
    assert b.getbranches() == 1


def test_library_failure_reports_the_objects_error(model):
    prob, _, _ = model
    b = kx.branchobj(prob)
    with pytest.raises(SE, match="KRVN_bo_setpreferredbranch"):
        b.setpreferredbranch(4)  # no such branch
    code, text = b.getlasterror()
    assert code != 0 and "KRVN_bo_setpreferredbranch" in text


def test_old_keyword_names(model, old_names):
    prob, _, _ = model
    b = kx.branchobj(prob)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(SE, match="KRVN_bo_setpreferredbranch"):
            b.setpreferredbranch(ibranch=2)
    assert old_names in [str(w.message) for w in caught]


def test_contents_written_into_lists(model):
    prob, (x, y, z), _ = model
    b = kx.branchobj(prob)
    b.addbranches(2)
    b.addbounds(0, ["L", "U", "U"], [x, y, 2], [1.0, 2.0, 3.0])
    b.addrows(1, ["L", "E"], [4.0, 0.0], [0, 2], [x, z, y], [1.0, 1.0, -1.0])
    b.setpriority(3)
    b.setpreferredbranch(1)
    assert b.getbranches() == 2 and b.getid() > 0
    types, cols, vals = ["old"] * 5, [], []
    assert b.getbounds(0, 2, types, cols, vals) == 3
    assert (types, cols, vals) == (["L", "U"], [x, y], [1.0, 2.0])
    rows = {k: [] for k in ("rowtype", "rhs", "start", "colind", "rowcoef")}
    rows["rhs"] = None
    assert b.getrows(1, 5, 10, **rows) is None
    assert rows == {"rowtype": ["L", "E"], "rhs": None, "start": [0, 2],
                    "colind": [x, z, y], "rowcoef": [1.0, 1.0, -1.0]}
    # rows without coefficients are still written
    c = kx.branchobj(prob)
    c.addbranches(1)
    c.addrows(0, ["G"], [1.0], [0], [], [])
    rt = []
    c.getrows(0, 1, 0, rt, None, None, None, None)
    assert rt == ["G"]
