#!/usr/bin/env bash
# Builds the Windows preset and lays out its release: the folder
# build/windows/quorvel-VERSION-windows-x86_64/ with quorvel.exe,
# quorvel-ssh.exe, README.md and an empty usr\bin for rsync, and a zip of it
# beside the folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows

cmake --preset windows >/dev/null
cmake --build --preset windows -j2 --target quorvel quorvel-ssh

version=$(sed -n 's/^project(quorvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=quorvel-$version-windows-x86_64
out=build/windows/$name
rm -rf "$out" "$out.zip"
mkdir -p "$out/usr/bin"
cp build/windows/quorvel.exe build/windows/quorvel-ssh.exe README.md "$out/"
printf 'Put rsync.exe and its DLLs here: quorvel looks for its tools in this folder first.\r\n' \
  >"$out/usr/bin/README.txt"
(cd build/windows && cmake -E tar cf "$name.zip" --format=zip "$name")
echo "$out"
echo "$out.zip"
