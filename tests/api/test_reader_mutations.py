"""Every file reader ends on any bytes: seeded random mutations of a valid file of each kind
(bytes replaced by NUL, 0xFF or CR, cuts, repeated lines, numbers that overflow, tokens of
megabytes) are read in a child process with a memory limit; each is read or refused with the
library's error, and the child finishes (a reader that loops fails the test by the hang guard
instead of hanging the run)."""
import json
import os
import pathlib
import subprocess
import sys

import pytest

import korvex as kx

HERE = pathlib.Path(__file__).parent
CHILD = HERE / "reader_mutations.py"
KINDS = ["lp", "mps", "lp-gurobi", "mps-gurobi", "mps-scip", "save", "basis", "slx", "binsol",
         "dirs", "tuner"]
CASES = 400
HANG_GUARD = 300  # seconds for every file of a kind together


def run_child(kind, folder):
    env = dict(os.environ)
    package_parent = str(pathlib.Path(next(iter(kx.__path__))).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join([package_parent, env.get("PYTHONPATH", "")])
    try:
        return subprocess.run([sys.executable, str(CHILD), kind, str(folder)],
                              capture_output=True, text=True, timeout=HANG_GUARD, env=env)
    except subprocess.TimeoutExpired as e:
        done = (e.stdout or b"").decode(errors="replace").strip().splitlines()
        pytest.fail(f"reading did not end; last finished: {done[-1:] or 'none'}")


@pytest.mark.parametrize("kind", KINDS)
def test_every_mutation_is_read_or_refused(tmp_path, kind):
    sys.path.insert(0, str(HERE))
    try:
        import reader_mutations as rm
    finally:
        sys.path.remove(str(HERE))
    count = rm.write_cases(kind, tmp_path, CASES, seed=KINDS.index(kind) + 1)
    done = run_child(kind, tmp_path)
    assert done.returncode == 0, done.stderr[-2000:]
    results = [json.loads(line) for line in done.stdout.splitlines()]
    assert len(results) == count + 1
    assert results[0][1] == "read", results[0]  # the unchanged file
    bad = [r for r in results
           if not (r[1] == "read" or (r[1] == "SolverError" and "out of memory" not in r[2]))]
    assert not bad, bad[:5]
    # An error names the file and line and quotes the start of a token, however long.
    assert max(r[3] for r in results) < 1000


# LP text with a NUL byte (the reader once looped on it, allocating without end): the line of
# the byte is named.
NUL_FILES = {
    "line of its own": (b"Maximize\n obj: x\nSubject To\n c: x <= 1\n\0\nEnd\n", 5),
    "inside a name": (b"Maximize\n obj: x\nSubject To\n c: x + y\0z <= 1\nEnd\n", 4),
    "after a number": (b"Maximize\n obj: 2\0 x\nSubject To\n c: x <= 1\nEnd\n", 2),
    "in a comment": (b"Maximize\n obj: x \\ note\0\nSubject To\n c: x <= 1\nEnd\n", 2),
    "in a name list": (b"Maximize\n obj: x\nSubject To\n c: x <= 1\nGenerals\n \0\nEnd\n", 6),
}


def test_nul_bytes_in_lp_text_are_refused_at_their_line(tmp_path):
    for k, (text, _) in enumerate(NUL_FILES.values()):
        (tmp_path / f"case{k}.lp").write_bytes(text)
    (tmp_path / "seed.lp").write_bytes(b"Maximize\n obj: x\nSubject To\n c: x <= 1\nEnd\n")
    done = run_child("lp", tmp_path)
    assert done.returncode == 0, done.stderr[-2000:]
    results = [json.loads(line) for line in done.stdout.splitlines()][1:]
    for (name, (_, line)), (file, kind, message, _) in zip(NUL_FILES.items(), results):
        assert (kind, message.split(f"{file}:")[-1]) == (
            "SolverError", f"{line}: NUL byte in the text"), name
