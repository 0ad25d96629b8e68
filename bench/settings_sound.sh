#!/usr/bin/env bash
# Runs bench_settings_sound on a private PulseAudio server whose default
# sink is a null sink (no sound hardware), offscreen, in a private home.
# usage: bench/settings_sound.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
DIR=$(mktemp -d /tmp/hb-bench-sound-XXXXXX)
PA_PID=
cleanup() {
  if [ -n "$PA_PID" ]; then kill "$PA_PID" 2>/dev/null || true; wait "$PA_PID" 2>/dev/null || true; fi
  rm -rf "$DIR"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$DIR/config XDG_DATA_HOME=$DIR/data QT_QPA_PLATFORM=offscreen
source "$here/tests/lab/pulse_rig.sh"
pulse_rig_start "$DIR"
PA_PID=$PULSE_RIG_PID
"$build/platform/hb-regsvr" "$build/webcontrol/libzemo.so"
timeout -s KILL 300 "$build/bench/bench_settings_sound" "${2:-15}" 2>&1 | grep -v -e '^ALSA' -e 'jack' -e 'Jack'
