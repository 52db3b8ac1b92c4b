#!/usr/bin/env bash
# Installs what is missing, builds the Release program and runs it with the given options. The program runs in the
# caller's folder, so relative names are the caller's; the set-up and build lines go to standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
(
  cd "$root"
  . tools/deps.sh
  velk_install "${VELK_BUILD_PACKAGES[@]}"
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF >/dev/null
  ninja -C build-release
) >&2
if [ ! -x "$root/build-release/tools/noise/noise" ]; then
  echo "run.sh: the noise program is not built" >&2
  exit 1
fi
exec "$root/build-release/tools/noise/noise" "$@"
