// The main window on a desktop as a user has one, under Xvfb with the
// openbox window manager (which places and frames the windows) and a
// system tray: the window, placed by the window manager, is dragged by
// its surface with the pointer (the window manager moves it), hidden to
// the tray and brought back by a click on the tray icon, and must come
// back where it was; its About box, opened at once after such a drag,
// opens centred on it; and Tab, pressed on that desktop's keyboard, goes
// down the window and round to its top row. Places are read from the X
// server (xwininfo), not from Qt. Run by tests/lab/desktop_session_test.sh;
// skipped elsewhere.
#include "dialer/main/DialerDlg.h"
#include "dialer/tray/TrayIcon.h"
#include "platform/gui/BoxPlacement.h"
#include "tests/dialer/DialerTestHome.h"
#include "tests/dialer/main/DialerSessionKit.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

using namespace dialertest;

// Where the X server shows the window's top-left on the screen; none when
// it is not mapped or cannot be asked.
std::optional<QPoint> XServerPlace(const QWidget& widget) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"),
               {QStringLiteral("-id"), QString::number(widget.winId())});
    if (!info.waitForFinished(30000) || info.exitCode() != 0)
        return std::nullopt;
    const QString out = QString::fromLocal8Bit(info.readAllStandardOutput());
    if (!out.contains(QStringLiteral("IsViewable")))
        return std::nullopt;
    auto read = [&](const char* axis) {
        return QRegularExpression(
                   QStringLiteral("Absolute upper-left %1:\\s+(-?\\d+)").arg(QLatin1String(axis)))
            .match(out)
            .captured(1)
            .toInt();
    };
    return QPoint(read("X"), read("Y"));
}

// The X server's pointer and keys, moved and pressed as a user's
// (xdotool).
void Pointer(const QStringList& arguments) {
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

QString Shown(std::optional<QPoint> at) {
    return at ? QStringLiteral("%1,%2").arg(at->x()).arg(at->y()) : QStringLiteral("unmapped");
}

// The frame the window manager put round a window, from the X server;
// none before it has put one.
std::optional<QMargins> FrameExtents(const QWidget& widget) {
    QProcess prop;
    prop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(widget.winId()),
                                         QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!prop.waitForFinished(30000) || prop.exitCode() != 0)
        return std::nullopt;
    const QRegularExpressionMatch sides =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"))
            .match(QString::fromLocal8Bit(prop.readAllStandardOutput()));
    if (!sides.hasMatch())
        return std::nullopt;
    return QMargins(sides.captured(1).toInt(), sides.captured(3).toInt(), sides.captured(2).toInt(),
                    sides.captured(4).toInt());
}

// The steps that drag the window by its bare surface above its title, as a
// user drags it, from where the window manager placed it (placed, read
// from the X server): the pointer goes on moving with the button held
// until the window manager has moved the window, then the button goes up
// and `then` runs at once, before Qt has heard where the window went.
std::vector<Step> DragSteps(CDialerDlg& window, std::optional<QPoint>& placed,
                            std::optional<QPoint>& movedTo, std::function<void()> then) {
    return {
        {"placed",
         [&] { return StatusText(window) == u"Online" && (placed = XServerPlace(window)); },
         [&] {
             const QPoint at = *placed + QPoint(window.width() / 2, 4);
             Pointer(
                 {"mousemove", QString::number(at.x()), QString::number(at.y()), "mousedown", "1"});
         }},
        {"moved",
         [&] {
             movedTo = XServerPlace(window);
             if (movedTo && *movedTo != *placed)
                 return true;
             Pointer({"mousemove_relative", "--", "3", "2"});
             return false;
         },
         [&, then] {
             Pointer({"mouseup", "1"});
             movedTo = XServerPlace(window); // where the drag left it
             then();
         }},
    };
}

TEST(DesktopSession, TheWindowComesBackFromTheTrayWhereItWas) {
    if (!qEnvironmentVariableIsSet("HB_DESKTOP_SESSION"))
        GTEST_SKIP() << "runs under Xvfb with openbox from tests/lab/desktop_session_test.sh";
    TestApp();
    TestHome();
    ASSERT_TRUE(RememberDemoWithoutProvider());
    ASSERT_TRUE(PumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    Screenshots screen(
        qEnvironmentVariable("HB_DIALER_SHOTS", QStringLiteral(HB_BINARY_DIR "/desktop-session")));
    CUserProfile profile;
    PhoneEngineParts parts;
    parts.dialRequestSocket = "";
    CDialerDlg window(&profile, nullptr, std::move(parts));
    ASSERT_TRUE(window.OnInitDialog());
    window.show(); // where the window manager places it
    std::optional<QPoint> placed, movedTo, backAt;
    std::vector<Step> steps = DragSteps(window, placed, movedTo, [&] { Click(window, 13); });
    steps.insert(
        steps.end(),
        {
            {"hidden to the tray", [&] { return !window.isVisible() && !XServerPlace(window); },
             [&] {
                 // A click on the tray icon, as the tray reports it.
                 window.Messages().PostMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_LBUTTONUP);
             }},
            {"back from the tray",
             [&] { return window.isVisible() && (backAt = XServerPlace(window)); },
             [&] {
                 screen.Take("back-from-the-tray");
                 window.OnClose();
             }},
        });
    ASSERT_TRUE(RunSession(steps, window, screen));
    EXPECT_EQ(Shown(backAt), Shown(movedTo)) << "the window comes back where it was";
}

// A box of the window's own, About, opened at once after a drag, before
// Qt has heard from the window manager where the window went, opens
// centred on the window where the X server shows it. Qt learns the box's
// frame only once the box is mapped: the frame's top-left goes where the
// box's own size centres it.
TEST(DesktopSession, ABoxOpenedRightAfterADragIsCentredOnTheWindow) {
    if (!qEnvironmentVariableIsSet("HB_DESKTOP_SESSION"))
        GTEST_SKIP() << "runs under Xvfb with openbox from tests/lab/desktop_session_test.sh";
    TestApp();
    TestHome();
    ASSERT_TRUE(RememberDemoWithoutProvider());
    Screenshots screen(
        qEnvironmentVariable("HB_DIALER_SHOTS", QStringLiteral(HB_BINARY_DIR "/desktop-session")));
    CUserProfile profile;
    PhoneEngineParts parts;
    parts.dialRequestSocket = "";
    CDialerDlg window(&profile, nullptr, std::move(parts));
    ASSERT_TRUE(window.OnInitDialog());
    window.show();
    std::optional<QPoint> placed, movedTo, boxAt;
    std::optional<QMargins> boxFrame;
    QSize boxSize;
    QRect available;
    std::vector<Step> steps = DragSteps(window, placed, movedTo, [&] {
        // Queued, as a click would come: the About box's own loop lets the
        // session's steps go on.
        QMetaObject::invokeMethod(
            &window, [&] { window.ShowAbout(); }, Qt::QueuedConnection);
    });
    steps.push_back({"About shown",
                     [&] {
                         const QWidget* box = QApplication::activeModalWidget();
                         return box != nullptr && box != &window && (boxAt = XServerPlace(*box)) &&
                                (boxFrame = FrameExtents(*box));
                     },
                     [&] {
                         QWidget* box = QApplication::activeModalWidget();
                         boxSize = box->size();
                         available = box->screen()->availableGeometry();
                         screen.Take("about-after-the-drag");
                         box->close();
                         window.OnClose();
                     }});
    ASSERT_TRUE(RunSession(steps, window, screen));
    const QPoint frameAt = *boxAt - QPoint(boxFrame->left(), boxFrame->top());
    const QPoint want = platform::gui::CentredOn(
        boxSize, QRect(*movedTo, window.frameGeometry().size()), available);
    // A few pixels' slack: the box may settle its size as it is first
    // shown; a box centred on a stale place is off by the whole drag.
    EXPECT_LE((frameAt - want).manhattanLength(), 8)
        << "the box's frame at " << Shown(frameAt).toStdString() << ", not at "
        << Shown(want).toStdString() << "; the window was dragged from "
        << Shown(placed).toStdString() << " to " << Shown(movedTo).toStdString();
}

// Tab pressed on the keyboard of that desktop, from the number field that
// has the focus at start: down the window row by row to its bottom, then
// round to its top row, Menu, Hide and Close, and back to the number field.
TEST(DesktopSession, TabGoesDownTheWindowThenRoundToItsTopRow) {
    if (!qEnvironmentVariableIsSet("HB_DESKTOP_SESSION"))
        GTEST_SKIP() << "runs under Xvfb with openbox from tests/lab/desktop_session_test.sh";
    TestApp();
    TestHome();
    ASSERT_TRUE(RememberDemoWithoutProvider());
    CUserProfile profile;
    PhoneEngineParts parts;
    parts.dialRequestSocket = "";
    CDialerDlg window(&profile, nullptr, std::move(parts));
    ASSERT_TRUE(window.OnInitDialog());
    window.show();
    ASSERT_TRUE(PumpUntil([&] {
        return StatusText(window) == u"Online" && QApplication::activeWindow() == &window &&
               QApplication::focusWidget() == &window.NumberField();
    }));
    std::vector<QWidget*> visited;
    for (QWidget* at = &window.NumberField(); visited.size() < 60;) {
        Pointer({"key", "Tab"}); // the keys too come through the X server
        ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() != at; }))
            << "Tab left the focus on " << at->accessibleName().toStdString();
        at = QApplication::focusWidget();
        if (at == &window.NumberField())
            break;
        visited.push_back(at);
    }
    const auto top = std::find(visited.begin(), visited.end(), window.Buttons().at(33 - 1).get());
    ASSERT_NE(top, visited.end());
    for (auto it = visited.begin(); it != top && it + 1 != top; ++it)
        EXPECT_LE((*it)->y(), (*(it + 1))->y())
            << (*it)->accessibleName().toStdString() << " before "
            << (*(it + 1))->accessibleName().toStdString();
    ASSERT_GE(visited.end() - top, 3);
    EXPECT_EQ(*(top + 1), window.Buttons().at(13 - 1).get());
    EXPECT_EQ(*(top + 2), window.Buttons().at(14 - 1).get());
    window.EndWindow();
}

} // namespace
