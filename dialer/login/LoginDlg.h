// CLoginDlg: the skinned login dialog (login_skin.ini): user id, PIN and a
// "remember" box. OK copies the texts into the profile and, under the
// remember mode, stores or clears the remembered credentials; it ends with
// 1. Closing without OK ends with 0 (opened from the dial pad) or
// LOGIN_RESULT_QUIT. It sends nothing to the provider. It opens with the
// user id field focused, or the PIN field when the user id is remembered.
//
// CLoginWindow is the main window's ILoginWindow over it. UI thread only.
#pragma once

#include "shell/DialEdit.h"
#include "dialer/ports/DialerSeams.h"
#include "shell/Registry.h"
#include "shell/SkinDialog.h"
#include "shell/StringScrambler.h"

#include <QCheckBox>

#include <memory>

inline constexpr unsigned TIMER_LOGIN_REPAINT = 207;

class CLoginDlg : public CSkinDialog {
    Q_OBJECT
  public:
    explicit CLoginDlg(QWidget* parent = nullptr);

    void SetProfile(CUserProfile* profile, int cancelKeepsRunning);
    bool OnInitDialog() override;

    void OnSkinText(int n, const QString& name, const QString& key) override;
    void OnSkinCheckBox(int index, const QString& f1, const QString& f2, const WinRect& rect,
                        const QString& f7) override;
    void OnSkinPhoneNumber(int n, const QString& f2, const QString& f3, const QString& f4,
                           const QString& f5, const QString& f6, const WinRect& rect,
                           const QString& f11, const QString& f12) override;
    void OnSkinButton(int id, int x, int y) override;
    int OnSkinTimer(unsigned id) override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;

    CDialEdit& UserIdEdit() { return *userId_; }
    CDialEdit& PinEdit() { return *pin_; }
    QCheckBox& RememberBox() { return *remember_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void AcceptLogin();

    QCheckBox* remember_; // children
    CDialEdit* userId_;
    CDialEdit* pin_;
    CUserProfile* profile_ = nullptr;
    std::unique_ptr<CRegistry> key_;
    CStringScrambler scrambler_;
    int cancelKeepsRunning_ = 0;
    bool showRememberBox_ = false;
};

class CLoginWindow final : public ILoginWindow {
  public:
    int RunLogin(CUserProfile& profile, int mode) override;
};
