#!/usr/bin/env bash
# Dial requests into the engine (engine-cli), in a network namespace of the
# test's own (the dial-request port 65123 is fixed):
#   1. a datagram from this user's socket at 127.0.0.1:65001 becomes
#      WM_ENGINE_DIAL_REQUEST and is read once with GetDialRequestText;
#   2. while another user floods the dial-request port from 200 high
#      loopback ports, each of 8 numbers this user sends on the web
#      control's Unix socket becomes a dial request, and none of the flood
#      does; the engine's CPU time during the flood is printed;
#   3. with the port held by another user, the engine starts and says so.
# Needs root for the namespace and for the second user (exit 77 = skip).
if [ "$(id -u)" != 0 ] || ! command -v ip >/dev/null || ! command -v setpriv >/dev/null; then
    echo "SKIP: needs root, ip(8) and setpriv(1)"
    exit 77
fi
source "$HB_SOURCE_DIR/tests/lab/engine_lab_lib.sh"

NS="hb-dial-$$"
ip netns add "$NS" || { echo "SKIP: cannot create a network namespace"; exit 77; }
trap 'ip netns pids "$NS" 2>/dev/null | xargs -r kill -9 2>/dev/null; ip netns del "$NS" 2>/dev/null || true; lab_cleanup' EXIT
ip -n "$NS" link set lo up
# The second user: nobody, with the system's python3 (not one under root's home).
as_other() { ip netns exec "$NS" setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 "$@"; }
as_other -c "" || { echo "SKIP: cannot run python3 as a second user"; exit 77; }
chmod 755 "$WORK"
CLI_ARGS=(--user alice --password secret --proxy 127.0.0.1 --proxy-port 5060 --device-index -1)

wait_dial_port() {
    for ((i = 0; i < 100; i++)); do
        ip netns exec "$NS" ss -Hunl "sport = :65123" | grep -q 65123 && return 0
        sleep 0.1
    done
    fail "the dial-request port was not bound"
}

# 1. The UDP port, from this user's socket.
ip netns exec "$NS" "$CLI" "${CLI_ARGS[@]}" --local-port 5070 --timeout 30 \
    --do "wait WM_ENGINE_DIAL_REQUEST -1 10; dialtext; dialtext; quit" >"$WORK/dial.out" 2>"$WORK/dial.err" &
cli_pid=$!
PIDS+=("$cli_pid")
wait_dial_port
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

# 2. The Unix socket while another user floods the port (until the numbers
# are sent, at most 30 s).
sock="$WORK/dial.sock"
waits=$(printf 'wait WM_ENGINE_DIAL_REQUEST -1 40; %.0s' 1 2 3 4 5 6 7 8)
ip netns exec "$NS" "$CLI" "${CLI_ARGS[@]}" --local-port 5071 --timeout 60 --dial-request-socket "$sock" \
    --do "$waits sleep 500; dialtext; quit" >"$WORK/unix.out" 2>"$WORK/unix.err" &
cli_pid=$!
PIDS+=("$cli_pid")
wait_dial_port
cpu_ms() { awk '{print ($14 + $15) * 1000 / '"$(getconf CLK_TCK)"'}' "/proc/$1/stat"; }
as_other - "$WORK/sent" >"$WORK/flood.out" 2>&1 <<'PY' &
import os, socket, sys, time
socks = []
for port in range(65200, 65400):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", port))
    socks.append(s)
start = time.monotonic()
sent = 0
while time.monotonic() < start + 30 and not os.path.exists(sys.argv[1]):
    for s in socks:
        try:
            s.sendto(b"900111", ("127.0.0.1", 65123))
            sent += 1
        except OSError:
            pass
print("flood: %d datagrams in %.1f s" % (sent, time.monotonic() - start))
PY
flood_pid=$!
PIDS+=("$flood_pid")
sleep 1
cpu_before=$(cpu_ms "$cli_pid")
start_ms=$(($(date +%s%N) / 1000000))
ip netns exec "$NS" python3 - "$sock" "$WORK/sent" <<'PY'
import socket, sys, time
for n in range(8):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    s.sendto(b"555010%d" % n, sys.argv[1])
    s.close()
    time.sleep(0.3)
open(sys.argv[2], "w").close()
PY
wait "$flood_pid" || true
cpu_after=$(cpu_ms "$cli_pid")
end_ms=$(($(date +%s%N) / 1000000))
wait_pid "$cli_pid" 50 || fail "engine-cli failed"
cat "$WORK/flood.out"
echo "engine CPU time while flooded: $((cpu_after - cpu_before)) ms in $((end_ms - start_ms)) ms"
expect_line "$WORK/unix.out" "^event WM_ENGINE_DIAL_REQUEST " 8
expect_line "$WORK/unix.out" "^dialtext=5550107$" 1

# 3. The port held by another user: the engine says so and goes on.
as_other -c '
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 65123))
time.sleep(8)' &
holder_pid=$!
PIDS+=("$holder_pid")
wait_dial_port
ip netns exec "$NS" "$CLI" "${CLI_ARGS[@]}" --local-port 5072 --timeout 20 --do "quit" \
    >"$WORK/held.out" 2>"$WORK/held.err" || fail "engine-cli did not start with the port held"
expect_line "$WORK/held.out" "^start=0 " 1
expect_line "$WORK/held.err" "port 127.0.0.1:65123 cannot be bound" 1
echo "PASS"
