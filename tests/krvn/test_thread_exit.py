"""Functions a callback registers on the thread it runs on (KRVNatthreadexit): on a worker
thread of a parallel search they run once on that thread, after its last callback (its
destroymt) and before the solve returns, the last registered first; any other thread (the
solving thread, a search on one thread) refuses the registration."""
import ctypes as C
import threading

import pytest

from tests.krvn.test_branch_cut import (CB_TYPE, COMPLETED, MIPOBJVAL, OPTIMAL, PLAIN_CB,
                                        SIGNATURES, THREADS, VOIDP, generated_mip, load_mip,
                                        milp_truth, solve)

EXIT_FN = C.CFUNCTYPE(None, VOIDP)
DESTROYMT = "destroymt"


@pytest.fixture(scope="module")
def api(make_api):
    return make_api({**SIGNATURES, "KRVNatthreadexit": (EXIT_FN, VOIDP)})


@pytest.mark.parametrize("threads, word", [(1, "optnode"), (4, "optnode"), (4, "nodelpsolved"),
                                           (4, "prenode"), (4, "intsol")])
def test_exit_functions_run_once_per_worker_after_its_last_callback(api, prob, threads, word):
    c, a, b = generated_mip(7, n=22, m=5)
    load_mip(api, prob, c, a, b)
    assert api.KRVNsetintcontrol(prob, THREADS, threads) == 0
    log, refused, asked, lock = [], [], [], threading.Lock()

    def record(event):
        with lock:
            log.append((event, threading.get_ident()))

    # Two functions per thread, told apart by their data: 2 registered after 1 runs first.
    on_exit = EXIT_FN(lambda data: record(("exit", data)))
    registered = set()

    def node(_p, _d, *_rest):
        me = threading.get_ident()
        record(("node",))
        if me in registered:
            return
        registered.add(me)
        asked.append(api.KRVNatthreadexit(EXIT_FN(), None))  # a null function: only asks
        codes = [api.KRVNatthreadexit(on_exit, VOIDP(k)) for k in (1, 2)]
        if codes != [0, 0]:
            refused.append((me, codes))

    keep = [CB_TYPE[word](node), PLAIN_CB(lambda _w, _d: record((DESTROYMT,)))]
    assert getattr(api, f"KRVNaddcb{word}")(prob, keep[0], None, 0) == 0
    assert api.KRVNaddcbdestroymt(prob, keep[1], None, 0) == 0
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b))
    solving = threading.get_ident()
    node_threads = {t for e, t in log if e == ("node",)}
    assert node_threads, "the callback never ran"
    if threads == 1:
        # no worker: every registration is refused and nothing runs
        assert node_threads == {solving}
        assert refused == [(solving, [1, 1])]
        assert asked == [1]
        assert not [e for e, _ in log if e[0] == "exit"]
        return
    assert refused == [] and solving not in node_threads
    assert asked == [0] * len(node_threads)
    by_thread = {}
    for event, t in log:
        by_thread.setdefault(t, []).append(event)
    for t in node_threads:
        events = by_thread[t]
        # the thread's last events: its destroymt, then its two functions, the last first
        assert events[-3:] == [(DESTROYMT,), ("exit", 2), ("exit", 1)]
        assert events.count(("exit", 1)) == events.count(("exit", 2)) == 1


def test_registration_outside_a_solve_is_refused(api):
    on_exit = EXIT_FN(lambda data: None)
    assert api.KRVNatthreadexit(on_exit, None) == 1
    assert api.KRVNatthreadexit(EXIT_FN(), None) == 1
    codes = []
    t = threading.Thread(target=lambda: codes.append(api.KRVNatthreadexit(on_exit, None)))
    t.start()
    t.join()
    assert codes == [1]
