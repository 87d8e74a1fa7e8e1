#!/usr/bin/env bash
# Installs what is needed, builds the debug preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug
ctest --preset debug --output-on-failure "$@"
