# The Debian package: `cpack -G DEB` in a build folder makes
# quorvel_{version}_{arch}.deb with quorvel, quorvel-ssh, the man page and the
# bash completion, installed under /usr.
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "Quorvel maintainers <quorvel@localhost>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "snapshot backup over SSH/rsync and rclone")
# The long description, in lines of less than 80 characters as Debian asks.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Backs up folders of this machine as timestamped snapshots: over SSH\n"
       "with rsync (unchanged files hard-linked against the previous snapshot),\n"
       "or to any rclone destination, optionally encrypted at rest. One TOML\n"
       "file describes the targets.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the two programs really load (libc only when the C++
# runtime is linked in, as in Release builds) come from dpkg-shlibdeps; the
# tools they start come from here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "rsync, openssh-client")
# rclone and ftp targets, health-check pings, VPN connections, desktop notifications.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "rclone, curl, network-manager, libnotify-bin")

include(CPack)
