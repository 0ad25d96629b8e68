// CProvisioningClient sends the main window's four requests to the
// provider's service through the file downloader: login, balance, rate and
// transaction. Each reply comes back as a posted message (wparam = the job
// id, lparam = its own download status) to the window's reply handlers.
//
// UI thread only. What it needs of the main window comes through
// IProvisioningWindow; it keeps no state but the id of the last login job
// and the reply files of the transactions still running.
#pragma once

#include "dialer/ports/DialerSeams.h"
#include "dialer/provisioning/LoginReplyReaders.h"
#include "platform/MessageTarget.h"

#include <QString>

#include <cstdint>
#include <map>
#include <string>

class CFileDownloader;
class CStringScrambler;
struct CUserProfile;

inline constexpr unsigned WM_LOGIN_REPLY = platform::WM_USER + 22;
inline constexpr unsigned WM_BALANCE_REPLY = platform::WM_USER + 24;
inline constexpr unsigned WM_TRANSACTION_REPLY = platform::WM_USER + 54;
inline constexpr unsigned WM_RATE_REPLY = platform::WM_USER + 56;

// The skin's endpoints and ids ([BROWSEINFO], [AGENTINFO]), used unchanged.
struct ProvisioningConfig {
    QString xmlUrl;
    QString balanceUrl;
    QString rateUrl;
    QString dialerId;
    QString agentId;
};

// The development provider (DevelopmentProvider.h), when one is set,
// replaces the three endpoints (one service answers all requests).
ProvisioningConfig WithProviderOverride(ProvisioningConfig config);

// Its companion for the provider's web pages (the link buttons' and menu
// entries' address before "?d="): the development provider's pages when
// it names them, else the skin's `url`.
QString WithProviderPagesOverride(const QString& skinUrl);

class IProvisioningWindow {
  public:
    virtual ~IProvisioningWindow() = default;
    virtual void CloseBrowserPopups() = 0;
    virtual bool EngineStarted() const = 0;
    virtual void SaveRedialFile() = 0;
    // IDSLOGIN_ERROR with the error icon.
    virtual void ShowLoginErrorBox() = 0;
    virtual void PostShowLogin() = 0;
    virtual void PostEngineEvent(int code) = 0;
    virtual bool CallActive() const = 0;
    virtual bool AnsweredIncoming() const = 0;
    virtual long CallCounter() const = 0;
    // The current call's number as typed.
    virtual QString CallNumber() const = 0;
    virtual ReplyCredentials CurrentReplyCredentials() const = 0;
};

class CProvisioningClient final : public IProvisioning {
  public:
    // replyFolder: where the reply files go (the application-data folder).
    CProvisioningClient(IProvisioningWindow& window, CFileDownloader& downloader,
                        const CUserProfile& profile, const CStringScrambler& scrambler,
                        ProvisioningConfig config, QString replyFolder);

    void SendLogin() override;
    void RequestBalance() override;
    void RequestRate() override;
    // The content NOTIFY's text without its trailing line end; an empty
    // text, or one that is not plain text, sends nothing.
    void SendTransaction(const std::string& requestId);
    // The reply file of a transaction's job, forgotten from then on (the
    // caller reads and deletes it); "" for any other job.
    QString TakeTransactionReplyFile(std::uint64_t job);

    QString ReplyFile(std::string_view name) const;
    // The job id of the last login request (0 before any).
    std::uint64_t LastLoginJob() const { return lastLoginJob_; }

  private:
    std::string Scrambled(const QString& text) const;

    IProvisioningWindow& window_;
    CFileDownloader& downloader_;
    const CUserProfile& profile_;
    const CStringScrambler& scrambler_;
    ProvisioningConfig config_;
    QString replyFolder_;
    std::uint64_t lastLoginJob_ = 0;
    std::uint64_t transactionCount_ = 0;
    std::map<std::uint64_t, QString> transactionFiles_;
};
