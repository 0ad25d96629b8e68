#!/usr/bin/env python3
"""Call set-up time of engine-cli against a local SIPp callee while numbers
arrive on its dial-request socket at 0, 100 and 1000 a second. Runs inside
a loopback-only network namespace made by dial_request_flood.sh.

Each round runs every rate once, in a shuffled order. The set-up time is
the engine's call command to its connected event (both stamped by
engine-cli). The flood's cost is the median set-up time at a rate less the
median without numbers; its goal is below one worker tick (20 ms): dial
requests must not hold up SIP at all.

usage: dial_request_flood.py ENGINE_CLI BENCH_DIR WORK_DIR RUNS"""
import os
import random
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, sys.argv[2])
from bench_goal import report  # noqa: E402

CLI, BENCH, WORK, RUNS = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
SCENARIO = os.path.join(BENCH, "sipp", "bench_uas.xml")
RATES = (0, 100, 1000)
TICK_MS = 20


def flood(path, rate, stop):
    """Sends numbers to the socket at `rate` a second until stopped."""
    if rate == 0:
        return
    s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    start, sent = time.monotonic(), 0
    while not stop.is_set():
        due = int((time.monotonic() - start) * rate)
        while sent < due:
            try:
                s.sendto(b"555%07d" % sent, path)
            except OSError:
                pass  # the engine has not bound it yet, or has gone
            sent += 1
        stop.wait(0.002)


def setup_ms(run, rate):
    port, local = 32000 + run * 10, 32001 + run * 10
    sipp = subprocess.Popen(["sipp", "-i", "127.0.0.1", "-p", str(port), "-mp", str(port + 4), "-rtp_echo",
                             "-sf", SCENARIO, "-nostdin", "-timeout", "60s"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sock = os.path.join(WORK, "dial-%d-%d" % (run, rate))
    stop = threading.Event()
    sender = threading.Thread(target=flood, args=(sock, rate, stop))
    sender.start()
    script = "sleep 1500; call 5551234; wait WM_ENGINE_EVENT 200 15; hangup; sleep 500; quit"
    try:
        out = subprocess.run([CLI, "--user", "alice", "--password", "secret", "--proxy", "127.0.0.1",
                              "--proxy-port", str(port), "--local-port", str(local), "--rtp-low", "33000",
                              "--rtp-high", "33100", "--codec", "2", "--device", "null:",
                              "--dial-request-socket", sock, "--timestamps", "--timeout", "40",
                              "--do", script],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=60).stdout
    finally:
        stop.set()
        sender.join()
        sipp.kill()
        sipp.wait()
    lines = out.splitlines()
    dial = [int(l.split()[0][3:]) for l in lines if " command call " in l]
    connected = [int(l.split()[0][3:]) for l in lines if "WM_ENGINE_EVENT code=200 " in l]
    return connected[0] - dial[0] if dial and connected else float("inf")


def summary(values):
    done = [v for v in values if v != float("inf")]
    text = "%.0f ms [%.0f..%.0f]" % (statistics.median(values), min(values), max(done)) if done else "never"
    failed = len(values) - len(done)
    return text + (", %d of %d never connected" % (failed, len(values)) if failed else "")


def main():
    times = {rate: [] for rate in RATES}
    for run in range(RUNS):
        order = list(RATES)
        random.shuffle(order)
        for rate in order:
            times[rate].append(setup_ms(run, rate))
    print("call set-up (call command to connected) while numbers arrive, %d rounds:" % RUNS)
    for rate in RATES:
        print("  %4d numbers a second  %s" % (rate, summary(times[rate])))
    base = statistics.median(times[0])
    for rate in RATES[1:]:
        report("set-up time added by %d dial requests a second" % rate,
               statistics.median(times[rate]) - base, "<", TICK_MS, " ms")


main()
