/*
 * Shows who is calling and passes the user's choice to the owner. SetCallerInfo has to come before
 * OnInitDialog, which reads the stored texts once to fill the labels. Each way out tells the owner
 * first and then ends the dialog, with result 1 for answered and 2 for rejected. The owner is used
 * without a null check and must outlive the dialog.
 */
#include "dialer/inbound/InboundCallDlg.h"

#include "dialer/inbound/InboundCallText.h"
#include "shell/SkinLocations.h"

CInboundCallDlg::CInboundCallDlg(IInboundCallOwner* owner, QWidget* parent)
    : CSkinDialog(parent), owner_(owner) {
    // Stays above other windows while it runs.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // Blocks input to the program's other windows until the call is answered or rejected.
    setWindowModality(Qt::ApplicationModal);
}

void CInboundCallDlg::SetCallerInfo(const QString& number, const QString& name,
                                    const QString& called) {
    callerNumber_ = number;
    callerName_ = name;
    calledNumber_ = called;
}

bool CInboundCallDlg::OnInitDialog() {
    SetSkinFile(SkinPackagePath());
    SetSkinFolders(DefaultSkinFolders());
    SetSkinIni(QStringLiteral("inbound_skin.ini"));
    SetPackaged(0);
    // The skin settings above come before this call; when it fails, no label is touched.
    if (!CSkinDialog::OnInitDialog())
        return false;
    const InboundCallTexts t =
        ShownInboundTexts(callerNumber_, callerName_, calledNumber_,
                          [this](const QString& key) { return GetLabel(key); });
    SetLabelText(QStringLiteral("DID"), t.did);
    SetLabelText(QStringLiteral("DISPLAYNAME"), t.displayName);
    SetLabelText(QStringLiteral("ANI"), t.ani);
    return true;
}

void CInboundCallDlg::OnSkinText(int n, const QString&, const QString& key) {
    // An empty name means that text n has no label here, and it is left out.
    const QString label = InboundTextLabel(n);
    if (!label.isEmpty())
        SetLabelText(label, GetLabel(key));
}

void CInboundCallDlg::OnSkinButton(int id, int, int) {
    if (id == 1)
        OnAnswer();
    else if (id == 2 || id == 3)
        OnCancel();
}

void CInboundCallDlg::OnAnswer() {
    owner_->AnswerIncoming(0);
    hide();
    EndDialog(1);
}

void CInboundCallDlg::OnOK() {
    OnAnswer();
}

void CInboundCallDlg::OnCancel() {
    // A close that arrives once the dialog has ended, for example after an answer, must not reject
    // the call.
    if (HasEnded())
        return;
    owner_->RejectIncoming(0);
    EndDialog(2);
}

void CInboundCallDlg::OnClose() {
    // Closing the window counts as a rejection, so the owner is not left waiting for a choice.
    OnCancel();
}
