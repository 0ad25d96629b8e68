#!/usr/bin/env python3
"""Start-up figures of the dialer under Xvfb, beside a bare Qt Widgets window
started the same way in the same run (interleaved): time from the start of
the process to its first top-level window mapped (median and range of RUNS),
resident memory 5 s after start (median and range of ROUNDS, beside the bare
window and engine-cli idle), the shared objects mapped then (no sound library
before a device is needed), the lines the dialer wrote on the error output,
and its CPU time over 10 s of idling. The dialer starts on a fresh profile
(no per-user registration: the control comes from the build's machine-wide
classes file) and wears the default skin the build generates, copied into
the fresh program folder by an untimed first start. Prints figures with
met/MISSED beside each goal; never fails on them.

usage: dialer_startup.py BUILD_DIR [RUNS]   (run under xvfb-run)"""
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_goal import report  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
DIALER = os.path.join(BUILD, "dialer", "Halvix_Brio")
ROUNDS = 3
# Libraries of the sound stack: none may be mapped before a device is needed.
SOUND_LIBRARIES = ("libportaudio", "libasound", "libjack", "libpulse", "libavcodec", "libdb-")
CLI = os.path.join(BUILD, "tests", "tools", "engine-cli")
PAGE = os.sysconf("SC_PAGE_SIZE")
TICK = os.sysconf("SC_CLK_TCK")

BARE = r"""
#include <QApplication>
#include <QLabel>
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel label("bare");
    label.resize(240, 360);
    label.show();
    return app.exec();
}
"""


def rss_mb(pid):
    with open("/proc/%d/statm" % pid) as f:
        return int(f.read().split()[1]) * PAGE / 1e6


def cpu_ms(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / TICK


def build_bare(work):
    src = os.path.join(work, "bare.cpp")
    exe = os.path.join(work, "bare")
    with open(src, "w") as f:
        f.write(BARE)
    flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "Qt6Widgets"], text=True).split()
    subprocess.check_call(["g++", "-O2", "-fPIC", "-std=c++20", src, "-o", exe] + flags)
    return exe


def time_to_map(argv, env):
    """Milliseconds from spawn to the first MapNotify of a top-level window;
    the process is left running and returned."""
    xev = subprocess.Popen(["xev", "-root", "-event", "substructure"], stdout=subprocess.PIPE)
    time.sleep(1.0)  # xev has selected its events, even on a loaded machine
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = None
    seen = b""
    deadline = start + 20
    # Read what xev printed as it comes; a window that never maps must not
    # hang the bench.
    while time.monotonic() < deadline:
        if not select.select([xev.stdout], [], [], max(0, deadline - time.monotonic()))[0]:
            break
        chunk = os.read(xev.stdout.fileno(), 65536)
        if not chunk:
            break
        seen += chunk
        if b"MapNotify" in seen:
            elapsed = (time.monotonic() - start) * 1000
            break
    xev.kill()
    xev.wait()
    return elapsed, proc


def stop(proc):
    proc.kill()
    proc.wait()


def dialer_env(home):
    env = dict(os.environ, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
               XDG_RUNTIME_DIR=home, QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    return env


def summary(values, digits=0):
    return "median %6.*f  range %.*f-%.*f" % (digits, statistics.median(values), digits, min(values),
                                              digits, max(values))


def mapped_objects(pid):
    with open("/proc/%d/maps" % pid) as f:
        return sorted({line.split()[-1] for line in f if ".so" in line.rsplit("/", 1)[-1]})


def main():
    with tempfile.TemporaryDirectory(prefix="hb-startup-") as work:
        home = os.path.join(work, "home")
        os.makedirs(home, mode=0o700)
        bare = build_bare(work)
        env = dialer_env(home)
        # The first start copies the program's files into the fresh folder.
        elapsed, proc = time_to_map([DIALER], env)
        stop(proc)
        if elapsed is None:
            print("no window mapped for", DIALER)
            return 1
        dialer_ms, bare_ms = [], []
        for _ in range(RUNS):
            for argv, out in ((bare, bare_ms), (DIALER, dialer_ms)):
                elapsed, proc = time_to_map([argv], env)
                stop(proc)
                if elapsed is None:
                    print("no window mapped for", argv)
                    return 1
                out.append(elapsed)
        ratio = statistics.median(dialer_ms) / statistics.median(bare_ms)
        print("start to first window mapped, ms (%d runs, interleaved):" % RUNS)
        print("  bare Qt Widgets window  %s" % summary(bare_ms))
        print("  dialer                  %s" % summary(dialer_ms))
        report("dialer_startup start to first window, dialer / bare Qt window", ratio, "<=", 2.0, "x")

        # Resident memory 5 s after start: both programs side by side, ROUNDS
        # times; the dialer's error output and mapped objects of the last round.
        dialer_mb, bare_mb = [], []
        errors_path = os.path.join(work, "dialer.err")
        for _ in range(ROUNDS):
            with open(errors_path, "w") as errors:
                bare_proc = subprocess.Popen([bare], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                dialer = subprocess.Popen([DIALER], env=env, stdout=subprocess.DEVNULL, stderr=errors)
                time.sleep(5)
                dialer_mb.append(rss_mb(dialer.pid))
                bare_mb.append(rss_mb(bare_proc.pid))
                objects = mapped_objects(dialer.pid)
                stop(bare_proc)
                if _ < ROUNDS - 1:
                    stop(dialer)
        cli = subprocess.Popen([CLI, "--user", "u", "--password", "p", "--proxy", "127.0.0.1", "--local-port", "0",
                                "--device", "null:", "--do", "sleep 20000; quit"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(5)
        cli_mb = rss_mb(cli.pid)
        stop(cli)
        print("resident memory 5 s after start, MB (%d rounds, side by side):" % ROUNDS)
        print("  bare Qt Widgets window  %s" % summary(bare_mb, 1))
        print("  dialer                  %s" % summary(dialer_mb, 1))
        report("dialer_startup dialer resident memory 5 s after start, median",
               statistics.median(dialer_mb), "<", 45, " MB")
        print("  engine-cli idle         %6.1f" % cli_mb)
        sound = [o for o in objects if any(name in o.rsplit("/", 1)[-1] for name in SOUND_LIBRARIES)]
        print("shared objects mapped 5 s after start: %d" % len(objects))
        print("  sound libraries among them: %s" %
              (", ".join(o.rsplit("/", 1)[-1] for o in sound) or "none"))
        report("dialer_startup sound libraries mapped before a device is needed", len(sound), "<=", 0)
        print("  Qt WebEngine: %s" % ("yes" if any("WebEngine" in o for o in objects) else "no"))
        with open(errors_path) as f:
            lines = f.read().splitlines()
        print("lines on the dialer's error output in 5 s: %d" % len(lines))
        for line in lines[:5]:
            print("  | " + line)
        before = cpu_ms(dialer.pid)
        time.sleep(10)
        print("dialer idle CPU over 10 s: %.0f ms (its own timers included: the number field's 500 ms repaint)" %
              (cpu_ms(dialer.pid) - before))
        stop(dialer)
    return 0


if __name__ == "__main__":
    sys.exit(main())
