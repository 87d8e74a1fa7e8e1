# The Debian package: `cpack -G DEB` in a build folder makes
# quorvel_{version}_{arch}.deb with quorvel, quorvel-ssh, the man page, the
# bash completion, the copyright file and the changelog, installed under /usr.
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
# Depends: what every backup needs, whatever its configuration (ssh targets
# and the companion's connection). Recommends: what common configurations
# start (rclone and ftp targets, health-check pings); apt installs these by
# default, and both are small command-line tools. Suggests: nmcli for `vpn`
# and notify-send for desktop notifications. On a server their packages would
# bring a desktop's network stack (NetworkManager, ModemManager,
# wpasupplicant, dnsmasq, ...) through their own Recommends, and quorvel skips
# a missing notify-send without a message, so only a desktop that wants them
# installs them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "rsync, openssh-client")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "rclone, curl")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "network-manager, libnotify-bin")

# The copyright file and, as the package is native (its version has no Debian
# revision), the changelog: share/doc/quorvel/{copyright,changelog.gz}, where
# Debian looks for them. They are ordinary install rules, so `cmake --install`
# puts them under PREFIX/share/doc/quorvel as well: two small files in the
# program's own doc folder, and the copyright statement belongs with the
# program wherever it is installed.
# The changelog's one entry is this version's release, signed by the
# maintainer field; its date is the configure time, or SOURCE_DATE_EPOCH
# when set (reproducible builds). gzip -9n as Debian asks: no name, no time
# stamp.
set(QUORVEL_CHANGELOG_VERSION ${PROJECT_VERSION})
set(QUORVEL_CHANGELOG_MAINTAINER ${CPACK_PACKAGE_CONTACT})
string(TIMESTAMP QUORVEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(QUORVEL_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${QUORVEL_CHANGELOG} @ONLY)
add_custom_command(
  OUTPUT ${QUORVEL_CHANGELOG}.gz
  COMMAND gzip -9nkf ${QUORVEL_CHANGELOG}
  DEPENDS ${QUORVEL_CHANGELOG}
  VERBATIM)
add_custom_target(quorvel_debian_changelog ALL DEPENDS ${QUORVEL_CHANGELOG}.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${QUORVEL_CHANGELOG}.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
