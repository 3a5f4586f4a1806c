"""highspy brings a HiGHS of its own; in one process beside korvex's libhighs each answers with
its own: the same models solve to their known optima through both, in either import order, and
korvex still names the HiGHS it was built with."""
import pytest

# max x + 2y + 3z  s.t.  x + y + z <= 4,  x + 3y <= 6,  z <= 1.5 integer. By hand: z = 1 (z = 0
# gives 5 at x = 3, y = 1); then x + y <= 3 and x + 3y <= 6 meet at x = y = 1.5: 1.5 + 3 + 3 = 7.5.
SCRIPT = """
import {first}, {second}
import korvex as kx
import highspy

def with_korvex():
    p = kx.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(), p.addVariable()
    z = p.addVariable(ub=1.5, vartype=kx.integer)
    p.addConstraint(x + y + z <= 4)
    p.addConstraint(x + 3 * y <= 6)
    p.setObjective(x + 2 * y + 3 * z, sense=kx.maximize)
    p.optimize()
    return p.attributes.objval

def with_highspy():
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    inf = highspy.kHighsInf
    for ub in (inf, inf, 1.5):
        h.addVar(0, ub)
    h.changeColIntegrality(2, highspy.HighsVarType.kInteger)
    h.changeColsCost(3, [0, 1, 2], [-1.0, -2.0, -3.0])
    h.addRow(-inf, 4, 3, [0, 1, 2], [1.0, 1.0, 1.0])
    h.addRow(-inf, 6, 2, [0, 1], [1.0, 3.0])
    h.run()
    return -h.getInfo().objective_function_value

print(with_korvex(), with_highspy(), with_korvex(), with_highspy(), kx.getBanner())
"""


@pytest.mark.parametrize("first, second", [("highspy", "korvex"), ("korvex", "highspy")])
def test_both_highs_solve_in_one_process(run_python, first, second):
    done = run_python("-c", SCRIPT.format(first=first, second=second))
    assert done.returncode == 0, done.stderr
    # the last line: highspy may print its own banner before it
    *values, banner = done.stdout.splitlines()[-1].split(maxsplit=4)
    assert [float(v) for v in values] == pytest.approx([7.5] * 4, abs=1e-6)
    assert banner.strip().endswith("over HiGHS 1.16.0")
