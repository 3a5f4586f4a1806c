"""The test requirements (pyproject's test extra, installed by tools/test.sh) cover every
package the tests import, and each of them imports here: a missing one fails this test instead
of silently skipping the cross-checks that need it."""
import ast
import importlib
import pathlib
import re
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
TESTS = ROOT / "tests"
# Import names of distributions whose name differs from it.
IMPORT_NAMES = {}
# Imported by the tests without being test requirements: the package itself and its own
# dependency.
PROVIDED = {"korvex", "numpy"}
# Written by hand once, never run by the suite (tests/data/lp_other_tools/make_files.py).
NOT_RUN = {TESTS / "data" / "lp_other_tools" / "make_files.py"}


def required_packages():
    sys.path.insert(0, str(ROOT / "tools"))
    try:
        import test_requirements as listed
    finally:
        sys.path.remove(str(ROOT / "tools"))
    return [re.split(r"[<>=!~\[; ]", r, maxsplit=1)[0].lower() for r in
            listed.test_requirements()]


def imported_modules():
    """Top-level names the test files import (statements, importorskip and __import__)."""
    names = set()
    for path in TESTS.rglob("*.py"):
        if path in NOT_RUN:
            continue
        tree = ast.parse(path.read_text(encoding="utf-8"))
        for node in ast.walk(tree):
            if isinstance(node, ast.Import):
                names.update(a.name.split(".")[0] for a in node.names)
            elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
                names.add(node.module.split(".")[0])
            elif isinstance(node, ast.Call) and node.args and \
                    isinstance(node.args[0], ast.Constant) and \
                    isinstance(node.args[0].value, str) and (
                        getattr(node.func, "attr", None) in ("importorskip", "import_module")
                        or getattr(node.func, "id", None) == "__import__"):
                names.add(node.args[0].value.split(".")[0])
    return names


def local_modules():
    """Helper modules and test-only extensions of the suite itself, and the benchmark's models
    that some tests build."""
    names = {p.stem for p in TESTS.rglob("*.py")} | {"tests", "_korvex_frametest"}
    names |= {p.stem for p in (ROOT / "bench").iterdir()}
    return names | {p.stem for p in TESTS.rglob("*.cpp")}


def test_every_imported_package_is_a_test_requirement():
    third_party = imported_modules() - set(sys.stdlib_module_names) - local_modules() - PROVIDED
    required = {IMPORT_NAMES.get(r, r) for r in required_packages()}
    assert sorted(third_party - required) == []


@pytest.mark.parametrize("requirement", required_packages())
def test_each_test_requirement_is_installed(requirement):
    importlib.import_module(IMPORT_NAMES.get(requirement, requirement))
