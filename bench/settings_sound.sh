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
export XDG_RUNTIME_DIR=$DIR/xdg PULSE_SERVER=unix:$DIR/xdg/pulse/native
export XDG_CONFIG_HOME=$DIR/config XDG_DATA_HOME=$DIR/data QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR/pulse"
chmod 700 "$XDG_RUNTIME_DIR"
cat > "$DIR/rig.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$DIR/xdg/pulse/native
load-module module-null-sink sink_name=spk sink_properties=device.description=spk
set-default-sink spk
PA
pulseaudio -n -F "$DIR/rig.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit=yes >"$DIR/pulse.log" 2>&1 &
PA_PID=$!
for _ in $(seq 1 50); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
timeout -s KILL 300 "$build/bench/bench_settings_sound" "${2:-15}" 2>&1 | grep -v -e '^ALSA' -e 'jack' -e 'Jack'
