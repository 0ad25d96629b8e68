#!/usr/bin/env bash
# Incoming requests through SIPp sending from the proxy's address and port:
# ringing with the caller's number and name, answer (voice through the real
# engine), reject with 486, CANCEL while ringing (487 then 200), 488 when no
# codec fits; NOTIFY for voice mail on and off and for a content download.
source "$HB_SOURCE_DIR/tests/lab/engine_lab_lib.sh"

make_mic_wav "$WORK/mic.wav"

# run_incoming NAME SCENARIO "SCRIPT" [SIPP ARGS...]: the engine first, then
# SIPp as the proxy calling it.
run_incoming() {
    local name=$1 scenario=$2 script=$3
    shift 3
    call_ports "$name"
    cli_bg "$name" "${CALL_ARGS[@]}" --do "$script"
    local cli_pid=$CLI_PID
    wait_udp_bound "0.0.0.0:$LOCAL_PORT" "$cli_pid"
    sipp_bg "$name" "127.0.0.1:$LOCAL_PORT" -sf "$SCEN/$scenario" -p "$PROXY_PORT" -mp "$MEDIA_PORT" -rtp_echo \
        -m 1 -s 1001 "$@"
    wait_pid "$SIPP_PID" 20 || fail "$name: SIPp scenario failed"
    wait_pid "$cli_pid" 20 || fail "$name: engine-cli failed"
}

run_incoming answer caller.xml "wait WM_ENGINE_EVENT 3000 10; callerinfo; answer; \
    wait WM_ENGINE_EVENT 1000 10; wait WM_ENGINE_EVENT 2005 5; quit" -set payloads "8 0 18"
expect_events "$WORK/answer.out" "3000 200 1000 2005"
expect_line "$WORK/answer.out" '^callerinfo number=5551000 name="Alice Caller" callid=[^ ]+ called=1001$' 1
python3 "$HB_SOURCE_DIR/tests/lab/sipp_log.py" "$WORK/answer_messages.log" response 200 contact '^<sip:1001@127\.0\.0\.1:' ||
    fail "200 OK to the INVITE"
grep -q "m=audio [0-9]* RTP/AVP 0 18 4 8 101" "$WORK/answer_messages.log" || fail "our SDP answer"

run_incoming reject caller.xml "wait WM_ENGINE_EVENT 3000 10; reject; wait WM_ENGINE_EVENT 2001 5; sleep 500; quit" \
    -set payloads "0"
expect_events "$WORK/reject.out" "3000 2001"

run_incoming cancel caller_cancel.xml "wait WM_ENGINE_EVENT 3000 10; wait WM_ENGINE_EVENT 2002 10; \
    wait WM_ENGINE_EVENT 2005 5; quit"
expect_events "$WORK/cancel.out" "3000 2002 2005"

run_incoming nocodec caller.xml "sleep 2500; quit" -set payloads "8"
expect_events "$WORK/nocodec.out" ""
python3 "$HB_SOURCE_DIR/tests/lab/sipp_log.py" "$WORK/nocodec_messages.log" response 488 || fail "488"

run_incoming notify notify.xml "register 1001; wait WM_ENGINE_EVENT 2003 10; wait WM_ENGINE_EVENT 2004 10; \
    wait WM_ENGINE_CONTENT_NOTIFY -1 10; contenttext; contenttext; quit"
expect_events "$WORK/notify.out" "2003 2004"
expect_line "$WORK/notify.out" "^event WM_ENGINE_CONTENT_NOTIFY code=1 " 1
expect_line "$WORK/notify.out" "^contenttext=TXN-4711" 1
expect_line "$WORK/notify.out" "^contenttext=$" 1
echo "PASS"
