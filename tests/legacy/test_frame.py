"""The frame every deprecated method shares: the prologue's warning and its refusals, the
parsing with old argument names, the missing-argument texts and the legacy converters as the
methods meet them."""
import itertools
import warnings

import numpy as np
import pytest

import korvex as kx

IE = kx.InterfaceError


def test_each_call_warns_once_with_the_replacement(model, warns_once, deprecated):
    p, (x, y, z), _ = model
    text = deprecated("9.8", "use problem.chgBounds instead.")
    warns_once(lambda: p.chgbounds([0], ["U"], [3.0]), text)
    warns_once(lambda: p.chgbounds([x], ["L"], [1.0]), text)
    assert p.getUB(0, 0) == [3.0]


def test_warning_points_at_the_callers_line(model):
    p, _, _ = model
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        p.setprobname("named")
    assert caught[0].filename == __file__
    assert caught[0].category is kx.DeprecationWarning
    assert issubclass(kx.DeprecationWarning, FutureWarning)


def test_warning_as_error_stops_before_any_work(model):
    p, _, _ = model
    with warnings.catch_warnings():
        warnings.simplefilter("error", kx.DeprecationWarning)
        with pytest.raises(kx.DeprecationWarning, match="use problem.chgBounds instead"):
            p.chgbounds([0], ["U"], [1.0])
        with pytest.raises(kx.DeprecationWarning):
            p.setprobname("changed")
    assert p.getUB(0, 0) == [5.0]
    assert p.getProbName() != "changed"


def test_old_names_warn_a_second_time_also_as_error(model, warns_once, deprecated,
                                                    old_names):
    p, _, _ = model
    warns_once(lambda: p.chgbounds(mindex=[0], qbtype=["U"], bnd=[2.0]),
               deprecated("9.8", "use problem.chgBounds instead."), old_names)
    assert p.getUB(0, 0) == [2.0]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        warnings.filterwarnings("error", message=".*old argument names")
        with pytest.raises(kx.DeprecationWarning):
            p.chgbounds(mindex=[0], qbtype=["U"], bnd=[1.0])
    assert p.getUB(0, 0) == [2.0]


def test_mixed_or_unknown_names_report_the_current_names(model):
    p, _, _ = model
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(TypeError, match="colind"):
            p.chgbounds(mindex=[0], bndtype=["U"], bndval=[1.0])
        with pytest.raises(TypeError, match="'bndval'"):
            p.chgbounds([0], ["U"], nonsense=[1.0])
    assert p.getUB(0, 0) == [5.0]


def test_unlinked_problem_gets_no_warning(prob, warns_once):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        u = kx.var()
        prob.addVariable(u)
    warns_once(lambda: prob.chgbounds([0], ["U"], [7.0]))
    assert prob.getUB(0, 0) == [7.0]


@pytest.mark.parametrize("args", [(None, ["U"], [1.0]), ([0], None, [1.0]), ([0], ["U"], None)])
def test_none_in_a_required_argument_names_the_whole_group(model, args):
    p, _, _ = model
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(IE, match="^Must provide arguments colind, bndtype, bndval$"):
            p.chgbounds(*args)
    assert p.getLB() == [0.0, 0.0, 0.0] and p.getUB() == [5.0, 1e20, 1e20]


def test_missing_argument_names_one(model):
    p, _, _ = model
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(IE, match="^Must provide arguments rowind, rhs$"):
            p.chgrhs([0], None)


@pytest.mark.parametrize("rows, values, expected, found", [
    ([0, 1, 1], [1.0, 2.0], 3, 2),
    ([0], [1.0, 2.0], 1, 2),
    ((r for r in [0, 1]), [1.0, 2.0, 3.0], 2, 3),
    ([0, 1], (v for v in [1.0, 2.0, 3.0]), 2, 3),
])
def test_mismatched_lengths(model, rows, values, expected, found):
    p, _, _ = model
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(IE, match=f"^Mismatched lengths in arguments: expected {expected}, "
                                     f"found {found}$"):
            p.chgrhs(rows, values)
    assert p.getRHS() == [4.0, -1.0]


def index_forms(model):
    p, (x, y, z), (c1, c2) = model
    return [1, True, np.int64(1), np.int32(1), "y", y]


@pytest.mark.parametrize("form", range(6))
def test_column_index_forms(model, form):
    p, _, _ = model
    item = index_forms(model)[form]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        p.chgcoef("c1", item, 6.5)
    assert p.getCoef(0, 1) == 6.5


@pytest.mark.parametrize("item, error, text", [
    (2.5, kx.ModelError, "^Invalid variable object 2.5$"),
    (np.uint8(1), kx.ModelError, "^Invalid variable object 1$"),
    ("nosuch", IE, "^Unknown variable: nosuch$"),
    (2 ** 31, OverflowError, ""),
    (-2 ** 31 - 1, OverflowError, ""),
])
def test_bad_column_items_change_nothing(model, item, error, text):
    p, _, (c1, _) = model
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(error, match=text):
            p.chgcoef(c1, item, 9.0)
        with pytest.raises(error, match=text):
            p.chgbounds([0, item], ["U", "U"], [1.0, 1.0])
    assert p.getCoef(0, 0) == 1.0 and p.getCoef(0, 1) == 2.0
    assert p.getUB(0, 0) == [5.0]


def test_objects_of_the_wrong_kind(model):
    p, (x, _, _), (c1, _) = model
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(kx.ModelError, match="^Invalid constraint object x$"):
            p.chgcoef(x, x, 1.0)
        with pytest.raises(kx.ModelError, match="^Invalid variable object c1"):
            p.chgcoef(c1, c1, 1.0)
        p.delConstraint(c1) if hasattr(p, "delConstraint") else p.delRows([0])
        with pytest.raises(kx.ModelError, match="^Constraint has been deleted from the problem$"):
            p.chgcoef(c1, x, 1.0)


def test_sequences_iterators_and_refusals(model):
    p, (x, y, z), _ = model
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        p.chgbounds(iter([x, "y", 2]), "UUU", np.array([1.0, 2.0, 3.0]))
        assert p.getUB() == [1.0, 2.0, 3.0]
        p.chgrowtype([0, 1], "GE")
        assert p.getRowType() == ["G", "E"]
        p.chgrhs(range(2), (float(v) for v in [7, 8]))
        assert p.getRHS() == [7.0, 8.0]
        p.chgbounds([], [], [])
        for bad in [{0: 1}, {0}, 5]:
            with pytest.raises(IE, match="^Invalid sequence of objects$"):
                p.chgbounds(bad, ["U"], [1.0])
        with pytest.raises(IE, match="^Value is not a single character$"):
            p.chgrowtype([0], ["é"])
        with pytest.raises(IE, match="^Value is not a single character$"):
            p.chgrowtype([0], ["LG"])
        with pytest.raises(TypeError):
            p.chgrowtype([0], [1])
    assert p.getRowType() == ["G", "E"] and p.getUB() == [1.0, 2.0, 3.0]


def test_long_generator_is_read_whole(prob):
    cols = [prob.addVariable() for _ in range(1000)]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        prob.chgbounds(itertools.islice(itertools.count(), 1000), itertools.repeat("U", 1000),
                       (float(i) for i in range(1000)))
    assert prob.getUB() == [float(i) for i in range(1000)]
    assert len(cols) == 1000
