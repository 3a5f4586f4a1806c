"""The deprecated cut-pool methods, getcutslack and addmipsol: argument refusals (also the
checks that keep unsafe offsets and counts from the library), the old keyword names, output
lists written in place, and the pool read back against the cuts given."""
import warnings

import pytest

import korvex as kx

IE, ME, SE = kx.InterfaceError, kx.ModelError, kx.SolverError


pytestmark = pytest.mark.usefixtures("no_deprecation_warnings")


@pytest.mark.parametrize("name, args, text", [
    ("addcuts", ([1], ["L"], [1.0], [0, -1], [0], [1.0]), "Invalid start array"),
    ("addcuts", ([1, 1], ["L", "L"], [1.0, 1.0], [0, 2, 1], [0, 1], [1.0, 1.0]),
     "Invalid start array"),
    ("addcuts", ([1], ["L"], [1.0], [-2, -1], [0], [1.0]), "Invalid start array"),
    ("addcuts", ([1], ["L"], [1.0], None, [0], [1.0]), "Must provide argument start"),
    ("addcuts", ([1], ["L"], [1.0], [0, 1, 2], [0], [1.0]),
     "Mismatched lengths in arguments: expected 2, found 3"),
    ("addcuts", ([1], ["L"], [1.0], [0, 2], [0], [1.0]),
     "Mismatched lengths in arguments: expected 2, found 1"),
    ("storecuts", (0, [1], ["L"], [1.0], [0, 1], None, [0], [1.0, 2.0]),
     "Mismatched lengths in arguments: expected 1, found 2"),
    ("storecuts", (0, [1, 2], ["L"], [1.0], [0, 1], None, [0], [1.0]),
     "Mismatched lengths in arguments: expected 1, found 2"),
    ("getcutslack", (5,), "getcutslack must be provided a single cut as the only argument"),
    ("getcutmap", (None, []), "Must provide argument cutind"),
    ("getcpcuts", (None, 10, None, None, None, None, None, None),
     "Must provide argument rowind"),
    ("delcpcuts", (0, -1, [kx]), "Value is not a poolcut object"),
    ("addmipsol", (None,), "Must provide argument solval"),
    ("addmipsol", ([1.0, 2.0],), "Mismatched lengths in arguments: expected 3, found 2"),
])
def test_refusals(model, name, args, text):
    prob, _, _ = model
    with pytest.raises(IE) as caught:
        getattr(prob, name)(*args)
    assert text in str(caught.value)


def test_addcuts_with_no_cuts_needs_no_offsets(model):
    """n = 0: start is not converted, colind and cutcoef may hold anything; the library then
    judges the empty call (outside a search it refuses addcuts as a node function)."""
    prob, _, _ = model
    try:
        prob.addcuts([], [], [], None, ["not", "checked"], [1.0, 2.0, 3.0])
    except SE as e:
        assert "KRVNaddcuts64" in str(e)


def test_loadcuts_old_names_warn_with_version_9_6(model, deprecated):
    prob, _, _ = model
    for keyword in ("coltype", "itype"):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            with pytest.raises(SE, match="KRVNloadcuts"):
                prob.loadcuts(**{keyword: 0}, interp=-1, cutind=None)
        texts = [str(w.message) for w in caught]
        assert deprecated("9.6", "function called with old argument names: check the "
                                 "documentation for the new argument names") in texts
    with pytest.raises(TypeError, match="cuttype"):
        prob.loadcuts(kind=0, interp=-1, cutind=None)


@pytest.mark.parametrize("name, kwargs", [
    ("delcuts", dict(ibasis=0, itype=0, interp=-1, delta=0.0, cutind=None)),
    ("delcpcuts", dict(itype=0, interp=-1, cutind=None)),
    ("getcutlist", dict(itype=0, interp=-1, size=0, cutind=None)),
    ("getcpcutlist", dict(itype=0, interp=-1, delta=0.0, size=0, cutind=None, viol=None)),
    ("getcutmap", dict(cuts=[], cutmap=None)),
    ("getcutslack", dict(cut=None)),
    ("addmipsol", dict(mipsolval=[0.0], mipsolcol=[0], solname="s")),
])
def test_old_keyword_names_are_taken(model, name, kwargs):
    """The old names parse, and the call then does what the same values given by position
    do: the same result, or the same library answer or value refusal."""
    prob, _, _ = model

    def outcome(call):
        try:
            return "returned", call()
        except (SE, IE) as e:
            return type(e), str(e)

    try:
        by_old_name = outcome(lambda: getattr(prob, name)(**kwargs))
    except TypeError as e:  # pragma: no cover - a parse failure is the fault tested here
        pytest.fail(f"old names refused: {e}")
    assert by_old_name == outcome(lambda: getattr(prob, name)(*kwargs.values()))


def test_addmipsol_name_none_is_refused_by_the_parser(model):
    prob, _, _ = model
    with pytest.raises(TypeError):
        prob.addmipsol([1.0], [0], None)


# ---- the pool, read back ------------------------------------------------------------------

def test_storecuts_fills_the_list_and_getcpcuts_reads_it_back(model):
    prob, (x, y, z), _ = model
    cutind = ["old", "items", "to", "go"]
    prob.storecuts(0, [1, 2], ["L", "G"], [3.0, 1.0], [0, 3, 5], cutind,
                   [x, "y", 2, 0, z], [2.0, -1.0, 1.0, 1.0, 4.0])
    assert len(cutind) == 2 and all(type(c) is kx.poolcut for c in cutind)
    out = {k: [] for k in ("cuttype", "rowtype", "start", "colind", "cutcoef", "rhs")}
    assert prob.getcpcuts(cutind, 100, **out) is None
    assert out["cuttype"] == [1, 2] and out["rowtype"] == ["L", "G"]
    assert out["start"] == [0, 3, 5] and out["rhs"] == [3.0, 1.0]
    assert out["colind"] == [x, y, z, x, z]  # var objects
    assert out["cutcoef"] == [2.0, -1.0, 1.0, 1.0, 4.0]
    # a smaller capacity writes only that many coefficients
    small = {k: [] for k in out}
    prob.getcpcuts(cutind, 2, **small)
    assert small["colind"] == [x, y] and small["start"] == [0, 3, 5]


def test_cut_lists_respect_the_capacity(model):
    prob, _, _ = model
    prob.storecuts(0, [1] * 5, ["L"] * 5, [float(k) for k in range(5)],
                   list(range(6)), None, [0, 1, 2, 0, 1], [1.0] * 5)
    cutind, viol = [], ["x"]
    assert prob.getcpcutlist(0, -1, -1e20, 2, cutind, viol) == 5
    assert len(cutind) == 2 and len(viol) == 2
    assert prob.getcpcutlist(0, -1, -1e20, -3, None, None) == 5  # a negative capacity
    # A negative capacity is no capacity: the lists given are emptied, nothing is written.
    cutind, viol = ["stale"], ["stale"]
    assert prob.getcpcutlist(0, -1, -1e20, -3, cutind, viol) == 5
    assert cutind == [] and viol == []
    prob.getcpcutlist(0, -1, -1e20, 5, cutind, None)
    start, colind, coef = [], ["stale"], ["stale"]
    prob.getcpcuts(cutind[:2], -4, None, None, start, colind, coef, None)
    assert start == [0, 1, 2] and colind == [] and coef == []
    prob.delcpcuts(0, -1, None)
    assert prob.getcpcutlist(0, -1, -1e20, 10, cutind, None) == 0 and cutind == []


ACCEPTED, INFEASIBLE = 0, 1   # the usersolnotify statuses of a feasible and an infeasible point


def test_addmipsol_solutions_reach_the_next_mip_solve(model):
    """max x + y + z with x integer in [0, 5], z <= 10: z = x + 1 and y = (4 - x) / 2 leave
    1.5 x + 3, so x = 4, y = 0, z = 5 with objective 9. Of the points given, (1, 0, 2) holds
    every row (1 <= 4, -1 >= -1), (5, 3, 0) breaks c1 (11 > 4), and x = 1, z = 0 completes
    with any y in [0, 1.5]: the search hears of each by its name, in order."""
    prob, (x, y, z), _ = model
    prob.chgColType([x], ["I"])
    prob.chgBounds([z], ["U"], [10.0])
    prob.setObjective(x + y + z, sense=kx.maximize)
    notified = []
    prob.addUserSolNotifyCallback(lambda p, data, name, status: notified.append((name, status)))
    prob.addmipsol([1.0, 0.0, 2.0])
    prob.addmipsol([1.0, 0.0], ["z", 0], name="partial")
    prob.addmipsol([5.0, 3.0, 0.0], name="infeasible")
    assert prob.optimize()[1] == kx.enums.SolStatus.OPTIMAL
    assert prob.getSolution() == pytest.approx([4.0, 0.0, 5.0], abs=1e-6)
    assert prob.attributes.objval == pytest.approx(9.0)
    assert [name for name, _ in notified][1:] == ["partial", "infeasible"]
    assert notified[0][1] == ACCEPTED and notified[2][1] == INFEASIBLE
    assert notified[1][1] != INFEASIBLE
