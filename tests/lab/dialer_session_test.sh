#!/usr/bin/env bash
# The dialer's end-to-end session (tests/dialer/dialer_session_test.cpp) on a
# virtual X server: the real engine against SIPp on loopback, the "null:"
# sound device, the default skin the build generates, a picture of the screen
# at each state saved into $HB_DIALER_SHOTS (default: dialer-session/ in the
# build folder). The screen is large enough for the whole dial pad.
set -euo pipefail
bin="${HB_BINARY_DIR:?}/tests/test_dialer"
[ -x "$bin" ] || { echo "missing $bin"; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run not installed"; exit 1; }
command -v sipp >/dev/null || { echo "sipp not installed"; exit 1; }
export HB_DIALER_SESSION=1
export HB_DIALER_SHOTS="${HB_DIALER_SHOTS:-$HB_BINARY_DIR/dialer-session}"
rm -rf "$HB_DIALER_SHOTS"
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
    timeout -s KILL 150 xvfb-run -a -s "-screen 0 1024x768x24" \
    "$bin" --gtest_filter='DialerSession.*' --gtest_brief=1
