"""The argument layer of the lower-case API, called directly: element kinds, sequences and
iterators, length checks, output lists rewritten in place, name buffers, simplex indices and
the missing-argument texts."""

import numpy as np
import pytest

import korvex

ROW, COLUMN, SET, INT, INT64, DOUBLE, CHAR, BYTEINT, STRING, POOLCUT, LIBOBJECT, SIMPLEX = \
    range(12)
IE = korvex.InterfaceError


@pytest.fixture
def model():
    p = korvex.problem()
    p.setOutputEnabled(False)
    xs = [p.addVariable(name=f"x{i}") for i in range(3)]
    cons = [p.addConstraint(xs[0] + xs[1] <= 1, name="r0"), p.addConstraint(xs[2] >= 0)]
    return p, xs, cons


@pytest.mark.parametrize("obj, kind, expected", [
    ([1, True, np.int64(2), "x2"], COLUMN, [1, 1, 2, 2]),
    ((1.5, 2, np.float32(0.5)), DOUBLE, [1.5, 2.0, 0.5]),
    ("LGE", CHAR, [ord("L"), ord("G"), ord("E")]),
    ([2 ** 40], INT64, [2 ** 40]),
    (np.array([3, 4]), INT, [3, 4]),
    (range(3), INT, [0, 1, 2]),
    ([], DOUBLE, []),
])
def test_elements(hooks, model, obj, kind, expected):
    p, _, _ = model
    assert hooks.legacy_obj2arr(p, -1, obj, kind) == (len(expected), expected)


@pytest.mark.parametrize("count", [1000, 300, 256, 257])
def test_iterators_of_any_length(hooks, model, count):
    p, _, _ = model
    n, values = hooks.legacy_obj2arr(p, -1, (float(i) for i in range(count)), DOUBLE)
    assert n == count and values == [float(i) for i in range(count)]


@pytest.mark.parametrize("obj, kind, error, text", [
    ([2.5], INT, IE, "^Value is not an integer$"),
    ([2 ** 40], INT, OverflowError, None),
    (["é"], CHAR, IE, "^Value is not a single character$"),
    (["ab"], CHAR, IE, "^Value is not a single character$"),
    ([1], CHAR, TypeError, None),
    ([1], POOLCUT, IE, "^Value is not a poolcut object$"),
    ({1: 2}, INT, IE, "^Invalid sequence of objects$"),
    ({1}, INT, IE, "^Invalid sequence of objects$"),
    (5, INT, IE, "^Invalid sequence of objects$"),
    ([1], SIMPLEX, IE, "^Invalid sequence of objects$"),
    (["nosuch"], COLUMN, IE, "^Unknown variable: nosuch$"),
    (["nosuch"], ROW, IE, "^Unknown constraint: nosuch$"),
    ([2.5], COLUMN, korvex.ModelError, "^Invalid variable object 2.5$"),
    ([np.uint8(1)], COLUMN, korvex.ModelError, "^Invalid variable object 1$"),
    ([2 ** 31], COLUMN, OverflowError, None),
])
def test_refused_elements(hooks, model, obj, kind, error, text):
    p, _, _ = model
    with pytest.raises(error, match=text):
        hooks.legacy_obj2arr(p, -1, obj, kind)


def test_expected_length(hooks, model):
    p, _, _ = model
    assert hooks.legacy_obj2arr(p, 3, None, DOUBLE) == (3, None)
    text = "^Mismatched lengths in arguments: expected 3, found 4$"
    consumed = []

    def items():
        for i in range(4):
            consumed.append(i)
            yield i
    with pytest.raises(IE, match=text):
        hooks.legacy_obj2arr(p, 3, [1, 2, 3, "not converted"], INT)
    with pytest.raises(IE, match=text):
        hooks.legacy_obj2arr(p, 3, items(), INT)
    assert consumed == [0, 1, 2, 3]


def test_output_lists_are_rewritten_in_place(hooks, model):
    p, xs, _ = model
    target = [9, 9, 9, 9, 9]
    assert hooks.legacy_arr2obj(p, [1.5, 2.5, 3.5], target, DOUBLE) is target
    assert target == [1.5, 2.5, 3.5]
    empty = []
    hooks.legacy_arr2obj(p, [4, 5, 6], empty, INT)
    assert empty == [4, 5, 6] and all(type(v) is int for v in empty)
    columns = ["old"]
    hooks.legacy_arr2obj(p, [2, -1, 0], columns, COLUMN)
    assert columns[0] is xs[2] and columns[1] is None and columns[2] is xs[0]
    assert hooks.legacy_arr2obj(p, [1.0], None, DOUBLE) is None
    with pytest.raises(korvex.ModelError, match="^Unexpected argument to conv_arr2obj$"):
        hooks.legacy_arr2obj(p, [1.0], (), DOUBLE)
    with pytest.raises(IndexError):
        hooks.legacy_arr2obj(p, [7], [], COLUMN)
    with pytest.raises(IE, match="^Wrong item returned from API call, type 6$"):
        hooks.legacy_arr2obj(p, [1], [], CHAR)


def test_name_buffers(hooks):
    names = ["a", "bb", "ccc"]
    assert hooks.legacy_namebuf(names, 2) == names
    assert hooks.legacy_namebuf(iter(names), 2) == ["a", "bb"]
    assert hooks.legacy_namebuf(None, 0) == []
    with pytest.raises(IE, match="^Expected 2 strings but found 1$"):
        hooks.legacy_namebuf(["a"], 2)
    with pytest.raises(IE, match="^Expected 4 strings but found 3$"):
        hooks.legacy_namebuf(iter(names), 4)
    for bad in [None, 5, {"a": 1}]:
        with pytest.raises(IE, match="^Invalid sequence of strings$"):
            hooks.legacy_namebuf(bad, 1)
    with pytest.raises(TypeError):
        hooks.legacy_namebuf(["a", 1], 2)


def test_simplex_indices(hooks, model):
    p, xs, cons = model
    spare = p.attributes.sparerows if hasattr(p.attributes, "sparerows") else 0
    assert hooks.legacy_simplex(p, 0) is cons[0]
    assert hooks.legacy_simplex(p, 1) is cons[1]
    assert hooks.legacy_simplex(p, 2 + spare) is xs[0]
    for k in [-1, 2 + spare + 3]:
        with pytest.raises(IndexError):
            hooks.legacy_simplex(p, k)


@pytest.mark.parametrize("names, text", [
    (["objcoef"], "Must provide argument objcoef"),
    (["duals", "djs"], "Must provide arguments duals, djs"),
    ([f"name{i:03d}" for i in range(60)], None),
])
def test_missing_argument_texts(hooks, names, text):
    with pytest.raises(IE) as caught:
        hooks.legacy_missing(*names)
    message = str(caught.value)
    if text:
        assert message == text
    else:
        full = "Must provide arguments " + ", ".join(names)
        assert len(message) == 255 and full.startswith(message)


def test_set_indices(hooks, model):
    p, xs, _ = model
    p.addSOS(xs[:2], [1, 2], name="s0")
    p.addSOS(xs[1:], [1, 2], name="s1")
    assert hooks.legacy_obj2arr(p, -1, ["s1", 0, "s0"], SET) == (3, [1, 0, 0])
    with pytest.raises(IE, match="^Unknown set: nosuch$"):
        hooks.legacy_obj2arr(p, -1, ["nosuch"], SET)
    with pytest.raises(korvex.ModelError, match="^Invalid set object 2.5$"):
        hooks.legacy_obj2arr(p, -1, [2.5], SET)
