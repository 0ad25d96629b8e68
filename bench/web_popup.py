#!/usr/bin/env python3
"""Web pop-ups against the local provider: the time from the request to the
page's load finished, the first time (the web helper and Qt WebEngine
started then), later while a pop-up is open (helper running), and once more
after every pop-up had closed (a new helper); resident memory before any
page, with one page open, after the first page closed and after the last.
Memory is the whole process tree on both sides: the dialer's process with
the web helper below it, the bare view's process with the web engine's
processes below it. Our pop-ups (mode "popup") run interleaved with the web
view module's bare view in the process itself ("bare", the peer), RUNS
processes each. Prints median [min..max], our figures against the peer's,
and met or MISSED beside each goal; never fails on them.

usage: web_popup.py BUILD_DIR [RUNS] [ROUNDS]   (offscreen; as root the web
engine runs without its sandbox)"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_goal import report  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 6
HERE = os.path.dirname(os.path.abspath(__file__))
STUB = os.path.join(HERE, "..", "tools", "provider-stub", "provider_stub.py")
PROGRAM = os.path.join(BUILD, "bench", "bench_web_popup")
ZEMO = os.path.join(BUILD, "webcontrol", "libzemo.so")
MODULE = os.path.join(BUILD, "dialer", "libHalvix_Brio_web.so")
HOST = os.path.join(BUILD, "dialer", "Halvix_Brio_webhost")

PAGE = b"""<!doctype html><html><head><title>rates</title></head>
<body><h1>Rates</h1><p>Calls to landlines 0.01 a minute.</p></body></html>"""


def fmt(values):
    return "%.1f [%.1f..%.1f]" % (statistics.median(values), min(values), max(values))


def number(text):
    return None if text == "-" else float(text)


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
                out = subprocess.run([PROGRAM, mode, url, ZEMO, str(ROUNDS), MODULE, HOST],
                                     env=env, capture_output=True, text=True,
                                     timeout=300).stdout.split()
                if len(out) != 7 or out[0].startswith("-"):
                    print("%s run %d failed" % (mode, run))
                    continue
                later = [] if out[1] == "-" else [float(x) for x in out[1].split(",")]
                results[mode].append(dict(first=float(out[0]), later=later,
                                          reopened=number(out[2]), idle=float(out[3]),
                                          after_first=float(out[4]), after_last=float(out[5]),
                                          open=float(out[6])))
        for mode, label in (("popup", "our pop-ups (web helper)"),
                            ("bare", "bare module view in the process (peer)")):
            r = results[mode]
            if not r:
                continue
            print("%s, %d processes x %d pages:" % (label, len(r), ROUNDS))
            print("  first page loaded, ms:   %s" % fmt([x["first"] for x in r]))
            later = [v for x in r for v in x["later"]]
            if later:
                print("  later pages loaded, ms:  %s%s" %
                      (fmt(later), " (another pop-up open)" if mode == "popup" else ""))
            if mode == "popup":
                print("  again after all closed:  %s   (a new helper)" %
                      fmt([x["reopened"] for x in r]))
            print("  process tree, resident MB:")
            print("    idle                   %s" % fmt([x["idle"] for x in r]))
            print("    one page open          %s   (+%s over idle)" %
                  (fmt([x["open"] for x in r]), fmt([x["open"] - x["idle"] for x in r])))
            print("    after first close      %s   (+%s over idle)" %
                  (fmt([x["after_first"] for x in r]),
                   fmt([x["after_first"] - x["idle"] for x in r])))
            print("    after last close       %s   (+%s over idle)" %
                  (fmt([x["after_last"] for x in r]),
                   fmt([x["after_last"] - x["idle"] for x in r])))
        ours, peer = results["popup"], results["bare"]
        median = statistics.median
        if ours and peer:
            print("ours against the peer (medians): later pages %.2fx, one page open over idle %.2fx" %
                  (median([v for x in ours for v in x["later"]]) / median([v for x in peer for v in x["later"]]),
                   median([x["open"] - x["idle"] for x in ours]) / median([x["open"] - x["idle"] for x in peer])))
        if ours:
            report("web_popup first pop-up loaded, median", median([x["first"] for x in ours]), "<", 1500, " ms")
            report("web_popup later pop-ups loaded, median", median([v for x in ours for v in x["later"]]),
                   "<", 300, " ms")
            report("web_popup process tree after the first pop-up closed, over idle, median",
                   median([x["after_first"] - x["idle"] for x in ours]), "<=", 10, " MB")
    finally:
        stub.kill()
        stub.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
