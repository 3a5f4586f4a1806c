#!/usr/bin/env bash
# Installs what the build and the tests need (requirements-build.txt and pyproject's test extra,
# see tools/test_requirements.py), builds korvex once (the module, the library, the
# test-only extension and the C++ tests in build/dev), runs the C++ tests (ctest) and the Python
# tests (pytest) on that build tree, then installs the package with pip from the same build tree
# (nothing is compiled again), checks the installed distribution and runs its main job once.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}

# The build's requirements, then what the tests import (pyproject's test extra), so that no
# test is skipped for a missing package.
"$PY" -m pip install -q --disable-pip-version-check -r requirements-build.txt \
    $("$PY" tools/test_requirements.py)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CCACHE_BASEDIR=$PWD

# The interpreter's own path, as pip's build backend names it below: the same configuration
# then leaves the build tree as it is.
PYEXE=$("$PY" -c 'import sys; print(sys.executable)')
PYTEST="$(dirname "$(command -v "$PY")")/pytest"   # pytest's own executable, not python -m

cmake -S . -B build/dev -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_DEV_TARGETS=ON \
    -DPython_EXECUTABLE="$PYEXE" >/dev/null
cmake --build build/dev

ctest --test-dir build/dev --output-on-failure

# pytest's own executable, so that the source tree is not put first on sys.path.
run_pytest() {
    local status=0
    "$@" || status=$?
    if [ "$status" -eq 5 ]; then
        echo "pytest collected no tests"
        status=0
    fi
    return "$status"
}
PYTHONPATH=$PWD/build/dev/pkg run_pytest "$PYTEST" "$@"

# The installed package: pip makes the wheel from build/dev with the same settings (only the
# install step runs), then the distribution's tests and the main job run on site-packages,
# started from the clone's root as the README shows.
"$PY" -m pip install -q --disable-pip-version-check --no-build-isolation \
    -C build-dir=build/dev -C cmake.define.KORVEX_DEV_TARGETS=ON ".[test]"
env -u PYTHONPATH "$PYTEST" -q -p no:cacheprovider tests/package
env -u PYTHONPATH "$PY" -m korvex >/dev/null
echo "installed package: python -m korvex ran"
