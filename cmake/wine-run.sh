#!/usr/bin/env bash
# Runs a Windows program under wine: quiet, no Mono/Gecko prompts, in a prefix of its own.
# ZB_WINEPREFIX chooses the prefix (default: wine-prefix beside the build's CMakeCache.txt,
# found from the program's folder); it is made on first use, so delete it for a fresh one.
set -euo pipefail
exe=$1
shift
if [ -z "${ZB_WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$exe")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] && dir=${TMPDIR:-/tmp}
  ZB_WINEPREFIX=$dir/wine-prefix
fi
export WINEPREFIX=$ZB_WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=${ZB_WINE:-/usr/lib/wine/wine64}
# Tests run in parallel: the first one makes the prefix, the others wait for it.
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.zb-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$wine" wineboot -i >/dev/null 2>&1 || true
    touch "$WINEPREFIX/.zb-ready"
  fi
) 9>"$WINEPREFIX.lock"
exec "$wine" "$exe" "$@"
