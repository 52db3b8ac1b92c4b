#!/usr/bin/env bash
# Compile benchmark: the engine's compiler beside glslangValidator on the compute shaders of bench/corpus.
#   bench/compile.sh [build folder]      (configure the build with -DVELK_BENCH=ON and build velk_compile_bench)
# Columns: modules per second, and instructions per module counted by callgrind. For this compiler "per module" is
# (instructions of 10 compiles - of none) / 10 in one process; for glslangValidator, whose process builds its
# built-in tables on every run, it is the instructions of compiling the file less those of an empty shader, and
# "process" is the whole run of one file by each tool.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
bench="$build/bench/velk_compile_bench"
for tool in "$bench" glslangValidator valgrind; do
  command -v "$tool" > /dev/null || { echo "compile.sh: $tool is missing" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '#version 450\nlayout(local_size_x = 1) in;\nvoid main() { }\n' > "$work/empty.comp"

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
glslang() {
  glslangValidator -V --target-env vulkan1.1 -o "$work/out.spv" "$1" > /dev/null
}

glslang_empty=$(instructions glslangValidator -V --target-env vulkan1.1 -o "$work/out.spv" "$work/empty.comp")
printf '%-16s %6s | %12s %14s %14s | %12s %14s %14s\n' file lines "velk mod/s" "velk instr" "velk process" "glslang mod/s" "glslang instr" "glslang proc"
total_ours=0; total_theirs=0; count=0
for file in "$here"/corpus/*.comp; do
  name=$(basename "$file")
  lines=$(wc -l < "$file")
  rate=$("$bench" -n 200 "$file" | awk '{print $2}')
  none=$(instructions "$bench" -n 0 "$file")
  ten=$(instructions "$bench" -n 10 "$file")
  one=$(instructions "$bench" -n 1 "$file")
  ours=$(( (ten - none) / 10 ))
  process=$(instructions glslangValidator -V --target-env vulkan1.1 -o "$work/out.spv" "$file")
  theirs=$(( process - glslang_empty ))
  start=$(date +%s.%N)
  for i in 1 2 3 4 5 6 7 8 9 10; do glslang "$file"; done
  end=$(date +%s.%N)
  glslang_rate=$(echo "10 / ($end - $start)" | bc -l)
  printf '%-16s %6d | %12.0f %14d %14d | %12.1f %14d %14d\n' "$name" "$lines" "$rate" "$ours" "$one" "$glslang_rate" "$theirs" "$process"
  total_ours=$((total_ours + ours)); total_theirs=$((total_theirs + theirs)); count=$((count + 1))
done
printf '%-16s %6s | %12s %14d %14s | %12s %14d %14s\n' mean "" "" $((total_ours / count)) "" "" $((total_theirs / count)) ""
