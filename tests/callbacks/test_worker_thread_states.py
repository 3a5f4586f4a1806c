"""Python callbacks on the worker threads of a four-thread search: each worker runs all its
callbacks under one Python thread state, which is gone when the solve returns (also after a
callback raised, after repeated solves, and with two Python threads solving at once); the
search still reaches the plain route's optimum, and an exception raised on a worker ends the
solve with that exception. Thread states are counted by walking the interpreter's own list."""
import collections
import ctypes
import pathlib
import subprocess
import sys
import textwrap
import threading

import pytest

from tests.api.test_own_search_optima import FAMILIES, build, scipy_milp

api = ctypes.pythonapi
api.PyThreadState_Get.restype = ctypes.c_void_p
api.PyThreadState_GetID.argtypes = [ctypes.c_void_p]
api.PyThreadState_GetID.restype = ctypes.c_uint64
api.PyInterpreterState_Main.restype = ctypes.c_void_p
api.PyInterpreterState_ThreadHead.argtypes = [ctypes.c_void_p]
api.PyInterpreterState_ThreadHead.restype = ctypes.c_void_p
api.PyThreadState_Next.argtypes = [ctypes.c_void_p]
api.PyThreadState_Next.restype = ctypes.c_void_p


def thread_states():
    """The number of thread states of the interpreter."""
    count, state = 0, api.PyInterpreterState_ThreadHead(api.PyInterpreterState_Main())
    while state:
        count += 1
        state = api.PyThreadState_Next(state)
    return count


def this_state():
    """The unique id of the calling thread's thread state."""
    return api.PyThreadState_GetID(api.PyThreadState_Get())


# The callbacks a worker raises, with what each returns (cutlog: an integer, 0 goes on).
WORKER_KINDS = {"Optnode": None, "Prenode": None, "CutRound": None, "NodeLPSolved": None,
                "Infnode": None, "Nodecutoff": None, "PreIntsol": None, "Intsol": None,
                "Newnode": None, "ChangeBranchObject": None, "Cutlog": 0,
                "MipThreadDestroy": None}
MODELS = [("knapsacks", 1), ("knapsacks", 2), ("facility", 1), ("setcover", 2)]


def four_thread_problem(family, seed):
    data = FAMILIES[family](seed)
    p, x = build(*data)
    p.controls.threads = 4
    return p, scipy_milp(*data)


def plain_optimum(family, seed):
    p, _ = build(*FAMILIES[family](seed))
    p.optimize()
    return p.attributes.objval


@pytest.mark.parametrize("family, seed", MODELS)
def test_every_worker_callback_runs_under_one_state_per_worker(kx, family, seed):
    p, truth = four_thread_problem(family, seed)
    calls = collections.defaultdict(list)  # native thread -> (kind, thread state)
    for kind, answer in WORKER_KINDS.items():
        def callback(prob, data, *rest, kind=kind, answer=answer):
            calls[threading.get_native_id()].append((kind, this_state()))
            return answer
        getattr(p, f"add{kind}Callback")(callback)
    before = thread_states()
    assert p.optimize() == (kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL)
    assert thread_states() == before
    a = p.attributes
    assert a.objval == pytest.approx(truth, rel=1e-4, abs=1e-6)
    assert a.objval == pytest.approx(plain_optimum(family, seed), rel=1e-4, abs=1e-6)
    workers = set(calls) - {threading.get_native_id()}
    assert len(workers) >= 2, "no callback ran on the worker threads"
    for t in workers:
        assert len({state for _, state in calls[t]}) == 1
        assert calls[t][-1][0] == "MipThreadDestroy"  # a worker's last callback
    kinds = {kind for t in workers for kind, _ in calls[t]}
    assert {"Optnode", "Prenode", "NodeLPSolved", "CutRound", "MipThreadDestroy"} <= kinds


class Stop(Exception):
    pass


@pytest.mark.parametrize("error", [Stop, KeyboardInterrupt])
@pytest.mark.parametrize("kind", ["Optnode", "Prenode", "NodeLPSolved"])
def test_an_exception_on_a_worker_ends_the_solve_with_it(kx, kind, error):
    p, truth = four_thread_problem("knapsacks", 1)
    main, raised, lock = threading.get_ident(), [], threading.Lock()

    def callback(prob, data, *rest):
        if threading.get_ident() == main:
            return
        with lock:
            first = not raised
            raised.append(threading.get_ident())
        if first:
            raise error("from a worker")
    getattr(p, f"add{kind}Callback")(callback)
    before = thread_states()
    with pytest.raises(error, match="from a worker"):
        p.optimize()
    assert raised and thread_states() == before
    # the problem solves again once the callback is gone
    getattr(p, f"remove{kind}Callback")()
    p.addOptnodeCallback(lambda prob, data: None)
    p.optimize()
    assert p.attributes.objval == pytest.approx(truth, rel=1e-4)
    assert thread_states() == before


def test_repeated_solves_and_two_threads_solving_at_once_leave_no_state(kx):
    cases = [("knapsacks", 1), ("facility", 2)]
    truths = {case: four_thread_problem(*case)[1] for case in cases}
    before = thread_states()
    counts = collections.Counter()

    def solve(case, times, results):
        for _ in range(times):
            p, _ = four_thread_problem(*case)
            p.addOptnodeCallback(lambda prob, data: counts.update([case]))
            p.optimize()
            results.append(p.attributes.objval)

    alone = []
    solve(cases[0], 3, alone)
    assert alone == pytest.approx([truths[cases[0]]] * 3, rel=1e-4)
    assert thread_states() == before
    results = {case: [] for case in cases}
    threads = [threading.Thread(target=solve, args=(case, 2, results[case])) for case in cases]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for case in cases:
        assert results[case] == pytest.approx([truths[case]] * 2, rel=1e-4)
        assert counts[case] > 0
    assert thread_states() == before


def test_the_interpreter_ends_cleanly_while_a_daemon_thread_solves():
    """The main thread leaves while a four-thread search with a callback runs on a daemon
    thread: the process ends normally (no worker is torn down in the middle of the search)."""
    script = textwrap.dedent("""
        import threading
        import numpy as np
        from tests.api.test_own_search_optima import build
        rng = np.random.default_rng(5)
        m, n = 5, 60
        w = rng.integers(1, 100, (m, n)).astype(float)
        profit = np.round(w.sum(axis=0) / m + rng.integers(0, 40, n))
        p, x = build(-profit, w, np.full(m, -np.inf), np.floor(w.sum(axis=1) / 2),
                     np.ones(n), np.ones(n, bool))
        p.controls.threads = 4
        started = threading.Event()
        p.addOptnodeCallback(lambda prob, data: started.set())
        threading.Thread(target=p.optimize, daemon=True).start()
        started.wait()
        print("leaving", flush=True)
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=120, cwd=pathlib.Path(__file__).parents[2])
    assert (out.returncode, out.stdout) == (0, "leaving\n"), out.stderr
