// Pictures of the real windows as a subscriber sees them, for a person to
// look at: the main window online, the settings dialog, the call log with
// a few calls, a message box and the skin menu, each over the default
// skin, taken from the screen of a virtual X server. Run by
// tests/lab/window_screenshots_test.sh; skipped elsewhere.
#include "dialer/calls/CallLogDlg.h"
#include "dialer/calls/PerUserFiles.h"
#include "dialer/main/DialerDlg.h"
#include "dialer/settings/SettingsDlg.h"
#include "shell/StringScrambler.h"
#include "tests/dialer/DialerTestHome.h"
#include "tests/dialer/calls/CallLogSample.h"
#include "tests/dialer/main/DialerSessionKit.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMessageBox>

namespace {

using namespace dialertest;

// A click that opens a modal window runs outside the steps' timer, whose
// own events wait while one of its handlers runs.
void ClickLater(CDialerDlg& window, int id) {
    QTimer::singleShot(0, &window, [&window, id] { Click(window, id); });
}

template <typename Window> Window* Modal() {
    return qobject_cast<Window*>(QApplication::activeModalWidget());
}

TEST(WindowScreenshots, MainSettingsCallLogBoxAndMenu) {
    if (!qEnvironmentVariableIsSet("HB_DIALER_SESSION"))
        GTEST_SKIP() << "runs under Xvfb from tests/lab/window_screenshots_test.sh";
    TestApp();
    TestHome();
    ASSERT_TRUE(RememberDemoWithoutProvider());
    const CStringScrambler scrambler;
    const QString callLog = CallLogFilePath(PerUserDataFolder(), scrambler, QStringLiteral("demo"));
    QDir().mkpath(QFileInfo(callLog).path());
    ASSERT_TRUE(CScrambledRecordFile(callLog, scrambler).Replace(SampleCallLog(12)));

    Screenshots screen(qEnvironmentVariable("HB_DIALER_SHOTS",
                                            QStringLiteral(HB_BINARY_DIR "/window-screenshots")));
    SessionWindow session;
    ASSERT_TRUE(session.Show());
    CDialerDlg& window = session.Window();
    window.NumberField().setText(QStringLiteral("442079460018"));
    const std::vector<Step> steps = {
        {"main", [&] { return StatusText(window) == u"Online"; },
         [&] {
             screen.Take("main-window");
             ClickLater(window, 17);
         }},
        {"settings", [] { return Modal<CSettingsDlg>() != nullptr; },
         [&] {
             screen.Take("settings-audio");
             Modal<CSettingsDlg>()->OnSkinButton(6, 0, 0);
             screen.Take("settings-ringtone");
             Modal<CSettingsDlg>()->OnCancel();
         }},
        {"call log", [] { return QApplication::activeModalWidget() == nullptr; },
         [&] { ClickLater(window, 38); }},
        {"call log shown", [] { return Modal<CCallLogDlg>() != nullptr; },
         [&] {
             screen.Take("call-log");
             Modal<CCallLogDlg>()->OnCancel();
         }},
        {"box", [] { return QApplication::activeModalWidget() == nullptr; },
         [&] {
             QTimer::singleShot(0, [&] {
                 window.ShowErrorBox(window.GetLabel(QStringLiteral("IDSLOGIN_ERROR")),
                                     window.GetLabel(QStringLiteral("APP_NAME")),
                                     "IDSLOGIN_ERROR");
             });
         }},
        {"box shown", [] { return Modal<QMessageBox>() != nullptr; },
         [&] {
             screen.Take("message-box");
             Modal<QMessageBox>()->accept();
         }},
        {"menu", [] { return QApplication::activeModalWidget() == nullptr; },
         [&] { Click(window, 33); }},
        {"menu shown", [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
         [&] {
             screen.Take("skin-menu");
             QApplication::activePopupWidget()->close();
             window.OnClose();
         }},
    };
    ASSERT_TRUE(RunSession(steps, window, screen));
    EXPECT_EQ(screen.Saved().size(), 6u);
}

} // namespace
