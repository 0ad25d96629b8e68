/*
 * Checks three parts of skin loading: turning a mask picture into a window region, cutting and
 * drawing slices of a picture, and finding and decoding skin files. Small pictures are painted
 * pixel by pixel so that each expected value can be worked out from its coordinates. The file
 * tests work in temporary folders and feed in damaged pictures, mixed-case names and paths that
 * climb out of the folder. Failures have distinct forms that callers rely on: no region, a null
 * picture, an untouched size or an empty path.
 */
#include "shell/SkinPaths.h"
#include "shell/SkinPicture.h"
#include "tests/common/QtTestApp.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SkinRegion, OnlyPureWhiteIsTransparent) {
    // 4x3: a white frame pixel, near-white pixels and colours.
    QImage mask(4, 3, QImage::Format_RGB32);
    // White is the default key colour, so a pixel that differs from it by 1 in a single channel
    // must still count as part of the window.
    const QRgb W = qRgb(255, 255, 255);
    const QRgb rows[3][4] = {
        {W, qRgb(250, 250, 250), qRgb(254, 255, 255), W},
        {qRgb(255, 0, 0), W, qRgb(0, 0, 0), qRgb(255, 255, 254)},
        {W, W, W, W},
    };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            mask.setPixel(x, y, rows[y][x]);
    std::optional<QRegion> region = BitmapToRegion(mask);
    ASSERT_TRUE(region.has_value());
    // The region holds the pixels that are not white, as x, y, width, height: columns 1 and 2 of
    // row 0, then column 0 and columns 2 and 3 of row 1. Row 2 is all white and adds nothing.
    QRegion want = QRegion(1, 0, 2, 1) + QRegion(0, 1, 1, 1) + QRegion(2, 1, 2, 1);
    EXPECT_EQ(*region, want);

    QImage white(5, 5, QImage::Format_RGB32);
    white.fill(W);
    std::optional<QRegion> none = BitmapToRegion(white);
    ASSERT_TRUE(none.has_value()); // empty, not "no region"
    EXPECT_TRUE(none->isEmpty());
    // A null picture gives no region at all, which a caller can tell apart from the empty region
    // of an all-white mask.
    EXPECT_FALSE(BitmapToRegion(QImage()).has_value());

    // The tolerance is general: key 0x80 with tolerance 0x10 covers 0x80..0x90.
    QImage grey(3, 1, QImage::Format_RGB32);
    grey.setPixel(0, 0, qRgb(0x80, 0x80, 0x80));
    grey.setPixel(1, 0, qRgb(0x90, 0x90, 0x90));
    grey.setPixel(2, 0, qRgb(0x91, 0x90, 0x90));
    // The limit is inclusive and applies per channel. Red 0x91 is one above 0x80 + 0x10, so the
    // third pixel stays in the region although its green and blue match.
    EXPECT_EQ(*BitmapToRegion(grey, qRgb(0x80, 0x80, 0x80), qRgb(0x10, 0x10, 0x10)),
              QRegion(2, 0, 1, 1));
}

TEST(SkinPictureSlice, DrawsOneToOneAndBlackOutsideTheSource) {
    TestApp();
    QImage source(4, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            source.setPixel(x, y, qRgb(x * 10, y * 10, 100));
    // The rectangle is left, top, right, bottom, so its size is 6 - 2 by 3 - 1. Source columns 2
    // and 3 exist, 4 and 5 do not.
    SkinPicture slice = SkinPicture::Slice(source, WinRect{2, 1, 6, 3}); // 4x2, half outside
    ASSERT_FALSE(slice.IsNull());
    EXPECT_EQ(slice.Size(), QSize(4, 2));
    QImage out(5, 3, QImage::Format_RGB32);
    out.fill(qRgb(1, 2, 3));
    {
        // The inner scope ends the painter before the pixels of its target are read.
        QPainter p(&out);
        slice.Draw(p, QPoint(1, 1));
    }
    EXPECT_EQ(out.pixel(0, 0), qRgb(1, 2, 3));
    // Drawn at (1, 1), the slice puts its own (0, 0) here, which is source (2, 1): red 2 * 10,
    // green 1 * 10.
    EXPECT_EQ(out.pixel(1, 1), qRgb(20, 10, 100));
    EXPECT_EQ(out.pixel(2, 2), qRgb(30, 20, 100));
    EXPECT_EQ(out.pixel(3, 1), qRgb(0, 0, 0)); // x=4 of the source does not exist
    EXPECT_EQ(slice.PixelAt({1, 0}), qRgb(30, 10, 100));
    // A rectangle without width and a null source both give a null slice.
    EXPECT_TRUE(SkinPicture::Slice(source, WinRect{0, 0, 0, 5}).IsNull());
    EXPECT_TRUE(SkinPicture::Slice(QImage(), WinRect{0, 0, 5, 5}).IsNull());
}

TEST(SkinPictureFile, CorruptTruncatedOrMissingFilesLeaveTheSizeAlone) {
    TestApp();
    QTemporaryDir dir;
    QImage good(6, 5, QImage::Format_RGB32);
    good.fill(qRgb(9, 8, 7));
    ASSERT_TRUE(good.save(dir.filePath("good.bmp"), "BMP"));
    QFile f(dir.filePath("good.bmp"));
    f.open(QIODevice::ReadOnly);
    QByteArray bytes = f.readAll();

    QImage image;
    QSize size(1, 2);
    ASSERT_TRUE(LoadPictureFile(dir.filePath("good.bmp"), image, size));
    EXPECT_EQ(size, QSize(6, 5));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);

    QByteArray huge = bytes;
    // Claim a 60000 x 60000 picture in the header.
    huge[18] = char(0x60);
    // A BMP header keeps the width at offsets 18 to 21 and the height at 22 to 25, low byte first:
    // 60 EA 00 00 is 0xEA60 = 60000. The pixel data still belongs to a 6 x 5 picture.
    huge[19] = char(0xEA);
    huge[20] = 0;
    huge[21] = 0;
    huge[22] = char(0x60);
    huge[23] = char(0xEA);
    huge[24] = 0;
    huge[25] = 0;
    const std::pair<const char*, QByteArray> bad[] = {
        {"truncated", bytes.left(40)},
        {"garbage", QByteArray("not a picture at all")},
        {"empty", QByteArray()},
        {"vast header", huge},
    };
    for (const auto& [name, content] : bad) {
        SCOPED_TRACE(name);
        QFile out(dir.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(content);
        out.close();
        // The size is set afresh for each case, while the picture still holds the good one on the
        // first pass, so a failed load has to clear it.
        size = QSize(1, 2);
        EXPECT_FALSE(LoadPictureFile(dir.filePath(name), image, size));
        EXPECT_TRUE(image.isNull());
        EXPECT_EQ(size, QSize(1, 2));
    }
    EXPECT_FALSE(LoadPictureFile(dir.filePath("missing.bmp"), image, size));
}

TEST(SkinPaths, BackslashesAndLetterCaseResolveInFolderOrder) {
    QTemporaryDir user, installed;
    QDir(user.path()).mkpath("Pics");
    QFile(user.filePath("Pics/Back.BMP")).open(QIODevice::WriteOnly);
    QFile(installed.filePath("only.ini")).open(QIODevice::WriteOnly);
    QFile(user.filePath("both.ini")).open(QIODevice::WriteOnly);
    QFile(installed.filePath("both.ini")).open(QIODevice::WriteOnly);
    const QStringList folders{user.path(), installed.path()};
    EXPECT_EQ(ResolveSkinFile(folders, "pics\\back.bmp"), user.filePath("Pics/Back.BMP"));
    EXPECT_EQ(ResolveSkinFile(folders, "ONLY.INI"), installed.filePath("only.ini"));
    EXPECT_EQ(ResolveSkinFile(folders, "both.ini"), user.filePath("both.ini"));
    // A name found in no folder resolves to a path in the first folder, not to an empty string.
    EXPECT_EQ(ResolveSkinFile(folders, "none.bmp"), user.filePath("none.bmp"));
    EXPECT_EQ(FindSkinFile(user.path(), "pics"), QString()); // a folder is not a file
}

TEST(SkinPaths, NamesThatLeadOutsideTheSkinFoldersFindNothing) {
    QTemporaryDir root;
    QDir(root.path()).mkpath("a/b/c/skins/pics");
    // This file really exists, so an empty result below means that the name was refused, not that
    // nothing was there. The skin folder lies four levels down, so four steps up reach it.
    QFile(root.filePath("secret.txt")).open(QIODevice::WriteOnly);
    QFile(root.filePath("a/b/c/skins/pics/ok.bmp")).open(QIODevice::WriteOnly);
    const QString skins = root.filePath("a/b/c/skins");
    const QString secret = root.filePath("secret.txt");
    const QStringList folders{skins};
    const QString names[] = {
        "..\\..\\..\\..\\secret.txt",
        "../../../../secret.txt",
        "pics\\..\\..\\..\\..\\..\\secret.txt",
        "..\\..\\..\\..\\SECRET.TXT",
        secret,
        "C:\\secret.txt",
        "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\etc\\passwd",
    };
    for (const QString& name : names) {
        EXPECT_EQ(FindSkinFile(skins, name), QString()) << name.toStdString();
        EXPECT_EQ(ResolveSkinFile(folders, name), QString()) << name.toStdString();
    }
    // A subfolder inside the skin folder still resolves, with the spelling found on disk.
    EXPECT_EQ(ResolveSkinFile(folders, "pics\\OK.bmp"), root.filePath("a/b/c/skins/pics/ok.bmp"));
}

} // namespace
