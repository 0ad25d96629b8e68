// What a keyboard or screen-reader user gets from a skinned dialog, read
// in-process through Qt's accessibility interfaces (the same ones its
// AT-SPI bridge serves; tests/lab/accessibility_test.sh reads the tree over
// AT-SPI itself): names and roles of the skin controls, Tab in reading
// order, Space and the arrow keys acting as the mouse does.
#include "shell/SkinAccessible.h"
#include "shell/SkinControls.h"
#include "shell/SkinDialog.h"
#include "tests/common/QtTestApp.h"
#include "tests/shell/RecordingDialog.h"
#include "tests/shell/SkinFixture.h"

#include <QAccessible>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <algorithm>

using namespace skintest;

namespace {

// Rows: a trackbar at the top, two buttons, a label beside a trackbar, a
// label, a bar, a label with no text, a small button with no language text
// and a button of no size.
const QByteArray kControls = "[BUTTONINFO]\r\n"
                             "1=BTN_A,10,10,30,20,TIP_A,\r\n"
                             "2=BTN_B,45,10,20,20,TIP_B,\r\n"
                             "3=HIDDEN,0,0,0,0,TIP_C,\r\n"
                             "4=UNLABELLED,60,70,10,6,NO_SUCH_KEY,\r\n"
                             "[TEXTINFO]\r\n"
                             "1=LBL,DejaVu Sans,NO,NO,LEFT,12,255,10,34,60,14,Hello,\r\n"
                             "2=LBL2,DejaVu Sans,NO,NO,LEFT,12,0,10,50,60,10,Second,\r\n"
                             "3=EMPTY,DejaVu Sans,NO,NO,LEFT,12,0,80,50,10,10,,\r\n"
                             "[TRACKBARINFO]\r\n"
                             "1=TRACKBAR_SP,thumb.bmp,thumb2.bmp,90,8,12,20,V,50,x\r\n"
                             "2=TRACKBAR_MIC,thumb.bmp,thumb2.bmp,70,34,18,8,H,10,x\r\n"
                             "[PROGRESSINFO]\r\n"
                             "1=PROG,Balance,10,64,40,8,W\r\n";

class SkinAccessibilityTest : public ::testing::Test {
  protected:
    std::unique_ptr<RecordingDialog> Load(const QByteArray& description) {
        skin_.Write("test.ini", GeneratedSkin::ScreenSection() + description);
        auto dialog = std::make_unique<RecordingDialog>();
        dialog->SetSkinFile(skin_.Path("skin.sk"));
        dialog->SetSkinFolder(skin_.Folder());
        dialog->SetSkinIni("test.ini");
        dialog->SetLabelLookup([](const QString& key) {
            return key == u"NO_SUCH_KEY" ? QString() : QStringLiteral("label of ") + key;
        });
        EXPECT_TRUE(dialog->OnInitDialog());
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        return dialog;
    }

    GeneratedSkin skin_;
};

std::string Described(QWidget* widget) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    if (!a)
        return "none";
    const char* role = a->role() == QAccessible::Button       ? "button"
                       : a->role() == QAccessible::StaticText ? "text"
                       : a->role() == QAccessible::Slider     ? "slider"
                                                              : "other";
    return std::string(role) + " " + a->text(QAccessible::Name).toStdString();
}

void Press(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

TEST_F(SkinAccessibilityTest, ControlsAreNamedByTheirLanguageTextOrTheirSkinName) {
    TestApp();
    auto dialog = Load(kControls);
    const auto& buttons = dialog->Buttons();
    EXPECT_EQ(Described(buttons[0].get()), "button label of TIP_A");
    EXPECT_EQ(Described(buttons[3].get()), "button UNLABELLED"); // no text for its key
    EXPECT_EQ(Described(dialog->Labels()[0].get()), "text Hello");
    EXPECT_EQ(Described(dialog->Trackbars()[0].get()), "slider Speaker volume");
    EXPECT_EQ(Described(dialog->Trackbars()[1].get()), "slider Microphone volume");
    EXPECT_EQ(Described(dialog->ProgressBars()[0].get()), "button Balance");

    // A label's name follows its text; the slider gives its value.
    dialog->SetLabelText(QStringLiteral("LBL"), QStringLiteral("Online"));
    EXPECT_EQ(Described(dialog->Labels()[0].get()), "text Online");
    QAccessibleValueInterface* value =
        QAccessible::queryAccessibleInterface(dialog->Trackbars()[0].get())->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 50);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
}

// A control of no size is neither seen nor reached: the window's tree
// leaves it out and lists every other control in reading order, each
// interface finding its way back to the window.
TEST_F(SkinAccessibilityTest, ControlsOfNoSizeAreLeftOutOfTheTree) {
    TestApp();
    auto dialog = Load(kControls);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(dialog.get());
    ASSERT_NE(window, nullptr);
    std::vector<std::string> names;
    std::pair<int, int> last(-1, -1);
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_FALSE(child->rect().isEmpty()) << i;
        EXPECT_EQ(window->indexOfChild(child), i);
        auto* control = qobject_cast<QWidget*>(child->object());
        names.push_back(Described(control));
        // In reading order: rows from the top, each from the left.
        const std::pair place(control->y(), control->x());
        EXPECT_LE(last, place) << names.back();
        last = place;
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "button label of TIP_C"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "button label of TIP_A"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "slider Speaker volume"), 1);
    EXPECT_EQ(window->childCount(), 9); // 4 buttons less the one of no size, 3 labels, 2
                                        // sliders, a bar
    EXPECT_EQ(
        window->indexOfChild(QAccessible::queryAccessibleInterface(dialog->Buttons()[2].get())),
        -1);
}

// A skin button is a push button, a check box while it toggles, and a page
// tab once its window marks it as one (the open page's selected).
TEST_F(SkinAccessibilityTest, ButtonRolesFollowWhatTheButtonDoes) {
    TestApp();
    auto dialog = Load(kControls);
    CSkinButton* button = dialog->Buttons()[0].get();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(a->role(), QAccessible::Button);
    button->setCheckable(true);
    button->setChecked(true);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_TRUE(a->state().checked);
    MarkAsPageTab(*button);
    EXPECT_EQ(a->role(), QAccessible::PageTab);
    EXPECT_TRUE(a->state().selected);
    button->setChecked(false);
    EXPECT_FALSE(a->state().selected);
}

TEST_F(SkinAccessibilityTest, TabGoesThroughTheControlsInReadingOrder) {
    TestApp();
    auto dialog = Load(kControls);
    dialog->Trackbars()[0]->setFocus();
    std::vector<std::string> order;
    for (int i = 0; i < 9; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        order.push_back(Described(focused));
        Press(focused, Qt::Key_Tab);
    }
    // The button of no size and the labels are skipped.
    EXPECT_EQ(order, (std::vector<std::string>{"slider Speaker volume", "button label of TIP_A",
                                               "button label of TIP_B", "slider Microphone volume",
                                               "button Balance", "button UNLABELLED",
                                               "slider Speaker volume", "button label of TIP_A",
                                               "button label of TIP_B"}));
}

TEST_F(SkinAccessibilityTest, KeysActAsTheMouseDoes) {
    TestApp();
    auto dialog = Load(kControls);
    CSkinButton* second = dialog->Buttons()[1].get();
    second->setFocus();
    dialog->Clear();
    Press(second, Qt::Key_Space);
    EXPECT_EQ(dialog->log, (std::vector<std::string>{"button:2:45:30"}));
    EXPECT_FALSE(second->isDown()); // drawn up again

    // A screen reader's press action clicks it too (after its short animation).
    dialog->Clear();
    QAccessible::queryAccessibleInterface(second)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(PumpUntil([&] { return !dialog->log.empty(); }));
    EXPECT_EQ(dialog->log, (std::vector<std::string>{"button:2:45:30"}));

    // The arrow keys move a trackbar and report the move's end.
    CSkinTrackbar* mic = dialog->Trackbars()[1].get();
    mic->setFocus();
    dialog->Clear();
    Press(mic, Qt::Key_Right);
    EXPECT_EQ(mic->GetPos(), 11);
    EXPECT_EQ(dialog->log.front(), "track:1:8:11");

    // A screen reader that sets a slider's value moves it as the keys do,
    // so the level follows; the value it already has reports nothing.
    QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(mic)->valueInterface();
    dialog->Clear();
    value->setCurrentValue(40);
    EXPECT_EQ(mic->GetPos(), 40);
    ASSERT_FALSE(dialog->log.empty());
    EXPECT_EQ(dialog->log.front(), "track:1:8:40");
    dialog->Clear();
    value->setCurrentValue(40);
    EXPECT_TRUE(dialog->log.empty());

    // Space on the bar reports it as its click does.
    dialog->Clear();
    Press(dialog->ProgressBars()[0].get(), Qt::Key_Space);
    EXPECT_EQ(dialog->log, (std::vector<std::string>{"image:PROG"}));
}

} // namespace
