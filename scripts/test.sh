#!/usr/bin/env bash
# Installs what is needed, builds and runs every check of the project, in
# this order, stopping at the first that fails:
#   1. the debug build (warnings as errors) and the whole test suite
#   2. the Debian package of the release build, installed and run (scripts/test-package.sh)
#      and the Windows cross build under Wine (scripts/test-windows.sh)
#   3. static checks: clang-format, cppcheck, clang-tidy   (scripts/static-checks.sh)
#   4. every libFuzzer target for a bounded time            (scripts/fuzz.sh)
#   5. the whole test suite again under ASan + UBSan        (scripts/test-asan.sh)
#
# Arguments go to the first ctest run (e.g. -R Rclone). QUORVEL_QUICK=1 runs
# only step 1, without the tests labelled "slow"; QUORVEL_FUZZ_SECONDS sets the time per fuzz target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."

stage() { printf '\n==== %s (%d min %02d s so far)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

scripts/install-deps.sh test

stage "debug build and test suite"
cmake --preset debug >/dev/null
cmake --build --preset debug
quick_filter=()
if [ "${QUORVEL_QUICK:-}" = 1 ]; then quick_filter=(-LE slow); fi
ctest --preset debug --output-on-failure "${quick_filter[@]}" "$@"

if [ "${QUORVEL_QUICK:-}" = 1 ]; then exit 0; fi

stage "Debian package"
scripts/test-package.sh

stage "Windows build under Wine"
scripts/test-windows.sh

stage "static checks"
scripts/static-checks.sh

stage "fuzzing"
scripts/fuzz.sh "${QUORVEL_FUZZ_SECONDS:-20}"

stage "test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/test-asan.sh

stage "all checks passed"
