// The dialer program: a thin start over the dialer library. The Qt
// application comes first (every start-up box needs it); the main window is
// shown and the application's event loop runs until the window ends it.
#include "dialer/app/DialerApp.h"
#include "dialer/main/DialerDlg.h"
#include "dialer/provisioning/DevelopmentProvider.h"
#include "platform/gui/DisplayPlatform.h"
#include "platform/gui/GuiMessageBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <clocale>
#include <cstdlib>

int main(int argc, char* argv[]) {
    platform::gui::PreferX11Display();
    QApplication app(argc, argv);
    // The caption of the program's own boxes: its file name without extension.
    QCoreApplication::setApplicationName(QFileInfo(app.arguments().value(0)).completeBaseName());
    // Numbers on screen, on the wire and in files use the C locale.
    std::setlocale(LC_NUMERIC, "C");
    // Message boxes of the engine and the web control appear as Qt boxes.
    platform::gui::InstallMessageBoxHandler();
    // The main window hides itself at times; that must not end the program.
    app.setQuitOnLastWindowClosed(false);

#ifdef HB_DEV_PROVIDER
    // A development build (make run): the provider the environment names.
    if (const char* url = std::getenv("HB_PROVIDER_URL"); url != nullptr && *url != '\0') {
        const char* ca = std::getenv("HB_PROVIDER_CA");
        const char* pages = std::getenv("HB_PROVIDER_PAGES_URL");
        SetDevelopmentProvider(DevelopmentProvider{QString::fromUtf8(url), ca ? ca : "",
                                                   QString::fromUtf8(pages ? pages : "")});
    }
#endif

    CDialerApp dialer;
    dialer.RunMainWindow = [&app](CUserProfile& profile) {
        CDialerDlg window(&profile);
        QObject::connect(&window, &QDialog::finished, &app, &QCoreApplication::quit);
        if (!window.OnInitDialog())
            return;
        window.show();
        QTimer::singleShot(0, &window, [&window] { window.OnWindowUp(); });
        app.exec();
    };
    if (dialer.InitInstance(app.arguments()) == CDialerApp::Outcome::RunWithoutWindow)
        app.exec();
    return dialer.ExitInstance();
}
