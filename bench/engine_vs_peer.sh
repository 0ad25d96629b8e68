#!/usr/bin/env bash
# Side by side: engine-cli and baresip against the same local SIPp
# (registrar with 401, callee with 407/100/180/200 and RTP echo), inside a
# loopback-only network namespace, interleaved in shuffled order round by
# round. Prints register time, dial to ACK, resident memory idle and in a
# call, CPU over a 20 s G.711 call and wake-ups per second, each as median
# [min..max] with its goal, on file devices; then the same table with the
# same goals with PortAudio's default device (a PulseAudio null sink) on
# both sides, and the engine's call-start delay there.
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
# default device.
pulse=()
if command -v pulseaudio >/dev/null; then
  source "$here/../tests/lab/pulse_rig.sh"
  # The engine hears what it plays: the speaker's monitor is the microphone.
  pulse_rig_start "$work" "set-default-source spk.monitor" && pulse=("$work/xdg")
  pulse_pid=$PULSE_RIG_PID
fi
timeout -s KILL 1500 ip netns exec "$ns" python3 "$here/engine_vs_peer.py" "$cli" "$source_dir" "$work" "$runs" "${pulse[@]}"
