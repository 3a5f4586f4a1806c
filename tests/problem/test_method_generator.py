"""The method generator: every kind of row a table may hold turns into code that compiles
against the method frame, and the table holds each name once."""
import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import korvex

SRC = Path(__file__).resolve().parents[2] / "src"
GENERATOR = SRC / "api" / "gen_methods.py"

SAMPLE = '''
INCLUDES = ["problem/adders.h"]

METHODS = [
    Manual("handWritten", "problem_handWritten", "kw", "A method written by hand.",
           params="x, y=1"),
    Method("getLB", doc=Doc(purpose="Lower bounds.", returns="lb: list of float"),
           counts={"COLS": 1018},
           args=[Arg("first", "col", default="0"), Arg("last", "col", default="COLS - 1")],
           outs=[Out("lb", "dbl", size="frame::range_size(first, last)")],
           call="KRVNgetlb(PTR(lb), first, last)", result=List("lb")),
    Method("chgBounds", doc=Doc(purpose="Changes bounds."),
           args=[Arg("colind", "colvec", required=True), Arg("bndtype", "charvec",
                 required=True), Arg("bndval", "dblvec", required=True)],
           lengths=[("Arguments 'colind', 'bndtype' and 'bndval' must have the same length",
                     ["colind", "bndtype", "bndval"])],
           old_keywords=["mindex", "qbtype", "bnd"],
           call="KRVNchgbounds(LEN(colind), PTR(colind), PTR(bndtype), PTR(bndval))"),
    Method("getRows", doc="Rows.", counts={"ROWS": 1001},
           args=[Arg("first", "row", default="0"), Arg("last", "row", default="ROWS - 1")],
           outs=[Local("ncoefs", "int"), Local("filled", "int"),
                 Out("start", "int", size="frame::range_size(first, last, 1)"),
                 Out("colind", "int", size="frame::reported_size(ncoefs)"),
                 Out("coef", "dbl", size="frame::reported_size(ncoefs)")],
           size_call="KRVNgetrows(nullptr, nullptr, nullptr, 0, &ncoefs, first, last)",
           call="KRVNgetrows(PTR(start), PTR(colind), PTR(coef), LEN(colind), &filled, "
                "first, last)",
           fills=[Fill("colind", "filled"), Fill("coef", "filled")],
           result=Tuple(List("start"), List("colind"), List("coef"))),
    Method("addNames", doc="Names.",
           args=[Arg("type", "int"), Arg("names", "names", required=True),
                 Arg("first", "int"), Arg("last", "int")],
           call="KRVNaddnames(type, NAMES(names), first, last)"),
    Method("getNameList", doc="Names.", args=[Arg("type", "int"), Arg("first", "int"),
           Arg("last", "int")],
           outs=[Local("bytes", "int"), Out("names", "namebuf", size="frame::reported_size(bytes)")],
           size_call="KRVNgetnamelist(type, nullptr, 0, &bytes, first, last)",
           call="KRVNgetnamelist(type, PTR(names), LEN(names), &bytes, first, last)",
           result=NameList("names")),
    Method("getObjValue", doc="Objective.", args=[Arg("id", "int", default="2001")],
           outs=[Local("value", "double")], call="KRVNgetdblattrib(id, &value)",
           result=Tuple(Float("value"), Int("id"), Enum("SolStatus", "1"))),
    Method("chgObj", doc="Objective.", aliases=["chgobjective"],
           args=[Arg("colind", "colvec", required=True), Arg("objcoef", "dblvec",
                 required=True), Arg("scale", "dbl", default="1.0"),
                 Arg("tag", "str", default='"x"'), Arg("letter", "char", default="'L'"),
                 Arg("big", "int64", default="0"), Arg("row", "row", default="0"),
                 Arg("set", "set", default="0"), Arg("ints", "intvec"),
                 Arg("longs", "int64vec"), Arg("sets", "setvec"), Arg("rows", "rowvec"),
                 Arg("cuts", "cutvec")],
           call="KRVNchgobj(LEN(colind), PTR(colind), PTR(objcoef))"),
    Method("addObj", doc="Objective.",
           args=[Arg("colind", "colvec", required=True), Arg("objcoef", "dblvec",
                 required=True)],
           validate=["if (remove_objective_transfer(p) != 0) throw_pending();"],
           lengths=[("Arguments 'colind' and 'objcoef' must have the same length",
                     ["colind", "objcoef"])],
           call="KRVNaddobj(LEN(colind), PTR(colind), PTR(objcoef), 0, 1.0)"),
]
'''


def run_generator(tmp_path, *tables):
    out = tmp_path / "gen"
    subprocess.run([sys.executable, str(GENERATOR), str(out), *map(str, tables)], check=True,
                   capture_output=True, text=True)
    return out


def build_root():
    return Path(os.path.realpath(korvex._korvex.__file__)).parents[2]


def test_every_row_kind_compiles(tmp_path):
    compiler = shutil.which("g++")
    guarded = build_root() / "src" / "module" / "guarded_gen.h"
    if not compiler or not guarded.exists():
        pytest.skip("needs g++ and the build tree of the module")
    table = tmp_path / "sample" / "methods.py"
    table.parent.mkdir()
    table.write_text(SAMPLE)
    out = run_generator(tmp_path, table)
    (tmp_path / "api").mkdir()
    shutil.copy(out / "problem_methods.h", tmp_path / "api" / "problem_methods.h")
    source = next(out.glob("*_methods.cpp"))
    nanobind = subprocess.run([sys.executable, "-m", "nanobind", "--include_dir"], check=True,
                              capture_output=True, text=True).stdout.strip()
    cmd = [compiler, "-std=c++17", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
           f"-I{SRC}", f"-I{SRC.parent / 'krvn' / 'include'}", f"-I{build_root() / 'src'}",
           f"-I{tmp_path}", f"-I{nanobind}",
           f"-I{sysconfig.get_paths()['include']}", str(source)]
    result = subprocess.run(cmd, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr[-3000:]


def test_table_lists_every_name_and_alias(tmp_path):
    table = tmp_path / "methods.py"
    table.write_text(SAMPLE)
    text = (run_generator(tmp_path, table) / "problem_methods_table.inc").read_text()
    for name in ["handWritten", "getLB", "chgBounds", "getRows", "addNames", "getNameList",
                 "getObjValue", "chgObj", "chgobjective"]:
        assert f'{{"{name}", ' in text
    assert "METH_NOARGS" not in text.split('"getLB"')[1].split("\n")[0]


def test_validate_lines_run_between_conversions_and_length_checks(tmp_path):
    table = tmp_path / "methods.py"
    table.write_text(SAMPLE)
    source = next(run_generator(tmp_path, table).glob("*_methods.cpp")).read_text()
    assert '#include "problem/adders.h"' in source
    body = source.split("problem_addObj(")[1]
    converted = body.index('frame::arg_dblvec(o_objcoef')
    validated = body.index("remove_objective_transfer(p)")
    assert converted < validated < body.index("frame::check_lengths(")


def test_a_name_in_two_tables_is_refused(tmp_path):
    a, b = tmp_path / "a" / "methods.py", tmp_path / "b" / "methods.py"
    for t in (a, b):
        t.parent.mkdir()
        t.write_text('METHODS = [Manual("same", "problem_same", "noargs", "", params="")]')
    result = subprocess.run([sys.executable, str(GENERATOR), str(tmp_path / "g"), str(a),
                             str(b)], capture_output=True, text=True)
    assert result.returncode != 0 and "same" in result.stderr


COUNT_ROW = ('METHODS = [Method("getThem", doc="Them.", counts={counts}, '
             'outs=[Out("v", "dbl", size="1")], call="KRVNgetlb(PTR(v), 0, 0)", '
             'result=List("v"))]')


@pytest.mark.parametrize("counts, read, refused", [
    ('{"COLS": "cols"}', "const int64_t COLS = frame::read_count(p, KRVN_ATTR_COLS);", None),
    ('{"SLACKROWS": "slackrows"}',
     "const int64_t SLACKROWS = frame::read_count(p, KRVN_ATTR_SLACKROWS);", None),
    ('{"ROWS": 1001}', "const int64_t ROWS = frame::read_count(p, KRVN_ATTR_ROWS);", None),
    # A count labelled for one attribute that reads another sizes its outputs wrongly.
    ('{"ROWS": "slackrows"}', None, "count ROWS reads attribute 'slackrows'"),
    ('{"ROWS": 1141}', None, "count ROWS reads attribute 'slackrows'"),
    ('{"COLS": "columns"}', None, "no attribute 'columns'"),
    ('{"COLS": 99999}', None, "no attribute 99999"),
])
def test_a_count_reads_the_attribute_it_is_named_for(tmp_path, counts, read, refused):
    table = tmp_path / "methods.py"
    table.write_text(COUNT_ROW.format(counts=counts))
    result = subprocess.run([sys.executable, str(GENERATOR), str(tmp_path / "g"), str(table)],
                            capture_output=True, text=True)
    if refused:
        assert result.returncode != 0 and refused in result.stderr
    else:
        assert result.returncode == 0, result.stderr
        assert read in next((tmp_path / "g").glob("*_methods.cpp")).read_text()


def test_the_module_registers_the_generated_methods(prob):
    for name in ["optimize", "solve", "lpOptimize", "mipOptimize", "postSolve", "interrupt",
                 "getVariable", "delVariable", "getSolution", "copy", "reset"]:
        assert callable(getattr(prob, name))
    assert "Synopsis:" in korvex.problem.optimize.__doc__
    assert korvex.problem.solve.__doc__ == korvex.problem.optimize.__doc__


HOOKS = '''
INCLUDES = ["api/data/structure_steps.h"]
METHODS = [
    Method("delThings", doc="Deletes.", checks=["first_check(p);"],
           args=[Arg("colind", "colvec", required=True), Arg("name", "str"),
                 Arg("count", "int")],
           pre=["before_call(p);"], call="KRVNdelcols(LEN(colind), PTR(colind))",
           post=["after_call(p);"]),
]
'''


def test_hooks_and_includes_take_their_places(tmp_path):
    table = tmp_path / "methods_hooks.py"
    table.write_text(HOOKS)
    out = run_generator(tmp_path, table)
    text = next(out.glob("*_methods.cpp")).read_text()
    assert '#include "api/data/structure_steps.h"' in text
    order = ["first_check(p);", "frame::refuse_objects(p)", "frame::parse(",
             "before_call(p);", "guarded_call_KRVNdelcols", "after_call(p);"]
    positions = [text.index(piece) for piece in order]
    assert positions == sorted(positions)
    # Required scalars hand None to their converters.
    assert 'frame::arg_str(o_name, "name", "", true)' in text
    assert 'frame::arg_int(o_count, "count", static_cast<int32_t>(0), true)' in text


@pytest.mark.parametrize("method, count, outputs", [
    ("nlpGetFormula", "count", ["type", "value"]),
    ("nlpGetFormulaStr", "length", ["text"]),
    ("nlpGetFormulaRows", "count", ["rowind"]),
    ("slpGetCoefFormula", "count", ["type", "value"]),
    ("slpGetCoefStr", "length", ["text"]),
    ("slpGetCoefs", "count", ["rowind", "colind"]),
])
def test_formula_getters_keep_what_the_second_call_reported(tmp_path, method, count, outputs):
    """The formula getters size their buffers from a first call and fill them in a second one;
    the result must follow the second call's count (the formula may have changed in between),
    and a count beyond the buffers must fail rather than cut the result."""
    table = SRC / "api" / "nonlinear" / "methods_formulas.py"
    source = next(run_generator(tmp_path, table).glob("*_methods.cpp")).read_text()
    body = source.split(f"PyObject *problem_{method}(")[1].split("\n}\n")[0]
    calls = [line for line in body.splitlines() if "guarded_call_KRVN" in line]
    assert len(calls) == 2
    after = body[body.rindex(calls[1]) + len(calls[1]):]
    for out in outputs:
        assert f"frame::filled_size({count}, {out}.size()" in after


@pytest.mark.parametrize("method", ["slpGetColInfo", "slpGetRowInfo"])
def test_info_record_is_zeroed_before_the_library_fills_it(tmp_path, method):
    """A record the library leaves unwritten must read as tag 0 (None), never as whatever the
    stack held."""
    table = SRC / "api" / "nonlinear" / "methods_slp.py"
    source = next(run_generator(tmp_path, table).glob("*_methods.cpp")).read_text()
    body = source.split(f"PyObject *problem_{method}(")[1].split("\n}\n")[0]
    declared = body.index("KRVNalltype info = {};")
    assert declared < body.index("guarded_call_KRVNslpget")
