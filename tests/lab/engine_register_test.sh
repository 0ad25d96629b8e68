#!/usr/bin/env bash
# Registration against SIPp as registrar: digest answer to 401, refresh at
# 0.9 of a short grant, un-REGISTER, two accounts; then wrong credentials
# are refused and reported once, with no REGISTER storm.
source "$HB_SOURCE_DIR/tests/lab/engine_lab_lib.sh"

# Right credentials, two accounts.
proxy=$(free_udp_port)
local_port=$(free_udp_port)
sipp_bg reg -sf "$SCEN/registrar.xml" -p "$proxy"
"$CLI" --user alice --password secret --proxy 127.0.0.1 --proxy-port "$proxy" \
    --local-port "$local_port" --device-index -1 --timeout 40 \
    --do "register 1001,1002; sleep 7500; unregister; sleep 1500; quit" >"$WORK/reg.out" 2>"$WORK/reg.err" ||
    fail "engine-cli failed"
stop_pid "$SIPP_PID"
expect_line "$WORK/reg.out" "^start=0"
# Success posts nothing; any status would be a refusal.
expect_line "$WORK/reg.out" "^event WM_ENGINE_EVENT" 0
python3 "$HB_SOURCE_DIR/tests/lab/sipp_log.py" "$WORK/reg_messages.log" register 2 alice 127.0.0.1 ||
    fail "REGISTER flow"

# Wrong password: one refusal, reported once, and no storm of REGISTERs.
proxy=$(free_udp_port)
local_port=$(free_udp_port)
sipp_bg bad -sf "$SCEN/registrar.xml" -p "$proxy"
"$CLI" --user alice --password wrong --proxy 127.0.0.1 --proxy-port "$proxy" \
    --local-port "$local_port" --device-index -1 --timeout 40 \
    --do "register 1001; sleep 4000; quit" >"$WORK/bad.out" 2>"$WORK/bad.err" || fail "engine-cli failed"
stop_pid "$SIPP_PID"
expect_line "$WORK/bad.out" "^event WM_ENGINE_EVENT code=403 " 1
python3 "$HB_SOURCE_DIR/tests/lab/sipp_log.py" "$WORK/bad_messages.log" count REGISTER 2 2 ||
    fail "REGISTER count with a wrong password"
echo "PASS"
