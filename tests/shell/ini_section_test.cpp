/*
 * Runs ReadIniSection on real files: a test writes raw bytes to a temporary file, points rows of a
 * key table at local variables, then compares both the returned count and the variables. Many
 * variables start with a value the file would not give, so an untouched one can be told from a
 * stored one. Short cases go through ReadK with its single text row, while the tests of types,
 * capacity and table end build their own tables.
 */
#include "shell/IniSection.h"

#include "tests/common/TempFolder.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The three-byte UTF-8 byte order mark. It is a string_view, so the tests turn it into a
// std::string before appending text with "+".
constexpr std::string_view kMark = "\xEF\xBB\xBF";

// Reads `content` as a file through a one-row text table for key K.
struct TextRead {
    int count;
    QString value;
};

class IniFile : public ::testing::Test {
protected:
    QString Put(std::string_view content) {
        std::string path = dir_.File("test.ini");
        hbtest::WriteBytes(path, content);
        return QString::fromStdString(path);
    }
    TextRead ReadK(std::string_view content, const QString& section = QStringLiteral("[PARAMETERS]")) {
        // The start value separates "nothing stored" from "empty text stored": the line "K" gives
        // count 1 and "", while "k=V" gives count 0 and leaves "unset".
        QString value = QStringLiteral("unset");
        IniValueEntry table[] = {{QStringLiteral("K"), 11, IniText{&value}}};
        int count = ReadIniSection(Put(content), table, section);
        return {count, value};
    }
    hbtest::TempFolder dir_;
};

struct SplitCase {
    const char* line;
    int count;
    const char* value;
};

TEST_F(IniFile, LinesSplitAtRunsOfEqualsCrAndLf) {
    const SplitCase cases[] = {
        {"K=V", 1, "V"},
        {"K==V", 1, "V"},
        {"K=V=W", 1, "V"},       // a value ends at its first "="
        {"=K=V", 1, "V"},        // leading "=" skipped
        {"K =V", 0, "unset"},    // the blank belongs to the key
        {"K= V ", 1, " V "},     // blanks are not trimmed
        {"K=V\r", 1, "V"},
        {"K", 1, ""},            // a key without value stores the empty text
        {"K=", 1, ""},
        {"k=V", 0, "unset"},     // keys are case-sensitive
        {"", 0, "unset"},
        {"===", 0, "unset"},
        {"#K=V", 0, "unset"},
    };
    for (const SplitCase& c : cases) {
        // The case line sits between a header ending in CR LF and a closing LF, so "K=V\r" becomes
        // an ordinary CR LF line and "" a blank one.
        std::string content = std::string(kMark) + "[PARAMETERS]\r\n" + c.line + "\n";
        TextRead read = ReadK(content);
        EXPECT_EQ(read.count, c.count) << c.line;
        EXPECT_EQ(read.value, QString::fromUtf8(c.value)) << c.line;
    }
}

struct SectionCase {
    const char* name;
    // Owns its bytes, because the cases are built with "+" and a plain pointer into such a
    // temporary would dangle.
    std::string content;
    int count;
    const char* value;
};

TEST_F(IniFile, SectionHeaderAndMarkRules) {
    const std::string m(kMark);
    // Without the mark, a header on the first line is missed but a later one is found; "xx\n" is
    // three bytes, so that header starts at the same offset as behind a mark. "later line wins"
    // expects 2 because the count rises per store, not per distinct key.
    const SectionCase cases[] = {
        {"with mark", m + "[PARAMETERS]\nK=V\n", 1, "V"},
        {"no mark, header first", "[PARAMETERS]\nK=V\n", 0, "unset"},
        {"no mark, header later", "xx\n[PARAMETERS]\nK=V\n", 1, "V"},
        {"header is the unterminated last line", m + "K=A\n[PARAMETERS]", 0, "unset"},
        {"header matched as a prefix", m + "[PARAMETERS] x\r\nK=V\r\n", 1, "V"},
        {"lines before the header ignored", m + "K=A\n[PARAMETERS]\n", 0, "unset"},
        {"next header ends the section", m + "[PARAMETERS]\n[OTHER]\nK=V\n", 0, "unset"},
        {"last line without newline still read", m + "[PARAMETERS]\nK=V", 1, "V"},
        {"later line wins", m + "[PARAMETERS]\nK=A\nK=B\n", 2, "B"},
        {"no header at all", m + "K=V\n", 0, "unset"},
        {"empty file", "", 0, "unset"},
    };
    for (const SectionCase& c : cases) {
        TextRead read = ReadK(c.content);
        EXPECT_EQ(read.count, c.count) << c.name;
        EXPECT_EQ(read.value, QString::fromUtf8(c.value)) << c.name;
    }
}

TEST_F(IniFile, WithoutSectionTextReadsFromTheStart) {
    // An empty section text means no header is searched for, but a header still ends the reading:
    // "[X]" keeps "K=W" out, hence count 1 and "V".
    TextRead read = ReadK(std::string(kMark) + "K=V\n[X]\nK=W\n", QString());
    EXPECT_EQ(read.count, 1);
    EXPECT_EQ(read.value, QStringLiteral("V"));
}

TEST_F(IniFile, MissingFileStoresNothing) {
    QString value = QStringLiteral("keep");
    IniValueEntry table[] = {{QStringLiteral("K"), 11, IniText{&value}}};
    // The path is built but no file is written there, so the result must be 0 with the old text
    // kept.
    EXPECT_EQ(ReadIniSection(QString::fromStdString(dir_.File("missing.ini")), table, QStringLiteral("[P]")), 0);
    EXPECT_EQ(value, QStringLiteral("keep"));
}

TEST_F(IniFile, TypedValuesAndCounting) {
    std::uint8_t byte = 7, flagTrue = 0, flagFalse = 1, flagOther = 5;
    std::int16_t shortValue = 0, wrapped = 0;
    std::int32_t longValue = 0, unparsed = 42;
    std::uint16_t octalShort = 0, hexShort = 0;
    std::uint32_t octalLong = 0, hexLong = 0, hexPrefixed = 0;
    float single = 0;
    double dbl = 0, dblBad = 1.5;
    QString text, twin;
    IniValueEntry table[] = {
        {QStringLiteral("B"), 1, &byte},
        {QStringLiteral("T"), 2, &flagTrue},
        {QStringLiteral("F"), 2, &flagFalse},
        {QStringLiteral("Y"), 2, &flagOther},
        {QStringLiteral("S"), 3, &shortValue},
        {QStringLiteral("W"), 3, &wrapped},
        {QStringLiteral("L"), 4, &longValue},
        {QStringLiteral("A"), 4, &unparsed},
        {QStringLiteral("O"), 5, &octalShort},
        {QStringLiteral("OL"), 6, &octalLong},
        {QStringLiteral("H"), 7, &hexShort},
        {QStringLiteral("HL"), 8, &hexLong},
        {QStringLiteral("HP"), 8, &hexPrefixed},
        {QStringLiteral("G"), 9, &single},
        {QStringLiteral("D"), 10, &dbl},
        {QStringLiteral("DB"), 10, &dblBad},
        {QStringLiteral("X"), 11, IniText{&text}},
        {QStringLiteral("X"), 11, IniText{&twin}}, // a key in two rows fills both
        {QStringLiteral("Z"), 0, IniText{&text}},  // types outside 1..11 are skipped
        {QStringLiteral("Z"), 12, IniText{&text}},
        {QStringLiteral("M"), 4, &byte},           // destination does not fit the type
    };
    // Line order matters for the skipped rows: Z=1 follows X=hello and M=1 follows B=300, so a
    // wrong store would turn text into "1" or byte into 1 and fail the checks below.
    std::string content = std::string(kMark) +
                          "[S]\n"
                          "B=300\nT=TRUE\nF=FALSE\nY=yes\nS=-12x\nW=70000\nL= -123456\nA=abc\n"
                          "O=17\nOL=777\nH=ff\nHL=0x1A\nHP=0X\nG=2.5e1\nD=+0.125\nDB=nan?\n"
                          "X=hello\nZ=1\nM=1\n";
    // The count covers matched rows with a valid type and a fitting destination, whether or not
    // the text converts: Y=yes and A=abc are counted although flagOther stays 5 and unparsed stays
    // 42.
    int count = ReadIniSection(Put(content), table, QStringLiteral("[S]"));
    EXPECT_EQ(count, 18); // 16 single rows + 2 for X; Z and M not counted
    EXPECT_EQ(byte, 44);  // low 8 bits of 300
    EXPECT_EQ(flagTrue, 1);
    EXPECT_EQ(flagFalse, 0);
    EXPECT_EQ(flagOther, 5);
    EXPECT_EQ(shortValue, -12);
    // 70000 is 0x11170, so the low 16 bits are 0x1170, which is 4464.
    EXPECT_EQ(wrapped, static_cast<std::int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(longValue, -123456);
    EXPECT_EQ(unparsed, 42);
    EXPECT_EQ(octalShort, 017);
    EXPECT_EQ(octalLong, 0777u);
    EXPECT_EQ(hexShort, 0xFF);
    EXPECT_EQ(hexLong, 0x1Au);
    EXPECT_EQ(hexPrefixed, 0u); // "0X" without digits after it reads as 0
    EXPECT_FLOAT_EQ(single, 25.0f);
    EXPECT_DOUBLE_EQ(dbl, 0.125);
    // NaN is the one value unequal to itself, so this fails if dblBad still holds 1.5.
    EXPECT_TRUE(dblBad != dblBad); // "nan" is a number for "%lg"
    EXPECT_EQ(text, QStringLiteral("hello"));
    EXPECT_EQ(twin, QStringLiteral("hello"));
}

TEST_F(IniFile, TableEndsAtFirstRowWithoutDestination) {
    QString first, after;
    // The third row repeats the key, so reading past the middle row would give count 2 and fill
    // after.
    IniValueEntry table[] = {
        {QStringLiteral("K"), 11, IniText{&first}},
        {QStringLiteral("K"), 11, IniText{}},
        {QStringLiteral("K"), 11, IniText{&after}},
    };
    EXPECT_EQ(ReadIniSection(Put(std::string(kMark) + "K=v\n"), table, QString()), 1);
    EXPECT_EQ(first, QStringLiteral("v"));
    EXPECT_TRUE(after.isEmpty());
}

TEST_F(IniFile, TextIsCutAtCapacity) {
    QString cut, exact, whole, pair;
    const QString longValue(450, QChar(u'x'));
    const QString emoji = QString::fromUtf8("ab\xF0\x9F\x93\x9E");
    // Capacity counts UTF-16 units and belongs to the row: the same 450-unit value is cut to 399
    // in one row and kept whole in the other. The emoji takes two units, so "ab" plus emoji is 4
    // units; a cut at 3 would leave half a pair, and the result drops back to 2.
    IniValueEntry table[] = {
        {QStringLiteral("L"), 11, IniText{&cut, 399}},
        {QStringLiteral("E"), 11, IniText{&exact, 3}},
        {QStringLiteral("L"), 11, IniText{&whole}},
        {QStringLiteral("P"), 11, IniText{&pair, 3}}, // never splits a surrogate pair
    };
    std::string content = std::string(kMark) + "L=" + longValue.toStdString() + "\nE=abc\nP=" + emoji.toStdString() + "\n";
    EXPECT_EQ(ReadIniSection(Put(content), table, QString()), 4);
    EXPECT_EQ(cut, longValue.left(399));
    EXPECT_EQ(exact, QStringLiteral("abc"));
    EXPECT_EQ(whole, longValue);
    EXPECT_EQ(pair, QStringLiteral("ab"));
}

TEST_F(IniFile, CorruptBytesNeverCrash) {
    QString value;
    std::int32_t number = 3;
    IniValueEntry table[] = {{QStringLiteral("K"), 11, IniText{&value, 10}}, {QStringLiteral("N"), 4, &number}};
    using namespace std::string_literals;
    // The s suffix keeps the NUL bytes; without it the text would end at the first one, before the
    // K and N lines.
    std::string content = std::string(kMark) + "[P]\n\xFF\xFE=\x00\x01\nK=\xC3(\x80\nN=99999999999999999999999\nK\0=x\n"s;
    // The count of 2 also shows that "K", NUL is a different key from "K": a comparison stopping
    // at NUL would count a third store and leave "x" in value.
    EXPECT_EQ(ReadIniSection(Put(content), table, QStringLiteral("[P]")), 2);
    EXPECT_EQ(value, QString::fromUtf8("\xEF\xBF\xBD(\xEF\xBF\xBD"));
    // The input is 10^23 - 1; its low 32 bits, read as signed, are -159383553.
    EXPECT_EQ(number, -159383553); // an overlong number wraps; it never overruns
}

} // namespace
