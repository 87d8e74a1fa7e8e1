#!/usr/bin/env bash
# Installs what is needed, builds and runs every check of the project, in
# this order, stopping at the first that fails:
#   1. the ASan + UBSan build (debug, warnings as errors) and the whole test
#      suite under it, sanitized children included   (scripts/test-asan.sh)
#   2. the Debian package of the release build, installed and run (scripts/test-package.sh)
#      and the Windows cross build under Wine (scripts/test-windows.sh)
#   3. static checks: clang-format, cppcheck, clang-tidy   (scripts/static-checks.sh)
#   4. every libFuzzer target for a bounded time            (scripts/fuzz.sh)
#
# Arguments go to the ctest run of step 1 (e.g. -R Rclone). QUORVEL_QUICK=1
# runs, instead of all of it, the plain debug build (warnings as errors) and
# the test suite without the tests labelled "slow": the quick loop while
# working. QUORVEL_FUZZ_SECONDS sets the time per fuzz target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's time is kept and the whole list printed when the run ends,
# passed or failed, so that every change sees what each step costs.
STAGE_NAME=""
STAGE_START=0
STAGE_TIMES=()
close_stage() {
  [ -n "$STAGE_NAME" ] || return 0
  local took=$((SECONDS - STAGE_START))
  STAGE_TIMES+=("$(printf '%3d min %02d s  %s' $((took / 60)) $((took % 60)) "$STAGE_NAME")")
  STAGE_NAME=""
}
print_stage_times() {
  local status=$?
  close_stage
  printf '\n==== time of each step (%s)\n' "$([ "$status" -eq 0 ] && echo passed || echo "failed, exit $status")"
  printf '%s\n' "${STAGE_TIMES[@]}"
  printf '%3d min %02d s  whole run\n' $((SECONDS / 60)) $((SECONDS % 60))
}
trap print_stage_times EXIT
stage() {
  close_stage
  printf '\n==== %s (%d min %02d s so far)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60))
  STAGE_NAME=$1
  STAGE_START=$SECONDS
}

stage "installing what the checks need"
scripts/install-deps.sh test

if [ "${QUORVEL_QUICK:-}" = 1 ]; then
  stage "debug build and test suite (quick: without the slow tests)"
  cmake --preset debug >/dev/null
  cmake --build --preset debug
  ctest --preset debug --output-on-failure -LE slow -j "$(nproc)" "$@"
  exit 0
fi

stage "sanitized build and the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/test-asan.sh "$@"

stage "Debian package"
scripts/test-package.sh

stage "Windows build under Wine"
scripts/test-windows.sh

stage "static checks"
scripts/static-checks.sh

stage "fuzzing"
scripts/fuzz.sh "${QUORVEL_FUZZ_SECONDS:-20}"

close_stage
printf '\n==== all checks passed\n'
