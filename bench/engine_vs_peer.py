#!/usr/bin/env python3
"""Side-by-side figures of engine-cli and a peer softphone (baresip) against
the same local SIPp registrar and callee. Runs inside a loopback-only
network namespace made by engine_vs_peer.sh.

Each round runs both programs once, in a shuffled order; the dial waits a
random part of the engine's 20 ms tick on top of a fixed idle time. Every
figure is printed as median [min..max] over the rounds, with its goal.
Both programs send G.711 in 60 ms packets, the engine's packet time: the
baresip account asks for it, and each side's INVITE is checked to offer it.
CPU is the nanoseconds each thread of the program ran (/proc schedstat),
added up. Wake-ups are the context switches of all the program's threads,
read from /proc, per second: idle (registered, before the dial) and in the
call, the in-call ones also per thread name, so that the sound system's
threads, the sound device's callback thread and the program's own show
apart. Each figure with a goal says met or MISSED (bench_goal.py).
With a PulseAudio null sink (PULSE=1) both programs also run on a real
sound device, PortAudio's default device (the null sink) on both sides, in
rounds of their own, and the same table with the same goals is printed for
them beside the file one; for the engine also the call-start delay (ACK sent
to the connected event, which follows opening the device).

usage: engine_vs_peer.py ENGINE_CLI SOURCE_DIR WORK_DIR RUNS [PULSE_DIR]"""
import glob
import os
import random
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(sys.argv[2], "tests", "lab"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sipp_log  # noqa: E402
from bench_goal import report  # noqa: E402

CLI, SOURCE, WORK, RUNS = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
PULSE = len(sys.argv) > 5
SCENARIO = os.path.join(SOURCE, "bench", "sipp", "bench_uas.xml")
MIC = os.path.join(WORK, "mic.wav")
CALL_SECONDS = 20
IDLE_MS = 4500  # from start to the dial; the idle wake-ups are counted in it
PACKET_MS = 60  # the engine's packet time; baresip is asked for the same
IDLE_WAKEUPS = 5  # per second, the goal while registered and idle
PAGE = os.sysconf("SC_PAGE_SIZE")


def rss_mb(pid):
    with open("/proc/%d/statm" % pid) as f:
        return int(f.read().split()[1]) * PAGE / 1e6


def thread_cpu_ns(pid):
    """Nanoseconds on a CPU so far, per thread of the process."""
    ns = {}
    for stat in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(stat) as f:
                ns[stat] = int(f.read().split()[0])
        except OSError:
            pass  # the thread ended
    return ns


def cpu_ms_since(pid, before):
    """CPU ms of the process's threads since the thread_cpu_ns sample before,
    and how many of those threads ended meanwhile (their last part is lost)."""
    now = thread_cpu_ns(pid)
    return (sum(ns - before.get(t, 0) for t, ns in now.items()) / 1e6,
            len(set(before) - set(now)))


def thread_switches(pid, kind):
    """Context switches of one kind so far, per thread of the process, with
    the thread's name: {tid: (name, count)}."""
    counts = {}
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            with open(task + "/comm") as f:
                name = f.read().strip()
            with open(task + "/status") as f:
                for line in f:
                    if line.startswith(kind + "_ctxt_switches"):
                        counts[os.path.basename(task)] = (name, int(line.split()[1]))
        except OSError:
            pass  # the thread ended
    return counts


def switches(pid, kind):
    """Context switches of one kind so far, over every thread of the process."""
    return sum(count for _, count in thread_switches(pid, kind).values())


def wakeups(pid):
    """A thread that sleeps and is woken switches out voluntarily."""
    return switches(pid, "voluntary")


def wakeups_by_thread(before, after, seconds):
    """Wake-ups per second between two thread_switches samples, added up per
    thread name (the sound system's threads share theirs), with how many
    threads bore it: {name: (per second, threads)}."""
    rates = {}
    for tid, (name, count) in after.items():
        rate, threads = rates.get(name, (0.0, 0))
        rates[name] = (rate + (count - before.get(tid, (name, 0))[1]) / seconds, threads + 1)
    return rates


def preemptions(pid):
    """A running thread the scheduler takes off: load, not a wake-up."""
    return switches(pid, "nonvoluntary")


def start_sipp(name, port, media):
    log = os.path.join(WORK, name + "_messages.log")
    proc = subprocess.Popen(["sipp", "-i", "127.0.0.1", "-p", str(port), "-mp", str(media), "-rtp_echo",
                             "-sf", SCENARIO, "-nostdin", "-timeout", "120s", "-trace_msg", "-message_file", log],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return proc, log


def sip_times(log):
    """(first 200 to a REGISTER sent, first ACK to a 2xx received) as epoch
    seconds, and the packet time (ms) the last INVITE offered."""
    messages = sipp_log.parse_log(log)
    registered = next(m["time"] for m in messages if m["dir"] == "out" and m["start"].startswith("SIP/2.0 200")
                      and sipp_log.header(m, "cseq").endswith("REGISTER"))
    acks = [m for m in messages if m["dir"] == "in" and m["start"].startswith("ACK ")]
    invite = sipp_log.received_requests(messages, "INVITE")[-1]
    ptime = [int(l.split(":")[1]) for l in invite["body"].splitlines() if l.startswith("a=ptime:")]
    return registered, acks[-1]["time"], ptime[0] if ptime else None


def sip_figures(figures, log, started, dial_at):
    registered, ack, ptime = sip_times(log)
    if ptime != PACKET_MS:
        sys.exit("the INVITE offered %s ms packets, not %d: the figures would not compare" % (ptime, PACKET_MS))
    figures["register"] = (registered - started) * 1000
    figures["dial_ack"] = (ack - dial_at) * 1000
    return ack


def measure(proc, started, dial_at):
    """Samples a program whose call is dialled at dial_at (epoch s)."""
    out = {}
    time.sleep(max(0, started + 1.2 - time.time()))
    w0, t0 = wakeups(proc.pid), time.time()
    time.sleep(max(0, dial_at - 0.3 - time.time()))
    out["wake_idle"] = (wakeups(proc.pid) - w0) / (time.time() - t0)
    out["rss_idle"] = rss_mb(proc.pid)
    time.sleep(max(0, dial_at + 1.5 - time.time()))
    cpu0, w0, p0, t0 = thread_cpu_ns(proc.pid), thread_switches(proc.pid, "voluntary"), preemptions(proc.pid), time.time()
    time.sleep(CALL_SECONDS / 2)
    out["rss_call"] = rss_mb(proc.pid)
    time.sleep(CALL_SECONDS / 2)
    out["cpu_call"], ended = cpu_ms_since(proc.pid, cpu0)
    if ended:
        print("  %d thread(s) ended during the call; their CPU is not all counted" % ended)
    w1 = thread_switches(proc.pid, "voluntary")
    elapsed = time.time() - t0
    out["wake_threads"] = wakeups_by_thread(w0, w1, elapsed)
    out["wake_call"] = sum(rate for rate, _ in out["wake_threads"].values())
    out["preempt_call"] = (preemptions(proc.pid) - p0) / elapsed
    return out


def run_engine(run, phase_ms, device="file:%s|" % MIC, name="engine"):
    port, local, media = 30000 + run * 10, 30001 + run * 10, 30004 + run * 10
    sipp, log = start_sipp("%s%d" % (name, run), port, media)
    script = ("register 1001; sleep %d; call 5551234; sleep %d; hangup; sleep 800; quit"
              % (IDLE_MS + phase_ms, (CALL_SECONDS + 3) * 1000))
    started = time.time()
    proc = subprocess.Popen([CLI, "--user", "alice", "--password", "secret", "--proxy", "127.0.0.1",
                             "--proxy-port", str(port), "--local-port", str(local), "--rtp-low", "31000",
                             "--rtp-high", "31100", "--codec", "2", "--device", device,
                             "--timestamps", "--timeout", "60", "--do", script],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    figures = measure(proc, started, started + (IDLE_MS + phase_ms) / 1000.0)
    lines = proc.communicate(timeout=60)[0].splitlines()
    sipp.kill()
    sipp.wait()
    dial_at = next(int(l.split()[0][3:]) / 1000.0 for l in lines if " command call " in l)
    connected = [int(l.split()[0][3:]) / 1000.0 for l in lines if "WM_ENGINE_EVENT code=200 " in l]
    ack = sip_figures(figures, log, started, dial_at)
    figures["call_start"] = (connected[0] - ack) * 1000 if connected else float("nan")
    return figures


def ctrl(command, params=""):
    body = '{"command":"%s","params":"%s","token":"1"}' % (command, params)
    with socket.create_connection(("127.0.0.1", 4444), timeout=2) as s:
        s.sendall(("%d:%s," % (len(body), body)).encode())
        s.recv(4096)


# baresip's sound lines: a file source and no player, or PortAudio's
# default device both ways.
FILE_AUDIO = "audio_source aufile,%s\naudio_player aubridge,none\nmodule aufile.so\n" % MIC
REAL_AUDIO = "audio_source portaudio,\naudio_player portaudio,\nmodule portaudio.so\n"


def run_baresip(run, phase_ms, audio=FILE_AUDIO, name="baresip"):
    port, local, media = 40000 + run * 10, 40001 + run * 10, 40004 + run * 10
    sipp, log = start_sipp("%s%d" % (name, run), port, media)
    conf = os.path.join(WORK, "%s%d" % (name, run))
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, "config"), "w") as f:
        f.write("module_path /usr/lib/baresip/modules\n"
                "sip_listen 127.0.0.1:%d\nnet_interface 127.0.0.1\n"
                "%saudio_alert aubridge,none\n"
                "rtp_ports 41000-41100\n"
                "module g711.so\nmodule aubridge.so\n"
                "module account.so\nmodule menu.so\nmodule ctrl_tcp.so\n"
                "ctrl_tcp_listen 127.0.0.1:4444\n" % (local, audio))
    with open(os.path.join(conf, "accounts"), "w") as f:
        f.write("<sip:alice@127.0.0.1:%d>;auth_pass=secret;outbound=\"sip:127.0.0.1:%d\";regint=300;"
                "audio_codecs=PCMU;ptime=%d\n" % (port, port, PACKET_MS))
    started = time.time()
    proc = subprocess.Popen(["baresip", "-f", conf, "-t", str(CALL_SECONDS + 15)], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    dial_planned = started + (IDLE_MS + phase_ms) / 1000.0
    figures = {}
    sampler = {}

    def dial():
        time.sleep(max(0, dial_planned - time.time()))
        sampler["dial_at"] = time.time()
        ctrl("dial", "sip:5551234@127.0.0.1:%d" % port)

    dialler = threading.Thread(target=dial)
    dialler.start()
    figures = measure(proc, started, dial_planned)
    dialler.join()
    dial_at = sampler["dial_at"]
    ctrl("hangup")
    time.sleep(0.8)
    try:
        ctrl("quit")
    except OSError:
        pass
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    sipp.kill()
    sipp.wait()
    sip_figures(figures, log, started, dial_at)
    return figures


def values(runs, key):
    return sorted(r[key] for r in runs if r[key] == r[key])


def summary(runs, key):
    v = values(runs, key)
    if not v:
        return "n/a"
    return "%.1f [%.1f..%.1f]" % (statistics.median(v), v[0], v[-1])


def rounds(count, engine_step, peer_step, what):
    """Both programs once per round, in a shuffled order."""
    engine, peer = [], []
    for run in range(count):
        phase = random.uniform(0, 20)
        order = [("engine", lambda: engine.append(engine_step(run, phase))),
                 ("baresip", lambda: peer.append(peer_step(run, phase)))]
        random.shuffle(order)
        for _, step in order:
            step()
        print("%s round %d of %d done (%s first, dial phase %.1f ms)"
              % (what, run + 1, count, order[0][0], phase), flush=True)
    return engine, peer


def table(engine, peer, source, goal_tag):
    """The figures of both programs side by side, then the goals."""
    # Goal: a number, or None for "below baresip's median".
    wake_limit = 1000.0 / PACKET_MS + IDLE_WAKEUPS
    rows = [("start to REGISTER 200 (ms)", "register", None),
            ("dial to ACK, 407 flow (ms)", "dial_ack", 60),
            ("resident memory idle (MB)", "rss_idle", None),
            ("resident memory in call (MB)", "rss_call", None),
            ("CPU over %d s of call (ms)" % CALL_SECONDS, "cpu_call", None),
            ("wake-ups/s idle", "wake_idle", IDLE_WAKEUPS),
            ("wake-ups/s in call", "wake_call", wake_limit),
            ("preemptions/s in call", "preempt_call", "(load; not a wake-up)")]
    print()
    print("%d rounds, order shuffled per round, dial at a random phase of the tick; G.711, %d ms packets"
          " (both), %s; median [min..max]" % (len(engine), PACKET_MS, source))
    print("%-30s %-24s %-24s %s" % ("figure", "engine-cli", "baresip", "engine / baresip"))
    for label, key, goal in rows:
        e, p = values(engine, key), values(peer, key)
        ratio = "%.2fx" % (statistics.median(e) / statistics.median(p)) if e and p and statistics.median(p) else "-"
        print("%-30s %-24s %-24s %s" % (label, summary(engine, key), summary(peer, key), ratio))
    print("goals (engine-cli's median):")
    for label, key, goal in rows:
        e, p = values(engine, key), values(peer, key)
        if isinstance(goal, str) or not e:
            continue
        if goal is None:
            if p:
                report("engine_vs_peer%s %s, below baresip's" % (goal_tag, label), statistics.median(e), "<",
                       statistics.median(p))
        else:
            report("engine_vs_peer%s %s" % (goal_tag, label), statistics.median(e), "<=", goal)
    print("(in-call wake-up goal: one per %d ms packet, plus the %d/s allowed idle)" % (PACKET_MS, IDLE_WAKEUPS))
    for program, runs in (("engine-cli", engine), ("baresip", peer)):
        print("%s in-call wake-ups/s by thread name, median [min..max] (threads):" % program)
        for name, figure in threads_summary(runs):
            print("  %-28s %s" % (name, figure))


def threads_summary(runs):
    """Per thread name, the median [min..max] of its in-call wake-ups over the
    rounds (zero in a round without that thread), busiest first."""
    names = {name for r in runs for name in r["wake_threads"]}
    rows = []
    for name in names:
        v = sorted(r["wake_threads"].get(name, (0.0, 0))[0] for r in runs)
        threads = max(r["wake_threads"].get(name, (0.0, 0))[1] for r in runs)
        rows.append((statistics.median(v), name, "%.1f [%.1f..%.1f] (%d)" % (statistics.median(v), v[0], v[-1],
                                                                          threads)))
    return [(name, figure) for _, name, figure in sorted(rows, reverse=True)]


def main():
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", MIC, "synth", str(CALL_SECONDS + 10),
                    "sine", "440"], check=True)
    engine, peer = rounds(RUNS, run_engine, run_baresip, "file devices:")
    real, real_peer = [], []
    if PULSE:
        real, real_peer = rounds(RUNS, lambda run, phase: run_engine(run, phase, device="", name="pulse"),
                                 lambda run, phase: run_baresip(run, phase, REAL_AUDIO, "baresip_pulse"),
                                 "real devices:")
    table(engine, peer, "file source", "")
    if real:
        table(real, real_peer, "PortAudio's default device (a PulseAudio null sink) on both sides",
              " (real device)")
        print("%-30s %s" % ("engine call-start delay, ACK to connected (ms)", summary(real, "call_start")))


if __name__ == "__main__":
    main()
