// The dialer program: a thin start over the dialer library.
#include "platform/gui/DisplayPlatform.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    platform::gui::PreferX11Display();
    QApplication app(argc, argv);
    // Stands until the main window exists.
    QLabel placeholder(QStringLiteral("Halvix_Brio"));
    placeholder.setTextFormat(Qt::PlainText);
    placeholder.resize(320, 120);
    placeholder.show();
    return app.exec();
}
