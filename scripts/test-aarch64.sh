#!/usr/bin/env bash
# Cross-builds the engine, the scripted runners and the engine's tests for aarch64 and runs them
# under qemu-user: the unit tests (the full-size limits left to the native build), then one
# scripted run of duostep whose transcript and result file must equal the native runner's. Then
# both programs for arm64 with Qt and the terminal: their .deb checked as the native one is
# (lintian included), and its duostep's terminal dialogue of a whole run against the native one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/aarch64"
(cd "$root" && cmake --preset aarch64 >/dev/null)
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" -LE long

# The native runner is the reference: its whole dialogue is checked by the end-to-end tests.
[ -f "$root/build/ci/build.ninja" ] || (cd "$root" && cmake --preset ci >/dev/null)
cmake --build "$root/build/ci" --target runner-duostep >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/native" "$work/aarch64"
printf 'input 100000\nsave accept\n' >"$work/script"
# Both runs in the same folder, which the transcript names.
(cd "$work/run" && "$root/build/ci/builds/runner-duostep" "$work/script" >"$work/native/transcript" && mv ./*.txt "$work/native/")
(cd "$work/run" && qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/builds/runner-duostep" "$work/script" \
  >"$work/aarch64/transcript" && mv ./*.txt "$work/aarch64/")
grep -q '^\[exit\] 0$' "$work/aarch64/transcript"
[ "$(stat -c %s "$work/native/100000.txt")" -gt 456000 ]
diff -r "$work/native" "$work/aarch64"
echo "aarch64: the scripted run of 100000! matches the native one byte for byte"

deb_build="$root/build/aarch64-deb"
(cd "$root" && cmake --preset aarch64-deb >/dev/null)
cmake --build "$deb_build" --parallel
cmake --build "$root/build/ci" --target duostep >/dev/null
export PYTHONPATH="$root/tests/support"
python3 "$root/tests/package/deb_test.py" fields "$deb_build" "$deb_build/deb"
python3 "$root/tests/package/arm64_run_test.py" "$root/build/ci/builds/duostep" "$deb_build/deb"
echo "aarch64: the arm64 .deb passes lintian, and its duostep's run of 100000! in the terminal matches the native one"
