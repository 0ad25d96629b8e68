# A PulseAudio server without sound hardware, reached through ALSA's default
# device (sourced by the lab tests and benchmarks that need a real sound
# device, not a test itself). Two null sinks: "spk", the default sink, and
# "mic", whose monitor is the default source "micsrc", so that what is
# played into "mic" is what a program records.
#
# pulse_rig_start DIR [MODULE_LINES]: exports XDG_RUNTIME_DIR and
# PULSE_SERVER under DIR, adds MODULE_LINES to the server's script, starts
# the server and waits until it answers; its PID is left in PULSE_RIG_PID
# for the caller's cleanup. Fails when it does not answer.
#
# pulse_rig_wait COMMAND...: until COMMAND succeeds (a stream shows, a
# recording has data). The bound, 30 s, only guards against a hang.
pulse_rig_wait() {
  local i
  for ((i = 0; i < 300; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

pulse_rig_start() {
  local dir=$1 extra=${2:-}
  export XDG_RUNTIME_DIR=$dir/xdg PULSE_SERVER=unix:$dir/xdg/pulse/native
  mkdir -p "$XDG_RUNTIME_DIR/pulse"
  chmod 700 "$XDG_RUNTIME_DIR"
  cat >"$dir/rig.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/xdg/pulse/native
load-module module-null-sink sink_name=spk sink_properties=device.description=spk
load-module module-null-sink sink_name=mic sink_properties=device.description=mic
set-default-sink spk
load-module module-always-sink
load-module module-remap-source master=mic.monitor source_name=micsrc source_properties=device.description=micsrc
set-default-source micsrc
$extra
PA
  # Killed with the script that started it, even when that script is
  # killed before its clean-up runs (a test time-out).
  setpriv --pdeathsig KILL -- pulseaudio -n -F "$dir/rig.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit=yes >"$dir/pulse.log" 2>&1 &
  PULSE_RIG_PID=$!
  pulse_rig_wait pactl info >/dev/null 2>&1
}
