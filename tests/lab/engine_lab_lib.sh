# Shared helpers of the engine lab tests (sourced, not a test itself).
# Everything runs on loopback; every process is bounded in time and killed
# by PID in the EXIT trap.
set -euo pipefail

CLI="$HB_BINARY_DIR/tests/tools/engine-cli"
SCEN="$HB_SOURCE_DIR/tests/lab/sipp"
WORK=$(mktemp -d /tmp/hb-engine-lab.XXXXXX)
PIDS=()

lab_cleanup() {
    for pid in "${PIDS[@]:-}"; do
        [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap lab_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for f in "$WORK"/*.out "$WORK"/*.err "$WORK"/*_messages.log; do
        [ -f "$f" ] && { echo "--- $f" >&2; tail -n 80 "$f" >&2; }
    done
    exit 1
}

# A free UDP port on 127.0.0.1 (n consecutive free ports when n > 1).
free_udp_port() {
    python3 - "${1:-1}" <<'PY'
import socket, sys, random
n = int(sys.argv[1])
for _ in range(200):
    base = random.randrange(20000, 60000, 2)
    socks = []
    try:
        for i in range(n):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", base + i))
            socks.append(s)
        print(base)
        break
    except OSError:
        pass
    finally:
        for s in socks:
            s.close()
PY
}

# wait_udp_bound ADDR:PORT [PID]: waits (at most 10 s) until a UDP socket
# is bound there (or the process PID has ended), so that the first datagram
# of a test is not lost to a peer that is still starting on a loaded machine.
wait_udp_bound() {
    local i
    for ((i = 0; i < 100; i++)); do
        ss -Hunl "sport = :${1##*:}" | grep -q "${1%:*}:${1##*:}" && return 0
        [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "nothing bound to $1"
}

# sipp_bg NAME ARGS...: starts SIPp in the background on 127.0.0.1 with
# its message log in $WORK/NAME_messages.log; its PID is in SIPP_PID.
sipp_bg() {
    local name=$1
    shift
    sipp -timeout 120s -i 127.0.0.1 -nostdin -trace_msg -message_file "$WORK/${name}_messages.log" \
        -trace_err -error_file "$WORK/${name}_errors.log" "$@" >"$WORK/$name.sipp.out" 2>&1 &
    SIPP_PID=$!
    PIDS+=("$SIPP_PID")
    local arg prev="" port=""
    for arg in "$@"; do
        [ "$prev" = "-p" ] && port=$arg
        prev=$arg
    done
    [ -n "$port" ] && wait_udp_bound "127.0.0.1:$port" "$SIPP_PID"
    return 0
}

# stop_pid PID: kills a background process and reaps it quietly.
stop_pid() {
    kill -9 "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# wait_pid PID SECONDS: waits for the process, killing it after SECONDS;
# returns its exit status.
wait_pid() {
    local pid=$1 seconds=$2 i
    for ((i = 0; i < seconds * 10; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid"
}

# expect_line FILE REGEX [COUNT]: the output holds a matching line (exactly
# COUNT of them when given).
expect_line() {
    local file=$1 regex=$2 count=${3:-}
    local found
    found=$(grep -cE "$regex" "$file" || true)
    if [ -n "$count" ]; then
        [ "$found" -eq "$count" ] || fail "$file: expected $count lines matching '$regex', found $found"
    else
        [ "$found" -ge 1 ] || fail "$file: no line matching '$regex'"
    fi
}

# cli_bg NAME ARGS...: starts engine-cli in the background with its output
# in $WORK/NAME.out; its PID is in CLI_PID.
cli_bg() {
    local name=$1
    shift
    "$CLI" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
    CLI_PID=$!
    PIDS+=("$CLI_PID")
}

# The events engine-cli printed, as a space-separated list of codes.
event_codes() {
    { grep -oE "^(at=[0-9]+ )?event WM_ENGINE_EVENT code=[0-9]+" "$1" || true; } | sed 's/.*code=//' | tr '\n' ' ' | sed 's/ $//'
}

# expect_events FILE "CODES": the WM_ENGINE_EVENT codes, in order, exactly.
expect_events() {
    local got
    got=$(event_codes "$1")
    [ "$got" = "$2" ] || fail "$1: events '$got', expected '$2'"
}

# call_ports NAME: picks the free ports of one call against SIPp as the
# proxy (PROXY_PORT, LOCAL_PORT, MEDIA_PORT with 4 in a row, RTP_PORT with 8)
# and puts engine-cli's account, port and device arguments in CALL_ARGS.
call_ports() {
    PROXY_PORT=$(free_udp_port)
    LOCAL_PORT=$(free_udp_port)
    MEDIA_PORT=$(free_udp_port 4)
    RTP_PORT=$(free_udp_port 8)
    CALL_ARGS=(--user alice --password secret --proxy 127.0.0.1 --proxy-port "$PROXY_PORT"
        --local-port "$LOCAL_PORT" --rtp-low "$RTP_PORT" --rtp-high $((RTP_PORT + 6)) --codec 2
        --device "file:$WORK/mic.wav|$WORK/$1.spk.wav" --timeout 40)
}

# A 4 s 440 Hz tone at 8 kHz as the microphone.
make_mic_wav() {
    sox -n -r 8000 -c 1 -b 16 "$1" synth 4 sine 440 2>/dev/null
}

# RMS amplitude (0..1) of a WAV file.
wav_rms() {
    sox "$1" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}'
}
