import warnings

import pytest

import korvex


@pytest.fixture
def xyz(prob):
    return (prob,) + tuple(prob.addVariable(name=n, ub=10) for n in "xyz")


def unlinked_sos(*args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return korvex.sos(*args, **kwargs)


def sets_and_list(p):
    return p.attributes.sets, len(p.getSOS())


def test_add_sos_linked(xyz):
    p, x, y, z = xyz
    s1 = p.addSOS([x, y, z], [1, 2, 3])
    s2 = p.addSOS([0, 2], [1.5, 2.5], type=2, name="pair")
    assert (s1.index, s2.index) == (0, 1)
    assert p.getSOS() == [s1, s2]
    assert s2.name == "pair"


@pytest.mark.parametrize("args, kwargs, message", [
    (([0, 1], [1, 2]), {"type": 3}, "SOS type must be 1 or 2"),
    (([0, 1], [1]), {}, "Number of SOS indices and weights do not match"),
    (([0, "a"], [1, 2]), {}, "SOS indices must be variables or integer indices"),
    (([0, 1], [1, "b"]), {}, "SOS weights must be numbers"),
    (([0, 1], (1, 2)), {}, "SOS weights must be a list of numbers"),
    (((0, 1), [1, 2]), {}, "SOS indices must be a list of variables"),
    (([0, 1], [1, 2]), {"name": 4}, "SOS name must be a string"),
])
def test_add_sos_refusals(xyz, args, kwargs, message):
    p = xyz[0]
    with pytest.raises(korvex.ModelError, match=f"^{message}$"):
        p.addSOS(*args, **kwargs)
    assert sets_and_list(p) == (0, 0)


def test_add_sos_library_failure_leaves_no_set(xyz):
    p, x, y, z = xyz
    with pytest.raises(korvex.SolverError):
        p.addSOS([x, y], [1, 1])  # weights must be distinct
    with pytest.raises(korvex.SolverError):
        p.addSOS([x, y], [1, 2], name="n" * 5000)
    # weights must be finite: they order the members (and a file could not hold them)
    with pytest.raises(korvex.SolverError, match="reference value -inf is not finite"):
        p.addSOS([x, y], [float("-inf"), 2])
    with pytest.raises(korvex.SolverError, match="reference value inf is not finite"):
        p.addSOS([x, y, z], [1, 2, float("inf")], type=2)
    assert sets_and_list(p) == (0, 0)


def test_unlinked_sos(prob):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        u, w = korvex.var(), korvex.var()
    prob.addVariable(u, w)
    s = unlinked_sos([u, w], [1, 2], 1)
    assert prob.addSOS(s) is None
    assert prob.getSOS() == [s] and prob.attributes.sets == 1
    with pytest.raises(korvex.ModelError, match="^SOS already added to problem$"):
        prob.addSOS(s)
    bad = unlinked_sos([u, w], [3, 3], 2)
    with pytest.raises(korvex.SolverError):
        prob.addSOS(unlinked_sos([w, u], [5, 6], 2), bad)
    assert sets_and_list(prob) == (1, 1)
    with pytest.raises(korvex.ModelError, match="^Object added is not a SOS$"):
        prob.addSOS([unlinked_sos([w, u], [7, 8], 1), 3])
    assert sets_and_list(prob) == (1, 1)


def test_unlinked_sos_refused_by_linked_problem(xyz):
    p, x, y, z = xyz
    s = unlinked_sos([0, 1], [1, 2], 1)
    with pytest.raises(korvex.ModelError,
                       match="^Cannot use problem.addSOS to add existing SOS to the problem$"):
        p.addSOS((s,), [1])


def test_sos_mip_solves_to_optimum(prob):
    x, y, z = (prob.addVariable(ub=b) for b in (4, 3, 2))
    prob.addSOS([x, y, z], [1, 2, 3])
    prob.addConstraint(x + y + z <= 10)
    prob.setObjective(x + 2 * y + 2.5 * z, sense=korvex.maximize)
    prob.optimize()
    assert prob.getSolution([x, y, z]) == pytest.approx([0, 3, 0])


def test_sos2_mip_solves_to_optimum(prob):
    x, y, z = (prob.addVariable(ub=1) for _ in range(3))
    prob.addSOS([x, y, z], [1, 2, 3], type=2)
    prob.setObjective(3 * x + y + 3 * z, sense=korvex.maximize)
    prob.optimize()
    assert prob.attributes.objval == pytest.approx(4.0)


@pytest.mark.parametrize("make, direction, optimum", [
    (lambda b, c: (b == 1, c), 1, 2.0),
    (lambda b, c: (b == 0, c), -1, 10.0),
    (lambda b, c: (b, c), 1, 2.0),
])
def test_indicator_directions(prob, make, direction, optimum):
    x = prob.addVariable(ub=10)
    b = prob.addVariable(vartype=korvex.binary)
    prob.addConstraint(b == 1)  # the condition holds with b = 1
    c = x <= 2
    assert prob.addIndicator(make(b, c)) is None
    assert c.index == 1 and prob.attributes.rows == 2
    prob.setObjective(x, sense=korvex.maximize)
    prob.optimize()
    assert prob.getSolution(x) == pytest.approx(optimum)


def test_indicator_mip_solves_to_optimum(prob):
    # Fixed cost: producing x needs the switch b (cost 5); x <= 0 unless b.
    x = prob.addVariable(ub=8)
    b = prob.addVariable(vartype=korvex.binary)
    prob.addIndicator([(b == 0, x <= 0)])
    prob.setObjective(3 * x - 5 * b, sense=korvex.maximize)
    prob.optimize()
    assert prob.getSolution([x, b]) == pytest.approx([8, 1])
    assert prob.attributes.objval == pytest.approx(19)


def test_several_indicators_and_existing_row(prob):
    x, y = prob.addVariable(ub=5), prob.addVariable(ub=5)
    b1, b2 = (prob.addVariable(vartype=korvex.binary) for _ in range(2))
    row = prob.addConstraint(x + y <= 4)
    prob.addIndicator([(b1 == 1, row), {"k": (b2 == 0, x >= 1)}])
    assert row.index == 0 and prob.attributes.rows == 2


@pytest.mark.parametrize("make, message", [
    (lambda b, x, y: (2 * b == 1, x <= 1),
     "Invalid indicator expression. Must be var==0 or var==1, where var is a binary variable"),
    (lambda b, x, y: (b == 1, korvex.sin(y) <= 1), "Nonlinear indicator constraints are not "
                                                   "allowed"),
    (lambda b, x, y: x <= 1, "Invalid indicator constraints: pass either two constraints or "
                             "one or more tuples, each containing two constraints"),
    (lambda b, x, y: [(b == 1, x <= 1), 5], "Invalid indicator constraints: pass either two "
                                            "constraints or one or more tuples, each "
                                            "containing two constraints"),
])
def test_indicator_refusals(prob, make, message):
    x, y = prob.addVariable(), prob.addVariable()
    b = prob.addVariable(vartype=korvex.binary)
    with pytest.raises(korvex.ModelError, match=f"^{message}$"):
        prob.addIndicator(make(b, x, y))
    assert prob.attributes.rows == 0 and prob.getConstraint() == []


def test_indicator_condition_already_a_row(prob):
    x, b = prob.addVariable(), prob.addVariable(vartype=korvex.binary)
    cond = prob.addConstraint(b == 1)
    with pytest.raises(korvex.ModelError,
                       match="^Indicator condition has already been added as a constraint to "
                             "the problem$"):
        prob.addIndicator((cond, x <= 1))


def test_failed_indicator_batch_is_undone(prob):
    x, y = prob.addVariable(ub=5), prob.addVariable(ub=5)
    b = prob.addVariable(vartype=korvex.binary)
    old = prob.addConstraint(x + y <= 4)
    new1, new2 = x <= 1, y <= 2
    # The third pair names a continuous condition variable: the library refuses it.
    with pytest.raises(korvex.SolverError):
        prob.addIndicator([(b == 1, old), (b == 0, new1), (x == 1, new2)])
    assert prob.attributes.rows == 1 and prob.getConstraint() == [old]
    assert old.index == 0
    with pytest.raises(korvex.ModelError, match="^Constraint has been deleted from the problem$"):
        prob.addConstraint(new1)
    # The row that existed before keeps no indicator: it binds unconditionally again.
    prob.setObjective(x + y, sense=korvex.maximize)
    prob.optimize()
    assert prob.attributes.objval == pytest.approx(4)


# Every way in for set weights, with a weight w: addSOS, addSets and loadMIP.
WEIGHT_ENTRY = {
    "addSOS": lambda p, xs, w: p.addSOS(xs, [1, w], type=2),
    "addSets": lambda p, xs, w: p.addSets(["1"], [0], xs, [w, 1]),
    "loadMIP": lambda p, xs, w: p.loadMIP(objcoef=[1, 1], ub=[1, 1], settype="1",
                                          setstart=[0, 2], setind=[0, 1], refval=[1, w]),
}


@pytest.mark.parametrize("entry", WEIGHT_ENTRY)
@pytest.mark.parametrize("weight", [korvex.infinity, -korvex.infinity, 3e21, -1e30])
def test_weights_from_1e20_on_are_refused_as_infinite(xyz, entry, weight):
    """From 1e20 on a number is infinite to the library and to its file readers: the call
    refuses such a weight as the readers do, and no set is added."""
    p, x, y, _ = xyz
    with pytest.raises(korvex.SolverError, match=r"reference value -?[0-9.]+e\+[0-9]+ is not "
                                                 r"finite"):
        WEIGHT_ENTRY[entry](p, [x, y], weight)
    assert sets_and_list(p) == (0, 0)


@pytest.mark.parametrize("entry", WEIGHT_ENTRY)
@pytest.mark.parametrize("ext", ["lp", "mps"])
def test_a_large_finite_weight_reads_back(xyz, tmp_path, entry, ext):
    """The largest weights the call takes are read back from the files written with them."""
    p, x, y, _ = xyz
    WEIGHT_ENTRY[entry](p, [x, y], 9.99e19)
    f = str(tmp_path / f"sets.{ext}")
    p.writeProb(f, "l" if ext == "lp" else "")
    q = korvex.problem()
    q.readProb(f)
    assert q.getMIPEntities()[3:] == p.getMIPEntities()[3:]  # types, starts, members, weights
    assert 9.99e19 in q.getMIPEntities()[6]
