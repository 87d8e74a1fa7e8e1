#!/usr/bin/env bash
# Builds the AddressSanitizer + UndefinedBehaviorSanitizer preset and runs the
# whole test suite under it. The end-to-end tests start the sanitized quorvel
# and quorvel-ssh binaries as children; they inherit the options below, so a
# finding there ends the child with a report on its stderr and a non-zero
# status, which fails the test that ran it.
#
# Usage: scripts/test-asan.sh [ctest arguments...]
# The build folder is the preset's (build/asan) unless QUORVEL_ASAN_BUILD names another.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${QUORVEL_ASAN_BUILD:-build/asan}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-}"

cmake --preset asan -B "$build" >/dev/null
cmake --build "$build"
# The tests are isolated from each other (each its own folders, servers on
# free ports, accounts made once under a lock): one at a time per processor.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
