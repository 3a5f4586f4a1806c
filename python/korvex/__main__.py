"""python -m korvex [model.py [args...]]: build and solve a model, the bundled example by
default."""

import argparse
import os
import runpy
import sys


def _parser():
    parser = argparse.ArgumentParser(
        prog="python -m korvex",
        description="Build and solve a model: the bundled example (a production-planning MIP) "
                    "by default, or a model script of your own.")
    parser.add_argument("model", nargs="?",
                        help="a Python script that builds and solves a model; run as __main__")
    parser.add_argument("args", nargs=argparse.REMAINDER,
                        help="arguments left in sys.argv for the model script")
    return parser


def _unreadable(path):
    """Python's own message when it cannot open the script `path`, or None. (A directory or a
    zip file with a __main__ module runs as it does for Python.)"""
    if os.path.isdir(path):
        return None
    try:
        with open(path, "rb"):
            return None
    except OSError as e:
        return f"can't open file '{os.path.abspath(path)}': [Errno {e.errno}] {e.strerror}"


def main(argv):
    parser = _parser()
    options = parser.parse_args(argv[1:])
    if options.model is not None:
        # A script that cannot be opened ends as it does for Python: one line, status 2.
        message = _unreadable(options.model)
        if message is not None:
            print(f"{parser.prog}: {message}", file=sys.stderr)
            return 2
        sys.argv = [options.model, *options.args]
        runpy.run_path(options.model, run_name="__main__")
        return 0
    from korvex import example

    return example.main()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
