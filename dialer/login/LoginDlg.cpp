/*
 * Runs the login from skin loading to a result code. RunLogin hands over the profile, initialises
 * the dialog and then runs it modally. While the skin loads, the OnSkin handlers place the fields
 * and note whether the box is wanted; OnInitDialog then fills in remembered credentials. Each way
 * out ends in AcceptLogin or OnCancel, and both stop the repaint timer before ending the dialog.
 */
#include "dialer/login/LoginDlg.h"

#include "dialer/login/LoginCredentials.h"
#include "shell/SkinLocations.h"
#include "platform/MessageBox.h"
#include "platform/gui/GuiMessageBox.h"
#include "platform/gui/WindowMessages.h"
#include "shell/ProfileRegistry.h"
#include "shell/UserProfile.h"

CLoginDlg::CLoginDlg(QWidget* parent)
    : CSkinDialog(parent), remember_(new QCheckBox(this)), userId_(new CDialEdit(this)),
      pin_(new CDialEdit(this)),
      key_(std::make_unique<CRegistry>(QString::fromUtf16(kProfileRegistryKey))) {
    pin_->setEchoMode(QLineEdit::Password);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

// Must come before OnInitDialog, which dereferences the profile. The pointer is kept, so the
// profile has to outlive the dialog.
void CLoginDlg::SetProfile(CUserProfile* profile, int cancelKeepsRunning) {
    profile_ = profile;
    cancelKeepsRunning_ = cancelKeepsRunning;
}

bool CLoginDlg::OnInitDialog() {
    SetSkinFile(SkinPackagePath());
    SetSkinFolders(DefaultSkinFolders());
    SetSkinIni(QStringLiteral("login_skin.ini"));
    SetPackaged(0);
    // The skin file, folders and ini name are set before this call because the base class set-up
    // works from them.
    if (!CSkinDialog::OnInitDialog()) {
        Messages().PostMessage(platform::gui::WM_CLOSE, 0, 0);
        return false;
    }
    for (CDialEdit* edit : {userId_, pin_}) {
        edit->SetDialFilter(false);
        edit->setMaxLength(kLoginTextLimit);
    }
    remember_->hide();
    // showRememberBox_ starts false and is set only by OnSkinCheckBox, so a skin without a check
    // box entry leaves the box hidden.
    const LoginStart start = LoginStartFor(*profile_, showRememberBox_);
    remember_->setVisible(start.showRememberBox);
    if (start.ticked) {
        // Ticked even if hidden: AcceptLogin reads the tick, and an unticked box would make it
        // clear the stored credentials.
        remember_->setChecked(true);
        userId_->setText(start.userId);
        pin_->setText(start.pin);
    }
    // Typing goes to the first field at once; with the user id remembered,
    // to the PIN.
    (userId_->text().isEmpty() ? userId_ : pin_)->setFocus(Qt::OtherFocusReason);
    Timers().Set(TIMER_LOGIN_REPAINT, 500);
    return true;
}

void CLoginDlg::showEvent(QShowEvent* event) {
    CSkinDialog::showEvent(event);
    // A frameless window is not always activated by the window manager, and
    // only an active window takes typing.
    activateWindow();
}

void CLoginDlg::OnSkinText(int n, const QString&, const QString& key) {
    static const char16_t* const kLabels[] = {u"USERID_LABEL", u"PIN_LABEL", u"REMINDME_LABEL"};
    // Entries count from 1 while both arrays count from 0; anything outside 1 to 3 would index
    // past them.
    if (n < 1 || n > 3)
        return;
    const QString text = GetLabel(key);
    SetLabelText(QString::fromUtf16(kLabels[n - 1]), text);
    // The caption names the control it stands by.
    QWidget* const captioned[] = {userId_, pin_, remember_};
    captioned[n - 1]->setAccessibleName(text);
}

void CLoginDlg::OnSkinCheckBox(int, const QString&, const QString& show, const WinRect& rect,
                               const QString&) {
    remember_->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    remember_->raise();
    showRememberBox_ = show == u"TRUE";
}

void CLoginDlg::OnSkinPhoneNumber(int n, const QString&, const QString&, const QString&,
                                  const QString&, const QString& f6, const WinRect& rect,
                                  const QString&, const QString& f12) {
    // Entry 1 is the user id field and entry 2 the PIN field; further entries are ignored.
    CDialEdit* edit = n == 1 ? userId_ : n == 2 ? pin_ : nullptr;
    if (!edit)
        return;
    edit->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    // Colours arrive as decimal text; toUInt gives 0 for text it cannot read.
    edit->SetBackColor(f6.toUInt());
    edit->SetTextColor(f12.toUInt());
    edit->update();
}

void CLoginDlg::OnSkinButton(int id, int, int) {
    if (id == 1)
        AcceptLogin();
    else if (id == 2 || id == 3)
        OnClose();
}

// Repaints the three controls, then lets the base class handle the timer as well.
int CLoginDlg::OnSkinTimer(unsigned id) {
    if (id == TIMER_LOGIN_REPAINT) {
        userId_->update();
        pin_->update();
        remember_->update();
    }
    return CSkinDialog::OnSkinTimer(id);
}

void CLoginDlg::OnOK() {
    AcceptLogin();
}

void CLoginDlg::OnCancel() {
    Timers().Kill(TIMER_LOGIN_REPAINT);
    EndDialog(CancelResult(cancelKeepsRunning_));
}

void CLoginDlg::OnClose() {
    OnCancel();
}

// The profile takes the typed texts before they are checked, so a refused entry stays in it too.
// Refusal leaves the dialog open with the focus on the empty field; with both empty, the user id
// is reported first.
void CLoginDlg::AcceptLogin() {
    profile_->userId = userId_->text();
    profile_->pin = pin_->text();
    const LoginRefusal refusal = ValidateCredentials(profile_->userId, profile_->pin);
    if (refusal != LoginRefusal::None) {
        const bool user = refusal == LoginRefusal::EmptyUserId;
        const char* key = user ? "IDS_USER_NAME_EMPTY" : "IDS_PIN_EMPTY";
        platform::gui::MessageBox(this, GetLabel(QString::fromLatin1(key)),
                                  GetLabel(QStringLiteral("APP_NAME")),
                                  platform::MB_OK | platform::MB_ICONERROR, key);
        (user ? userId_ : pin_)->setFocus();
        return;
    }
    // Needs the profile texts set above, since these are what gets scrambled and stored.
    SaveCredentials(key_.get(), *profile_, remember_->isChecked(), scrambler_);
    Timers().Kill(TIMER_LOGIN_REPAINT);
    EndDialog(1);
}

int CLoginWindow::RunLogin(CUserProfile& profile, int mode) {
    CLoginDlg dialog;
    dialog.SetProfile(&profile, mode);
    if (!dialog.OnInitDialog())
        return CancelResult(mode);
    return dialog.DoModal();
}
