// CLoginReply: the handling of the provider's answer to the login request,
// step by step in a fixed order (credentials, upgrade offer, accounts,
// relay, test number, STUN, links, dialer settings, engine start, redial
// list, ring files, then registration, promotion and balance). What it does
// to the window, the dialogs and the engine goes through ILoginReplyHost, so
// that tests drive it without widgets. A reply that logs nobody in (a
// refusal, a failed download, an answer that is no reply, an upgrade that
// stops the login) first tells the host that the login ended, before any
// box or login dialog.
//
// UI thread only. The host's RunLoginDialog, ReadUpgradeOffer and
// OpenSettings run nested event loops; the call-active flag stays set
// through them so that the dial pad treats the phone as busy.
#pragma once

#include "dialer/provisioning/LoginReplyReaders.h"

#include <QString>
#include <QStringView>

#include <string>

class CStringScrambler;
struct CUserProfile;

// What a successful reply gives the main window besides the profile.
struct LoginReplySettings {
    QString dids;
    int relayFlag = 0;
    QString testNumber;
    PlacementMap placements;
    MainWindowSettings window;
};

// The upgrade offer's results that let the login go on or close the program.
inline constexpr int UPGRADE_CONTINUE = 2;
inline constexpr int UPGRADE_ACCEPTED = 1;
inline constexpr int UPGRADE_CLOSE_REQUIRED = 101;

class ILoginReplyHost {
  public:
    virtual ~ILoginReplyHost() = default;
    virtual QString GetLabel(const QString& key) const = 0;
    virtual void SetLabelText(const QString& name, const QString& text) = 0;
    // A message box with the caption APP_NAME, with or without the error
    // icon; `logAs` names it in the support log (platform::LogErrorBox).
    virtual void ShowBox(const QString& text, bool errorIcon, const std::string& logAs) = 0;
    virtual void ShowMainWindow() = 0;
    virtual void HideMainWindow() = 0;
    virtual void SetCallActive(bool on) = 0;
    virtual void SetLoginOpen(bool on) = 0;
    // The login dialog for the profile, cancel quits (LOGIN_RESULT_QUIT).
    virtual int RunLoginDialog() = 0;
    virtual void PostClose() = 0;
    virtual void SendLogin() = 0;
    virtual void ClearNumber() = 0;
    virtual int ReadUpgradeOffer(QStringView reply) = 0;
    virtual void ClearContentQueue() = 0;
    virtual void SetReplyCredentials(const ReplyCredentials& credentials) = 0;
    virtual void ApplyReplySettings(const LoginReplySettings& settings) = 0;
    virtual void SaveShowLoginOnly() = 0;
    virtual void StartPhone() = 0;
    virtual void LoadRedialFile() = 0;
    virtual void LoadRingtoneList() = 0;
    virtual void Register(const std::string& accounts) = 0;
    virtual void ShowPromotion(const Promotion& promotion) = 0;
    virtual void ReadBalanceFields(QStringView reply) = 0;
    virtual void PostEngineEvent(int code) = 0;
    // The login under way ended without new accounts: the status no longer
    // says that it logs in.
    virtual void LoginEnded() = 0;
    // The settings button's action (the settings dialog).
    virtual void OpenSettings() = 0;
};

class CLoginReply {
  public:
    // replyFile: the full path of "login.xml".
    CLoginReply(ILoginReplyHost& host, CUserProfile& profile, const CStringScrambler& scrambler,
                QString replyFile);

    // The login reply arrived; status is its own job's (DOWNLOAD_OK or
    // DOWNLOAD_FAILED).
    void OnLoginReply(int status);

  private:
    // The provider's error box (its description, or IDSLOGIN_ERROR).
    void ShowLoginError(QStringView reply, const QString& errorId);
    void RunLoginAgain();
    void Finish(bool deleteFile);

    ILoginReplyHost& host_;
    CUserProfile& profile_;
    const CStringScrambler& scrambler_;
    QString replyFile_;
};
