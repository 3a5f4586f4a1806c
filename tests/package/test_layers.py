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


def run_library(src):
    return subprocess.run([sys.executable, str(CHECK), "--library", str(src)],
                          capture_output=True, text=True, check=False)


def test_no_folder_of_the_library_includes_a_higher_one():
    done = run_library(ROOT / "krvn" / "src")
    assert done.returncode == 0, done.stdout + done.stderr


@pytest.mark.parametrize("path, header, refused", [
    ("base/error.cpp", "core/frame.h", "base is below core"),
    ("store/model.cpp", "controls/catalogue.h", "store is beside controls"),
    ("core/problem.cpp", "slp/state.h", "core is below slp"),
    ("solve/backend.cpp", "store/model.h", None),
    ("cuts/pool.cpp", "multistart/pool.h", "cuts is beside multistart"),
    ("files/save.cpp", "api/attributes.h", "files is below api"),
    ("api/store_rows.cpp", "core/frame.h", None),
    ("slp/slp.cpp", "search/node_events.h", None),
    ("nonlinear/formula.cpp", "krvn.h", None),
    ("solve/highs_instance.cpp", "interfaces/highs_c_api.h", None),
    ("store/rows.cpp", "args.h", None),
])
def test_an_include_from_below_in_the_library_fails_the_check(tmp_path, path, header, refused):
    source = tmp_path / path
    source.parent.mkdir(parents=True, exist_ok=True)
    source.write_text(f'#include <cstdio>\n#include "{header}"\n')
    done = run_library(tmp_path)
    if refused is None:
        assert done.returncode == 0, done.stdout
    else:
        assert done.returncode == 1
        assert f"{path}: includes {header}: {refused}" in done.stdout


@pytest.mark.parametrize("path, refused", [
    ("nonlinear/evaluate.cpp", True),
    ("store/args.h", True),
    ("slp/events.cpp", True),
    ("base/error.cpp", True),
    ("api/store_rows.cpp", False),
    ("core/frame.cpp", False),
])
def test_the_call_frame_is_included_by_entry_points_only(tmp_path, path, refused):
    source = tmp_path / path
    source.parent.mkdir(parents=True, exist_ok=True)
    source.write_text('#include "core/frame.h"\n')
    done = run_library(tmp_path)
    message = f"{path}: includes core/frame.h: the call frame is for the entry points in api/"
    assert (message in done.stdout) == refused, done.stdout
    assert done.returncode == (1 if refused else 0)
