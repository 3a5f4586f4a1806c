"""Several Python threads on one problem: a method holds the problem from its first step to its
last, so another thread is refused at once with the busy InterfaceError (as during a solve),
and the object lists always equal the library's counts."""
import random
import re
import sys
import threading
import warnings

import pytest

import korvex as kx

BUSY = ("^Function {} was called on an object that is currently being used by the optimizer - "
        "you should only use this object when the solver is not using this object or within a "
        "callback$")


@pytest.fixture(autouse=True)
def fast_switching():
    """Threads switch as often as possible, so that they meet inside each other's methods."""
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(old)


def assert_in_sync(p):
    """Every list equals the library's count and every object knows its own position."""
    xs, cs = p.getVariable(), p.getConstraint()
    assert len(xs) == p.attributes.cols and len(cs) == p.attributes.rows
    assert [x.index for x in xs] == list(range(len(xs)))
    assert [c.index for c in cs] == list(range(len(cs)))


def is_busy(error):
    return isinstance(error, kx.InterfaceError) and "currently being used by the optimizer" in \
        str(error)


def add_and_delete(p, seed, steps, outcomes):
    """Random additions and deletions of variables and constraints. A call either succeeds,
    is refused as busy, or fails for an index another thread has just deleted."""
    rng = random.Random(seed)
    for _ in range(steps):
        op = rng.randrange(7)
        try:
            if op == 0:
                p.addVariable(ub=rng.randrange(1, 5))
            elif op == 1:
                p.addVariables(rng.randrange(1, 4))
            elif op == 2:
                xs = p.getVariable()
                if xs:
                    p.addConstraint(kx.Sum(rng.sample(xs, min(3, len(xs)))) <= 5)
            elif op == 3:
                n = p.attributes.cols
                if n:
                    p.delVariable(rng.randrange(n))
            elif op == 4:
                n = p.attributes.rows
                if n:
                    p.delConstraint([rng.randrange(n)])
            elif op == 5:
                p.delVariable(p.getVariable()[:2])
            else:
                xs = p.getVariable()
                if xs:
                    rng.choice(xs).ub = rng.randrange(1, 9)
            outcomes.append("done")
        except (kx.InterfaceError, kx.ModelError) as e:
            # A refusal names the method that was refused; any other failure is an index or
            # object another thread deleted meanwhile.
            outcomes.append("busy" if is_busy(e) else "stale")
        except IndexError:
            outcomes.append("stale")  # a list read just before another thread emptied it


def run_threads(target, count, *args):
    errors = []

    def guarded(*a):
        try:
            target(*a)
        except BaseException as e:  # reported in the main thread
            errors.append(e)

    threads = [threading.Thread(target=guarded, args=(k, *args)) for k in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors


@pytest.mark.parametrize("count", [2, 4, 8])
def test_threads_adding_and_deleting_keep_the_lists_in_sync(prob, count):
    outcomes = []
    run_threads(lambda k: add_and_delete(prob, k, 300, outcomes), count)
    assert len(outcomes) == 300 * count
    assert "done" in outcomes
    assert_in_sync(prob)


def add_rows_and_read(p, seed, xs, steps, added, outcomes):
    """Single-row additions with reads and deletions of rows between them: the rows a thread
    added last may still be on their way to the library when another thread reads or deletes."""
    rng = random.Random(seed)
    for _ in range(steps):
        op = rng.randrange(6)
        try:
            if op <= 2:
                k = rng.randrange(1, 100)
                c = p.addConstraint(xs[k % len(xs)] + k * xs[(k + 1) % len(xs)] <= k)
                added.append((c, k))
            elif op == 3:
                assert p.attributes.rows >= 0
            elif op == 4:
                p.getConstraint()  # its objects' indices may change as soon as it returns
            else:
                n = p.attributes.rows
                if n:
                    p.delConstraint([rng.randrange(n)])
            outcomes.append("done")
        except (kx.InterfaceError, kx.ModelError) as e:
            outcomes.append("busy" if is_busy(e) else "stale")


@pytest.mark.parametrize("count", [2, 4])
def test_threads_adding_single_rows_between_reads_keep_rows_and_objects_together(prob, count):
    xs = prob.addVariables(5)
    added, outcomes = [], []
    run_threads(lambda k: add_rows_and_read(prob, k, xs, 400, added, outcomes), count)
    assert "done" in outcomes
    assert_in_sync(prob)
    # Every constraint still in the problem has the row it was added with:
    # x[k % 5] + k x[(k + 1) % 5] <= k.
    kept = {id(c) for c in prob.getConstraint()}
    rhs = prob.getRHS()
    checked = 0
    for c, k in added:
        if id(c) in kept:
            assert rhs[c.index] == k
            assert prob.getCoef(c, xs[k % 5]) == 1 and prob.getCoef(c, xs[(k + 1) % 5]) == k
            checked += 1
    assert checked == len(kept)


def test_a_held_problem_refuses_another_thread_at_once(prob):
    """A method that runs Python code (a generator of constraints it iterates) keeps the
    problem: another thread's calls meanwhile are refused and change nothing, while the
    holding thread may enter again."""
    xs = prob.addVariables(3)
    inside, release = threading.Event(), threading.Event()
    refused = []

    def constraints():
        yield xs[0] + xs[1] <= 1
        assert prob.getVariable() == list(xs)  # the holding thread enters again
        with pytest.raises(kx.ModelError, match="^Cannot call problem.reset while the problem "
                                                "is in use by the solver$"):
            prob.reset()  # but does not end the problem under the running method
        inside.set()
        assert release.wait(20)
        yield xs[1] + xs[2] <= 1

    def other():
        try:
            assert inside.wait(20)
            # each refusal names the library function the method calls first (a method that
            # calls none, its own name)
            for name, call in [("KRVNgetintattrib", lambda: prob.addVariable()),
                               ("KRVNdelcols", lambda: prob.delVariable(0)),
                               ("KRVNdelrows", lambda: prob.delConstraint(0)),
                               ("getVariable", lambda: prob.getVariable()),
                               ("KRVNgetintattrib", lambda: prob.getSolution()),
                               ("KRVNgetintattrib", lambda: prob.getSlacks()),
                               ("KRVNgetintattrib", lambda: prob.getDuals()),
                               ("KRVNgetintattrib", lambda: prob.getRedCosts()),
                               ("KRVNoptimize", lambda: prob.optimize()),
                               ("KRVNlpoptimize", lambda: prob.lpOptimize()),
                               ("korvex.var.lb", lambda: setattr(xs[0], "lb", 1)),
                               ("korvex.var.name", lambda: setattr(xs[1], "name", "b")),
                               # reads through an object's index wait for no renumbering
                               ("korvex.var.lb", lambda: xs[0].lb),
                               ("korvex.var.name", lambda: str(xs[1])),
                               ("korvex.var.getSolution", lambda: xs[2].getSolution())]:
                with pytest.raises(kx.InterfaceError, match=BUSY.format(name)):
                    call()
                refused.append(name)
            assert prob.attributes.cols == 3  # problem attribute reads are served meanwhile
        finally:
            release.set()

    run_beside(other, lambda: prob.addConstraint(constraints()))
    assert len(refused) == 15
    assert xs[0].lb == 0 and xs[1].name != "b"
    assert_in_sync(prob)
    assert prob.attributes.cols == 3 and prob.attributes.rows == 2


def run_beside(other, main, count=1):
    """Runs `other` on `count` threads while `main` runs on this one; re-raises their errors."""
    errors = []

    def guarded():
        try:
            other()
        except BaseException as e:
            errors.append(e)

    threads = [threading.Thread(target=guarded) for _ in range(count)]
    for t in threads:
        t.start()
    try:
        main()
    finally:
        for t in threads:
            t.join()
    assert not errors, errors


def test_calls_during_a_solve_are_refused_and_change_nothing(prob):
    """While a solve runs (held inside its user function until the other threads are done),
    every call of the other threads is refused as busy and changes nothing; calls from inside
    the user function, on the solving thread, are served."""
    # max y  s.t.  x + y <= 6,  (x - 1)^2 + y <= 5,  0 <= x <= 4: x = 1, y = 5.
    x, y = prob.addVariable(ub=4), prob.addVariable()
    prob.addConstraint(x + y <= 6)
    started, finished = threading.Event(), threading.Event()
    seen = []
    outcomes = []

    def f(a):
        if not started.is_set():
            seen.append(len(prob.getVariable()))  # the solving thread enters again
            started.set()
            assert finished.wait(20)
        return (a - 1) ** 2

    prob.addConstraint(kx.user(f, x) + y <= 5)
    prob.setObjective(y, sense=kx.maximize)

    def refused_calls():
        assert started.wait(20)
        add_and_delete(prob, threading.get_ident(), 40, outcomes)
        for query in (prob.getSolution, prob.getSlacks, prob.getDuals, prob.getRedCosts):
            try:
                query()
                outcomes.append("done")
            except kx.InterfaceError as e:
                outcomes.append("busy" if is_busy(e) else e)

    def others():
        try:
            run_beside(refused_calls, lambda: None, count=3)
        finally:
            finished.set()

    try:
        run_beside(others, prob.optimize)
    finally:
        started.set()
    assert outcomes == ["busy"] * 44 * 3
    assert seen == [2]
    assert_in_sync(prob)
    assert prob.attributes.cols == 2 and prob.attributes.rows == 2
    assert prob.getSolution([x, y]) == pytest.approx([1.0, 5.0], abs=1e-4)


# A method called from another thread during a solve, and the library function its busy error
# names: the first one the method calls (read from its body), also for hand-written methods.
FIRST_CALLS = [
    ("getControl", lambda p, x: p.getControl("presolve"), "KRVNgetintcontrol64"),
    ("setControl", lambda p, x: p.setControl("presolve", 0), "KRVNsetintcontrol64"),
    ("getControl-double", lambda p, x: p.getControl("feastol"), "KRVNgetdblcontrol"),
    ("getControl-all", lambda p, x: p.getControl(), "KRVNgetintcontrol64"),
    ("setControl-dict", lambda p, x: p.setControl({"feastol": 1e-6}), "KRVNsetdblcontrol"),
    ("setControl-objective", lambda p, x: p.setControl("weight", 2.0, objidx=0),
     "KRVNsetobjdblcontrol"),
    ("getControl-string", lambda p, x: p.getControl("mpsobjname"), "KRVNgetstringcontrol"),
    ("delVariable", lambda p, x: p.delVariable(x), "KRVNdelcols"),
    ("addVariable", lambda p, x: p.addVariable(), "KRVNgetintattrib"),
    ("chgObj", lambda p, x: p.chgObj([x], [2.0]), "KRVNchgobj_witharraysizes"),
    ("getLB", lambda p, x: p.getLB(), "KRVNgetintattrib64"),    # its column count first
    ("getCoef", lambda p, x: p.getCoef(0, 0), "KRVNgetcoef"),
    ("addLplogCallback", lambda p, x: p.addLplogCallback(print), "KRVNaddcblplog"),
    ("chgbounds", lambda p, x: p.chgbounds([x], ["U"], [3.0]), "KRVNchgbounds"),
    ("addcbintsol", lambda p, x: p.addcbintsol(print), "KRVNaddcbintsol"),
    ("setcbiterend", lambda p, x: p.setcbiterend(print), "KNLPsetcbiterend"),
    ("getlb", lambda p, x: p.getlb([], 0, 1), "KRVNgetintattrib"),
]


@pytest.mark.parametrize("method, call, name", FIRST_CALLS, ids=[c[0] for c in FIRST_CALLS])
def test_a_busy_refusal_names_the_first_library_function(prob, method, call, name):
    # max y  s.t.  x + y <= 6,  (x - 1)^2 + y <= 5,  0 <= x <= 4: held inside its user function
    x, y = prob.addVariable(ub=4), prob.addVariable()
    prob.addConstraint(x + y <= 6)
    started, finished = threading.Event(), threading.Event()

    def f(a):
        if not started.is_set():
            started.set()
            assert finished.wait(20)
        return (a - 1) ** 2

    prob.addConstraint(kx.user(f, x) + y <= 5)
    prob.setObjective(y, sense=kx.maximize)

    def other():
        try:
            assert started.wait(20)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", kx.DeprecationWarning)
                with pytest.raises(kx.InterfaceError, match=BUSY.format(name)):
                    call(prob, x)
        finally:
            finished.set()

    try:
        run_beside(other, prob.optimize)
    finally:
        started.set()
    # nothing changed: the solve ends at its optimum
    assert prob.getSolution([x, y]) == pytest.approx([1.0, 5.0], abs=1e-4)
    assert prob.attributes.cols == 2


# Objects numbered k whose name and one value encode k, and the deletion of one of them.
KINDS = {
    "variable": (lambda p, k: p.addVariable(name=f"x{k}", ub=k + 1),
                 lambda obj: (obj.name, obj.ub), lambda k: (f"x{k}", k + 1.0),
                 "(deleted variable)", "^Variable has been deleted from the problem$",
                 lambda p, obj: p.delVariable(obj)),
    "constraint": (lambda p, k: p.addConstraint(p.getVariable(0) <= k, name=f"c{k}"),
                   lambda obj: (obj.name, obj.rhs), lambda k: (f"c{k}", float(k)),
                   "(deleted constraint)", "^Constraint has been deleted from the problem$",
                   lambda p, obj: p.delConstraint(obj)),
}


@pytest.mark.parametrize("kind", KINDS)
def test_property_reads_beside_deletions_answer_for_their_own_object(prob, kind):
    """One thread adds and deletes objects in a loop while another reads the names and values
    of all objects, deleted ones too: a read answers for the object read (its name and value
    encode its number), says it was deleted, or is refused as busy; it never gets another
    object's answer or an index error from an index the other thread has just renumbered."""
    add, read, truth, deleted_name, deleted_error, delete = KINDS[kind]
    prob.addVariable(name="anchor")  # the column the constraints are written on
    live = [add(prob, k) for k in range(60)]
    number = {id(obj): k for k, obj in enumerate(live)}
    every = list(live)
    done = threading.Event()
    outcomes = {"deleted": 0, "busy": 0, "read": 0, "wrong": []}

    def add_and_delete():
        try:
            for i in range(3000):
                try:
                    obj = add(prob, 60 + i)
                    number[id(obj)] = 60 + i
                    every.append(obj)
                    live.append(obj)
                    j = (i * 7) % (len(live) // 2)
                    delete(prob, live[j])
                    del live[j]
                except kx.InterfaceError as e:
                    assert is_busy(e), e
        finally:
            done.set()

    def reads():
        i = 0
        while not done.is_set():
            pool = every if i % 4 == 0 else live  # mostly live objects, deleted ones too
            obj = pool[(i * 13) % len(pool)]
            i += 1
            try:
                name, value = read(obj)
            except kx.InterfaceError as e:
                assert is_busy(e), e
                outcomes["busy"] += 1
                continue
            except kx.ModelError as e:
                assert re.match(deleted_error, str(e)), e
                outcomes["deleted"] += 1
                continue
            if (name, value) == truth(number[id(obj)]):
                outcomes["read"] += 1
            elif name != deleted_name:
                outcomes["wrong"].append((number[id(obj)], name, value))

    run_beside(reads, add_and_delete)
    assert outcomes["wrong"] == []
    assert outcomes["read"] > 0
    xs = prob.getVariable()
    objs = xs[1:] if kind == "variable" else prob.getConstraint()
    assert [read(obj) for obj in objs] == [truth(number[id(obj)]) for obj in objs]
    assert_in_sync(prob)
