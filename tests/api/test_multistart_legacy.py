"""The old multistart methods msaddjob, msaddcustompreset, msaddpreset and msclear: the jobs
they add are run like those of the current methods, the job object is kept alive by the
problem, and their argument errors carry the old texts."""
import gc
import warnings
import weakref

import pytest

import korvex as kx

from tests.api.test_multistart import BEST_X, OTHER_X, Job, Recorder, p  # noqa: F401

IE = kx.InterfaceError


def deprecations(call):
    """Runs call(); returns the texts of the deprecation warnings it issued."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        call()
    return [str(w.message) for w in caught if issubclass(w.category, kx.DeprecationWarning)]


def test_msaddjob_job_object_reaches_the_callbacks_intact(p):  # noqa: F811
    texts = deprecations(lambda: p.msaddjob("left", [0], [-2.0], {"knlp_penalty": 50.0},
                                            {"tag": [1, 2]}))
    assert texts == ["Deprecated in Korvex 9.8: use problem.msAddJob instead."]
    gc.collect()  # the dict lives on in the problem only
    rec = Recorder(p)
    p.optimize()
    assert [e[0] for e in rec.events] == ["start", "end", "winner"]
    assert all(e[1] == {"tag": [1, 2]} and e[2] == "left" for e in rec.events)
    assert len({id(e[1]) for e in rec.events}) == 1
    assert p.getSolution()[0] == pytest.approx(BEST_X, abs=1e-3)


def test_no_initial_point_and_custom_preset(p):  # noqa: F811
    job = Job("custom")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        p.msaddjob("none", None, None, {}, None)
        p.msaddcustompreset("base", 0, 3, [0], [2.0], {}, job)
    rec = Recorder(p)
    p.optimize()
    assert [e[2] for e in rec.of("end")] == ["none", "base 1", "base 2", "base 3"]
    assert rec.of("start")[0][1] is None and all(e[1] is job for e in rec.of("end")[1:])
    # No initial point: the SLP starts at 0 and goes downhill to the left; the base point
    # x = 2 of the preset's jobs leads to the other minimum.
    assert rec.of("winner")[0][2] == "none"
    assert p.getSolution()[0] == pytest.approx(BEST_X, abs=1e-3)
    # Without the job that has no initial point, the preset's jobs alone end in the other one.
    p.msClear()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        p.msaddcustompreset("base", 0, 3, [0], [2.0], {}, job)
    p.optimize()
    assert p.getSolution()[0] == pytest.approx(OTHER_X, abs=1e-3)


def test_msaddpreset_old_names_and_msclear(p):  # noqa: F811
    obj = Job("preset")
    ref = weakref.ref(obj)
    texts = deprecations(lambda: p.msaddpreset(description="old", preset=0, count=2,
                                               job_object=obj))
    assert texts[0] == "Deprecated in Korvex 9.8: use problem.msAddPreset instead."
    assert len(texts) == 2  # and the old-names warning
    del obj
    gc.collect()
    assert ref() is not None
    rec = Recorder(p)
    p.optimize()
    assert len(rec.of("end")) == 2 and all(e[1] is ref() for e in rec.of("end"))
    rec.events.clear()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        p.msclear()
    p.optimize()
    assert rec.events == []
    # The old msclear empties only the library's pool; msClear lets go of the objects.
    gc.collect()
    assert ref() is not None
    p.msClear()
    gc.collect()
    assert ref() is None


@pytest.mark.parametrize("call, text", [
    (lambda p: p.msaddjob("a", [0], [1.0], None, None),
     "Incorrect argument 'control' in msaddjob: must be a dictionary"),
    (lambda p: p.msaddcustompreset(None, 0, 1, None, None, {}, None),
     "Incorrect arguments in msaddcustompreset"),
    (lambda p: p.msaddjob("a", [0], [1.0, 2.0], {}, None),
     "Mismatched lengths in arguments: expected 1, found 2"),
    (lambda p: p.msaddcustompreset("a", 0, 1, None, None, {"X": 1}, None),
     "Unknown control X in msaddcustompreset"),
    (lambda p: p.msaddpreset("a", 0), "Incorrect arguments in msaddpreset"),
])
def test_refused_arguments(p, call, text):  # noqa: F811
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(IE) as info:
            call(p)
    assert str(info.value) == text


def test_a_refused_job_keeps_no_object(p):  # noqa: F811
    obj = Job("refused")
    ref = weakref.ref(obj)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(kx.SolverError, match="unknown preset"):
            p.msaddpreset("bad", 7, 1, obj)
    del obj
    gc.collect()
    assert ref() is None
