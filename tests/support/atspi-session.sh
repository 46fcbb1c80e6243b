#!/usr/bin/env bash
# Runs a command as on a desktop with a screen reader: on a virtual display (xcb), with a
# session bus of its own, the accessibility bus started on it, and Qt's accessibility
# switched on for every client (QT_LINUX_ACCESSIBILITY_ALWAYS_ON). Everything it starts
# ends with the session.
set -euo pipefail

if [ -z "${QM560_IN_ATSPI_SESSION:-}" ]; then
    exec env QM560_IN_ATSPI_SESSION=1 dbus-run-session -- "$0" "$@"
fi
# Qt looks for the accessibility bus once at start-up: start it first.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null
exec xvfb-run -a env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
