#!/usr/bin/env bash
# Installs what building, running and testing the tool need (Debian 12, as root).
# Only what is missing is installed.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev
    qt6-l10n-tools qt6-tools-dev  # lupdate, lrelease and their CMake functions
    qt6-translations-l10n  # Qt's own texts (buttons, context menus) in Chinese
    fonts-wqy-microhei  # Simplified Chinese glyphs for every caption
    mbpoll libmodbus-dev  # independent MODBUS stacks the tests check against
    socat python3-pymodbus python3-serial-asyncio  # pymodbus's RTU server on a pty pair, a third stack
    ser2net  # a serial device server (raw TCP, RFC 2217) in front of the simulator in the tests
    xvfb xauth  # xvfb-run: the demo on a machine without a display
    librsvg2-bin  # rsvg-convert: the icon's PNGs from its SVG
    desktop-file-utils appstream groff-base  # validators of the menu entry, metainfo, man pages
    dpkg-dev file  # cpack -G DEB: dpkg-shlibdeps finds the package's dependencies
    lintian  # checks the package as Debian does
    poppler-utils  # pdftotext: the tests read the text of the records' PDFs
    dbus-daemon dbus-bin at-spi2-core  # an accessibility bus for the window's accessibility test
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
