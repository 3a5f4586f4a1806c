#!/usr/bin/env bash
# Installs what the build and the tests need, builds korvex, runs the C++ tests (ctest) and
# the Python tests (pytest) on the build tree (which also holds the test-only extension), then
# installs the package with pip and runs its main job once.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}

"$PY" -m pip install -q --disable-pip-version-check -r requirements-build.txt
if [ ! -e /usr/include/gtest/gtest.h ] && command -v apt-get >/dev/null; then
    { apt-get update -qq && apt-get install -y -qq libgtest-dev ccache; } >/dev/null 2>&1 || true
fi
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CCACHE_BASEDIR=$PWD

cmake -S . -B build/dev -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
cmake --build build/dev

if [ -e /usr/include/gtest/gtest.h ]; then
    cmake -S tests/cpp -B build/cpp-tests -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
    cmake --build build/cpp-tests
    ctest --test-dir build/cpp-tests --output-on-failure
else
    echo "GoogleTest not installed: C++ tests skipped"
fi

# pytest's own executable, so that the source tree is not put first on sys.path.
status=0
PYTHONPATH=$PWD/build/dev/pkg "$(dirname "$(command -v "$PY")")/pytest" "$@" || status=$?
if [ "$status" -eq 5 ]; then
    echo "pytest collected no tests"
    status=0
fi
[ "$status" -eq 0 ] || exit "$status"

# The installed package: pip builds the wheel, then the main job runs from site-packages,
# started from the clone's root as the README shows.
"$PY" -m pip install -q --disable-pip-version-check --no-build-isolation ".[test]"
"$PY" -m korvex >/dev/null
echo "installed package: python -m korvex ran"
