#!/usr/bin/env python3
"""Side-by-side figures of engine-cli and a peer softphone (baresip) against
the same local SIPp registrar and callee. Runs inside a loopback-only
network namespace made by engine_vs_peer.sh.

usage: engine_vs_peer.py ENGINE_CLI SOURCE_DIR WORK_DIR RUNS"""
import os
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(sys.argv[2], "tests", "lab"))
import sipp_log  # noqa: E402

CLI, SOURCE, WORK, RUNS = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
SCENARIO = os.path.join(SOURCE, "bench", "sipp", "bench_uas.xml")
MIC = os.path.join(WORK, "mic.wav")
CALL_SECONDS = 20
PAGE = os.sysconf("SC_PAGE_SIZE")
TICK = os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    with open("/proc/%d/statm" % pid) as f:
        return int(f.read().split()[1]) * PAGE / 1e6


def cpu_ms(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / TICK


def start_sipp(name, port, media):
    log = os.path.join(WORK, name + "_messages.log")
    proc = subprocess.Popen(["sipp", "-i", "127.0.0.1", "-p", str(port), "-mp", str(media), "-rtp_echo",
                             "-sf", SCENARIO, "-nostdin", "-timeout", "120s", "-trace_msg", "-message_file", log],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return proc, log


def sip_times(log):
    """(first 200 to a REGISTER sent, first ACK to a 2xx received) as epoch seconds."""
    messages = sipp_log.parse_log(log)
    registered = next(m["time"] for m in messages if m["dir"] == "out" and m["start"].startswith("SIP/2.0 200")
                      and sipp_log.header(m, "cseq").endswith("REGISTER"))
    acks = [m for m in messages if m["dir"] == "in" and m["start"].startswith("ACK ")]
    return registered, acks[-1]["time"]


def measure(proc, started, dial_at, log):
    """Samples a peer whose call was dialled at dial_at (epoch s)."""
    out = {}
    time.sleep(max(0, started + 2.0 - time.time()))
    out["rss_idle"] = rss_mb(proc.pid)
    time.sleep(max(0, dial_at + 1.5 - time.time()))
    cpu0 = cpu_ms(proc.pid)
    time.sleep(CALL_SECONDS / 2)
    out["rss_call"] = rss_mb(proc.pid)
    time.sleep(CALL_SECONDS / 2)
    out["cpu_call"] = cpu_ms(proc.pid) - cpu0
    return out


def run_engine(run):
    port, local, media = 30000 + run * 10, 30001 + run * 10, 30004 + run * 10
    sipp, log = start_sipp("engine%d" % run, port, media)
    script = ("register 1001; sleep 2500; call 5551234; sleep %d; hangup; sleep 800; quit"
              % ((CALL_SECONDS + 3) * 1000))
    started = time.time()
    proc = subprocess.Popen([CLI, "--user", "alice", "--password", "secret", "--proxy", "127.0.0.1",
                             "--proxy-port", str(port), "--local-port", str(local), "--rtp-low", "31000",
                             "--rtp-high", "31100", "--codec", "2", "--device", "file:%s|" % MIC,
                             "--timestamps", "--timeout", "60", "--do", script],
                            stdout=subprocess.PIPE, text=True)
    dial_at = started + 2.5
    figures = measure(proc, started, dial_at, log)
    lines = proc.communicate(timeout=60)[0].splitlines()
    sipp.kill()
    sipp.wait()
    dial_at = next(int(l.split()[0][3:]) / 1000.0 for l in lines if " command call " in l)
    registered, ack = sip_times(log)
    figures["register"] = (registered - started) * 1000
    figures["dial_ack"] = (ack - dial_at) * 1000
    return figures


def ctrl(command, params=""):
    body = '{"command":"%s","params":"%s","token":"1"}' % (command, params)
    with socket.create_connection(("127.0.0.1", 4444), timeout=2) as s:
        s.sendall(("%d:%s," % (len(body), body)).encode())
        s.recv(4096)


def run_baresip(run):
    port, local, media = 40000 + run * 10, 40001 + run * 10, 40004 + run * 10
    sipp, log = start_sipp("baresip%d" % run, port, media)
    conf = os.path.join(WORK, "baresip%d" % run)
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, "config"), "w") as f:
        f.write("module_path /usr/lib/baresip/modules\n"
                "sip_listen 127.0.0.1:%d\nnet_interface 127.0.0.1\n"
                "audio_source aufile,%s\naudio_player aubridge,none\naudio_alert aubridge,none\n"
                "rtp_ports 41000-41100\n"
                "module g711.so\nmodule aufile.so\nmodule aubridge.so\n"
                "module account.so\nmodule menu.so\nmodule ctrl_tcp.so\n"
                "ctrl_tcp_listen 127.0.0.1:4444\n" % (local, MIC))
    with open(os.path.join(conf, "accounts"), "w") as f:
        f.write("<sip:alice@127.0.0.1:%d>;auth_pass=secret;outbound=\"sip:127.0.0.1:%d\";regint=300;"
                "audio_codecs=PCMU\n" % (port, port))
    started = time.time()
    proc = subprocess.Popen(["baresip", "-f", conf, "-t", str(CALL_SECONDS + 10)], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(max(0, started + 2.5 - time.time()))
    dial_at = time.time()
    ctrl("dial", "sip:5551234@127.0.0.1:%d" % port)
    figures = measure(proc, started, dial_at, log)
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
    registered, ack = sip_times(log)
    figures["register"] = (registered - started) * 1000
    figures["dial_ack"] = (ack - dial_at) * 1000
    return figures


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def main():
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", MIC, "synth", str(CALL_SECONDS + 10),
                    "sine", "440"], check=True)
    engine = [run_engine(i) for i in range(RUNS)]
    peer = [run_baresip(i) for i in range(RUNS)]
    rows = [("start to REGISTER 200 (ms)", "register"), ("dial to ACK (ms)", "dial_ack"),
            ("resident memory idle (MB)", "rss_idle"), ("resident memory in call (MB)", "rss_call"),
            ("CPU over %d s of call (ms)" % CALL_SECONDS, "cpu_call")]
    print("median of %d runs, G.711, file source" % RUNS)
    print("%-32s %12s %12s %8s" % ("figure", "engine-cli", "baresip", "ratio"))
    for label, key in rows:
        a, b = median(engine, key), median(peer, key)
        print("%-32s %12.1f %12.1f %8.2f" % (label, a, b, a / b if b else float("nan")))


if __name__ == "__main__":
    main()
