#!/usr/bin/env bash
# Installs the Debian packages of the named sets (each command of the project
# asks for the sets it needs):
#
#   build   compiler, CMake, Ninja and the libraries the program is built with
#   demo    build + what the main job (scripts/demo.sh) runs: rclone
#   test    build + the test suite's tools and servers, the static checks and
#           the fuzzers (scripts/test.sh); nmcli and notify-send are faked by
#           the tests, so network-manager and libnotify-bin are not needed
#   bench   build + what bench/run.sh and bench/scale.sh run, rsnapshot and
#           gnuplot included
#   windows build + the Windows cross build and its checks under Wine
#           (scripts/test-windows.sh, scripts/windows-release.sh)
#
# Usage: scripts/install-deps.sh SET...
# Idempotent: packages already present are skipped, so a second run costs
# seconds.
set -euo pipefail

build=(
  build-essential cmake ninja-build ccache git pkg-config
  libcli11-dev libtomlplusplus-dev nlohmann-json3-dev libfmt-dev libhowardhinnant-date-dev
)
demo=(
  rclone
)
test=(
  libgtest-dev
  # the programs quorvel runs in the end-to-end tests
  openssh-client rsync rclone curl
  # real servers on loopback, and tools the fixtures use (openssl makes the FTP server's TLS certificate)
  openssh-server vsftpd openssl python3 util-linux procps iproute2
  # the man page check (groff) and the Debian package test (dpkg-deb, dpkg-shlibdeps: build-essential;
  # lintian checks the built .deb)
  groff-base lintian
  # systemd-analyze and systemd-escape check the generated timer and service units
  systemd
  # fuzzing, static analysis and the format check (scripts/fuzz.sh, scripts/static-checks.sh):
  # clang 16 with libFuzzer and the sanitizer runtimes, clang-tidy, clang-format, cppcheck
  clang-16 libclang-rt-16-dev clang-tidy-16 clang-format-16 cppcheck
)
windows=(
  # MinGW-w64 GCC 12 with posix threads, GoogleTest's sources to build with
  # it, and Wine to run the results (wine64 and the `wine` launcher the checks call)
  g++-mingw-w64-x86-64-posix googletest wine64 wine
)
bench=(
  openssh-client openssh-server rsync rclone util-linux procps iproute2
  # the reference backup tool
  rsnapshot
  # the plot of bench/scale.sh
  gnuplot-nox
)

if (($# == 0)); then
  echo "usage: scripts/install-deps.sh SET... (sets: build demo test bench windows)" >&2
  exit 2
fi

packages=("${build[@]}")
for set in "$@"; do
  case "$set" in
    build) ;;
    demo) packages+=("${demo[@]}") ;;
    test) packages+=("${test[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    *) echo "install-deps.sh: unknown set '$set' (sets: build demo test bench windows)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    case " ${missing[*]} " in *" $p "*) ;; *) missing+=("$p") ;; esac
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
