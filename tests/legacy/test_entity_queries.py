"""Old-style queries of MIP entities, sets and directives into caller lists: they agree with
getMIPEntities/getDirs, empty the lists given when there is nothing to report, warn once (old
names once more) and refuse missing lists only when there is data to write."""
import pytest

import korvex as kx

IE = kx.InterfaceError


@pytest.fixture
def entities(prob):
    """x integer in [0, 5], s semi-continuous with limit 2, y continuous; one SOS1 over x, y."""
    x = prob.addVariable(name="x", vartype=kx.integer, ub=5)
    s = prob.addVariable(name="s", vartype=kx.semicontinuous, lb=0, ub=8, threshold=2)
    y = prob.addVariable(name="y", ub=4)
    prob.addSOS([x, y], [1.0, 2.0], type=1)
    return prob, (x, s, y)


def lists(n=7):
    return [["stale"] for _ in range(n)]


def test_getmipentities_like_the_twin(entities, warns_once, deprecated):
    p, (x, s, y) = entities
    out = lists()
    warns_once(lambda: p.getmipentities(*out),
               deprecated("9.8", "use problem.getMIPEntities instead."))
    coltype, colind, limit, settype, start, setcols, refval = out
    twin = p.getMIPEntities()
    assert (coltype, colind, limit) == (list(twin[0]), list(twin[1]), list(twin[2]))
    assert coltype == ["I", "S"] and colind == [0, 1] and limit[1] == 2.0
    assert settype == ["1"] and start == [0, 2] and refval == [1.0, 2.0]
    # Entity columns are plain numbers, set members the variables themselves.
    assert setcols[0] is x and setcols[1] is y and len(setcols) == 2


def test_getmipentities_old_names_and_unwanted_lists(entities, warns_once, deprecated,
                                                    old_names):
    p, (x, s, y) = entities
    qgtype, dref = [], []
    warns_once(lambda: p.getmipentities(qgtype=qgtype, mgcols=None, dlim=None, qstype=None,
                                        msstart=None, mscols=None, dref=dref),
               deprecated("9.8", "use problem.getMIPEntities instead."), old_names)
    assert qgtype == ["I", "S"] and dref == [1.0, 2.0]


def test_getmipentities_without_entities_empties_the_lists(prob, quiet):
    x, y = prob.addVariable(), prob.addVariable()
    out = lists()
    # Nothing to report: None, even for arguments that would be refused otherwise.
    assert quiet(lambda: prob.getmipentities(*out)) is None
    assert out == [[]] * 7
    assert quiet(lambda: prob.getmipentities()) is None
    # Sets but no entities: the entity lists are emptied, the set lists filled.
    prob.addSOS([x, y], [1.0, 2.0], type=2)
    out = lists()
    quiet(lambda: prob.getmipentities(*out))
    assert out[:3] == [[], [], []] and out[3:5] == [["2"], [0, 2]] and out[6] == [1.0, 2.0]
    with pytest.raises(kx.ModelError, match="^Unexpected argument to conv_arr2obj$"):
        quiet(lambda: prob.getmipentities(None, None, None, ("t",), None, None, None))


def test_getdirs_like_the_twin(entities, warns_once, deprecated, old_names):
    p, (x, s, y) = entities
    # Column x and the first set (-1) get directives.
    p.loadDirs([x, -1], [3, 4], ["U", "D"], [1.5, 0.0], [2.5, 0.5])
    out = lists(5)
    warns_once(lambda: p.getdirs(*out), deprecated("9.8", "use problem.getDirs instead."))
    cols, prios, dirs, up, down = out
    twin = p.getDirs()
    assert cols[0] is x and cols[1] is None and len(cols) == 2
    assert list(twin[0]) == [0, -1]
    assert (prios, dirs, up, down) == ([3, 4], ["U", "D"], [1.5, 0.0], [2.5, 0.5])
    assert (prios, dirs, up, down) == tuple(list(t) for t in twin[1:])
    fresh = lists(5)
    warns_once(lambda: p.getdirs(mcols=fresh[0], mpri=fresh[1], qbr=fresh[2], dupc=fresh[3],
                                 ddpc=fresh[4]),
               deprecated("9.8", "use problem.getDirs instead."), old_names)
    assert fresh[1:] == out[1:]


def test_getdirs_needs_every_list_only_with_directives(entities, quiet):
    p, (x, s, y) = entities
    out = lists(5)
    assert quiet(lambda: p.getdirs(None, *out[1:])) is None
    assert out[1:] == [[]] * 4
    p.loadDirs([x], [1])
    with pytest.raises(IE, match=r"^Must provide arguments \(as lists\) to getdirs$"):
        quiet(lambda: p.getdirs(None, *out[1:]))
    assert out[1:] == [[]] * 4
