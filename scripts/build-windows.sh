#!/usr/bin/env bash
# Installs what is missing and cross-builds tristep.exe and duostep.exe into build/windows/builds/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
(cd "$root" && cmake --preset windows >/dev/null)
cmake --build "$root/build/windows" --parallel --target tristep duostep
ls -l "$root/build/windows/builds/tristep.exe" "$root/build/windows/builds/duostep.exe"
