#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quorvel
# needs. Idempotent: packages already present are skipped, so a second run
# costs seconds.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache git pkg-config
  libcli11-dev libtomlplusplus-dev nlohmann-json3-dev libfmt-dev libhowardhinnant-date-dev libgtest-dev
  # run time
  openssh-client rsync rclone curl network-manager libnotify-bin
  # tests: real servers on loopback, and tools the fixtures use
  openssh-server vsftpd python3 util-linux procps iproute2
  systemd  # systemd-analyze and systemd-escape check the generated timer and service units
  # benchmarks (bench/run.sh): the reference backup tool
  rsnapshot
  # fuzzing, static analysis and the format check (scripts/fuzz.sh, scripts/static-checks.sh):
  # clang 16 with libFuzzer and the sanitizer runtimes, clang-tidy, clang-format, cppcheck
  clang-16 libclang-rt-16-dev clang-tidy-16 clang-format-16 cppcheck
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
