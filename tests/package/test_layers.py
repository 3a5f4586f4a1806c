"""The folders of src/ stand on one another (tools/check_layers.py)."""
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "tools" / "check_layers.py"


def run(src):
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True,
                          text=True, check=False)


def test_no_folder_of_src_includes_a_higher_one():
    done = run(ROOT / "src")
    assert done.returncode == 0, done.stdout + done.stderr


@pytest.mark.parametrize("path, header, refused", [
    ("module/low.cpp", "legacy/high.h", "module is below legacy"),
    ("module/low.h", "problem/problem_object.h", "module is below problem"),
    ("api/frame/f.cpp", "callbacks/registry.h", "api is below callbacks"),
    ("main.cpp", "legacy/legacy_frame.h", "src is below legacy"),
    ("legacy/impl.cpp", "module/errors.h", None),
    ("callbacks/c.cpp", "api/solve/branchobj.h", None),
    ("main.cpp", "callbacks/registry.h", None),
    ("model/var.cpp", "var.h", None),
])
def test_an_include_from_below_fails_the_check(tmp_path, path, header, refused):
    source = tmp_path / path
    source.parent.mkdir(parents=True, exist_ok=True)
    source.write_text(f'#include <Python.h>\n#include "{header}"\n')
    done = run(tmp_path)
    if refused is None:
        assert done.returncode == 0, done.stdout
    else:
        assert done.returncode == 1
        assert f"{path}: includes {header}: {refused}" in done.stdout
