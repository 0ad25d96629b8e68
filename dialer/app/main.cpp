// The dialer program: a thin start over the dialer library.
#include "platform/gui/DisplayPlatform.h"
#include "platform/gui/GuiMessageBox.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    platform::gui::PreferX11Display();
    QApplication app(argc, argv);
    // Message boxes of the engine and the web control appear as Qt boxes.
    platform::gui::InstallMessageBoxHandler();
    // Stands until the main window exists.
    QLabel placeholder(QStringLiteral("Halvix_Brio"));
    placeholder.setTextFormat(Qt::PlainText);
    placeholder.resize(320, 120);
    placeholder.show();
    return app.exec();
}
