#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs every test:
# the Linux build (unit, end-to-end, terminal, desktop under Xvfb, packages), the same core tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the engine built for aarch64 under
# qemu-user, and the Windows build under wine.
# TEST_LABEL_EXCLUDE (a CTest regex) leaves labels out, e.g. TEST_LABEL_EXCLUDE=long.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
cd "$root"
"$root/scripts/install-deps.sh"

exclude=()
[ -n "${TEST_LABEL_EXCLUDE:-}" ] && exclude=(-LE "$TEST_LABEL_EXCLUDE")

echo "== Linux build"
cmake --preset ci >/dev/null
cmake --build "$root/build/ci" --parallel "$jobs"
ctest --test-dir "$root/build/ci" --output-on-failure --parallel "$jobs" "${exclude[@]}"

echo "== Sanitizers: unit and scripted end-to-end tests"
cmake --preset debug >/dev/null
cmake --build "$root/build/debug" --parallel "$jobs"
ctest --test-dir "$root/build/debug" --output-on-failure --parallel "$jobs" -LE "gui|terminal|wine|package|long"

if [ -x "$root/scripts/test-aarch64.sh" ]; then
  echo "== aarch64 build under qemu-user: the engine's tests and a scripted run"
  "$root/scripts/test-aarch64.sh"
fi

if [ -x "$root/scripts/test-windows.sh" ]; then
  echo "== Windows build under wine"
  "$root/scripts/test-windows.sh"
fi
