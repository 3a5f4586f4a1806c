import numpy as np
import pytest

import korvex


def test_solve_is_optimize(small_lp):
    p = small_lp[0]
    assert p.solve() == p.optimize('') == p.optimize(None) == p.optimize(flags=None)
    assert p.lpOptimize() is None and p.mipOptimize() is None


@pytest.mark.parametrize("method", ["optimize", "solve", "lpOptimize", "mipOptimize"])
def test_flags_must_be_text(small_lp, method):
    p = small_lp[0]
    with pytest.raises(korvex.InterfaceError,
                       match="^Error in argument 'flags': Value is not a string$"):
        getattr(p, method)(5)


@pytest.mark.parametrize("flags, char", [
    ("é", "é"), ("d€", "€"), ("x\U0001F600", "\U0001F600")])
def test_a_non_ascii_flag_fails_with_the_library_text(small_lp, flags, char):
    # The library echoes the whole character, never one byte of it.
    p = small_lp[0]
    with pytest.raises(korvex.SolverError) as raised:
        p.optimize(flags)
    assert str(raised.value) == f"KRVNoptimize: unknown flag '{char}'"


def test_library_text_with_stray_bytes_reads_with_escapes(prob, library_handle):
    # A text the library hands back is decoded leniently: a byte outside UTF-8 shows as an
    # escape instead of failing the call.
    lib, handle = library_handle(prob)
    assert lib.KRVNsetprobname(handle, b"caf\xc3 au lait") == 0
    assert str(prob) == "caf\\xc3 au lait"


@pytest.mark.parametrize("reason, message", [
    (2 ** 31, "int too big to convert"),
    (-2147483648, "int too big to convert"),
    (1.5, "Value is not an integer"),
    (np.uint8(1), "Value is not an integer"),
])
def test_interrupt_reason_refusals(prob, reason, message):
    with pytest.raises(korvex.InterfaceError, match=f"^Error in argument 'reason': {message}$"):
        prob.interrupt(reason)


STOP = korvex.enums.StopType
REASONS = [(None, STOP.USER), (9, STOP.USER), (np.int32(1000), 1000), (True, STOP.TIMELIMIT)]


@pytest.mark.parametrize("reason, stopstatus", REASONS)
def test_interrupt_outside_a_solve_leaves_the_next_solve_alone(small_lp, reason, stopstatus):
    """A solve starts without a stop request: max 3x + 2y ends at x = 4, y = 0, value 12."""
    p = small_lp[0]
    assert p.interrupt(reason) is None
    assert p.optimize() == (korvex.enums.SolveStatus.COMPLETED, korvex.enums.SolStatus.OPTIMAL)
    assert p.attributes.stopstatus == STOP.NONE
    assert p.attributes.objval == pytest.approx(12.0)


@pytest.mark.parametrize("reason, stopstatus", REASONS)
def test_interrupt_during_a_solve_stops_it_with_its_reason(small_lp, reason, stopstatus):
    """Asked to stop at its first time check, the solve ends STOPPED with the reason given
    (USER when none is), never at the optimum."""
    p = small_lp[0]
    p.addCheckTimeCallback(
        lambda prob, data: prob.interrupt() if reason is None else prob.interrupt(reason))
    assert p.optimize()[0] == korvex.enums.SolveStatus.STOPPED
    assert p.attributes.stopstatus == stopstatus
    assert p.attributes.solstatus != korvex.enums.SolStatus.OPTIMAL


def test_keywords_and_parser_errors(prob):
    with pytest.raises(TypeError):
        prob.optimize(flag="")
    with pytest.raises(TypeError):
        prob.optimize("", "")


def test_unsupported_model_fails_with_the_library_text(prob):
    x = prob.addVariable(vartype=korvex.integer, ub=5)
    prob.setObjective(x * x, sense=korvex.maximize)  # a non-concave objective to maximise
    prob.setControl("repairindefiniteq", 1)  # refused rather than solved locally
    with pytest.raises(korvex.SolverError, match="quadratic objective is not concave"):
        prob.optimize()


@pytest.mark.parametrize("method", ["optimize", "lpOptimize", "postSolve", "interrupt"])
def test_methods_refuse_a_released_problem(method):
    p = korvex.problem()
    p.__exit__(None, None, None)
    with pytest.raises(korvex.ModelError, match="Problem is not initialized"):
        getattr(p, method)(5) if method != "postSolve" else p.postSolve()


def test_mip_solves_to_its_optimum(prob):
    x = prob.addVariable(vartype=korvex.integer, ub=10)
    y = prob.addVariable(vartype=korvex.integer, ub=10)
    prob.addConstraint(2 * x + 2 * y <= 7)
    prob.setObjective(x + y, sense=korvex.maximize)
    assert prob.optimize()[1] == korvex.enums.SolStatus.OPTIMAL
    assert sum(prob.getSolution([x, y])) == pytest.approx(3.0)
