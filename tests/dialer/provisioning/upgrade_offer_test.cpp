/*
 * Exercises an upgrade offer from the server's reply to the started program, first in pieces and
 * then through CUpgradeOffer. The data fields are joined into one line, checked for control
 * characters and written to temp.txt with three labels; then the host prompts, and a Yes starts
 * the upgrade program. FakeHost stands in for the dialer and notes what it was asked, while a stub
 * shell script leaves a record file as proof that it ran. The script finds that file through the
 * HB_AU_RECORD environment variable, which has to be set before the start. The last tests drive
 * the real prompt dialog inside its own event loop.
 */
#include "dialer/provisioning/UpgradeDlg.h"
#include "dialer/provisioning/UpgradeOffer.h"
#include "tests/common/QtTestApp.h"
#include "tests/common/TempFolder.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// Binary mode keeps the carriage returns that the hand-over format depends on. A file that can't
// be opened reads as an empty string, so it shows up as a failed comparison.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Semicolons become spaces, and the fourth field is blanked once a fifth follows it: a;b;c;d keeps
// its d, but a;b;c;d;e gives "a b c  e" with two spaces. The sixth field is the What's-new address
// if it is an http or https page.
TEST(HandOverLine, FieldsJoinedAndTheWhatsNewAddress) {
    struct Case {
        const char* data;
        const char* line;
        const char* whatsNew; // nullptr: none
        const char* prompt;
    } cases[] = {
        {"a;b;c;d;e;http://p/n", "a b c  e http://p/n", "http://p/n", "http://p/n"},
        {"a;b;c;d", "a b c d", nullptr, ""},
        {"a;b;c;d;e", "a b c  e", nullptr, ""},
        {"a;b;c;d;e;https://p/n;g", "a b c  e https://p/n g", "https://p/n", ""},
        {"a;b;c;d;e;https://p/n;", "a b c  e https://p/n ", "https://p/n", ""},
        {"one", "one", nullptr, ""},
        // Only http and https pages open in the pop-up: anything else counts
        // as no page, and still goes to the upgrade program.
        {"a;b;c;d;e;javascript:alert(1)", "a b c  e javascript:alert(1)", nullptr, ""},
        {"a;b;c;d;e;file:///etc/passwd", "a b c  e file:///etc/passwd", nullptr, ""},
        {"a;b;c;d;e;ftp://p/n", "a b c  e ftp://p/n", nullptr, ""},
        {"a;b;c;d;e;U", "a b c  e U", nullptr, ""},
        {"a;b;c;d;e;file:///x;g", "a b c  e file:///x g", nullptr, ""},
    };
    for (const Case& c : cases) {
        const HandOverLine h = BuildHandOverLine(QString::fromLatin1(c.data));
        EXPECT_EQ(h.line, QString::fromLatin1(c.line)) << c.data;
        EXPECT_EQ(h.whatsNew.has_value(), c.whatsNew != nullptr) << c.data;
        // Both sides are tested before the optional is read, so a mismatch already reported above
        // doesn't lead to reading an empty optional.
        if (c.whatsNew && h.whatsNew) {
            EXPECT_EQ(*h.whatsNew, QString::fromLatin1(c.whatsNew)) << c.data;
        }
        EXPECT_EQ(h.promptAddress, QString::fromLatin1(c.prompt)) << c.data;
    }
}

// The hand-over file is read by lines, so a break inside a field would shift the ones after it.
// Besides the ASCII controls, the Unicode next-line, line-separator and paragraph-separator
// characters are refused; accented letters, the euro sign and an empty text pass.
TEST(HandOverText, LineBreaksAndControlCharactersAreRefused) {
    const struct {
        QString text;
        bool accepted;
    } cases[] = {
        {QStringLiteral("1.2 x y  z https://p.example/new"), true},
        {QStringLiteral("Mise \u00e0 jour \u20ac"), true},
        {QString(), true},
        {QStringLiteral("a\rb"), false},
        {QStringLiteral("a\nb"), false},
        {QStringLiteral("a\tb"), false},
        {QStringLiteral("a\x1b[31mb"), false},
        {QStringLiteral("a\x7f"), false},
        {QStringLiteral("a\u0085b"), false}, // next line
        {QStringLiteral("a\u2028b"), false}, // line separator
        {QStringLiteral("a\u2029b"), false}, // paragraph separator
        {QString(QChar(0)) + QStringLiteral("b"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsHandOverText(c.text), c.accepted) << qPrintable(c.text.toHtmlEscaped());
    }
}

TEST(HandOverFile, BytesAreMarkThenFourLinesEndingCrCrLf) {
    hbtest::TempFolder dir;
    const std::string path = dir.File("temp.txt");
    ASSERT_TRUE(WriteHandOverFile(QString::fromStdString(path), QStringLiteral("a b c  e U"),
                                  QStringLiteral("Titel"), QStringLiteral("Mess \u00e9"),
                                  QStringLiteral("Cancel")));
    EXPECT_EQ(ReadAll(path), std::string("\xEF\xBB\xBF"
                                         "a b c  e U\r\r\n"
                                         "Titel\r\r\n"
                                         "Mess \xC3\xA9\r\r\n"
                                         "Cancel\r\r\n"));
}

// A stub upgrade program that records its arguments, folder and an
// inherited variable.
std::string MakeStubProgram(const hbtest::TempFolder& dir, mode_t mode = 0755) {
    // The script writes to a .part file and renames it when done. A test that sees the record
    // therefore sees all of it, never the first line alone.
    const std::string path = dir.File("AU");
    hbtest::WriteBytes(path, "#!/bin/sh\n"
                             "out=\"$HB_AU_RECORD\"\n"
                             "printf 'args=%s\\n' \"$#\" > \"$out.part\"\n"
                             "printf 'cwd=%s\\n' \"$(pwd)\" >> \"$out.part\"\n"
                             "mv \"$out.part\" \"$out\"\n");
    ::chmod(path.c_str(), mode);
    return path;
}

// Stands in for the dialer: answers the prompt with promptResult at once and keeps the arguments
// of the call for the test to look at. The starting values matter, since a test also proves that
// something did not happen by finding them unchanged.
struct FakeHost : IUpgradeHost {
    int promptResult = UPGRADE_RESULT_NO;
    int prompts = 0;
    // Stays false when no prompt runs, which is why the rows without a prompt in the results table
    // expect false here.
    bool allowNo = false;
    QString promptAddress;
    // A value that no offer carries, so a test can tell an address that was left alone from one
    // that was set or cleared.
    QString whatsNew = QStringLiteral("old");
    bool settingsOpenDuringPrompt = false;
    bool settingsOpen = false;
    QString labelTail; // appended to every label
    QString GetLabel(const QString& key) const override {
        return QStringLiteral("L:") + key + labelTail;
    }
    void SetSettingsOpen(bool open) override { settingsOpen = open; }
    int RunUpgradePrompt(bool no, const QString& address) override {
        ++prompts;
        allowNo = no;
        promptAddress = address;
        // Copied while the prompt runs, because settingsOpen must be false again by the time
        // ReadUpgradeOffer returns and could no longer show that it had been set.
        settingsOpenDuringPrompt = settingsOpen;
        return promptResult;
    }
    void SetWhatsNewAddress(const QString& address) override { whatsNew = address; }
};

// A null pointer leaves the element out, while an empty string gives an element with no content;
// the offer has to cope with both. The values go in unescaped.
QString Reply(const char* type, const char* data) {
    QString r = QStringLiteral("<Reply>");
    if (type)
        r += QStringLiteral("<UpgradeType>%1</UpgradeType>").arg(QString::fromLatin1(type));
    if (data)
        r += QStringLiteral("<UpgradeData>%1</UpgradeData>").arg(QString::fromLatin1(data));
    return r + QStringLiteral("</Reply>");
}

// Types missing, empty or 0 and an offer with empty data go on without a prompt. Type 1 may be
// declined, so No and closing the window both continue. Type 2 turns a closed window into
// UPGRADE_CLOSE_REQUIRED, and other types hand the prompt's answer back as it is.
TEST(UpgradeOffer, ResultsByTypeAndAnswer) {
    hbtest::TempFolder dir;
    const std::string program = MakeStubProgram(dir);
    const std::string record = dir.File("record");
    ::setenv("HB_AU_RECORD", record.c_str(), 1);
    // The type is compared as text, not as a number: "00" is not "0", so it prompts like "3" does,
    // without a No, and returns UPGRADE_RESULT_CLOSED unchanged.
    struct Case {
        const char* type;
        const char* data;
        int answer;
        int result;
        int prompts;
        bool allowNo;
    } cases[] = {
        {nullptr, "a;b", 1, UPGRADE_CONTINUE, 0, false},
        {"", "a;b", 1, UPGRADE_CONTINUE, 0, false},
        {"0", "a;b", 1, UPGRADE_CONTINUE, 0, false},
        {"1", "", 1, UPGRADE_CONTINUE, 0, false},
        {"1", "a;b", UPGRADE_RESULT_NO, UPGRADE_CONTINUE, 1, true},
        {"1", "a;b", UPGRADE_RESULT_CLOSED, UPGRADE_CONTINUE, 1, true},
        {"2", "a;b", UPGRADE_RESULT_CLOSED, UPGRADE_CLOSE_REQUIRED, 1, false},
        {"3", "a;b", UPGRADE_RESULT_CLOSED, UPGRADE_RESULT_CLOSED, 1, false},
        {"00", "a;b", UPGRADE_RESULT_CLOSED, UPGRADE_RESULT_CLOSED, 1, false},
        {"2", "a;b", UPGRADE_ACCEPTED, UPGRADE_ACCEPTED, 1, false},
    };
    for (const Case& c : cases) {
        // The rows share one folder, so the file of the row before has to go first. Otherwise the
        // check that it exists exactly when a prompt ran would pass or fail on old contents.
        const std::string handOver = dir.File("temp.txt");
        ::unlink(handOver.c_str());
        FakeHost host;
        host.promptResult = c.answer;
        CUpgradeOffer offer(host, QString::fromStdString(handOver), program);
        const QString reply = Reply(c.type, c.data);
        EXPECT_EQ(offer.ReadUpgradeOffer(reply), c.result) << qPrintable(reply);
        EXPECT_EQ(host.prompts, c.prompts) << qPrintable(reply);
        EXPECT_EQ(host.allowNo, c.allowNo) << qPrintable(reply);
        // The file is there whenever the prompt ran, and stays after No.
        EXPECT_EQ(::access(handOver.c_str(), F_OK) == 0, c.prompts == 1) << qPrintable(reply);
        if (c.prompts) {
            EXPECT_TRUE(host.settingsOpenDuringPrompt);
            EXPECT_FALSE(host.settingsOpen);
        }
    }
    // The one accepted offer started the stub: let it finish with its folder.
    hbtest::WaitUntil([&] { return ::access(record.c_str(), F_OK) == 0; });
    EXPECT_EQ(::access(record.c_str(), F_OK), 0);
}

TEST(UpgradeOffer, YesStartsTheProgramWithoutArgumentsInOurFolder) {
    hbtest::TempFolder dir;
    const std::string program = MakeStubProgram(dir);
    const std::string record = dir.File("record");
    ::setenv("HB_AU_RECORD", record.c_str(), 1);
    FakeHost host;
    host.promptResult = UPGRADE_ACCEPTED;
    CUpgradeOffer offer(host, QString::fromStdString(dir.File("temp.txt")), program);
    // The fourth field, "secret", must not reach the file: the line checked below has two spaces
    // where it stood. The address is the sixth and last field, so it goes to the prompt as well as
    // to the What's-new setting.
    EXPECT_EQ(offer.ReadUpgradeOffer(Reply("1", "1.2;x;y;secret;z;https://p.example/new")),
              UPGRADE_ACCEPTED);
    EXPECT_EQ(host.promptAddress, QStringLiteral("https://p.example/new"));
    EXPECT_EQ(host.whatsNew, QStringLiteral("https://p.example/new"));
    hbtest::WaitUntil([&] { return ::access(record.c_str(), F_OK) == 0; });
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The script reports its argument count and its folder, so this shows that nothing was passed
    // on the command line and that the program runs in the caller's current folder.
    EXPECT_EQ(ReadAll(record), "args=0\ncwd=" + std::string(cwd) + "\n");
    EXPECT_EQ(ReadAll(dir.File("temp.txt")), "\xEF\xBB\xBF"
                                             "1.2 x y  z https://p.example/new\r\r\n"
                                             "L:AUTO_UPGRADE_TITEL_WINDOW\r\r\n"
                                             "L:AUTO_UPGRADE_TEXT_WINDOW_MESS\r\r\n"
                                             "L:AUTO_UPGRADE_CANCEL_BUTTON\r\r\n");
}

TEST(UpgradeOffer, AMissingOrUnsafeProgramLetsTheProgramGoOn) {
    hbtest::TempFolder dir;
    const std::string record = dir.File("record");
    ::setenv("HB_AU_RECORD", record.c_str(), 1);
    const std::string writable = MakeStubProgram(dir, 0777);
    // Three paths that can't be started: nothing there, a script with mode 0777, and a folder. The
    // user answers Yes to a required upgrade each time, yet the result is UPGRADE_CONTINUE, so a
    // failed start doesn't shut the dialer out.
    for (const std::string& program : {dir.File("missing"), writable, dir.Path().string()}) {
        FakeHost host;
        host.promptResult = UPGRADE_ACCEPTED;
        CUpgradeOffer offer(host, QString::fromStdString(dir.File("temp.txt")), program);
        EXPECT_EQ(offer.ReadUpgradeOffer(Reply("2", "a;b")), UPGRADE_CONTINUE) << program;
    }
    ::usleep(100000);
    // The pause before this gives a script that was started after all the time to leave its
    // record; without it the check could pass too early.
    EXPECT_NE(::access(record.c_str(), F_OK), 0);
}

// A line break or control character in any field of the hand-over refuses
// the offer before anything of it is taken: the earlier temp.txt stays, no
// prompt, no new What's-new address.
TEST(UpgradeOffer, ALineBreakInAnyHandOverFieldRefusesTheOffer) {
    hbtest::TempFolder dir;
    const std::string handOver = dir.File("temp.txt");
    // The character sits in turn in a middle field, at the end of the address, in the first field
    // and in the labels. The last row has clean data, so it shows that the labels are checked too.
    const struct {
        const char* data;
        const char* labelTail;
    } cases[] = {
        {"1.2;x\r\nForged title;y;d;z;https://p.example/new", ""},
        {"1.2;x;y;d;z;https://p.example/new\n", ""},
        {"1.2\x1b[2J;x;y;d;z;https://p.example/new", ""},
        {"1.2;x;y;d;z;https://p.example/new", "\n"},
    };
    for (const auto& c : cases) {
        // Written anew for each row, so that finding "earlier" afterwards proves the refusal came
        // before the file was opened for writing.
        hbtest::WriteBytes(handOver, "earlier");
        FakeHost host;
        host.promptResult = UPGRADE_ACCEPTED;
        host.labelTail = QString::fromLatin1(c.labelTail);
        CUpgradeOffer offer(host, QString::fromStdString(handOver), MakeStubProgram(dir));
        EXPECT_EQ(offer.ReadUpgradeOffer(Reply("2", c.data)), UPGRADE_CONTINUE) << c.data;
        EXPECT_EQ(host.prompts, 0) << c.data;
        EXPECT_EQ(host.whatsNew, QStringLiteral("old")) << c.data;
        EXPECT_EQ(ReadAll(handOver), "earlier") << c.data;
    }
}

// Which upgrade programs may be started: the file and its folder must be
// the user's or root's, and writable by nobody else.
TEST(UpgradeProgram, OnlyAFileOfTheUserOrRootInSuchAFolderIsOpened) {
    constexpr uid_t kNobody = 65534;
    // Giving a file to another owner takes root, so the two rows with a foreign owner are skipped
    // for an ordinary user.
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        mode_t fileMode;
        mode_t folderMode;
        uid_t fileOwner; // 0: this user
        uid_t folderOwner;
        bool symlink;
        bool opened;
    } cases[] = {
        {"own file, private folder", 0755, 0700, 0, 0, false, true},
        {"read-only folder for others", 0700, 0755, 0, 0, false, true},
        {"file writable by others", 0757, 0700, 0, 0, false, false},
        {"file writable by the group", 0775, 0700, 0, 0, false, false},
        {"not executable", 0644, 0700, 0, 0, false, false},
        {"folder writable by others", 0755, 0777, 0, 0, false, false},
        {"sticky folder writable by others", 0755, 01777, 0, 0, false, false},
        {"folder writable by the group", 0755, 0770, 0, 0, false, false},
        {"symbolic link to an own file", 0755, 0700, 0, 0, true, false},
        {"file of another user", 0755, 0755, kNobody, 0, false, false},
        {"folder of another user", 0755, 0755, 0, kNobody, false, false},
    };
    for (const auto& c : cases) {
        if (!root && (c.fileOwner != 0 || c.folderOwner != 0))
            continue; // another owner needs root to be made
        hbtest::TempFolder dir;
        const std::string folder = dir.File("program");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const std::string real = folder + "/real";
        hbtest::WriteBytes(real, "#!/bin/sh\n");
        const std::string path = folder + "/AU";
        // The file is made as "real" and then either renamed to AU or linked from it. In the link
        // row the modes go to the target, so that row differs from the accepted first one by the
        // link alone.
        const int placed = c.symlink ? ::symlink(real.c_str(), path.c_str())
                                     : ::rename(real.c_str(), path.c_str());
        ASSERT_EQ(placed, 0) << c.name;
        ::chmod(c.symlink ? real.c_str() : path.c_str(), c.fileMode);
        ::chmod(folder.c_str(), c.folderMode);
        if (c.fileOwner != 0) {
            ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
        }
        if (c.folderOwner != 0) {
            ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        }
        // The descriptor belongs to the caller, who closes it after a successful open; every
        // refusal below gives exactly -1.
        const int fd = OpenUpgradeProgram(path);
        EXPECT_EQ(fd >= 0, c.opened) << c.name;
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_EQ(OpenUpgradeProgram("/nonexistent/AU"), -1);
    hbtest::TempFolder dir;
    EXPECT_EQ(OpenUpgradeProgram(dir.Path().string()), -1) << "a folder";
    EXPECT_EQ(OpenUpgradeProgram(dir.Path().string() + "/"), -1) << "no name";
}

// What starts is the file that was checked, even when the path names
// another one by then.
TEST(UpgradeProgram, TheCheckedFileIsWhatStarts) {
    // An open descriptor stays with its file when another is renamed over the path. The swapped-in
    // script would write "swapped", so a record beginning with "args=0" shows that the program was
    // started from the descriptor and not looked up again by name.
    hbtest::TempFolder dir;
    const std::string program = MakeStubProgram(dir);
    const std::string record = dir.File("record");
    ::setenv("HB_AU_RECORD", record.c_str(), 1);
    const int fd = OpenUpgradeProgram(program);
    ASSERT_GE(fd, 0);
    const std::string other = dir.File("other");
    hbtest::WriteBytes(other, "#!/bin/sh\necho swapped > \"$HB_AU_RECORD\"\n");
    ::chmod(other.c_str(), 0755);
    ASSERT_EQ(::rename(other.c_str(), program.c_str()), 0);
    ASSERT_TRUE(StartOpenedProgram(fd, program));
    hbtest::WaitUntil([&] { return ::access(record.c_str(), F_OK) == 0; });
    EXPECT_EQ(ReadAll(record).substr(0, 7), "args=0\n");
}

TEST(UpgradeOffer, AnUnwritableHandOverSkipsTheOffer) {
    hbtest::TempFolder dir;
    FakeHost host;
    host.promptResult = UPGRADE_ACCEPTED;
    // The parent folder doesn't exist, so writing temp.txt fails. The offer must end there without
    // a prompt, as the upgrade program would have no hand-over to read.
    CUpgradeOffer offer(host, QString::fromStdString(dir.File("no-such-folder/temp.txt")),
                        MakeStubProgram(dir));
    EXPECT_EQ(offer.ReadUpgradeOffer(Reply("2", "a;b")), UPGRADE_CONTINUE);
    EXPECT_EQ(host.prompts, 0);
}

QString Label(const QString& key) {
    return QStringLiteral("L:") + key;
}

TEST(UpgradeDlg, InitialStateAndTexts) {
    // Called before the first dialog is built, because Qt widgets need an application object.
    TestApp();
    CUpgradeDlg required(false, QString(), Label, {}, nullptr);
    EXPECT_EQ(required.windowTitle(), QStringLiteral("L:AUTO_UPGRADE__TITLE_TEXT"));
    EXPECT_EQ(required.Text()->text(), QStringLiteral("L:AUTO_UPGRADE_TEXT"));
    EXPECT_EQ(required.YesButton()->text(), QStringLiteral("L:AUTO_UPGRADE_BUTTON_YES"));
    EXPECT_EQ(required.NoButton()->text(), QStringLiteral("L:AUTO_UPGRADE_NO"));
    EXPECT_EQ(required.WhatsNewButton()->text(), QStringLiteral("L:AUTO_UPGRADE_WHATS_NEW"));
    EXPECT_TRUE(required.YesButton()->isDefault());
    EXPECT_FALSE(required.NoButton()->isEnabled());
    // The dialog is never shown, so isVisible would be false for every button. isHidden tells
    // whether the button itself was hidden, which is what an empty address must cause.
    EXPECT_TRUE(required.WhatsNewButton()->isHidden());

    CUpgradeDlg optional(true, QStringLiteral("https://p.example/new"), Label, {}, nullptr);
    EXPECT_TRUE(optional.NoButton()->isEnabled());
    EXPECT_FALSE(optional.WhatsNewButton()->isHidden());
}

// Runs the prompt, does `act` inside its loop and gives its result. A
// prompt that is still open once the action has been handled ignored it,
// and is ended by Yes then (never by a timer that could come first).
int RunWith(CUpgradeDlg& dlg, const std::function<void()>& act) {
    // A zero timer fires once exec has entered its event loop, so the action meets a running
    // dialog. With the dialog as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &dlg, [&dlg, act] {
        act();
        if (dlg.isVisible())
            dlg.YesButton()->click();
    });
    return dlg.exec();
}

// Closing the frame ends even a required prompt, with its own result. reject, which Escape
// triggers in a QDialog, counts as No where No is allowed and is ignored otherwise. In that case
// RunWith presses Yes, so UPGRADE_ACCEPTED here means the prompt had stayed open.
TEST(UpgradeDlg, FrameCloseNoEscapeAndWhatsNew) {
    TestApp();
    {
        CUpgradeDlg dlg(false, QString(), Label, {}, nullptr);
        EXPECT_EQ(RunWith(dlg, [&dlg] { dlg.close(); }), UPGRADE_RESULT_CLOSED);
    }
    {
        CUpgradeDlg dlg(true, QString(), Label, {}, nullptr);
        EXPECT_EQ(RunWith(dlg, [&dlg] { dlg.NoButton()->click(); }), UPGRADE_RESULT_NO);
    }
    {
        CUpgradeDlg dlg(true, QString(), Label, {}, nullptr);
        EXPECT_EQ(RunWith(dlg, [&dlg] { dlg.reject(); }), UPGRADE_RESULT_NO);
    }
    {
        // A required upgrade is not escaped.
        CUpgradeDlg dlg(false, QString(), Label, {}, nullptr);
        EXPECT_EQ(RunWith(dlg, [&dlg] { dlg.reject(); }), UPGRADE_ACCEPTED);
    }
    {
        int asked = 0;
        CUpgradeDlg dlg(
            false, QStringLiteral("u"), Label, [&asked] { ++asked; }, nullptr);
        // The page button must call back once and leave the prompt open, so the result again comes
        // from the Yes that RunWith adds.
        EXPECT_EQ(RunWith(dlg, [&dlg] { dlg.WhatsNewButton()->click(); }), UPGRADE_ACCEPTED);
        EXPECT_EQ(asked, 1);
    }
}

} // namespace
