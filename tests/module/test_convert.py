"""Argument and result converters, driven through the test hooks (no problem method uses them
yet): every message, the element and argument texts, object and name indices, scatter/gather."""

import gc
import weakref

import numpy as np
import pytest

import korvex

IE, ME = korvex.InterfaceError, korvex.ModelError
BIG = "int too big to convert"


# ---- single values ---------------------------------------------------------------------------

SCALAR_OK = [
    ("int", True, 1), ("int", 2147483647, 2147483647), ("int", -2147483647, -2147483647),
    ("int", -1, -1), ("int", np.int64(7), 7), ("int", np.uint8(7), 7),
    ("char", "A", 65), ("char", 65, 65), ("char", np.int8(65), 65),
    ("dbl", 2**53, 2.0**53), ("dbl", -2**53, -2.0**53), ("dbl", True, 1.0),
    ("dbl", np.float32(1.5), 1.5), ("dbl", np.float16(0.5), 0.5), ("dbl", np.int32(3), 3.0),
    ("str", "caf\u00e9", "caf\u00e9".encode()), ("str", "", b""),
    ("int32", -2147483648, -2147483648), ("int32", 2147483647, 2147483647),
]

SCALAR_FAIL = [
    ("int", -2147483648, OverflowError, BIG),
    ("int", 2147483648, OverflowError, BIG),
    ("int", 2**70, OverflowError, None),
    ("int", 3.0, TypeError, None),
    ("char", "", IE, "Value is not a single character"),
    ("char", "AB", IE, "Value is not a single character"),
    ("char", "\u00e9", OverflowError, BIG),
    ("char", -1, OverflowError, BIG),
    ("char", 128, OverflowError, BIG),
    ("char", b"A", IE, "Value is not a character"),
    ("char", np.uint8(65), IE, "Value is not a character"),
    ("dbl", 2**53 + 1, OverflowError, BIG),
    ("dbl", None, IE, "Value is not a number"),
    ("dbl", "1.5", IE, "Value is not a number"),
    ("dbl", np.uint8(1), IE, "Value is not a number"),
    ("dbl", np.bool_(True), IE, "Value is not a number"),
    ("str", 3, IE, "Value is not a string"),
    ("str", b"abc", IE, "Value is not a string"),
    ("str", "a\0b", IE, "Value contains a null character"),
    ("int32", 2147483648, IE, "Value 2147483648 is out of range for 32-bit integer"),
    ("int32", 1.0, IE, "Supplied value is not an integer"),
]


@pytest.mark.parametrize("kind, value, expected", SCALAR_OK)
def test_scalar_accepts(hooks, kind, value, expected):
    got = hooks.conv_scalar(kind, value)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("kind, value, exc, text", SCALAR_FAIL)
def test_scalar_refuses(hooks, kind, value, exc, text):
    with pytest.raises(exc) as info:
        hooks.conv_scalar(kind, value)
    if text is not None:
        assert str(info.value) == text


class Unprintable(Exception):
    def __str__(self):
        raise RuntimeError("no text")


@pytest.mark.parametrize("exc, text", [
    (None, "(none)"),
    (ValueError("some text"), "some text"),
    (Unprintable(), "(error)"),
])
def test_take_error_text_leaves_nothing_pending(hooks, exc, text):
    assert hooks.conv_error_text(exc) == (text, False)


@pytest.mark.parametrize("pos, text", [
    (None, "Error in argument 'probname': int too big to convert"),
    (2, "Error in element 2 of argument 'probname': int too big to convert"),
])
def test_argument_and_element_texts(hooks, pos, text):
    with pytest.raises(IE, match=f"^{text}$"):
        hooks.conv_rewrite(OverflowError(BIG), "probname", pos)


def test_deref_weakref(hooks):
    class Obj:
        pass

    obj = Obj()
    assert hooks.conv_deref(weakref.ref(obj)) == (True, obj)
    dead = weakref.ref(Obj())
    gc.collect()
    assert hooks.conv_deref(dead) == (False, None)


# ---- iterables to vectors ----------------------------------------------------------------

def failing_generator():
    yield 1.0
    yield 2.0
    raise ValueError("generator failed")


class ClaimsMore:
    """An iterable whose __len__ claims far more items than it yields."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return 10**12

    def __iter__(self):
        return iter(self.items)


VEC_OK = [
    # a length is a hint: reserving 10**12 elements would fail before the two items are read
    ("dbl", ClaimsMore(1.5, 2), [1.5, 2.0]),
    ("int", ClaimsMore(3, 4), [3, 4]),
    ("int64", ClaimsMore(2**40), [2**40]),
    ("char", ClaimsMore("L", "G"), ["L", "G"]),
    ("char", "LGE", ["L", "G", "E"]),
    ("char", [76, "G"], ["L", "G"]),
    ("dbl", {1: "a", 2.5: "b"}, [1.0, 2.5]),
    ("dbl", (), []),
    ("dbl", np.array([1, 2], dtype=np.int64), [1.0, 2.0]),
    ("int", range(3), [0, 1, 2]),
    ("int", np.array([4, 5], dtype=np.int64), [4, 5]),
    ("int64", (x for x in (0, 2**40)), [0, 2**40]),
    # NumPy arrays of plain numbers convert in one step, to the values the elements give
    ("dbl", np.array([0.5, -2.0], dtype=np.float32), [0.5, -2.0]),
    ("dbl", np.array([1.5, 3], dtype=np.float16), [1.5, 3.0]),
    ("dbl", np.arange(10, dtype=np.int16)[::3], [0.0, 3.0, 6.0, 9.0]),
    ("dbl", np.array([2**53, -2**53], dtype=np.int64), [2.0**53, -2.0**53]),
    ("dbl", np.array([0.1, np.inf])[::-1], [np.inf, 0.1]),
    ("int", np.array([7, -3], dtype=np.int8), [7, -3]),
    ("int", np.array([2147483647, -2147483647], dtype=np.int64), [2147483647, -2147483647]),
    ("int64", np.array([2**40, -1], dtype=np.int64), [2**40, -1]),
    ("int64", np.array([], dtype=np.int32), []),
]

VEC_FAIL = [
    ("dbl", None, "Argument 'arg' must be iterable"),
    ("dbl", 5, "Argument 'arg' must be iterable"),
    ("dbl", "LGE", "Error in element 0 of argument 'arg': Value is not a number"),
    ("int", [4, 5, 6.0], "Error in element 2 of argument 'arg': Value is not an integer"),
    ("int", np.array([1], dtype=np.uint32),
     "Error in element 0 of argument 'arg': Value is not an integer"),
    ("int", [-2147483648], f"Error in element 0 of argument 'arg': {BIG}"),
    ("int64", [1, 2.0], "Error in element 1 of argument 'arg': Value is not an integer"),
    ("char", ["LG"], "Error in element 0 of argument 'arg': Value is not a single character"),
    ("cut", [1], "Error in element 0 of argument 'arg': Value is not a poolcut object"),
    # arrays the one-step conversion leaves to the element path keep its messages
    ("dbl", np.array([1, 2**53 + 1], dtype=np.int64), f"Error in element 1 of argument 'arg': {BIG}"),
    ("dbl", np.array([True]), "Error in element 0 of argument 'arg': Value is not a number"),
    ("dbl", np.zeros((2, 2)), "Error in element 0 of argument 'arg': Value is not a number"),
    ("int", np.array([1, 2**31], dtype=np.int64), f"Error in element 1 of argument 'arg': {BIG}"),
    ("int", np.array([1.0]), "Error in element 0 of argument 'arg': Value is not an integer"),
    ("int64", np.array([3], dtype=np.uint64),
     "Error in element 0 of argument 'arg': Value is not an integer"),
]


@pytest.mark.parametrize("kind, iterable, expected", VEC_OK)
def test_vector_accepts(hooks, kind, iterable, expected):
    assert hooks.conv_vec(kind, "arg", iterable) == expected


@pytest.mark.parametrize("kind, iterable, text", VEC_FAIL)
def test_vector_refuses(hooks, kind, iterable, text):
    with pytest.raises(IE) as info:
        hooks.conv_vec(kind, "arg", iterable)
    assert str(info.value) == text


def test_iteration_error_is_not_rewritten(hooks):
    with pytest.raises(ValueError, match="^generator failed$"):
        hooks.conv_vec("dbl", "arg", failing_generator())


def test_cut_handles_round_trip(hooks):
    cuts = hooks.conv_tolist("cut", [16, 32])
    assert [type(c).__name__ for c in cuts] == ["poolcut", "poolcut"]
    assert hooks.conv_vec("cut", "cutind", cuts) == [16, 32]


def test_name_buffer(hooks):
    assert hooks.conv_namebuf(["a", "bc"]) == (b"a\0bc\0", 2)
    assert hooks.conv_namebuf(iter([])) == (b"", 0)


@pytest.mark.parametrize("names, exc, text", [
    (["a", 1], IE, "Value is not a string"),
    (["a\0b", "c"], IE, "Value contains a null character"),
    (None, TypeError, None),
])
def test_name_buffer_refuses(hooks, names, exc, text):
    with pytest.raises(exc) as info:
        hooks.conv_namebuf(names)
    if text is not None:
        assert str(info.value) == text


# ---- vectors back to lists ---------------------------------------------------------------

@pytest.mark.parametrize("kind, data, expected", [
    ("char", b"LGE", ["L", "G", "E"]),
    ("char", b"\0", [""]),
    ("code", b"A\xc8", [65, -56]),
    ("names", b"a\0\0bc\0", ["a", "", "bc"]),
    ("names", b"", []),
    ("names", "caf\u00e9\0".encode(), ["caf\u00e9"]),
])
def test_lists(hooks, kind, data, expected):
    assert hooks.conv_tolist(kind, data) == expected


def test_char_list_refuses_non_utf8(hooks):
    with pytest.raises(UnicodeDecodeError):
        hooks.conv_tolist("char", b"L\xc8")


# ---- scatter and gather ------------------------------------------------------------------

def test_scatter_zeroes_unnamed_positions(hooks):
    assert hooks.conv_permute("scatter", [3, 1], [5.0, 7.0, 0.0, 0.0], 2) == (
        [3, 1], [0.0, 7.0, 0.0, 5.0])


@pytest.mark.parametrize("index, count, text", [
    ([4, 1], 2, "Index 4 is out of range [0, 4)"),
    ([-1, 1], 2, "Index -1 is out of range [0, 4)"),
    ([2, 2], 2, "Index 2 is given more than once"),
    ([1], 2, "Invalid number of sparse entries: 2"),
])
def test_scatter_refuses_bad_positions(hooks, index, count, text):
    with pytest.raises(IE, match=f"^{text}$".replace("[", r"\[").replace(")", r"\)")):
        hooks.conv_permute("scatter", index, [5.0, 7.0, 0.0, 0.0], count)


@pytest.mark.parametrize("index, expected", [
    ([1, 3], [10.0, 30.0]),
    ([3, 0, 2], [30.0, 0.0, 20.0]),  # positions below their slot
    ([2, 2], [20.0, 20.0]),
])
def test_gather_in_any_order(hooks, index, expected):
    assert hooks.conv_permute("gather", index, [0.0, 10.0, 20.0, 30.0], len(index)) == (
        index, expected)


def test_gather_refuses_position_outside(hooks):
    with pytest.raises(IE, match=r"^Index 7 is out of range \[0, 2\)$"):
        hooks.conv_permute("gather", [7], [0.0, 10.0], 1)


# ---- sparse vectors of the basis transforms -------------------------------------------------

@pytest.mark.parametrize("val, ind, rows, dense", [
    ([2.0], [1], 3, [0.0, 2.0, 0.0]),          # no stale input values at unnamed rows
    ([1.0, 3.0], [2, 0], 3, [3.0, 0.0, 1.0]),
    ([], [], 2, [0.0, 0.0]),
])
def test_sparse_scatter_fills_a_zeroed_vector(hooks, val, ind, rows, dense):
    assert hooks.sparse("scatter", val, ind, rows) == dense


@pytest.mark.parametrize("ind, rows, text", [
    ([3], 3, "Argument 'ind' holds an index that is not a row of the problem"),
    ([-1], 3, "Argument 'ind' holds an index that is not a row of the problem"),
    ([0, 1, 0], 2, "Argument 'ind' has more entries than the problem has rows"),
])
def test_sparse_scatter_refuses_indices_outside_the_rows(hooks, ind, rows, text):
    with pytest.raises(IE, match=f"^{text}$"):
        hooks.sparse("scatter", [1.0] * len(ind), ind, rows)


@pytest.mark.parametrize("ind, nz, val", [
    ([2, 0, 1], 3, [30.0, 10.0, 20.0]),       # unsorted: each value read before any write
    ([1, 0, 2], 2, [20.0, 10.0]),             # cut to the reported count
    ([0, 1, 2], 0, []),
])
def test_sparse_gather_reads_the_dense_answer(hooks, ind, nz, val):
    dense = [10.0, 20.0, 30.0]
    assert hooks.sparse("gather", dense, ind, nz) == (val, ind[:nz])


def test_sparse_gather_refuses_a_row_outside_the_vector(hooks):
    with pytest.raises(IE, match="^The library reported a row outside the vector$"):
        hooks.sparse("gather", [1.0, 2.0], [2], 1)


# ---- the second call of a two-call getter ---------------------------------------------------

@pytest.mark.parametrize("count, capacity", [(0, 0), (2, 5), (5, 5)])
def test_second_count_within_the_space_is_kept(hooks, count, capacity):
    assert hooks.filled_size(count, capacity) == count


@pytest.mark.parametrize("count, capacity", [(6, 5), (1, 0), (-1, 5)])
def test_second_count_beyond_the_space_is_an_error(hooks, count, capacity):
    with pytest.raises(IE, match=r"^The problem changed while its data was read \(%d items for "
                                 r"space of %d\)$" % (count, capacity)):
        hooks.filled_size(count, capacity)


# ---- model objects, names and indices ----------------------------------------------------

@pytest.fixture
def other(hooks, started):
    p = hooks.new_problem()
    yield p
    hooks.destroy_problem(p)


KINDS = {"col": "variable", "row": "constraint", "set": "SOS"}


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("value, expected", [(-1, -1), (0, 0), (True, 1), (np.int16(5), 5),
                                             (2147483647, 2147483647)])
def test_integer_indices(hooks, problem, kind, value, expected):
    assert hooks.conv_obj2idx(kind, problem, value, True) == expected


@pytest.mark.parametrize("kind, noun", KINDS.items())
@pytest.mark.parametrize("value, exc, text", [
    (-2, IE, "Invalid {0} index"),
    (2147483648, IE, "Invalid {0} index"),
    (2**70, OverflowError, None),
    (1.0, IE, "Value is not a {0} or {0} index"),
    (np.uint8(1), IE, "Value is not a {0} or {0} index"),
    ("x", IE, "Cannot pass {0} names when problem is presolved or in a callback: "
              "use indices instead"),
])
def test_index_refusals(hooks, problem, kind, noun, value, exc, text):
    with pytest.raises(exc) as info:
        hooks.conv_obj2idx(kind, problem, value, True)
    if text is not None:
        assert str(info.value) == text.format(noun)


def make_object(hooks, kind, owner, index):
    if kind == "col":
        return hooks.make_var(owner, index, 0)
    if kind == "row":
        return hooks.make_constraint(owner, index, 0, 2, 0)
    return hooks.make_sos(owner, index)


@pytest.mark.parametrize("kind, noun", KINDS.items())
def test_objects(hooks, problem, other, kind, noun):
    obj = make_object(hooks, kind, problem, 3)
    assert hooks.conv_obj2idx(kind, problem, obj, False) == 3
    with pytest.raises(IE, match=f"^Cannot pass {noun} objects when problem is presolved"):
        hooks.conv_obj2idx(kind, problem, obj, True)
    noun_cap = {"variable": "Variable", "constraint": "Constraint", "SOS": "SOS"}[noun]
    with pytest.raises(ME, match=f"^{noun_cap} is from a different problem$"):
        hooks.conv_obj2idx(kind, other, obj, False)
    deleted = make_object(hooks, kind, "deleted", 0)
    with pytest.raises(ME, match=f"^{noun_cap} has been deleted from the problem$"):
        hooks.conv_obj2idx(kind, problem, deleted, False)


@pytest.mark.parametrize("kind", KINDS)
def test_objects_of_the_parent_in_a_callback_problem(hooks, problem, other, kind):
    obj = make_object(hooks, kind, problem, 4)
    hooks.set_parent(other, problem)
    try:
        assert hooks.conv_obj2idx(kind, other, obj, False) == 4
    finally:
        hooks.set_parent(other, None)


@pytest.mark.parametrize("kind, noun", KINDS.items())
def test_unlinked_objects(hooks, problem, kind, noun):
    noun_cap = {"variable": "Variable", "constraint": "Constraint", "SOS": "SOS"}[noun]
    if kind == "col":
        added, foreign, blank = (hooks.make_var(None, i, 1) for i in (5, 6, 0))
        blank = hooks.make_var(None, 0, 0)
        hooks.add_unlinked(problem, "var", (1 << 32) + 5, 9)
    elif kind == "row":
        added, foreign = (hooks.make_constraint(None, i, 1, 1, 0) for i in (5, 6))
        blank = hooks.make_constraint(None, 0, 0, 1, 0)
        hooks.add_unlinked(problem, "con", (1 << 32) + 5, 9)
    else:
        added, foreign, blank = (hooks.make_sos(None, i) for i in ((1 << 32) + 5, 6, 0))
        hooks.add_unlinked(problem, "sos", (1 << 32) + 5, 9)
    assert hooks.conv_obj2idx(kind, problem, added, False) == 9
    with pytest.raises(ME, match=f"^{noun_cap} does not belong to this problem$"):
        hooks.conv_obj2idx(kind, problem, foreign, False)
    with pytest.raises(ME, match=f"^{noun_cap} is not initialized$"):
        hooks.conv_obj2idx(kind, problem, blank, False)


@pytest.mark.parametrize("link_kind, cells, text", [
    (0, 0, "Constraint is not initialized"),
    (0, 1, "Constraint does not belong to any problem"),
    (2, 1, "Constraint does not belong to any problem"),
])
def test_constraints_not_added(hooks, problem, link_kind, cells, text):
    con = hooks.make_constraint(None, 0, 0, link_kind, cells)
    with pytest.raises(ME, match=f"^{text}$"):
        hooks.conv_obj2idx("row", problem, con, False)


@pytest.mark.parametrize("context, prefix", [(None, "Variable"),
                                             ("nonlinear term", "Variable in nonlinear term")])
def test_variable_context(hooks, problem, other, context, prefix):
    assert hooks.conv_var2colidx(problem, hooks.make_var(problem, 2, 0), context) == 2
    with pytest.raises(ME, match=f"^{prefix} is from a different problem$"):
        hooks.conv_var2colidx(other, hooks.make_var(problem, 2, 0), context)
    with pytest.raises(ME, match=f"^{prefix} has been deleted from the problem$"):
        hooks.conv_var2colidx(problem, hooks.make_var("deleted", 0, 0), context)


def test_subclass_instances_are_not_objects(hooks, problem):
    class Sub(korvex.var):
        pass

    with pytest.raises(IE, match="^Value is not a variable or variable index$"):
        hooks.conv_obj2idx("col", problem, Sub.__new__(Sub), False)


def test_names(hooks, problem):
    hooks.add_named_columns(problem, ["x", "y"])
    assert hooks.conv_obj2idx("col", problem, "y", False) == 1
    with pytest.raises(IE, match="^Unknown variable: z$"):
        hooks.conv_obj2idx("col", problem, "z", False)
    with pytest.raises(IE, match="^Value contains a null character$"):
        hooks.conv_obj2idx("col", problem, "y\0", False)


def test_index_vectors(hooks, problem):
    objs = [hooks.make_var(problem, 1, 0), 0, np.int64(2)]
    assert hooks.conv_idxvec("col", problem, "colind", objs, False) == [1, 0, 2]
    with pytest.raises(IE, match="^Error in element 1 of argument 'rowind': Constraint has "
                                 "been deleted from the problem$"):
        hooks.conv_idxvec("row", problem, "rowind",
                          [0, hooks.make_constraint("deleted", 0, 0, 2, 0)], False)
    with pytest.raises(IE, match="^Error in element 0 of argument 'setind': Invalid SOS index$"):
        hooks.conv_idxvec("set", problem, "ignored", [-5], False)


def test_deleted_constraint_met_directly(hooks, problem):
    deleted = hooks.make_constraint("deleted", 0, 0, 2, 0)
    with pytest.raises(ME, match="^Constraint has been deleted from the problem$"):
        hooks.conv_con2rowidx(problem, deleted)


def test_modifiable(hooks, problem, other):
    assert hooks.modifiable(problem) is True
    hooks.set_parent(other, problem)
    try:
        assert hooks.modifiable(other) is False
    finally:
        hooks.set_parent(other, None)
    hooks.destroy_problem(other)
    with pytest.raises(ME, match="^Problem is not initialized$"):
        hooks.modifiable(other)
