#!/usr/bin/env python3
"""Checks that the folders of src/ (the module) and of krvn/src (the library) stand on one
another: a file includes only headers of its own folder and of the folders below it.

The floors of src/, from the ground up (a folder may include the folders on lower floors):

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

The floors of krvn/src (--library), from the ground up; folders on one floor stand beside each
other and include neither the other:

  base                the error type, its codes and fail; text helpers
  store, controls     the model store; the control and attribute catalogue and control values
  solve               one self-contained problem description in, one result record out
  core                the problem record, the call frame, the handle registry, callbacks
  cuts, multistart    the cut pool and user solutions; multistart jobs and runs
  nonlinear, search   formulas, their evaluation and MILP rewriting; the search's node events
  slp, files          the SLP and the nonlinear branch-and-bound; problem and solution files
  api                 the C entry points: each converts, validates and delegates in the frame

krvn.h (krvn/include) stands below all of them. The call frame (core/frame.h) is for the entry
points: outside api/ only core/, where the frame lives, includes it; engine code takes the error
type and fail from base/error.h. core/problem.cpp holds the SLP state opaquely
(slp::state_of sets the hook that clears it when the model changes).

Usage: check_layers.py [SRC_DIR]              (the module's folders)
       check_layers.py --library [KRVN_SRC]   (the library's folders)
Exit status 1 on an include from a lower floor upward or between folders of one floor, and (for
the library) on an include of the call frame outside api/ and core/.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

FLOORS = [["module"], ["sort"], ["model"], ["numpy"], ["problem"], ["api"], ["callbacks"],
          ["legacy"]]

LIBRARY_FLOORS = [["base"], ["store", "controls"], ["solve"], ["core"], ["cuts", "multistart"],
                  ["nonlinear", "search"], ["slp", "files"], ["api"]]

# The call frame of the library and the folders that may include it.
FRAME = "core/frame.h"
FRAME_FOLDERS = {"api", "core"}

ROOF = "src"  # the files directly in src/: above every floor but the deprecated layer


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def heights(floors):
    """Folder -> height of its floor."""
    return {folder: h for h, floor in enumerate(floors) for folder in floor}


def folder_of(header, own, height):
    """The folder a quoted include names (its first path part), or the includer's own folder
    for a header without one; None for a header of no floor (krvn.h, HiGHS headers)."""
    if "/" not in header:
        return own
    first = header.split("/", 1)[0]
    return first if first in height else None


def upward_includes(src, floors=FLOORS, roof=True):
    """(file, header, from-folder, to-folder) of every include from a lower floor to a higher
    one or to another folder of the same floor. With `roof`, the files directly in `src` stand
    just below the top floor; without, they are not checked."""
    height = heights(floors)
    if roof:
        height[ROOF] = len(floors) - 1.5
    found = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            own = rel.split("/", 1)[0] if "/" in rel else ROOF
            if own not in height:
                continue
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for header in INCLUDE.findall(text):
                target = folder_of(header, own, height)
                if target and target != own and height[target] >= height[own]:
                    found.append((rel, header, own, target))
    return sorted(found)


def frame_includes(src):
    """(file, folder) of every library file outside FRAME_FOLDERS that includes the frame."""
    found = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            own = rel.split("/", 1)[0] if "/" in rel else ROOF
            if own in FRAME_FOLDERS:
                continue
            with open(path, encoding="utf-8") as f:
                if FRAME in INCLUDE.findall(f.read()):
                    found.append((rel, own))
    return sorted(found)


def main(argv):
    args = argv[1:]
    library = "--library" in args
    args = [a for a in args if a != "--library"]
    if library:
        src = args[0] if args else os.path.join(HERE, "..", "krvn", "src")
        found = upward_includes(src, LIBRARY_FLOORS, roof=False)
    else:
        src = args[0] if args else os.path.join(HERE, "..", "src")
        found = upward_includes(src)
    height = heights(LIBRARY_FLOORS if library else FLOORS)
    for rel, header, own, target in found:
        where = "beside" if height.get(own) == height[target] else "below"
        print(f"{rel}: includes {header}: {own} is {where} {target}")
    framed = frame_includes(src) if library else []
    for rel, own in framed:
        print(f"{rel}: includes {FRAME}: the call frame is for the entry points in api/")
    return 1 if found or framed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
