#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing (run as root, or with sudo):
# "install-deps.sh run" those that building and starting the programs need, "install-deps.sh" (or "all")
# those and what the tests and the packages need besides. Waits while another apt holds its locks.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
selection=${1:-all}
case "$selection" in
  run) sections="run" ;;
  all) sections="run test" ;;
  *) echo "usage: scripts/install-deps.sh [run|all]" >&2; exit 2 ;;
esac
lock_wait=900  # seconds

# The named sections' lines, without comments and blanks.
mapfile -t packages < <(awk -v want=" $sections " '
  /^\[[a-z]+\]$/ { section = substr($0, 2, length($0) - 2); next }
  { sub(/#.*/, ""); gsub(/[[:space:]]/, "") }
  $0 != "" && index(want, " " section " ") { print }' "$here/packages.txt")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "install-deps: installing ${missing[*]}"
# A package of another architecture (NAME:ARCH) needs that architecture known to dpkg.
for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\([a-z0-9]*\)$/\1/p' | sort -u); do
  dpkg --print-foreign-architectures | grep -qx "$arch" || $SUDO dpkg --add-architecture "$arch"
done

# apt-get waits for dpkg's lock quietly and not at all for the package lists' lock: try, and while
# another package manager holds a lock, say so once and try again.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
apt_get() {
  local waited=0
  until $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=0 "$@" 2>"$errors"; do
    if ! grep -q "Could not get lock" "$errors" || [ "$waited" -ge "$lock_wait" ]; then
      cat "$errors" >&2
      return 1
    fi
    if [ "$waited" -eq 0 ]; then
      holder=$(sed -n 's/.*held by process \([0-9]*\) (\([^)]*\)).*/ (\2, process \1)/p' "$errors" | head -1)
      echo "install-deps: another package manager$holder holds apt's lock; waiting for it to finish (up to $((lock_wait / 60)) minutes)"
    fi
    sleep 5
    waited=$((waited + 5))
  done
  cat "$errors" >&2
}
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
