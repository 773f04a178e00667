#!/usr/bin/env bash
# Runs a command with a full disk and a read-only folder to save to, as only root can make them:
# ZB_FULL_DISK, a 256 KB tmpfs, and ZB_READ_ONLY_FOLDER, a read-only tmpfs holding writable.txt,
# a writable file bound into it. Exits 77 (skipped) where they cannot be made.
set -euo pipefail
root=$(mktemp -d)
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/full" "$root/read-only" "$root/files"
mount -t tmpfs -o size=256k tmpfs "$root/full" 2>/dev/null || { echo "cannot mount a tmpfs here" >&2; exit 77; }
mounted+=("$root/full")
mount -t tmpfs -o size=64k tmpfs "$root/read-only"
mounted+=("$root/read-only")
touch "$root/read-only/writable.txt" "$root/files/writable.txt"
mount -o remount,ro "$root/read-only"
mount --bind "$root/files/writable.txt" "$root/read-only/writable.txt"
mounted+=("$root/read-only/writable.txt")
ZB_FULL_DISK=$root/full ZB_READ_ONLY_FOLDER=$root/read-only "$@"
