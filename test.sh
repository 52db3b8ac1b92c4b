#!/usr/bin/env bash
# Installs what is missing (build and test tools), builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
velk_install "${VELK_BUILD_PACKAGES[@]}" "${VELK_TEST_PACKAGES[@]}"
build=${VELK_BUILD_DIR:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=ON "$@" >/dev/null
ninja -C "$build"
# each test may take 5 times the slowest one (comparing the GLSL.std.450 forms with the reference compiler: about
# 400 s on 2 busy cores)
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 2000)
# The checks root skips (folders and files without write permission, set-id bits), run as a user without root.
bash tools/test_without_root.sh "$build"
# The task pool's stress run once more under the thread sanitizer.
cmake -S . -B "$build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_TSAN=ON -DVELK_TESTS=ON >/dev/null
ninja -C "$build-tsan" test_async
TSAN_OPTIONS=halt_on_error=1 "$build-tsan/tests/test_async"
# The Windows build, cross-built with mingw-w64, and its tests under wine; noise.exe is compared with this build's noise.
velk_install "${VELK_WINDOWS_PACKAGES[@]}"
VELK_WINDOWS_TARGETS="noise test_core test_image test_imagestream test_shader test_compiler test_platform_windows
  test_platform_windows_gpu test_device test_geometry_mesh test_geometry_brep test_tools_noise test_device_vulkan_gpu" bash tools/windows/build.sh "$build-windows" -DVELK_TESTS=ON
VELK_HOST_NOISE="$(realpath "$build")/tools/noise/noise" bash tools/windows/test.sh "$build-windows"
# Every fuzz target briefly (20 s) over its seeds, the kept findings and fresh inputs, in a clang build of its own.
VELK_FUZZ_BUILD_DIR="$build-fuzz" tools/fuzz.sh 20 "$(nproc)"
