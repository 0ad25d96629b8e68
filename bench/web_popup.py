#!/usr/bin/env python3
"""Web pop-ups against the local provider: the time from the request to the
page's load finished, the first time (Qt WebEngine loaded then) and later,
and the resident memory before any page, after the first pop-up closed and
after the last. Our pop-ups (mode "popup") run interleaved with the web view
module's bare view on a plain widget ("bare", the peer), RUNS processes
each. Prints median [min..max] beside the goals; never fails on them.

usage: web_popup.py BUILD_DIR [RUNS] [ROUNDS]   (offscreen; as root the web
engine runs without its sandbox)"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

BUILD = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 6
HERE = os.path.dirname(os.path.abspath(__file__))
STUB = os.path.join(HERE, "..", "tools", "provider-stub", "provider_stub.py")
PROGRAM = os.path.join(BUILD, "bench", "bench_web_popup")
ZEMO = os.path.join(BUILD, "webcontrol", "libzemo.so")
MODULE = os.path.join(BUILD, "dialer", "libHalvix_Brio_web.so")

PAGE = b"""<!doctype html><html><head><title>rates</title></head>
<body><h1>Rates</h1><p>Calls to landlines 0.01 a minute.</p></body></html>"""


def fmt(values):
    return "%.1f [%.1f..%.1f]" % (statistics.median(values), min(values), max(values))


def main():
    work = tempfile.mkdtemp(prefix="hb-popup-bench-")
    pages = os.path.join(work, "pages")
    os.mkdir(pages)
    with open(os.path.join(pages, "rates.html"), "wb") as f:
        f.write(PAGE)
    stub = subprocess.Popen([sys.executable, STUB, "--pages", pages], stdout=subprocess.PIPE,
                            text=True)
    try:
        port = int(stub.stdout.readline().split()[1])
        url = "http://127.0.0.1:%d/rates.html" % port
        results = {"popup": [], "bare": []}
        for run in range(RUNS):
            for mode in ("popup", "bare"):
                home = os.path.join(work, "%s-%d" % (mode, run))
                os.mkdir(home)
                env = dict(os.environ, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home,
                           QT_QPA_PLATFORM="offscreen", QTWEBENGINE_DISABLE_SANDBOX="1",
                           QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu "
                           "--disable-background-networking --no-proxy-server")
                out = subprocess.run([PROGRAM, mode, url, ZEMO, str(ROUNDS), MODULE], env=env,
                                     capture_output=True, text=True, timeout=300).stdout.split()
                if len(out) != 5:
                    print("%s run %d failed" % (mode, run))
                    continue
                later = [] if out[1] == "-" else [float(x) for x in out[1].split(",")]
                results[mode].append((float(out[0]), later, float(out[2]), float(out[3]),
                                      float(out[4])))
        for mode, label in (("popup", "our pop-up"), ("bare", "bare module view (peer)")):
            r = results[mode]
            if not r:
                continue
            print("%s, %d processes x %d pages:" % (label, len(r), ROUNDS))
            print("  first page loaded, ms:   %s   (goal < 1500)" % fmt([x[0] for x in r]))
            later = [v for x in r for v in x[1]]
            if later:
                print("  later pages loaded, ms:  %s   (goal < 300)" % fmt(later))
            print("  resident MB idle:        %s" % fmt([x[2] for x in r]))
            print("  after first close:       %s   (+%s over idle; goal +10)" %
                  (fmt([x[3] for x in r]), fmt([x[3] - x[2] for x in r])))
            print("  after last close:        %s   (+%s over idle, +%s over first close)" %
                  (fmt([x[4] for x in r]), fmt([x[4] - x[2] for x in r]),
                   fmt([x[4] - x[3] for x in r])))
    finally:
        stub.kill()
        stub.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
