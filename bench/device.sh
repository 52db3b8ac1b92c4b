#!/usr/bin/env bash
# Figures of the device layer on the CPU Vulkan driver:
#  - the noise program at each size of SIZES (default "64 128 256"): seconds per void-and-cluster step (the progress
#    clock over width x height steps), total seconds and peak resident memory, with a warm shader cache;
#  - a loop of small dispatches with barriers through Compute against the same loop in plain Vulkan, as a ratio.
# BUILD names the build folder (default build-bench); it is configured with VELK_BENCH on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
sizes=${SIZES:-"64 128 256"}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BENCH=ON -DVELK_TESTS=OFF >/dev/null
ninja -C "$build" -j"${JOBS:-3}" noise velk_dispatch_bench >/dev/null

export VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
export VK_ICD_FILENAMES=$VK_DRIVER_FILES
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

# the kernels' pipeline caches go into the shader cache of this home, so that the runs measure work, not compiling
HOME=$work/home "$build/tools/noise/noise" -size 16 -seed 1 -o "$work/warm.png" >/dev/null 2>&1

echo "noise on lavapipe"
printf '%-10s %12s %10s %10s\n' size "s/step" "total s" "peak MB"
for n in $sizes; do
	/usr/bin/time -f '%e %M' -o "$work/time" env HOME="$work/home" "$build/tools/noise/noise" -size "$n" -seed 1 -o "$work/out.png" >"$work/log" 2>&1
	read -r total kb <"$work/time"
	# the last progress clock, as the program prints it ("12.91 s", "2 m 5 s", "1:02" for hours and minutes)
	python3 - "$work/log" "$n" "$total" "$kb" <<'PY'
import re, sys
text = open(sys.argv[1], errors='replace').read()
clocks = re.findall(r'Time: (.*?) Remain:', text)
units = {'us': 1e-6, 'ms': 1e-3, 's': 1.0, 'm': 60.0, 'hour': 3600.0, 'day': 86400.0, 'days': 86400.0}
def seconds(clock):
    if ':' in clock:
        h, m = clock.split(':')[:2]
        return int(h) * 3600 + int(m.split()[0]) * 60
    parts = clock.split()
    return sum(float(parts[i]) * units.get(parts[i + 1], 0.0) for i in range(0, len(parts) - 1, 2))
n = int(sys.argv[2])
step = seconds(clocks[-1]) / (n * n) if clocks else float('nan')
print('%-10s %12.3g %10.2f %10.1f' % ('%dx%d' % (n, n), step, float(sys.argv[3]), int(sys.argv[4]) / 1024.0))
PY
done

echo
echo "device layer against plain Vulkan"
HOME=$work/home "$build/bench/velk_dispatch_bench" "${BATCHES:-20}" "${DISPATCHES:-1000}" "${ROUNDS:-3}"
