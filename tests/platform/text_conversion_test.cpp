#include "platform/gui/TextConversion.h"

#include <gtest/gtest.h>

namespace {

using platform::NarrowToWide;
using platform::WideToNarrow;

struct WideCase {
    QString wide;
    qsizetype count;
    std::string narrow;
};

TEST(TextConversion, WideToNarrowCountsAndDefaultCharacter) {
    const QString withNul = QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd");
    const WideCase cases[] = {
        {QString(), -1, ""},
        {QStringLiteral(""), 0, ""},
        {QStringLiteral("abc"), -1, "abc"},
        {QStringLiteral("abcdef"), 3, "abc"},            // exactly count characters
        {QStringLiteral("abc"), 10, "abc"},              // never past the end
        {withNul, -1, "ab"},                             // -1 stops before the terminator
        {withNul, 5, std::string("ab\0cd", 5)},          // a count converts NULs too
        {QString::fromUtf8("\xC3\xA9t\xC3\xA9"), -1, "\xC3\xA9t\xC3\xA9"},
        {QString::fromUtf8("\xF0\x9F\x93\x9E"), -1, "\xF0\x9F\x93\x9E"}, // surrogate pair
        {QString(QChar(0xD800)) + QStringLiteral("x"), -1, "?x"},        // lone high surrogate
        {QStringLiteral("x") + QChar(0xDC00), -1, "x?"},                 // lone low surrogate
        {QString::fromUtf8("\xF0\x9F\x93\x9E"), 1, "?"},                 // count splits a pair
    };
    for (const WideCase& c : cases)
        EXPECT_EQ(WideToNarrow(c.wide, c.count), c.narrow) << c.wide.toStdString() << " count " << c.count;
}

TEST(TextConversion, NarrowToWideKeepsNulAndReplacesInvalidBytes) {
    EXPECT_EQ(NarrowToWide(""), QString());
    EXPECT_EQ(NarrowToWide("\xC3\xA9"), QString(QChar(0xE9)));
    EXPECT_EQ(NarrowToWide(std::string_view("a\0b", 3)).size(), 3);
    EXPECT_EQ(NarrowToWide("a\xFF" "b"), QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral("b"));
    EXPECT_EQ(NarrowToWide("\xC3"), QString(QChar(0xFFFD))); // cut sequence at the end
}

TEST(TextConversion, RoundTripOfRepresentableText) {
    const char* texts[] = {"", "1234:5678", "/home/u/Mus\xC3\xADk/ring.wav", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x93\x9E"};
    for (const char* text : texts)
        EXPECT_EQ(WideToNarrow(NarrowToWide(text)), text);
}

} // namespace
