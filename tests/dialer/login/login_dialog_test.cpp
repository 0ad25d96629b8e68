/*
 * Checks the login rules first as plain functions over a profile, then through the skinned dialog
 * that applies them. The function tests cover what the dialog starts with, which input is refused,
 * what cancelling returns and what reaches the registry. The dialog tests fill in a profile, hand
 * it over with SetProfile before OnInitDialog, and then press buttons from code. The message box
 * recorder and the application palette are shared by the whole process, so the tests that change
 * them put them back at their end.
 */
#include "dialer/login/LoginCredentials.h"
#include "dialer/login/LoginDlg.h"
#include "platform/gui/GuiMessageBox.h"
#include "shell/ProfileRegistry.h"
#include "shell/Registry.h"
#include "shell/SkinLook.h"
#include "shell/SkinPalette.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"
#include "tests/common/QtTestApp.h"
#include "tests/dialer/DialerTestHome.h"

#include <gtest/gtest.h>

#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <algorithm>

namespace {

TEST(LoginCredentials, StartRefusalAndCancel) {
    CUserProfile p;
    p.userId = QStringLiteral("u");
    p.pin = QStringLiteral("p");
    p.rememberCredentials = 1;
    LoginStart s = LoginStartFor(p, true);
    EXPECT_FALSE(s.showRememberBox); // not the remember mode
    EXPECT_TRUE(s.userId.isEmpty());
    p.credentialsMode = kRememberCredentialsMode;
    s = LoginStartFor(p, false);
    EXPECT_FALSE(s.showRememberBox);
    EXPECT_TRUE(s.ticked); // a hidden box still remembers
    EXPECT_EQ(s.pin, QStringLiteral("p"));
    // With the flag at 0 the box is offered but unticked, and the user id stays empty although the
    // profile still holds "u".
    p.rememberCredentials = 0;
    s = LoginStartFor(p, true);
    EXPECT_TRUE(s.showRememberBox);
    EXPECT_FALSE(s.ticked);
    EXPECT_TRUE(s.userId.isEmpty());

    // The user id is checked before the PIN. Only a zero-length field is refused: a single space
    // passes, as nothing is trimmed.
    EXPECT_EQ(ValidateCredentials({}, QStringLiteral("x")), LoginRefusal::EmptyUserId);
    EXPECT_EQ(ValidateCredentials(QStringLiteral(" "), {}), LoginRefusal::EmptyPin);
    EXPECT_EQ(ValidateCredentials(QStringLiteral(" "), QStringLiteral(" ")), LoginRefusal::None);
    // The argument is the opener: 1 gives a plain 0, while 0 gives the result that asks to quit.
    EXPECT_EQ(CancelResult(1), 0);
    EXPECT_EQ(CancelResult(0), LOGIN_RESULT_QUIT);
}

TEST(LoginCredentials, RememberedOnlyUnderTheRememberMode) {
    TestApp();
    dialertest::TestHome();
    CRegistry key{QString::fromUtf16(kProfileRegistryKey)};
    ASSERT_TRUE(key.IsOpen());
    const CStringScrambler scrambler;
    CUserProfile p;
    p.userId = QStringLiteral("bob");
    p.pin = QStringLiteral("42");
    // A known value is planted so that a save outside the remember mode can be told from one that
    // writes or clears the entry.
    key.SetString(ProfileValue::UID, QStringLiteral("before"));
    SaveCredentials(&key, p, true, scrambler);
    QString uid;
    ASSERT_TRUE(key.GetString(ProfileValue::UID, uid, 300));
    EXPECT_EQ(uid, QStringLiteral("before"));

    p.credentialsMode = kRememberCredentialsMode;
    SaveCredentials(&key, p, true, scrambler);
    ASSERT_TRUE(key.GetString(ProfileValue::UID, uid, 300));
    // User id and PIN share one registry value, joined by a colon before scrambling: "bob" and
    // "42" come back as "bob:42".
    EXPECT_EQ(scrambler.Unscramble(uid), QStringLiteral("bob:42"));
    std::uint32_t box = 0;
    ASSERT_TRUE(key.GetDword(ProfileValue::ChkBox, box));
    EXPECT_EQ(box, 1u);
    // Saving unticked wipes what the ticked save left: the value becomes empty, the stored tick 0,
    // and the flag in the caller's profile follows.
    SaveCredentials(&key, p, false, scrambler);
    ASSERT_TRUE(key.GetString(ProfileValue::UID, uid, 300));
    EXPECT_EQ(uid, QString());
    ASSERT_TRUE(key.GetDword(ProfileValue::ChkBox, box));
    EXPECT_EQ(box, 0u);
    EXPECT_EQ(p.rememberCredentials, 0);
}

std::vector<std::string> boxes;
// Stands in for the message box and keeps its text, so a refusal can be checked without anyone
// closing a box.
int RecordBox(QWidget*, const QString& text, const QString&, unsigned) {
    boxes.push_back(text.toStdString());
    return 1;
}

// The skinned dialog: edits placed by the skin, limited to 64 characters,
// empty fields refused, OK and cancel results by opener.
TEST(LoginDialog, AcceptsRefusesAndCancels) {
    TestApp();
    dialertest::TestHome();
    dialertest::UnpackDefaultSkin();
    platform::gui::SetMessageBoxRecorderForTesting(&RecordBox);
    boxes.clear();
    CUserProfile profile;
    profile.credentialsMode = kRememberCredentialsMode;
    profile.rememberCredentials = 1;
    profile.userId = QStringLiteral("kept");
    profile.pin = QStringLiteral("9");
    {
        CLoginDlg dialog;
        dialog.SetProfile(&profile, 0);
        // The lookup returns the key itself, so labels and refusal texts can be compared by key,
        // whatever the language.
        dialog.SetLabelLookup([](const QString& key) { return key; });
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_EQ(dialog.UserIdEdit().text(), QStringLiteral("kept"));
        // The user id is remembered: typing goes to the PIN.
        EXPECT_EQ(dialog.focusWidget(), &dialog.PinEdit());
        EXPECT_EQ(dialog.UserIdEdit().accessibleName(), QStringLiteral("USERID_LABEL"));
        EXPECT_TRUE(dialog.RememberBox().isChecked());
        EXPECT_FALSE(dialog.RememberBox().isHidden());
        // The default skin's USERID rectangle.
        EXPECT_EQ(dialog.UserIdEdit().geometry(), QRect(32, 110, 236, 28));
        EXPECT_EQ(dialog.PinEdit().echoMode(), QLineEdit::Password);
        // 80 characters are offered and 64 remain, so the limit also holds for text set from code.
        dialog.UserIdEdit().setText(QString(80, u'x'));
        EXPECT_EQ(dialog.UserIdEdit().text().size(), 64);
        // The PIN still holds "9" here, so the first refusal can only come from the user id. The
        // second round swaps the fields, which fixes the order of the recorded texts.
        dialog.UserIdEdit().clear();
        dialog.OnOK();
        EXPECT_FALSE(dialog.HasEnded());
        dialog.UserIdEdit().setText(QStringLiteral("new"));
        dialog.PinEdit().clear();
        dialog.OnOK();
        EXPECT_FALSE(dialog.HasEnded());
        EXPECT_EQ(boxes, (std::vector<std::string>{"IDS_USER_NAME_EMPTY", "IDS_PIN_EMPTY"}));
        dialog.PinEdit().setText(QStringLiteral("1"));
        // Queued before DoModal because that call does not return until the dialog ends; the timer
        // fires once its event loop runs.
        QTimer::singleShot(0, [&] { dialog.OnOK(); });
        EXPECT_EQ(dialog.DoModal(), 1);
        EXPECT_EQ(profile.userId, QStringLiteral("new"));
    }
    // The profile now holds "new", yet with the flag at 0 the next dialogs must open empty.
    profile.rememberCredentials = 0;
    for (int opener : {0, 1}) {
        CLoginDlg dialog;
        dialog.SetProfile(&profile, opener);
        ASSERT_TRUE(dialog.OnInitDialog());
        // Nothing remembered: the user id first.
        EXPECT_TRUE(dialog.UserIdEdit().text().isEmpty());
        EXPECT_EQ(dialog.focusWidget(), &dialog.UserIdEdit());
        QTimer::singleShot(0, [&] { dialog.OnSkinButton(2, 0, 0); });
        EXPECT_EQ(dialog.DoModal(), opener == 1 ? 0 : LOGIN_RESULT_QUIT);
    }
    // Neither cancelled dialog wrote its empty fields back into the profile.
    EXPECT_EQ(profile.userId, QStringLiteral("new"));
    platform::gui::SetMessageBoxRecorderForTesting(nullptr);
}

// The unticked "Remember me" box can be seen without the focus: its box
// stands out from the skin behind it 3:1, under the application's look
// that the main window's skin gives (here the login skin's own colours).
TEST(LoginDialog, TheUntickedRememberBoxIsSeenWithoutTheFocus) {
    TestApp();
    dialertest::TestHome();
    dialertest::UnpackDefaultSkin();
    const QPalette before = QApplication::palette();
    CUserProfile profile;
    profile.credentialsMode = kRememberCredentialsMode;
    profile.rememberCredentials = 0;
    CLoginDlg dialog;
    dialog.SetProfile(&profile, 0);
    ASSERT_TRUE(dialog.OnInitDialog());
    ApplySkinLook(dialog.palette());
    dialog.show();
    QCheckBox& box = dialog.RememberBox();
    ASSERT_FALSE(box.isHidden());
    ASSERT_FALSE(box.isChecked());
    ASSERT_FALSE(box.hasFocus());
    QStyleOptionButton option;
    option.initFrom(&box);
    // The style gives the indicator's rectangle in the check box's own coordinates. The picture is
    // of the whole dialog, so the corner is mapped to the dialog before pixels are read.
    const QRect indicator =
        box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    ASSERT_FALSE(indicator.isEmpty());
    const QImage seen = dialog.grab().toImage();
    const QPoint at = box.mapTo(&dialog, indicator.topLeft());
    // The box's edge against the skin just outside it, on each side.
    const QColor outside(seen.pixel(at + QPoint(-2, indicator.height() / 2)));
    // 21 is the highest contrast ratio there can be, black on white, so the first measured edge
    // can only keep or lower it.
    double weakest = 21;
    // Midpoints of the left, top, right and bottom edges. The last pixel inside is at width or
    // height minus 1. The lowest of the four ratios counts, so one faint edge is enough to fail.
    for (const QPoint edge : {QPoint(0, indicator.height() / 2), QPoint(indicator.width() / 2, 0),
                              QPoint(indicator.width() - 1, indicator.height() / 2),
                              QPoint(indicator.width() / 2, indicator.height() - 1)})
        weakest = std::min(weakest, ContrastRatio(QColor(seen.pixel(at + edge)), outside));
    EXPECT_GE(weakest, 3.0);
    ApplySkinLook(before);
}

} // namespace
