#!/usr/bin/env python3
"""Checks that the folders of src/ stand on one another: a file includes only headers of its
own folder and of the folders below it.

The floors, from the ground up (a folder may include the folders on lower floors):

  module     the module's frame: errors, conversions, the guarded library call, controls
  sort       ordering of index and key arrays
  model      variables, expressions, constraints and the other model objects
  numpy      NumPy dtypes, ufunc loops and array products of the model objects
  problem    korvex.problem: its record, additions, deletions, results
  api        the methods of korvex.problem
  callbacks  the solver callbacks and their registry
  legacy     the deprecated lower-case methods (a leaf: nothing else includes it)

The files directly in src/ (module_init.cpp, the module's start-up, which readies every type)
stand above all floors but legacy. A lower floor that needs something of a higher one declares
it in a header of its own, and the higher floor defines it: module/handle_owners.h (the guarded
call's view of problems and branching objects), module/problem_hold.h (the in-use mark).

Usage: check_layers.py [SRC_DIR]   (exit status 1 on an include from a lower floor upward)
"""

import os
import re
import sys

FLOORS = ["module", "sort", "model", "numpy", "problem", "api", "callbacks", "legacy"]

ROOF = "src"  # the files directly in src/: above every floor but the deprecated layer


def floor(folder):
    """The floor's height; the files directly in src/ stand just below the deprecated layer."""
    return len(FLOORS) - 1.5 if folder == ROOF else FLOORS.index(folder)


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(header, own):
    """The src folder a quoted include names (its first path part), or the includer's own
    folder for a header without one."""
    first = header.split("/", 1)[0]
    if "/" not in header:
        return own
    return first if first in FLOORS else None


def upward_includes(src):
    """(file, header, from-floor, to-floor) of every include from a lower floor to a higher."""
    found = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            own = rel.split("/", 1)[0] if "/" in rel else ROOF
            if own not in FLOORS and own != ROOF:
                continue
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for header in INCLUDE.findall(text):
                target = folder_of(header, own)
                if target and floor(target) > floor(own):
                    found.append((rel, header, own, target))
    return sorted(found)


def main(argv):
    src = argv[1] if len(argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src")
    found = upward_includes(src)
    for rel, header, own, target in found:
        print(f"{rel}: includes {header}: {own} is below {target}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
