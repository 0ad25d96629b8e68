/*
 * Checks how CSkinIni reads ini files, by writing exact bytes to a temporary file and asking for
 * values and key lists. One test covers matching of sections, keys and quotes, the other covers
 * length limits, text encodings and a file that does not exist.
 */
#include "shell/SkinIni.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Each call in the same directory replaces the previous t.ini. The local QFile closes on return,
// so the bytes are on file before the caller opens the path.
QString WriteFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    QString path = dir.filePath(QStringLiteral("t.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

TEST(SkinIni, PrivateProfileRules) {
    QTemporaryDir dir;
    CSkinIni ini(WriteFile(dir, "; comment=no\r\n"
                                "[Screen]\r\n"
                                "  Main = back.bmp  \r\n"
                                "MASK=\"mask.bmp\"\r\n"
                                "Over='over.bmp'\r\n"
                                "Down=\"half'\r\n"
                                "main=second.bmp\r\n"
                                "no equals sign\r\n"
                                "[screen]\r\n"
                                "Disabled=from-second-section\n"
                                "[BUTTONINFO]\n"
                                "1=a,b\n"
                                "2=\n"
                                "7=c\n"
                                "2=again\n"));
    // Names match in any case and the first match wins: "main=second.bmp" does not replace "Main",
    // and keys under the second [screen] are not found at all.
    EXPECT_EQ(ini.GetValue("screen", "MAIN"), QStringLiteral("back.bmp"));
    EXPECT_EQ(ini.GetValue("Screen", "Mask"), QStringLiteral("mask.bmp"));
    EXPECT_EQ(ini.GetValue("Screen", "Over"), QStringLiteral("over.bmp"));
    // Quotes are removed only as a matching pair.
    EXPECT_EQ(ini.GetValue("Screen", "Down"), QStringLiteral("\"half'"));
    EXPECT_EQ(ini.GetValue("Screen", "Disabled", "dflt"), QStringLiteral("dflt"));
    EXPECT_EQ(ini.GetValue("Nowhere", "x", "dflt"), QStringLiteral("dflt"));
    EXPECT_EQ(ini.GetValue("Screen", "comment"), QString());
    EXPECT_EQ(ini.GetValue("BUTTONINFO", "2"), QString());

    QStringList keys;
    EXPECT_TRUE(ini.GetKeys("buttoninfo", keys));
    // Keys come in file order, with the repeated "2" listed twice.
    EXPECT_EQ(keys, (QStringList{"1", "2", "7", "2"}));
    EXPECT_FALSE(ini.GetKeys("Nowhere", keys));
    EXPECT_TRUE(keys.isEmpty());
}

TEST(SkinIni, LimitsAndEncodings) {
    QTemporaryDir dir;
    QByteArray big = "[S]\nlong=" + QByteArray(3000, 'x') + "\n";
    for (int i = 0; i < 3000; ++i)
        big += "key" + QByteArray::number(i) + "=v\n";
    CSkinIni ini(WriteFile(dir, big));
    EXPECT_EQ(ini.GetValue("S", "long").size(), 2047);
    QStringList keys;
    ini.GetKeys("S", keys);
    // Counts one terminator per key plus a final one. The longest key takes 7+1 places, so a list
    // cut at whole keys ends within 10 of the limit.
    qsizetype used = 1;
    for (const QString& k : keys)
        used += k.size() + 1;
    EXPECT_LE(used, 8192);
    EXPECT_GT(used, 8192 - 10);

    CSkinIni utf8(WriteFile(dir, "\xEF\xBB\xBF[S]\nk=caf\xC3\xA9\n"));
    EXPECT_EQ(utf8.GetValue("S", "k"), QStringLiteral("café"));
    QString text = QStringLiteral("[S]\r\nk=ünï\r\n");
    QByteArray utf16("\xFF\xFE");
    // size() counts 16-bit units, hence two bytes each.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    CSkinIni wide(WriteFile(dir, utf16));
    EXPECT_EQ(wide.GetValue("S", "k"), QStringLiteral("ünï"));

    CSkinIni missing(dir.filePath("none.ini"));
    EXPECT_EQ(missing.GetValue("S", "k", "d"), QStringLiteral("d"));
}

} // namespace
