"""IIS searches, repairs and tuner runs that a limit or an interrupt stops report why in
stopstatus, as a stopped solve does; one that runs to its end reports no reason."""
import pytest

from korvex.enums import StopType

from tests.api.test_iis_mip import build as build_mip
from tests.api.test_repair_letters import TIGHT
from tests.api.test_tune_models import build, pwl_constraint

TIME = StopType.TIMELIMIT


def iis_search(p):
    return p.firstIIS(1) == 2


def repair(p):
    return p.repairInfeas("c", "n", "n", 1, 1, 1, 1, 0) == 4


@pytest.mark.parametrize("make, run", [(build_mip, iis_search),
                                       (lambda: TIGHT.build()[0], repair)],
                         ids=["iis", "repair"])
def test_time_limit_stop_sets_stopstatus(make, run):
    p = make()
    p.controls.timelimit = 1e-9
    assert run(p)  # stopped
    assert p.attributes.stopstatus == TIME
    p.controls.timelimit = 0
    assert not run(p)
    assert p.attributes.stopstatus == 0


def test_interrupted_tuner_sets_stopstatus(tmp_path):
    p, _ = build(pwl_constraint)
    (tmp_path / "m.tmf").write_text("presolve = 0, 1\n")
    p.tunerReadMethod(str(tmp_path / "m.tmf"))
    p.setOutputEnabled(True)

    def on_message(prob, data, msg, msgtype):
        if msg and msg.startswith("tuner: candidate 0"):
            prob.interrupt(StopType.USER)

    p.addMessageCallback(on_message)
    p.tune()
    assert p.attributes.stopstatus == StopType.USER
