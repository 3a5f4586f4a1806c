"""Old-style queries of column and row ranges into caller lists: getcols, getcoltype,
getlb/getub and getindicators give what the camelCase twins give, rewrite the lists in place,
warn once (old names once more) and refuse bad arguments without touching the lists."""
import ctypes

import pytest

import korvex as kx

IE = kx.InterfaceError
NOT_A_LIST = "^Unexpected argument to conv_arr2obj$"


@pytest.fixture
def mixed(model):
    """The shared model with z integer and a fourth column w that no row uses."""
    p, (x, y, z), (c1, c2) = model
    p.chgColType([z], ["I"])
    w = p.addVariable(name="w", lb=-2, ub=7)
    return p, (x, y, z, w), (c1, c2)


def test_getcols_fills_stale_lists_like_the_twin(mixed, warns_once, deprecated, quiet):
    p, (x, y, z, w), (c1, c2) = mixed
    start, rows, coefs = [9] * 7, ["stale"], None
    rows_list = rows
    warns_once(lambda: p.getcols(start, rows, coefs, 100, 0, 3),
               deprecated("9.8", "use problem.getCols instead."))
    # x: c1 + c2, y: 2 c1, z: -c2, w: nothing (hand-computed from the fixture's rows).
    assert start == [0, 2, 3, 4, 4]
    assert rows is rows_list and [r.name for r in rows] == ["c1", "c2", "c1", "c2"]
    twin_start, twin_rows, twin_coefs = p.getCols(0, 3)
    assert start == list(twin_start) and [r.index for r in rows] == list(twin_rows)
    coefs = []
    quiet(lambda: p.getcols(None, None, coefs, 100, x, "w"))
    assert coefs == [1.0, 1.0, 2.0, -1.0] == list(twin_coefs)


def test_getcols_old_names_and_capacity(mixed, warns_once, deprecated, old_names):
    p, (x, y, z, w), (c1, c2) = mixed
    start, rows, coefs = [], [], []
    warns_once(lambda: p.getcols(mstart=start, mrwind=rows, dmatval=coefs, size=2, first=0,
                                 last=2),
               deprecated("9.8", "use problem.getCols instead."), old_names)
    # At most two coefficients come back; the starts are the library's full offsets.
    assert start == [0, 2, 3, 4] and [r.index for r in rows] == [0, 1] and coefs == [1.0, 1.0]


@pytest.mark.parametrize("maxcoefs", [100, -5])
def test_getcols_of_empty_columns_empties_the_lists(mixed, maxcoefs, quiet):
    p, (x, y, z, w), _ = mixed
    start, rows, coefs = [7, 7], [1, 2, 3], [4.0]
    quiet(lambda: p.getcols(start, rows, coefs, maxcoefs, w, w))
    assert start == [0, 0] and rows == [] and coefs == []
    # A negative capacity asks for no coefficients: the starts still come back.
    start, rows = [], [5]
    quiet(lambda: p.getcols(start, rows, None, maxcoefs, 0, 1))
    assert start == [0, 2, 3]
    assert [r.index for r in rows] == ([0, 1, 0] if maxcoefs > 0 else [])


@pytest.mark.parametrize("args, error, text", [
    (([], [], [], 10, 2, 1), IE, "^Empty range of columns requested$"),
    ((None, None, None, 10, 0, 1), IE,
     "^Must provide at least one of arguments start, rowind, rowcoef$"),
    (((), None, None, 10, 0, 1), kx.ModelError, NOT_A_LIST),
    (([], [], [], 10, 0, "nosuch"), IE, "^Unknown variable: nosuch$"),
])
def test_getcols_refusals(mixed, args, error, text, quiet):
    p, _, _ = mixed
    with pytest.raises(error, match=text):
        quiet(lambda: p.getcols(*args))


def test_getcoltype(mixed, warns_once, deprecated, quiet):
    p, (x, y, z, w), _ = mixed
    types = ["old", "old", "old", "old", "old"]
    warns_once(lambda: p.getcoltype(types, x, w),
               deprecated("9.8", "use problem.getColType instead."))
    assert types == ["C", "C", "I", "C"] == list(p.getColType(0, 3))
    with pytest.raises(IE, match="^Must provide argument coltype$"):
        quiet(lambda: p.getcoltype(None, 0, 1))
    with pytest.raises(IE, match="^Empty or invalid range of columns requested$"):
        quiet(lambda: p.getcoltype(types, 2, 1))
    with pytest.raises(kx.ModelError, match=NOT_A_LIST):
        quiet(lambda: p.getcoltype(("a",), 0, 1))
    assert types == ["C", "C", "I", "C"]


@pytest.mark.parametrize("method, twin, keyword, message", [
    ("getlb", "getLB", "lb", "use problem.getLB instead."),
    ("getub", "getUB", "ub", "use problem.getUB instead."),
])
def test_bounds(mixed, warns_once, deprecated, method, twin, keyword, message, quiet):
    p, (x, y, z, w), _ = mixed
    values = [None] * 9
    warns_once(lambda: getattr(p, method)(values), deprecated("9.8", message))
    assert values == list(getattr(p, twin)())
    assert values[0] == (0.0 if method == "getlb" else 5.0)
    assert values[3] == (-2.0 if method == "getlb" else 7.0)
    part = []
    quiet(lambda: getattr(p, method)(**{keyword: part, "first": "y", "last": w}))
    assert part == values[1:]
    # A reversed range returns at once and leaves the list alone.
    assert quiet(lambda: getattr(p, method)(part, 3, 2)) is None and part == values[1:]
    with pytest.raises(kx.ModelError, match="^Invalid variable object None$"):
        quiet(lambda: getattr(p, method)(part, None, 2))


def test_getindicators(mixed, warns_once, deprecated, old_names, quiet):
    p, (x, y, z, w), (c1, c2) = mixed
    b = p.addVariable(name="b", vartype=kx.binary)
    c3 = p.addConstraint(x + w <= 3, name="c3")
    p.setIndicators([c2], [b], [-1])
    cols, comps = ["stale"] * 5, []
    warns_once(lambda: p.getindicators(cols, comps, c1, c3),
               deprecated("9.8", "use problem.getIndicators instead."))
    assert cols[0] is None and cols[1] is b and cols[2] is None and len(cols) == 3
    twin_cols, twin_comps = p.getIndicators(0, 2)
    assert twin_cols[1] == b.index and twin_cols[0] < 0 and twin_cols[2] < 0
    assert comps == list(twin_comps) and comps[1] == -1 and comps[0] == comps[2] == 0
    only = [0]
    warns_once(lambda: p.getindicators(inds=None, comps=only, first=1, last=1),
               deprecated("9.8", "use problem.getIndicators instead."), old_names)
    assert only == [-1]
    assert quiet(lambda: p.getindicators(cols, comps, 2, 1)) is None and len(cols) == 3


def test_getcols_gives_rows_without_objects_as_numbers(mixed, library_handle, quiet):
    p, (x, y, z, w), (c1, c2) = mixed
    lib, handle = library_handle(p)
    # A row the library holds but the problem has no constraint object for: 3 w <= 1.
    start, cols, coefs = (ctypes.c_int64 * 1)(0), (ctypes.c_int * 1)(3), (ctypes.c_double * 1)(3)
    rhs = (ctypes.c_double * 1)(1.0)
    assert lib.KRVNaddrows64(handle, 1, 1, b"L", rhs, None, start, cols, coefs) == 0
    rows = []
    quiet(lambda: p.getcols(None, rows, None, 10, 2, 3))
    assert rows[0] is c2 and rows[1] == 2 and type(rows[1]) is int


# Range getters and the library function that answers them; the count their range must fit
# in on the problem of RANGE_SCRIPT (3 columns, 2 rows).
RANGE_GETTERS = {
    "getlb": ("p.getlb(out, {first}, {last})", "KRVNgetlb", 3),
    "getub": ("p.getub(out, {first}, {last})", "KRVNgetub", 3),
    "getrhs": ("p.getrhs(out, {first}, {last})", "KRVNgetrhs", 2),
    "getrhsrange": ("p.getrhsrange(out, {first}, {last})", "KRVNgetrhsrange", 2),
    "getobj": ("p.getobj(out, {first}, {last})", "KRVNgetobj", 3),
    "getobjn": ("p.getobjn(0, out, {first}, {last})", "KRVNgetobjn", 3),
    "getindicators": ("p.getindicators(out, None, {first}, {last})", "KRVNgetindicators", 2),
}

# Bad ranges: one whose buffer alone takes 8 or 16 GiB, one from far below 0, one past the end.
BAD_RANGES = [(0, 2 ** 31 - 1), (-(2 ** 31), 0), (10 ** 9, 10 ** 9 + 1)]

# Run in a fresh interpreter whose address space may grow by 1 GiB only: a buffer sized from
# the range before the range is checked fails there with MemoryError, instead of taking the
# machine's memory. Prints, per range, the error of the call and the list afterwards.
RANGE_SCRIPT = """
import resource, warnings
import korvex as kx
warnings.simplefilter("ignore")
p = kx.problem()
p.setOutputEnabled(False)
x = [p.addVariable(ub=k + 1) for k in range(3)]
p.addConstraint(x[0] + x[1] <= 4)
p.addConstraint(x[1] + x[2] <= 5)
with open("/proc/self/status") as fh:
    size = next(int(line.split()[1]) for line in fh if line.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + 2 ** 30, resource.getrlimit(resource.RLIMIT_AS)[1]))
for first, last in {ranges}:
    out = ["kept"]
    try:
        {call}
        print("no error", out)
    except Exception as e:
        print(type(e).__name__, e, out)
"""


@pytest.mark.parametrize("name", RANGE_GETTERS)
def test_range_getters_check_the_range_before_sizing_a_buffer(run_python, name):
    call, function, count = RANGE_GETTERS[name]
    script = RANGE_SCRIPT.format(ranges=BAD_RANGES,
                                 call=call.format(first="first", last="last"))
    result = run_python("-c", script)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        f"SolverError {function}: range {first}..{last} outside [0,{count}) ['kept']"
        for first, last in BAD_RANGES]


@pytest.mark.parametrize("name", ["getlb", "getub"])
def test_a_first_past_the_end_with_the_last_defaulted_is_refused(mixed, name, quiet):
    p, _, _ = mixed  # four columns
    out = ["kept"]
    with pytest.raises(kx.SolverError,
                       match=rf"^KRVN{name}: range 1000000000\.\.3 outside \[0,4\)$"):
        quiet(lambda: getattr(p, name)(out, 10 ** 9))
    assert out == ["kept"]
    # The empty range just past the end is still an empty answer.
    assert quiet(lambda: getattr(p, name)(out, 4)) is None and out == ["kept"]
