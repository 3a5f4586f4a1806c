"""Names with double quotes or apostrophes need no stand-in in LP text or MPS: files written
with them are read back to the same names and the same optimum by our reader, HiGHS's
(highspy) and SCIP's (PySCIPOpt). Only names a format cannot hold get stand-ins: in MPS "-"
and a leading apostrophe (read back by our reader through the NAMES section), in LP text none
but a name used twice, which is refused with that reason."""
import urllib.parse

import highspy
import pyscipopt
import pytest

import korvex as kx

# max a + b over a + 2b <= 5, 0 <= a <= 4, 0 <= b <= 3: a = 4, b = 1/2.
OPTIMUM = 4.5


def model(a_name, b_name="b"):
    p = kx.problem()
    p.setOutputEnabled(False)
    a = p.addVariable(name=a_name, ub=4)
    b = p.addVariable(name=b_name, ub=3)
    p.addConstraint(a + 2 * b <= 5, name="cap")
    p.setObjective(a + b, sense=kx.maximize)
    return p


def ours(path):
    q = kx.problem()
    q.setOutputEnabled(False)
    q.readProb(str(path))
    q.optimize()
    return [v.name for v in q.getVariable()], q.attributes.objval


def highs(path):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    assert h.readModel(str(path)) == highspy.HighsStatus.kOk
    h.run()
    assert h.getModelStatus() == highspy.HighsModelStatus.kOptimal
    return list(h.getLp().col_names_), h.getInfo().objective_function_value


def scip(path):
    s = pyscipopt.Model()
    s.hideOutput()
    s.readProblem(str(path))
    s.optimize()
    assert s.getStatus() == "optimal"
    return [v.name.removeprefix("t_") for v in s.getVars()], s.getObjVal()


READERS = {"ours": ours, "highs": highs, "scip": scip}
# (name, formats whose body holds it as it is)
NAMES = [('r"s', "lp mps"), ('"quoted"', "lp mps"), ('a"b"c', "lp mps"), ("'lead", "lp"),
         ("in'side", "lp mps"), ("-", "lp")]


@pytest.mark.parametrize("reader", READERS)
@pytest.mark.parametrize("fmt", ["lp", "mps"])
@pytest.mark.parametrize("name, held", NAMES, ids=[n for n, _ in NAMES])
def test_names_read_back(tmp_path, name, held, fmt, reader):
    if reader != "ours" and fmt not in held.split():
        pytest.skip("a stand-in with a NAMES section only our reader reads")
    path = tmp_path / f"m.{fmt}"
    model(name).writeProb(str(path), "l" if fmt == "lp" else "")
    names, objval = READERS[reader](path)
    assert objval == pytest.approx(OPTIMUM)
    # Our LP writer percent-encodes what the LP format gives a meaning (such as '-').
    assert sorted(urllib.parse.unquote(n) for n in names) == sorted([name, "b"])
    if fmt in held.split():  # no stand-in in the body
        assert "%%" not in path.read_text()


@pytest.mark.parametrize("names, text", [
    (("x", "x"), "column name 'x' is used twice"),
    (('q"', 'q"'), "column name 'q\"' is used twice"),
])
def test_lp_text_refuses_a_repeated_name_naming_it(tmp_path, names, text):
    p = model(*names)
    with pytest.raises(kx.SolverError, match=f"LP text cannot hold duplicate names \\({text}\\)"):
        p.writeProb(str(tmp_path / "m.lp"), "l")
