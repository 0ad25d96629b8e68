// CDialerProvisioning joins the provisioning client, the file downloader and
// the login reply to the main window: it is the window's IProvisioning, it
// answers what the requests and the login reply need of the window, and it
// handles the reply messages, the content NOTIFY and the transaction's
// answer, which feeds the content queue. Built with the window, configured
// from the skin once the skin has loaded.
//
// UI thread only.
#pragma once

#include "dialer/provisioning/FileDownloader.h"
#include "dialer/provisioning/LoginReply.h"
#include "dialer/provisioning/ProvisioningClient.h"
#include "shell/StringScrambler.h"

#include <functional>
#include <memory>
#include <optional>

class IMainWindowParts;

class CDialerProvisioning final : public IProvisioning,
                                  public IProvisioningWindow,
                                  public ILoginReplyHost {
  public:
    // The engine's Register and GetContentDownloadText.
    struct EngineCalls {
        std::function<void(const std::string&)> registerAccounts;
        std::function<std::string()> contentDownloadText;
    };
    CDialerProvisioning(IMainWindowParts& window, CUserProfile& profile, ILoginWindow& login,
                        ICallMeter& meter, EngineCalls engine);

    // The skin's endpoints and ids (a development provider replaces the
    // endpoints, DevelopmentProvider.h).
    void Configure(const ProvisioningConfig& config);

    // IProvisioning
    void SendLogin() override;
    void RequestBalance() override;
    void RequestRate() override;

    // IProvisioningWindow
    void CloseBrowserPopups() override;
    bool EngineStarted() const override;
    void SaveRedialFile() override;
    void ShowLoginErrorBox() override;
    void PostShowLogin() override;
    void PostEngineEvent(int code) override;
    void LoginEnded() override;
    bool CallActive() const override;
    bool AnsweredIncoming() const override;
    long CallCounter() const override;
    QString CallNumber() const override;
    ReplyCredentials CurrentReplyCredentials() const override;

    // ILoginReplyHost
    QString GetLabel(const QString& key) const override;
    void SetLabelText(const QString& name, const QString& text) override;
    void ShowBox(const QString& text, bool errorIcon, const std::string& logAs) override;
    void ShowMainWindow() override;
    void HideMainWindow() override;
    void SetCallActive(bool on) override;
    void SetLoginOpen(bool on) override;
    int RunLoginDialog() override;
    void PostClose() override;
    void ClearNumber() override;
    int ReadUpgradeOffer(QStringView reply) override;
    void ClearContentQueue() override;
    void SetReplyCredentials(const ReplyCredentials& credentials) override;
    void ApplyReplySettings(const LoginReplySettings& settings) override;
    void SaveShowLoginOnly() override;
    void StartPhone() override;
    void LoadRedialFile() override;
    void LoadRingtoneList() override;
    void Register(const std::string& accounts) override { engine_.registerAccounts(accounts); }
    void ShowPromotion(const Promotion& promotion) override;
    void ReadBalanceFields(QStringView reply) override;
    void OpenSettings() override;

  private:
    // A transaction's answer: the content file it names is queued.
    void OnTransactionReply(std::uint64_t job, int status);

    IMainWindowParts& window_;
    CUserProfile& profile_;
    ILoginWindow& login_;
    ICallMeter& meter_;
    EngineCalls engine_;
    CStringScrambler scrambler_;
    CFileDownloader downloader_;
    std::optional<CProvisioningClient> client_;
    std::optional<CLoginReply> loginReply_;
};
