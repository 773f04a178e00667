#!/usr/bin/env bash
# Makes the README's screenshots again: duostep on a private Xvfb desktop with openbox, during a run of
# 1000000! (or the n given) and after it, written to docs/screenshots/. Needs the packages of scripts/packages.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshots"
build="$root/build/release"
n=${1:-1000000}

"$root/scripts/install-deps.sh"
cmake --preset release -DZB_TESTS=OFF -DZB_BENCH=OFF >/dev/null
cmake --build "$build" --parallel --target duostep
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" "${results:-}"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to its descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
number=$(head -n 1 "$work/display")
[ -n "$number" ] || { echo "screenshots.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number" HOME="$work" XDG_RUNTIME_DIR="$work/runtime"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM XAUTHORITY
mkdir -m 700 "$XDG_RUNTIME_DIR"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
# openbox names itself before it is ready: a window mapped in that moment stayed unmapped in about half
# of the tries, while one second later none did.
sleep 1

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

# The run waits for the next second before it starts; a progress line is up soon after.
sleep 2.5
read -r x y w h < <(frame "$main")
shoot $x $y $w $h during-run.png

box=$(wait_window "計算終了" 600)
# The closing box goes below the main window, so that one picture shows both in full.
xdotool windowmove --sync "$box" "$x" $((y + h + 8)) || true
sleep 0.5
read -r bx by bw bh < <(frame "$box")
left=$((x < bx ? x : bx)); top=$((y < by ? y : by))
right=$((x + w > bx + bw ? x + w : bx + bw)); bottom=$((y + h > by + bh ? y + h : by + bh))
shoot $left $top $((right - left)) $((bottom - top)) after-run.png
press "$box" Return
wait "${pids[-1]}" || true
ls -l "$out"
