// One run of the web pop-up benchmark (driven by web_popup.py): a window
// stands for the dialer; then, in mode "popup", the main window's pop-ups
// (CWebPopups, module loaded on the first) open the page URL ROUNDS times,
// each closed again; in mode "bare", the same page in the web view
// module's view on a plain widget, the peer without the pop-up machinery.
// Prints one line: first load ms, later loads ms (comma-separated), resident
// MB idle before the first page, after the first close, after the last.
#include "dialer/WebDlg.h"
#include "dialer/WebPopups.h"
#include "dialer/WebViewLoader.h"
#include "platform/ComRegistration.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double RssMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / 1e6;
}

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool WaitFor(const bool& flag, int ms) {
    QElapsedTimer t;
    t.start();
    while (!flag && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return flag;
}

// Milliseconds from the request to the page's load finished; -1 on failure.
// The module is loaded inside the first request, as in the dialer (where it
// lies beside the program).
const char* gModulePath = nullptr;

double OpenPopup(CWebPopups& popups, const QString& url, QPointer<CWebDlg>& popup) {
    QElapsedTimer t;
    t.start();
    LoadWebViewModule(gModulePath);
    popup = popups.ShowBrowserPopup(url, 0, 0, 500, 400, false, QStringLiteral("bench"), false, 0);
    bool done = false;
    QObject::connect(popup, &CWebDlg::LoadFinished, [&done](bool ok) { done = ok; });
    return WaitFor(done, 30000) ? static_cast<double>(t.nsecsElapsed()) / 1e6 : -1;
}

double OpenBare(QWidget& parent, const QString& url) {
    QElapsedTimer t;
    t.start();
    IWebViewModule* module = LoadWebViewModule(gModulePath);
    IWebView* v = module ? module->CreateWebView(&parent) : nullptr;
    if (!v)
        return -1;
    QWidget* view = v->Widget();
    // The view's signal ends a marker object, whose end marks the load.
    bool done = false;
    auto* marker = new QObject;
    QObject::connect(view, SIGNAL(loadFinished(bool)), marker, SLOT(deleteLater()));
    QObject::connect(marker, &QObject::destroyed, [&done] { done = true; });
    view->resize(494, 375);
    view->show();
    v->Navigate(url);
    return WaitFor(done, 30000) ? static_cast<double>(t.nsecsElapsed()) / 1e6 : -1;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s popup|bare URL ZEMO_LIBRARY ROUNDS WEB_MODULE\n", argv[0]);
        return 2;
    }
    gModulePath = argv[5];
    const bool bare = std::strcmp(argv[1], "bare") == 0;
    const QString url = QString::fromUtf8(argv[2]);
    std::string error;
    if (platform::RunServerRegistration(argv[3], false, error) != platform::S_OK) {
        std::fprintf(stderr, "cannot register the control: %s\n", error.c_str());
        return 1;
    }
    const int rounds = std::max(1, std::atoi(argv[4]));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("dialer"));
    window.resize(200, 300);
    window.show();
    Pump(300);
    const double idle = RssMb();

    std::vector<double> loads;
    double afterFirst = 0;
    CWebPopups popups(window, [](int) { return QString(); });
    for (int i = 0; i < rounds; ++i) {
        double ms = -1;
        if (bare) {
            auto* holder = new QWidget;
            holder->resize(500, 400);
            holder->show();
            ms = OpenBare(*holder, url);
            holder->deleteLater();
        } else {
            QPointer<CWebDlg> popup;
            ms = OpenPopup(popups, url, popup);
            if (popup)
                popup->close();
        }
        Pump(500);
        loads.push_back(ms);
        if (i == 0)
            afterFirst = RssMb();
    }
    std::string later;
    for (std::size_t i = 1; i < loads.size(); ++i)
        later += (i > 1 ? "," : "") + std::to_string(loads[i]);
    std::printf("%.1f %s %.1f %.1f %.1f\n", loads[0], later.empty() ? "-" : later.c_str(), idle,
                afterFirst, RssMb());
    std::fflush(stdout);
    std::_Exit(0);
}
