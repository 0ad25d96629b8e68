#!/usr/bin/env python3
"""Start-up figures of the dialer under Xvfb, beside a bare Qt Widgets window
started the same way in the same run (interleaved): time from the start of
the process to its first top-level window mapped (median and range of RUNS),
resident memory 5 s after start beside engine-cli idle, and the dialer's CPU
time over 10 s of idling. The dialer wears the default skin the build
generates, copied into a fresh program folder by an untimed first start.
Prints figures, and met or MISSED beside each goal; never fails on them.

usage: dialer_startup.py BUILD_DIR [RUNS]   (run under xvfb-run)"""
import os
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
ZEMO = os.path.join(BUILD, "webcontrol", "libzemo.so")
REGSVR = os.path.join(BUILD, "platform", "hb-regsvr")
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
    xev = subprocess.Popen(["xev", "-root", "-event", "substructure"], stdout=subprocess.PIPE, text=True)
    time.sleep(0.3)  # xev has selected its events
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = None
    deadline = start + 10
    while time.monotonic() < deadline:
        line = xev.stdout.readline()
        if not line:
            break
        if line.startswith("MapNotify"):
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


def summary(values):
    return "median %6.0f  range %4.0f-%4.0f" % (statistics.median(values), min(values), max(values))


def main():
    with tempfile.TemporaryDirectory(prefix="hb-startup-") as work:
        home = os.path.join(work, "home")
        os.makedirs(home)
        bare = build_bare(work)
        env = dialer_env(home)
        # The web dialing control, registered as the installer does.
        subprocess.check_call([REGSVR, ZEMO], env=env)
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
        print("start to first window mapped, ms (%d runs, interleaved):" % RUNS)
        print("  bare Qt Widgets window  %s" % summary(bare_ms))
        print("  dialer                  %s" % summary(dialer_ms))
        report("dialer_startup start to first window, dialer minus bare Qt window, median",
               statistics.median(dialer_ms) - statistics.median(bare_ms), "<=", 150, " ms")

        _, dialer = time_to_map([DIALER], env)
        _, bare_proc = time_to_map([bare], env)
        cli = subprocess.Popen([CLI, "--user", "u", "--password", "p", "--proxy", "127.0.0.1", "--local-port", "0",
                                "--dial-request-port", "0", "--device", "null:", "--do", "sleep 20000; quit"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(5)
        print("resident memory 5 s after start, MB:")
        report("dialer_startup dialer resident memory 5 s after start", rss_mb(dialer.pid), "<=", 50,
               " MB")
        print("  engine-cli idle %6.1f" % rss_mb(cli.pid))
        print("  bare Qt Widgets window %6.1f" % rss_mb(bare_proc.pid))
        stop(cli)
        stop(bare_proc)
        before = cpu_ms(dialer.pid)
        time.sleep(10)
        print("dialer idle CPU over 10 s: %.0f ms (its own timers included: the number field's 500 ms repaint)" %
              (cpu_ms(dialer.pid) - before))
        with open("/proc/%d/maps" % dialer.pid) as f:
            webengine = "WebEngine" in f.read()
        print("Qt WebEngine loaded at start: %s" % ("yes" if webengine else "no"))
        stop(dialer)
    return 0


if __name__ == "__main__":
    sys.exit(main())
