// The main window and the incoming-call dialog over the test skin,
// offscreen: the skin's controls reach the logic, the number field takes
// keypad input through its filter, the dialog shows the caller's texts and
// ends with the subscriber's choice.
#include "dialer/DialerDlg.h"
#include "dialer/InboundCallDlg.h"
#include "dialer/InboundCallText.h"
#include "platform/gui/GuiMessageBox.h"
#include "shell/LanguageLabels.h"
#include "shell/ScrollLabel.h"
#include "shell/SkinControls.h"
#include "shell/UserProfile.h"
#include "tests/common/QtTestApp.h"
#include "tests/dialer/DialerTestHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

namespace {

// Runs the main window and the incoming-call dialog offscreen and works them as a subscriber
// would, through skin buttons, keys and window messages. TestHome comes before each window is
// built, because OnInitDialog loads the skin from the program folder. The login and the
// incoming-call dialog run modal loops that hold up the test, so timers started beforehand deliver
// their input from inside the loop. Message boxes go to a recorder instead of waiting for a click.
// Results are read back from labels, the number field and a recording owner.
QString LabelText(const CSkinDialog& dialog, const QString& name) {
    for (const auto& label : dialog.Labels())
        if (label->Name() == name)
            return label->Text();
    return QStringLiteral("<none>");
}

void ClickButton(const CSkinDialog& dialog, int id) {
    // Skin buttons are numbered from 1 and the list from 0. An id beyond the list makes at()
    // throw, which fails the test at once.
    CSkinButton* button = dialog.Buttons().at(static_cast<std::size_t>(id - 1)).get();
    const QPoint centre = button->rect().center();
    skintest::Click(button, centre, centre);
}

PhoneEngineParts QuietEngine() {
    PhoneEngineParts parts;
    parts.dialRequestPort = 0; // never the shared well-known port in tests
    return parts;
}

TEST(DialerWindow, SkinControlsDriveTheDialPad) {
    TestApp();
    dialertest::TestHome();
    CUserProfile profile;
    CDialerDlg window(&profile, nullptr, QuietEngine());
    ASSERT_TRUE(window.OnInitDialog());
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Halvix Brio"));
    EXPECT_EQ(window.NumberField().geometry(), QRect(22, 88, 196, 24));
    EXPECT_EQ(LabelText(window, QStringLiteral("CALL_TIMER")), QStringLiteral("00:00:00"));
    // No remembered credentials: the login dialog comes 50 ms after start;
    // once it is filled and accepted the engine starts.
    QTimer acceptLogin;
    QObject::connect(&acceptLogin, &QTimer::timeout, [] {
        // While no login dialog is up, the cast gives null and the tick does nothing, so the timer
        // may start before the dialog exists.
        if (auto* login = qobject_cast<CLoginDlg*>(QApplication::activeModalWidget())) {
            login->UserIdEdit().setText(QStringLiteral("alice"));
            login->PinEdit().setText(QStringLiteral("secret"));
            login->OnOK();
        }
    });
    acceptLogin.start(20);
    // Pumping events lets the window's own delay run out, the login open and the timer above fill
    // it in.
    ASSERT_TRUE(PumpUntil([&] { return window.Logic().EngineStarted(); }));
    acceptLogin.stop();
    EXPECT_EQ(LabelText(window, QStringLiteral("Call_STATUS")), QStringLiteral("Online"));
    // The ids are not the digits: 1 types 1, 11 types 0, 12 types # and 10 types *.
    for (int id : {1, 11, 12, 10})
        ClickButton(window, id);
    EXPECT_EQ(window.NumberField().text(), QStringLiteral("10#*"));
    ClickButton(window, 21); // clear
    EXPECT_EQ(window.NumberField().text(), QString());
    // Closing with no accounts ends the window at once.
    window.OnClose();
    EXPECT_TRUE(window.HasEnded());
}

std::vector<std::string>& RecordedBoxes() {
    // Lives outside any test because the recorder is a plain function pointer that cannot capture
    // a local. It keeps its contents between tests, so a test clears it before use.
    static std::vector<std::string> boxes;
    return boxes;
}
int RecordBox(QWidget*, const QString& text, const QString&, unsigned) {
    RecordedBoxes().push_back(text.toStdString());
    // Returning at once lets the code that asked carry on as if the box had been answered.
    return 1;
}

// Writes a package of the given files as the program's skin.
void WriteSkinPackage(const QList<QPair<QString, QByteArray>>& files) {
    QFile f(GetAppDir() + QStringLiteral("/skins/skin.sk"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed and flushed when f goes out of scope, before the caller's window loads
    // the package.
    f.write(skintest::BuildPackage(files));
}

TEST(DialerWindow, BrokenSkinsNeverCrash) {
    TestApp();
    dialertest::TestHome();
    platform::gui::SetMessageBoxRecorderForTesting(&RecordBox);
    RecordedBoxes().clear();
    {
        // No package at all: the skin error, and the window ends.
        QFile::remove(GetAppDir() + QStringLiteral("/skins/skin.sk"));
        CUserProfile profile;
        CDialerDlg window(&profile, nullptr, QuietEngine());
        // A missing package is the one fatal case here: initialising fails and the window has
        // already ended, after exactly one message.
        EXPECT_FALSE(window.OnInitDialog());
        EXPECT_TRUE(window.HasEnded());
        EXPECT_EQ(RecordedBoxes(), std::vector<std::string>{"Error to load skin"});
    }
    {
        // A description whose pictures and sections are missing: the window
        // comes up with what there is and keeps working.
        dialertest::TestHome();
        // Describes a single button, KEY1, 10 by 10 at the corner, and names a picture that is not
        // in the package.
        WriteSkinPackage({{QStringLiteral("skin.ini"),
                           QByteArray("[Screen]\r\nMain=nothing.bmp\r\n[BUTTONINFO]\r\n"
                                      "1=KEY1,0,0,10,10,,\r\n")}});
        CUserProfile profile;
        CDialerDlg window(&profile, nullptr, QuietEngine());
        ASSERT_TRUE(window.OnInitDialog());
        window.show();
        ClickButton(window, 1);
        // An event code and a button id this skin does not define go straight to the logic; the
        // number field must still hold just the 1 from the click.
        window.Logic().OnEngineEvent(987654);
        window.Logic().OnSkinButton(20, 0, 0);
        EXPECT_EQ(window.NumberField().text(), QStringLiteral("1"));
        window.OnClose();
        EXPECT_TRUE(window.HasEnded());
    }
    // The recorder is set through a free function and outlives these windows, so it is taken off
    // again for later tests.
    platform::gui::SetMessageBoxRecorderForTesting(nullptr);
}

// Keeps the calls in order, so comparing the whole list also catches a second call after the
// first.
class RecordingOwner : public IInboundCallOwner {
  public:
    std::vector<std::string> calls;
    void AnswerIncoming(int) override { calls.push_back("answer"); }
    void RejectIncoming(int) override { calls.push_back("reject"); }
};

TEST(InboundCallDialog, ShownTextsTable) {
    // Each field has its own placeholder, matched with exact case: lower-case spellings pass
    // through unchanged. A caller number of Anonymous, with or without quotes, also counts as
    // unknown. Markup is kept as plain characters.
    const struct {
        const char *number, *name, *called, *ani, *displayName, *did;
    } cases[] = {
        {"5551000", "Alice", "1001", "5551000", "Alice", "1001"},
        {"Unknown Number", "Unknown Name", "Unknown Number", "UNKNOWN_CALLERID_LABEL",
         "UNKNOWN_DISPLAYNAME_LABEL", "UNKNOWN_NUMBER_LABEL"},
        {"Anonymous", "x", "1", "UNKNOWN_CALLERID_LABEL", "x", "1"},
        {"\"Anonymous\"", "x", "1", "UNKNOWN_CALLERID_LABEL", "x", "1"},
        {"anonymous", "unknown name", "unknown number", "anonymous", "unknown name",
         "unknown number"},
        {"<b>1</b>", "<a href=x>y</a>", "1", "<b>1</b>", "<a href=x>y</a>", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The lookup returns the key itself, so the table can name the label keys and needs no
        // language file.
        const InboundCallTexts t =
            ShownInboundTexts(QString::fromUtf8(c.number), QString::fromUtf8(c.name),
                              QString::fromUtf8(c.called), [](const QString& key) { return key; });
        EXPECT_EQ(t.ani.toStdString(), c.ani);
        EXPECT_EQ(t.displayName.toStdString(), c.displayName);
        EXPECT_EQ(t.did.toStdString(), c.did);
    }
    EXPECT_EQ(InboundTextLabel(4), QStringLiteral("CALL_MESSAGE_LABEL"));
    EXPECT_EQ(InboundTextLabel(7), QStringLiteral("ANSWER_MESSAGE_LABEL"));
    EXPECT_EQ(InboundTextLabel(3), QString());
}

TEST(InboundCallDialog, EndsWithTheSubscribersChoice) {
    TestApp();
    dialertest::TestHome();
    // Needed for the expected "Private number", which is a translated label.
    CLanguageLabels::LoadLanguageFile();
    // The modal result is 1 for an answered call and 2 for a rejected one. Button 3 is sent to the
    // handler directly, the first two are clicked on the skin.
    const struct {
        const char* name;
        std::function<void(CInboundCallDlg&)> act;
        int result;
        const char* call;
    } cases[] = {
        {"button 1 answers", [](CInboundCallDlg& d) { ClickButton(d, 1); }, 1, "answer"},
        {"button 2 rejects", [](CInboundCallDlg& d) { ClickButton(d, 2); }, 2, "reject"},
        {"button 3 rejects", [](CInboundCallDlg& d) { d.OnSkinButton(3, 0, 0); }, 2, "reject"},
        {"Enter answers",
         [](CInboundCallDlg& d) {
             // sendEvent delivers at once and does not take the event over, so it can live on the
             // stack.
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QCoreApplication::sendEvent(&d, &enter);
         },
         1, "answer"},
        {"Escape rejects",
         [](CInboundCallDlg& d) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&d, &escape);
         },
         2, "reject"},
        {"a posted close rejects",
         [](CInboundCallDlg& d) { d.Messages().PostMessage(platform::gui::WM_CLOSE, 0, 0); }, 2,
         "reject"},
    };
    RecordingOwner owner;
    // One dialog serves all cases, so OnInitDialog has to make a dialog that has already ended
    // usable again.
    CInboundCallDlg dialog(&owner, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner.calls.clear();
        dialog.SetCallerInfo(QStringLiteral("Anonymous"), QStringLiteral("<b>Bob</b>"),
                             QStringLiteral("1001"));
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_EQ(LabelText(dialog, QStringLiteral("ANI")), QStringLiteral("Private number"));
        EXPECT_EQ(LabelText(dialog, QStringLiteral("DISPLAYNAME")), QStringLiteral("<b>Bob</b>"));
        EXPECT_EQ(LabelText(dialog, QStringLiteral("DID")), QStringLiteral("1001"));
        // Queued before DoModal and run by its loop; a direct call after DoModal would never be
        // reached, since only this action ends the dialog.
        QTimer::singleShot(0, &dialog, [&] { c.act(dialog); });
        EXPECT_EQ(dialog.DoModal(), c.result);
        // A close that arrives after the end does nothing.
        dialog.Messages().PostMessage(platform::gui::WM_CLOSE, 0, 0);
        // Delivers the late close before the calls are compared; an answered call must not be
        // followed by a reject.
        QCoreApplication::processEvents();
        EXPECT_EQ(owner.calls, std::vector<std::string>{c.call});
    }
}

} // namespace
