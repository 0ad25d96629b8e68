// The dialer's web helper: shows the web pop-ups that the dialer asks for
// over its standard input and answers on its standard output
// (dialer/WebHostMessages.h). Started by the dialer with the first pop-up
// and ended with the last, so that Qt WebEngine never stays in memory.
#include "dialer/popups/WebViewLoader.h"
#include "dialer/webhost/WebPopupHost.h"

#include <QApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char* argv[]) {
    // The pipe to the dialer keeps a descriptor of its own; whatever else
    // would print on standard output (the web engine, page consoles) goes to
    // standard error instead.
    const int toDialer = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (toDialer < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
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
