"""Solves with the log on (the default), printed by the package's own printer. The printer reads
nothing of the problem, so the stored rows make way for the solver's copy during the run as
they do with the log off; a message callback of the user's keeps them in place. Checked: the
answers against a solve with a user message callback and against SciPy's optimum, the log text
printed, and a sys.stdout replacement whose write() reads the problem during the run (its reads
of the matrix are refused while the solver holds it, its reads of counts are served, and the
solve's answer is right whether write() catches the refusal or lets it out)."""
import sys

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx
from tests.problem.solve_answers import answers, assert_same_answers, dense_rows

sp = pytest.importorskip("scipy.sparse")

NROWS, NCOLS, UB = 30, 24, 10.0


def data(seed):
    """A random sparse A (CSR, canonical), b > 0 and objective weights."""
    rng = np.random.default_rng(seed)
    a = sp.random(NROWS, NCOLS, density=0.25, format="csr", random_state=rng,
                  data_rvs=lambda k: rng.uniform(-1.0, 3.0, k))
    a.sum_duplicates()
    a.sort_indices()
    return a, rng.uniform(1.0, 5.0, NROWS), rng.uniform(0.5, 2.0, NCOLS)


def build(a, b, c, integer=False, user_callback=False):
    p = kx.problem()
    x = p.addVariables(NCOLS, ub=UB, vartype=kx.integer if integer else kx.continuous)
    p.addConstraint(kx.Dot(a, x) <= b)
    p.setObjective(kx.Dot(c, x).item(), sense=kx.maximize)
    assert p.controls.outputlog == 1
    if user_callback:
        p.addMessageCallback(lambda prob, data, msg, msgtype: None)
    return p


def scipy_optimum(a, b, c, integer):
    res = milp(-c, constraints=LinearConstraint(a.toarray(), -np.inf, b), bounds=Bounds(0, UB),
               integrality=np.full(NCOLS, 1 if integer else 0))
    assert res.status == 0
    return -res.fun


class ReadingStdout:
    """A sys.stdout replacement whose write() reads the problem: its row count and its matrix.
    `reads` holds, per line written, the count read and the rows read (or the error met);
    with `let_out`, write() lets the refusal out (after noting it) instead of catching it."""

    def __init__(self, let_out=False):
        self.problem, self.let_out = None, let_out
        self.text, self.reads = [], []

    def write(self, s):
        self.text.append(s)
        if self.problem is None or not s.strip():
            return len(s)
        count = self.problem.attributes.rows
        try:
            rows = dense_rows(self.problem, NCOLS)
        except kx.SolverError as e:
            self.reads.append((count, e))
            if self.let_out:
                raise
        else:
            self.reads.append((count, rows))
        return len(s)

    def flush(self):
        pass


SOLVES = [  # name, flags, integer
    ("dual", "", False),
    ("primal", "p", False),
    ("barrier", "b", False),
    ("no presolve", "x", False),
    ("MIP", "", True),
]


@pytest.mark.parametrize("name, flags, integer", SOLVES, ids=[s[0] for s in SOLVES])
def test_answers_with_the_log_printed(name, flags, integer, capsys):
    a, b, c = data(17)
    p = build(a, b, c, integer)
    q = build(a, b, c, integer, user_callback=True)
    done = "MIP solve completed" if integer else "LP solve completed"
    for r in (p, q):
        r.optimize(flags)
        printed = capsys.readouterr().out
        assert f"{NROWS} rows, {NCOLS} columns, {a.nnz} matrix entries" in printed
        assert done in printed
    assert np.array_equal(dense_rows(p, NCOLS), a.toarray())
    lp = not integer
    assert_same_answers(answers(p, lp, slacks=True), answers(q, lp, slacks=True))
    assert p.attributes.objval == pytest.approx(scipy_optimum(a, b, c, integer), abs=1e-7)


@pytest.mark.parametrize("copied", [False, True], ids=["built", "copied"])
@pytest.mark.parametrize("let_out", [False, True], ids=["caught", "let out"])
@pytest.mark.parametrize("user_callback", [False, True], ids=["printer only", "user callback"])
def test_stdout_that_reads_the_problem(copied, let_out, user_callback, monkeypatch):
    a, b, c = data(23)
    p = build(a, b, c, user_callback=user_callback)
    if copied:  # the copy has its own printer (and a copy of the user's callback)
        p = p.copy()
    q = build(a, b, c, user_callback=True)
    q.controls.outputlog = 0
    q.optimize()
    out = ReadingStdout(let_out)
    monkeypatch.setattr(sys, "stdout", out)
    out.problem = p
    p.optimize()
    out.problem = None
    monkeypatch.undo()
    assert any("LP solve completed" in s for s in out.text)
    assert out.reads and all(count == NROWS for count, _ in out.reads)
    refused = [r for _, r in out.reads if isinstance(r, Exception)]
    read = [r for _, r in out.reads if not isinstance(r, Exception)]
    assert all(np.array_equal(r, a.toarray()) for r in read)
    # With only the printer the solver holds the matrix during the run: some reads are
    # refused (those of the lines before and after the run are served). A message callback of
    # the user's keeps the rows in place, and every read is served.
    if user_callback:
        assert not refused
    else:
        assert refused and read
        assert all("held by the solver" in str(e) for e in refused)
    assert np.array_equal(dense_rows(p, NCOLS), a.toarray())
    assert_same_answers(answers(p, slacks=True), answers(q, slacks=True))
    assert p.attributes.objval == pytest.approx(scipy_optimum(a, b, c, False), abs=1e-7)
    # The problem works as before afterwards: another solve, log off.
    p.controls.outputlog = 0
    p.optimize()
    assert_same_answers(answers(p, slacks=True), answers(q, slacks=True))


def test_environment_handler_keeps_the_rows(recwarn):
    """A handler of the environment gets the problem's log lines too and may read the problem
    (here through a closure): the rows stay in place and every read is served."""
    a, b, c = data(29)
    p = build(a, b, c)
    reads = []

    def handler(obj, data, thread, msg, msgtype, msgnumber):
        if msg and msg.strip():
            reads.append(dense_rows(p, NCOLS))
        return 0

    kx.addcbmsghandler(handler, None, 0)
    try:
        p.optimize()
    finally:
        kx.removecbmsghandler(handler, None)
    assert reads and all(np.array_equal(r, a.toarray()) for r in reads)
    assert p.attributes.objval == pytest.approx(scipy_optimum(a, b, c, False), abs=1e-7)
