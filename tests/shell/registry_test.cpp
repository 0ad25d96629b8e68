/*
 * Pins down CRegistry, the wrapper through which string and number values of one key are read and
 * written, on top of platform::SettingsStore. Tests plant raw values with Store and read them
 * through the wrapper, or write through the wrapper and compare the exact type and bytes with
 * Stored. Reading does not look at the value's type, only at its bytes and at their number. A
 * failed read returns false and leaves the caller's variable as it was, and the loaders rely on
 * that to keep earlier values.
 */
#include "RegistryFixture.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using platform::Hive;
using platform::SettingValue;

namespace {

const QString kSubkey = QStringLiteral("Software\\DEZO\\DEZO");

class RegistryTest : public RegistryFixture {
  protected:
    static SettingValue Text(std::u16string text) { return SettingValue::String(text); }
};

struct DwordCase {
    const char* what;
    SettingValue stored;
    std::uint32_t expected;
};

// The bytes are taken in little-endian order and missing ones count as zero. The text "4957"
// starts with the characters 0x0034 and 0x0039, bytes 34 00 39 00, which gives 0x00390034. Bytes
// after the fourth are ignored, so the 64-bit value reads as its low half.
TEST_F(RegistryTest, GetDwordReadsTheFirstFourBytesOfAnyType) {
    const DwordCase cases[] = {
        {"DWORD 4957", SettingValue::Dword(4957), 4957},
        {"string \"4957\" is not 4957", Text(u"4957"), 0x00390034},
        {"string \"1\" as ChkBox", Text(u"1"), 0x31},
        {"empty string", Text(u""), 0},
        {"binary 34 12", SettingValue::Binary({0x34, 0x12}), 0x1234},
        {"binary of one byte", SettingValue::Binary({0xfe}), 0xfe},
        {"binary of 0 bytes", SettingValue::Binary({}), 0},
        {"binary of 5 bytes", SettingValue::Binary({1, 2, 3, 4, 5}), 0x04030201},
        {"type 11 (64-bit)", {11, {0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0}}, 0xffffffff},
        {"binary of 512 bytes", SettingValue::Binary(std::vector<uint8_t>(512, 0x11)), 0x11111111},
    };
    for (const DwordCase& c : cases) {
        Store("V", c.stored);
        // A pattern with no zero byte shows leftovers: the one-byte value must give 0xfe, not
        // 0xdeadbefe.
        std::uint32_t out = 0xdeadbeef;
        EXPECT_TRUE(key_->GetDword(u"V", out)) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

// The limit is 512 bytes with the string's terminating zero counted in: 255 characters make 256
// units of two bytes, exactly 512, and one character more makes 514. An oversized value is refused
// whole, even for a number that needs just its first four bytes.
TEST_F(RegistryTest, ValuesLongerThanTheBufferReadAsMissing) {
    struct Case {
        const char* what;
        SettingValue stored;
        bool readable;
    };
    const Case cases[] = {
        {"255 characters (512 bytes)", Text(std::u16string(255, u'x')), true},
        {"256 characters (514 bytes)", Text(std::u16string(256, u'x')), false},
        {"binary of 513 bytes", SettingValue::Binary(std::vector<uint8_t>(513, 1)), false},
    };
    for (const Case& c : cases) {
        Store("V", c.stored);
        std::uint32_t number = 7;
        QString text = QStringLiteral("unchanged");
        EXPECT_EQ(key_->GetDword(u"V", number), c.readable) << c.what;
        // A capacity of 300 is above both text lengths, so the cut to capacity plays no part here.
        EXPECT_EQ(key_->GetString(u"V", text, 300), c.readable) << c.what;
        if (!c.readable) {
            EXPECT_EQ(number, 7u) << c.what;
            EXPECT_EQ(text, QStringLiteral("unchanged")) << c.what;
        } else {
            EXPECT_EQ(text, QString(255, QLatin1Char('x'))) << c.what;
        }
    }
    std::uint32_t number = 7;
    QString text = QStringLiteral("unchanged");
    EXPECT_FALSE(key_->GetDword(u"Missing", number));
    EXPECT_FALSE(key_->GetString(u"Missing", text, 64));
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(text, QStringLiteral("unchanged"));
}

// A capacity of 0 or less is not an error: the read succeeds and gives an empty text. Other types
// are read as UTF-16 too. The number 0x00420041 is stored as 41 00 42 00 and reads "AB", and an
// odd last byte is completed with a zero, so 41 00 42 also reads "AB".
TEST_F(RegistryTest, GetStringIsCutToItsCapacityAndEndsAtTheFirstZero) {
    struct Case {
        SettingValue stored;
        int capacity;
        QString expected;
    };
    const Case cases[] = {
        {Text(u"abcdef"), 3, QStringLiteral("abc")},
        {Text(u"abcdef"), 6, QStringLiteral("abcdef")},
        {Text(u"abcdef"), 64, QStringLiteral("abcdef")},
        {Text(u"abcdef"), 0, QString()},
        {Text(u"abcdef"), -1, QString()},
        {Text(std::u16string(100, u'd')), 64, QString(64, QLatin1Char('d'))},
        {Text(u"\u00e9t\u00e9 \U0001f4de"), 64, QString::fromUtf16(u"\u00e9t\u00e9 \U0001f4de")},
        {SettingValue::Dword(0x00420041), 64, QStringLiteral("AB")},
        {SettingValue::Binary({0x41, 0, 0, 0, 0x42, 0}), 64, QStringLiteral("A")},
        {SettingValue::Binary({0x41, 0, 0x42}), 64, QStringLiteral("AB")},
        {SettingValue::Binary({}), 64, QString()},
    };
    for (const Case& c : cases) {
        Store("V", c.stored);
        QString text = QStringLiteral("old");
        EXPECT_TRUE(key_->GetString(u"V", text, c.capacity));
        EXPECT_EQ(text, c.expected) << c.capacity;
    }
}

// Strings are stored with their terminating zero, so an empty text is two zero bytes and not a
// value of no length. Numbers go in lowest byte first.
TEST_F(RegistryTest, SettersStoreExactTypesAndBytes) {
    ASSERT_TRUE(key_->SetString(u"Empty", QString()));
    EXPECT_EQ(Stored("Empty"), (SettingValue{platform::kSettingString, {0, 0}}));
    ASSERT_TRUE(key_->SetString(u"AB", QStringLiteral("AB")));
    EXPECT_EQ(Stored("AB"), (SettingValue{platform::kSettingString, {'A', 0, 'B', 0, 0, 0}}));
    ASSERT_TRUE(key_->SetString(u"Euro", QString::fromUtf16(u"\u20ac")));
    EXPECT_EQ(Stored("Euro"), (SettingValue{platform::kSettingString, {0xac, 0x20, 0, 0}}));
    ASSERT_TRUE(key_->SetDword(u"N", 0x01020304));
    EXPECT_EQ(Stored("N"), (SettingValue{platform::kSettingDword, {4, 3, 2, 1}}));
    // A line break in a value name is refused with false.
    EXPECT_FALSE(key_->SetDword(u"bad\nname", 1));
}

TEST_F(RegistryTest, OpenCreatesTheKeyAndRefusesNullOrImpossibleKeys) {
    EXPECT_TRUE(platform::SettingsStore::Instance().KeyExists(Hive::CurrentUser, kKey));
    EXPECT_EQ(CRegistry::Open(QString()), nullptr);
    EXPECT_EQ(CRegistry::Open(QStringLiteral("a\\\\b")), nullptr);
    // A config folder that cannot exist: the key is not open, and nothing
    // reads or writes through it.
    std::string blocker = root_ + "/file";
    // An ordinary file stands where a folder would be needed, so nothing can be created beneath
    // it, whatever rights the test runs with.
    std::ofstream(blocker) << "x";
    ::setenv("XDG_CONFIG_HOME", (blocker + "/cfg").c_str(), 1);
    EXPECT_EQ(CRegistry::Open(kSubkey), nullptr);
    // Open answers a failure with a null pointer, but the constructor still gives an object. That
    // object has to answer false to reads and writes alike.
    CRegistry closed(kSubkey);
    EXPECT_FALSE(closed.IsOpen());
    std::uint32_t number = 5;
    QString text;
    EXPECT_FALSE(closed.SetDword(u"N", 1));
    EXPECT_FALSE(closed.SetString(u"S", QStringLiteral("s")));
    EXPECT_FALSE(closed.GetDword(u"N", number));
    EXPECT_FALSE(closed.GetString(u"S", text, 64));
}

// The second wrapper opens the path in lower case and the first reads "rt" as "RT": neither key
// paths nor value names depend on case.
TEST_F(RegistryTest, WrappersOnOneKeySeeEachOthersWritesAndOutsideEdits) {
    std::unique_ptr<CRegistry> loginDialog = CRegistry::Open(kSubkey);
    std::unique_ptr<CRegistry> settingsDialog =
        CRegistry::Open(QStringLiteral("software\\dezo\\dezo"));
    ASSERT_TRUE(loginDialog && settingsDialog);
    ASSERT_TRUE(loginDialog->SetDword(u"ChkBox", 1));
    ASSERT_TRUE(settingsDialog->SetDword(u"rt", 2));
    ASSERT_TRUE(loginDialog->SetString(u"UID", QStringLiteral("0a1b")));
    std::uint32_t number = 0;
    QString text;
    EXPECT_TRUE(settingsDialog->GetDword(u"ChkBox", number));
    EXPECT_EQ(number, 1u);
    EXPECT_TRUE(settingsDialog->GetString(u"UID", text, 256));
    EXPECT_EQ(text, QStringLiteral("0a1b"));
    EXPECT_TRUE(loginDialog->GetDword(u"RT", number));
    EXPECT_EQ(number, 2u);

    // An installer appends MD and XmlLogin while both are open.
    std::string file = platform::SettingsStore::Instance().FilePath(Hive::CurrentUser);
    // The two lines carry no key header, so they belong to the key whose section ends the file.
    // The hexadecimal 135d is 4957.
    std::ofstream(file, std::ios::app) << "\"MD\"=dword:0000135d\n\"XmlLogin\"=hex:\n";
    EXPECT_TRUE(key_->GetDword(u"MD", number));
    EXPECT_EQ(number, 4957u);
    EXPECT_TRUE(key_->GetString(u"XmlLogin", text, 64));
    EXPECT_EQ(text, QString());
    // Writing after the outside edit must build on the file as it is now. If it wrote back an
    // older copy, the MD read next would be gone.
    ASSERT_TRUE(settingsDialog->SetDword(u"VPNPort", 5064));
    EXPECT_TRUE(loginDialog->GetDword(u"MD", number));
    EXPECT_EQ(number, 4957u);
}

} // namespace
