/*
 * Checks the text parsing and geometry helpers that turn skin entries into rectangles, colours and
 * fonts. The field tests follow a string that is consumed from the left: each take shortens the
 * caller's string, and ParseRect leaves its remainder for whoever reads next. The geometry tests
 * fix the Windows conventions and how they map onto Qt's types.
 */
#include "shell/SkinFields.h"
#include "shell/SkinGeometry.h"
#include "tests/common/QtTestApp.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(SkinFields, TakeFieldKeepsBlanksBeforeTheCommaAndRepeatsTheLastField) {
    QString entry = QStringLiteral("BTN ,  a b , c");
    EXPECT_EQ(TakeField(entry), QStringLiteral("BTN "));
    // Blanks after a comma are dropped but those before the next one stay, so "  a b " comes out
    // as "a b ".
    EXPECT_EQ(TakeField(entry), QStringLiteral("a b "));
    EXPECT_EQ(TakeField(entry), QStringLiteral("c"));
    EXPECT_EQ(TakeField(entry), QStringLiteral("c")); // no comma left: repeats
    EXPECT_EQ(entry, QStringLiteral("c"));

    QString empty;
    EXPECT_EQ(TakeField(empty), QString());
    QString trailing = QStringLiteral("x,");
    EXPECT_EQ(TakeField(trailing), QStringLiteral("x"));
    EXPECT_EQ(TakeField(trailing), QString());
}

// The third and fourth fields are a width and a height added to the origin: 10,20,30,40 gives
// right 10+30=40 and bottom 20+40=60. Each field is held to 16 bits before the addition, so an
// edge may lie outside that range, as 32767+32767=65534 does.
TEST(SkinFields, ParseRectTable) {
    struct Case {
        const char* entry;
        WinRect want;
        const char* rest;
    } cases[] = {
        {"10, 20, 30, 40", {10, 20, 40, 60}, "40"},
        {"10,20,30,40", {10, 20, 40, 60}, "40"},
        {"10,20,30,40,name", {10, 20, 40, 60}, "name"},
        {"7", {7, 7, 14, 14}, "7"},                  // fewer fields repeat the last
        {"a,b,c,d", {0, 0, 0, 0}, "d"},              // not numbers read as 0
        {" -5x, +3,2.9,1e3", {-5, 3, -3, 4}, "1e3"}, // atoi rules
        {"2147483647,-99999,99999,10", {32767, -32768, 65534, -32758}, "10"}, // held to 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        QString entry = QString::fromLatin1(c.entry);
        EXPECT_EQ(ParseRect(entry), c.want);
        EXPECT_EQ(entry, QString::fromLatin1(c.rest));
    }
}

TEST(SkinFields, AtoiAndFlags) {
    EXPECT_EQ(SkinAtoi(QStringLiteral("  42abc")), 42);
    EXPECT_EQ(SkinAtoi(QStringLiteral("-0")), 0);
    EXPECT_EQ(SkinAtoi(QStringLiteral("99999999999999999999")), INT_MAX);
    EXPECT_EQ(SkinAtoi(QStringLiteral("-99999999999999999999")), INT_MIN);
    // A blank between sign and digits ends the number before it starts.
    EXPECT_EQ(SkinAtoi(QStringLiteral("- 5")), 0);
    EXPECT_EQ(SkinAtoi(QString()), 0);
    EXPECT_TRUE(FlagIs(QStringLiteral("TRUE"), 'T'));
    EXPECT_TRUE(FlagIs(QStringLiteral("FALSE"), 'F')); // italic follows the letter, not the meaning
    EXPECT_FALSE(FlagIs(QStringLiteral("true"), 'T'));
    EXPECT_FALSE(FlagIs(QStringLiteral(" H"), 'H'));
    EXPECT_FALSE(FlagIs(QString(), 'H'));
}

TEST(SkinGeometry, WindowsRectanglesAreRightAndBottomExclusive) {
    WinRect r = WinRectFromXywh(10, 20, 30, 40);
    EXPECT_EQ(r.ToQRect(), QRect(10, 20, 30, 40));
    // QRect::right() is left + width - 1, here 10+30-1.
    EXPECT_EQ(r.ToQRect().right(), 39); // Qt's inclusive edge, not r.right
    EXPECT_EQ(r.right, 40);
    EXPECT_TRUE(r.Contains({10, 20}));
    EXPECT_TRUE(r.Contains({39, 59}));
    EXPECT_FALSE(r.Contains({40, 30}));
    EXPECT_FALSE(r.Contains({20, 60}));
}

TEST(SkinGeometry, ColorRefIsBlueGreenRed) {
    EXPECT_EQ(ColorFromColorRef(16777215), QColor(255, 255, 255));
    EXPECT_EQ(ColorFromColorRef(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ColorFromColorRef(0x00FF00), QColor(0, 255, 0));
    EXPECT_EQ(ColorFromColorRef(0xFF0000), QColor(0, 0, 255));
    // The lowest byte is red, so 0x56 comes first; the top byte 0xAB has no effect.
    EXPECT_EQ(ColorFromColorRef(0xAB123456), QColor(0x56, 0x34, 0x12));
}

TEST(SkinGeometry, FontHeightPositiveIsTheCellNegativeTheCharacter) {
    // Qt needs its GUI application object before font metrics can be used.
    TestApp();
    QFont cell = FontFromLogicalHeight(QStringLiteral("DejaVu Sans"), 20, true, false);
    EXPECT_NEAR(QFontMetrics(cell).height(), 20, 1);
    EXPECT_EQ(cell.weight(), QFont::Bold);
    EXPECT_FALSE(cell.italic());
    QFont character = FontFromLogicalHeight(QStringLiteral("DejaVu Sans"), -20, false, true);
    EXPECT_EQ(character.pixelSize(), 20);
    EXPECT_GT(QFontMetrics(character).height(), 20);
    EXPECT_TRUE(character.italic());
    EXPECT_EQ(character.weight(), QFont::Normal);
    // Absurd heights are bounded rather than handed to the font engine.
    EXPECT_LE(FontFromLogicalHeight(QString(), INT_MIN, false, false).pixelSize(), 1000);
    // INT_MIN has no positive counterpart in an int, so a plain negation would overflow.
    EXPECT_LE(FontFromLogicalHeight(QString(), INT_MAX, false, false).pixelSize(), 1000);
}

} // namespace
