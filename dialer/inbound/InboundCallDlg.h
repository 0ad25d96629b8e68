// CInboundCallDlg: the skinned incoming-call dialog (inbound_skin.ini). The
// main window creates one and runs it modally for each incoming call after
// SetCallerInfo; the subscriber's choice goes to the owner's
// AnswerIncoming/RejectIncoming. Answer: skin button 1 or Enter, result 1.
// Reject: buttons 2 and 3, Escape or a close, result 2. A close posted
// after the dialog ended does nothing. UI thread only.
#pragma once

#include "shell/SkinDialog.h"

class IInboundCallOwner {
  public:
    virtual void AnswerIncoming(int unused) = 0;
    virtual void RejectIncoming(int unused) = 0;

  protected:
    ~IInboundCallOwner() = default;
};

class CInboundCallDlg : public CSkinDialog {
    Q_OBJECT
  public:
    CInboundCallDlg(IInboundCallOwner* owner, QWidget* parent);

    // Texts kept until the next call of SetCallerInfo.
    void SetCallerInfo(const QString& number, const QString& name, const QString& called);
    // Skin set-up, then the three caller texts. False after a skin failure.
    bool OnInitDialog() override;

    void OnSkinText(int n, const QString& name, const QString& key) override;
    void OnSkinButton(int id, int x, int y) override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;

  private:
    void OnAnswer();

    IInboundCallOwner* owner_;
    QString callerName_;
    QString callerNumber_;
    QString calledNumber_;
};
