// Builds the sample dialog from a generated skin package and saves a picture
// of it into the build folder (skin_sample.png) for a person to look at. On
// an X server (the lab script runs this under Xvfb) the picture is taken
// from the screen, so it shows the window's real shape.
#include "shell/SkinControls.h"
#include "shell/SkinDialog.h"
#include "tests/common/QtTestApp.h"
#include "tests/shell/SampleSkin.h"
#include "tests/shell/SkinFixture.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace skintest;

namespace {

TEST(SkinScreenshot, SampleDialogFromAPackage) {
    TestApp();
    SampleSkin sample;
    QTemporaryDir installed, user;
    QFile package(installed.filePath("skin.sk"));
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.write(BuildPackage(sample.Files()));
    package.close();

    CSkinDialog dialog;
    dialog.SetSkinFile(installed.filePath("skin.sk"));
    dialog.SetSkinFolders({user.path(), installed.path()});
    dialog.SetSkinIni("skin.ini");
    dialog.SetPackaged(1);
    dialog.SetLabelLookup(
        [](const QString& key) { return key == "TIP_KEY" ? QString("Dial key") : QString(); });
    ASSERT_TRUE(dialog.OnInitDialog());
    ASSERT_EQ(dialog.Buttons().size(), 12u);
    EXPECT_EQ(dialog.size(), QSize(sample.width, sample.height));
    EXPECT_FALSE(dialog.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(120, 180)));

    // One key hovered, one pressed, one disabled; the bar at 60 %.
    dialog.move(40, 40);
    dialog.show();
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
    SendMouse(dialog.Buttons()[4].get(), QEvent::MouseMove, {10, 10});
    SendMouse(dialog.Buttons()[8].get(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton,
              Qt::LeftButton);
    dialog.Buttons()[11]->setEnabled(false);
    SendMouse(dialog.ProgressBars()[0].get(), QEvent::MouseButtonPress, {120, 5}, Qt::LeftButton,
              Qt::LeftButton);
    SendMouse(dialog.ProgressBars()[0].get(), QEvent::MouseButtonRelease, {120, 5}, Qt::LeftButton,
              Qt::NoButton);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);

    QImage shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QScreen* screen = QGuiApplication::primaryScreen();
        shot = screen->grabWindow(0, 20, 20, sample.width + 40, sample.height + 40).toImage();
        // Outside the rounded corner the root window shows, not the skin's white.
        EXPECT_NE(shot.pixel(20 + 1, 20 + 1), qRgb(255, 255, 255));
    } else {
        // Without a window system, show the shape by clearing what lies outside it.
        QImage body = dialog.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        shot = QImage(body.size(), QImage::Format_ARGB32);
        shot.fill(Qt::transparent);
        QPainter p(&shot);
        p.setClipRegion(dialog.mask());
        p.drawImage(0, 0, body);
    }
    const QString path = QStringLiteral(HB_BINARY_DIR "/skin_sample.png");
    ASSERT_TRUE(shot.save(path, "PNG"));
    dialog.DeleteUnpackedFiles();
    EXPECT_TRUE(QDir(user.path()).isEmpty());
}

} // namespace
