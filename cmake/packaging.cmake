# cpack -G DEB in the build directory: one Debian package with both programs and the files of
# data/. The libraries it needs are found by dpkg-shlibdeps; the CJK font for the captions,
# the platform plugins of Qt (only recommended by libqt6gui6) and Qt's own translations (its
# buttons and menus in Chinese) are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qm560-tool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "service tool for the QM560 temperature and humidity controller")
# Debian wants the lines of the long description within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Reads and configures the QM560 intelligent temperature and humidity
controller over a serial line with MODBUS RTU: polls its registers once or
cyclically, writes its parameters one at a time, reads and changes its station
address, and shows every request and reply as hexadecimal bytes. A monitor
beside the window logs the traffic, draws the trend and keeps a CSV log. The
window's captions are Simplified Chinese, or English on an English system or
with --lang en.

A commissioning window scans the line for controllers, applies verified
parameter sets, calibrates the corrections and keeps the line's statistics.
Remote lines are reached through serial device servers (raw TCP, RFC 2217) and
MODBUS TCP gateways.

Includes qm560-cli, the same operations from the command line for scripts
(with timeouts, retries, read-back and JSON output), and qm560-sim, a simulator
of the controller on a pseudo-terminal or a loopback TCP port.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM560_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://${QM560_PRODUCT_HOST}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils") # opens the product page in a browser
include(CPack)
