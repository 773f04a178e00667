#!/usr/bin/env bash
# Makes the README's screenshots again: duostep on a private Xvfb desktop with openbox, during a run of
# 2500000! (or the n given) and after it, written to docs/screenshots/. Needs the packages of scripts/packages.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshots"
build="$root/build/release"
n=${1:-2500000}

if [ -z "${ZB_SCREENSHOTS_ON_DISPLAY:-}" ]; then
  "$root/scripts/install-deps.sh"
  cmake --preset release -DZB_TESTS=OFF -DZB_BENCH=OFF >/dev/null
  cmake --build "$build" --parallel --target duostep
  mkdir -p "$out"
  # The rest again, on a private display with openbox that the tests' own helper starts and ends.
  ZB_SCREENSHOTS_ON_DISPLAY=1 exec python3 "$root/tests/support/xdisplay.py" --window-manager -- bash "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" "${results:-}"
}
trap cleanup EXIT

wait_window() {  # exact title [seconds]; prints the window id
  for _ in $(seq $((${2:-20} * 20))); do
    ids=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null) || true
    [ -n "$ids" ] && { echo "${ids%%$'\n'*}"; return; }
    sleep 0.05
  done
  echo "screenshots.sh: no window titled '$1'" >&2
  cat "$work/duostep.log" >&2
  exit 1
}

press() {  # window, keys...
  local window=$1
  shift
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  xdotool windowfocus --sync "$window"
  xdotool key --delay 50 "$@"
}

frame() {  # window: x y width height of its outer frame
  local info x y w h left right top bottom
  info=$(xwininfo -id "$1")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/^ *Width: *//p' <<<"$info")
  h=$(sed -n 's/^ *Height: *//p' <<<"$info")
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,/ /g')
  echo $((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))
}

shoot() {  # x y width height file
  import -window root -crop "${3}x${4}+${1}+${2}" +repage "$out/$5"
}

# The result file goes to the current directory, whose path the window shows: keep it short.
mkdir /tmp/duostep-screenshots || { echo "screenshots.sh: /tmp/duostep-screenshots is in the way" >&2; exit 1; }
results=/tmp/duostep-screenshots
(cd "$results" && exec "$build/builds/duostep" 2>"$work/duostep.log") &
pids+=($!)
main=$(wait_window "Zerbant v1.03")
question=$(wait_window "n ! の計算")
xdotool windowfocus --sync "$question"
xdotool type --delay 20 "$n"
press "$question" Return
save=$(wait_window "出力ファイルの指定")
press "$save" Return  # the proposed file in the (temporary) current directory

# The whole run takes about a second: a close request holds it at a progress check, where it asks
# whether to stop, with its progress line showing. The question opens beside the window, which is
# taken alone, and Cancel (the default) lets the run go on.
sleep 0.7
wmctrl -i -c "$main"
attention=$(wait_window "Attention!")
read -r x y w h < <(frame "$main")
sleep 0.5
shoot $x $y $w $h during-run.png
press "$attention" Return

# The closing box opens off the console, below the main window: one picture shows both in full,
# each where the program put it.
box=$(wait_window "計算終了" 600)
sleep 0.5
read -r bx by bw bh < <(frame "$box")
left=$((x < bx ? x : bx)); top=$((y < by ? y : by))
right=$((x + w > bx + bw ? x + w : bx + bw)); bottom=$((y + h > by + bh ? y + h : by + bh))
shoot $left $top $((right - left)) $((bottom - top)) after-run.png
press "$box" Return
wait "${pids[-1]}" || true
ls -l "$out"
