#!/usr/bin/env bash
# Runs the dialer's end-to-end sessions of tests/dialer (those that skip
# unless HB_DIALER_SESSION is set) on a virtual X server large enough for
# the whole dial pad: the real engine against SIPp on loopback and the
# default skin the build generates. Pictures of the screen go into
# $HB_DIALER_SHOTS (default: the given folder in the build folder).
#
#   dialer_xvfb.sh GTEST_FILTER SHOTS_FOLDER
set -euo pipefail
filter=${1:?gtest filter}
bin="${HB_BINARY_DIR:?}/tests/test_dialer"
[ -x "$bin" ] || { echo "missing $bin"; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run not installed"; exit 1; }
command -v sipp >/dev/null || { echo "sipp not installed"; exit 1; }
export HB_DIALER_SESSION=1
export HB_DIALER_SHOTS="${HB_DIALER_SHOTS:-$HB_BINARY_DIR/${2:?shots folder}}"
rm -rf "$HB_DIALER_SHOTS"
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
    timeout -s KILL 150 xvfb-run -a -s "-screen 0 1024x768x24" \
    "$bin" --gtest_filter="$filter" --gtest_brief=1
