"""The multistart methods of problem: jobs and presets find the better of two local optima
(checked on a dense NumPy grid), the job callbacks get the job objects themselves, answers
skip and stop, the job objects live as long as the pool, and the control dict is checked."""
import gc
import weakref

import numpy as np
import pytest

import korvex as kx

IE = kx.InterfaceError
LO, HI = -3.0, 3.0


def quartic(x):
    return x ** 4 - 4 * x ** 2 + x


GRID = np.linspace(LO, HI, 600001)
VALUES = quartic(GRID)
BEST_X, BEST_F = GRID[np.argmin(VALUES)], VALUES.min()           # the left-hand minimum
RIGHT = GRID > 0
OTHER_X = GRID[RIGHT][np.argmin(VALUES[RIGHT])]                  # the right-hand one


class Job:
    """A job object (weak-referenceable, compared by identity)."""

    def __init__(self, name):
        self.name = name


@pytest.fixture
def p():
    """min x^4 - 4x^2 + x over [-3, 3]; steps of at most 0.5 keep an SLP solve in the basin
    it starts in."""
    prob = kx.problem()
    prob.setOutputEnabled(False)
    x = prob.addVariable(name="x", lb=LO, ub=HI)
    prob.setObjective(x ** 4 - 4 * x ** 2 + x)
    prob.controls.knlp_stepbound = 0.5
    return prob


class Recorder:
    """Registers the three job callbacks; answers[(event, k)] is the status returned for the
    k-th event of that kind (1-based)."""

    def __init__(self, prob, answers=None):
        self.events, self.answers = [], answers or {}
        prob.addMsJobStartCallback(self.job("start"))
        prob.addMsJobEndCallback(self.job("end"))
        prob.addMsWinnerCallback(self.winner)

    def job(self, event):
        def callback(prob, data, job_object, description):
            self.events.append((event, job_object, description))
            return self.answers.get((event, len(self.of(event))))
        return callback

    def winner(self, prob, data, job_object, description):
        self.events.append(("winner", job_object, description))
        return 0

    def of(self, event):
        return [e for e in self.events if e[0] == event]


def x_value(prob):
    return prob.getSolution()[0]


def test_one_start_stays_in_its_basin(p):
    # A single job from x = 2 ends in the right-hand minimum: the model really has two local
    # optima for the solver.
    p.msAddJob(initial=[2.0])
    p.optimize()
    assert x_value(p) == pytest.approx(OTHER_X, abs=1e-3)


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("preset", [0, 1, 2, 4])
def test_presets_find_the_better_optimum(p, preset, threads):
    p.controls.threads = threads
    job = Job("preset")
    p.msAddPreset(preset, 8, description="try", data=job)
    rec = Recorder(p)
    assert p.optimize() == (kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.FEASIBLE)
    assert x_value(p) == pytest.approx(BEST_X, abs=1e-3)
    assert p.attributes.objval == pytest.approx(BEST_F, abs=1e-6)
    assert len(rec.of("start")) == len(rec.of("end")) == 8
    assert all(e[1] is job for e in rec.events)
    assert [e[2] for e in rec.of("start")] == [f"try {k}" for k in range(1, 9)]
    assert len(rec.of("winner")) == 1


STARTS = [2.5, -0.5, 1.0, -2.5, 2.0]  # jobs 2 and 4 start in the better basin


def add_jobs(prob, starts=STARTS):
    jobs = [Job(k) for k in range(1, len(starts) + 1)]
    for job, x0 in zip(jobs, starts):
        prob.msAddJob(colind=[0], initial=[x0], data=job)
    return jobs


@pytest.mark.parametrize("threads", [1, 4])
def test_job_objects_reach_the_callbacks_by_identity(p, threads):
    p.controls.threads = threads
    jobs = add_jobs(p)
    rec = Recorder(p)
    p.optimize()
    assert [e[1] for e in rec.of("start")] == jobs
    assert all(a is b for a, b in zip([e[1] for e in rec.of("end")], jobs))
    # Equal objectives: the earlier job (2) wins over job 4.
    [winner] = rec.of("winner")
    assert winner[1] is jobs[1] and winner[2] == "job2"
    assert x_value(p) == pytest.approx(BEST_X, abs=1e-3)


@pytest.mark.parametrize("answers, ended, winner", [
    ({("start", 2): 1, ("start", 4): 1}, [1, 3, 5], None),   # skip both good jobs
    ({("start", 3): 2}, [1, 2], 2),                          # stop before job 3
    ({("end", 2): 1}, [1, 2, 3, 4, 5], 4),                   # disregard job 2
    ({("end", 1): 2}, [1], 1),                               # stop after job 1
])
def test_answers_skip_disregard_and_stop(p, answers, ended, winner):
    jobs = add_jobs(p)
    rec = Recorder(p, answers)
    p.optimize()
    assert [jobs.index(e[1]) + 1 for e in rec.of("end")] == ended
    if winner is None:
        # Only right-hand starts were solved: the first of them wins.
        assert rec.of("winner")[0][1] is jobs[0]
        assert x_value(p) == pytest.approx(OTHER_X, abs=1e-3)
    else:
        assert rec.of("winner")[0][1] is jobs[winner - 1]
        expected = BEST_X if STARTS[winner - 1] < 0 else OTHER_X
        assert x_value(p) == pytest.approx(expected, abs=1e-3)


def test_job_controls_reach_the_job_problem(p):
    seen = []
    p.addMsJobStartCallback(lambda prob, data, job, desc: seen.append(
        (prob.controls.knlp_stepbound, prob.controls.knlp_penalty, prob.controls.defaultalg)))
    p.msAddJob(initial=[-2.0], control={"knlp_stepbound": 3, "defaultalg": 2})
    p.msAddJob(initial=[2.0])
    p.optimize()
    assert seen == [(3.0, 1000.0, 2), (0.5, 1000.0, 1)]
    assert p.controls.knlp_stepbound == 0.5


def alive_after_drop(make):
    obj = Job("dropped")
    ref = weakref.ref(obj)
    make(obj)
    del obj
    gc.collect()
    return ref


@pytest.mark.parametrize("add", [
    lambda prob, obj: prob.msAddJob(data=obj),
    lambda prob, obj: prob.msAddPreset(0, 2, data=obj),
    lambda prob, obj: prob.msAddCustomPreset(3, 2, colind=[0], initial=[1.0], data=obj),
])
def test_the_pool_keeps_job_objects_alive_until_cleared(p, add):
    ref = alive_after_drop(lambda obj: add(p, obj))
    assert ref() is not None
    rec = Recorder(p)
    p.optimize()
    assert rec.events and all(e[1] is ref() for e in rec.events)
    rec.events.clear()
    gc.collect()
    assert ref() is not None  # the pool still holds it
    p.msClear()
    gc.collect()
    assert ref() is None
    # An empty pool: the next solve solves the problem itself.
    p.optimize()
    assert rec.events == []


def test_a_refused_job_keeps_nothing(p):
    ref = alive_after_drop(lambda obj: pytest.raises(
        kx.SolverError, p.msAddJob, colind=[7], initial=[1.0], data=obj))
    assert ref() is None
    ref = alive_after_drop(lambda obj: pytest.raises(kx.SolverError, p.msAddPreset, 9, 1,
                                                     data=obj))
    assert ref() is None
    rec = Recorder(p)
    p.optimize()
    assert rec.events == []


@pytest.mark.parametrize("add", [
    lambda prob, obj: prob.msAddJob(colind=[7], initial=[1.0], data=obj),
    lambda prob, obj: prob.msAddPreset(9, 1, data=obj),
    lambda prob, obj: prob.msAddCustomPreset(9, 1, colind=[0], initial=[1.0], data=obj),
    lambda prob, obj: prob.msAddCustomPreset(3, 2, colind=[7], initial=[1.0], data=obj),
])
def test_every_refused_job_leaves_the_pool_as_it_was(p, add):
    kept = Job("kept")
    p.msAddJob(initial=[-2.0], data=kept)
    ref = alive_after_drop(lambda obj: pytest.raises(kx.SolverError, add, p, obj))
    assert ref() is None
    rec = Recorder(p)
    p.optimize()
    assert rec.events and all(e[1] is kept for e in rec.events)


def test_a_copy_has_its_own_pool(p):
    q = p.copy()
    job = Job("copy")
    q.msAddJob(initial=[-2.0], data=job)
    rec_p, rec_q = Recorder(p), Recorder(q)
    p.optimize()
    q.optimize()
    assert rec_p.events == []
    assert [e[1] for e in rec_q.events] == [job, job, job]


@pytest.mark.parametrize("kwargs, text", [
    (dict(control=[("threads", 2)]),
     "Incorrect argument 'control' in msAddJob: must be a dictionary"),
    (dict(control={1: 2}),
     "Incorrect key in parameter 'control' (all keys must be strings) of msAddJob"),
    (dict(control={"THREADS": 2}), "Unknown control THREADS in msAddJob"),
    (dict(control={"nosuchcontrol": 2}), "Unknown control nosuchcontrol in msAddJob"),
    (dict(control={"threads": 2.5}), "Value for control threads must be an integer"),
    (dict(control={"knlp_penalty": "x"}), "Value for control knlp_penalty must be a number"),
    (dict(control={"mpsobjname": "x"}), "Only integer and double controls allowed in msAddJob"),
    (dict(colind=[0, 0], initial=[1.0]),
     "Arguments 'colind' and 'initial' must have the same length"),
])
def test_refused_arguments(p, kwargs, text):
    with pytest.raises(IE) as info:
        p.msAddJob(**kwargs)
    assert str(info.value) == text


def test_custom_preset_names_itself_in_control_errors(p):
    with pytest.raises(IE, match="^Unknown control Threads in msAddCustomPreset$"):
        p.msAddCustomPreset(0, 2, control={"Threads": 1})


@pytest.mark.parametrize("value", [2, True, np.int32(2), np.int64(3)])
def test_integer_controls_take_integer_objects(p, value):
    seen = []
    p.addMsJobStartCallback(lambda prob, data, job, desc: seen.append(prob.controls.defaultalg))
    p.msAddJob(initial=[1.0], control={"defaultalg": value})
    p.optimize()
    assert seen == [int(value)]


def test_preset_control_variations_are_distinct(p):
    seen = []
    p.addMsJobStartCallback(lambda prob, data, job, desc: seen.append(
        (prob.controls.knlp_stepbound, prob.controls.knlp_penalty, prob.controls.defaultalg)))
    p.msAddPreset(3, 40)
    p.optimize()
    assert len(seen) == 35 == len(set(seen))
    assert (1000.0, 1000.0, 1) not in seen  # the defaults themselves are no variation
    assert x_value(p) == pytest.approx(BEST_X, abs=1e-3)


def test_a_failing_callback_stops_the_search_and_raises(p):
    jobs = add_jobs(p)
    ends = []

    def start(prob, data, job, desc):
        if job is jobs[1]:
            raise ValueError("no second job")

    p.addMsJobStartCallback(start)
    p.addMsJobEndCallback(lambda prob, data, job, desc: ends.append(job))
    with pytest.raises(ValueError, match="no second job"):
        p.optimize()
    assert ends == [jobs[0]]
    assert p.attributes.solvestatus == kx.enums.SolveStatus.STOPPED


@pytest.mark.parametrize("threads", [1, 4])
def test_user_functions_in_jobs(threads):
    # The same quartic through a Python function (run on the solving thread only, so the
    # jobs are solved one after another whatever `threads` says).
    prob = kx.problem()
    prob.setOutputEnabled(False)
    x = prob.addVariable(name="x", lb=LO, ub=HI)
    calls = []

    def f(v):
        calls.append(v)
        return quartic(v)

    prob.setObjective(kx.user(f, x))
    prob.controls.knlp_stepbound = 0.5
    prob.controls.threads = threads
    add_jobs(prob, [2.0, -2.0])
    prob.optimize()
    assert x_value(prob) == pytest.approx(BEST_X, abs=1e-3)
    assert calls


@pytest.mark.parametrize("threads, expected", [(1, [1, 3]), (4, [1, 3])])
def test_side_by_side_jobs_solve_on_one_thread_each(p, threads, expected):
    # With threads > 1 the jobs share the threads: each job's own solve gets one unless the
    # job asks for more; with threads 1 the job inherits the problem's 1.
    seen = []
    p.controls.threads = threads
    p.addMsJobStartCallback(lambda prob, data, job, desc: seen.append(prob.controls.threads))
    p.msAddJob(initial=[1.0])
    p.msAddJob(initial=[-1.0], control={"threads": 3})
    p.optimize()
    assert seen == expected
    assert p.controls.threads == threads


@pytest.mark.parametrize("call, text", [
    (lambda p: p.msAddPreset("a", 1), "Error in argument 'preset': Value is not an integer"),
    (lambda p: p.msAddPreset(0, 1, description=5),
     "Error in argument 'description': Value is not a string"),
    (lambda p: p.msAddCustomPreset(0, 2 ** 40), "Error in argument 'maxjobs': "),
    (lambda p: p.msAddJob(colind=["nosuch"]), "Error in element 0 of argument 'colind': "),
    (lambda p: p.msAddJob(initial=["x"]), "Error in element 0 of argument 'initial': "),
])
def test_argument_conversions(p, call, text):
    with pytest.raises(IE) as info:
        call(p)
    assert str(info.value).startswith(text)
    rec = Recorder(p)
    p.optimize()
    assert rec.events == []  # nothing was added


def test_columns_by_name_and_object(p):
    x = p.getVariable(0)
    jobs = [Job(1), Job(2)]
    p.msAddJob(colind=["x"], initial=[2.0], data=jobs[0])
    p.msAddJob(colind=[x], initial=[-2.0], data=jobs[1])
    rec = Recorder(p)
    p.optimize()
    assert rec.of("winner")[0][1] is jobs[1]
    assert x_value(p) == pytest.approx(BEST_X, abs=1e-3)


# The library's own error goes to the unraisable hook while the function's exception propagates.
@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")
def test_a_failing_user_function_ends_the_search_with_its_error():
    # The function fails left of -1: the second job's solve fails, the search ends there with
    # the function's exception and is recorded as failed, as a single solve would be.
    prob = kx.problem()
    prob.setOutputEnabled(False)
    x = prob.addVariable(name="x", lb=LO, ub=HI)
    calls_after_failure = []

    def f(v):
        if calls_after_failure:
            calls_after_failure.append(v)
        if v < -1:
            calls_after_failure.append(v)
            raise ValueError("bad point")
        return quartic(v)

    prob.setObjective(kx.user(f, x))
    prob.controls.knlp_stepbound = 0.5
    jobs = add_jobs(prob, [2.0, -2.0, 1.0])
    ends = []
    prob.addMsJobEndCallback(lambda pr, data, job, desc: ends.append(job))
    with pytest.raises(ValueError, match="bad point"):
        prob.optimize()
    assert ends == [jobs[0]]
    assert calls_after_failure == [-2.0]  # never called again after the failure
    assert prob.attributes.solvestatus == kx.enums.SolveStatus.FAILED


@pytest.mark.parametrize("threads", [1, 4])
def test_every_line_of_the_jobs_reaches_the_log_file(p, tmp_path, threads):
    """The lines the jobs' solves write (their SLP iterations among them) reach the problem's
    log file as they reach its message callback, as the lines of a single solve do."""
    p.controls.threads = threads
    add_jobs(p, STARTS[:3])
    lines = []
    p.addMessageCallback(lambda prob, data, msg, msgtype: lines.append(msg))
    log = tmp_path / "ms.log"
    p.setLogFile(str(log))
    p.optimize()
    p.setLogFile("")
    written = log.read_text().splitlines()
    said = [line for line in lines if line is not None]
    assert any(line.startswith("SLP iteration") for line in said)
    assert sorted(written) == sorted(said)
