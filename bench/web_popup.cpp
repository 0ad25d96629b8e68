// One run of the web pop-up benchmark (driven by web_popup.py): a window
// stands for the dialer. In mode "popup", the main window's pop-ups
// (CWebPopups, shown by the web helper, started on the first): the first
// pop-up, closed again (the helper ends); one opened again after that (a
// new helper), kept open while ROUNDS-1 later pop-ups open and close one
// after the other; then the last closed. In mode "bare", the same page
// ROUNDS times in the web view module's view on a plain widget, in this
// process: the peer without the helper or the pop-up machinery.
// Memory is always the whole process tree, this process and every process
// below it (the web helper, or the web engine's own processes of the bare
// view), so that both modes count the same thing.
// Prints one line: first load ms, later loads ms (comma-separated),
// reopened load ms ("-" in mode "bare"), resident MB idle before the first
// page, after the first close and after the last, and with one page open
// (the reopened pop-up alone; the most over the bare view's pages).
#include "dialer/popups/WebDlg.h"
#include "dialer/popups/WebHost.h"
#include "dialer/popups/WebPopups.h"
#include "dialer/popups/WebViewLoader.h"
#include "dialer/web/WebViewModule.h"
#include "platform/ComRegistration.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double RssMb(const QString& pid) {
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / 1e6 : 0;
}

// The resident MB of every process below pid (not pid itself).
double ChildrenRssMb(const QString& pid) {
    double total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().simplified().split(' '))
            if (!child.isEmpty())
                total +=
                    RssMb(QString::fromLatin1(child)) + ChildrenRssMb(QString::fromLatin1(child));
    }
    return total;
}

// This process and every process below it.
double TreeRssMb() {
    const QString self = QString::number(QCoreApplication::applicationPid());
    return RssMb(self) + ChildrenRssMb(self);
}

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

double Ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// Milliseconds from the request to the page's load finished; -1 on failure.
double OpenPopup(CWebPopups& popups, const QString& url, QPointer<CWebDlg>& popup) {
    QElapsedTimer t;
    t.start();
    popup = popups.ShowBrowserPopup(url, 0, 0, 500, 400, false, QStringLiteral("bench"), false, 0);
    bool done = false;
    QObject::connect(popup, &CWebDlg::LoadFinished, [&done](bool ok) { done = ok; });
    return WaitFor([&] { return done || popup.isNull(); }, 30000) && done ? Ms(t) : -1;
}

void ClosePopup(QPointer<CWebDlg>& popup) {
    if (popup)
        popup->close();
    WaitFor([&] { return popup.isNull(); }, 10000);
}

// The module is loaded inside the first request, as the helper does.
const char* gModulePath = nullptr;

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
    return WaitFor([&] { return done; }, 30000) ? Ms(t) : -1;
}

std::string Join(const std::vector<double>& values) {
    std::string out;
    for (double v : values)
        out += (out.empty() ? "" : ",") + std::to_string(v);
    return out.empty() ? "-" : out;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s popup|bare URL ZEMO_LIBRARY ROUNDS WEB_MODULE WEB_HOST\n",
                     argv[0]);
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
    const int rounds = std::max(2, std::atoi(argv[4]));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("dialer"));
    window.resize(200, 300);
    window.show();
    Pump(300);
    const double idle = TreeRssMb();
    const QString self = QString::number(QCoreApplication::applicationPid());

    std::vector<double> later;
    double first = -1, reopened = -1, afterFirst = 0, open = -1;
    if (bare) {
        for (int i = 0; i < rounds; ++i) {
            auto* holder = new QWidget;
            holder->resize(500, 400);
            holder->show();
            const double ms = OpenBare(*holder, url);
            open = std::max(open, TreeRssMb());
            delete holder;
            Pump(500);
            if (i == 0) {
                first = ms;
                afterFirst = TreeRssMb();
            } else {
                later.push_back(ms);
            }
        }
    } else {
        UseWebHostProgram(QString::fromUtf8(argv[6]));
        CWebPopups popups(
            window, [](int) { return QString(); },
            [](PopupFailure) { std::fprintf(stderr, "web_popup: a pop-up could not be shown\n"); });
        auto helperGone = [&] { return !popups.HostRunning() && ChildrenRssMb(self) == 0; };
        QPointer<CWebDlg> kept;
        first = OpenPopup(popups, url, kept);
        ClosePopup(kept);
        WaitFor(helperGone, 10000);
        Pump(500);
        afterFirst = TreeRssMb();
        reopened = OpenPopup(popups, url, kept);
        open = TreeRssMb();
        for (int i = 1; i < rounds; ++i) {
            Pump(500);
            QPointer<CWebDlg> popup;
            later.push_back(OpenPopup(popups, url, popup));
            ClosePopup(popup);
        }
        ClosePopup(kept);
        WaitFor(helperGone, 10000);
    }
    Pump(500);
    auto figure = [](double v) { return v < 0 ? std::string("-") : std::to_string(v); };
    std::printf("%.1f %s %s %.1f %.1f %.1f %s\n", first, Join(later).c_str(),
                figure(reopened).c_str(), idle, afterFirst, TreeRssMb(), figure(open).c_str());
    std::fflush(stdout);
    std::_Exit(0);
}
