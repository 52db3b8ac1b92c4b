#!/usr/bin/env bash
# Runs the tests whose checks hold only for a user without root (folders and files without write permission, set-id
# bits kept by a replacement) as such a user when the caller is root, as CI is: root skips them. The test programs
# and noise are copied into a folder of that user's, since the build tree may be out of its reach.
# Usage: tools/test_without_root.sh <build folder>
set -euo pipefail
build=$1
[ "$(id -u)" -eq 0 ] || exit 0
if ! command -v setpriv >/dev/null; then
  echo "test_without_root.sh: setpriv (util-linux) is missing" >&2
  exit 1
fi
# an id that owns no file of the tests'; setpriv needs no entry in the user database
user=65534
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/home"
cp "$build/tests/test_core" "$build/tests/test_tools_noise" "$build/tools/noise/noise" "$work/"
chown -R "$user:$user" "$work"
chmod 755 "$work"
status=0
# runs the named tests of a program as the user; each must run and pass, none may be skipped
run_tests() {
  local program=$1
  shift
  local filter out
  filter=$(IFS=:; echo "$*")
  if ! out=$(cd "$work" && env HOME="$work/home" TMPDIR="$work/tmp" VELK_TEST_NOISE="$work/noise" \
      setpriv --reuid="$user" --regid="$user" --clear-groups "$work/$program" --gtest_filter="$filter" 2>&1); then
    echo "$out"
    status=1
  elif ! grep -q "^\[  PASSED  \] $# test" <<<"$out" || grep -q "^\[  SKIPPED \]" <<<"$out"; then
    echo "$out"
    echo "test_without_root.sh: not every named test of $program ran as user $user" >&2
    status=1
  fi
}
run_tests test_core FileReplacement.LockedFoldersRefuseTheirFiles FileReplacement.PermissionBitsAndOwnersAreKept \
  FileReplacement.SetIdBitsStayWithoutRoot File.IsWritableAsksWithoutWriting
run_tests test_tools_noise NoiseProgram.OutputsWithoutWritePermissionAreRefused
[ "$status" -eq 0 ] && echo "test_without_root.sh: every test passed as user $user"
exit "$status"
