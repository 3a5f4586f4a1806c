"""The memory of freed modelling objects between the steps of a build: a later step reuses it
instead of faulting new pages in, and a solve does not start with it still held."""
import gc
import resource

import numpy as np

import korvex as kx

N = 200_000


def resident_bytes():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise KeyError("VmRSS")


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def generation(x):
    """An operator over the whole array: N new expressions, each with its map."""
    return 2 * x + 1


def test_a_second_generation_reuses_the_memory_of_the_first():
    p = kx.problem()
    x = p.addVariables(N, name="")
    gc.collect()
    before = minor_faults()
    first = generation(x)
    first_faults = minor_faults() - before
    del first
    before = minor_faults()
    second = generation(x)
    second_faults = minor_faults() - before
    # each expression and its map take well over 100 bytes: the first generation faults in
    # thousands of pages, the second finds them in place
    assert first_faults > N * 100 // 4096
    assert second_faults < first_faults / 4
    assert second[7].extractLinear() == ([x[7]], [2.0])


def test_a_solve_starts_without_the_freed_objects_memory():
    p = kx.problem()
    x = p.addVariables(N, name="", lb=0, ub=1)
    p.setObjective(kx.Sum(x))
    p.controls.outputlog = 0
    gc.collect()
    p.optimize()                 # nothing kept from earlier tests either
    start = resident_bytes()
    held = generation(x)
    grown = resident_bytes() - start
    assert grown > N * 100
    del held
    p.optimize()
    # what the freed expressions took is no longer resident (a tenth of it may remain)
    assert resident_bytes() - start < grown / 10 + (8 << 20)
    assert p.attributes.objval == 0
    np.testing.assert_array_equal(p.getSolution(x[:5]), np.zeros(5))
