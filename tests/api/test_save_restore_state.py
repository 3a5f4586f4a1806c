"""Save files hold what a later solve uses: the solution and basis of the last solve, MIP starts
and the cut pool. Round trips are checked by solving: SciPy's optimum for the LP (re-solved from
the restored basis without an iteration), brute-force enumeration for the MIPs."""
import itertools

import numpy as np
import pytest
from scipy.optimize import linprog

import korvex as kx

ACCEPTED = 0  # usersolnotify status of a start handed to the solver

# max 2 x0 + 3 x1 + x2  s.t.  x0 + 2 x1 + x2 <= 4,  x0 + x1 >= 1,  3 x0 + x2 <= 5,  x >= 0.
A = np.array([[1.0, 2.0, 1.0], [1.0, 1.0, 0.0], [3.0, 0.0, 1.0]])
RHS = np.array([4.0, 1.0, 5.0])
SENSES = "LGL"
OBJ = np.array([2.0, 3.0, 1.0])


def quiet(name="saved"):
    p = kx.problem(name=name)
    p.setOutputEnabled(False)
    return p


def lp():
    p = quiet()
    xs = [p.addVariable(name=f"x{j}") for j in range(3)]
    for i, t in enumerate(SENSES):
        body = kx.Sum(A[i, j] * xs[j] for j in range(3) if A[i, j])
        p.addConstraint(body <= RHS[i] if t == "L" else body >= RHS[i], name=f"r{i}")
    p.setObjective(kx.Sum(OBJ[j] * xs[j] for j in range(3)), sense=kx.maximize)
    return p


def scipy_lp():
    sign = np.array([1.0 if t == "L" else -1.0 for t in SENSES])
    return linprog(-OBJ, A_ub=A * sign[:, None], b_ub=RHS * sign, bounds=[(0, None)] * 3)


def round_trip(p, tmp_path, into=None):
    """Saves p and restores the file into `into` (a fresh problem by default)."""
    p.saveAs(str(tmp_path / "state.sav"))
    q = into if into is not None else quiet()
    q.restore(str(tmp_path / "state"))
    return q


def section(path, name):
    """The data lines of one section of a save file."""
    lines = path.read_text().split("\n")
    if name not in lines:
        return []
    rest = lines[lines.index(name) + 1:]
    return rest[:next(i for i, line in enumerate(rest) if not line.startswith(" "))]


# ---- solution and basis ----------------------------------------------------------------------

@pytest.mark.parametrize("into", ["fresh", "itself"])
def test_restored_lp_has_its_solution_and_resolves_without_iterations(tmp_path, into):
    ref = scipy_lp()
    p = lp()
    p.optimize()
    assert p.attributes.simplexiter > 0
    solution, duals, basis = p.getSolution(), p.getDuals(), p.getBasis()
    target = None
    if into == "itself":
        target = p
        p.saveAs(str(tmp_path / "state.sav"))
        p.chgObj([p.getVariable(0)], [-5.0])  # a change the restore must undo
        p.optimize()
        q = target
        q.restore(str(tmp_path / "state"))
    else:
        q = round_trip(p, tmp_path)
    # The solution of the saved solve is readable at once, with its statuses.
    assert q.getSolution() == pytest.approx(list(ref.x), abs=1e-9)
    assert q.getSolution() == solution and q.getDuals() == duals
    assert q.attributes.solstatus == kx.enums.SolStatus.OPTIMAL
    assert q.attributes.objval == pytest.approx(-ref.fun)
    assert q.getBasis() == basis
    # The basis is the warm start of the next solve: optimal without an iteration.
    q.optimize()
    assert q.attributes.simplexiter == 0
    assert q.attributes.objval == pytest.approx(-ref.fun)
    assert q.getSolution() == pytest.approx(list(ref.x), abs=1e-9)


def test_a_loaded_basis_alone_is_saved_and_warm_starts(tmp_path):
    solved = lp()
    solved.optimize()
    rowstat, colstat = solved.getBasis()
    p = lp()
    p.loadBasis(rowstat, colstat)
    assert p.attributes.solstatus == kx.enums.SolStatus.NOTFOUND
    p.saveAs(str(tmp_path / "state.sav"))
    assert section(tmp_path / "state.sav", "SOLUTION") == []
    assert len(section(tmp_path / "state.sav", "BASIS")) == 6
    q = quiet()
    q.restore(str(tmp_path / "state"))
    assert q.getBasis() == (rowstat, colstat)
    with pytest.raises(kx.ModelError, match="Solution is not available"):
        q.getSolution()
    q.optimize()
    assert q.attributes.simplexiter == 0
    assert q.attributes.objval == pytest.approx(-scipy_lp().fun)


def test_a_changed_problem_saves_no_solution(tmp_path):
    p = lp()
    p.optimize()
    p.addConstraint(p.getVariable(2) <= 0.5)  # the solution no longer describes the problem
    p.saveAs(str(tmp_path / "state.sav"))
    assert section(tmp_path / "state.sav", "SOLUTION") == []
    assert section(tmp_path / "state.sav", "BASIS") == []
    q = quiet()
    q.restore(str(tmp_path / "state"))
    with pytest.raises(kx.ModelError, match="Solution is not available"):
        q.getSolution()


# ---- MIP starts and the cut pool -------------------------------------------------------------

WEIGHTS, VALUES, CAPACITY = [2, 3, 1, 4], [5, 4, 3, 7], 6


def knapsack():
    p = quiet()
    xs = [p.addVariable(vartype=kx.binary, name=f"x{k}") for k in range(4)]
    p.addConstraint(kx.Sum(w * x for w, x in zip(WEIGHTS, xs)) <= CAPACITY)
    p.setObjective(kx.Sum(c * x for c, x in zip(VALUES, xs)), sense=kx.maximize)
    return p, xs


def best(extra=lambda bits: True):
    """Brute force over the binaries, with an extra condition (a cut) imposed."""
    return max(sum(c * b for c, b in zip(VALUES, bits))
               for bits in itertools.product((0, 1), repeat=4)
               if sum(w * b for w, b in zip(WEIGHTS, bits)) <= CAPACITY and extra(bits))


@pytest.mark.parametrize("start, colind, value", [
    # a complete start: its own value 4 + 3
    ([0, 1, 1, 0], None, 7.0),
    # a partial start x0 = 0, x1 = 1, completed by the solve: the best point with those fixed
    ([0.0, 1.0], ["x0", "x1"], None),
])
def test_a_restored_mip_start_is_used(tmp_path, start, colind, value):
    if value is None:
        value = best(lambda b: b[0] == 0 and b[1] == 1)
    p, xs = knapsack()
    p.addMipSol(start, colind, name="my start")

    def solve_without_nodes(q):
        """The library's own search (a preintsol callback sends it there) stopped before its
        first node: its only incumbent can be a start."""
        seen = []
        q.addUserSolNotifyCallback(lambda prob, data, name, status: seen.append((name, status)))
        q.addPreIntsolCallback(lambda prob, data, soltype, cutoff: (0, cutoff))
        q.controls.maxnode = 0
        q.optimize()
        return seen

    q = round_trip(p, tmp_path)
    assert solve_without_nodes(q) == [("my start", ACCEPTED)]
    assert q.attributes.mipsols == 1
    assert q.attributes.mipobjval == pytest.approx(value)
    assert value < best()  # not the optimum: the incumbent is the start's
    # Without the save file's start there is no incumbent.
    p.optimize()  # the solve takes the start: the next save holds none
    p.saveAs(str(tmp_path / "none.sav"))
    assert section(tmp_path / "none.sav", "MIPSTARTS") == []
    r = quiet()
    r.restore(str(tmp_path / "none"))
    assert solve_without_nodes(r) == []
    assert r.attributes.mipsols == 0


def test_mip_starts_keep_their_names_order_and_notify_flags(tmp_path):
    p, xs = knapsack()
    p.addMipSol([1.0], [xs[3]], name="with space %")
    p.addMipSol([0.0, 1.0, 0.0, 0.0])
    p.saveAs(str(tmp_path / "state.sav"))
    q = quiet()
    q.restore(str(tmp_path / "state"))
    q.saveAs(str(tmp_path / "again.sav"))
    lines = section(tmp_path / "state.sav", "MIPSTARTS")
    assert lines == section(tmp_path / "again.sav", "MIPSTARTS")
    assert lines[0] == ' START "with%20space%20%25" 1' and lines[1] == " V 3 1"
    assert lines[2] == ' START "usersol2" 1' and len(lines) == 2 + 1 + 4
    seen = []
    q.addUserSolNotifyCallback(lambda prob, data, name, status: seen.append((name, status)))
    q.optimize()
    assert [name for name, _ in seen] == ["with space %", "usersol2"]
    assert q.attributes.mipobjval == pytest.approx(best())


# Stored cuts: (type, row type, rhs, {column: coefficient}).
STORED = [(7, "L", 1.5, {0: 1.0, 1: 1.0}), (8, "G", -4.0, {2: -2.0}),
          (3, "E", 2.0, {0: 0.5, 3: 1.25})]


def pool_cuts(p):
    """The pool's stored cuts as (type, row type, rhs, {column: coefficient})."""
    cuts, _ = p.getCPCutList()
    types, rowtypes, start, colind, coefs, rhs = p.getCPCuts(cuts)
    return sorted((types[k], rowtypes[k], rhs[k],
                   dict(zip(colind[start[k]:start[k + 1]], coefs[start[k]:start[k + 1]])))
                  for k in range(len(cuts)))


def test_restored_cut_pool_has_the_same_cuts_and_the_mip_the_same_optimum(tmp_path):
    p, xs = knapsack()
    start, colind, coefs = [0], [], []
    for _, _, _, row in STORED:
        colind += list(row)
        coefs += list(row.values())
        start.append(len(colind))
    p.storeCuts(0, [c[0] for c in STORED], [c[1] for c in STORED], [c[2] for c in STORED],
                start, colind, coefs)
    # A managed cut x0 + x1 + x3 <= 1 cuts off both optima of value 12.
    p.addManagedCuts(1, ["L"], [1.0], [0, 3], [xs[0], xs[1], xs[3]], [1.0, 1.0, 1.0])
    p.optimize()
    optimum = p.attributes.objval
    assert optimum == pytest.approx(best(lambda b: b[0] + b[1] + b[3] <= 1)) and best() == 12
    assert optimum < 12
    q = round_trip(p, tmp_path)
    assert pool_cuts(q) == sorted(STORED)
    managed = [line for line in section(tmp_path / "state.sav", "CUTPOOL")
               if line.startswith(" CUT") and line.endswith(" 1")]
    assert managed == [" CUT 0 L 1 1"]
    q.optimize()
    assert q.attributes.objval == pytest.approx(optimum)
    # The restored cuts are the pool's own: they can be deleted like any stored cut.
    q.delCPCuts(0, -1)
    assert q.getCPCutList() == ([], [])


# ---- old files and damaged files -------------------------------------------------------------

def test_version_1_files_are_read_and_hold_only_their_sections(tmp_path):
    p = lp()
    p.saveAs(str(tmp_path / "new.sav"))
    text = (tmp_path / "new.sav").read_text()
    assert text.startswith("KRVN-SAVE 2\n")
    (tmp_path / "old.sav").write_text(text.replace("KRVN-SAVE 2", "KRVN-SAVE 1", 1))
    q = quiet()
    q.restore(str(tmp_path / "old"))
    q.optimize()
    assert q.attributes.objval == pytest.approx(-scipy_lp().fun)
    (tmp_path / "bad.sav").write_text(text.replace("KRVN-SAVE 2", "KRVN-SAVE 1", 1)
                                      .replace("\nEND\n", "\nMIPSTARTS\n START \"s\" 1\n"
                                                          " V 0 1\nEND\n"))
    with pytest.raises(kx.SolverError, match="section MIPSTARTS is not part of a version 1"):
        q.restore(str(tmp_path / "bad"))


def solved_state(tmp_path):
    """The save file of a solved LP with a MIP start and a stored cut."""
    p = lp()
    p.optimize()
    p.addMipSol([1.0, 1.0, 0.0], name="s")
    p.storeCuts(0, [4], ["L"], [3.0], [0, 2], [0, 1], [1.0, 1.0])
    p.saveAs(str(tmp_path / "good.sav"))
    return (tmp_path / "good.sav").read_text()


# (replaced text, replacement, reason)
DAMAGE = [
    (" V 0 1\n", " V 7 1\n", "column 7 out of range [0,2]"),
    (" V 0 1\n", " V 0 1\n V 0 2\n", "column 0 appears twice in one MIPSTARTS entry"),
    (" V 0 1\n", " V 0 inf\n", "solution value 'inf' is not finite"),
    (' START "s" 1\n', ' START "s" 2\n', "notify flag 2 out of range [0,1]"),
    (' START "s" 1\n V 0 1\n V 1 1\n V 2 0\n', ' START "s" 1\n', "MIP start 's' has no values"),
    (' START "s" 1\n', "", "MIPSTARTS value before its START line"),
    (" CUT 4 L 3 0\n", " CUT 4 Q 3 0\n", "cut row type 'Q' is not one of L, G, E"),
    (" CUT 4 L 3 0\n", " CUT 4 L nan 0\n", "'nan' is not a number"),
    (" CUT 4 L 3 0\n V 0 1\n", " CUT 4 L 3 0\n V 0 0\n", "is not a finite non-zero number"),
    (" CUT 4 L 3 0\n", "", "CUTPOOL coefficient before its CUT line"),
    (" STATUS 3 1 1", " STATUS 9 1 1", "solve status 9 out of range [0,3]"),
    (" C 1 ", " C 2 ", "SOLUTION column 2 where column 1 is due"),
    (" R 2 5 0 ", " R 2 5 ", "malformed SOLUTION line"),
    ("\nBASIS\n C 0 1\n", "\nBASIS\n C 0 0\n", "BASIS section has 2 basic entries for 3 rows"),
    ("\nBASIS\n C 0 1\n C 1 1\n C 2 0\n", "\nBASIS\n C 0 1\n C 1 1\n",
     "BASIS section ends after 2 of 3 columns"),
    ("\nBASIS\n", "\nBASIS\n R 0 1\n", "BASIS column line after the row lines"),
    ("\nSOLUTION\n", "\nSOLUTION\n C 0 1\n", "SOLUTION values before its STATUS line"),
]


@pytest.mark.parametrize("old, new, reason", DAMAGE, ids=[d[2] for d in DAMAGE])
def test_damaged_sections_are_refused_and_change_nothing(tmp_path, old, new, reason):
    text = solved_state(tmp_path)
    assert old in text
    (tmp_path / "bad.sav").write_text(text.replace(old, new, 1))
    p, xs = knapsack()
    p.optimize()
    before = (p.getSolution(), p.attributes.objval, p.getVariable())
    with pytest.raises(kx.SolverError, match=reason.replace("[", r"\[").replace("]", r"\]")):
        p.restore(str(tmp_path / "bad"))
    assert (p.getSolution(), p.attributes.objval, p.getVariable()) == before
