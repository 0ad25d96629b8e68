#!/usr/bin/env bash
# Side by side: engine-cli and baresip against the same local SIPp
# (registrar with 401, callee with 407/100/180/200 and RTP echo), inside a
# loopback-only network namespace, interleaved in shuffled order round by
# round. Prints register time, dial to ACK, resident memory idle and in a
# call, CPU over a 20 s G.711 call and wake-ups per second, each as median
# [min..max] with its goal; then the engine on a real PortAudio device (a
# PulseAudio null sink): start to REGISTER 200 and the call-start delay.
#
# usage: bench/engine_vs_peer.sh [BUILD_DIR] [ROUNDS, at least 7]   (as root)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${1:-$source_dir/build}
runs=${2:-7}
((runs >= 7)) || runs=7
cli="$build/tests/tools/engine-cli"
[ -x "$cli" ] || { echo "no engine-cli in $build (build first)" >&2; exit 1; }
command -v baresip >/dev/null || { echo "baresip is not installed (scripts/install-deps)" >&2; exit 1; }
work=$(mktemp -d /tmp/hb-bench.XXXXXX)
ns="hb-bench-$$"
pulse_pid=
cleanup() {
  if [ -n "$pulse_pid" ]; then kill "$pulse_pid" 2>/dev/null || true; wait "$pulse_pid" 2>/dev/null || true; fi
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$ns"
ip -n "$ns" link set lo up

# A PulseAudio server without sound hardware, reached through ALSA's
# default device (see tests/lab/voice_pulse_test.sh).
pulse=()
if command -v pulseaudio >/dev/null; then
  export XDG_RUNTIME_DIR=$work/xdg PULSE_SERVER=unix:$work/xdg/pulse/native
  mkdir -p "$XDG_RUNTIME_DIR/pulse"
  chmod 700 "$XDG_RUNTIME_DIR"
  cat >"$work/rig.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/xdg/pulse/native
load-module module-null-sink sink_name=spk sink_properties=device.description=spk
set-default-sink spk
set-default-source spk.monitor
load-module module-always-sink
PA
  pulseaudio -n -F "$work/rig.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit=yes >"$work/pulse.log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 1 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 && pulse=("$work/xdg")
fi
timeout -s KILL 1500 ip netns exec "$ns" python3 "$here/engine_vs_peer.py" "$cli" "$source_dir" "$work" "$runs" "${pulse[@]}"
