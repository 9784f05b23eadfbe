# The Debian package (cpack -G DEB, or scripts/package). Runtime dependencies come from the
# libraries the programs actually link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexa)
set(CPACK_PACKAGE_VENDOR "The Vexa developers")
set(CPACK_PACKAGE_CONTACT "The Vexa developers <vexa@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serves a JPEG picture of the screen over HTTP")
set(CPACK_PACKAGE_DESCRIPTION "Vexa answers http://host:port/capture with a fresh JPEG picture of the primary monitor,
scaled and stamped with the date and time on request. The desktop program vexa starts and stops
the service from a small window and a notification-area icon; vexa-server is the same service
without window or tray, with a systemd user unit.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vexa)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/vexa")
include(CPack)
