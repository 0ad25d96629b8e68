#!/bin/bash
# Shows the sample skinned dialog on a virtual X server and saves a picture
# of the screen (skin_sample.png in the build folder) taken there, so that the
# window's real shape can be looked at.
set -euo pipefail
bin="${HB_BINARY_DIR:?}/tests/test_shell"
[ -x "$bin" ] || { echo "missing $bin"; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run not installed"; exit 1; }
rm -f "$HB_BINARY_DIR/skin_sample.png"
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
    timeout -s KILL 120 xvfb-run -a -s "-screen 0 640x480x24" \
    "$bin" --gtest_filter='SkinScreenshot.*'
[ -s "$HB_BINARY_DIR/skin_sample.png" ] || { echo "no screenshot written"; exit 1; }
echo "screenshot: $HB_BINARY_DIR/skin_sample.png"
