#!/bin/bash
# The voice engine on a real PortAudio device: a PulseAudio server without
# sound hardware (a null sink "mic" playing a sine, whose monitor is the
# default source; a null sink "spk" as the default sink), reached through
# ALSA's default device. Runs the PortAudioDevice test against it.
#
# A null sink renders in blocks as long as the shortest latency any of its
# readers asks for, 2 s when nobody asks; ALSA's pulse plug-in asks none.
# A low-latency recorder on "mic.monitor" keeps the microphone flowing in
# 10 ms blocks; without it the first audio reaches PortAudio 0-2 s late,
# after the test stopped listening.
set -euo pipefail
BIN=${HB_BINARY_DIR:?}/tests/test_mediaengine
DIR=$(mktemp -d /tmp/hb-voice-pulse-XXXXXX)
PA_PID=
KEEP_PID=
cleanup() {
  if [ -n "$KEEP_PID" ]; then kill "$KEEP_PID" 2>/dev/null || true; wait "$KEEP_PID" 2>/dev/null || true; fi
  if [ -n "$PA_PID" ]; then kill "$PA_PID" 2>/dev/null || true; wait "$PA_PID" 2>/dev/null || true; fi
  rm -rf "$DIR"
}
trap cleanup EXIT

source "$(dirname "$0")/pulse_rig.sh"
pulse_rig_start "$DIR" "load-module module-sine sink=mic frequency=440"
PA_PID=$PULSE_RIG_PID
setpriv --pdeathsig KILL -- parecord --latency-msec=10 -d mic.monitor --raw --format=s16le --rate=8000 --channels=1 >"$DIR/mic.raw" &
KEEP_PID=$!
pulse_rig_wait test -s "$DIR/mic.raw" || { echo "the PulseAudio microphone carries no audio"; exit 1; }

# ALSA's plug-ins, loaded and unloaded by PortAudio, keep a few blocks that
# the leak checker cannot attribute; leaks are checked by the other runs.
HB_PULSE_LAB=1 ASAN_OPTIONS=detect_leaks=0 "$BIN" --gtest_filter='PortAudioDevice.*'
