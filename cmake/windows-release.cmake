# Windows builds have no Debian package; the release is a folder (and a zip
# of it) made by scripts/windows-release.sh.
