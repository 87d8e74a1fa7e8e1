#!/usr/bin/env bash
# Builds the Debian package from the release build, checks its files and
# dependencies, runs lintian on it, installs it into a scratch folder
# (dpkg-deb -x, no root needed) and runs the installed program: `quorvel
# --version` and a real backup, list and check of a local folder through
# rclone. Also checks that `cmake --install` puts the same files in place.
#
# Usage: scripts/test-package.sh     (QUORVEL_PACKAGE_BUILD: the build folder,
# default build/release, the release preset's; reused when present)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${QUORVEL_PACKAGE_BUILD:-build/release}"
work="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_has() {  # TEXT NEEDLE WHAT
  case "$1" in *"$2"*) ;; *) fail "$3: '$2' missing in: $1" ;; esac
}
expect_lacks() {  # TEXT NEEDLE WHAT
  case "$1" in *"$2"*) fail "$3: '$2' should not be in: $1" ;; esac
}

if [ "$build" = build/release ]; then
  cmake --preset release >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
fi
cmake --build "$build"

# --- the package -------------------------------------------------------------
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B package >/dev/null)
debs=("$build"/package/quorvel_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one .deb in $build/package" >&2; exit 1; }
deb="${debs[0]}"
echo "package: $deb"

files="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for f in ./usr/bin/quorvel ./usr/bin/quorvel-ssh ./usr/share/man/man1/quorvel.1.gz \
         ./usr/share/bash-completion/completions/quorvel ./usr/share/doc/quorvel/copyright \
         ./usr/share/doc/quorvel/changelog.gz; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done

depends="$(dpkg-deb -f "$deb" Depends)"
recommends="$(dpkg-deb -f "$deb" Recommends)"
suggests="$(dpkg-deb -f "$deb" Suggests)"
echo "Depends: $depends"
echo "Recommends: $recommends"
echo "Suggests: $suggests"
for p in rsync openssh-client libc6; do expect_has "$depends" "$p" "Depends"; done
for p in rclone curl; do expect_has "$recommends" "$p" "Recommends"; done
# apt installs Recommends by default: network-manager would bring a desktop's
# network stack onto a server, so it and libnotify-bin are only suggested.
for p in network-manager libnotify-bin; do
  expect_lacks "$depends" "$p" "Depends"
  expect_lacks "$recommends" "$p" "Recommends"
  expect_has "$suggests" "$p" "Suggests"
done
# Every shared library the two programs load must come from a package the
# package depends on (Release builds link the C++ runtime in, so this is
# the C library alone there).
needed="$(objdump -p "$build/quorvel" "$build/quorvel-ssh" | awk '/NEEDED/ {print $2}' | sort -u)"
echo "shared libraries: $(echo $needed)"
for lib in $needed; do
  owners="$(dpkg -S "*/$lib" 2>/dev/null | cut -d: -f1 | tr ',' '\n' | sed 's/^ *//' | sort -u)"
  found=""
  for owner in $owners; do
    if grep -qE "(^|, )$owner( |,|$)" <<<"$depends"; then found="$owner"; fi
  done
  [ -n "$found" ] || fail "$lib (from: $(echo $owners)) is not covered by Depends: $depends"
done

# --- lintian ------------------------------------------------------------------
# An error tag (E:) fails the test. Warnings are printed for whoever reads
# the log but do not fail it: they are matters of Debian archive policy rather
# than faults that break an installation (today the one warning is that
# quorvel-ssh, the companion only ssh starts, has no manual page of its own).
# --fail-on none: lintian's own exit status then means only that lintian
# itself could not run.
started=$(date +%s%N)
lintian_status=0
lintian_out="$(lintian --fail-on none "$deb" 2>&1)" || lintian_status=$?
echo "lintian: $(( ($(date +%s%N) - started) / 1000000 )) ms"
[ -z "$lintian_out" ] || echo "$lintian_out"
[ "$lintian_status" -eq 0 ] || fail "lintian could not check the package (exit $lintian_status)"
# The default maintainer field, "Quorvel maintainers <quorvel@localhost>", is
# a placeholder: the project has no public address yet, and a made-up address
# would be worse than one that plainly is not one. lintian rightly calls its
# host bogus, in the Maintainer field and in the changelog entry the same
# field signs. Those two tags, for that address only, are shown but do not
# fail the test; a build given a real maintainer (-DCPACK_PACKAGE_CONTACT=...)
# gets no such exception, nor does any other error.
placeholder='quorvel@localhost'
lintian_errors="$(grep '^E: ' <<<"$lintian_out" |
  grep -vxF "E: quorvel: bogus-mail-host Maintainer $placeholder" |
  grep -vE "^E: quorvel: bogus-mail-host-in-debian-changelog $placeholder \(" || true)"
[ -z "$lintian_errors" ] || fail "lintian reports errors: $(tr '\n' ';' <<<"$lintian_errors")"

# --- installed into a scratch root -------------------------------------------
root="$work/root"
dpkg-deb -x "$deb" "$root"
version="$("$root/usr/bin/quorvel" --version)"
echo "installed: $version"
[[ "$version" == "quorvel $(awk '/^project\(quorvel VERSION/ {print $3}' CMakeLists.txt) ("* ]] ||
  fail "unexpected --version: $version"

zcat "$root/usr/share/man/man1/quorvel.1.gz" >"$work/quorvel.1"
warnings="$(groff -man -Tutf8 -ww -z "$work/quorvel.1" 2>&1)"
[ -z "$warnings" ] || fail "the installed man page renders with warnings: $warnings"
# shellcheck disable=SC2016
reply="$(bash -c 'source "$1"; COMP_WORDS=(quorvel ru); COMP_CWORD=1; _quorvel; echo "${COMPREPLY[*]}"' _ \
  "$root/usr/share/bash-completion/completions/quorvel")"
[ "$reply" = run ] || fail "the installed completion completes 'ru' to '$reply'"

# A real backup with the installed program: a local folder through rclone.
mkdir -p "$work/src/docs/sub" "$work/home"
printf 'first file\n' >"$work/src/docs/a.txt"
printf 'second file\n' >"$work/src/docs/sub/b.txt"
cat >"$work/quorvel.toml" <<TOML
notify = false

[[target]]
name = "local"
backend = "rclone"
host = ""
dest = "$work/backups"
sources = ["$work/src/docs"]
TOML
: >"$work/rclone.conf"
installed() {
  env -u QUORVEL_PASSWORD -u QUORVEL_CRYPT_PASSWORD HOME="$work/home" RCLONE_CONFIG="$work/rclone.conf" \
    "$root/usr/bin/quorvel" -c "$work/quorvel.toml" "$@"
}
installed run || fail "the installed quorvel's run failed"
installed list -t local >"$work/list.txt" || fail "the installed quorvel's list failed"
installed check -t local || fail "the installed quorvel's check failed"
snapshots=("$work"/backups/local/20*)
if [ "${#snapshots[@]}" -ne 1 ] || [ ! -d "${snapshots[0]}" ]; then
  fail "expected one snapshot under $work/backups/local"
else
  diff -r "$work/src/docs" "${snapshots[0]}/docs" || fail "the snapshot differs from the source"
  grep -qF "$(basename "${snapshots[0]}")" "$work/list.txt" || fail "list does not show the snapshot"
fi

# --- cmake --install puts the same files in place ----------------------------
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/quorvel bin/quorvel-ssh share/man/man1/quorvel.1.gz share/bash-completion/completions/quorvel \
         share/doc/quorvel/copyright share/doc/quorvel/changelog.gz; do
  [ -f "$work/prefix/$f" ] || fail "cmake --install did not install $f"
done

if ((failures)); then
  echo "package test: $failures failure(s)" >&2
  exit 1
fi
echo "package test passed"
