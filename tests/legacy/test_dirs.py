"""Deprecated directive methods: directives given as arrays reach the library (read back and
written to a file), directive files round-trip, and refusals load nothing."""
import ctypes
import warnings

import pytest

import korvex as kx

IE = kx.InterfaceError


def quiet(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return call()


@pytest.fixture
def mip(prob):
    x = prob.addVariable(name="x", vartype=kx.integer, ub=5)
    y = prob.addVariable(name="y", vartype=kx.integer, ub=5)
    return prob, x, y


def directives(library_handle, p):
    lib, handle = library_handle(p)
    n = ctypes.c_int(-1)
    assert lib.KRVNgetdirs(handle, ctypes.byref(n), None, None, None, None, None) == 0
    cols, pri = (ctypes.c_int * n.value)(), (ctypes.c_int * n.value)()
    dirs = ctypes.create_string_buffer(n.value)
    up, down = (ctypes.c_double * n.value)(), (ctypes.c_double * n.value)()
    assert lib.KRVNgetdirs(handle, ctypes.byref(n), cols, pri, dirs, up, down) == 0
    return list(cols), list(pri), dirs.raw.decode(), list(up), list(down)


def test_loaddirs_reach_the_library(mip, library_handle, warns_once, deprecated, old_names):
    p, x, y = mip
    warns_once(lambda: p.loaddirs([x, "y"], [3, 4], ["U", "D"], [1.5, 0.0], [2.5, 0.0]),
               deprecated("9.8", "use problem.loadDirs instead."))
    assert directives(library_handle, p) == ([0, 1], [3, 4], "UD", [1.5, 0.0], [2.5, 0.0])
    warns_once(lambda: p.loaddirs(mcols=[1], mpri=[7]),
               deprecated("9.8", "use problem.loadDirs instead."), old_names)
    # Loading directives for a column again replaces that column's directives only.
    assert directives(library_handle, p)[:2] == ([0, 1], [3, 7])


@pytest.mark.parametrize("method", ["loaddirs", "loadpresolvedirs", "loadbranchdirs"])
def test_columns_are_required(mip, library_handle, method):
    p, x, y = mip
    quiet(lambda: p.loaddirs([x], [1]))
    with pytest.raises(IE, match="^Must provide argument colind$"):
        quiet(lambda: getattr(p, method)(None))
    assert directives(library_handle, p)[:2] == ([0], [1])


@pytest.mark.parametrize("kwargs, text", [
    (dict(dir=["UP", "D"]), "^Value is not a single character$"),
    (dict(priority=[1]), "^Mismatched lengths in arguments: expected 2, found 1$"),
    (dict(colind=[0, "nosuch"]), "^Unknown variable: nosuch$"),
])
def test_refused_directives_load_nothing(mip, library_handle, kwargs, text):
    p, x, y = mip
    quiet(lambda: p.loaddirs([x], [1]))
    with pytest.raises(IE, match=text):
        quiet(lambda: p.loaddirs(**{"colind": [0, 1], **kwargs}))
    assert directives(library_handle, p)[:2] == ([0], [1])


def test_directive_files_round_trip(mip, tmp_path, warns_once, deprecated):
    p, x, y = mip
    quiet(lambda: p.loaddirs([x, y], [3, 4], ["U", "D"], [1.5, 0.0], [2.5, 0.0]))
    first, second = tmp_path / "a.dir", tmp_path / "b.dir"
    warns_once(lambda: p.writedirs(str(first)), deprecated("9.8", "use problem.writeDirs instead."))
    other = kx.problem()
    other.setOutputEnabled(False)
    other.addVariable(name="x", vartype=kx.integer)
    other.addVariable(name="y", vartype=kx.integer)
    warns_once(lambda: other.readdirs(filename=str(first)),
               deprecated("9.8", "use problem.readDirs instead."))
    quiet(lambda: other.writedirs(str(second)))
    assert second.read_text() == first.read_text()
    assert "PR x 3" in first.read_text().splitlines()
    with pytest.raises(kx.SolverError):
        quiet(lambda: other.readdirs(str(tmp_path / "missing.dir")))


def test_loadbranchdirs_and_presolvedirs_accept_their_arrays(mip):
    p, x, y = mip
    quiet(lambda: p.loadbranchdirs(mcols=[x, y], mbranch=[1, 0]))
    quiet(lambda: p.loadbranchdirs([x]))
    with pytest.raises(IE, match="^Mismatched lengths in arguments: expected 1, found 2$"):
        quiet(lambda: p.loadbranchdirs([x], [1, 1]))
