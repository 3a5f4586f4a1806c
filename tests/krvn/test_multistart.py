"""Multistart in libkrvn through its C API: jobs and presets solved on problem copies, the
winner installed, the job events with their data pointers and answers, pool validation."""
import ctypes as C

import numpy as np
import pytest

from tests.krvn.conftest import ProblemPair

INT, I64, DBL, VOIDP, CHARP = C.c_int, C.c_int64, C.c_double, C.c_void_p, C.c_char_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)
JOBCB = C.CFUNCTYPE(INT, VOIDP, VOIDP, VOIDP, CHARP, PINT)
WINCB = C.CFUNCTYPE(INT, VOIDP, VOIDP, VOIDP, CHARP)
SIGNATURES = {
    "KNLPaddcoefs": (VOIDP, INT, PINT, PINT, PDBL, PINT, INT, PINT, PDBL),
    "KRVNnlpsetinitval": (VOIDP, INT, PINT, PDBL),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
    "KRVNgetdblcontrol": (VOIDP, INT, PDBL),
    "KRVNsetdblcontrol": (VOIDP, INT, DBL),
    "KRVNnlpoptimize": (VOIDP, CHARP),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNinterrupt": (VOIDP, INT),
    "KRVNmsaddjob_witharraysizes": (VOIDP, CHARP, INT, PINT, I64, PDBL, I64, INT, PINT, I64,
                                    PINT, I64, INT, PINT, I64, PDBL, I64, VOIDP),
    "KRVNmsaddpreset": (VOIDP, CHARP, INT, INT, VOIDP),
    "KRVNmsaddcustompreset_witharraysizes": (VOIDP, CHARP, INT, INT, INT, PINT, I64, PDBL, I64,
                                             INT, PINT, I64, PINT, I64, INT, PINT, I64, PDBL,
                                             I64, VOIDP),
    "KRVNmsclear": (VOIDP,),
    "KNLPmsaddjob": (VOIDP, CHARP, INT, PINT, PDBL, INT, PINT, PINT, INT, PINT, PDBL, VOIDP),
    "KNLPmsaddpreset": (VOIDP, CHARP, INT, INT, VOIDP),
    "KNLPmsclear": (VOIDP,),
    "KRVNaddcbmsjobstart": (VOIDP, JOBCB, VOIDP, INT),
    "KRVNaddcbmsjobend": (VOIDP, JOBCB, VOIDP, INT),
    "KRVNaddcbmswinner": (VOIDP, WINCB, VOIDP, INT),
    "KRVNremovecbmsjobstart": (VOIDP, JOBCB, VOIDP),
    "KNLPsetcbmsjobstart": (VOIDP, JOBCB, VOIDP),
    "KNLPsetcbmsjobend": (VOIDP, JOBCB, VOIDP),
    "KNLPsetcbmswinner": (VOIDP, WINCB, VOIDP),
}

END, CON, COL, OP = 0, 1, 10, 31
POW, MUL, PLUS, MINUS = 2, 3, 5, 6
ROWFORMULA = -1000
COMPLETED, STOPPED = 3, 1
FEASIBLE = 2
SOLVESTATUS, OBJVAL, THREADS, STEPBOUND = 1394, 2010, 8020, 12504

LO, HI = -3.0, 3.0


def quartic(x):
    return x ** 4 - 4 * x ** 2 + x


# The two local minima of the quartic on [LO, HI], from a dense grid (independent of the
# solver): the better one on the left, the other on the right of 0.
GRID = np.linspace(LO, HI, 600001)
VALUES = quartic(GRID)
LEFT = GRID < 0
BEST_X, BEST_F = GRID[LEFT][np.argmin(VALUES[LEFT])], VALUES[LEFT].min()
OTHER_X, OTHER_F = GRID[~LEFT][np.argmin(VALUES[~LEFT])], VALUES[~LEFT].min()


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


@pytest.fixture
def model(api, prob):
    return build_model(api, prob)


def build_model(api, prob):
    """min t with t = x^4 - 4x^2 + x, x in [LO, HI] (columns x, t); steps of at most 0.5 keep
    each SLP solve in the basin it starts in."""
    api.load_lp(prob, [0.0, 1.0], [(ord("E"), 0.0, {1: -1.0})], lb=[LO, -1e20], ub=[HI, 1e20])
    x = [(COL, 0.0)]
    x4 = x + [(CON, 4.0), (OP, POW)]
    x2 = [(CON, 4.0)] + x + [(CON, 2.0), (OP, POW), (OP, MUL)]
    tokens = x4 + x2 + [(OP, MINUS)] + x + [(OP, PLUS), (END, 0.0)]
    arr = api.array
    assert api.KNLPaddcoefs(prob.nlp, 1, arr(INT, [0]), arr(INT, [ROWFORMULA]), arr(DBL, [1.0]),
                            arr(INT, [0, len(tokens)]), 1, arr(INT, [t for t, _ in tokens]),
                            arr(DBL, [v for _, v in tokens])) == 0, api.error(prob)
    assert api.KRVNsetdblcontrol(prob, STEPBOUND, 0.5) == 0
    return prob


def add_job(api, prob, x=None, data=None, description=None, ints=(), dbls=()):
    arr = api.array
    cols = None if x is None else arr(INT, [0])
    vals = None if x is None else arr(DBL, [x])
    n = 0 if x is None else 1
    return api.KRVNmsaddjob_witharraysizes(
        prob, description, n, cols, n, vals, n,
        len(ints), arr(INT, [i for i, _ in ints]), len(ints),
        arr(INT, [v for _, v in ints]), len(ints),
        len(dbls), arr(INT, [i for i, _ in dbls]), len(dbls),
        arr(DBL, [v for _, v in dbls]), len(dbls), data)


def solved_x(api, prob):
    status, x = api.vector("KRVNgetsolution", prob, 2)
    assert status == FEASIBLE
    return x


class Events:
    """Records the job events: (event, handle, job data, description)."""

    def __init__(self, api, prob, start_status=None, end_status=None, start_return=0):
        self.seen = []
        self.start_status = start_status or {}
        self.end_status = end_status or {}

        def job(name, answers):
            def f(handle, data, jobdata, description, status):
                self.seen.append((name, handle, jobdata, description.decode()))
                status[0] = answers.get(len([e for e in self.seen if e[0] == name]), 0)
                return start_return if name == "start" else 0
            return JOBCB(f)

        self.start = job("start", self.start_status)
        self.end = job("end", self.end_status)
        self.winner = WINCB(lambda h, d, jd, desc: self.seen.append(("winner", h, jd,
                                                                      desc.decode())) or 0)
        assert api.KRVNaddcbmsjobstart(prob, self.start, None, 0) == 0
        assert api.KRVNaddcbmsjobend(prob, self.end, None, 0) == 0
        assert api.KRVNaddcbmswinner(prob, self.winner, None, 0) == 0

    def of(self, name):
        return [e for e in self.seen if e[0] == name]


def test_single_start_finds_the_nearest_minimum(api, model):
    # Without jobs the SLP from x = 2 ends in the right-hand local minimum: the problem really
    # has two local optima for the solver.
    assert api.KRVNnlpsetinitval(model, 1, api.array(INT, [0]), api.array(DBL, [2.0])) == 0
    assert api.KRVNnlpoptimize(model, b"") == 0, api.error(model)
    assert solved_x(api, model)[0] == pytest.approx(OTHER_X, abs=1e-3)


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("preset", [0, 1, 2])
def test_random_presets_find_the_better_optimum(api, model, threads, preset):
    assert api.KRVNsetintcontrol(model, THREADS, threads) == 0
    assert api.KRVNmsaddpreset(model, b"random", preset, 8, VOIDP(77)) == 0, api.error(model)
    events = Events(api, model)
    assert api.KRVNnlpoptimize(model, b"") == 0, api.error(model)
    x, t = solved_x(api, model)
    assert x == pytest.approx(BEST_X, abs=1e-3)
    assert t == pytest.approx(BEST_F, abs=1e-6)
    assert api.dbl_attr(model, OBJVAL) == pytest.approx(BEST_F, abs=1e-6)
    assert api.int_attr(model, SOLVESTATUS) == COMPLETED
    starts, ends = events.of("start"), events.of("end")
    assert len(starts) == len(ends) == 8
    # Every job event has the preset's data pointer and a job copy as its handle.
    assert {e[2] for e in starts + ends} == {77}
    assert model.prob.value not in {e[1] for e in starts}
    # Copies of one batch are alive together, so their handles differ.
    assert len({e[1] for e in starts}) >= threads
    [winner] = events.of("winner")
    assert winner[1] == model.prob.value and winner[2] == 77


def winner_of(api, model, threads):
    assert api.KRVNsetintcontrol(model, THREADS, threads) == 0
    for k, x in enumerate([2.5, 1.0, -0.5, 2.0, -2.5, 0.7]):
        assert add_job(api, model, x=x, data=VOIDP(100 + k)) == 0
    events = Events(api, model)
    assert api.KRVNnlpoptimize(model, b"") == 0, api.error(model)
    [winner] = events.of("winner")
    return winner[2], winner[3], solved_x(api, model)


@pytest.mark.parametrize("threads", [1, 4])
def test_jobs_carry_their_own_data(api, model, threads):
    # Jobs from the right basin end near OTHER_X; the first from the left one (x = -0.5, job
    # 3) is the winner; job descriptions default to job<k>.
    data, description, x = winner_of(api, model, threads)
    assert (data, description) == (102, "job3")
    assert x[0] == pytest.approx(BEST_X, abs=1e-3)


def test_thread_count_does_not_change_the_winner(api, lib):
    results = []
    for threads in (1, 4):
        pair = ProblemPair(lib)
        try:
            results.append(winner_of(api, build_model(api, pair), threads))
        finally:
            pair.destroy(lib)
    assert results[0][:2] == results[1][:2]
    assert results[0][2] == pytest.approx(results[1][2], abs=1e-9)


@pytest.mark.parametrize("answers, solved, winner", [
    # msjobstart status 1 skips a job (no solve, no msjobend).
    ({"start": {1: 1, 3: 1}}, [2, 4, 5], 102),
    # status 2 at the start of job 3 ends the search after job 2.
    ({"start": {3: 2}}, [1, 2], 102),
    # msjobend status 1 disregards job 2; status 2 ends the search after job 4.
    ({"end": {2: 1, 4: 2}}, [1, 2, 3, 4], 104),
])
def test_job_answers(api, model, answers, solved, winner):
    # Jobs 2 and 4 start in the better basin; of equal objectives the earlier job wins.
    for k, x in enumerate([2.5, -0.5, 1.0, -2.5, 2.0], start=1):
        assert add_job(api, model, x=x, data=VOIDP(100 + k)) == 0
    events = Events(api, model, answers.get("start"), answers.get("end"))
    assert api.KRVNnlpoptimize(model, b"") == 0, api.error(model)
    assert [e[2] - 100 for e in events.of("end")] == solved
    assert [e[2] for e in events.of("winner")] == [winner]
    assert solved_x(api, model)[0] == pytest.approx(BEST_X, abs=1e-3)
    assert api.int_attr(model, SOLVESTATUS) == COMPLETED


def test_nonzero_return_stops(api, model):
    for x in (2.5, -2.5):
        assert add_job(api, model, x=x, data=None) == 0
    events = Events(api, model, start_return=1)
    assert api.KRVNnlpoptimize(model, b"") == 0
    assert len(events.of("start")) == 1 and not events.of("end") and not events.of("winner")
    assert api.int_attr(model, SOLVESTATUS) == STOPPED


def test_companion_route_fires_after_the_problem_route(api, model):
    order = []
    start = JOBCB(lambda h, d, jd, desc, st: order.append(("krvn", h, jd)) or 0)
    nstart = JOBCB(lambda h, d, jd, desc, st: order.append(("knlp", h, jd)) or 0)
    nwin = WINCB(lambda h, d, jd, desc: order.append(("knlp-winner", h, jd)) or 0)
    assert api.KRVNaddcbmsjobstart(model, start, None, 0) == 0
    assert api.KNLPsetcbmsjobstart(model.nlp, nstart, VOIDP(5)) == 0
    assert api.KNLPsetcbmswinner(model.nlp, nwin, None) == 0
    assert api.KNLPmsaddjob(model.nlp, b"only", -1, None, None, 0, None, None, 0, None, None,
                            VOIDP(9)) == 0, api.error(model)
    assert api.KRVNnlpoptimize(model, b"") == 0, api.error(model)
    assert [o[0] for o in order] == ["krvn", "knlp", "knlp-winner"]
    assert order[0][1] != order[1][1]  # the job's problem, then the job's companion
    assert order[2][1] == model.nlp.value
    assert {o[2] for o in order} == {9}


def test_job_controls_reach_the_copy(api, model, lib):
    seen = []
    getdbl = lib["KRVNgetdblcontrol"]
    getdbl.argtypes = (VOIDP, INT, PDBL)

    def start(handle, data, jobdata, description, status):
        v = DBL()
        assert getdbl(handle, STEPBOUND, C.byref(v)) == 0
        seen.append(v.value)
        return 0

    cb = JOBCB(start)
    assert api.KRVNaddcbmsjobstart(model, cb, None, 0) == 0
    assert add_job(api, model, x=-2.0, dbls=[(STEPBOUND, 7.5)]) == 0
    assert add_job(api, model, x=-2.0) == 0
    assert api.KRVNnlpoptimize(model, b"") == 0
    assert seen == [7.5, 0.5]
    v = DBL()
    assert api.KRVNgetdblcontrol(model, STEPBOUND, C.byref(v)) == 0 and v.value == 0.5


@pytest.mark.parametrize("call, text", [
    (lambda api, p: add_job(api, p, x=0.0, data=None, ints=[(99999, 1)]), "integer control"),
    (lambda api, p: add_job(api, p, x=0.0, dbls=[(THREADS, 1.0)]), "double control"),
    (lambda api, p: add_job(api, p, ints=[(THREADS, 0)]), "threads"),
    (lambda api, p: api.KRVNmsaddjob_witharraysizes(
        p, None, 1, api.array(INT, [7]), 1, None, 0, 0, None, 0, None, 0, 0, None, 0, None, 0,
        None), "out of range"),
    (lambda api, p: api.KRVNmsaddjob_witharraysizes(
        p, None, 2, api.array(INT, [0, 1]), 1, None, 0, 0, None, 0, None, 0, 0, None, 0, None,
        0, None), "smaller than required"),
    (lambda api, p: api.KRVNmsaddjob_witharraysizes(
        p, None, 1, api.array(INT, [0]), 1, api.array(DBL, [float("nan")]), 1, 0, None, 0,
        None, 0, 0, None, 0, None, 0, None), "not a finite number"),
    (lambda api, p: api.KRVNmsaddjob_witharraysizes(
        p, None, 2, api.array(INT, [0, 0]), 2, api.array(DBL, [1.0, 2.0]), 2, 0, None, 0,
        None, 0, 0, None, 0, None, 0, None), "given twice"),
    (lambda api, p: api.KRVNmsaddpreset(p, b"\xff\xfe", 0, 1, None), "not valid UTF-8"),
    (lambda api, p: api.KRVNmsaddpreset(p, None, 5, 3, None), "unknown preset"),
    (lambda api, p: api.KRVNmsaddpreset(p, None, 0, -1, None), "negative"),
    (lambda api, p: api.KRVNmsaddpreset(p, None, 0, 2 ** 31 - 1, None), "more than"),
    (lambda api, p: api.KNLPmsaddjob(p.nlp, None, -2, None, None, 0, None, None, 0, None,
                                     None, None), "negative"),
])
def test_refused_additions_change_nothing(api, model, call, text):
    assert call(api, model) != 0
    assert text in api.error(model)
    # The pool is still empty: the solve is a plain one (no job events).
    events = Events(api, model)
    assert api.KRVNnlpoptimize(model, b"") == 0
    assert events.seen == []


@pytest.mark.parametrize("clear", ["KRVNmsclear", "KNLPmsclear"])
def test_clear_empties_the_pool(api, model, clear):
    assert api.KRVNmsaddpreset(model, None, 0, 3, VOIDP(1)) == 0
    assert getattr(api, clear)(model if clear.startswith("KRVN") else model.nlp) == 0
    events = Events(api, model)
    assert api.KRVNnlpoptimize(model, b"") == 0
    assert events.seen == []


def test_custom_preset_keeps_the_base_point(api, model):
    # The base point fixes x; a random preset varies only what the base leaves open (here
    # t), so every job starts at x = 2 and ends in the right-hand minimum.
    arr = api.array
    assert api.KRVNmsaddcustompreset_witharraysizes(
        model, b"base", 0, 4, 1, arr(INT, [0]), 1, arr(DBL, [2.0]), 1, 0, None, 0, None, 0, 0,
        None, 0, None, 0, VOIDP(3)) == 0, api.error(model)
    events = Events(api, model)
    assert api.KRVNnlpoptimize(model, b"") == 0
    assert len(events.of("end")) == 4
    assert solved_x(api, model)[0] == pytest.approx(OTHER_X, abs=1e-3)


def test_pool_is_refused_during_the_search(api, model, lib):
    addpreset = lib["KRVNmsaddpreset"]
    addpreset.argtypes = (VOIDP, CHARP, INT, INT, VOIDP)
    answers = []
    cb = JOBCB(lambda h, d, jd, desc, st: answers.append(addpreset(h, None, 0, 1, None)) or 0)
    assert api.KRVNaddcbmsjobstart(model, cb, None, 0) == 0
    assert add_job(api, model, x=1.0) == 0
    assert api.KRVNnlpoptimize(model, b"") == 0
    assert answers == [2]


class AllType(C.Structure):
    class _Value(C.Union):
        _fields_ = [("i", INT), ("d", DBL)]
    _fields_ = [("value", _Value), ("tag", INT)]


def start_points(api, lib, prob, add):
    """The initial values (x, t) of each job's problem as its msjobstart sees them, after
    add(prob) filled the pool."""
    colinfo = lib["KRVNslpgetcolinfo"]
    colinfo.argtypes = (VOIDP, INT, INT, C.POINTER(AllType))
    points = []

    def start(handle, data, jobdata, description, status):
        point = []
        for col in (0, 1):
            info = AllType()
            assert colinfo(handle, 2, col, C.byref(info)) == 0 and info.tag == 2
            point.append(info.value.d)
        points.append(point)
        status[0] = 1  # skip: only the points are wanted
        return 0

    cb = JOBCB(start)
    assert api.KRVNaddcbmsjobstart(prob, cb, None, 0) == 0
    assert add(prob) == 0, api.error(prob)
    assert api.KRVNnlpoptimize(prob, b"") == 0, api.error(prob)
    return np.array(points)


def test_random_points_lie_in_the_bounds(api, lib, model):
    pts = start_points(api, lib, model, lambda p: api.KRVNmsaddpreset(p, None, 0, 50, None))
    assert pts.shape == (50, 2)
    assert ((pts[:, 0] >= LO) & (pts[:, 0] <= HI)).all()
    # t is free: its values come from [-100, 100]
    assert ((pts[:, 1] >= -100) & (pts[:, 1] <= 100)).all()
    assert len(set(pts[:, 0])) == 50 and len(set(pts[:, 1])) == 50


def test_nonlinear_preset_varies_only_the_nonlinear_column(api, lib, model):
    pts = start_points(api, lib, model, lambda p: api.KRVNmsaddpreset(p, None, 1, 10, None))
    assert len(set(pts[:, 0])) == 10
    assert (pts[:, 1] == 0.0).all()  # t keeps its default start (0 within its bounds)


@pytest.mark.parametrize("n", [1, 5, 16])
def test_latin_hypercube_uses_each_stratum_once(api, lib, model, n):
    pts = start_points(api, lib, model, lambda p: api.KRVNmsaddpreset(p, None, 2, n, None))
    for col, (lo, hi) in enumerate([(LO, HI), (-100.0, 100.0)]):
        strata = np.floor((pts[:, col] - lo) / (hi - lo) * n).astype(int)
        assert sorted(strata) == list(range(n))


@pytest.mark.parametrize("seeds, same", [((1, 1), True), ((1, 2), False)])
def test_points_follow_the_random_seed(api, lib, seeds, same):
    runs = []
    for seed in seeds:
        pair = ProblemPair(lib)
        try:
            build_model(api, pair)
            assert api.KRVNsetintcontrol(pair, 8031, seed) == 0
            runs.append(start_points(api, lib, pair,
                                     lambda p: api.KRVNmsaddpreset(p, None, 0, 4, None)))
        finally:
            pair.destroy(lib)
    assert np.array_equal(runs[0], runs[1]) == same


def test_columns_without_values_get_random_ones(api, lib, model):
    arr = api.array

    def add(p):
        for _ in range(3):
            rc = api.KRVNmsaddjob_witharraysizes(p, None, 1, arr(INT, [1]), 1, None, 0, 0, None,
                                                 0, None, 0, 0, None, 0, None, 0, None)
            if rc:
                return rc
        return 0

    pts = start_points(api, lib, model, add)
    assert (pts[:, 0] == 0.0).all()  # x not given: its default start
    assert len(set(pts[:, 1])) == 3 and (np.abs(pts[:, 1]) <= 100).all()


@pytest.mark.parametrize("route", ["KRVNinterrupt", "KNLPinterrupt"])
def test_interrupting_a_job_stops_the_search(api, lib, model, route):
    interrupt = lib[route]
    interrupt.argtypes = (VOIDP, INT)
    started, ended = [], []

    def start(handle, data, jobdata, description, status):
        started.append(jobdata)
        if jobdata == 2:
            assert interrupt(handle, 9) == 0
        return 0

    def nstart(handle, data, jobdata, description, status):
        started.append(("knlp", jobdata))
        if jobdata == 2:
            assert interrupt(handle, 9) == 0
        return 0

    if route == "KRVNinterrupt":
        cb = JOBCB(start)
        assert api.KRVNaddcbmsjobstart(model, cb, None, 0) == 0
    else:
        cb = JOBCB(nstart)
        assert api.KNLPsetcbmsjobstart(model.nlp, cb, None) == 0
    end = JOBCB(lambda h, d, jd, desc, st: ended.append(jd) or 0)
    assert api.KRVNaddcbmsjobend(model, end, None, 0) == 0
    for k, x in enumerate([-2.0, 2.0, -1.0], start=1):
        assert add_job(api, model, x=x, data=VOIDP(k)) == 0
    assert api.KRVNnlpoptimize(model, b"") == 0, api.error(model)
    assert ended == [1] and len(started) == 2
    assert api.int_attr(model, SOLVESTATUS) == STOPPED
    assert api.int_attr(model, 1250) == 9
    # The search stopped with job 1's solution installed.
    assert solved_x(api, model)[0] == pytest.approx(BEST_X, abs=1e-3)


def test_jobs_follow_column_deletion(api, lib, prob):
    # Columns w, x, t; the job starts w at -2 and x at 2. Once w is deleted, x (now column 0)
    # still starts at 2 and t keeps its default start.
    api.load_lp(prob, [0.0, 0.0, 1.0], [(ord("E"), 0.0, {2: -1.0})], lb=[LO, LO, -1e20],
                ub=[HI, HI, 1e20])
    arr = api.array
    assert api.KRVNmsaddjob_witharraysizes(prob, None, 2, arr(INT, [0, 1]), 2,
                                           arr(DBL, [-2.0, 2.0]), 2, 0, None, 0, None, 0, 0,
                                           None, 0, None, 0, None) == 0
    delcols = lib["KRVNdelcols"]
    delcols.argtypes = (VOIDP, INT, PINT)
    assert delcols(prob, 1, arr(INT, [0])) == 0, api.error(prob)
    assert start_points(api, lib, prob, lambda p: 0).tolist() == [[2.0, 0.0]]


def test_job_problems_are_in_use(api, lib, model):
    inuse = lib["KRVNisprobinuse"]
    inuse.argtypes = (VOIDP, PINT)
    seen = []

    def start(handle, data, jobdata, description, status):
        for h in (handle, model.prob):
            flag = INT(-1)
            assert inuse(h, C.byref(flag)) == 0
            seen.append(flag.value)
        return 0

    cb = JOBCB(start)
    assert api.KRVNaddcbmsjobstart(model, cb, None, 0) == 0
    assert add_job(api, model, x=1.0) == 0
    assert api.KRVNnlpoptimize(model, b"") == 0
    flag = INT(-1)
    assert inuse(model.prob, C.byref(flag)) == 0
    assert seen == [1, 1] and flag.value == 0
