"""What the IIS methods report besides the sets: the count of sets after a search that found
none (-1 only before any search), and printIIS, which prints multipliers only for sets that
LP checks certify with them."""
import pytest

import korvex as kx

from tests.api.test_analysis_diagnose import THREE
from tests.api.test_iis_mip import build as build_mip


def nonconvex_rows():
    """x^2 + y^2 >= 10 and <= 4: no check proves the problem infeasible, none is found."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-10, ub=10), p.addVariable(lb=-10, ub=10)
    p.addConstraint(x * x + y * y >= 10)
    p.addConstraint(x * x + y * y <= 4)
    return p


def stopped_at_once():
    p = build_mip()
    p.controls.timelimit = 1e-9
    return p


@pytest.mark.parametrize("make", [nonconvex_rows, stopped_at_once],
                         ids=["no check proves it", "time limit"])
@pytest.mark.parametrize("mode", [0, 1])
def test_a_search_that_found_nothing_counts_no_set(make, mode):
    p = make()
    assert p.IISStatus()[0] == -1  # no search yet
    assert p.firstIIS(mode) == 2
    niis, nrows, ncols, suminfeas, numinfeas = p.IISStatus()
    assert niis == 0
    assert (nrows, ncols, numinfeas) == ([0], [0], [0])
    p.clearIIS()
    assert p.IISStatus()[0] == -1


def printed(p, n):
    lines = []
    p.addMessageCallback(lambda prob, data, msg, msgtype: lines.append(msg))
    p.setOutputEnabled(True)
    p.printIIS(n)
    p.setOutputEnabled(False)
    return [line for line in lines if line.startswith("  ")]


def test_an_lp_set_prints_its_multipliers():
    p = THREE.build()[0]
    assert p.firstIIS(1) == 0
    lines = printed(p, 1)
    assert lines and all(", multiplier " in line for line in lines)


def test_a_mip_set_prints_no_multipliers():
    """The set of a MIP is found by MIP checks, which give no multipliers."""
    p = build_mip()
    assert p.firstIIS(1) == 0
    assert p.getIISData(1)[0] == [4]
    lines = printed(p, 1)
    assert lines and not any("multiplier" in line for line in lines)


def test_add_constraint_returns_its_argument_as_documented(prob):
    x = prob.addVariable()
    c = x <= 1
    assert prob.addConstraint(c) is c
    pair = (x >= 0, x <= 5)
    assert prob.addConstraint(*pair) == pair
    gen = (x >= -k for k in range(3))
    assert prob.addConstraint(gen) is gen and list(gen) == []  # exhausted, its rows added
    assert prob.attributes.rows == 6
    doc = kx.problem.addConstraint.__doc__
    returned = doc.split("Return value:")[1].split("Related topics:")[0]
    assert "None" not in returned and "argument" in returned and "generator" in returned
