#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs every test.
# TEST_LABEL_EXCLUDE (a CTest regex) leaves out labels, e.g. "long" on a slow machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/ci"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_WERROR=ON
cmake --build "$build" --parallel
exclude=()
[ -n "${TEST_LABEL_EXCLUDE:-}" ] && exclude=(-LE "$TEST_LABEL_EXCLUDE")
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "${exclude[@]}"
