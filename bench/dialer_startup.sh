#!/usr/bin/env bash
# Runs bench/dialer_startup.py on a virtual X server.
# usage: bench/dialer_startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
env -u WAYLAND_DISPLAY timeout -s KILL 600 xvfb-run -a -s "-screen 0 1024x768x24" \
    python3 -u "$here/bench/dialer_startup.py" "$build" "${2:-7}"
