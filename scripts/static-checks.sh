#!/usr/bin/env bash
# Static checks of the project's own code, each pinned to one tool version
# because versions disagree:
#   format      clang-format-16 --dry-run --Werror over src/ tests/ bench/ fuzz/ doc/
#   cppcheck    cppcheck (Debian 12: 2.10) over src/, findings not faults listed
#               with their reason in .cppcheck-suppressions
#   clang-tidy  clang-tidy-16 over src/ with .clang-tidy, on the compile
#               commands of a debug build (g++ flags, read by clang 16);
#               files unchanged since a clean check are not checked again
#               (QUORVEL_TIDY_CACHE=off checks them all)
# Runs all three and fails when any of them finds something.
#
# Usage: scripts/static-checks.sh [format|cppcheck|tidy ...]   (all by default)
# The debug build for the compile commands is build/static-checks unless
# QUORVEL_CHECKS_BUILD names another; only the version header is built there.
set -uo pipefail
cd "$(dirname "$0")/.."

checks=("$@")
if ((${#checks[@]} == 0)); then checks=(format cppcheck tidy); fi
build="${QUORVEL_CHECKS_BUILD:-build/static-checks}"
jobs="$(nproc)"
failed=()

need() {
  command -v "$1" >/dev/null || { echo "static-checks.sh: $1 not found (scripts/install-deps.sh test installs it)" >&2; exit 1; }
}

sources() {  # the C++ files under the given folders, in a stable order
  find "$@" -type f \( -name '*.cpp' -o -name '*.hpp' \) | LC_ALL=C sort
}

check_format() {
  need clang-format-16
  echo "== clang-format-16"
  sources src tests bench fuzz doc | xargs -r clang-format-16 --dry-run --Werror
}

check_cppcheck() {
  need cppcheck
  echo "== cppcheck $(cppcheck --version | sed 's/^Cppcheck //')"
  configure || return 1
  cppcheck --quiet --enable=warning,style,performance,portability --library=posix --std=c++20 --language=c++ \
    --inline-suppr --suppress=missingIncludeSystem --suppressions-list=.cppcheck-suppressions \
    --error-exitcode=1 -j "$jobs" -I src -I "$build/generated" \
    --template='{file}:{line}: {severity} ({id}): {message}' src
}

configure() {  # once per run: picks up new source files
  [ -n "${configured:-}" ] && return 0
  configured=1
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_WERROR=ON >/dev/null &&
    cmake --build "$build" --target quorvel_version >/dev/null
}

check_tidy() {
  need clang-tidy-16
  echo "== clang-tidy-16"
  configure || return 1
  # The compile commands are g++'s: clang 16 spells the standard c++2b, and
  # libstdc++ 12 shows it std::expected only with a newer __cpp_concepts
  # (the same setting as the clang build in CMakeLists.txt). Each file gets
  # at most 10 minutes; a file that came out clean is not checked again
  # until it, a header it includes, its flags, the tool or .clang-tidy change
  # (scripts/clang-tidy-files.py says how). The Windows forms
  # (*_windows.cpp) are not in this build's compile commands: the MinGW build
  # (preset windows) compiles them with warnings as errors. toml_reader.cpp
  # is the TOML library's own implementation, compiled there and nothing else.
  sources src | grep '\.cpp$' | grep -v -e '_windows\.cpp$' -e 'src/config/toml_reader\.cpp$' |
    xargs -r python3 scripts/clang-tidy-files.py "$build" "$jobs"
}

for c in "${checks[@]}"; do
  case "$c" in
    format) check_format || failed+=(format) ;;
    cppcheck) check_cppcheck || failed+=(cppcheck) ;;
    tidy) check_tidy || failed+=(clang-tidy) ;;
    *) echo "static-checks.sh: unknown check $c" >&2; exit 2 ;;
  esac
done

if ((${#failed[@]})); then
  echo "static-checks.sh: findings from ${failed[*]}" >&2
  exit 1
fi
echo "static-checks.sh: clean"
