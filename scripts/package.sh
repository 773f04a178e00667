#!/usr/bin/env bash
# Builds the release packages into build/packages/: the .deb of the Linux programs (for this machine and,
# cross-built, for arm64), the Windows .zip and the Windows installer (.msi). Arguments choose parts:
# "deb", "deb-arm64", "zip", "msi", or all four (the default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/packages"
windows="$root/build/package-windows"
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(deb deb-arm64 zip msi)
for part in "${parts[@]}"; do
  case "$part" in
    deb | deb-arm64 | zip | msi) ;;
    *) echo "usage: scripts/package.sh [deb] [deb-arm64] [zip] [msi]" >&2; exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh"
mkdir -p "$out"

# Only the programs: the packages carry no tests or benchmarks, so those are not built at all.
build() {  # preset, build folder
  cmake --preset "$1" -B "$2" -DZB_TESTS=OFF -DZB_BENCH=OFF >/dev/null
  cmake --build "$2" --parallel
}

# CPack's package and its .sha256 beside it.
cpack_into_out() {  # build folder, CPack generator
  cpack --config "$1/CPackConfig.cmake" -G "$2" -B "$1/cpack" >/dev/null
  find "$1/cpack" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' -o -name '*.sha256' \) \
    -exec cp {} "$out/" \;
}

need() {  # command, what needs it
  command -v "$1" >/dev/null || { echo "package.sh: $2 needs $1 (scripts/packages.txt)" >&2; exit 1; }
}

for part in "${parts[@]}"; do
  case "$part" in
    deb)
      build release "$root/build/package-linux"
      cpack_into_out "$root/build/package-linux" DEB ;;
    deb-arm64)
      need aarch64-linux-gnu-g++ "the arm64 .deb"
      [ -d /usr/lib/aarch64-linux-gnu/cmake/Qt6Widgets ] ||
        { echo "package.sh: the arm64 .deb needs Qt for arm64: qt6-base-dev:arm64 (scripts/packages.txt)" >&2; exit 1; }
      build aarch64-deb "$root/build/package-linux-arm64"
      cpack_into_out "$root/build/package-linux-arm64" DEB ;;
    zip)
      need x86_64-w64-mingw32-g++-posix "the Windows .zip"
      build windows "$windows"
      cpack_into_out "$windows" ZIP ;;
    msi)
      need x86_64-w64-mingw32-g++-posix "the Windows installer"
      need wixl "the Windows installer"
      build windows "$windows"  # the build makes the .msi
      msi=$(find "$windows/msi" -maxdepth 1 -name '*.msi')
      cp "$msi" "$out/"
      (cd "$out" && sha256sum "$(basename "$msi")" >"$(basename "$msi").sha256") ;;
  esac
done
ls -l "$out"
