#!/usr/bin/env bash
# Installs what is missing, builds the Release program and runs it with the given options.
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
velk_install "${VELK_BUILD_PACKAGES[@]}"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF >/dev/null
ninja -C build-release
if [ ! -x build-release/tools/noise/noise ]; then
  echo "run.sh: the noise program is not built yet"
  exit 0
fi
exec build-release/tools/noise/noise "$@"
