// Settings storage: loading against a store with missing, wrong-typed and
// out-of-range values, the site proxy with a fake resolver, the save order's
// effect, and the ring files from ringtones.txt and the user's ring list.
#include "dialer/settings/HostResolver.h"
#include "dialer/settings/SettingsStorage.h"
#include "platform/SettingsStore.h"
#include "shell/Registry.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"
#include "tests/common/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using platform::Hive;
using platform::SettingValue;

namespace {

// Each test puts raw values into the settings store or ring files into a temporary program folder,
// runs a new storage object against a CUserProfile, and compares the profile or the store
// afterwards. Profile fields often start with odd numbers such as 9, 7 or 5, so that a kept value
// can be told from a loaded or reset one. The fixture owns the folder, the open key, the scripted
// resolver and the scrambler that the storage objects are built from. Table tests share one store
// across their cases, so a value that may be missing has to be deleted before each case.
constexpr char kKey[] = "Software\\DEZO\\DEZO";

// Answers from a table that the test fills, and records what was asked, so a test can check both
// the result and whether a look-up took place.
class FakeResolver final : public IHostResolver {
  public:
    std::optional<std::uint32_t> LookUpIPv4(const std::string& host) override {
        // Recorded before the search, so failed look-ups count as well.
        asked.push_back(host);
        // find is used because operator[] would add an unknown host with address 0 and turn a
        // failed look-up into a successful one.
        auto it = answers.find(host);
        if (it == answers.end())
            return std::nullopt;
        return it->second;
    }
    std::map<std::string, std::uint32_t> answers;
    std::vector<std::string> asked;
};

// Builds the UTF-16 string value used both to store text and to compare with stored text. The
// pointer must not be null, because the view measures its length.
SettingValue Text(const char16_t* text) {
    return SettingValue::String(std::u16string_view(text));
}

// Gives each test its own home folder and configuration path, then puts the environment back.
// Program files live under "program" and the configuration under "config", so the two never mix.
class SettingsStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The old value is copied into a std::string, because the pointer from getenv may stop
        // being valid once setenv changes the same variable.
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            oldConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", (home_.Path() / "config").c_str(), 1);
        std::filesystem::create_directories(home_.Path() / "program/skins");
        std::filesystem::create_directories(home_.Path() / "program/data");
        // Opened after XDG_CONFIG_HOME points into the temporary home, so keep this order when
        // adding set-up steps.
        key_ = CRegistry::Open(QString::fromLatin1(kKey));
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use key_
        // without checking it.
        ASSERT_TRUE(key_);
    }
    // The key is closed while the temporary configuration path is still in force. A variable that
    // was not set before is removed again rather than left empty.
    void TearDown() override {
        key_.reset();
        if (oldConfig_)
            ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // Writes through the store and not through key_, so a loading test does not depend on
    // CRegistry to prepare its data. The assertion returns from this helper only; the calling test
    // carries on after a failure.
    void Store(const char* name, const SettingValue& value) {
        ASSERT_TRUE(
            platform::SettingsStore::Instance().SetValue(Hive::CurrentUser, kKey, name, value));
    }
    // Reads back past key_, and an empty result means that no such value exists.
    std::optional<SettingValue> Stored(const char* name) {
        return platform::SettingsStore::Instance().GetValue(Hive::CurrentUser, kKey, name);
    }
    QString Program() const { return QString::fromStdString((home_.Path() / "program").string()); }
    std::string ProgramFile(const std::string& name) const {
        return (home_.Path() / "program" / name).string();
    }
    // Builds a new storage object for each call, so what one call sees of an earlier one must have
    // gone through the store, the files or the profile. The key may be null, which is how the
    // closed-key case is tested. The last argument is the host suffix: site index 0 gives "site1"
    // plus ".provider.test".
    CSettingsStorage Storage(CRegistry* key) {
        return CSettingsStorage(key, resolver_, scrambler_, Program(),
                                QStringLiteral(".provider.test"));
    }

    hbtest::TempFolder home_;
    // Empty when the variable was not set before the test.
    std::optional<std::string> oldConfig_;
    std::unique_ptr<CRegistry> key_;
    FakeResolver resolver_;
    CStringScrambler scrambler_{"test-key"};
    QStringList fallback_{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")};
};

// Loading keeps site indexes 0 to 5, turns anything else that is stored into 0, and then resolves
// the host numbered one higher. A value that is not stored leaves both the index and the address
// as they were.
TEST_F(SettingsStorageTest, SiteValueDecidesClampAndLookUp) {
    struct Case {
        const char* name;
        // Empty means that SIPProxy is not stored at all, which differs from a stored 0.
        std::optional<SettingValue> site;
        bool resolves;        // the resolver knows the host
        const char* wantHost; // nullptr: no look-up at all
        int wantSite;
        const char* wantAddress;
    };
    const Case cases[] = {
        {"missing: neither clamped nor resolved", std::nullopt, true, nullptr, 9, "old"},
        {"7 becomes 0 and resolves site1", SettingValue::Dword(7), true, "site1.provider.test", 0,
         "192.0.2.7"},
        {"-1 becomes 0", SettingValue::Dword(0xFFFFFFFFu), true, "site1.provider.test", 0,
         "192.0.2.7"},
        {"5 is kept and resolves site6", SettingValue::Dword(5), true, "site6.provider.test", 5,
         "192.0.2.7"},
        {"a string reads as its bytes (out of range) and becomes 0", Text(u"1"), true,
         "site1.provider.test", 0, "192.0.2.7"},
        {"failed look-up takes the skin's fallback", SettingValue::Dword(1), false,
         "site2.provider.test", 1, "10.0.0.2"},
        {"failed look-up beyond the fallback list keeps the address", SettingValue::Dword(4), false,
         "site5.provider.test", 4, "old"},
    };
    for (const Case& c : cases) {
        // Removes what the previous case stored.
        platform::SettingsStore::Instance().DeleteValue(Hive::CurrentUser, kKey, "SIPProxy");
        if (c.site)
            Store("SIPProxy", *c.site);
        resolver_.asked.clear();
        resolver_.answers.clear();
        if (c.resolves && c.wantHost)
            resolver_.answers[c.wantHost] = 0xC0000207u;
        CUserProfile p;
        // 9 is outside the valid sites, so finding it afterwards shows that a missing value skips
        // the range check as well.
        p.siteIndex = 9;
        p.sipProxyAddress = QStringLiteral("old");
        p.fallbackProxyAddresses = &fallback_;
        Storage(key_.get()).LoadSettings(p, QStringLiteral("u"));
        EXPECT_EQ(p.siteIndex, c.wantSite) << c.name;
        EXPECT_EQ(p.sipProxyAddress, QString::fromLatin1(c.wantAddress)) << c.name;
        // Comparing the whole list also proves that the host was asked for exactly once.
        if (c.wantHost)
            EXPECT_EQ(resolver_.asked, std::vector<std::string>{c.wantHost}) << c.name;
        else
            EXPECT_TRUE(resolver_.asked.empty()) << c.name;
    }
}

// The resolver has no answers and the profile gets no fallback list, so the look-up fails with
// nothing to replace the address.
TEST_F(SettingsStorageTest, NoFallbackListKeepsTheAddress) {
    Store("SIPProxy", SettingValue::Dword(0));
    CUserProfile p;
    p.sipProxyAddress = QStringLiteral("old");
    Storage(key_.get()).LoadSettings(p, QStringLiteral("u"));
    EXPECT_EQ(p.sipProxyAddress, QStringLiteral("old"));
}

// When the relay is on and its stored port equals the local port, loading moves the relay port by
// two: 5062 becomes 5064 and 64997 becomes 64999, but 64998 goes down to 64996. With the relay
// off, or with different ports, the stored number stays.
TEST_F(SettingsStorageTest, RelayPortMovesAwayFromTheLocalPortOnlyWhenStoredAndOn) {
    struct Case {
        std::optional<std::uint32_t> relayPort;
        std::uint32_t relayOn, localPort;
        int want;
    };
    // In the last case the missing port loads as 0 and equals the local port 0, yet it is not
    // moved, because the move needs a stored value.
    const Case cases[] = {
        {5062, 1, 5062, 5064}, {64998, 1, 64998, 64996}, {64997, 1, 64997, 64999},
        {5062, 0, 5062, 5062}, {5062, 1, 5060, 5062},    {std::nullopt, 1, 0, 0},
    };
    for (const Case& c : cases) {
        platform::SettingsStore::Instance().DeleteValue(Hive::CurrentUser, kKey, "VPNPort");
        if (c.relayPort)
            Store("VPNPort", SettingValue::Dword(*c.relayPort));
        Store("VPNActivated", SettingValue::Dword(c.relayOn));
        Store("LocalPort", SettingValue::Dword(c.localPort));
        CUserProfile p;
        // The 7 must be gone afterwards, even when VPNPort is missing, where the result is 0.
        p.relayPort = 7;
        Storage(key_.get()).LoadSettings(p, QStringLiteral("u"));
        EXPECT_EQ(p.relayPort, c.want) << c.relayPort.value_or(0) << " on " << c.relayOn;
    }
}

// An index is valid while it is below the number of ring files found, and otherwise becomes 0.
// With two files, 1 is kept and 2 is reset. 0xFFFFFFFF is compared as a large number and not as
// -1, so it is reset too.
TEST_F(SettingsStorageTest, RingIndexIsCheckedAgainstTheRingFilesAsUnsigned) {
    // The files must exist, because names in ringtones.txt without a file are left out of the list
    // and would change its size.
    hbtest::WriteBytes(ProgramFile("skins/a.wav"), "RIFF");
    hbtest::WriteBytes(ProgramFile("skins/b.wav"), "RIFF");
    struct Case {
        const char* ringtones;
        std::optional<std::uint32_t> rt;
        int want;
    };
    const Case cases[] = {
        {"a.wav\r\nb.wav\r\n", 1, 1},
        {"a.wav\r\nb.wav\r\n", 2, 0},
        {"a.wav\r\nb.wav\r\n", 0xFFFFFFFFu, 0},
        {"", 0, 0},
        {"a.wav\r\nb.wav\r\n", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        hbtest::WriteBytes(ProgramFile("skins/ringtones.txt"), c.ringtones);
        platform::SettingsStore::Instance().DeleteValue(Hive::CurrentUser, kKey, "rt");
        if (c.rt)
            Store("rt", SettingValue::Dword(*c.rt));
        CUserProfile p;
        // 5 is past both files, so it cannot pass for a valid result when rt is missing.
        p.ringIndex = 5;
        Storage(key_.get()).LoadSettings(p, QStringLiteral("u"));
        // The 99 appears only in the failure message and marks a case with no stored rt.
        EXPECT_EQ(p.ringIndex, c.want) << c.ringtones << " rt " << c.rt.value_or(99);
    }
}

// With a null key the stored site 2 is not read and no host is looked up, so index 4 stays. The
// ring index is still checked, and with no ring files present 3 becomes 0.
TEST_F(SettingsStorageTest, ClosedKeyOnlyListsRingFilesAndChecksTheIndex) {
    Store("SIPProxy", SettingValue::Dword(2));
    CUserProfile p;
    p.siteIndex = 4;
    p.ringIndex = 3;
    Storage(nullptr).LoadSettings(p, QStringLiteral("u"));
    EXPECT_EQ(p.siteIndex, 4);
    EXPECT_EQ(p.ringIndex, 0);
    EXPECT_TRUE(resolver_.asked.empty());
}

// Saving also changes the profile: site index 2 resolves site3, and the answer replaces the proxy
// address.
TEST_F(SettingsStorageTest, SaveWritesTheTwelveValuesAndResolvesTheSite) {
    CUserProfile p;
    p.siteIndex = 2;
    p.audioDeviceIndex = 3;
    p.sipProxyPort = 5060;
    p.codec = 1;
    p.localSipPort = 6060;
    p.rtpPortLow = 10000;
    p.rtpPortHigh = 20000;
    p.audioDeviceName = QStringLiteral("pulse");
    p.relayMode = 1;
    // Stored with the same 32 bits, so -1 is expected back as 0xFFFFFFFF.
    p.ringIndex = -1;
    p.relayPort = 6062;
    p.rememberCredentials = 1;
    resolver_.answers["site3.provider.test"] = 0x7F000001u;
    Storage(key_.get()).SaveSettings(p);
    EXPECT_EQ(p.sipProxyAddress, QStringLiteral("127.0.0.1"));
    const std::pair<const char*, std::uint32_t> dwords[] = {
        {"SIPProxy", 2},     {"AudioDevIndex", 3},  {"SIPProxyPort", 5060}, {"Bandwidth", 1},
        {"LocalPort", 6060}, {"RTPPortLow", 10000}, {"RTPPortHigh", 20000}, {"VPNActivated", 1},
        {"rt", 0xFFFFFFFFu}, {"VPNPort", 6062}};
    for (const auto& [name, value] : dwords) {
        const auto stored = Stored(name);
        // Has to be fatal, since the next line reads the optional.
        ASSERT_TRUE(stored) << name;
        EXPECT_EQ(*stored, SettingValue::Dword(value)) << name;
    }
    EXPECT_EQ(Stored("AudioDevice"), Text(u"pulse"));
    // These names must stay absent after a save, although rememberCredentials is set in the
    // profile.
    for (const char* notWritten : {"ChkBox", "UID", "MD", "XmlLogin", "ShowLoginOnly"})
        EXPECT_FALSE(Stored(notWritten)) << notWritten;
}

// The list starts with the files named in ringtones.txt, looked up under skins, followed by the
// full paths in the user's own list. Blank lines and names without a file are dropped. The profile
// gets full paths, while the returned list holds bare file names for display.
TEST_F(SettingsStorageTest, RingFilesComeFromRingtonesThenTheUsersRingList) {
    hbtest::WriteBytes(ProgramFile("skins/Classic.wav"), "RIFF");
    hbtest::WriteBytes(ProgramFile("skins/Chime.wav"), "RIFF");
    // A long path (over the old 197-character line) must survive whole.
    const std::string longName(150, 'x');
    const std::string downloaded = ProgramFile("data/" + longName + ".wav");
    hbtest::WriteBytes(downloaded, "RIFF");
    hbtest::WriteBytes(ProgramFile("skins/ringtones.txt"),
                       "Classic.wav\r\n\r\nMissing.wav\r\nChime.wav");
    // The user's list is found by its scrambled name, made from "ring-" and the user, so the test
    // has to scramble with the same key as the storage object.
    const QString list = scrambler_.Scramble(QStringLiteral("ring-") + QStringLiteral("12345"));
    const QString entry = scrambler_.Scramble(QString::fromStdString(downloaded));
    // Names a file that is never created, so its entry must be skipped.
    const QString gone = scrambler_.Scramble(QString::fromStdString(ProgramFile("data/gone")));
    // Each entry is a scrambled path ended by CR CR LF, unlike the CR LF of ringtones.txt.
    hbtest::WriteBytes(ProgramFile("data/" + list.toStdString()),
                       entry.toStdString() + "\r\r\n" + gone.toStdString() + "\r\r\n");
    // The last line of ringtones.txt lacks CR LF and loses two characters.
    hbtest::WriteBytes(ProgramFile("skins/Chime.w"), "RIFF");

    CUserProfile p;
    const QStringList shown = Storage(key_.get()).LoadRingtoneList(p, QStringLiteral("12345"));
    const QStringList wantFiles{Program() + "/skins/Classic.wav", Program() + "/skins/Chime.w",
                                QString::fromStdString(downloaded)};
    EXPECT_EQ(p.ringFiles, wantFiles);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Classic.wav"), QStringLiteral("Chime.w"),
                                  QString::fromStdString(longName + ".wav")}));
    // Another user's list is not read.
    CUserProfile other;
    Storage(key_.get()).LoadRingtoneList(other, QStringLiteral("999"));
    // Classic.wav and Chime.w remain, because ringtones.txt is shared by all users.
    EXPECT_EQ(other.ringFiles.size(), 2);
}

// A reload replaces the profile's list from the files on disk and then checks the ring index
// against the new size.
TEST_F(SettingsStorageTest, ReloadedRingFilesTakeFilesListedSinceAndKeepTheIndexInside) {
    hbtest::WriteBytes(ProgramFile("skins/Classic.wav"), "RIFF");
    hbtest::WriteBytes(ProgramFile("skins/ringtones.txt"), "Classic.wav\r\n");
    CUserProfile p;
    // One file gives index 0 as the only valid one, so 1 is reset.
    p.ringIndex = 1;
    Storage(key_.get()).ReloadRingFiles(p, QStringLiteral("12345"));
    EXPECT_EQ(p.ringFiles, QStringList{Program() + "/skins/Classic.wav"});
    EXPECT_EQ(p.ringIndex, 0);

    // A ring file downloaded into the user's list since is offered at once.
    const std::string downloaded = ProgramFile("data/tone7.wav");
    hbtest::WriteBytes(downloaded, "RIFF");
    const QString list = scrambler_.Scramble(QStringLiteral("ring-12345"));
    hbtest::WriteBytes(ProgramFile("data/" + list.toStdString()),
                       scrambler_.Scramble(QString::fromStdString(downloaded)).toStdString() +
                           "\r\r\n");
    // The same index 1 is valid this time, because the downloaded file makes the list two long.
    p.ringIndex = 1;
    Storage(key_.get()).ReloadRingFiles(p, QStringLiteral("12345"));
    EXPECT_EQ(p.ringFiles,
              (QStringList{Program() + "/skins/Classic.wav", QString::fromStdString(downloaded)}));
    EXPECT_EQ(p.ringIndex, 1);
}

// The order matters because the profile keeps positions and not names: site 3 is shown as "Dezo
// Site 4" and codec 2 as "G711".
TEST(SiteNames, SixSitesAndThreeCodecs) {
    EXPECT_EQ(BuildSiteNames(), (QStringList{"Dezo Site 1", "Dezo Site 2", "Dezo Site 3",
                                             "Dezo Site 4", "Dezo Site 5", "Dezo Site 6"}));
    EXPECT_EQ(CodecNames(), (QStringList{"G723", "G729", "G711"}));
}

} // namespace
