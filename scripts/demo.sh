#!/usr/bin/env bash
# Installs what is needed, builds a release binary and runs the main job on a
# built-in default: a real backup of the project's sample files to a local
# folder through rclone (no server, no account, nothing outside this machine),
# then lists the snapshots and checks the newest one against the sources.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo
cmake --preset release >/dev/null
cmake --build --preset release
mkdir -p scratch
cp examples/demo.toml scratch/demo.toml
# An empty rclone configuration: the demo needs none, and this keeps rclone quiet about it.
export RCLONE_CONFIG="$PWD/scratch/rclone.conf"
touch "$RCLONE_CONFIG"
./build/release/quorvel -c scratch/demo.toml run
./build/release/quorvel -c scratch/demo.toml list --target demo
./build/release/quorvel -c scratch/demo.toml check --target demo
