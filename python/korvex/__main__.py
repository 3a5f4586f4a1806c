"""python -m korvex [model.py [args...]]: build and solve a model, the bundled example by
default."""

import argparse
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


def main(argv):
    options = _parser().parse_args(argv[1:])
    if options.model is not None:
        sys.argv = [options.model, *options.args]
        runpy.run_path(options.model, run_name="__main__")
        return 0
    from korvex import example

    return example.main()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
