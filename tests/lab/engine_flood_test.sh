#!/usr/bin/env bash
# Floods at the engine's SIP port, in a network namespace of the test's own:
# a stranger's 4 KB datagrams at some 5,000 a second for 10 s, then 1,000
# INVITEs a second for 5 s from the proxy's own address and port. The
# engine's resident memory must stay near where it started, no INVITE of the
# flood may ring once the backlog is gone, and a call placed afterwards
# through SIPp must connect. Needs root for the namespace (exit 77 = skip).
set -euo pipefail

if [ -z "${HB_FLOOD_IN_NETNS:-}" ]; then
    if [ "$(id -u)" != 0 ] || ! command -v ip >/dev/null; then
        echo "SKIP: needs root and ip(8) for a network namespace"
        exit 77
    fi
    ns="hb-flood-$$"
    ip netns add "$ns" || { echo "SKIP: cannot create a network namespace"; exit 77; }
    rc=0
    ip netns exec "$ns" env HB_FLOOD_IN_NETNS=1 timeout -s KILL 180 bash "$0" || rc=$?
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
    ip netns del "$ns"
    exit "$rc"
fi

ip link set lo up
source "$HB_SOURCE_DIR/tests/lab/engine_lab_lib.sh"

make_mic_wav "$WORK/mic.wav"
call_ports flood
DIAL_SOCKET="$WORK/dial.sock"

# Resident memory of a process in kB.
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# flood.py WHO RATE SECONDS SIZE: sends to the engine's SIP port at RATE
# datagrams a second; "stranger" sends SIZE-byte junk from 127.0.0.2,
# "proxy" sends INVITEs (each its own Call-ID) from the proxy's address and
# port.
cat >"$WORK/flood.py" <<'PY'
import socket, sys, time
who, rate, seconds, size, target, proxy_port = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), \
    int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.2", 0) if who == "stranger" else ("127.0.0.1", proxy_port))
junk = b"J" * size
def invite(n):
    body = ("v=0\r\no=flood %d 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio 40000 RTP/AVP 0\r\n" % n)
    return ("INVITE sip:1001@127.0.0.1:%d SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-flood-%d\r\n"
            "From: <sip:5550000@127.0.0.1>;tag=flood%d\r\nTo: <sip:1001@127.0.0.1>\r\n"
            "Call-ID: flood-%d@127.0.0.1\r\nCSeq: 1 INVITE\r\n"
            "Contact: <sip:5550000@127.0.0.1:%d>\r\nMax-Forwards: 70\r\n"
            "Content-Type: application/sdp\r\nContent-Length: %d\r\n\r\n%s"
            % (target, proxy_port, n, n, n, proxy_port, len(body), body)).encode()
start, sent = time.monotonic(), 0
while True:
    elapsed = time.monotonic() - start
    if elapsed >= seconds:
        break
    while sent < rate * elapsed:
        try:
            s.sendto(junk if who == "stranger" else invite(sent), ("127.0.0.1", target))
        except OSError:
            pass
        sent += 1
    time.sleep(0.002)
print(who, "sent", sent)
PY

# The engine idles through the floods until a dial request, sent once the
# proxy's own probe has come out of the same queue behind the backlog; it
# then rejects whatever rings and places a call.
# Under the address sanitizer, freed memory waits in a quarantine of up to
# 256 MB before it can be used again; a small one lets the resident size
# show what the engine really keeps.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=1" \
    cli_bg flood "${CALL_ARGS[@]}" --timestamps --timeout 120 --dial-request-socket "$DIAL_SOCKET" \
    --do "wait WM_ENGINE_DIAL_REQUEST 0 120; reject; sleep 3000; call 5551234; \
    wait WM_ENGINE_EVENT 200 15; hangup; wait WM_ENGINE_EVENT 2001 10; quit"
cli_pid=$CLI_PID
wait_udp_bound "0.0.0.0:$LOCAL_PORT" "$cli_pid"
sleep 1
base=$(rss_kb "$cli_pid")
peak=$base
sample() { local now; now=$(rss_kb "$cli_pid"); [ "$now" -gt "$peak" ] && peak=$now; return 0; }

python3 "$WORK/flood.py" stranger 5000 10 4000 "$LOCAL_PORT" "$PROXY_PORT" >"$WORK/stranger.flood.out" 2>&1 &
flood_pid=$!
PIDS+=("$flood_pid")
while kill -0 "$flood_pid" 2>/dev/null; do sample; sleep 0.5; done
after_stranger=$(rss_kb "$cli_pid")
python3 "$WORK/flood.py" proxy 1000 5 0 "$LOCAL_PORT" "$PROXY_PORT" >"$WORK/proxy.flood.out" 2>&1 &
flood_pid=$!
PIDS+=("$flood_pid")
while kill -0 "$flood_pid" 2>/dev/null; do sample; sleep 0.5; done
flood_end_ms=$(($(date +%s%N) / 1000000))
# The proxy's probe, an OPTIONS sent again every half second (a full queue
# drops it, as it drops the flood's), is answered once the backlog before
# it is gone; then the dial request goes out (a hang guard of 30 s).
python3 - "$LOCAL_PORT" "$PROXY_PORT" "$DIAL_SOCKET" >"$WORK/probe.out" <<'PY' &
import socket, sys, time
target, proxy_port, dial = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", proxy_port))
s.settimeout(0.5)
probe = ("OPTIONS sip:1001@127.0.0.1:%d SIP/2.0\r\n"
         "Via: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-probe\r\n"
         "From: <sip:proxy@127.0.0.1>;tag=probe\r\nTo: <sip:1001@127.0.0.1>\r\n"
         "Call-ID: backlog-probe@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n"
         "Content-Length: 0\r\n\r\n" % (target, proxy_port)).encode()
until = time.monotonic() + 30
answered = False
while not answered and time.monotonic() < until:
    s.sendto(probe, ("127.0.0.1", target))
    resend = time.monotonic() + 0.5
    while not answered and time.monotonic() < resend:
        try:
            answered = b"backlog-probe@" in s.recv(65536)
        except socket.timeout:
            break
if answered:
    print("probe answered at %d" % (time.time() * 1000))
s.close()
socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).sendto(b"5551234", dial)
PY
probe_pid=$!
PIDS+=("$probe_pid")
while kill -0 "$probe_pid" 2>/dev/null; do sample; sleep 0.1; done
grep -q "probe answered" "$WORK/probe.out" || fail "the backlog did not drain within 30 s"
for ((i = 0; i < 100; i++)); do
    grep -q "WM_ENGINE_DIAL_REQUEST" "$WORK/flood.out" && break
    sleep 0.1
done
after=$(rss_kb "$cli_pid")
echo "resident kB: before $base, after the stranger's flood $after_stranger, peak $peak," \
    "after the backlog $after"
grep -q "WM_ENGINE_DIAL_REQUEST" "$WORK/flood.out" || fail "the dial request did not arrive"

# The proxy's port is free again: SIPp takes it to answer the call. The
# engine's answers to the flood that reach SIPp count as failed calls of
# its own, so SIPp is not limited to one call and is stopped at the end.
sipp_bg flood -sf "$SCEN/callee.xml" -p "$PROXY_PORT" -mp "$MEDIA_PORT" -rtp_echo
wait_pid "$cli_pid" 60 || fail "engine-cli failed"
stop_pid "$SIPP_PID"

cat "$WORK"/*.flood.out
# The backlog before the probe is bounded: some 128 datagrams at one per
# 20 ms tick.
dial_ms=$(sed -n 's/^probe answered at \([0-9]*\)$/\1/p' "$WORK/probe.out")
echo "backlog drained $((dial_ms - flood_end_ms)) ms after the floods"
[ $((dial_ms - flood_end_ms)) -lt 15000 ] || fail "the backlog took $((dial_ms - flood_end_ms)) ms to drain"
[ $((peak - base)) -lt 20480 ] || fail "resident memory grew by $((peak - base)) kB during the floods"
[ $((after - base)) -lt 12288 ] || fail "resident memory stayed $((after - base)) kB up after the floods"
# Everything after the last ring: the rejection, then the call connects,
# hangs up and goes idle; no INVITE of the flood rang after the rejection.
events=$(event_codes "$WORK/flood.out" | sed -E 's/at=[0-9]+ //g')
tail=${events##*3000 }
[ "$tail" = "2001 2 2 180 200 1000 2001" ] || fail "events '$events'"
echo "PASS"
