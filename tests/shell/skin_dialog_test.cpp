/*
 * Drives CSkinDialog through RecordingDialog, a subclass that writes the hooks it receives into
 * log and the message boxes into boxes. A test writes a skin description beside generated
 * pictures, lets OnInitDialog build the window and its controls, sends mouse, key or window
 * messages and then compares the log or single pixels. The generated pictures give a pixel a
 * colour that depends on picture and position, so one pixel tells which picture was drawn and
 * whether it was shifted. Clear is called before an action to drop what loading and earlier steps
 * have logged.
 */
#include "shell/SkinControls.h"
#include "shell/SkinDialog.h"
#include "tests/common/QtTestApp.h"
#include "tests/shell/RecordingDialog.h"
#include "tests/shell/SkinFixture.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace skintest;
using platform::WM_USER;

namespace {

// The two labels share one name, and so do the two trackbars, for the tests of which one a name
// addresses. The mixed spellings are deliberate: "center", "t", "f" and THUMB2.BMP each test how
// strictly the reader compares.
const QByteArray kControls =
    "[BUTTONINFO]\r\n"
    "1=BTN_A,10,10,30,20,TIP_A,\r\n"
    "2=BTN_T,45,10,20,20,TIP_T,TOGGLE\r\n"
    "[TEXTINFO]\r\n"
    "1=LBL,DejaVu Sans,TRUE,FALSE,center,12,255,10,34,60,14,Hello,KEY_HELLO\r\n"
    "2=LBL,DejaVu Sans,t,f,RIGHT,-10,0,10,50,60,10,Second,KEY_2\r\n"
    "[TRACKBARINFO]\r\n"
    "1=TRACKBAR_SP,thumb.bmp,THUMB2.BMP,90,8,12,60,V,50,x\r\n"
    "2=TRACKBAR_SP,thumb.bmp,thumb2.bmp,70,34,18,8,Horizontal,10,x\r\n"
    "[PROGRESSINFO]\r\n"
    "1=PROG,tip,10,64,70,8,Wide\r\n";

class SkinDialogTest : public ::testing::Test {
  protected:
    // Writes the description, loads it and shows the window. Without withScreen the description
    // has to bring its own pictures section, or do without one.
    std::unique_ptr<RecordingDialog> Load(const QByteArray& description, bool withScreen = true) {
        skin_.Write("test.ini",
                    (withScreen ? GeneratedSkin::ScreenSection() : QByteArray()) + description);
        auto dialog = std::make_unique<RecordingDialog>();
        dialog->SetSkinFile(skin_.Path("skin.sk"));
        dialog->SetSkinFolder(skin_.Folder());
        // The file was written as test.ini, so this load works only if the name is found
        // regardless of case.
        dialog->SetSkinIni("TEST.INI");
        dialog->SetLabelLookup(
            [](const QString& key) { return QStringLiteral("label of ") + key; });
        // A dialog that failed to load is handed back unshown and not as null, so callers can
        // still look at its boxes and its lists of controls.
        if (!dialog->OnInitDialog())
            return dialog;
        dialog->move(30, 30);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        return dialog;
    }

    GeneratedSkin skin_;
};

// Draws the widget into a picture and reads one pixel; the point counts from the widget's own
// corner, not the window's.
QRgb PixelOf(QWidget* w, QPoint p) {
    return w->grab().toImage().pixel(p);
}

// Regions compare by their rectangles; compare the pixels they cover.
bool SameRegion(const QRegion& a, const QRegion& b) {
    // The exclusive or holds the pixels that are in just one of the two regions, so it is empty
    // exactly when both cover the same ones.
    return (a ^ b).isEmpty();
}

// The mask picture sets the window's size, and its frame of kFrame pixels is cut away on all four
// sides, which leaves the smaller rectangle as the visible shape.
TEST_F(SkinDialogTest, WindowTakesTheMaskSizeAndShapeAndPaintsTheScreen) {
    TestApp();
    auto dialog = Load(kControls);
    EXPECT_EQ(dialog->size(), QSize(kWidth, kHeight));
    EXPECT_TRUE(SameRegion(dialog->mask(),
                           QRegion(kFrame, kFrame, kWidth - 2 * kFrame, kHeight - 2 * kFrame)));
    EXPECT_FALSE(dialog->HasEmptyShape());
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(PixelOf(dialog.get(), {6, 6}), StateColor(0, 6, 6));
    EXPECT_TRUE(dialog->boxes.empty());
}

TEST_F(SkinDialogTest, ButtonShowsTheStateSlicesAtItsRectangle) {
    TestApp();
    auto dialog = Load(kControls);
    ASSERT_EQ(dialog->Buttons().size(), 2u);
    CSkinButton* button = dialog->Buttons()[0].get();
    EXPECT_EQ(button->geometry(), QRect(10, 10, 30, 20));
    EXPECT_EQ(button->TooltipText(), QStringLiteral("label of TIP_A"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("label of TIP_A"));
    // StateColor takes window positions. The button stands at 10,10, so its own point 3,4 is 13,14
    // in the window, and the first argument changes from 0 to 3 as the button goes through its
    // looks.
    const QPoint at(3, 4);
    EXPECT_EQ(PixelOf(button, at), StateColor(0, 13, 14)); // normal

    SendMouse(button, QEvent::MouseMove, {5, 5});
    EXPECT_TRUE(button->IsHovered());
    EXPECT_EQ(PixelOf(button, at), StateColor(1, 13, 14)); // hover

    SendMouse(button, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(PixelOf(button, at), StateColor(2, 13, 14)); // pressed
    SendMouse(button, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(button->IsHovered()); // a release inside clears the hover look

    button->setEnabled(false);
    EXPECT_EQ(PixelOf(button, at), StateColor(3, 13, 14)); // disabled

    // A toggle button always shows its normal picture.
    CSkinButton* toggle = dialog->Buttons()[1].get();
    EXPECT_TRUE(toggle->IsToggle());
    // Hover and press are both sent, so either one would show if the toggle button followed them.
    // Its point 1,1 is 46,11 in the window.
    SendMouse(toggle, QEvent::MouseMove, {2, 2});
    SendMouse(toggle, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(PixelOf(toggle, {1, 1}), StateColor(0, 46, 11));
}

// The report carries the button's left edge and its bottom edge as top plus height: 10 + 20 = 30.
// QRect::bottom() would give 29, so code that switches to it would fail here.
TEST_F(SkinDialogTest, ButtonReleaseInsideRaisesIndexPlusOneWithTheExclusiveBottom) {
    TestApp();
    auto dialog = Load(kControls);
    CSkinButton* second = dialog->Buttons()[1].get();
    dialog->Clear();
    Click(second, {3, 3}, {30, 3}); // released outside
    EXPECT_TRUE(std::find_if(dialog->log.begin(), dialog->log.end(), [](const std::string& s) {
                    return s.rfind("button:", 0) == 0;
                }) == dialog->log.end());
    dialog->Clear();
    // 19,19 is the last point inside a 20 by 20 button.
    Click(second, {3, 3}, {19, 19});
    EXPECT_EQ(dialog->log, (std::vector<std::string>{"button:2:45:30"}));

    // Moving over a button reports its name, then the dialog's own move notice.
    dialog->Clear();
    SendMouse(dialog->Buttons()[0].get(), QEvent::MouseMove, {7, 8});
    EXPECT_EQ(dialog->log, (std::vector<std::string>{"hover:BTN_A:7:8", "hover::7:8"}));
}

// The window moves only when the pointer travels the drag distance with the
// button held on the bare surface: a tap never makes it follow the pointer.
TEST_F(SkinDialogTest, DragOnTheBackgroundMovesTheWindowATapOrAControlDoesNot) {
    TestApp();
    auto dialog = Load(kControls);
    const int far = QApplication::startDragDistance();
    const QPoint at(60, 45);
    const QPoint beyond = at + QPoint(far, 0);
    // One pixel short of the drag distance, the longest way the pointer may go without moving the
    // window.
    const QPoint within = at + QPoint(far - 1, 0);

    // A tap, then the pointer moves with no button held.
    Click(dialog.get(), at, at);
    SendMouse(dialog.get(), QEvent::MouseMove, beyond);
    EXPECT_EQ(dialog->drags, 0);
    // The movement still has to be reported as a hover with an empty name, which shows that the
    // event arrived and was not taken for a drag.
    EXPECT_EQ(dialog->log.back(), "hover::" + std::to_string(beyond.x()) + ":45");

    // Held, but not yet the drag distance; then past it: one move.
    SendMouse(dialog.get(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(dialog.get(), QEvent::MouseMove, within, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(dialog->drags, 0);
    SendMouse(dialog.get(), QEvent::MouseMove, beyond, Qt::NoButton, Qt::LeftButton);
    // The pointer goes on with the button still held, but the move has already been started once
    // and must not start again.
    SendMouse(dialog.get(), QEvent::MouseMove, beyond + QPoint(9, 9), Qt::NoButton, Qt::LeftButton);
    SendMouse(dialog.get(), QEvent::MouseButtonRelease, beyond, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(dialog->drags, 1);

    // A press whose release was never seen (taken by another window) does
    // not start a move when the pointer later passes without the button.
    SendMouse(dialog.get(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(dialog.get(), QEvent::MouseMove, beyond, Qt::NoButton, Qt::NoButton);
    // The move before this one came without a button and has ended the waiting press, so holding
    // the button again far away starts nothing. The count stays at the 1 from the real drag above.
    SendMouse(dialog.get(), QEvent::MouseMove, beyond, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(dialog->drags, 1);

    // A press on a control belongs to that control. If it passed on to the window behind, dragging
    // a trackbar would move the whole window.
    for (QWidget* control : std::initializer_list<QWidget*>{
             dialog->Buttons()[0].get(), dialog->Labels()[0].get(), dialog->Trackbars()[0].get(),
             dialog->ProgressBars()[0].get()}) {
        SendMouse(control, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
        SendMouse(control, QEvent::MouseMove, {1 + far, 1}, Qt::NoButton, Qt::LeftButton);
        SendMouse(control, QEvent::MouseButtonRelease, {1 + far, 1}, Qt::LeftButton, Qt::NoButton);
    }
    EXPECT_EQ(dialog->drags, 1);
}

TEST_F(SkinDialogTest, LabelsTextFontsAndTheirClicks) {
    TestApp();
    auto dialog = Load(kControls);
    ASSERT_EQ(dialog->Labels().size(), 2u);
    CSkinLabel* first = dialog->Labels()[0].get();
    CSkinLabel* second = dialog->Labels()[1].get();
    EXPECT_EQ(first->Text(), QStringLiteral("Hello"));
    EXPECT_EQ(first->GetAlignment(), CScrollLabel::Alignment::kLeft); // "center" is not "CENTER"
    EXPECT_EQ(second->GetAlignment(), CScrollLabel::Alignment::kRight);
    EXPECT_EQ(first->TextFont().weight(), QFont::Bold);
    EXPECT_TRUE(first->TextFont().italic()); // "FALSE" begins with F
    // The second label's flags are a lower-case t and f, and neither switches its style on: the
    // comparison depends on case.
    EXPECT_FALSE(second->TextFont().italic());
    EXPECT_EQ(second->TextFont().weight(), QFont::Normal);
    // The description gives a height of -10; the sign is dropped and the size is 10 pixels.
    EXPECT_EQ(second->TextFont().pixelSize(), 10);

    // Same name twice: the text goes to the first only, show/hide to both.
    dialog->SetLabelText("LBL", "changed");
    EXPECT_EQ(first->Text(), QStringLiteral("changed"));
    EXPECT_EQ(second->Text(), QStringLiteral("Second"));
    dialog->SetLabelText("lbl", "case matters");
    EXPECT_EQ(first->Text(), QStringLiteral("changed"));
    dialog->ShowLabel("LBL", false);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    dialog->ShowLabel("LBL", true);

    // A label reports its release wherever it happens.
    dialog->Clear();
    // The release point lies far outside the label and outside the window as well.
    Click(second, {2, 2}, {500, 500});
    EXPECT_EQ(dialog->log, (std::vector<std::string>{"label:LBL", "afterlabel"}));
}

TEST_F(SkinDialogTest, LabelMarqueeScrollsPastItsVisibleCount) {
    TestApp();
    auto dialog = Load(kControls);
    CSkinLabel* label = dialog->Labels()[0].get();
    EXPECT_FALSE(label->IsScrolling());
    const int visible = label->VisibleCount();
    ASSERT_GT(visible, 0);
    QString text;
    // Ten characters more than fit, so the label has to scroll whatever font the machine supplies.
    // The letters run through the alphabet, so a shift by one place changes the picture.
    for (int i = 0; text.size() < visible + 10; ++i)
        text += QChar(u'a' + i % 26);
    label->SetText(text);
    EXPECT_TRUE(label->IsScrolling());
    EXPECT_EQ(label->ShownAlignment(), CScrollLabel::Alignment::kLeft);
    const QImage before = label->grab().toImage();
    label->Tick();
    EXPECT_EQ(label->ShownText(), text.mid(1));
    EXPECT_NE(label->grab().toImage(), before);
    // Eleven more steps bring the position to 12. Of the visible + 10 characters, visible - 2 are
    // then left, too few to fill the label, and the text starts to follow itself. The steps are
    // called by hand and the event loop has not run yet, so the timer adds none of its own.
    for (int i = 1; i < 12; ++i)
        label->Tick();
    // Shorter than the visible count now: the text runs on after " ** ".
    EXPECT_EQ(label->ShownText(), text.mid(12) + QStringLiteral(" ** ") + text);
    // One step for each remaining character, so the position ends exactly at the text's length,
    // which is still allowed.
    for (int i = 12; i < text.size(); ++i)
        label->Tick();
    EXPECT_EQ(label->ScrollPosition(), text.size());
    label->Tick(); // exceeds the length: back to the start
    EXPECT_EQ(label->ScrollPosition(), 0);

    // The real timer runs it every 150 ms.
    ASSERT_TRUE(PumpUntil([&] { return label->ScrollPosition() == 1; }, 2000));
    label->SetText("fits");
    EXPECT_FALSE(label->IsScrolling());
    EXPECT_EQ(label->ShownText(), QStringLiteral("fits"));
}

TEST_F(SkinDialogTest, ZeroWidthLabelsAndBarsAreSafe) {
    TestApp();
    auto dialog = Load("[TEXTINFO]\n1=Z,Arial,F,F,LEFT,10,0,5,5,0,0,some text,\n"
                       "[PROGRESSINFO]\n1=P,,5,5,0,0,H\n2=Q,,5,5,0,0,W\n");
    CSkinLabel* label = dialog->Labels()[0].get();
    // No character fits a width of 0, so any text at all is too long and the label scrolls.
    // Drawing it must still end normally.
    EXPECT_TRUE(label->IsScrolling());
    label->grab();
    for (const auto& bar : dialog->ProgressBars()) {
        // A press sets the value from the pointer's share of the bar's length. With a length of 0
        // there is no share to work out, and the value must stay 0.
        Click(bar.get(), {0, 0}, {0, 0});
        EXPECT_EQ(bar->Value(), 0);
    }
}

TEST_F(SkinDialogTest, TrackbarThumbFollowsThePositionAndReportsItsDrag) {
    TestApp();
    auto dialog = Load(kControls);
    ASSERT_EQ(dialog->Trackbars().size(), 2u);
    CSkinTrackbar* speaker = dialog->Trackbars()[0].get();
    EXPECT_TRUE(speaker->IsVertical());
    EXPECT_FALSE(dialog->Trackbars()[1]->IsVertical()); // "H..." is horizontal
    EXPECT_EQ(speaker->GetPos(), 50);
    // Thumb 10x6 on a 12x60 channel: the native thumb starts at 54 * 50 / 100.
    EXPECT_EQ(speaker->ThumbRect(), QRect(0, 27, 10, 6));
    EXPECT_EQ(PixelOf(speaker, {2, 27}), kThumbColor);
    // One pixel above the thumb the window's own picture shows through: the trackbar stands at
    // 90,8, so its point 2,26 is 92,34 in the window.
    EXPECT_EQ(PixelOf(speaker, {2, 26}), StateColor(0, 92, 34));
    EXPECT_EQ(PixelOf(speaker, {11, 30}), StateColor(0, 101, 38)); // channel beside the thumb

    // Only the first trackbar of a name is set; positions are clamped.
    dialog->SetTrackbarPos("TRACKBAR_SP", 500);
    EXPECT_EQ(speaker->GetPos(), 100);
    EXPECT_EQ(dialog->Trackbars()[1]->GetPos(), 10);
    dialog->SetTrackbarPos("TRACKBAR_SP", 0);
    EXPECT_EQ(speaker->ThumbRect().top(), 0);
    EXPECT_EQ(PixelOf(speaker, {2, 0}), kThumbColor);

    // Drag: a pressed look, one code-4 report per move, code 8 on release.
    dialog->Clear();
    // The thumb is gripped at y 2 and has 60 - 6 = 54 pixels to travel. Moving to y 29 shifts it
    // by 27, which is position 50, and y 56 shifts it by 54, position 100. The volume is the
    // position times 255 / 100 with the fraction dropped, so 50 gives 127.
    SendMouse(speaker, QEvent::MouseButtonPress, {3, 2}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(speaker->IsPressed());
    EXPECT_EQ(PixelOf(speaker, {2, 1}), kThumbPressedColor);
    SendMouse(speaker, QEvent::MouseMove, {3, 29}, Qt::NoButton, Qt::LeftButton);
    SendMouse(speaker, QEvent::MouseMove, {3, 56}, Qt::NoButton, Qt::LeftButton);
    SendMouse(speaker, QEvent::MouseButtonRelease, {3, 56}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(dialog->log,
              (std::vector<std::string>{"track:0:4:50", "volume:8:127", "track:0:4:100",
                                        "volume:8:255", "track:0:8:100", "volume:8:255"}));
    EXPECT_FALSE(speaker->IsPressed());

    // Idle moves report hover; a press beside the thumb pages by 20 and
    // still counts as a drag.
    dialog->Clear();
    SendMouse(speaker, QEvent::MouseMove, {4, 5});
    EXPECT_EQ(dialog->log, (std::vector<std::string>{"hover:TRACKBAR_SP:4:5"}));
    dialog->Clear();
    // At position 100 the thumb covers y 54 to 59, so a press at y 5 lies above it and takes the
    // position back by 20 to 80. No movement follows, so there is no code 4, only the closing code
    // 8 with the volume 80 * 255 / 100 = 204.
    Click(speaker, {4, 5}, {4, 5});
    EXPECT_EQ(speaker->GetPos(), 80);
    EXPECT_EQ(dialog->log, (std::vector<std::string>{"track:0:8:80", "volume:8:204"}));
}

// The hook is called directly, without a skin. Only the two exact names pass a volume on,
// TRACKBAR_SP as 8 and TRACKBAR_MIC as 9; the spelling in lower case does not count. Position 1
// gives 2, since 2.55 loses its fraction.
TEST_F(SkinDialogTest, VolumeHookOnlyForTheTwoTrackbarNames) {
    TestApp();
    RecordingDialog dialog;
    dialog.OnSkinTrackbar("TRACKBAR_SP", 4, 50);
    dialog.OnSkinTrackbar("TRACKBAR_MIC", 8, 100);
    dialog.OnSkinTrackbar("TRACKBAR_MIC", 8, 1);
    dialog.OnSkinTrackbar("trackbar_sp", 4, 50);
    dialog.OnSkinTrackbar("OTHER", 4, 50);
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"volume:8:127", "volume:9:255", "volume:9:2"}));
}

TEST_F(SkinDialogTest, ProgressBarTakesItsValueFromPressAndDrag) {
    TestApp();
    auto dialog = Load("[PROGRESSINFO]\n1=PROG,tip,10,10,100,8,Wide\n2=VBAR,,112,10,6,50,High\n");
    CSkinProgress* bar = dialog->ProgressBars()[0].get();
    EXPECT_EQ(bar->toolTip(), QStringLiteral("tip"));
    EXPECT_FALSE(bar->IsVertical());
    dialog->Clear();
    SendMouse(bar, QEvent::MouseMove, {50, 4});
    SendMouse(bar, QEvent::MouseButtonPress, {50, 4}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(bar->Value(), 50);
    // The bar stands at 10,10 and is 100 wide, so a value of 50 fills its points 0 to 49. Point 49
    // is 59,12 in the window and still filled, point 50 is the first empty one.
    EXPECT_EQ(PixelOf(bar, {49, 2}), StateColor(2, 59, 12)); // filled part from Down
    EXPECT_EQ(PixelOf(bar, {50, 2}), StateColor(0, 60, 12)); // empty part from Screen
    SendMouse(bar, QEvent::MouseMove, {80, 4}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(bar->Value(), 80);
    SendMouse(bar, QEvent::MouseMove, {150, 4}, Qt::NoButton, Qt::LeftButton); // leaves: freezes
    // The pointer is back over the bar with the button still held, yet the value stays at 80: once
    // left, the bar ignores the rest of that drag.
    SendMouse(bar, QEvent::MouseMove, {20, 4}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(bar->Value(), 80);
    // A release outside is no click, so nothing is reported for the whole drag; the short click
    // after it is.
    SendMouse(bar, QEvent::MouseButtonRelease, {150, 4}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(std::count(dialog->log.begin(), dialog->log.end(), "image:PROG"), 0);
    Click(bar, {10, 4}, {10, 4});
    EXPECT_EQ(dialog->log.back(), "image:PROG");

    CSkinProgress* vertical = dialog->ProgressBars()[1].get();
    EXPECT_TRUE(vertical->IsVertical()); // "H..." runs along the height
    // 25 of 50 pixels from the top gives 50. The filled part grows downwards, so y 24 is the last
    // filled row and y 25 the first empty one.
    Click(vertical, {2, 25}, {2, 25});
    EXPECT_EQ(vertical->Value(), 50);
    EXPECT_EQ(PixelOf(vertical, {1, 24}), StateColor(2, 113, 34)); // filled from the top
    EXPECT_EQ(PixelOf(vertical, {1, 25}), StateColor(0, 113, 35));
}

// The number of keys in a section sets how far the numbering is followed. The button section has
// four keys, so the names 1 to 4 are tried: 1 and 3 give buttons, 2 is empty, 4 does not exist and
// 7 is out of reach although it is there. An entry that is skipped leaves no gap in the list, so
// B3 becomes the second button.
TEST_F(SkinDialogTest, EntryNumberingAndHookOrder) {
    TestApp();
    auto dialog =
        Load("[BUTTONINFO]\n1=B1,10,10,10,10,,\n2=\n7=B7,30,10,10,10,,\n3=B3,50,10,10,10,,\n"
             "[TEXTINFO]\n1=L,Arial,F,F,LEFT,10,0,10,30,40,10,x,K1\n"
             "[PHONENUMBERINFO]\n1=f1,f2,f3,f4,f5,16777215,1,2,3,4,f11,255\n"
             "[CONTROLSINFO]\n1=a,b,c,d,e,f,g,1,2,3,4,h,i\n"
             "[MENUINFO2]\n1=x,LABEL,3,12\n2=y,ONLY\n"
             "[CHECKBOXINFO]\n2=c1,TRUE,1,2,3,4,f7\nkey=ignored\n"
             "[IPADDRESSINFO]\nIpVector=10.0.0.1,,10.0.0.2,\n"
             "[BROWSEINFO]\nxml_url=http://x/login\nDialerID=77\n"
             "[PREFIXINFO]\nPrefixToAdd=00\nPrefixToRemove=+\n[AGENTINFO]\nagentid=ag\n"
             "[APPNAMES]\n1=one\n2=two\n3=three\n4=four\n"
             "[UNKNOWN]\nwhatever=1\n");
    // Keys 1..N with N = 4 keys present: "2" is empty, "3" is read, "7" is not.
    ASSERT_EQ(dialog->Buttons().size(), 2u);
    EXPECT_EQ(dialog->Buttons()[1]->Name(), QStringLiteral("B3"));
    dialog->Clear();
    Click(dialog->Buttons()[1].get(), {1, 1}, {1, 1});
    EXPECT_EQ(dialog->log, (std::vector<std::string>{"button:2:50:20"})); // array index + 1

    // The first dialog's log was cleared for the click, so a second one loads the same file and
    // keeps the hooks that loading itself calls.
    auto reload = std::make_unique<RecordingDialog>();
    reload->SetSkinFile(skin_.Path("skin.sk"));
    reload->SetSkinFolder(skin_.Folder());
    reload->SetSkinIni("test.ini");
    ASSERT_TRUE(reload->OnInitDialog());
    // Position and size 1,2,3,4 arrive as the edges 1,2,4,6, since 1 + 3 = 4 and 2 + 4 = 6. The
    // first field of the phone and control entries is not passed on, and a menu entry with a
    // single text uses it for the missing fields too. The check box is logged as 1 although its
    // key is 2, and the unknown section leaves nothing.
    EXPECT_EQ(reload->log, (std::vector<std::string>{
                               "text:1:L:K1",
                               "phone:1:f2f3f4f516777215{1,2,4,6}f11255",
                               "control:1:bcdfeg{1,2,4,6}hi",
                               "menu:2:0:LABEL312",
                               "menu:2:1:ONLYONLYONLY",
                               "check:1:c1TRUE{1,2,4,6}f7",
                           }));
    // The empty parts between and after the commas are dropped.
    EXPECT_EQ(reload->IpVector, (QStringList{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(reload->xml_url, QStringLiteral("http://x/login"));
    EXPECT_EQ(reload->DialerID, QStringLiteral("77"));
    EXPECT_EQ(reload->PrefixToAdd, QStringLiteral("00"));
    EXPECT_EQ(reload->PrefixToRemove, QStringLiteral("+"));
    EXPECT_EQ(reload->agentid, QStringLiteral("ag"));
    EXPECT_EQ(reload->appNames[2], QStringLiteral("three"));
    // The controls are built anew by this load, so there are still two buttons, while the address
    // list is not emptied first and grows from 2 to 4.
    reload->LoadSkin(); // a second load appends the addresses again
    EXPECT_EQ(reload->IpVector.size(), 4);
    EXPECT_EQ(reload->Buttons().size(), 2u);
}

TEST_F(SkinDialogTest, KeysAndCloseGoToTheDialogsOwnHandlers) {
    TestApp();
    auto dialog = Load(kControls);
    dialog->Clear();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dialog.get(), &escape);
    QApplication::sendEvent(dialog.get(), &enter);
    dialog->close();
    // The window's own close and the WM_CLOSE message have to end in the same handler, hence
    // "close" twice in the log.
    dialog->Messages().Send(platform::gui::WM_CLOSE, 0, 0);
    EXPECT_EQ(dialog->log, (std::vector<std::string>{"cancel", "ok", "close", "close"}));
    // The recording handlers only write to the log, so the window stays open; closing it is the
    // work of the base handlers tried below.
    EXPECT_TRUE(dialog->isVisible());

    // The base handlers end the dialog.
    CSkinDialog plain;
    plain.show();
    QApplication::sendEvent(&plain, &escape);
    EXPECT_FALSE(plain.isVisible());
    EXPECT_EQ(plain.result(), QDialog::Rejected);
}

// Posted messages wait for the event loop and are expected in the order they were posted, with the
// timer last. Numbers are logged in decimal, so 0x202 appears as 514.
TEST_F(SkinDialogTest, MessageMapRoutesUserMessagesCommandsAndTimers) {
    TestApp();
    auto dialog = Load(kControls);
    dialog->Clear();
    dialog->Messages().PostMessage(WM_USER + 24, 1, 2);
    dialog->Messages().PostMessage(WM_TRAY_NOTIFY, 3, 0x202);
    dialog->Messages().PostMessage(platform::gui::WM_COMMAND, ID_TRAY_OPEN, 0);
    dialog->Messages().PostMessage(platform::gui::WM_COMMAND, ID_TRAY_CLOSE, 0);
    dialog->Messages().PostMessage(platform::gui::WM_COMMAND, ID_TRAY_ABOUT, 0);
    // Any other command (the high word is the notification code).
    dialog->Messages().PostMessage(platform::gui::WM_COMMAND, 0x10000 | 40001, 0);
    dialog->Timers().Set(7, 1);
    ASSERT_TRUE(PumpUntil([&] { return dialog->log.size() >= 7; }));
    dialog->Timers().Kill(7);
    // The timer repeats and may have fired more than once before it was stopped, so only the first
    // seven lines are compared.
    EXPECT_EQ(std::vector<std::string>(dialog->log.begin(), dialog->log.begin() + 7),
              (std::vector<std::string>{"user24:1:2", "tray:3:514", "trayopen", "trayclose",
                                        "about", "command:40001", "timer:7"}));
    // Send runs the handler at once and returns its result, unlike PostMessage, which only queues
    // the message.
    EXPECT_EQ(dialog->Messages().Send(WM_USER + 34, 0, 0), 34);
    EXPECT_EQ(dialog->Messages().Send(WM_USER + 25, 0, 0), 0);

    // A derived window's entry replaces the base's.
    struct Derived : RecordingDialog {
        // The base constructor has already filled the map when this one runs, so the entry set
        // here comes later and wins. The log then holds no "user24" line.
        Derived() {
            Messages().Map().On(WM_USER + 24, [this](std::uintptr_t, std::intptr_t) {
                Add("balance reply");
                return 0;
            });
        }
    } derived;
    derived.Messages().Send(WM_USER + 24, 0, 0);
    EXPECT_EQ(derived.log, (std::vector<std::string>{"balance reply"}));
}

// A skin that cannot be loaded makes OnInitDialog return false after one message box, and the
// dialog counts as ended before it was ever shown.
TEST_F(SkinDialogTest, MissingSkinFileEndsTheDialogWithTheSkinError) {
    TestApp();
    skin_.Write("test.ini", GeneratedSkin::ScreenSection() + kControls);
    RecordingDialog dialog;
    dialog.SetSkinFile(skin_.Path("missing.sk"));
    dialog.SetSkinFolder(skin_.Folder());
    dialog.SetSkinIni("test.ini");
    EXPECT_FALSE(dialog.OnInitDialog());
    ASSERT_EQ(dialog.boxes.size(), 1u);
    // The first 19 characters are the title text with the separator after it; what follows is left
    // open.
    EXPECT_EQ(dialog.boxes[0].substr(0, 19), "Error to load skin|");
    EXPECT_TRUE(dialog.HasEnded());
    // The dialog has ended already, so this must return at once and not wait for a user.
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_TRUE(dialog.Buttons().empty());
    // The close the derived dialog posts itself runs no close handling.
    dialog.Messages().PostMessage(platform::gui::WM_CLOSE, 0, 0);
    QApplication::processEvents();
    EXPECT_TRUE(dialog.log.empty());
}

TEST_F(SkinDialogTest, ShapeErrorsAndTheEmptyShape) {
    TestApp();
    // White mask pixels are cut out of the window, so an all-white mask leaves no shape at all.
    // Its 50 by 40 pixels still set the window's size.
    SolidPicture(50, 40, qRgb(255, 255, 255)).save(skin_.Path("white.bmp"), "BMP");
    auto empty = Load("[Screen]\nMain=screen.bmp\nMask=white.bmp\n", false);
    EXPECT_TRUE(empty->HasEmptyShape());
    // Qt takes an empty mask region to mean no mask and would show the full rectangle. The dialog
    // therefore needs a region that is not empty but lies wholly outside the window.
    EXPECT_FALSE(empty->mask().isEmpty()); // not "no mask"
    EXPECT_FALSE(empty->mask().intersects(empty->rect()));
    EXPECT_EQ(empty->size(), QSize(50, 40));
    EXPECT_TRUE(empty->boxes.empty());

    skin_.Write("test.ini", "[Screen]\nMain=screen.bmp\nMask=none.bmp\n");
    // Built by hand and not with Load, because the size has to be set before loading and the
    // message box needs its own texts for title and message.
    auto missing = std::make_unique<RecordingDialog>();
    missing->resize(33, 22);
    missing->SetSkinFile(skin_.Path("skin.sk"));
    missing->SetSkinFolder(skin_.Folder());
    missing->SetSkinIni("test.ini");
    missing->SetLabelLookup(
        [](const QString& key) { return key == "APP_NAME" ? QString("App") : "text " + key; });
    ASSERT_TRUE(missing->OnInitDialog());
    EXPECT_EQ(missing->boxes, (std::vector<std::string>{"text IDS_SKIN_ERROR_1|App|16"}));
    // Without a mask picture the load still succeeds: the user gets one message, and the window
    // stays a plain rectangle of the size it had.
    EXPECT_TRUE(missing->mask().isEmpty());
    EXPECT_EQ(missing->size(), QSize(33, 22));
}

TEST_F(SkinDialogTest, OnlyMainServesAsMaskAndEveryStatePicture) {
    TestApp();
    // The main picture doubles as the mask here, so twenty white pixels in its top row must become
    // a hole in the window's shape.
    QImage main = StatePicture(0);
    for (int x = 0; x < 20; ++x)
        main.setPixel(x, 0, qRgb(255, 255, 255));
    main.save(skin_.Path("main.bmp"), "BMP");
    skin_.Write("test.ini", "[Screen]\nMain=main.bmp\n[BUTTONINFO]\n1=B,30,30,10,10,,\n");
    RecordingDialog dialog;
    dialog.SetSkinFile(skin_.Path("skin.sk"));
    dialog.SetSkinFolder(skin_.Folder());
    dialog.SetSkinIni("test.ini");
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(SameRegion(dialog.mask(), QRegion(0, 0, kWidth, kHeight) - QRegion(0, 0, 20, 1)));
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    CSkinButton* button = dialog.Buttons()[0].get();
    SendMouse(button, QEvent::MouseMove, {1, 1});
    // The pointer is over the button, but with no hover picture named, the main one, number 0, has
    // to serve.
    EXPECT_EQ(PixelOf(button, {0, 0}), StateColor(0, 30, 30));
}

TEST_F(SkinDialogTest, PackagedDialogUnpacksThenLoadsLanguageThenSkin) {
    TestApp();
    QTemporaryDir user;
    QList<QPair<QString, QByteArray>> files;
    for (const char* name : {"screen.bmp", "over.bmp", "down.bmp", "disabled.bmp", "mask.bmp",
                             "thumb.bmp", "thumb2.bmp"})
        files.append(qMakePair(QString::fromLatin1(name), skin_.Read(name)));
    // The screen section gets bare line feeds while the controls keep their carriage returns, so
    // the description mixes both kinds of line end.
    files.append(qMakePair(QStringLiteral("skin.ini"),
                           GeneratedSkin::ScreenSection().replace("\r\n", "\n") + kControls));
    files.append(
        qMakePair(QStringLiteral("language.leg"), QByteArray("[PARAMETERS]\nAPP_NAME=x\n")));
    QTemporaryDir installed;
    QFile package(installed.filePath("skin.sk"));
    package.open(QIODevice::WriteOnly);
    package.write(BuildPackage(files));
    package.close();

    RecordingDialog dialog;
    dialog.SetSkinFile(installed.filePath("skin.sk"));
    // The first folder is where the package gets unpacked; the second only holds the package
    // itself.
    dialog.SetSkinFolders({user.path(), installed.path()});
    dialog.SetSkinIni("skin.ini");
    dialog.SetPackaged(1);
    bool languageSawFiles = false;
    dialog.SetLanguageLoader([&] {
        // This records the order at the moment of the call: the files have to be unpacked already,
        // and no control may exist yet, because control texts such as tooltips are looked up while
        // the skin loads.
        languageSawFiles = QFile::exists(user.filePath("language.leg")) && dialog.Buttons().empty();
    });
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(languageSawFiles);
    EXPECT_EQ(dialog.Buttons().size(), 2u);
    // Seven pictures, the description and the language file.
    EXPECT_EQ(dialog.UnpackedFiles().size(), 9u);
    EXPECT_EQ(dialog.size(), QSize(kWidth, kHeight));
    dialog.DeleteUnpackedFiles();
    // The folder was empty before the dialog used it, so one file missing from the list of
    // unpacked files would show here.
    EXPECT_TRUE(QDir(user.path()).isEmpty());

    // A broken package is the skin error.
    package.open(QIODevice::WriteOnly | QIODevice::Truncate);
    package.write("\xff\xff\xff\xff");
    package.close();
    RecordingDialog broken;
    broken.SetSkinFile(installed.filePath("skin.sk"));
    broken.SetSkinFolders({user.path()});
    broken.SetSkinIni("skin.ini");
    broken.SetPackaged(1);
    // A package that cannot be unpacked ends as a missing one does, with false and exactly one
    // message box.
    EXPECT_FALSE(broken.OnInitDialog());
    ASSERT_EQ(broken.boxes.size(), 1u);
}

// Nothing is compared here: the test passes when loading, drawing, hovering and clicking come to
// an end without a crash. The descriptions hold sizes at the integer limit, negative sizes,
// missing fields, very long fields and broken or missing pictures.
TEST_F(SkinDialogTest, BadDescriptionsAndPicturesNeverCrash) {
    TestApp();
    // The first 60 bytes still begin like a proper picture file, so the reader accepts the start
    // and runs out of data later.
    QByteArray truncated = skin_.Read("screen.bmp").left(60);
    skin_.Write("broken.bmp", truncated);
    const QByteArray cases[] = {
        "",
        "[Screen]\nMain=broken.bmp\nMask=broken.bmp\n[BUTTONINFO]\n1=B,1,1,10,10,,\n",
        "[BUTTONINFO]\n1=B,2147483647,2147483647,2147483647,2147483647,,\n2=,,,,,,,,,\n3=" +
            QByteArray(5000, ',') + "\n",
        "[TEXTINFO]\n1=L,Face name far longer than thirty-one "
        "characters,T,F,RIGHT,99999999,-5,-99999,-99999,"
        "99999,99999," +
            QByteArray(3000, 'x') + ",K\n",
        "[TRACKBARINFO]\n1=T,missing.bmp,broken.bmp,0,0,-50,-50,H,-7,\n2=T,thumb.bmp,thumb.bmp,0,0,"
        "0,0,V,2147483647\n",
        "[PROGRESSINFO]\n1=P,,-10,-10,-20,-20,H\n[MENUINFO9]\n1=a\n[CHECKBOXINFO]\n1=\n",
        "[Screen]\nMain=\"..\\..\\..\\etc\\passwd\"\n[IPADDRESSINFO]\nIpVector=,,,\n",
    };
    for (const QByteArray& description : cases) {
        // Names the description in the message if a check fails inside the loop, cut to 80
        // characters because some of them are thousands long.
        SCOPED_TRACE(description.left(80).toStdString());
        auto dialog = Load(description, false);
        // Many descriptions give few controls or none, so these loops take what was created and do
        // not expect a number.
        for (const auto& b : dialog->Buttons()) {
            SendMouse(b.get(), QEvent::MouseMove, {1, 1});
            b->grab();
        }
        for (const auto& l : dialog->Labels())
            l->grab();
        for (const auto& t : dialog->Trackbars()) {
            Click(t.get(), {0, 0}, {0, 0});
            t->grab();
        }
        for (const auto& p : dialog->ProgressBars()) {
            Click(p.get(), {1, 1}, {1, 1});
            p->grab();
        }
        dialog->grab();
    }
}

} // namespace
