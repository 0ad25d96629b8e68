// The dialer's web helper: shows the web pop-ups that the dialer asks for
// over its standard input and answers on its standard output
// (dialer/WebHostMessages.h). Started by the dialer with the first pop-up
// and ended with the last, so that Qt WebEngine never stays in memory.
#include "dialer/popups/WebViewLoader.h"
#include "dialer/webhost/WebPopupHost.h"

#include <QApplication>
#include <QLoggingCategory>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char* argv[]) {
    // The pipe to the dialer keeps a descriptor of its own; whatever else
    // would print on standard output (the web engine, page consoles) goes to
    // standard error instead.
    const int toDialer = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (toDialer < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    // The web engine reports its graphics set-up and every switch it starts
    // with (some twenty lines) at each start, its browser's own log (GPU
    // contexts a virtual display cannot make, and the like) and the pages'
    // consoles go to the error output too; it keeps to what a user or
    // support person can act on. QT_LOGGING_RULES, and a --log-level in
    // QTWEBENGINE_CHROMIUM_FLAGS (it comes after ours), still win.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false\njs=false"));
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS",
             ("--log-level=3 " + qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")).constData(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    IWebViewModule* module = LoadWebViewModule();
    if (module == nullptr) {
        std::fprintf(stderr, "web helper: the web view module cannot be loaded\n");
        return 1;
    }
    int result = 0;
    {
        CWebPopupHost host(*module, STDIN_FILENO, toDialer);
        result = QApplication::exec();
    }
    return result;
}
