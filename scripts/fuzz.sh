#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-16 (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a bounded time, starting
# from the seed corpus in fuzz/corpus/<target>/. Fails on the first crash,
# sanitizer report, broken property, timeout or memory blow-up; the input
# that caused it is kept under <build>/artifacts/. The targets run side by
# side, one per processor.
#
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]
#   Targets: config rclone_listing rclone_check rclone_features rsync_itemized rsync_restore_output
#   content_listing nmcli_state snapshot_name (all by default).
# The build folder is build/fuzz unless QUORVEL_FUZZ_BUILD names another.
# Inputs found during a run stay in <build>/corpus/<target>/, so a later run
# goes on from there; the seed corpus in the repository is only read.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(config rclone_listing rclone_check rclone_features rsync_itemized rsync_restore_output content_listing nmcli_state snapshot_name)
fi
build="${QUORVEL_FUZZ_BUILD:-build/fuzz}"
compiler=clang++-16

command -v "$compiler" >/dev/null || { echo "fuzz.sh: $compiler not found (scripts/install-deps.sh test installs it)" >&2; exit 1; }

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DQUORVEL_FUZZ=ON -DQUORVEL_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_targets

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  [ -d "fuzz/corpus/$t" ] || { echo "fuzz.sh: unknown target $t" >&2; exit 2; }
done

# One target: its own corpus folder and log; on a finding, the end of its log.
fuzz_one() {
  local t="$1"
  mkdir -p "$build/corpus/$t"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$build/artifacts/$t-")
  if [ -f "fuzz/dict/$t.dict" ]; then options+=(-dict="fuzz/dict/$t.dict"); fi
  if ! "$build/fuzz/fuzz_$t" "${options[@]}" "$build/corpus/$t" "fuzz/corpus/$t" >"$build/fuzz_$t.log" 2>&1; then
    tail -n 60 "$build/fuzz_$t.log" >&2
    echo "fuzz.sh: fuzz_$t failed; input kept under $build/artifacts/ (log: $build/fuzz_$t.log)" >&2
    return 1
  fi
  # One write, so that the lines of targets ending together do not mix.
  local summary
  summary="$(echo "== fuzz_$t: ${seconds} s"; grep -E '^Done [0-9]+ runs|^stat::new_units_added' "$build/fuzz_$t.log" | sed 's/^/   /')" || true
  printf '%s\n' "$summary"
}
export -f fuzz_one
export build seconds

# The targets run side by side, one per processor: each is single-threaded.
if ! printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one "$1"' _ {}; then
  echo "fuzz.sh: findings (see above)" >&2
  exit 1
fi
echo "fuzz.sh: no findings in ${#targets[@]} target(s)"
