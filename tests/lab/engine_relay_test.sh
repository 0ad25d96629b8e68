#!/usr/bin/env bash
# Relay mode end to end: the engine's SIP and voice go through its relay
# socket to a relay stub on 127.0.0.2, which forwards them to SIPp; a call
# connects with voice both ways (binary header), a call whose answer names
# another media address than its early media carries voice both ways on the
# answer's route, and a registration goes through (text header).
source "$HB_SOURCE_DIR/tests/lab/engine_lab_lib.sh"

make_mic_wav "$WORK/mic.wav"

# relay_run NAME FORMAT SCENARIO "SCRIPT" [SIPP ARGS...]
relay_run() {
    local name=$1 format=$2 scenario=$3 script=$4
    shift 4
    local proxy local_port media rtp tunnel relay
    proxy=$(free_udp_port)
    local_port=$(free_udp_port)
    media=$(free_udp_port 4)
    rtp=$(free_udp_port 8)
    tunnel=$(free_udp_port 2)
    relay=$(free_udp_port)
    python3 "$HB_SOURCE_DIR/tests/lab/relay_stub.py" 127.0.0.2 "$relay" "$format" 40 >"$WORK/$name.relay.out" 2>&1 &
    PIDS+=("$!")
    wait_udp_bound "127.0.0.2:$relay"
    sipp_bg "$name" -sf "$SCEN/$scenario" -p "$proxy" -mp "$media" -rtp_echo "$@"
    local sipp_pid=$SIPP_PID
    "$CLI" --user alice --password secret --proxy 127.0.0.1 --proxy-port "$proxy" --local-port "$local_port" \
        --rtp-low "$rtp" --rtp-high $((rtp + 6)) --codec 2 --device "file:$WORK/mic.wav|$WORK/$name.spk.wav" \
        --tunnel-on --tunnel-port "$tunnel" --relay-host 127.0.0.2 --relay-port "$relay" \
        --relay-format "$format" --timeout 40 --do "$script" >"$WORK/$name.out" 2>"$WORK/$name.err" ||
        fail "$name: engine-cli failed"
    RELAY_SIPP_PID=$sipp_pid
}

relay_run call 1 callee.xml "call 5551234; wait WM_ENGINE_EVENT 200 10; sleep 2500; hangup; \
    wait WM_ENGINE_EVENT 2001 10; quit" -m 1
wait_pid "$RELAY_SIPP_PID" 10 || fail "call: SIPp scenario failed"
expect_events "$WORK/call.out" "2 2 180 200 1000 2001"
rms=$(wav_rms "$WORK/call.spk.wav")
python3 -c "import sys; sys.exit(0 if float('$rms') > 0.1 else 1)" || fail "no voice came back through the relay (RMS $rms)"

# The 183's port answers nothing; the voice must come back from the 200's.
dead=$(free_udp_port)
relay_run early 1 callee_early_moved.xml "call 5551234; wait WM_ENGINE_EVENT 200 10; sleep 2500; hangup; \
    wait WM_ENGINE_EVENT 2001 10; quit" -m 1 -set deadport "$dead"
wait_pid "$RELAY_SIPP_PID" 10 || fail "early: SIPp scenario failed"
expect_events "$WORK/early.out" "2 2 183 200 1000 2001"
rms=$(wav_rms "$WORK/early.spk.wav")
python3 -c "import sys; sys.exit(0 if float('$rms') > 0.1 else 1)" ||
    fail "early: no voice came back on the answer's route through the relay (RMS $rms)"

relay_run reg 0 registrar.xml "register 1001; sleep 1500; quit"
stop_pid "$RELAY_SIPP_PID"
expect_events "$WORK/reg.out" ""
grep -q "^SIP/2.0 200 OK" "$WORK/reg_messages.log" || fail "registration through the relay"
echo "PASS"
