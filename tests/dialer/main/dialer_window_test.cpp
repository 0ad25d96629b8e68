// The main window and the incoming-call dialog over the default skin the
// build generates, offscreen: every control and label text the windows use
// is in the skin, the skin's controls reach the logic, the number field
// takes keypad input through its filter, a broken skin never crashes, the
// dialog shows the caller's texts and ends with the subscriber's choice.
#include "dialer/inbound/InboundCallDlg.h"
#include "dialer/inbound/InboundCallText.h"
#include "dialer/main/DialerDlg.h"
#include "platform/MachineClasses.h"
#include "platform/gui/GuiMessageBox.h"
#include "shell/LanguageLabels.h"
#include "shell/ScrollLabel.h"
#include "shell/SkinControls.h"
#include "shell/UserProfile.h"
#include "tests/common/QtTestApp.h"
#include "tests/dialer/DialerTestHome.h"
#include "tests/shell/SkinFixture.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolTip>

#include <unistd.h>

namespace {

QString LabelText(const CSkinDialog& dialog, const QString& name) {
    for (const auto& label : dialog.Labels())
        if (label->Name() == name)
            return label->Text();
    return QStringLiteral("<none>");
}

void ClickButton(const CSkinDialog& dialog, int id) {
    CSkinButton* button = dialog.Buttons().at(static_cast<std::size_t>(id - 1)).get();
    const QPoint centre = button->rect().center();
    skintest::Click(button, centre, centre);
}

PhoneEngineParts QuietEngine() {
    PhoneEngineParts parts;
    parts.dialRequestSocket = ""; // nor the user's dial-request socket
    return parts;
}

// Fills and accepts the login dialog whenever one is up, while it lives.
class LoginAccepter {
  public:
    LoginAccepter() {
        QObject::connect(&timer_, &QTimer::timeout, [] {
            if (auto* login = qobject_cast<CLoginDlg*>(QApplication::activeModalWidget())) {
                login->UserIdEdit().setText(QStringLiteral("alice"));
                login->PinEdit().setText(QStringLiteral("secret"));
                login->OnOK();
            }
        });
        timer_.start(20);
    }

  private:
    QTimer timer_;
};

TEST(DialerWindow, SkinControlsDriveTheDialPad) {
    TestApp();
    dialertest::TestHome();
    CUserProfile profile;
    CDialerDlg window(&profile, nullptr, QuietEngine());
    ASSERT_TRUE(window.OnInitDialog());
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Halvix Brio"));
    EXPECT_EQ(window.NumberField().geometry(), QRect(34, 106, 204, 36));
    EXPECT_EQ(LabelText(window, QStringLiteral("CALL_TIMER")), QStringLiteral("00:00:00"));
    // No remembered credentials: the login dialog comes 50 ms after start;
    // once it is filled and accepted the engine starts.
    {
        LoginAccepter accepter;
        ASSERT_TRUE(PumpUntil([&] { return window.Logic().EngineStarted(); }));
    }
    EXPECT_EQ(LabelText(window, QStringLiteral("Call_STATUS")), QStringLiteral("Online"));
    for (int id : {1, 11, 12, 10})
        ClickButton(window, id);
    EXPECT_EQ(window.NumberField().text(), QStringLiteral("10#*"));
    ClickButton(window, 21); // clear
    EXPECT_EQ(window.NumberField().text(), QString());
    // Closing with no accounts ends the window at once.
    window.OnClose();
    EXPECT_TRUE(window.HasEnded());
}

bool HasLabel(const CSkinDialog& dialog, const char* name) {
    for (const auto& label : dialog.Labels())
        if (label->Name() == QLatin1String(name))
            return true;
    return false;
}

// The label keys a description names: button tool tips, text keys and menu
// items.
QStringList DescriptionLabelKeys(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no %1>").arg(path)};
    QStringList keys;
    QString section;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            section = line;
            continue;
        }
        const QStringList fields = line.section(QLatin1Char('='), 1).split(QLatin1Char(','));
        if (section == QLatin1String("[BUTTONINFO]") && fields.size() > 5)
            keys << fields[5];
        else if (section == QLatin1String("[TEXTINFO]") && fields.size() > 12)
            keys << fields[12];
        else if (section.startsWith(QLatin1String("[MENUINFO")) && fields.size() > 1 &&
                 fields[1] != QLatin1String("-"))
            keys << fields[1];
    }
    keys.removeAll(QString());
    return keys;
}

// The main window's skin is the look of every window without a skin of its
// own: combo-box drop-down lists, menus, message boxes, tooltips. A
// provider's skin brings its own colours the same way.
TEST(DialerWindow, TheMainWindowsSkinIsEveryWindowsLook) {
    TestApp();
    dialertest::TestHome();
    CUserProfile profile;
    CDialerDlg window(&profile, nullptr, QuietEngine());
    ASSERT_TRUE(window.OnInitDialog());
    const QPalette skin = window.palette();
    QComboBox combo;
    QMenu menu;
    QMessageBox box;
    QWidget* looks[] = {combo.view(), &menu, &box};
    for (const QWidget* w : looks)
        for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Highlight,
                                QPalette::ButtonText, QPalette::Button})
            EXPECT_EQ(w->palette().color(role), skin.color(role))
                << w->metaObject()->className() << " role " << role;
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), skin.color(QPalette::ToolTipBase));
    window.EndWindow();
}

TEST(DialerWindow, DefaultSkinHasEveryControlTheWindowsUse) {
    TestApp();
    dialertest::TestHome();
    CUserProfile profile;
    CDialerDlg window(&profile, nullptr, QuietEngine());
    ASSERT_TRUE(window.OnInitDialog());
    EXPECT_FALSE(window.Screen().isNull());
    EXPECT_FALSE(window.HasEmptyShape());
    // Every button id the dial pad acts on, by its place in the list; the
    // web links past the third and the second and third pop-ups are empty
    // placeholders.
    ASSERT_EQ(window.Buttons().size(), 38u);
    for (int id = 1; id <= 38; ++id) {
        SCOPED_TRACE(id);
        const bool placeholder = (id >= 26 && id <= 32) || id == 34 || id == 35;
        EXPECT_EQ(window.Buttons()[static_cast<std::size_t>(id - 1)]->Rect().right >
                      window.Buttons()[static_cast<std::size_t>(id - 1)]->Rect().left,
                  !placeholder);
    }
    for (const char* name : {"Call_STATUS", "CALL_TIMER", "RATE_DESC", "DESTINATION_DESC",
                             "USER_NAME", "USER_BALANCE"})
        EXPECT_TRUE(HasLabel(window, name)) << name;
    std::vector<QString> trackbars;
    for (const auto& trackbar : window.Trackbars())
        trackbars.push_back(trackbar->Name());
    EXPECT_EQ(trackbars, (std::vector<QString>{QStringLiteral("TRACKBAR_MIC"),
                                               QStringLiteral("TRACKBAR_SP")}));
    // Every label key the windows and the descriptions use has a text.
    const QString skins = GetAppDir() + QStringLiteral("/skins/");
    QStringList keys = {QStringLiteral("APP_NAME"),
                        QStringLiteral("ONLINE_STATUS_LABEL"),
                        QStringLiteral("CONECT_STATUS_LABEL"),
                        QStringLiteral("RING_STATUS_LABEL"),
                        QStringLiteral("IN_CALL_STATUS_LABEL"),
                        QStringLiteral("LOGIN_STATUS_LABEL"),
                        QStringLiteral("LOGINGOFF_STATUS_LABEL"),
                        QStringLiteral("INCOMMING_CALL_STATUS_LABEL"),
                        QStringLiteral("TIMER_CALCUKTE_MESS"),
                        QStringLiteral("IDS_NOTIFICATION_401"),
                        QStringLiteral("IDS_NOTIFICATION_402"),
                        QStringLiteral("IDS_NOTIFICATION_484"),
                        QStringLiteral("IDS_NOTIFICATION_486"),
                        QStringLiteral("IDS_NOTIFICATION_GENERAL"),
                        QStringLiteral("IDS_NOTIFICATION_MAIL"),
                        QStringLiteral("IDS_NOTIFICATION_ALERADY_RUNNING"),
                        QStringLiteral("IDS_SKIN_ERROR_1"),
                        QStringLiteral("ABOUT_TITLE"),
                        QStringLiteral("ABOUT_LINE1"),
                        QStringLiteral("ABOUT_LINE2"),
                        QStringLiteral("UNKNOWN_CALLERID_LABEL"),
                        QStringLiteral("UNKNOWN_DISPLAYNAME_LABEL"),
                        QStringLiteral("UNKNOWN_NUMBER_LABEL")};
    keys << DescriptionLabelKeys(skins + QStringLiteral("skin.ini"))
         << DescriptionLabelKeys(skins + QStringLiteral("inbound_skin.ini"));
    for (const QString& key : keys)
        EXPECT_FALSE(window.GetLabel(key).isEmpty()) << key.toStdString();

    CInboundCallDlg& inbound = window.InboundDialog();
    inbound.SetCallerInfo(QStringLiteral("5551000"), QStringLiteral("Alice"),
                          QStringLiteral("1001"));
    ASSERT_TRUE(inbound.OnInitDialog());
    EXPECT_FALSE(inbound.Screen().isNull());
    ASSERT_EQ(inbound.Buttons().size(), 3u);
    EXPECT_EQ(LabelText(inbound, QStringLiteral("ANI")), QStringLiteral("5551000"));
    EXPECT_EQ(LabelText(inbound, QStringLiteral("DISPLAYNAME")), QStringLiteral("Alice"));
    EXPECT_EQ(LabelText(inbound, QStringLiteral("DID")), QStringLiteral("1001"));
    // Text entries 4 to 7 show their label texts, not their keys.
    for (const char* name :
         {"CALL_MESSAGE_LABEL", "NAME_LABEL", "ANI_LABEL", "ANSWER_MESSAGE_LABEL"}) {
        const QString text = LabelText(inbound, QString::fromLatin1(name));
        EXPECT_EQ(text, window.GetLabel(QString::fromLatin1(name))) << name;
        EXPECT_FALSE(text.isEmpty()) << name;
    }
    window.OnClose();
    EXPECT_TRUE(window.HasEnded());
}

std::vector<std::string>& RecordedBoxes() {
    static std::vector<std::string> boxes;
    return boxes;
}
int RecordBox(QWidget*, const QString& text, const QString&, unsigned) {
    RecordedBoxes().push_back(text.toStdString());
    return 1;
}

// The default skin's files, from its package.
QList<QPair<QString, QByteArray>> DefaultSkinFiles() {
    hbtest::TempFolder folder;
    std::vector<shell::UnpackedFile> unpacked;
    shell::UnpackSkinPackage(dialertest::DefaultSkinPackage().toStdString(), folder.Path().string(),
                             unpacked);
    QList<QPair<QString, QByteArray>> files;
    for (const QString& name :
         QDir(QString::fromStdString(folder.Path().string())).entryList(QDir::Files)) {
        QFile f(QString::fromStdString((folder.Path() / name.toStdString()).string()));
        if (f.open(QIODevice::ReadOnly))
            files.append({name, f.readAll()});
    }
    return files;
}

// Writes a package of the given files as the program's skin, with no
// unpacked files beside it.
void WriteSkinPackage(const QList<QPair<QString, QByteArray>>& files) {
    // The default skin's own files go; the program's ring tones stay for
    // the later tests of this process.
    QDir skins(GetAppDir() + QStringLiteral("/skins"));
    for (const auto& file : DefaultSkinFiles())
        skins.remove(file.first);
    QFile f(skins.filePath(QStringLiteral("skin.sk")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(skintest::BuildPackage(files));
}

TEST(DialerWindow, BrokenSkinsNeverCrash) {
    TestApp();
    dialertest::TestHome();
    // The first-login dialog must not hold a window that keeps working.
    LoginAccepter accepter;
    platform::gui::SetMessageBoxRecorderForTesting(&RecordBox);
    RecordedBoxes().clear();
    {
        // No package at all: the skin error, and the window ends.
        QFile::remove(GetAppDir() + QStringLiteral("/skins/skin.sk"));
        CUserProfile profile;
        CDialerDlg window(&profile, nullptr, QuietEngine());
        EXPECT_FALSE(window.OnInitDialog());
        EXPECT_TRUE(window.HasEnded());
        EXPECT_EQ(RecordedBoxes(), std::vector<std::string>{"Error to load skin"});
    }
    {
        // A description whose pictures and sections are missing: the window
        // comes up with what there is and keeps working.
        dialertest::TestHome();
        QList<QPair<QString, QByteArray>> files = DefaultSkinFiles();
        files.removeIf(
            [](const auto& file) { return file.first != QLatin1String("language.leg"); });
        files.append({QStringLiteral("skin.ini"),
                      QByteArray("[Screen]\r\nMain=nothing.bmp\r\n[BUTTONINFO]\r\n"
                                 "1=KEY1,0,0,10,10,,\r\n")});
        WriteSkinPackage(files);
        CUserProfile profile;
        CDialerDlg window(&profile, nullptr, QuietEngine());
        ASSERT_TRUE(window.OnInitDialog());
        window.show();
        ClickButton(window, 1);
        window.Logic().OnEngineEvent(987654);
        window.Logic().OnSkinButton(20, 0, 0);
        EXPECT_EQ(window.NumberField().text(), QStringLiteral("1"));
        window.OnClose();
        EXPECT_TRUE(window.HasEnded());
    }
    {
        // No language file: the labels are empty, the window works.
        dialertest::TestHome();
        QList<QPair<QString, QByteArray>> files = DefaultSkinFiles();
        ASSERT_GT(files.size(), 1);
        files.removeIf(
            [](const auto& file) { return file.first == QLatin1String("language.leg"); });
        WriteSkinPackage(files);
        CUserProfile profile;
        CDialerDlg window(&profile, nullptr, QuietEngine());
        // The process's labels were loaded by an earlier test: this window
        // loads its own, as a fresh start does.
        CLanguageLabels labels;
        window.SetLanguageLoader(
            [&labels] { labels.LoadFrom(GetAppDir() + QStringLiteral("/skins/language.leg")); });
        window.SetLabelLookup([&labels](const QString& key) { return labels.GetLabel(key); });
        ASSERT_TRUE(window.OnInitDialog());
        window.show();
        EXPECT_EQ(window.windowTitle(), QString());
        ASSERT_TRUE(PumpUntil([&] { return window.Logic().EngineStarted(); }));
        for (int id : {5, 11})
            ClickButton(window, id);
        EXPECT_EQ(window.NumberField().text(), QStringLiteral("50"));
        window.Logic().OnEngineEvent(-7);
        window.OnClose();
        EXPECT_TRUE(window.HasEnded());
    }
    // The missing mask picture gives the skin's shape error.
    EXPECT_EQ(RecordedBoxes(),
              (std::vector<std::string>{"Error to load skin",
                                        "The window shape of the skin could not be made."}));
    platform::gui::SetMessageBoxRecorderForTesting(nullptr);
}

TEST(DialerWindow, MakesTheWebControlByClassIdOrGoesOnWithoutIt) {
    TestApp();
    dialertest::TestHome();
    platform::gui::SetMessageBoxRecorderForTesting(&RecordBox);
    RecordedBoxes().clear();
    {
        CUserProfile profile;
        CDialerDlg window(&profile, nullptr, QuietEngine());
        EXPECT_NE(window.WebControl(), nullptr);
        EXPECT_TRUE(RecordedBoxes().empty());
    }
    // Registered for every user only (the build's machine-wide file, as an
    // installation's): made with no box.
    ASSERT_TRUE(dialertest::RegisterWebControl(true));
    {
        CUserProfile profile;
        CDialerDlg window(&profile, nullptr, QuietEngine());
        EXPECT_NE(window.WebControl(), nullptr);
        EXPECT_TRUE(RecordedBoxes().empty());
    }
    // Not registered at all: the box, and a window that works without the
    // control.
    platform::SetMachineClassesFilesForTesting({dialertest::TestHome() + "/no-classes.reg"});
    {
        CUserProfile profile;
        CDialerDlg window(&profile, nullptr, QuietEngine());
        EXPECT_EQ(window.WebControl(), nullptr);
        EXPECT_EQ(RecordedBoxes(), std::vector<std::string>{"Failed to get system resource."});
        ASSERT_TRUE(window.OnInitDialog());
        window.OnClose();
        EXPECT_TRUE(window.HasEnded());
    }
    platform::SetMachineClassesFilesForTesting({});
    EXPECT_TRUE(dialertest::RegisterWebControl());
    platform::gui::SetMessageBoxRecorderForTesting(nullptr);
}

// Run as root with the web engine's sandbox on, a link button opens no
// web helper (it would refuse to start) but says why in a box.
TEST(DialerWindow, AWebPageAskedForAsRootIsAnsweredWithABox) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TestApp();
    dialertest::TestHome();
    const QByteArray sandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    platform::gui::SetMessageBoxRecorderForTesting(&RecordBox);
    RecordedBoxes().clear();
    {
        CUserProfile profile;
        CDialerDlg window(&profile, nullptr, QuietEngine());
        ASSERT_TRUE(window.OnInitDialog());
        window.Logic().OnSkinButton(23, 0, 0);
        EXPECT_TRUE(PumpUntil([] { return !RecordedBoxes().empty(); }, 5000));
        EXPECT_EQ(RecordedBoxes(),
                  std::vector<std::string>{
                      window.GetLabel(QStringLiteral("IDS_WEB_PAGES_AS_ROOT")).toStdString()});
        EXPECT_FALSE(RecordedBoxes().front().empty());
        EXPECT_FALSE(window.Popups().HostRunning());
        window.OnClose();
    }
    platform::gui::SetMessageBoxRecorderForTesting(nullptr);
    if (!sandbox.isNull())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", sandbox);
    if (!flags.isNull())
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

class RecordingOwner : public IInboundCallOwner {
  public:
    std::vector<std::string> calls;
    void AnswerIncoming(int) override { calls.push_back("answer"); }
    void RejectIncoming(int) override { calls.push_back("reject"); }
};

TEST(InboundCallDialog, ShownTextsTable) {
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
        // A SIP quoted display name is shown without its quotes and escapes.
        {"5551000", "\"Alice Smith\"", "1", "5551000", "Alice Smith", "1"},
        {"5551000", R"("Jane \"JD\" Doe \\ Co")", "1", "5551000", R"(Jane "JD" Doe \ Co)", "1"},
        {"5551000", "\"\"", "1", "5551000", "", "1"},
        {"5551000", "\"", "1", "5551000", "\"", "1"},
        {"5551000", "Bob \"B\"", "1", "5551000", "Bob \"B\"", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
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
    dialertest::UnpackDefaultSkin();
    CLanguageLabels::LoadLanguageFile();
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
    CInboundCallDlg dialog(&owner, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner.calls.clear();
        dialog.SetCallerInfo(QStringLiteral("Anonymous"), QStringLiteral("<b>Bob</b>"),
                             QStringLiteral("1001"));
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_EQ(LabelText(dialog, QStringLiteral("ANI")), QStringLiteral("Number withheld"));
        EXPECT_EQ(LabelText(dialog, QStringLiteral("DISPLAYNAME")), QStringLiteral("<b>Bob</b>"));
        EXPECT_EQ(LabelText(dialog, QStringLiteral("DID")), QStringLiteral("1001"));
        QTimer::singleShot(0, &dialog, [&] { c.act(dialog); });
        EXPECT_EQ(dialog.DoModal(), c.result);
        // A close that arrives after the end does nothing.
        dialog.Messages().PostMessage(platform::gui::WM_CLOSE, 0, 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(owner.calls, std::vector<std::string>{c.call});
    }
}

} // namespace
