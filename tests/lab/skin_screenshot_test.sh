#!/bin/bash
# Shows the sample skinned dialog and the five windows of the default skin on
# a virtual X server and saves pictures of the screen taken there
# (skin_sample.png and default_skin_*.png in the build folder), so that the
# windows' real shapes can be looked at.
set -euo pipefail
bin="${HB_BINARY_DIR:?}/tests/test_shell"
[ -x "$bin" ] || { echo "missing $bin"; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run not installed"; exit 1; }
shots=(skin_sample.png default_skin_skin.png default_skin_login_skin.png
       default_skin_settings_skin.png default_skin_calllog_skin.png default_skin_inbound_skin.png)
for shot in "${shots[@]}"; do rm -f "$HB_BINARY_DIR/$shot"; done
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
    timeout -s KILL 120 xvfb-run -a -s "-screen 0 1024x768x24" \
    "$bin" --gtest_filter='SkinScreenshot.*:DefaultSkinScreenshot.*'
for shot in "${shots[@]}"; do
    [ -s "$HB_BINARY_DIR/$shot" ] || { echo "no screenshot $shot written"; exit 1; }
    echo "screenshot: $HB_BINARY_DIR/$shot"
done
