"""A solution file read into a MIP becomes a user solution of the next MIP solve, reported to
a Python usersolnotify callback with the file's name and the outcome (brute force decides
what the outcome must be)."""
import itertools

import pytest

import korvex as kx

ACCEPTED, INFEASIBLE, REJECTED, PARTIAL = 0, 1, 2, 3
WEIGHTS, VALUES, CAPACITY = [2, 3, 1], [5, 4, 3], 3


def knapsack():
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=kx.binary, name=f"x{k}") for k in range(3)]
    p.addConstraint(kx.Sum(w * v for w, v in zip(WEIGHTS, x)) <= CAPACITY)
    p.setObjective(kx.Sum(c * v for c, v in zip(VALUES, x)), sense=kx.maximize)
    return p


def best(fixed):
    """Brute force over the binaries with `fixed` ({index: value}) imposed; None: infeasible."""
    values = [sum(c * b for c, b in zip(VALUES, bits))
              for bits in itertools.product((0, 1), repeat=3)
              if sum(w * b for w, b in zip(WEIGHTS, bits)) <= CAPACITY
              and all(bits[k] == v for k, v in fixed.items())]
    return max(values) if values else None


@pytest.mark.parametrize("given", [{0: 1, 1: 0, 2: 1}, {0: 1, 1: 1, 2: 0}, {1: 1}, {0: 1},
                                   {0: 0, 1: 0, 2: 0}])
def test_solution_file_reported(tmp_path, given):
    path = tmp_path / "start.slx"
    path.write_text("NAME start\n" + "".join(f"C x{k} {v}\n" for k, v in given.items())
                    + "ENDATA\n")
    p = knapsack()
    seen = []
    p.addUserSolNotifyCallback(lambda prob, data, name, status: seen.append((name, status)))
    p.readSlxSol(str(path))
    p.optimize()
    completed = best(given)
    if completed is None:
        expected = INFEASIBLE if len(given) == 3 else PARTIAL
    else:
        expected = ACCEPTED
    assert seen == [(str(path), expected)]
    assert p.attributes.objval == pytest.approx(best({}))
