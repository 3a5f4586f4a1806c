"""Every method of korvex.problem carries its Python signature: help() and inspect.signature
show the arguments, with defaults where they are plain values."""
import inspect
import re
import subprocess
import sys
import types
import warnings
from pathlib import Path

import pytest

import korvex

GENERATOR = Path(__file__).resolve().parents[2] / "src" / "api" / "gen_methods.py"
EMPTY = inspect.Parameter.empty


def registered_methods():
    return sorted(name for name, value in vars(korvex.problem).items()
                  if isinstance(value, types.MethodDescriptorType))


@pytest.mark.parametrize("name", registered_methods())
def test_every_registered_method_has_a_signature(name):
    method = getattr(korvex.problem, name)
    assert method.__text_signature__ is not None
    params = list(inspect.signature(method).parameters.values())
    assert params[0].name == "self"
    assert params[0].kind is inspect.Parameter.POSITIONAL_ONLY
    # The signature line is not part of the text help() shows below it, which keeps the
    # fixed layout of sections.
    doc = method.__doc__
    assert doc.startswith("Purpose:\n")
    sections = ["Purpose:", "Synopsis:", "Return value:"]
    if len(params) > 1:
        sections.insert(2, "Argument:" if len(params) == 2 else "Arguments:")
    positions = [doc.index("\n" + s if s != "Purpose:" else s) for s in sections]
    assert positions == sorted(positions)
    # The synopsis calls the method by its own name, or by the name it is an alias of (same text).
    synopsis = doc.split("Synopsis:")[1].split("\n")[1]
    shown = re.search(r"problem\.(\w+)\(", synopsis).group(1)
    assert shown == name or getattr(korvex.problem, shown).__doc__ == doc


@pytest.mark.parametrize("name, expected", [
    ("optimize", [("flags", "")]),
    ("solve", [("flags", "")]),
    ("postSolve", []),
    ("interrupt", [("reason", korvex.enums.StopType.USER)]),
    ("getSolution", [("objects", EMPTY), ("flatten", False)]),
    ("getDuals", [("objects", EMPTY)]),
    ("setOutputEnabled", [("enabled", EMPTY)]),
    ("getVariable", [("index", None), ("first", -1), ("last", -1)]),
    ("addSOS", [("indices", EMPTY), ("weights", EMPTY), ("type", 1), ("name", None)]),
    ("getLB", [("first", 0), ("last", None)]),
    ("chgBounds", [("colind", EMPTY), ("bndtype", EMPTY), ("bndval", EMPTY)]),
    ("getIndex", [("type", EMPTY), ("name", None)]),
    ("getNameList", [("type", EMPTY), ("first", 0), ("last", None)]),
    ("getProbName", []),
    ("read", [("filename", EMPTY), ("options", ""), ("unlinked", None)]),
    ("addVariable", [("args", EMPTY), ("name", None), ("lb", 0.0), ("ub", korvex.infinity),
                     ("threshold", 1.0), ("vartype", korvex.continuous)]),
])
def test_signature_names_and_defaults(name, expected):
    params = list(inspect.signature(getattr(korvex.problem, name)).parameters.values())[1:]
    assert [(p.name, p.default) for p in params] == expected


def methods_without_arguments():
    return [name for name in registered_methods()
            if getattr(korvex.problem, name).__text_signature__ == "($self, /)"]


# Deprecated methods without arguments (generated from the lower-case tables).
DEPRECATED_WITHOUT_ARGUMENTS = [
    "cascade", "cascadeorder", "construct", "crossoverlpsol", "dumpcontrols", "getlasterror",
    "hasdualray", "hasprimalray", "iisall", "iisclear", "msclear", "postsolve", "presolve",
    "printevalinfo", "printmemory", "reinitialize", "scaling", "setcurrentiv", "setdefaults",
    "unconstruct", "validate", "fixpenalties", "getunbvec", "iisnext", "updatelinearization"]


def test_the_deprecated_methods_without_arguments_are_registered_as_such():
    assert set(DEPRECATED_WITHOUT_ARGUMENTS) <= set(methods_without_arguments())


@pytest.mark.parametrize("name", methods_without_arguments())
@pytest.mark.parametrize("args, kwargs, text", [
    (("extra", 7), {}, r"takes no arguments \(2 given\)"),
    ((None,), {}, r"takes no arguments \(1 given\)"),
    ((), {"extra": 1}, "takes no keyword arguments"),
], ids=["positional", "none", "keyword"])
def test_a_method_without_arguments_refuses_any(name, args, kwargs, text):
    """Refused before the method does anything: a deprecated method gives its deprecation
    warning first (as it does before parsing any arguments), then the TypeError; the problem
    is left as it was."""
    p = korvex.problem(name="kept")
    p.setOutputEnabled(False)
    x = p.addVariable(ub=3, name="x")
    p.controls.miprelstop = 0.25
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        with pytest.raises(TypeError, match=rf"^problem\.{name}\(\) {text}$"):
            getattr(p, name)(*args, **kwargs)
    assert [w.category for w in seen] == ([korvex.DeprecationWarning]
                                          if name in DEPRECATED_WITHOUT_ARGUMENTS else [])
    assert p.getProbName() == "kept" and p.getVariable() == [x] and x.ub == 3
    assert p.controls.miprelstop == 0.25


def test_bound_method_signature_drops_self(prob):
    assert str(inspect.signature(prob.optimize)) == "(flags='')"
    assert str(inspect.signature(prob.getSolution)) == "(*objects, flatten=False)"


def test_help_shows_the_signature_and_the_sections(prob):
    text = subprocess.run(
        [sys.executable, "-c", "import korvex; help(korvex.problem.interrupt)"],
        capture_output=True, text=True, check=True).stdout
    assert "interrupt(self, /, reason=<StopType.USER: 9>)" in text
    for section in ["Purpose:", "Synopsis:", "Argument:", "Return value:"]:
        assert section in text


def generate(tmp_path, rows):
    table = tmp_path / "methods.py"
    table.write_text(f"METHODS = [{rows}]")
    return subprocess.run([sys.executable, str(GENERATOR), str(tmp_path / "g"), str(table)],
                          capture_output=True, text=True)


def test_generated_signature_line_and_defaults(tmp_path):
    result = generate(tmp_path, '''Method("getLB", doc=Doc(purpose="Bounds."),
        counts={"COLS": 1018},
        args=[Arg("first", "col", default="0"), Arg("last", "col", default="COLS - 1"),
              Arg("colind", "colvec", required=True), Arg("tag", "str", default='"x"')],
        call="KRVNgetlb()")''')
    assert result.returncode == 0, result.stderr
    text = (tmp_path / "g" / "problem_methods_table.inc").read_text()
    # A C++ default is None in the signature; the synopsis keeps the expression. A required
    # list after an optional argument is optional to the parser (its converter refuses None).
    assert 'getLB($self, /, first=0, last=None, colind=None, tag=\\"x\\")\\n' in text
    assert "--\\n" in text and "problem.getLB(first=0, last=COLS - 1" in text


@pytest.mark.parametrize("row, text", [
    ('Manual("m", "problem_m", "kw", "")', "needs params"),
    ('Manual("m", "problem_m", "kw", "", params="a b")', "not Python"),
    ('Manual("m", "problem_m", "noargs", "", params="a")', "takes no arguments"),
    ('Method("m", doc="", args=[Arg("a", "object")], call="KRVNf()")', "manual rows only"),
])
def test_manual_rows_must_give_python_parameters(tmp_path, row, text):
    result = generate(tmp_path, row)
    assert result.returncode != 0 and text in result.stderr
