/*
 * Checks which keystrokes a dial field takes in, hands to its owner or answers with a beep. The
 * rule is tested first as a pure function of filter, call state and character, then on a real
 * widget whose owner records the messages it gets. Those messages are posted, so the event queue
 * has to run before the recorded keys can be compared. A separate table checks which button a skin
 * menu item type presses.
 */
#include "shell/DialEdit.h"
#include "dialer/main/SkinMenuItem.h"
#include "platform/gui/WindowMessages.h"
#include "tests/common/QtTestApp.h"

#include <QClipboard>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <vector>

using platform::WM_USER;

namespace {

// Stands in for the dialog that owns the field: it answers the call-state question from callActive
// and keeps the character code that each WM_DIAL_KEY carries in its second parameter.
struct Owner : QObject, IDialEditOwner {
    platform::gui::WindowMessages messages{this};
    bool callActive = false;
    std::vector<std::intptr_t> keys;
    Owner() {
        messages.Map().On(WM_DIAL_KEY, [this](std::uintptr_t w, std::intptr_t l) {
            EXPECT_EQ(w, 0u);
            keys.push_back(l);
            return 0;
        });
    }
    bool IsCallActive() const override { return callActive; }
    platform::IMessageTarget& DialKeyTarget() override { return messages; }
};

// The text matters as much as the key code, because the filter judges the character; sendEvent
// handles the press before it returns.
void Press(QWidget* w, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &event);
}

// A call changes whether an accepted key is inserted, not whether it is posted: '5' when idle is
// both, '#' in a call is posted only. The last row is a digit of another script and is refused
// like a letter.
TEST(DialEdit, DecisionByCharacterAndCallState) {
    struct Case {
        char16_t ch;
        bool callActive;
        bool insert, post, beep;
    } cases[] = {
        {u'a', false, false, false, true}, {u'5', false, true, true, false},
        {u'#', true, false, true, false},  {u'*', false, true, true, false},
        {8, false, true, true, false},     {8, true, false, true, false},
        {u'+', false, false, false, true}, {u' ', false, false, false, true},
        {u'-', true, false, false, true},  {0x16, false, false, false, true},
        {u'٣', false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ch));
        CDialEdit::Decision d = CDialEdit::Decide(true, c.callActive, c.ch);
        EXPECT_EQ(d.insert, c.insert);
        EXPECT_EQ(d.post, c.post);
        EXPECT_EQ(d.beep, c.beep);
    }
    CDialEdit::Decision off = CDialEdit::Decide(false, true, u'a');
    EXPECT_TRUE(off.insert);
    EXPECT_FALSE(off.post);
}

TEST(DialEdit, TypingPostsAfterInsertingAndNeverLetsOtherCharactersThrough) {
    TestApp();
    Owner owner;
    CDialEdit edit;
    edit.SetOwnerWindow(&owner);
    edit.SetDialFilter(true);
    Press(&edit, Qt::Key_A, "a");
    Press(&edit, Qt::Key_5, "5");
    EXPECT_EQ(edit.text(), QStringLiteral("5"));
    EXPECT_TRUE(owner.keys.empty()); // posted, not sent
    QApplication::processEvents();
    EXPECT_EQ(owner.keys, (std::vector<std::intptr_t>{53}));

    owner.callActive = true;
    Press(&edit, Qt::Key_NumberSign, "#");
    Press(&edit, Qt::Key_Backspace, "\b");
    Press(&edit, Qt::Key_Plus, "+");
    QApplication::processEvents();
    EXPECT_EQ(edit.text(), QStringLiteral("5"));
    EXPECT_EQ(owner.keys, (std::vector<std::intptr_t>{53, 35, 8}));

    // Delete makes no character: it edits even during a call and posts nothing.
    edit.setCursorPosition(0);
    // Delete removes the character after the cursor, hence the move to the front. That it posts
    // nothing shows in the later list, where 49 follows 8 directly.
    Press(&edit, Qt::Key_Delete, QString());
    EXPECT_EQ(edit.text(), QString());
    owner.callActive = false;
    Press(&edit, Qt::Key_1, "1");
    Press(&edit, Qt::Key_2, "2");
    Press(&edit, Qt::Key_Backspace, "\b");
    QApplication::processEvents();
    EXPECT_EQ(edit.text(), QStringLiteral("1"));
    EXPECT_EQ(owner.keys, (std::vector<std::intptr_t>{53, 35, 8, 49, 50, 8}));

    // The dialog's keys are left to the dialog.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    // Sent by hand rather than through Press, because the event's accepted flag has to be read
    // afterwards.
    QApplication::sendEvent(&edit, &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST(DialEdit, PasteGoesThroughTheSameFilter) {
    TestApp();
    Owner owner;
    CDialEdit edit;
    edit.SetOwnerWindow(&owner);
    edit.SetDialFilter(true);
    EXPECT_FALSE(edit.acceptDrops());
    QApplication::clipboard()->setText(QStringLiteral("12a3;@sip.example#"));
    // Ctrl+V arrives with the character 0x16, which the table above refuses, so the paste has to
    // be recognised by its key combination. Of the pasted text only 1, 2, 3 and # remain.
    Press(&edit, Qt::Key_V, QString(QChar(0x16)), Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(edit.text(), QStringLiteral("123#"));
    EXPECT_EQ(owner.keys, (std::vector<std::intptr_t>{'1', '2', '3', '#'}));

    owner.callActive = true;
    owner.keys.clear();
    // Shift+Insert pastes too; in a call the four characters are posted again but the field keeps
    // its text.
    Press(&edit, Qt::Key_Insert, QString(), Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(edit.text(), QStringLiteral("123#"));
    EXPECT_EQ(owner.keys, (std::vector<std::intptr_t>{'1', '2', '3', '#'}));
}

TEST(DialEdit, WithoutTheFilterEverythingIsTypedInTheSkinColours) {
    TestApp();
    CDialEdit edit;
    EXPECT_EQ(edit.palette().color(QPalette::Base), edit.palette().color(QPalette::Button));
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(Qt::black));
    Press(&edit, Qt::Key_A, "a");
    Press(&edit, Qt::Key_Plus, "+");
    EXPECT_EQ(edit.text(), QStringLiteral("a+"));
    // The colour number holds red in its lowest byte, so 0x0000FF is red, not blue.
    edit.SetBackColor(0x0000FF);
    edit.SetTextColor(16777215);
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(255, 255, 255));
    edit.resize(60, 20);
    // Reads a painted pixel at the centre, so the colour must reach the screen and not just the
    // palette.
    EXPECT_EQ(edit.grab().toImage().pixel(30, 10), qRgb(255, 0, 0));

    // Filter on without an owner: digits still go in, nothing is posted.
    edit.SetDialFilter(true);
    Press(&edit, Qt::Key_7, "7");
    EXPECT_EQ(edit.text(), QStringLiteral("a+7"));
}

// Types without a button give 0, also outside the range, as for 10 and -1. Note that 5 gives 22
// and 6 gives 21, against the numeric order.
TEST(SkinMenuItem, TypesPressTheirButtonsAndOthersDoNothing) {
    const std::pair<int, int> table[] = {{0, 0},  {1, 17}, {2, 18}, {3, 0},  {4, 20}, {5, 22},
                                         {6, 21}, {7, 36}, {8, 37}, {9, 38}, {10, 0}, {-1, 0}};
    for (auto [type, button] : table)
        EXPECT_EQ(CSkinMenuItem::ButtonForType(type), button) << type;
    CSkinMenuItem item(3, 12, QStringLiteral("Rates"));
    EXPECT_EQ(item.urlId, 12);
    EXPECT_EQ(item.title, QStringLiteral("Rates"));
}

} // namespace
