import gc
import warnings

import pytest

import korvex

NOT_INIT = "Problem is not initialized"


def nested(levels, leaf=1):
    for _ in range(levels):
        leaf = [leaf]
    return leaf


def test_default_problem(prob):
    assert str(prob) == "noname"
    assert prob.attributes.objsense == 1.0
    assert prob.getOutputEnabled() is True or prob.getOutputEnabled() is False
    assert prob.getVariable() == [] and prob.getConstraint() == [] and prob.getSOS() == []
    assert korvex.problem().getOutputEnabled() is True


def test_sense_and_name_keywords():
    p = korvex.problem(name="abc", sense=korvex.maximize)
    assert str(p) == "abc"
    assert p.attributes.objsense == -1.0
    assert p.controls.knlp_objsense == -1.0


@pytest.mark.parametrize("args, kwargs, message", [
    ((), {"sense": 0}, "Invalid optimization sense"),
    (("a", "b"), {}, "More than one string passed in problem declaration"),
    (("a",), {"name": "b"}, "More than one string passed in problem declaration"),
    ((5,), {}, "Erroneous problem declaration; argument contained object that was not a "
               "variable, constraint, or expression"),
    ((["text"],), {}, "Erroneous problem declaration; argument contained object that was not a "
                      "variable, constraint, or expression"),
    ((nested(33),), {}, "Maximum recursion (inclusion) level reached"),
])
def test_refused_declarations(args, kwargs, message):
    with pytest.raises(korvex.ModelError, match=message.replace("(", r"\(").replace(")", r"\)")):
        korvex.problem(*args, **kwargs)


@pytest.mark.parametrize("decl, name", [("a", "a"), (b"raw", "raw")])
def test_text_declaration_names_the_problem(decl, name):
    assert str(korvex.problem(decl)) == name


def test_empty_containers_are_skipped():
    p = korvex.problem([], (), {}, "named")
    assert str(p) == "named" and p.getVariable() == []


def test_failed_initialisation_leaves_an_uninitialised_problem():
    p = korvex.problem.__new__(korvex.problem)
    with pytest.raises(korvex.ModelError):
        p.__init__(sense=2)
    for call in (p.getVariable, p.optimize, p.getSolution, p.copy, p.reset, lambda: str(p)):
        with pytest.raises(korvex.ModelError, match=NOT_INIT):
            call()


def test_second_init_leaves_the_problem_untouched(seven):
    p, xs = seven
    with pytest.raises(korvex.ModelError, match="Problem is already initialized"):
        p.__init__(name="other")
    assert str(p) == "noname"
    assert p.getVariable() == xs and xs[3].index == 3
    assert p.attributes.cols == 7


def test_deleting_a_problem_marks_its_objects_deleted(assert_deleted):
    p = korvex.problem()
    x = p.addVariable()
    c = p.addConstraint(x <= 1)
    del p
    gc.collect()
    assert_deleted(x)
    assert_deleted(c)


def test_with_block_releases_the_library_problem(assert_deleted):
    with korvex.problem() as p:
        x = p.addVariable()
        assert p.attributes.cols == 1
    with pytest.raises(korvex.ModelError, match=NOT_INIT):
        p.getVariable()
    assert_deleted(x)
    assert p.controls is None and p.attributes is None
    p.__exit__(None, None, None)  # twice is fine


def test_reset_builds_a_fresh_problem(seven, assert_deleted):
    p, xs = seven
    p.addConstraint(xs[0] <= 1)
    assert p.reset() is None
    assert str(p) == "noname" and p.getVariable() == [] and p.attributes.rows == 0
    assert_deleted(xs[0])
    assert p.addVariable().index == 0


def test_name_is_deprecated_and_matches_str():
    p = korvex.problem(name="model")
    with pytest.warns(korvex.DeprecationWarning, match="use problem.getProbName instead"):
        assert p.name() == "model"


def test_long_names_round_trip():
    name = "n" * 1024
    assert str(korvex.problem(name=name)) == name


@pytest.mark.parametrize("value, expected", [(False, False), (0, False), (True, True), (7, True)])
def test_output_switch(prob, value, expected):
    assert prob.setOutputEnabled(value) is None
    assert prob.getOutputEnabled() is expected


@pytest.mark.parametrize("value", ["no", 1.0, None])
def test_output_switch_refuses_non_integers(prob, value):
    prob.setOutputEnabled(True)
    with pytest.raises(korvex.ModelError,
                       match="Incorrect argument in setOutputEnabled: should be True or False"):
        prob.setOutputEnabled(value)
    assert prob.getOutputEnabled() is True


def test_messages_follow_the_output_switch(capfd):
    p = korvex.problem()
    p.addVariable()
    p.setOutputEnabled(False)
    p.optimize()
    assert capfd.readouterr().out == ""
    p.setOutputEnabled(True)
    p.optimize()
    assert capfd.readouterr().out != ""


def test_copy_has_its_own_objects(seven):
    p, xs = seven
    p.addConstraint(xs[0] + xs[1] <= 3, name="cap")
    q = p.copy()
    qs = q.getVariable()
    assert [v.index for v in qs] == list(range(7))
    assert all(a is not b for a, b in zip(qs, xs))
    assert q.attributes.cols == 7 and q.attributes.rows == 1
    q.delVariable(index=0)
    assert p.attributes.cols == 7 and xs[0].index == 0
    assert q.getOutputEnabled() == p.getOutputEnabled()


def test_read_keeps_the_objects_when_the_file_cannot_be_read(seven, tmp_path):
    p, xs = seven
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvex.DeprecationWarning)
        with pytest.raises(korvex.SolverError):
            p.read(str(tmp_path / "missing.lp"))
    assert p.getVariable() == xs and xs[6].index == 6


def test_write_then_read_rebuilds_the_objects(seven, tmp_path):
    p, xs = seven
    p.addConstraint(xs[0] + 2 * xs[1] <= 3)
    path = str(tmp_path / "model.lp")
    with pytest.warns(korvex.DeprecationWarning, match="use problem.writeProb instead"):
        p.write(path, "l")
    q = korvex.problem()
    with pytest.warns(korvex.DeprecationWarning, match="use problem.readProb instead"):
        q.read(path, "l")
    assert len(q.getVariable()) == 7 and len(q.getConstraint()) == 1
    with pytest.raises(korvex.ModelError, match="The unlinked argument must be a Boolean value"):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", korvex.DeprecationWarning)
            q.read(path, "l", 1)


def test_environment_stop_tears_down_every_live_problem(assert_deleted):
    p = korvex.problem()
    x = p.addVariable()
    while korvex.free():
        pass
    with pytest.raises(korvex.ModelError, match=NOT_INIT):
        p.getVariable()
    assert_deleted(x)
    q = korvex.problem()  # starts the environment again
    assert q.addVariable().index == 0


@pytest.mark.parametrize("wrap", [lambda cons: (c for c in cons), iter, list, lambda c: [c]])
def test_declarations_add_their_objects(wrap):
    with pytest.warns(korvex.DeprecationWarning, match="problem.addVariable"):
        a, b = korvex.var(), korvex.var()
    cons = [a + b <= 1, a - b <= 2]
    p = korvex.problem([], a, [[b]], wrap(cons), "decl")
    assert str(p) == "decl"
    assert p.attributes.cols == 2 and p.attributes.rows == 2
    assert p.getConstraint() == cons


def test_declarations_refuse_foreign_and_deleted_variables(seven):
    p, xs = seven
    p.delVariable(xs[6])
    with pytest.raises(korvex.ModelError, match="^Linked variables cannot be added to another problem$"):
        korvex.problem(xs[0])
    with pytest.raises(korvex.ModelError, match="^Deleted variables cannot be re-used$"):
        korvex.problem([xs[6]])


def test_deallocation_keeps_a_pending_exception():
    def build_and_fail():
        p = korvex.problem()
        p.addVariable()
        raise ValueError("kept")

    with pytest.raises(ValueError, match="kept"):
        build_and_fail()
