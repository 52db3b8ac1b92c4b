#!/usr/bin/env bash
# Runs the Windows test programs of a cross-built tree (first argument) under wine, with a private prefix inside
# the tree, on the host's CPU Vulkan driver behind wine's vulkan-1.dll, and under a virtual X server, which wine's
# Vulkan needs. Further arguments name the test programs to run (default: all of them below).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
shift
programs=("$@")
[ ${#programs[@]} -ne 0 ] || programs=(test_core test_image test_imagestream test_shader test_compiler test_platform_windows
  test_device test_geometry_mesh test_geometry_brep test_tools_noise test_device_vulkan_gpu test_platform_windows_gpu)

if [ -z "${VELK_WINDOWS_DISPLAY:-}" ]; then
  export VELK_WINDOWS_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 640x480x24" bash "$0" "$build" "${programs[@]}"
fi

# winedbg off: a crashed program under the virtual display would otherwise wait in the debugger until its time limit
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
wineboot -i >/dev/null 2>&1 || true
# the prefix's first set-up finishes before the settings below, or it writes its defaults over them
wineserver -w || true
# a crash ends the program instead of waiting in the debugger
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1 || true
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 0 /f >/dev/null 2>&1 || true
driver=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
export VK_DRIVER_FILES=$driver VK_ICD_FILENAMES=$driver
# the noise program of the Linux build, to compare the Windows one with
export VELK_HOST_NOISE=${VELK_HOST_NOISE:-}

# Tests left out here, each with what the Windows build or wine lacks for it; test_platform_windows tests the
# Windows side of the Linux-only ones. The POSIX platform tests and the Linux noise program's tests are not built
# for Windows at all (tests/CMakeLists.txt).
declare -A filters=()
exclude() { filters[$1]="${filters[$1]:+${filters[$1]}:}$2"; }
# JPEG-compressed TIFF: the Windows reader has none
exclude test_imagestream ImageStreamTIFFFiles.OutsideFilesLoadPixelExact
exclude test_imagestream ImageStreamTIFFFiles.MetaTextCarriesOrientation
exclude test_imagestream ImageStreamTIFFDecode.JPEGWithSeparateTables
# the "_LINUX" shader platform macro: the Windows build defines its own
exclude test_shader Shader.EntryPointsPrepareTheState
exclude test_shader Shader.MacrosVisibleToConditionals
exclude test_shader ShaderCompile.ErrorsNameFileAndLine
exclude test_shader ShaderCompile.ErrorsWithoutPosition
exclude test_shader ShaderCompile.GlslRoadDefinesBackendMacrosAndValidModule
exclude test_device_vulkan_gpu VKShaderGpuTest.BackendMacrosAndLocalSize
# the Linux loader's library names
exclude test_device_vulkan_gpu VKLoaderGpuTest.MissingLoaderFailsWithMessage
# wine's Vulkan offers no external memory (neither exported handles nor imported host blocks)
exclude test_device_vulkan_gpu VKTextureSharingGpuTest.TexelsCrossToAnotherDevice
exclude test_device_vulkan_gpu VKBufferSharingGpuTest.InteropMemoryCrossesThroughItsDescriptor
exclude test_device_vulkan_gpu VKBufferSharingGpuTest.SharedHostBlockIsTheBuffersMemory
exclude test_device_vulkan_gpu VKBufferSharingGpuTest.SharedHostBlockOutlivesWorkInFlight
exclude test_device_vulkan_gpu VKBufferSharingGpuTest.SharerKeepsTheHostBlockWhenTheOwnerGoesFirst
exclude test_device_vulkan_gpu VKTextureSharingGpuTest.SharerKeepsTheHostBlockWhenTheOwnerGoesFirst

logs="$build/wine-logs"
rm -rf "$logs"
mkdir -p "$logs"
run_one() {
  local name=$1 exe="$build/tests/$1.exe" dir="$logs/$1"
  mkdir -p "$dir"
  if [ ! -f "$exe" ]; then
    echo "missing $exe" >"$dir/output"
    return 1
  fi
  # the host loader reads its layer settings when the process starts: one log per program
  cat >"$dir/vk_layer_settings.txt" <<SETTINGS
khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG
khronos_validation.log_filename = $dir/validation.log
khronos_validation.report_flags = error,warn
khronos_validation.duplicate_message_limit = 0
khronos_validation.enables = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT
SETTINGS
  : >"$dir/validation.log"
  local start=$SECONDS status=0 filter="*"
  [ -z "${filters[$name]:-}" ] || filter="-${filters[$name]}"
  (cd "$root/tests" && VK_LAYER_SETTINGS_PATH="$dir/vk_layer_settings.txt" VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation \
    VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT VELK_TEST_VALIDATION=1 \
    VELK_TEST_VALIDATION_LOG="Z:$dir/validation.log" TMPDIR="$dir" \
    timeout 1500 wine "$exe" --gtest_brief=1 --gtest_filter="$filter" >"$dir/output" 2>&1) || status=$?
  # a program that ends early without its summary has not passed, whatever its exit code
  if [ $status -eq 0 ] && { ! grep -q '^\[  PASSED  \]' "$dir/output" || grep -q '^\[  FAILED  \]' "$dir/output"; }; then
    status=1
  fi
  echo "$name: exit $status in $((SECONDS - start)) s" >"$dir/summary"
  return $status
}

# two programs at a time
failed=()
pids=()
names=()
for name in "${programs[@]}"; do
  run_one "$name" &
  pids+=($!)
  names+=("$name")
  if [ ${#pids[@]} -ge 2 ]; then
    wait "${pids[0]}" || failed+=("${names[0]}")
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${names[$i]}")
done
for name in "${programs[@]}"; do
  cat "$logs/$name/summary" 2>/dev/null || echo "$name: no result"
done
# a program left behind (a timed-out one) is stopped rather than waited for
timeout 60 wineserver -w || wineserver -k || true
if [ ${#failed[@]} -ne 0 ]; then
  for name in "${failed[@]}"; do
    echo "=== $name under wine"
    grep -v "^\[       OK \]" "$logs/$name/output" | tail -n 60
  done
  echo "failed under wine: ${failed[*]}" >&2
  exit 1
fi
