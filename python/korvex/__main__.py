"""python -m korvex [model.py]: build and solve a model, the bundled example by default."""

import runpy
import sys


def main(argv):
    if len(argv) > 1:
        runpy.run_path(argv[1], run_name="__main__")
        return 0
    from korvex import example

    return example.main()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
