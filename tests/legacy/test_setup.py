"""Deprecated set-up methods: problem name, log file, message status and controls behave like
their camelCase twins, and refuse what the twins refuse."""
import warnings

import pytest

import korvex as kx

IE = kx.InterfaceError


def quiet(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return call()


def test_problem_name(prob, warns_once, deprecated):
    warns_once(lambda: prob.setprobname("old_style"),
               deprecated("9.8", "use problem.setProbName instead."))
    assert prob.getProbName() == "old_style"
    with pytest.raises(TypeError):
        quiet(lambda: prob.setprobname(5))
    with pytest.raises(ValueError):
        quiet(lambda: prob.setprobname("a\0b"))
    assert prob.getProbName() == "old_style"


def test_log_file_and_message_status(prob, tmp_path, old_names, deprecated, warns_once):
    log = tmp_path / "old.log"
    quiet(lambda: prob.setlogfile(str(log)))
    prob.controls.presolve = 0
    quiet(lambda: prob.dumpcontrols())
    warns_once(lambda: prob.setmessagestatus(errcode=1, status=0),
               deprecated("9.8", "use problem.setMessageStatus instead."), old_names)
    assert prob.getMessageStatus(1) == 0
    prob.controls.maxnode = 7
    quiet(lambda: prob.dumpcontrols())
    lines = log.read_text().splitlines()
    assert "PRESOLVE = 0" in lines
    assert not any(line.startswith("MAXNODE") for line in lines)


def test_defaults(prob, warns_once, deprecated, old_names):
    fresh = kx.problem()
    default = fresh.controls.presolve
    prob.controls.presolve = 1 - default
    prob.controls.maxnode = 5
    warns_once(lambda: prob.setdefaultcontrol("PRESOLVE"),
               deprecated("9.8", "use problem.setDefaultControl instead."))
    assert prob.controls.presolve == default and prob.controls.maxnode == 5
    prob.controls.presolve = 1 - default
    warns_once(lambda: prob.setdefaultcontrol(ipar="presolve"),
               deprecated("9.8", "use problem.setDefaultControl instead."), old_names)
    assert prob.controls.presolve == default
    quiet(lambda: prob.setdefaults())
    assert prob.controls.maxnode == fresh.controls.maxnode


@pytest.mark.parametrize("control, error, text", [
    ("nosuchcontrol", IE, "^Incorrect control name$"),
    ("objval", IE, "^Incorrect control name$"),  # an attribute, not a control
    ("PreSolve", kx.ModelError, ""),
    (8011, TypeError, ""),
])
def test_setdefaultcontrol_refusals(prob, control, error, text):
    prob.controls.maxnode = 5
    with pytest.raises(error, match=text or None):
        quiet(lambda: prob.setdefaultcontrol(control))
    assert prob.controls.maxnode == 5


def test_copycontrols(prob, run_python):
    src = kx.problem()
    src.controls.maxnode = 11
    quiet(lambda: prob.copycontrols(src))
    assert prob.controls.maxnode == 11
    with pytest.raises(kx.ModelError, match="^A problem must be passed for copying controls$"):
        quiet(lambda: prob.copycontrols(3))
    code = ("import warnings, korvex as kx\nwarnings.simplefilter('ignore')\n"
            "p = kx.problem()\nq = kx.problem()\nkx.free()\n"
            "p2 = kx.problem()\n"
            "try:\n    p2.copycontrols(q)\nexcept kx.ModelError as e:\n    print(e)\n")
    out = run_python("-c", code)
    assert out.stdout.strip() == "Problem is not initialized", out.stderr
