/*
 * Checks how settings travel between a CUserProfile and the registry key that RegistryFixture
 * opens. One plain test covers the splitting of a remembered "user:pin" text. The others write raw
 * values with Store, run LoadProfileValues through Load and look at the fields, or save a profile
 * first and load it into a second one. What a field holds before the load matters: a value that
 * was kept and a value that was reset to 0 can only be told apart when the field did not start at
 * 0.
 */
#include "shell/ProfileRegistry.h"

#include "RegistryFixture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

using platform::Hive;
using platform::SettingValue;

namespace {

// Both parts must hold at least one character, so a colon at either end refuses the split and the
// profile keeps what it had. In "user:p:" the first colon is neither first nor last, so the split
// goes ahead there and the later colon stays in the PIN.
TEST(RememberedCredentials, SplitsAtTheFirstColonUnlessItIsFirstOrLast) {
    struct Case {
        const char* plain;
        const char* userId;
        const char* pin;
    };
    const Case cases[] = {
        {"a:b", "a", "b"},
        {"a:b:c", "a", "b:c"},
        {"user:p:", "user", "p:"},
        {"ab", "old-user", "old-pin"},
        {":ab", "old-user", "old-pin"},
        {"ab:", "old-user", "old-pin"},
        {":", "old-user", "old-pin"},
        {"", "old-user", "old-pin"},
    };
    for (const Case& c : cases) {
        CUserProfile profile;
        profile.userId = QStringLiteral("old-user");
        profile.pin = QStringLiteral("old-pin");
        bool split = ApplyRememberedCredentials(QString::fromUtf8(c.plain), profile);
        EXPECT_EQ(profile.userId, QString::fromUtf8(c.userId)) << c.plain;
        EXPECT_EQ(profile.pin, QString::fromUtf8(c.pin)) << c.plain;
        // No case splits into the user id "old-user", so a changed user id is the same thing as a
        // successful split, and the table needs no column for the return value.
        EXPECT_EQ(split, profile.userId != QStringLiteral("old-user")) << c.plain;
    }
}

class ProfileRegistryTest : public RegistryFixture {
  protected:
    ProfileValuesFound Load(CUserProfile& profile) {
        return LoadProfileValues(*key_, profile, scrambler_);
    }
    // Stores the scrambled text as its UTF-16 code units, the form in which a string value is
    // kept. It uses the same scrambler_ as Load, because a text scrambled with another key would
    // not come back as plain.
    void StoreUid(const QString& plain) {
        QString scrambled = scrambler_.Scramble(plain);
        Store("UID", SettingValue::String(
                         std::u16string_view(reinterpret_cast<const char16_t*>(scrambled.utf16()),
                                             static_cast<std::size_t>(scrambled.size()))));
    }
    // Every loaded field set to 7, so that "unchanged" and "0" differ.
    static CUserProfile Sevens() {
        CUserProfile p;
        for (std::int32_t* field :
             {&p.siteIndex, &p.rememberCredentials, &p.sipProxyPort, &p.showLoginOnly,
              &p.audioDeviceIndex, &p.codec, &p.localSipPort, &p.rtpPortLow, &p.rtpPortHigh,
              &p.credentialsMode, &p.xmlLogin, &p.ringIndex, &p.relayMode, &p.relayPort})
            *field = 7;
        p.audioDeviceName = QStringLiteral("old device");
        p.userId = QStringLiteral("old-user");
        p.pin = QStringLiteral("old-pin");
        return p;
    }

    const CStringScrambler scrambler_{"test key"};
};

TEST_F(ProfileRegistryTest, AbsentValuesGiveZeroOnlyWhereTheyShould) {
    CUserProfile p = Sevens();
    ProfileValuesFound found = Load(p);
    // The two flags report what the fields cannot: with nothing stored, sipProxyPort still holds
    // its 7 and relayPort has become 0, and neither number says that the value was absent.
    EXPECT_FALSE(found.sipProxy);
    EXPECT_FALSE(found.vpnPort);
    // Become 0: ChkBox, ShowLoginOnly, AudioDevIndex, rt, VPNActivated, VPNPort.
    EXPECT_EQ(p.rememberCredentials, 0);
    EXPECT_EQ(p.showLoginOnly, 0);
    EXPECT_EQ(p.audioDeviceIndex, 0);
    EXPECT_EQ(p.ringIndex, 0);
    EXPECT_EQ(p.relayMode, 0);
    EXPECT_EQ(p.relayPort, 0);
    // Keep their value: the rest.
    for (std::int32_t field : {p.siteIndex, p.sipProxyPort, p.codec, p.localSipPort, p.rtpPortLow,
                               p.rtpPortHigh, p.credentialsMode, p.xmlLogin})
        EXPECT_EQ(field, 7);
    EXPECT_EQ(p.audioDeviceName, QStringLiteral("old device"));
    EXPECT_EQ(p.userId, QStringLiteral("old-user"));
}

// The number is taken from the first four bytes of the value, whatever its type. The binary bytes
// 5d 13 read as 0x135d, which is 4957, while the text "4957" begins with 34 00 39 00 and reads as
// 0x00390034.
TEST_F(ProfileRegistryTest, RememberedCredentialsOnlyWithMdAsTheNumber4957) {
    struct Case {
        const char* what;
        std::optional<SettingValue> md;
        bool read;
    };
    const Case cases[] = {
        {"MD missing", std::nullopt, false},
        {"MD 4956", SettingValue::Dword(4956), false},
        {"MD \"4957\" as text", SettingValue::String(u"4957"), false},
        {"MD 4957", SettingValue::Dword(4957), true},
        {"MD 4957 as binary", SettingValue::Binary({0x5d, 0x13}), true},
    };
    for (const Case& c : cases) {
        // The key lives on through the loop, so without this a case would see the MD of the case
        // before it.
        platform::SettingsStore::Instance().DeleteValue(Hive::CurrentUser, kKey, "MD");
        if (c.md)
            Store("MD", *c.md);
        StoreUid(QStringLiteral("me:secret"));
        Store("ChkBox", SettingValue::Dword(1));
        CUserProfile p;
        Load(p);
        EXPECT_EQ(p.userId, c.read ? QStringLiteral("me") : QString()) << c.what;
        EXPECT_EQ(p.pin, c.read ? QStringLiteral("secret") : QString()) << c.what;
        // ChkBox is loaded whatever MD holds; only the user id and PIN depend on it.
        EXPECT_EQ(p.rememberCredentials, 1) << c.what;
    }
}

// The scrambled form doubles the length, so user id, ":" and PIN together
// fit the 512-byte value only up to 127 bytes; longer ones read as missing.
TEST_F(ProfileRegistryTest, RememberedCredentialsUpTo127BytesFitTheValue) {
    Store("MD", SettingValue::Dword(4957));
    for (int length : {127, 128}) {
        // The "u:" in front takes two of the counted characters. A plain length of 127 scrambles
        // to 254 characters, 510 bytes with the terminating zero; 128 gives 256 characters and 514
        // bytes, which is over 512.
        QString pin(length - 2, QLatin1Char('p'));
        StoreUid(QStringLiteral("u:") + pin);
        CUserProfile p;
        Load(p);
        EXPECT_EQ(p.pin, length == 127 ? pin : QString()) << length;
    }
}

// Only the presence of the value counts: an empty string, a zero and a binary value of no bytes
// set the flag just as a long text does. The 200 characters take 402 bytes and so still fit the
// read buffer.
TEST_F(ProfileRegistryTest, XmlLoginOfAnyTypeSetsTheFlag) {
    const SettingValue values[] = {SettingValue::String(u""), SettingValue::Dword(0),
                                   SettingValue::Binary({}),
                                   SettingValue::String(std::u16string(200, u'x'))};
    for (const SettingValue& value : values) {
        Store("XmlLogin", value);
        CUserProfile p;
        Load(p);
        EXPECT_EQ(p.xmlLogin, 1) << value.type;
    }
}

TEST_F(ProfileRegistryTest, ChkBoxOtherThanZeroOrOneCountsAsZero) {
    const std::pair<SettingValue, std::int32_t> cases[] = {
        {SettingValue::Dword(1), 1},     {SettingValue::Dword(0), 0},
        {SettingValue::Dword(2), 0},     {SettingValue::Dword(0xffffffff), 0},
        {SettingValue::String(u"1"), 0}, // reads as 0x31
    };
    for (const auto& [value, expected] : cases) {
        Store("ChkBox", value);
        // Starting from 7 shows that the 0 is written by the load and is not just the field's
        // default.
        CUserProfile p = Sevens();
        Load(p);
        EXPECT_EQ(p.rememberCredentials, expected);
    }
}

TEST_F(ProfileRegistryTest, LongAudioDeviceNamesSurviveUpToTheBuffer) {
    const QString sound =
        QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo: Built-in Audio Analog Stereo "
                       "(HDA Intel PCH, ALC3246 Analog)");
    // Guards the test itself: with a name of 64 characters or fewer, a cut at 64 would go
    // unnoticed.
    ASSERT_GT(sound.size(), 64);
    CUserProfile p;
    p.audioDeviceName = sound;
    SaveProfileValues(*key_, p);
    CUserProfile back;
    Load(back);
    EXPECT_EQ(back.audioDeviceName, sound);

    // 300 characters and the terminating zero make 602 bytes, over the 512 that can be read, so
    // the name already in the profile must stay.
    Store("AudioDevice", SettingValue::String(std::u16string(300, u'n')));
    back.audioDeviceName = QStringLiteral("kept");
    Load(back);
    EXPECT_EQ(back.audioDeviceName, QStringLiteral("kept")) << "602 bytes read as missing";
}

TEST_F(ProfileRegistryTest, SavedValuesLoadBackAndNothingElseIsWritten) {
    CUserProfile p;
    p.siteIndex = 3;
    p.audioDeviceIndex = 2;
    p.sipProxyPort = 5060;
    p.codec = 1;
    p.localSipPort = 5062;
    p.rtpPortLow = 10000;
    p.rtpPortHigh = 10100;
    p.audioDeviceName = QString::fromUtf16(u"Casque \u00e9couteur");
    p.relayMode = 1;
    // A negative index has to keep its sign on the way through the store, whose numbers are read
    // as unsigned 32-bit values.
    p.ringIndex = -1;
    p.relayPort = 5064;
    // This field and the next two are set so that the loop below proves something: saving must
    // leave ChkBox, ShowLoginOnly and MD unwritten even when the profile holds values for them.
    p.rememberCredentials = 1;
    p.showLoginOnly = 1;
    p.credentialsMode = 4957;
    EXPECT_TRUE(SaveProfileValues(*key_, p));
    for (const char* notWritten : {"ChkBox", "UID", "MD", "XmlLogin", "ShowLoginOnly"})
        EXPECT_FALSE(
            platform::SettingsStore::Instance().GetValue(Hive::CurrentUser, kKey, notWritten))
            << notWritten;

    CUserProfile back;
    ProfileValuesFound found = Load(back);
    EXPECT_TRUE(found.sipProxy);
    EXPECT_TRUE(found.vpnPort);
    EXPECT_EQ(back.siteIndex, 3);
    EXPECT_EQ(back.audioDeviceIndex, 2);
    EXPECT_EQ(back.sipProxyPort, 5060);
    EXPECT_EQ(back.codec, 1);
    EXPECT_EQ(back.localSipPort, 5062);
    EXPECT_EQ(back.rtpPortLow, 10000);
    EXPECT_EQ(back.rtpPortHigh, 10100);
    EXPECT_EQ(back.audioDeviceName, p.audioDeviceName);
    EXPECT_EQ(back.relayMode, 1);
    EXPECT_EQ(back.ringIndex, -1);
    EXPECT_EQ(back.relayPort, 5064);

    // The literal holds two backslashes in a row, a key name with an empty part, which cannot be
    // opened. Saving through such a key has to report false.
    CRegistry closed(QStringLiteral("a\\\\b"));
    EXPECT_FALSE(SaveProfileValues(closed, p));
}

} // namespace
