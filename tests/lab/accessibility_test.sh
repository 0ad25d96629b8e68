#!/usr/bin/env bash
# The main window as a screen reader finds it: the dialer's window with the
# default skin on a virtual X server, inside a private D-Bus session with
# its accessibility bus (at-spi2-core), and its tree read over AT-SPI by
# tests/lab/atspi_tree.py (tests/dialer/main/accessibility_tree_test.cpp
# checks the names and focus states it reads).
set -euo pipefail
bin="${HB_BINARY_DIR:?}/tests/test_dialer"
[ -x "$bin" ] || { echo "missing $bin"; exit 1; }
for tool in xvfb-run dbus-run-session /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "$tool not installed"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "at-spi2-core not installed"; exit 77; }
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    { echo "gir1.2-atspi-2.0 not installed"; exit 77; }
export HB_ATSPI_TREE="${HB_SOURCE_DIR:?}/tests/lab/atspi_tree.py"
# The accessibility bus comes up when asked for (its D-Bus service file);
# Qt serves its tree on it without a screen reader running.
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    NO_AT_BRIDGE=0 timeout -s KILL 150 xvfb-run -a -s "-screen 0 1024x768x24" \
    dbus-run-session -- "$bin" --gtest_filter='AccessibilityTree.*' --gtest_brief=1
