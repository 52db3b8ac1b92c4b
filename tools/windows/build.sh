#!/usr/bin/env bash
# Cross-builds the Windows tree with mingw-w64 into the folder given as first argument (default build-windows);
# further arguments go to CMake. The dependencies are built once into its deps/ folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build-windows}")
shift || true
. "$root/tools/deps.sh"
velk_install "${VELK_BUILD_PACKAGES[@]}" "${VELK_WINDOWS_PACKAGES[@]}"
bash "$root/tools/windows/deps.sh" "$build/deps"
# build-time helpers of the tree run under wine, in a private prefix
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=${WINEDEBUG:--all}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/tools/windows/toolchain.cmake" \
  -DVELK_WINDOWS_DEPS="$build/deps/prefix" -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
  -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DVELK_TESTS=OFF "$@" >/dev/null
# VELK_WINDOWS_TARGETS names the targets to build (default: all)
ninja -C "$build" ${VELK_WINDOWS_TARGETS:-}
