#!/usr/bin/env bash
# A dial request datagram from 127.0.0.1 becomes WM_ENGINE_DIAL_REQUEST and
# is read once with GetDialRequestText. Port 65123 is fixed, so this runs in
# a network namespace of its own.
source "$HB_SOURCE_DIR/tests/lab/engine_lab_lib.sh"

NS="hb-dial-$$"
ip netns add "$NS"
trap 'ip netns del "$NS" 2>/dev/null || true; lab_cleanup' EXIT
ip -n "$NS" link set lo up

ip netns exec "$NS" "$CLI" --user alice --password secret --proxy 127.0.0.1 --proxy-port 5060 \
    --local-port 5070 --device-index -1 --timeout 30 \
    --do "wait WM_ENGINE_DIAL_REQUEST -1 10; dialtext; dialtext; quit" >"$WORK/dial.out" 2>"$WORK/dial.err" &
cli_pid=$!
PIDS+=("$cli_pid")
for ((i = 0; i < 100; i++)); do
    ip netns exec "$NS" ss -Hunl "sport = :65123" | grep -q 65123 && break
    sleep 0.1
done
ip netns exec "$NS" python3 - <<'PY'
import socket
import time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 65001))
s.sendto(b"5551234", ("127.0.0.1", 65123))
# The dial-request socket checks that the sending socket belongs to this
# user while the datagram is handled: keep it open a moment.
time.sleep(1.5)
PY
wait_pid "$cli_pid" 20 || fail "engine-cli failed"
expect_line "$WORK/dial.out" "^event WM_ENGINE_DIAL_REQUEST " 1
expect_line "$WORK/dial.out" "^dialtext=5551234$" 1
expect_line "$WORK/dial.out" "^dialtext=$" 1
echo "PASS"
