#!/usr/bin/env bash
# Builds the Windows preset (cross-compiled with MinGW-w64) and checks it
# under Wine:
#   1. the unit tests, with the Windows forms of the platform layer and the
#      argument round trip through a real child program;
#   2. a smoke run of quorvel.exe laid out as a release folder, with
#      recording stand-ins for rclone.exe and ssh.exe in usr\bin beside it:
#      --version, init (CR LF lines), verify, and an ad-hoc
#      run --backend rclone whose rclone calls are checked.
# Wine runs in a throwaway prefix, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows

cmake --preset windows >/dev/null
cmake --build --preset windows -j2 --target quorvel quorvel-ssh quorvel_unit

build=build/windows
work=$(mktemp -d /tmp/quorvel-windows.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# The prefix is made once here, so the runs below do not pay for it.
wineboot -i >/dev/null 2>&1 || true

fail() {
  echo "test-windows: $*" >&2
  exit 1
}
# A Linux path as Wine's Z: drive shows it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

echo "== unit tests under Wine"
# These assert the Linux forms, which differ on Windows by design: "~/x"
# joined with '/' (Windows joins with '\\'), the POSIX text of "file not
# found", '\\' as an ordinary character in a name (a separator on Windows),
# and local time through the TZ database (the Windows C runtime reads the
# system's time zone instead).
linux_forms=SshCommand.FinalizeFormHasNoBatchModeButTheSessionBounds:RsyncRemoteShell.*:ExpandHome.LeadingTildeOnly
linux_forms+=:RsyncCheck.ArgumentsCompareByChecksumWithoutChangingAnything
linux_forms+=:RsyncArgs.DryRunExcludesBandwidthAndHomeExpandedSources:RsyncBackup.RsyncThatCannotStart
linux_forms+=:SnapshotTimestamp.LocalTimeInTheNamePattern:ConfigValidate.LastComponentOfSourcePaths
wine "$build/tests/quorvel_unit.exe" --gtest_brief=1 --gtest_filter="-$linux_forms" | grep -v '^Running main()'

echo "== smoke run"
app=$work/app
mkdir -p "$app/usr/bin" "$work/data/sub"
cp "$build/quorvel.exe" "$build/quorvel-ssh.exe" "$app/"
cp "$build/tests/recording-tool.exe" "$app/usr/bin/rclone.exe"
cp "$build/tests/recording-tool.exe" "$app/usr/bin/ssh.exe"
echo hello >"$work/data/sub/file.txt"
export QUORVEL_FAKE_LOG
QUORVEL_FAKE_LOG=$(winpath "$work/calls.log")
quorvel() { wine "$app/quorvel.exe" "$@" | tr -d '\r'; }

quorvel --version | grep -q '^quorvel [0-9]' || fail "--version printed no version"

config=$work/quorvel.toml
quorvel init -c "$(winpath "$config")" >/dev/null
[ -s "$config" ] || fail "init wrote no file"
lines=$(wc -l <"$config")
crlf=$(grep -c $'\r$' "$config" || true)
[ "$lines" = "$crlf" ] || fail "init: $crlf of $lines lines end in CR LF"

cat >"$config" <<TOML
[[target]]
name = "box"
backend = "rclone"
host = "fakeremote"
dest = "backups"
sources = ['$(winpath "$work/data")']
TOML
status=0
quorvel verify -c "$(winpath "$config")" >"$work/verify.out" 2>&1 || status=$?
cat "$work/verify.out"
[ "$status" -le 1 ] || fail "verify ended with status $status"
grep -q '== box (rclone fakeremote:backups/box) ==' "$work/verify.out" || fail "verify printed no header"
grep -q '✓ rclone backend' "$work/verify.out" || fail "verify did not find rclone.exe in usr\\bin"

: >"$work/calls.log"
status=0
quorvel run --backend rclone --host fakeremote --dest backups --name box \
  --source "$(winpath "$work/data")" --exclude '*.tmp' >"$work/run.out" 2>&1 || status=$?
cat "$work/run.out"
tr -d '\r' <"$work/calls.log" >"$work/calls.txt"
cat "$work/calls.txt"
# The stand-in copies nothing and lists nothing, not even the marker it was
# asked to write: the run must notice that rather than report a snapshot (the
# end-to-end tests on Linux back up with the real rclone).
[ "$status" = 1 ] || fail "ad-hoc run ended with status $status, not 1"
grep -q -e 'rclone copied nothing' -e 'is not complete: its marker was removed during the run' "$work/run.out" ||
  fail "the run did not notice that nothing was copied"
grep -q '^rclone.exe .*<copy>' "$work/calls.txt" || fail "no rclone copy call"
grep -qF "<$(winpath "$work/data")>" "$work/calls.txt" || fail "the source did not reach rclone unchanged"
grep -q '<--exclude=\*.tmp>' "$work/calls.txt" || fail "the exclude did not reach rclone unchanged"
# CREATE_NO_WINDOW gives the child a hidden console of its own.
grep '<copy>' "$work/calls.txt" | grep -q '^rclone.exe hidden-console ' || fail "rclone copy not started with CREATE_NO_WINDOW"

# The companion passes its arguments on to the ssh.exe found on PATH and
# ends with its status.
: >"$work/calls.log"
status=0
WINEPATH=$(winpath "$app/usr/bin") QUORVEL_FAKE_STATUS=3 \
  wine "$app/quorvel-ssh.exe" -p 2222 -o StrictHostKeyChecking=accept-new me@host 'echo "a b"; exit 3' || status=$?
tr -d '\r' <"$work/calls.log" >"$work/calls.txt"
cat "$work/calls.txt"
[ "$status" = 3 ] || fail "quorvel-ssh ended with status $status, not ssh's 3"
grep -q '^ssh.exe ' "$work/calls.txt" || fail "quorvel-ssh did not start ssh.exe"
grep -qF '<-p> <2222> <-o> <StrictHostKeyChecking=accept-new> <me@host> <echo "a b"; exit 3>' "$work/calls.txt" ||
  fail "quorvel-ssh changed the arguments"

echo "test-windows: all passed"
