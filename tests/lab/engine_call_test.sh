#!/usr/bin/env bash
# Outgoing calls through SIPp as proxy and callee: 407 with credentials,
# 100, 180 (ring-back), 200 with SDP, ACK, voice both ways through the real
# voice engine against SIPp's RTP echo, DTMF, BYE from us and from the peer;
# CANCEL before the answer; 486 and 404 reported as their status.
source "$HB_SOURCE_DIR/tests/lab/engine_lab_lib.sh"

make_mic_wav "$WORK/mic.wav"

# run_call NAME SCENARIO "SCRIPT" [SIPP ARGS...]: one call against SIPp.
run_call() {
    local name=$1 scenario=$2 script=$3
    shift 3
    call_ports "$name"
    sipp_bg "$name" -sf "$SCEN/$scenario" -p "$PROXY_PORT" -mp "$MEDIA_PORT" -rtp_echo -m 1 "$@"
    local sipp_pid=$SIPP_PID
    "$CLI" "${CALL_ARGS[@]}" --do "$script" >"$WORK/$name.out" 2>"$WORK/$name.err" || fail "$name: engine-cli failed"
    wait_pid "$sipp_pid" 10 || fail "$name: SIPp scenario failed"
}

run_call ours callee.xml "call 5551234; wait WM_ENGINE_EVENT 200 10; dtmf 5; dtmf #; sleep 2500; hangup; \
    wait WM_ENGINE_EVENT 2001 10; quit"
expect_events "$WORK/ours.out" "2 2 180 200 1000 2001"
python3 "$HB_SOURCE_DIR/tests/lab/sipp_log.py" "$WORK/ours_messages.log" invite 5551234 127.0.0.1 "$PROXY_PORT" alice ||
    fail "INVITE checks"
rms=$(wav_rms "$WORK/ours.spk.wav")
python3 -c "import sys; sys.exit(0 if float('$rms') > 0.1 else 1)" || fail "no echoed voice came back (RMS $rms)"

run_call peer callee.xml "call 5551234; wait WM_ENGINE_EVENT 200 10; wait WM_ENGINE_EVENT 2005 10; quit" \
    -set peer_bye 1
expect_events "$WORK/peer.out" "2 2 180 200 1000 2005"

run_call cancel callee_cancel.xml "call 5551234; wait WM_ENGINE_EVENT 180 10; hangup; \
    wait WM_ENGINE_EVENT 487 10; sleep 3500; quit"
expect_events "$WORK/cancel.out" "2 2 180 2000 487"

run_call busy callee_refuse.xml "call 5551234; wait WM_ENGINE_EVENT 486 10; quit"
expect_events "$WORK/busy.out" "2 2 486"
sed 's/SIP\/2.0 486 Busy Here/SIP\/2.0 404 Not Found/' "$SCEN/callee_refuse.xml" >"$WORK/callee_404.xml"
SCEN=$WORK run_call notfound callee_404.xml "call 5551234; wait WM_ENGINE_EVENT 404 10; quit"
expect_events "$WORK/notfound.out" "2 2 404"
echo "PASS"
