#!/usr/bin/env bash
# The engine against SIPp playing standard servers and phones in the legal
# forms the provider's own never used: digest with qop, opaque, a stale nonce
# and several challenges; the granted expiry in our own binding or nowhere;
# OPTIONS, INFO and a re-INVITE without SDP in a call; voice-mail NOTIFYs
# with an event id, the compact form, no waiting line and the package in
# capitals; 183 then 200 with another codec; a 503 with Retry-After; an
# INVITE of some 4.5 KB, from the proxy's port and from another port of its
# address (answered where the Via says); the peer's own telephone-event type
# (or none) in its offer or answer, and the BYE to the device that answered;
# an INVITE without an offer, answered in its ACK or not at all; a multipart
# offer with video first and audio on hold; an IPv6 offer; a required
# extension, a CANCEL matching nothing and one crossing our 200. One row of
# the table below per case.
source "$HB_SOURCE_DIR/tests/lab/engine_lab_lib.sh"

VARIANTS="$SCEN/variants"
make_mic_wav "$WORK/mic.wav"

# rtp_sink_bg PORT SECONDS OUT: records in OUT the RTP payload types that
# reach 127.0.0.1:PORT, each time the type changes.
rtp_sink_bg() {
    python3 - "$1" "$2" >"$3" 2>&1 <<'PY' &
import socket, sys, time
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", int(sys.argv[1])))
sock.settimeout(0.2)
end = time.time() + float(sys.argv[2])
seen = []
while time.time() < end:
    try:
        data = sock.recv(2048)
    except socket.timeout:
        continue
    if len(data) < 12:
        continue
    payload = data[1] & 0x7F
    if not seen or seen[-1] != payload:
        seen.append(payload)
print("payloads", " ".join(map(str, seen)))
PY
    PIDS+=("$!")
    SINK_PID=$!
}

# One case a row: name | scenario | who starts it (engine: SIPp is the
# registrar or callee; sipp: SIPp calls the engine as the proxy) | SIPp
# arguments | engine-cli script | WM_ENGINE_EVENT codes expected | REGISTERs
# SIPp must see (min max, or -).
run_case() {
    local name=$1 scenario=$2 starts=$3 sipp_args=$4 script=$5 events=$6 registers=$7
    call_ports "$name"
    local -a extra
    local wants_sink=
    [[ $sipp_args == *@SINK@* ]] && wants_sink=1
    sipp_args=${sipp_args//@SINK@/$RTP_PORT}
    [[ $sipp_args == *@OTHERPORT@* ]] && sipp_args=${sipp_args//@OTHERPORT@/$(free_udp_port)}
    read -r -a extra <<<"$sipp_args"
    # The sink takes RTP_PORT; the engine's first call uses the port two above.
    if [ -n "$wants_sink" ]; then
        rtp_sink_bg "$RTP_PORT" 14 "$WORK/$name.rtp"
        SINK_PIDS+=("$SINK_PID")
        # RTP sent before the sink listens would be lost (a digit with it).
        wait_udp_bound "127.0.0.1:$RTP_PORT" "$SINK_PID"
    fi
    if [ "$starts" = engine ]; then
        sipp_bg "$name" -sf "$VARIANTS/$scenario" -p "$PROXY_PORT" -m 1 "${extra[@]}"
        "$CLI" "${CALL_ARGS[@]}" --do "$script" >"$WORK/$name.out" 2>"$WORK/$name.err" ||
            fail "$name: engine-cli failed"
        stop_pid "$SIPP_PID"
        # SIPp plays on after a check of the engine's message failed; the
        # failure is in its error log.
        if grep -q "Failed regexp" "$WORK/${name}_errors.log" 2>/dev/null; then
            fail "$name: $(grep -m1 "Failed regexp" "$WORK/${name}_errors.log")"
        fi
    else
        cli_bg "$name" "${CALL_ARGS[@]}" --do "$script"
        local cli_pid=$CLI_PID
        wait_udp_bound "0.0.0.0:$LOCAL_PORT" "$cli_pid"
        sipp_bg "$name" "127.0.0.1:$LOCAL_PORT" -sf "$VARIANTS/$scenario" -p "$PROXY_PORT" -mp "$MEDIA_PORT" \
            -rtp_echo -m 1 "${extra[@]}"
        wait_pid "$SIPP_PID" 20 || fail "$name: SIPp scenario failed"
        wait_pid "$cli_pid" 20 || fail "$name: engine-cli failed"
    fi
    expect_events "$WORK/$name.out" "$events"
    if [ "$registers" != - ]; then
        python3 "$HB_SOURCE_DIR/tests/lab/sipp_log.py" "$WORK/${name}_messages.log" count REGISTER $registers ||
            fail "$name: REGISTER count"
    fi
    echo "ok $name"
}

SINK_PIDS=()
while IFS='|' read -r name scenario starts sipp_args script events registers; do
    [ -z "${name// /}" ] && continue
    trim() { local v=$1; v=${v#"${v%%[! ]*}"}; echo "${v%"${v##*[! ]}"}"; }
    run_case "$(trim "$name")" "$(trim "$scenario")" "$(trim "$starts")" "$(trim "$sipp_args")" \
        "$(trim "$script")" "$(trim "$events")" "$(trim "$registers")"
done <<'TABLE'
digest   | registrar_digest.xml | engine |                | register 1001; sleep 3500; unregister; sleep 1000; quit         |                        | 4 4
expiry   | registrar_expiry.xml | engine |                | register 1001; sleep 6500; quit                                 |                        | 3 5
noexpiry | registrar_expiry.xml | engine | -set bare 1    | register 1001; sleep 4000; quit                                 |                        | 1 1
reinvite | reinvite_options.xml | sipp   | -s 1001        | wait WM_ENGINE_EVENT 3000 10; answer; wait WM_ENGINE_EVENT 2005 15; quit | 3000 200 1000 2005 | -
notify   | notify_bodies.xml    | sipp   | -s eyes        | register eyes; sleep 3000; quit                                 | 2003 2004 2003         | -
retryafter | registrar_retry_after.xml | engine |         | register 1001; sleep 4500; quit                                 | 503                    | 2 2
large    | large_invite.xml     | sipp   | -s 1001        | wait WM_ENGINE_EVENT 3000 10; answer; wait WM_ENGINE_EVENT 2005 15; quit | 3000 200 1000 2005 | -
otherport | large_invite.xml    | sipp   | -s 1001 -p @OTHERPORT@ | wait WM_ENGINE_EVENT 3000 10; answer; wait WM_ENGINE_EVENT 2005 15; quit | 3000 200 1000 2005 | -
early    | early_codec.xml      | engine | -set rtpport @SINK@ | call 5551234; wait WM_ENGINE_EVENT 200 10; sleep 2500; hangup; wait WM_ENGINE_EVENT 2001 10; quit | 2 2 183 200 1000 2001 | -
dtmf100  | offer_dtmf.xml       | sipp   | -s 1001 -set rtpport @SINK@ -set te 100 -set tename telephone-event | wait WM_ENGINE_EVENT 3000 10; answer; wait WM_ENGINE_EVENT 200 5; sleep 1500; dtmf 5; wait WM_ENGINE_EVENT 2005 15; quit | 3000 200 1000 2005 | -
nodtmf   | offer_dtmf.xml       | sipp   | -s 1001 -set rtpport @SINK@ -set te 100 -set tename G726-32 | wait WM_ENGINE_EVENT 3000 10; answer; wait WM_ENGINE_EVENT 200 5; sleep 1500; dtmf 5; wait WM_ENGINE_EVENT 2005 15; quit | 3000 200 1000 2005 | -
dtmf96   | answer_dtmf_target.xml | engine | -set rtpport @SINK@ | call 5551234; wait WM_ENGINE_EVENT 200 10; sleep 1500; dtmf 5; sleep 1500; hangup; wait WM_ENGINE_EVENT 2001 10; quit | 2 2 200 1000 2001 | -
delayed  | delayed_offer.xml    | sipp   | -s 1001        | wait WM_ENGINE_EVENT 3000 10; answer; wait WM_ENGINE_EVENT 2005 15; quit | 3000 200 1000 2005 | -
noanswer | delayed_offer_noanswer.xml | sipp | -s 1001     | wait WM_ENGINE_EVENT 3000 10; answer; wait WM_ENGINE_EVENT 1000 10; sleep 1000; quit | 3000 200 1000 2001 | -
shapes   | offer_shapes.xml     | sipp   | -s 1001        | wait WM_ENGINE_EVENT 3000 10; answer; wait WM_ENGINE_EVENT 2005 15; quit | 3000 200 1000 2005 | -
ipv6     | offer_ipv6.xml       | sipp   | -s 1001        | sleep 2500; quit                                                | | -
require  | require_cancel.xml   | sipp   | -s 1001        | wait WM_ENGINE_EVENT 3000 10; answer; wait WM_ENGINE_EVENT 2005 15; quit | 3000 200 1000 2005 | -
TABLE

for pid in "${SINK_PIDS[@]}"; do
    wait_pid "$pid" 16 || true
done
# The early media ran in G.711 and the answer switched it to G.729.
expect_line "$WORK/early.rtp" "^payloads 0 18$" 1
# A digit goes out with the type the peer gave telephone-event, between
# audio, and not at all when the peer named none.
expect_line "$WORK/dtmf100.rtp" "^payloads 0 100 0$" 1
expect_line "$WORK/nodtmf.rtp" "^payloads 0$" 1
expect_line "$WORK/dtmf96.rtp" "^payloads 0 96 0$" 1
echo "PASS"
