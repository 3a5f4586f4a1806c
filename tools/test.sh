#!/usr/bin/env bash
# Installs what the build and the tests need, builds and installs korvex, then runs the
# C++ tests (ctest) and the Python tests (pytest).
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}

"$PY" -m pip install -q --disable-pip-version-check -r requirements-build.txt
if [ ! -e /usr/include/gtest/gtest.h ] && command -v apt-get >/dev/null; then
    { apt-get update -qq && apt-get install -y -qq libgtest-dev ccache; } >/dev/null 2>&1 || true
fi
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CCACHE_BASEDIR=$PWD

"$PY" -m pip install -q --disable-pip-version-check --no-build-isolation ".[test]"

if [ -e tests/cpp/CMakeLists.txt ] && [ -e /usr/include/gtest/gtest.h ]; then
    cmake -S tests/cpp -B build/cpp-tests -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
    cmake --build build/cpp-tests
    ctest --test-dir build/cpp-tests --output-on-failure
fi

# The installed package is tested, never the source tree: run pytest's own executable.
status=0
"$(dirname "$(command -v "$PY")")/pytest" "$@" || status=$?
if [ "$status" -eq 5 ]; then
    echo "pytest collected no tests"
    status=0
fi
exit "$status"
