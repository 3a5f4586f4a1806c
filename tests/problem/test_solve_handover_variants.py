"""One LP solved by every route of its hand-over to the backend: the store's rows lent for the
run or kept (a message callback attached, a coefficient below the backend's small-value limit),
as an LP or as a MIP, and after a solve that found impossible bounds. The optimum, objective,
slacks and the model read back afterwards are the ones worked out by hand."""
import pytest

import korvex as kx

INF = kx.infinity


def build(tiny):
    """max 3x + 2y + z  s.t.  x + y <= 4,  x + 3y <= 6,  x - y >= -10,  1 <= y + z <= 2,
    tiny x + z <= 100,  0 <= x <= 3,  y, z >= 0: x = 3, y = 1, z = 1, objective 12."""
    p = kx.problem()
    p.controls.outputlog = 0
    x = p.addVariable(ub=3, name="x")
    y = p.addVariable(name="y")
    z = p.addVariable(name="z")
    rows = [x + y <= 4, x + 3 * y <= 6, x - y >= -10,
            kx.constraint(body=y + z, lb=1, ub=2), tiny * x + z <= 100]
    p.addConstraint(rows)
    p.setObjective(3 * x + 2 * y + z, sense=kx.maximize)
    return p, [x, y, z], rows


SLACKS = [0.0, 0.0, -12.0, 0.0]        # rhs - activity of the first four rows


@pytest.mark.parametrize("tiny", [1.0, 1e-12], ids=["lent", "too small to lend"])
@pytest.mark.parametrize("callback", [False, True], ids=["quiet", "message callback"])
@pytest.mark.parametrize("kind", ["lp", "mip"])
def test_every_handover_route_gives_the_hand_worked_answer(tiny, callback, kind):
    p, cols, rows = build(tiny)
    if kind == "mip":
        p.chgColType([cols[0]], ["I"])
    if callback:
        p.addMessageCallback(lambda prob, data, msg, msgtype: None)
    for _ in range(2):                 # the second solve starts from the model read back
        p.optimize()
        assert p.getSolution(cols) == pytest.approx([3.0, 1.0, 1.0], abs=1e-7)
        assert p.attributes.objval == pytest.approx(12.0, abs=1e-7)
        slacks = p.getSlacks(rows)
        assert slacks[:4] == pytest.approx(SLACKS, abs=1e-7)
        assert slacks[4] == pytest.approx(100 - 3 * tiny - 1, abs=1e-7)
        assert p.getRHS(0, 4) == [4.0, 6.0, -10.0, 2.0, 100.0]
        assert p.getRowType(0, 4) == ["L", "L", "G", "R", "L"]
        assert p.getObj(0, 2) == [3.0, 2.0, 1.0]
        assert p.getLB(0, 2) == [0.0, 0.0, 0.0]
        assert p.getUB(0, 2) == [3.0, INF, INF]


def test_a_solve_with_impossible_bounds_leaves_the_model_to_solve_again():
    p, cols, rows = build(1.0)
    p.chgBounds([cols[2]], ["L"], [INF])       # z >= infinity: nothing is feasible
    p.optimize()
    assert p.attributes.solstatus == kx.enums.SolStatus.INFEASIBLE
    assert p.getObj(0, 2) == [3.0, 2.0, 1.0]
    assert p.getRHS(0, 4) == [4.0, 6.0, -10.0, 2.0, 100.0]
    p.chgBounds([cols[2]], ["L"], [0.0])
    p.optimize()
    assert p.getSolution(cols) == pytest.approx([3.0, 1.0, 1.0], abs=1e-7)
    assert p.attributes.objval == pytest.approx(12.0, abs=1e-7)
