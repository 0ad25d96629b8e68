/*
 * Checks the text form of the settings: parsing into a tree of keys and values, formatting a tree
 * back into text, and the rules for key paths and for reading a value as text. Parsing does not
 * stop at a bad line; it adds a numbered error and goes on, so the tests look at both the tree and
 * the error list. The round trip ties the two directions together: what is formatted must parse
 * without errors into an equal tree and format to the same bytes again.
 */
#include "platform/SettingsFile.h"

#include <gtest/gtest.h>

using platform::Hive;
using platform::SettingsTree;
using platform::SettingValue;

namespace {

// Without errorsOut the text is expected to be good and any error fails the test; with it, the
// caller judges the errors.
SettingsTree Parse(std::string_view text, std::vector<std::string>* errorsOut = nullptr) {
    std::vector<std::string> errors;
    SettingsTree tree = platform::ParseSettingsFile(text, Hive::CurrentUser, errors);
    if (errorsOut)
        *errorsOut = errors;
    else
        EXPECT_TRUE(errors.empty()) << errors.front();
    return tree;
}

struct ValueCase {
    const char* line;
    SettingValue expected;
};

TEST(SettingsFile, ReadsEachValueForm) {
    // Numbers are hexadecimal, so 0000135d is 4957. Quoted text is stored as UTF-16 with the low
    // byte first and a two-byte zero at the end, so "" becomes two zero bytes, while hex forms
    // keep exactly the bytes given. A backslash that escapes nothing stands for itself.
    const ValueCase cases[] = {
        {"\"MD\"=dword:0000135d", SettingValue::Dword(4957)},
        {"\"MD\"=DWORD:1", SettingValue::Dword(1)},
        {"\"XmlLogin\"=\"\"", {platform::kSettingString, {0, 0}}},
        {"\"MD\"=\"4957\"", {platform::kSettingString, {'4', 0, '9', 0, '5', 0, '7', 0, 0, 0}}},
        {"\"X\"=hex:34,12", SettingValue::Binary({0x34, 0x12})},
        {"\"X\"=hex:", SettingValue::Binary({})},
        {"\"X\" = hex: 34 , 12 ", SettingValue::Binary({0x34, 0x12})},
        {"\"X\"=hex(7):61,00,00,00", {7, {0x61, 0, 0, 0}}},
        {"\"X\"=hex(b):01", {11, {1}}},
        {"\"X\"=hex(0):", {0, {}}},
        {"\"X\"=hex(1):41,00", {platform::kSettingString, {0x41, 0}}},
        {"\"X\"=hex:01,\\\n  02,03", SettingValue::Binary({1, 2, 3})},
        {"\"P\"=\"C:\\\\dir\\\\\\\"q\\\"\"", SettingValue::String(u"C:\\dir\\\"q\"")},
        {"\"P\"=\"lone \\ backslash\"", SettingValue::String(u"lone \\ backslash")},
        {"\"N\"=\"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\x9e\"",
         SettingValue::String(u"gr\u00fc\u00df \u20ac \U0001f4de")},
    };
    for (const ValueCase& c : cases) {
        std::string text =
            std::string("[HKEY_CURRENT_USER\\Software\\DEZO\\DEZO]\r\n") + c.line + "\r\n";
        SettingsTree tree = Parse(text);
        // One key with one value shows that a continued hex line was joined and not read as a line
        // of its own.
        ASSERT_EQ(tree.keys.size(), 1u) << c.line;
        ASSERT_EQ(tree.keys[0].values.size(), 1u) << c.line;
        EXPECT_EQ(tree.keys[0].values[0].value, c.expected) << c.line;
    }
}

// The second header differs in case and ends in a backslash, yet names the same key. Its "md"
// therefore replaces the 1 of "MD" with 2, while the name stays as first written.
TEST(SettingsFile, NamesAndKeysMatchWithoutCaseAndKeepFirstSpelling) {
    SettingsTree tree =
        Parse("[HKEY_CURRENT_USER\\Software\\DEZO\\DEZO]\n\"MD\"=dword:1\n"
              "[hkey_current_user\\software\\dezo\\dezo\\]\n\"md\"=dword:2\n@=\"unnamed\"\n");
    ASSERT_EQ(tree.keys.size(), 1u);
    EXPECT_EQ(tree.keys[0].path, "Software\\DEZO\\DEZO");
    ASSERT_EQ(tree.keys[0].values.size(), 2u);
    EXPECT_EQ(tree.keys[0].values[0].name, "MD");
    EXPECT_EQ(tree.keys[0].values[0].value, SettingValue::Dword(2));
    // The @ form is stored under the empty name.
    EXPECT_EQ(tree.keys[0].values[1].name, "");
    ASSERT_NE(tree.FindValue("SOFTWARE\\dezo\\Dezo", "Md"), nullptr);
    // A parent counts as existing though the tree holds no entry for it, but only by whole path
    // parts: "Soft" is no parent.
    EXPECT_TRUE(tree.KeyExists("software"));
    EXPECT_FALSE(tree.KeyExists("Soft"));
}

TEST(SettingsFile, BadLinesAreReportedByNumberAndTheRestIsKept) {
    std::vector<std::string> errors;
    SettingsTree tree = Parse("\xef\xbb\xbf; settings\n"
                              "\"Orphan\"=dword:1\n" // 2: before any key
                              "[HKEY_CURRENT_USER\\A]\n"
                              "\"Good\"=dword:7\n"
                              "\"Bad\"=dword:123456789\n" // 5: nine digits
                              "\"Bad\"=hex:1,2\n"         // 6: one-digit bytes
                              "\"Bad\"=\"PINTEXT\n"       // 7: no closing quote
                              "\"Bad\"=\"\xff\"\n"        // 8: not UTF-8
                              "\"Bad\"=sz:x\n"            // 9: unknown form
                              "NoQuotes=dword:1\n"        // 10
                              "[HKEY_CLASSES_ROOT\\B]\n"  // 11: other hive
                              "\"Skipped\"=dword:1\n"
                              "[HKEY_CURRENT_USER\\C\n"       // 13: no ]
                              "[HKEY_CURRENT_USER\\a\\\\b]\n" // 14: empty part
                              "[HKEY_CURRENT_USER\\A]\n"
                              "\"Also\"=hex(zz):00\n" // 16: bad type
                              "\"Last\"=hex:ab",
                              &errors);
    std::vector<std::string> lines;
    for (const std::string& e : errors)
        lines.push_back(e.substr(0, e.find(':')));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"line 2", "line 5", "line 6", "line 7", "line 8", "line 9",
                                        "line 10", "line 11", "line 13", "line 14", "line 16"}));
    // Values can hold private data, and error texts may end up in a log.
    for (const std::string& e : errors)
        EXPECT_EQ(e.find("PINTEXT"), std::string::npos) << "errors never quote the line: " << e;
    ASSERT_EQ(tree.keys.size(), 1u);
    EXPECT_EQ(tree.keys[0].values.size(), 2u);
    EXPECT_EQ(*tree.FindValue("A", "Good"), SettingValue::Dword(7));
    EXPECT_EQ(*tree.FindValue("A", "Last"), SettingValue::Binary({0xab}));
}

TEST(SettingsFile, RoundTripKeepsTypesAndExactBytes) {
    // The first key holds text that needs escapes or looks like syntax, the key "Odd" holds values
    // that the plain forms cannot carry, and the rest covers key names with brackets, a key
    // without values and the root.
    SettingsTree tree;
    tree.SetValue("Software\\DEZO\\DEZO", "MD", SettingValue::Dword(4957));
    tree.SetValue("Software\\DEZO\\DEZO", "XmlLogin", SettingValue::String(u""));
    tree.SetValue("Software\\DEZO\\DEZO", "quote\"and\\back\\\\slash",
                  SettingValue::String(u"\"\\\\\"x\\"));
    tree.SetValue("Software\\DEZO\\DEZO", "",
                  SettingValue::String(u"unnamed = value ; not a comment"));
    tree.SetValue("Software\\DEZO\\DEZO", "\xc3\xa9t\xc3\xa9",
                  SettingValue::String(u"\u00e9t\u00e9 \U0001f4de \u4e2d"));
    tree.SetValue("Software\\DEZO\\DEZO", "  spaces  ", SettingValue::String(u"  both ends  "));
    // String values whose bytes are not one clean text keep them exactly.
    tree.SetValue("Odd", "odd length", {platform::kSettingString, {0x41, 0x00, 0x42}});
    // Plain quoted text would gain a terminator when read back, so such values have to be written
    // as hex with their type.
    tree.SetValue("Odd", "no terminator", {platform::kSettingString, {0x41, 0x00}});
    tree.SetValue("Odd", "inner zero", {platform::kSettingString, {0x41, 0, 0, 0, 0x42, 0, 0, 0}});
    tree.SetValue("Odd", "line break", SettingValue::String(u"a\nb\r"));
    tree.SetValue("Odd", "lone surrogate",
                  SettingValue::String(std::u16string(1, char16_t(0xd800))));
    tree.SetValue("Odd", "empty string bytes", {platform::kSettingString, {}});
    // A dword of two bytes does not fit the eight-digit form and must not be padded to four.
    tree.SetValue("Odd", "short dword", {platform::kSettingDword, {1, 2}});
    tree.SetValue("Odd", "empty binary", SettingValue::Binary({}));
    tree.SetValue("Odd", "type 0xffffffff", {0xffffffffu, {0, 0xff}});
    tree.SetValue("Odd\\]bracket[", "x", SettingValue::Dword(0));
    tree.AddKey("Empty\\Key");
    tree.SetValue("", "at the root", SettingValue::Dword(0xffffffffu));

    // The hive appears only in the headers, so the same tree must survive under either name.
    for (Hive hive : {Hive::CurrentUser, Hive::ClassesRoot}) {
        std::string text = platform::FormatSettingsFile(tree, hive);
        std::vector<std::string> errors;
        SettingsTree back = platform::ParseSettingsFile(text, hive, errors);
        EXPECT_TRUE(errors.empty()) << text;
        EXPECT_EQ(back, tree) << text;
        // Formatting again must change nothing, or a file would drift with every rewrite.
        EXPECT_EQ(platform::FormatSettingsFile(back, hive), text);
    }
    std::string text = platform::FormatSettingsFile(tree, Hive::CurrentUser);
    EXPECT_NE(text.find("\n\"MD\"=dword:0000135d\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"XmlLogin\"=\"\"\n"), std::string::npos) << text;
    // Type 1 is the string type; three bytes are no whole number of UTF-16 units, so the hex form
    // is used.
    EXPECT_NE(text.find("\n\"odd length\"=hex(1):41,00,42\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n[HKEY_CURRENT_USER]\n"), std::string::npos) << text;
}

struct PathCase {
    const char* in;
    const char* out; // nullptr: refused
};

TEST(SettingsFile, KeyPathsAreNormalisedOrRefused) {
    // One separator at either end is dropped, so "\\" alone means the root. An empty part or a
    // control character refuses the whole path.
    const PathCase cases[] = {
        {"Software\\DEZO\\DEZO", "Software\\DEZO\\DEZO"},
        {"\\Software\\DEZO\\", "Software\\DEZO"},
        {"", ""},
        {"\\", ""},
        {"a\\\\b", nullptr},
        {"a\nb", nullptr},
        {"a\tb", nullptr},
    };
    for (const PathCase& c : cases) {
        std::optional<std::string> out = platform::NormaliseKeyPath(c.in);
        if (c.out)
            EXPECT_EQ(out, std::optional<std::string>(c.out)) << c.in;
        else
            EXPECT_FALSE(out) << c.in;
    }
}

TEST(SettingsFile, SettingTextStopsAtTheFirstZeroUnit) {
    EXPECT_EQ(platform::SettingText(SettingValue::String(u"abc")), u"abc");
    // Bytes are paired low byte first: 34 12 gives U+1234, and the odd byte 35 left over is taken
    // as U+0035. No terminator is needed.
    EXPECT_EQ(platform::SettingText(SettingValue::Binary({0x34, 0x12, 0x35})), u"\u1234\u0035");
    EXPECT_EQ(platform::SettingText(SettingValue::Binary({0x41, 0, 0, 0, 0x42, 0})), u"A");
    // A dword is read through its bytes as well: 34 00 39 00 gives "49".
    EXPECT_EQ(platform::SettingText(SettingValue::Dword(0x00390034)), u"49");
}

} // namespace
