#!/usr/bin/env bash
# Installs what is missing, builds, and starts duostep (or the program named: tristep).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-duostep}
"$root/scripts/install-deps.sh" run
(cd "$root" && cmake --preset release -DZB_TESTS=OFF -DZB_BENCH=OFF >/dev/null)
cmake --build "$root/build/release" --parallel --target "$program"
exec "$root/build/release/builds/$program"
