#!/usr/bin/env python3
"""What the web view module costs, and that the dialer does not pay it at
start: a Qt Widgets program that shows a window (as the dialer does) is
started RUNS times beside the same program that then also loads
libHalvix_Brio_web.so and makes one web view, interleaved. Prints, as
median [min..max], the time to the window shown, the time the module's
load and first view take, and resident memory after each; then whether
the dialer maps any Qt WebEngine library 3 s after its start. Prints
figures; never fails on them.

usage: web_module_load.py BUILD_DIR [RUNS]   (offscreen; as root the web
engine runs without its sandbox)"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
MODULE = os.path.join(BUILD, "dialer", "libHalvix_Brio_web.so")
ZEMO = os.path.join(BUILD, "webcontrol", "libzemo.so")
REGSVR = os.path.join(BUILD, "platform", "hb-regsvr")
DIALER = os.path.join(BUILD, "dialer", "Halvix_Brio")

PROGRAM = r"""
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <dlfcn.h>
#include <cstdio>
#include <cstring>
struct IWebView;
struct IWebViewModule { virtual IWebView* CreateWebView(QWidget*) = 0; };
static double RssMb() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) { std::fscanf(f, "%ld %ld", &pages, &resident); std::fclose(f); }
    return resident * 4096.0 / 1e6;
}
int main(int argc, char* argv[]) {
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QLabel label("window");
    label.show();
    app.processEvents();
    const double shown = clock.nsecsElapsed() / 1e6;
    double load = 0;
    if (argc > 1) {
        QElapsedTimer t;
        t.start();
        void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        auto entry = lib ? (IWebViewModule* (*)())dlsym(lib, "HbWebViewModule") : nullptr;
        IWebView* view = entry ? entry()->CreateWebView(&label) : nullptr;
        app.processEvents();
        load = t.nsecsElapsed() / 1e6;
        if (!view) { std::printf("no view\n"); return 1; }
    }
    std::printf("%.1f %.1f %.1f\n", shown, load, RssMb());
    std::fflush(stdout);
    std::_Exit(0);
}
"""


def build_program(work):
    src = os.path.join(work, "p.cpp")
    exe = os.path.join(work, "p")
    with open(src, "w") as f:
        f.write(PROGRAM)
    flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "Qt6Widgets"], text=True).split()
    subprocess.check_call(["g++", "-O2", "-fPIC", "-std=c++20", src, "-o", exe] + flags)
    return exe


def fmt(values):
    return "%.1f [%.1f..%.1f]" % (statistics.median(values), min(values), max(values))


def main():
    work = tempfile.mkdtemp(prefix="hb-web-bench-")
    env = dict(os.environ, XDG_CONFIG_HOME=work, QT_QPA_PLATFORM="offscreen",
               QTWEBENGINE_DISABLE_SANDBOX="1",
               QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu --disable-background-networking")
    subprocess.check_call([REGSVR, ZEMO], env=env)
    exe = build_program(work)
    plain, with_module = [], []
    for _ in range(RUNS):
        for argv, out in (([exe], plain), ([exe, MODULE], with_module)):
            line = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=120).stdout
            out.append([float(x) for x in line.split()])
    print("window shown, ms:          without module %s   with module %s" %
          (fmt([r[0] for r in plain]), fmt([r[0] for r in with_module])))
    print("module load + first view, ms: %s" % fmt([r[1] for r in with_module]))
    print("resident memory, MB:       without module %s   with module %s" %
          (fmt([r[2] for r in plain]), fmt([r[2] for r in with_module])))
    if os.path.exists(DIALER):
        dialer = subprocess.Popen([DIALER], env=dict(env, HB_AUDIO_DEVICE="null:"),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(3)
        with open("/proc/%d/maps" % dialer.pid) as f:
            mapped = sorted({l.split()[-1] for l in f if "WebEngine" in l})
        dialer.kill()
        dialer.wait()
        print("dialer 3 s after start maps Qt WebEngine: %s" % (", ".join(mapped) or "no"))


main()
