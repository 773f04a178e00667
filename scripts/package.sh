#!/usr/bin/env bash
# Builds the release packages into build/packages/: the .deb of the Linux programs and the Windows .zip.
# Arguments choose a part: "deb", "zip" or both (the default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/packages"
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(deb zip)

"$root/scripts/install-deps.sh"
mkdir -p "$out"

# Only the programs: the packages carry no tests or benchmarks, so those are not built at all.
package() {  # preset, build folder, CPack generator
  cmake --preset "$1" -B "$2" -DZB_TESTS=OFF -DZB_BENCH=OFF >/dev/null
  cmake --build "$2" --parallel
  cpack --config "$2/CPackConfig.cmake" -G "$3" -B "$2/cpack" >/dev/null
  find "$2/cpack" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' -o -name '*.sha256' \) \
    -exec cp {} "$out/" \;
}

for part in "${parts[@]}"; do
  case "$part" in
    deb) package release "$root/build/package-linux" DEB ;;
    zip)
      command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
        { echo "package.sh: the Windows .zip needs g++-mingw-w64-x86-64" >&2; exit 1; }
      package windows "$root/build/package-windows" ZIP ;;
    *) echo "usage: scripts/package.sh [deb] [zip]" >&2; exit 2 ;;
  esac
done
ls -l "$out"
