"""Prints the packages the tests need, one a line: the test extra of pyproject.toml (pytest and
the reference solvers and libraries the tests check korvex's answers against). tools/test.sh
installs them before the tests run, so that no test is skipped for a missing package."""
import pathlib
import tomllib

PYPROJECT = pathlib.Path(__file__).resolve().parents[1] / "pyproject.toml"


def test_requirements():
    with open(PYPROJECT, "rb") as fh:
        return tomllib.load(fh)["project"]["optional-dependencies"]["test"]


if __name__ == "__main__":
    print("\n".join(test_requirements()))
