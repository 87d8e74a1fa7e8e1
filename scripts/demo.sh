#!/usr/bin/env bash
# Installs what is needed, builds a release binary and runs the main job on a
# built-in default. Contacts nothing outside this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
scratch="$PWD/scratch/demo"
rm -rf "$scratch" && mkdir -p "$scratch"
./build/release/quorvel -c "$scratch/quorvel.toml" init
cat "$scratch/quorvel.toml"
