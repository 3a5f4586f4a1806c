"""The README's Python examples run as written, without a warning they do not capture
themselves, and print what their comments say."""
import pathlib
import re
import sys
import warnings

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
# A fenced Python block, possibly indented inside a list item.
BLOCK = re.compile(r"^(?P<indent>[ \t]*)```python\n(?P<code>.*?)^(?P=indent)```", re.M | re.S)
# A line that prints, with the expected output in its comment.
PRINT_LINE = re.compile(r"^\s*print\(.*\)\s+#\s(?P<expected>.*)$")


def readme_examples():
    examples = []
    for m in BLOCK.finditer(README.read_text(encoding="utf-8")):
        indent = m.group("indent")
        lines = [line[len(indent):] if line.startswith(indent) else line
                 for line in m.group("code").splitlines()]
        line_no = README.read_text(encoding="utf-8").count("\n", 0, m.start()) + 2
        examples.append(pytest.param("\n".join(lines) + "\n", id=f"README.md:{line_no}"))
    return examples


def plain(text):
    """Enumeration members as their names: "<SolStatus.OPTIMAL: 1>" -> "SolStatus.OPTIMAL"."""
    return re.sub(r"<([A-Za-z_][\w.]*): [^<>]*>", r"\1", text)


def test_the_readme_has_examples():
    assert len(readme_examples()) >= 5


@pytest.mark.parametrize("code", readme_examples())
def test_readme_example(code, tmp_path, monkeypatch):
    """Runs one example in a scratch folder; every print(...) line with a comment must print
    that comment (enumeration members shown by name), and a warning the example does not
    capture fails it."""
    for module in re.findall(r"^import (\w+)", code, re.M):
        if module != "korvex":
            pytest.importorskip(module)
    expected = {n: m.group("expected").strip()
                for n, line in enumerate(code.splitlines(), 1)
                if (m := PRINT_LINE.match(line))}
    printed = {}

    def record(*args, **kwargs):
        line = sys._getframe(1).f_lineno
        printed[line] = plain(" ".join(str(a) for a in args))

    monkeypatch.chdir(tmp_path)
    # Any warning the example does not capture itself (warnings.catch_warnings) is an error.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        exec(compile(code, "README.md example", "exec"),
             {"__name__": "__readme__", "print": record})
    assert {n: printed.get(n) for n in expected} == expected


# ---- The README's warnings, case by case ---------------------------------------------------

def test_chained_comparison_keeps_only_its_last_comparison(prob):
    import korvex as kx
    x = prob.addVariable(name="x")
    y = prob.addVariable(name="y")
    with pytest.warns(kx.DeprecationWarning, match="is_equal"):
        c = 2 <= x + y <= 5
    assert (c.lb, c.ub) == (-1e20, 5.0)
    c = kx.constraint(body=x + y, lb=2, ub=5)
    assert (c.lb, c.ub) == (2.0, 5.0)


@pytest.mark.parametrize("compare", [
    lambda cap, x: cap >= x[0],                              # pandas object on the left
    lambda cap, x: __import__("pandas").Series(list(x)) <= cap,  # pandas holding korvex objects
])
def test_pandas_comparisons_make_always_true_constraints(prob, compare):
    """max x0 + x1 subject to x <= cap is 3; with the rows pandas made it has no bound."""
    pd = pytest.importorskip("pandas")
    import korvex as kx
    x = prob.addVariables(2)
    cap = pd.Series([1.0, 2.0])
    with pytest.warns(kx.DeprecationWarning):
        truth = compare(cap, x)
    assert truth.tolist() == [True, True]
    with pytest.warns(kx.ModelWarning, match="Creating always-true constraint"):
        prob.addConstraint(truth)
    prob.setObjective(x[0] + x[1], sense=kx.maximize)
    assert prob.optimize()[1] == kx.enums.SolStatus.UNBOUNDED

    fixed = kx.problem()
    fixed.setOutputEnabled(False)
    x = fixed.addVariables(2)
    fixed.addConstraint(x <= cap.to_numpy())
    fixed.setObjective(x[0] + x[1], sense=kx.maximize)
    assert fixed.optimize()[1] == kx.enums.SolStatus.OPTIMAL
    assert fixed.attributes.objval == pytest.approx(3.0)


@pytest.mark.parametrize("write, read, file", [("writeProb", "readProb", "demo.lp"),
                                               ("saveAs", "restore", "demo")])
def test_problems_go_to_another_process_through_files(prob, tmp_path, run_python, write, read,
                                                      file):
    import pickle
    import korvex as kx
    x = prob.addVariable(name="x", ub=4)
    y = prob.addVariable(name="y", vartype=kx.integer)
    prob.addConstraint(x + 3 * y <= 6.5)
    prob.setObjective(x + 2 * y, sense=kx.maximize)
    for obj in (prob, x, prob.getConstraint(0)):
        with pytest.raises(TypeError, match="cannot pickle"):
            pickle.dumps(obj)
    path = str(tmp_path / file)
    getattr(prob, write)(path)
    # y = 0, 1, 2 leave x = 4, 3.5, 0.5: objectives 4, 5.5, 4.5.
    done = run_python("-c", "import korvex as kx\n"
                            "q = kx.problem()\n"
                            "q.setOutputEnabled(False)\n"
                            f"q.{read}({path!r})\n"
                            "q.optimize()\n"
                            "print(q.attributes.objval, q.getSolution())\n")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1] == "5.5 [3.5, 1.0]"
