"""Set-up and control methods of problem: name, log file, defaults of controls, the dump of
controls, message status, objective sense, limits of MIP entities and copying controls."""
import numpy as np
import pytest

import korvex as kx

IE = kx.InterfaceError


def test_problem_name(p):
    p.setProbName("setup_test")
    assert str(p) == "setup_test"
    p.setProbName("é" * 512)  # 1024 bytes of UTF-8
    assert str(p) == "é" * 512
    with pytest.raises(kx.SolverError, match="name longer than 1024 bytes"):
        p.setProbName("x" * 1025)
    assert str(p) == "é" * 512


MPS_NAMED = "NAME {}\nROWS\n N obj\nCOLUMNS\n x obj 1\nRHS\nBOUNDS\n UP BND x 1\nENDATA\n"
LP_NAMED = "\\Problem name: {}\nMinimize\n obj: + 1 x\nSubject To\nBounds\n 0 <= x <= 1\nEnd\n"


def load_named(p, path, name):
    p.loadLP(name, objcoef=[1], ub=[1])


def read_named(text, suffix):
    def read(p, path, name):
        file = path / f"named.{suffix}"
        file.write_text(text.format(name))
        p.readProb(str(file))
    return read


NAMED = pytest.mark.parametrize("give", [load_named, read_named(MPS_NAMED, "mps"),
                                         read_named(LP_NAMED, "lp")],
                                ids=["loadLP", "mps", "lp"])


@NAMED
def test_a_problem_name_of_1024_bytes_arrives_whole(p, tmp_path, give):
    give(p, tmp_path, "n" * 1023 + "e")
    assert str(p) == "n" * 1023 + "e" and p.getProbName() == str(p)
    assert p.attributes.cols == 1


@NAMED
def test_a_longer_problem_name_is_refused_by_loaders_and_readers(p, tmp_path, give):
    p.setProbName("kept")
    x = p.addVariable(name="x")
    with pytest.raises(kx.SolverError,
                       match="(longer than 1024 bytes|malformed problem name)"):
        give(p, tmp_path, "n" * 1025)
    assert str(p) == "kept" and p.getVariable() == [x]


def test_log_file_gets_the_dump_of_controls_and_obeys_message_status(p, tmp_path):
    log = tmp_path / "setup.log"
    p.setLogFile(str(log))
    p.controls.presolve = 0
    p.controls.miprelstop = 0.5
    p.dumpControls()
    assert p.getMessageStatus(1) == 1
    p.setMessageStatus(1, 0)  # the dump's lines carry message code 1
    assert p.getMessageStatus(1) == 0
    p.controls.maxnode = 7
    p.dumpControls()
    p.setMessageStatus(msgcode=1, status=5)
    assert p.getMessageStatus(msgcode=1) == 1
    p.setLogFile("")  # closes the file; later lines no longer go there
    p.dumpControls()
    lines = log.read_text().splitlines()
    assert "PRESOLVE = 0" in lines and "MIPRELSTOP = 0.5" in lines
    assert not any(line.startswith("MAXNODE") for line in lines)
    assert lines.count("PRESOLVE = 0") == 1


def test_log_file_that_cannot_be_opened(p, tmp_path):
    with pytest.raises(kx.SolverError, match="cannot open log file"):
        p.setLogFile(str(tmp_path / "missing" / "x.log"))


@pytest.mark.parametrize("control", ["presolve", "PRESOLVE", 8011, np.int32(8011)])
def test_set_default_control(p, control):
    fresh = kx.problem()
    default = fresh.controls.presolve
    p.controls.presolve = 1 - default
    p.controls.maxnode = 5
    p.setDefaultControl(control)
    assert p.controls.presolve == default
    assert p.controls.maxnode == 5  # only the one control


def test_set_defaults_keeps_the_objective_sense(p):
    fresh = kx.problem()
    p.controls.presolve = 1 - fresh.controls.presolve
    p.controls.miprelstop = 0.25
    p.chgObjSense(-1)
    p.setDefaults()
    assert p.controls.presolve == fresh.controls.presolve
    assert p.controls.miprelstop == fresh.controls.miprelstop
    assert p.attributes.objsense == -1.0


def test_copy_controls(p):
    src = kx.problem()
    src.controls.presolve = 0
    src.controls.miprelstop = 0.125
    src.controls.knlp_iterlimit = 7
    p.copyControls(src)
    assert (p.controls.presolve, p.controls.miprelstop) == (0, 0.125)
    fresh = kx.problem()
    assert p.controls.knlp_iterlimit == fresh.controls.knlp_iterlimit  # optimizer's only
    assert src.controls.presolve == 0


class Problem(kx.problem):
    pass


def test_copy_controls_from_a_subclass(p):
    src = Problem()
    src.controls.maxnode = 3
    p.copyControls(src=src)
    assert p.controls.maxnode == 3


def test_copy_controls_from_a_released_problem(p):
    src = kx.problem()
    src.__exit__(None, None, None)
    p.controls.maxnode = 3
    with pytest.raises(kx.SolverError, match="'src' is not a valid problem"):
        p.copyControls(src)
    assert p.controls.maxnode == 3


def test_objective_sense_reaches_linear_and_nonlinear_solves(p):
    # max x + y  s.t.  x^2 + y^2 <= 2 (a formula row): x = y = 1, objective 2; min: -2.
    x = p.addVariable(name="x", lb=-3, ub=3)
    y = p.addVariable(name="y", lb=-3, ub=3)
    p.addConstraint(kx.exp(kx.log(x * x + 1)) + y * y <= 3)
    p.setObjective(x + y)
    p.chgObjSense(-1)
    assert p.attributes.objsense == -1.0 and p.controls.knlp_objsense == -1.0
    p.optimize()
    assert p.getSolution([x, y]) == pytest.approx([1.0, 1.0], abs=1e-4)
    assert p.attributes.objval == pytest.approx(2.0, abs=1e-6)
    p.chgObjSense(objsense=1)
    assert p.controls.knlp_objsense == 1.0
    p.optimize()
    assert p.attributes.objval == pytest.approx(-2.0, abs=1e-6)


def test_objective_sense_of_an_lp(p):
    x = p.addVariable(ub=4)
    p.addConstraint(x >= 1)
    p.setObjective(x)
    p.chgObjSense(-1)
    p.optimize()
    assert p.getSolution(x) == pytest.approx(4.0)
    with pytest.raises(kx.SolverError, match="sense 0 is not 1 or -1"):
        p.chgObjSense(0)  # any integer reaches the library
    assert p.attributes.objsense == -1.0


def test_semicontinuous_limit(p):
    # x semi-continuous in {0} or [limit, 5]; min x with x >= 0.5 gives x = limit.
    x = p.addVariable(vartype=kx.semicontinuous, lb=0, ub=5, threshold=2, name="x")
    p.addConstraint(x >= 0.5)
    p.setObjective(x)
    p.optimize()
    assert p.getSolution(x) == pytest.approx(2.0)
    p.chgGlbLimit([x], [3.5])
    p.optimize()
    assert p.getSolution(x) == pytest.approx(3.5)
    p.chgGlbLimit(colind=["x"], limit=np.array([1.0]))
    p.optimize()
    assert p.getSolution(x) == pytest.approx(1.0)


@pytest.mark.parametrize("call, text", [
    (lambda p: p.setProbName(None), "Error in argument 'probname': Value is not a string"),
    (lambda p: p.setProbName(b"name"), "Error in argument 'probname': Value is not a string"),
    (lambda p: p.setLogFile(3), "Error in argument 'filename': Value is not a string"),
    (lambda p: p.setDefaultControl("nosuchcontrol"), "Unknown control: nosuchcontrol"),
    (lambda p: p.setDefaultControl("presolve\0x"), "Unknown control: presolve\0x"),
    (lambda p: p.setDefaultControl(1.5), "Error in argument 'control': Value is not an integer"),
    (lambda p: p.setDefaultControl(None), "Error in argument 'control': Value is not an integer"),
    (lambda p: p.setDefaultControl(2**31), "Error in argument 'control': int too big to convert"),
    (lambda p: p.setDefaultControl(np.uint16(8011)),
     "Error in argument 'control': Value is not an integer"),
    (lambda p: p.setMessageStatus("1", 0), "Error in argument 'msgcode': Value is not an integer"),
    (lambda p: p.setMessageStatus(1, None), "Error in argument 'status': Value is not an integer"),
    (lambda p: p.getMessageStatus(-2**31), "Error in argument 'msgcode': int too big to convert"),
    (lambda p: p.chgObjSense(-1.0), "Error in argument 'objsense': Value is not an integer"),
    (lambda p: p.chgGlbLimit([0], [1.0, 2.0]),
     "Arguments 'colind' and 'limit' must have the same length"),
    (lambda p: p.chgGlbLimit(None, [1.0]), "Argument 'colind' must be iterable"),
    (lambda p: p.chgGlbLimit([0], None), "Argument 'limit' must be iterable"),
    (lambda p: p.chgGlbLimit(["nosuch"], [1.0]),
     "Error in element 0 of argument 'colind': Unknown variable: nosuch"),
    (lambda p: p.copyControls(5), "Error in argument 'src': expected a problem"),
    (lambda p: p.copyControls(None), "Error in argument 'src': expected a problem"),
])
def test_refusals(p, call, text):
    p.addVariable(vartype=kx.semicontinuous, lb=0, ub=5, threshold=2, name="x")
    with pytest.raises(IE) as info:
        call(p)
    assert str(info.value) == text
    fresh = kx.problem()
    assert str(p) == "noname" and p.controls.presolve == fresh.controls.presolve


@pytest.mark.parametrize("call, text", [
    (lambda p: p.setDefaultControl(99999), "unknown control id 99999"),
    (lambda p: p.setMessageStatus(0, 1), "message code 0 is not positive"),
    (lambda p: p.getMessageStatus(-3), "message code -3 is not positive"),
    (lambda p: p.chgGlbLimit([0], [-1.0]), "limit -1 of semi-continuous column 0 is negative"),
    (lambda p: p.chgGlbLimit([4], [1.0]), "4"),
])
def test_library_refusals(p, call, text):
    p.addVariable(vartype=kx.semicontinuous, lb=0, ub=5, threshold=2, name="x")
    with pytest.raises(kx.SolverError, match=text):
        call(p)


def test_argument_counts(p):
    with pytest.raises(TypeError):
        p.setDefaults(1)
    with pytest.raises(TypeError):
        p.dumpControls(None)
    with pytest.raises(TypeError):
        p.setMessageStatus(1)
    with pytest.raises(TypeError):
        p.copyControls()
    with pytest.raises(TypeError):
        p.setDefaultControl(control=8011, other=1)


def test_released_problem():
    p = kx.problem()
    p.__exit__(None, None, None)
    for call in (p.setDefaults, p.dumpControls, lambda: p.setDefaultControl("nosuch"),
                 lambda: p.copyControls(5), lambda: p.setProbName(None),
                 lambda: p.getMessageStatus(1)):
        with pytest.raises(kx.ModelError, match="^Problem is not initialized$"):
            call()


def test_signatures_show_the_arguments():
    assert "problem.chgGlbLimit(colind, limit)" in kx.problem.chgGlbLimit.__doc__
    assert "status = problem.getMessageStatus(msgcode)" in kx.problem.getMessageStatus.__doc__
    assert "problem.setDefaultControl(control)" in kx.problem.setDefaultControl.__doc__
    assert "problem.copyControls(src)" in kx.problem.copyControls.__doc__
