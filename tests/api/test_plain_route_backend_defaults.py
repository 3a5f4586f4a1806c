"""A MIP without node callbacks goes to HiGHS's MIP solver. Where the user set no tolerance,
that solver must search exactly as HiGHS does on its own: the same number of nodes as highspy
with its own defaults, on the same file and on korvex's own written copy of a model. A
tolerance the user does set reaches HiGHS (the same nodes as highspy given that value).

HiGHS's search is deterministic for a given model and options, so equal node counts show equal
options; a tolerance passed where HiGHS's own default belongs changes the tree (on flugpl the
integrality tolerance alone takes it from 9 nodes to 11)."""
import gzip

import highspy
import numpy as np
import pytest

import korvex as kx
from tests.api.mip_cases import DATA, read_case


def highs_answer(path, options):
    """highspy's node count and objective on the file, with its defaults but `options`, on one
    thread as korvex runs it (the process's scheduler, which an earlier highspy run may have
    started with another size, is reset for it first)."""
    highspy.Highs.resetGlobalScheduler(True)
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("threads", 1)
    for name, value in options.items():
        h.setOptionValue(name, value)
    h.readModel(str(path))
    h.run()
    assert h.getModelStatus() == highspy.HighsModelStatus.kOptimal
    info = h.getInfo()
    return info.mip_node_count, info.objective_function_value


def knapsacks(seed, m=5, n=30):
    """A multi-dimensional 0-1 knapsack with correlated profits (a tree of dozens of nodes)."""
    p = kx.problem()
    p.setOutputEnabled(False)
    rng = np.random.default_rng(seed)
    w = rng.integers(1, 1000, (m, n))
    profit = np.round(w.sum(axis=0) / m + rng.integers(0, 500, n))
    x = [p.addVariable(vartype=kx.binary) for _ in range(n)]
    for row in w:
        p.addConstraint(kx.Sum(int(a) * xj for a, xj in zip(row, x)) <= int(row.sum() // 2))
    p.setObjective(kx.Sum(float(c) * xj for c, xj in zip(profit, x)), sense=kx.maximize)
    return p


def case_file(tmp_path, source):
    """The problem and the file highspy reads: a test MPS file, or korvex's copy of a model."""
    if source.startswith("knapsacks-"):
        p = knapsacks(int(source.split("-")[1]))
        path = tmp_path / "written.mps"
        p.writeProb(str(path))
        return p, path
    path = tmp_path / f"{source}.mps"
    path.write_bytes(gzip.decompress((DATA / f"{source}.mps.gz").read_bytes()))
    return read_case(tmp_path, source), path


# (source, korvex controls, the same settings as HiGHS options); an empty dict: defaults.
CASES = [
    ("flugpl", {}, {}),
    ("issue-2173", {}, {}),
    ("knapsacks-7", {}, {}),
    ("knapsacks-11", {}, {}),
    ("flugpl", {"miptol": 1e-5}, {"mip_feasibility_tolerance": 1e-5}),
    ("knapsacks-7", {"miptol": 1e-5, "feastol": 1e-5},
     {"mip_feasibility_tolerance": 1e-5, "primal_feasibility_tolerance": 1e-5}),
    ("knapsacks-11", {"mipabsstop": 50.0}, {"mip_abs_gap": 50.0}),
    ("knapsacks-7", {"randomseed": 5}, {"random_seed": 5}),
    ("knapsacks-11", {"randomseed": 12345}, {"random_seed": 12345}),
]


@pytest.mark.parametrize("source, controls, options", CASES)
def test_the_plain_route_searches_as_highs_does(source, controls, options, tmp_path):
    p, path = case_file(tmp_path, source)
    for name, value in controls.items():
        setattr(p.controls, name, value)
    nodes, objective = highs_answer(path, options)
    assert p.optimize() == (kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(objective, rel=1e-9)
    assert p.attributes.nodes == nodes
