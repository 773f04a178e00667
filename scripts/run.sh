#!/usr/bin/env bash
# Installs what is missing, builds, and starts duostep (or the program named: tristep).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-duostep}
"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZB_TESTS=OFF -DZB_BENCH=OFF >/dev/null
cmake --build "$root/build/release" --parallel --target "$program"
exec "$root/build/release/builds/$program"
