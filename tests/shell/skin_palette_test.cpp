// The native controls of a skinned window take their colours from the skin:
// the background from its main picture, field and text from its first
// control entry, the rest mixed from those.
#include "shell/SkinDialog.h"
#include "shell/SkinPalette.h"
#include "tests/common/QtTestApp.h"
#include "tests/shell/RecordingDialog.h"
#include "tests/shell/SkinFixture.h"

#include <QComboBox>

#include <gtest/gtest.h>

using namespace skintest;

namespace {

TEST(SkinPalette, ColoursComeFromThePictureAndTheControlEntry) {
    const QImage dark = SolidPicture(40, 30, qRgb(10, 14, 22));
    const QImage light = SolidPicture(40, 30, qRgb(240, 240, 230));
    const QColor field(1, 2, 3), text(200, 210, 220);
    const struct {
        const char* name;
        const QImage& picture;
        std::optional<QColor> field, text;
        QColor background, wantField, wantText;
    } cases[] = {
        {"dark, no control", dark, {}, {}, QColor(10, 14, 22), QColor(10, 14, 22), Qt::white},
        {"light, no control",
         light,
         {},
         {},
         QColor(240, 240, 230),
         QColor(240, 240, 230),
         Qt::black},
        {"control colours", dark, field, text, QColor(10, 14, 22), field, text},
        {"no picture", QImage(), {}, {}, QColor(128, 128, 128), QColor(128, 128, 128), Qt::black},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SkinColours colours = SkinColoursOf(c.picture, c.field, c.text);
        EXPECT_EQ(colours.background, c.background);
        EXPECT_EQ(colours.field, c.wantField);
        EXPECT_EQ(colours.text, c.wantText);
        const QPalette p = SkinPalette(colours);
        EXPECT_EQ(p.color(QPalette::Window), c.background);
        EXPECT_EQ(p.color(QPalette::Base), c.wantField);
        EXPECT_EQ(p.color(QPalette::Text), c.wantText);
        EXPECT_EQ(p.color(QPalette::ButtonText), c.wantText);
        // Selected and disabled text stay readable: neither is the field itself.
        EXPECT_NE(p.color(QPalette::Highlight), c.wantField);
        EXPECT_NE(p.color(QPalette::Disabled, QPalette::Text), c.wantField);
    }
}

TEST(SkinPalette, TheDialogsNativeControlsWearIt) {
    TestApp();
    GeneratedSkin skin;
    // 0x00BBGGRR: field rgb(10, 14, 22), text rgb(238, 242, 248).
    skin.Write("test.ini", GeneratedSkin::ScreenSection() +
                               "[CONTROLSINFO]\r\n1=LIST,,,,,,1445386,10,10,40,20,,16315118\r\n"
                               "2=OTHER,,,,,,255,10,40,40,20,,0\r\n");
    struct Dialog : RecordingDialog {
        QComboBox* combo = new QComboBox(this);
    } dialog;
    dialog.SetSkinFile(skin.Path("skin.sk"));
    dialog.SetSkinFolder(skin.Folder());
    dialog.SetSkinIni("test.ini");
    ASSERT_TRUE(dialog.OnInitDialog());
    const QPalette p = dialog.combo->palette();
    EXPECT_EQ(p.color(QPalette::Base), QColor(10, 14, 22));
    EXPECT_EQ(p.color(QPalette::Text), QColor(238, 242, 248));
    // The background is the mean of the main picture.
    const QColor window = p.color(QPalette::Window);
    const QColor corner = QColor::fromRgb(StateColor(0, 0, 0));
    EXPECT_NE(window, corner);
    EXPECT_EQ(window.blue(), 40); // every pixel of state 0 has blue 40
}

// Contrast ratios by WCAG 2.1; the focus frame takes the skin's text when
// it stands out 3:1 from the background, else black or white.
TEST(SkinPalette, FocusFrameStandsOutThreeToOne) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    EXPECT_NEAR(ContrastRatio(QColor(0x95, 0x95, 0x95), Qt::white), 3.0, 0.05);
    struct Case {
        const char* what;
        SkinColours colours;
        QColor expected;
    } cases[] = {
        {"light text on dark",
         {QColor(20, 24, 32), QColor(30, 34, 44), QColor(230, 230, 220)},
         QColor(230, 230, 220)},
        {"dim text on dark",
         {QColor(20, 24, 32), QColor(30, 34, 44), QColor(60, 64, 80)},
         QColor(Qt::white)},
        {"dim text on light",
         {QColor(230, 230, 230), Qt::white, QColor(200, 200, 200)},
         QColor(Qt::black)},
    };
    for (const Case& c : cases) {
        const QColor frame = FocusFrameColour(c.colours);
        EXPECT_EQ(frame, c.expected) << c.what;
        EXPECT_GE(ContrastRatio(frame, c.colours.background), 3.0) << c.what;
        EXPECT_EQ(SkinPalette(c.colours).color(QPalette::BrightText), frame) << c.what;
    }
}

} // namespace
