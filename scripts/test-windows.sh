#!/usr/bin/env bash
# Cross-builds everything for Windows, runs its unit tests under wine, then drives both .exe files
# end to end under wine in Xvfb. Every run starts from fresh wine prefixes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/windows"
rm -rf "$build/wine-prefix" "$build/wine-prefix.lock" "$build/tests/wine/wine-prefix-display"*
(cd "$root" && cmake --preset windows >/dev/null)
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"

# The end-to-end test is Python on the Linux side: a configured Linux tree is enough, nothing is built.
e2e="$root/build/wine"
cmake -S "$root" -B "$e2e" -G Ninja -DZB_WINDOWS_BUILD="$build" -DZB_BENCH=OFF >/dev/null
ctest --test-dir "$e2e" -L wine --output-on-failure
