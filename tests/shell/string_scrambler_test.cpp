/*
 * Checks that the scrambler turns text into UTF-8, runs it through RC4 and writes lowercase hex,
 * and that unscrambling reverses this. Known vectors fix the cipher first; the later tests reuse
 * them and the key "Key" to cover odd input and the choice of key. The keystream restarts on every
 * call, so one object can serve many texts in either direction. The settings test changes
 * process-wide state: an environment variable and the shared settings store.
 */
#include "shell/StringScrambler.h"

#include "platform/SettingsStore.h"
#include "tests/common/TempFolder.h"

#include <QRegularExpression>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

struct VectorCase {
    const char* key;
    const char* plain;
    const char* scrambled;
};

// Published RC4 test vectors: they prove the cipher and the hex form
// without the installation's key.
TEST(StringScrambler, PublishedRc4Vectors) {
    const VectorCase cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const VectorCase& c : cases) {
        CStringScrambler scrambler(c.key);
        EXPECT_EQ(scrambler.Scramble(QString::fromLatin1(c.plain)), QString::fromLatin1(c.scrambled)) << c.key;
        EXPECT_EQ(scrambler.Unscramble(QString::fromLatin1(c.scrambled)), QString::fromLatin1(c.plain)) << c.key;
        // Hex input is accepted in either letter case, although output is lowercase.
        EXPECT_EQ(scrambler.Unscramble(QString::fromLatin1(c.scrambled).toUpper()), QString::fromLatin1(c.plain));
    }
}

TEST(StringScrambler, RoundTripsAndFormat) {
    const QString texts[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("1234:5678"),
        QString(255, QChar(u'x')),
        QString(1000, QChar(u'y')), // longer than the old 255-byte limit
        QStringLiteral("/home/user/.local/share/Halvix_Brio/data/ring.wav"),
        QString::fromUtf8("M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x93\x9E"),
    };
    const QRegularExpression lowerHex(QStringLiteral("^[0-9a-f]*$"));
    // The empty key makes the round trip run with the default key as well.
    for (const char* key : {"", "Key"}) {
        CStringScrambler scrambler(key);
        for (const QString& text : texts) {
            QString scrambled = scrambler.Scramble(text);
            // Two digits per UTF-8 byte, not per character: the last text has 16 bytes and gives
            // 32 digits. Empty text gives an empty string, which the pattern also accepts.
            EXPECT_EQ(scrambled.size(), 2 * qsizetype(text.toUtf8().size()));
            EXPECT_TRUE(lowerHex.match(scrambled).hasMatch()) << scrambled.toStdString();
            EXPECT_EQ(scrambler.Scramble(text), scrambled); // a fresh keystream every call
            EXPECT_EQ(scrambler.Unscramble(scrambled), text) << key << " " << text.left(20).toStdString();
        }
    }
}

TEST(StringScrambler, KeystreamStartsOverOnEveryCall) {
    CStringScrambler scrambler("Key");
    QString ab = scrambler.Scramble(QStringLiteral("ab"));
    // Each byte depends on the key and its position, so a longer text with the same beginning
    // starts with the same digits.
    EXPECT_TRUE(scrambler.Scramble(QStringLiteral("abc")).startsWith(ab));
    EXPECT_NE(CStringScrambler("Wiki").Scramble(QStringLiteral("ab")), ab);
}

TEST(StringScrambler, DefaultKeyIsUsedForAnEmptyKey) {
    EXPECT_EQ(kDefaultScramblerKey.size(), 26u);
    CStringScrambler byDefault{std::string()};
    CStringScrambler explicitKey{std::string(kDefaultScramblerKey)};
    EXPECT_EQ(byDefault.Scramble(QStringLiteral("1234:5678")), explicitKey.Scramble(QStringLiteral("1234:5678")));
}

TEST(StringScrambler, KeyComesFromTheSettings) {
    // XDG_CONFIG_HOME is pointed at this folder before the test fetches the store.
    hbtest::TempFolder dir;
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    platform::SettingsStore& store = platform::SettingsStore::Instance();
    const char* path = "Software\\DEZO\\DEZO";
    const QString plain = QStringLiteral("1234:5678");
    // The key is passed in here, so this reference value does not depend on any setting.
    const QString withDefault = CStringScrambler(std::string(kDefaultScramblerKey)).Scramble(plain);

    EXPECT_EQ(CStringScrambler().Scramble(plain), withDefault); // no setting

    ASSERT_TRUE(store.SetValue(platform::Hive::CurrentUser, path, "ScrambleKey", platform::SettingValue::String(u"Key")));
    EXPECT_EQ(ScramblerKeySetting(), "Key");
    // A scrambler built after the change uses the new key, which the first published vector
    // confirms.
    EXPECT_EQ(CStringScrambler().Scramble(QStringLiteral("Plaintext")), QStringLiteral("bbf316e8d940af0ad3"));

    // A binary value is taken as raw key bytes, with no terminator needed.
    ASSERT_TRUE(store.SetValue(platform::Hive::CurrentUser, path, "ScrambleKey",
                               platform::SettingValue::Binary({'W', 'i', 'k', 'i'})));
    EXPECT_EQ(ScramblerKeySetting(), "Wiki");

    // An empty string or a number cannot serve as a key, so the default takes over even though a
    // value is stored.
    for (const platform::SettingValue& unusable : {platform::SettingValue::String(u""), platform::SettingValue::Dword(7)}) {
        ASSERT_TRUE(store.SetValue(platform::Hive::CurrentUser, path, "ScrambleKey", unusable));
        EXPECT_EQ(ScramblerKeySetting(), kDefaultScramblerKey);
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

struct UnscrambleCase {
    const char* name;
    QString input;
    QString expected;
};

TEST(StringScrambler, UnscrambleOfMalformedText) {
    CStringScrambler scrambler("Key");
    // Keystream bytes come from scrambling known text: byte i = cipher i XOR plain i.
    const QString abc = scrambler.Scramble(QStringLiteral("abc"));
    // Digits 4 and 5 are the third cipher byte. In the published vector that byte is 16 for 'a'
    // (0x61), so the keystream byte is 0x16 XOR 0x61 = 0x77. Here 'c' (0x63) scrambles to 14, and
    // 0x14 XOR 0x63 gives 0x77 again.
    const int k2 = abc.mid(4, 2).toInt(nullptr, 16) ^ 'c';
    // A cipher byte equal to the keystream byte decrypts to 0. The two bytes after it must not
    // show up in the result. The padding keeps a small value at two digits, so the later pairs
    // stay aligned.
    const QString abNulTail = abc.left(4) + QStringLiteral("%1").arg(k2, 2, 16, QChar(u'0')) + QStringLiteral("8899");
    // The two invalid-digit cases take their expected text from the scrambler itself: they state
    // that "g1" reads like "01" and "1z" like "10", whatever those decrypt to.
    const UnscrambleCase cases[] = {
        {"empty", QString(), QString()},
        {"odd length ignores the last digit", abc + QStringLiteral("f"), QStringLiteral("abc")},
        {"single digit", QStringLiteral("f"), QString()},
        {"stops at a decrypted NUL", abNulTail, QStringLiteral("ab")},
        {"invalid digit counts as 0 (high)", QStringLiteral("g1"), scrambler.Unscramble(QStringLiteral("01"))},
        {"invalid digit counts as 0 (low)", QStringLiteral("1z"), scrambler.Unscramble(QStringLiteral("10"))},
        {"upper case", abc.toUpper(), QStringLiteral("abc")},
    };
    for (const UnscrambleCase& c : cases)
        EXPECT_EQ(scrambler.Unscramble(c.input), c.expected) << c.name;
}

TEST(StringScrambler, UnrepresentableCharacterComesBackAsTheDefaultCharacter) {
    CStringScrambler scrambler("Key");
    // 0xD800 is half of a surrogate pair and has no UTF-8 form. It becomes a single question mark
    // and its neighbours survive.
    const QString text = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    EXPECT_EQ(scrambler.Unscramble(scrambler.Scramble(text)), QStringLiteral("a?b"));
}

TEST(StringScrambler, TextEndsBeforeANul) {
    CStringScrambler scrambler("Key");
    const QString withNul = QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd");
    // Scrambling cuts at the NUL, just as unscrambling stops at one, so "cd" is lost and four
    // digits remain.
    EXPECT_EQ(scrambler.Scramble(withNul), scrambler.Scramble(QStringLiteral("ab")));
}

} // namespace
