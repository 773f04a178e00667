#!/usr/bin/env bash
# Runs a Windows program under wine: quiet, no Mono/Gecko prompts, in a prefix of its own.
# ZB_WINEPREFIX chooses the prefix (default: wine-prefix beside the build's CMakeCache.txt,
# found from the program's folder); it is made on first use, so delete it for a fresh one.
# ZB_WINE_LOGPIXELS sets the prefix's display scale (96 = 100 %, 120 = 125 %, 144 = 150 %), and
# ZB_WINE_MANAGED=Y leaves the windows to a window manager (minimized windows then go to
# (-32000, -32000), as on Windows), and ZB_WINE_DESKTOP=WIDTHxHEIGHT runs the programs on a wine
# desktop of that size, a screen smaller than the display; tests that change any of them in a
# shared prefix must not run at the same time.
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
    # Debian's wine does not find its own fonts (Tahoma behind "MS Shell Dlg", among others).
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    # Without a window manager, windows that wine leaves to one wait for it (about 2 s each).
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
    echo 96 >"$WINEPREFIX/.zb-logpixels"  # wine's own default
    echo N >"$WINEPREFIX/.zb-managed"
    echo >"$WINEPREFIX/.zb-desktop"
    touch "$WINEPREFIX/.zb-ready"
  fi
  if [ -n "${ZB_WINE_LOGPIXELS:-}" ] && [ "$(cat "$WINEPREFIX/.zb-logpixels" 2>/dev/null)" != "$ZB_WINE_LOGPIXELS" ]; then
    # Each program reads the scale when it starts: the running session may stay.
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$ZB_WINE_LOGPIXELS" /f >/dev/null 2>&1
    echo "$ZB_WINE_LOGPIXELS" >"$WINEPREFIX/.zb-logpixels"
  fi
  managed=${ZB_WINE_MANAGED:-N}
  if [ "$(cat "$WINEPREFIX/.zb-managed" 2>/dev/null)" != "$managed" ]; then
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d "$managed" /f >/dev/null 2>&1
    echo "$managed" >"$WINEPREFIX/.zb-managed"
  fi
  desktop=${ZB_WINE_DESKTOP:-}
  if [ "$(cat "$WINEPREFIX/.zb-desktop" 2>/dev/null)" != "$desktop" ]; then
    if [ -n "$desktop" ]; then
      "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d "$desktop" /f >/dev/null 2>&1
      "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
    else
      "$wine" reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
    fi
    echo "$desktop" >"$WINEPREFIX/.zb-desktop"
    # The desktop is made when the session starts: this prefix's session starts anew.
    "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  fi
) 9>"$WINEPREFIX.lock"
# A client may find the wine server gone under it ("wine client error:0: recvmsg: Connection reset
# by peer"), a failure of wine's own and not the program's: that start alone is tried once more.
# Its stderr is held until the program ends, so that the message can be told from the program's.
err=$(mktemp)
trap 'rm -f "$err"' EXIT
for attempt in 1 2; do
  status=0
  "$wine" "$exe" "$@" 2>"$err" || status=$?
  if [ "$status" -ne 0 ] && [ "$attempt" -eq 1 ] && grep -q '^wine client error' "$err"; then
    echo "wine-run.sh: wine lost its server; $(basename "$exe") is started once more" >&2
    continue
  fi
  cat "$err" >&2
  exit "$status"
done
