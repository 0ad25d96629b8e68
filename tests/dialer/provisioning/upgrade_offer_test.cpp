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

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(HandOverLine, FieldsJoinedAndTheWhatsNewAddress) {
    struct Case {
        const char* data;
        const char* line;
        const char* whatsNew; // nullptr: none
        const char* prompt;
    } cases[] = {
        {"a;b;c;d;e;U", "a b c  e U", "U", "U"},  {"a;b;c;d", "a b c d", nullptr, ""},
        {"a;b;c;d;e", "a b c  e", nullptr, ""},   {"a;b;c;d;e;f;g", "a b c  e f g", "f", ""},
        {"a;b;c;d;e;f;", "a b c  e f ", "f", ""}, {"one", "one", nullptr, ""},
    };
    for (const Case& c : cases) {
        const HandOverLine h = BuildHandOverLine(QString::fromLatin1(c.data));
        EXPECT_EQ(h.line, QString::fromLatin1(c.line)) << c.data;
        EXPECT_EQ(h.whatsNew.has_value(), c.whatsNew != nullptr) << c.data;
        if (c.whatsNew && h.whatsNew) {
            EXPECT_EQ(*h.whatsNew, QString::fromLatin1(c.whatsNew)) << c.data;
        }
        EXPECT_EQ(h.promptAddress, QString::fromLatin1(c.prompt)) << c.data;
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
    const std::string path = dir.File("AU");
    hbtest::WriteBytes(path, "#!/bin/sh\n"
                             "out=\"$HB_AU_RECORD\"\n"
                             "printf 'args=%s\\n' \"$#\" > \"$out.part\"\n"
                             "printf 'cwd=%s\\n' \"$(pwd)\" >> \"$out.part\"\n"
                             "mv \"$out.part\" \"$out\"\n");
    ::chmod(path.c_str(), mode);
    return path;
}

struct FakeHost : IUpgradeHost {
    int promptResult = UPGRADE_RESULT_NO;
    int prompts = 0;
    bool allowNo = false;
    QString promptAddress;
    QString whatsNew = QStringLiteral("old");
    bool settingsOpenDuringPrompt = false;
    bool settingsOpen = false;
    QString GetLabel(const QString& key) const override { return QStringLiteral("L:") + key; }
    void SetSettingsOpen(bool open) override { settingsOpen = open; }
    int RunUpgradePrompt(bool no, const QString& address) override {
        ++prompts;
        allowNo = no;
        promptAddress = address;
        settingsOpenDuringPrompt = settingsOpen;
        return promptResult;
    }
    void SetWhatsNewAddress(const QString& address) override { whatsNew = address; }
};

QString Reply(const char* type, const char* data) {
    QString r = QStringLiteral("<Reply>");
    if (type)
        r += QStringLiteral("<UpgradeType>%1</UpgradeType>").arg(QString::fromLatin1(type));
    if (data)
        r += QStringLiteral("<UpgradeData>%1</UpgradeData>").arg(QString::fromLatin1(data));
    return r + QStringLiteral("</Reply>");
}

TEST(UpgradeOffer, ResultsByTypeAndAnswer) {
    hbtest::TempFolder dir;
    const std::string program = MakeStubProgram(dir);
    const std::string record = dir.File("record");
    ::setenv("HB_AU_RECORD", record.c_str(), 1);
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
    for (int i = 0; i < 500 && ::access(record.c_str(), F_OK) != 0; ++i)
        ::usleep(10000);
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
    EXPECT_EQ(offer.ReadUpgradeOffer(Reply("1", "1.2;x;y;secret;z;https://p.example/new")),
              UPGRADE_ACCEPTED);
    EXPECT_EQ(host.promptAddress, QStringLiteral("https://p.example/new"));
    EXPECT_EQ(host.whatsNew, QStringLiteral("https://p.example/new"));
    for (int i = 0; i < 500 && ::access(record.c_str(), F_OK) != 0; ++i)
        ::usleep(10000);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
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
    for (const std::string& program : {dir.File("missing"), writable, dir.Path().string()}) {
        FakeHost host;
        host.promptResult = UPGRADE_ACCEPTED;
        CUpgradeOffer offer(host, QString::fromStdString(dir.File("temp.txt")), program);
        EXPECT_EQ(offer.ReadUpgradeOffer(Reply("2", "a;b")), UPGRADE_CONTINUE) << program;
    }
    ::usleep(100000);
    EXPECT_NE(::access(record.c_str(), F_OK), 0);
}

TEST(UpgradeOffer, AnUnwritableHandOverSkipsTheOffer) {
    hbtest::TempFolder dir;
    FakeHost host;
    host.promptResult = UPGRADE_ACCEPTED;
    CUpgradeOffer offer(host, QString::fromStdString(dir.File("no-such-folder/temp.txt")),
                        MakeStubProgram(dir));
    EXPECT_EQ(offer.ReadUpgradeOffer(Reply("2", "a;b")), UPGRADE_CONTINUE);
    EXPECT_EQ(host.prompts, 0);
}

QString Label(const QString& key) {
    return QStringLiteral("L:") + key;
}

TEST(UpgradeDlg, InitialStateAndTexts) {
    TestApp();
    CUpgradeDlg required(false, QString(), Label, {}, nullptr);
    EXPECT_EQ(required.windowTitle(), QStringLiteral("L:AUTO_UPGRADE__TITLE_TEXT"));
    EXPECT_EQ(required.Text()->text(), QStringLiteral("L:AUTO_UPGRADE_TEXT"));
    EXPECT_EQ(required.YesButton()->text(), QStringLiteral("L:AUTO_UPGRADE_BUTTON_YES"));
    EXPECT_EQ(required.NoButton()->text(), QStringLiteral("L:AUTO_UPGRADE_NO"));
    EXPECT_EQ(required.WhatsNewButton()->text(), QStringLiteral("L:AUTO_UPGRADE_WHATS_NEW"));
    EXPECT_TRUE(required.YesButton()->isDefault());
    EXPECT_FALSE(required.NoButton()->isEnabled());
    EXPECT_TRUE(required.WhatsNewButton()->isHidden());

    CUpgradeDlg optional(true, QStringLiteral("https://p.example/new"), Label, {}, nullptr);
    EXPECT_TRUE(optional.NoButton()->isEnabled());
    EXPECT_FALSE(optional.WhatsNewButton()->isHidden());
}

// Runs the prompt, does `act` inside its loop and gives its result.
int RunWith(CUpgradeDlg& dlg, const std::function<void()>& act) {
    QTimer::singleShot(0, &dlg, act);
    // A prompt that ignores the action is ended by Yes later.
    QTimer::singleShot(300, &dlg, [&dlg] { dlg.YesButton()->click(); });
    return dlg.exec();
}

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
        EXPECT_EQ(RunWith(dlg, [&dlg] { dlg.WhatsNewButton()->click(); }), UPGRADE_ACCEPTED);
        EXPECT_EQ(asked, 1);
    }
}

} // namespace
