#!/bin/bash
# The settings dialog's recording test on a real PortAudio device: a
# PulseAudio server without sound hardware, a known tone (1000 Hz at half
# full scale, made with sox) played into the null sink "mic" whose monitor
# is the default source, and the null sink "spk" as the default sink whose
# monitor is recorded while the test plays its recording back. The test
# checks the recording's frequency and level; this script checks that the
# playback reached the speaker with the same tone.
set -euo pipefail
BIN=${HB_BINARY_DIR:?}/tests/test_dialer
DIR=$(mktemp -d /tmp/hb-settings-pulse-XXXXXX)
PA_PID= PLAY_PID= REC_PID=
cleanup() {
  for pid in $REC_PID $PLAY_PID $PA_PID; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$DIR"
}
trap cleanup EXIT

source "$(dirname "$0")/pulse_rig.sh"
pulse_rig_start "$DIR"
PA_PID=$PULSE_RIG_PID

sox -n -r 8000 -c 1 -b 16 "$DIR/tone.wav" synth 30 sine 1000 vol 0.5
paplay -d mic "$DIR/tone.wav" &
PLAY_PID=$!
setpriv --pdeathsig KILL -- parec -d spk.monitor --rate=8000 --channels=1 --format=s16le --raw > "$DIR/spk.raw" &
REC_PID=$!
# The tone plays and the speaker's monitor is recorded before the test starts.
pulse_rig_wait test -s "$DIR/spk.raw" || { echo "the speaker's monitor records nothing"; exit 1; }
pulse_rig_wait sh -c 'pactl list short sink-inputs | grep -q .' || { echo "the tone does not play"; exit 1; }

# Half full scale: RMS 0.5 x 32767 / sqrt(2).
QT_QPA_PLATFORM=offscreen HB_SOUND_LAB_TONE_HZ=1000 HB_SOUND_LAB_TONE_RMS=11585 ASAN_OPTIONS=detect_leaks=0 \
  "$BIN" --gtest_filter='SettingsRecordingLab.*'

kill "$REC_PID"; wait "$REC_PID" 2>/dev/null || true; REC_PID=
# The speaker got the tone back: its loudest second has the tone's pitch and
# a level near the tone's.
python3 - "$DIR/spk.raw" <<'PY'
import math, struct, sys
data = open(sys.argv[1], 'rb').read()
s = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 2 * 2])
best = max(range(0, max(1, len(s) - 8000), 800), key=lambda i: sum(x * x for x in s[i:i + 8000]))
w = s[best:best + 8000]
rms = math.sqrt(sum(x * x for x in w) / len(w))
hz = sum(1 for a, b in zip(w, w[1:]) if (a < 0) != (b < 0)) / 2
print('speaker: %.0f Hz, rms %.0f' % (hz, rms))
assert abs(hz - 1000) < 20, hz
assert abs(20 * math.log10(rms / 11585)) < 1.5, rms
PY
echo "settings recording test: ok"
