/*
 * Turns the outcome of the login download into either a running, registered phone or another round
 * of the login dialog. OnLoginReply works as a chain of gates: download status, reply file,
 * ErrorID, credentials, upgrade offer. A gate that fails ends the login and returns, so the
 * profile is written only after the last one. The reply text is held in memory from the second
 * gate on, which lets the file be deleted before a dialog opens. Each path through OnLoginReply
 * calls Finish once.
 */
#include "dialer/provisioning/LoginReply.h"

#include "dialer/ports/DialerSeams.h"
#include "dialer/provisioning/FileDownloader.h"
#include "dialer/provisioning/ReplyTags.h"
#include "engine/EngineMessages.h"
#include "platform/SupportLog.h"
#include "platform/gui/TextConversion.h"
#include "shell/ReplyFile.h"
#include "shell/UserProfile.h"

#include <QFile>

#include <cerrno>

namespace {

// The provider's error id as the support log keeps it: at most 16 letters,
// digits or dashes; anything else becomes '?'.
std::string LoggedErrorId(const QString& id) {
    std::string kept;
    // Letters beyond ASCII count as letters for Qt, hence the extra test below 0x80. For example
    // "E-12 b" is logged as "E-12?b".
    for (const QChar c : id.left(16))
        kept += c.isLetterOrNumber() && c.unicode() < 0x80 ? static_cast<char>(c.unicode())
                : c == u'-'                                ? '-'
                                                           : '?';
    return kept;
}

} // namespace

CLoginReply::CLoginReply(ILoginReplyHost& host, CUserProfile& profile,
                         const CStringScrambler& scrambler, QString replyFile)
    : host_(host), profile_(profile), scrambler_(scrambler), replyFile_(std::move(replyFile)) {}

// Clears the call-active flag that OnLoginReply sets at its start; a return without this call
// would leave the phone marked busy.
void CLoginReply::Finish(bool deleteFile) {
    host_.SetCallActive(false);
    if (deleteFile)
        QFile::remove(replyFile_);
}

void CLoginReply::RunLoginAgain() {
    if (profile_.showLoginOnly)
        host_.HideMainWindow();
    host_.SetLoginOpen(true);
    const int result = host_.RunLoginDialog();
    if (profile_.showLoginOnly)
        host_.ShowMainWindow();
    host_.SetLoginOpen(false);
    // Any result but quit sends a new login request, so a further refusal comes back through a
    // later OnLoginReply instead of a loop here.
    if (result == LOGIN_RESULT_QUIT)
        host_.PostClose();
    else
        host_.SendLogin();
}

void CLoginReply::ShowLoginError(QStringView reply, const QString& errorId) {
    host_.LoginEnded();
    host_.SetLabelText(QStringLiteral("USER_BALANCE"), QString());
    // The provider's own text may name the account, the PIN or an address:
    // the support log gets its error id alone.
    const QString description = TagValue(reply, u"Describtion");
    if (!description.isEmpty())
        host_.ShowBox(description, false, "provider error id " + LoggedErrorId(errorId));
    else
        host_.ShowBox(host_.GetLabel(QStringLiteral("IDSLOGIN_ERROR")), true, "IDSLOGIN_ERROR");
    RunLoginAgain();
}

void CLoginReply::OnLoginReply(int status) {
    if (profile_.showLoginOnly)
        host_.ShowMainWindow();
    host_.SetCallActive(true);
    if (status != DOWNLOAD_OK) {
        platform::SupportLog("login failed: the provider's reply could not be fetched (status %d)",
                             status);
        host_.LoginEnded();
        // The main window was shown at the top of this method; in login-only mode it goes away
        // again before the error box.
        if (profile_.showLoginOnly)
            host_.HideMainWindow();
        host_.ShowBox(host_.GetLabel(QStringLiteral("IDSLOGIN_ERROR")), false, "IDSLOGIN_ERROR");
        RunLoginAgain();
        // The file stays: RunLoginAgain may already have asked for a new reply.
        Finish(false);
        return;
    }
    host_.ClearNumber();

    QString reply;
    // Only a missing file ends the login here. Other read results go on to the ErrorID check,
    // which stops a text without that tag.
    if (CReplyFile(replyFile_).ReadAll(reply) == ENOENT) {
        host_.LoginEnded();
        Finish(false);
        return;
    }
    const std::optional<QString> errorId = FindTag(reply, u"ErrorID");
    if (!errorId) {
        host_.LoginEnded();
        Finish(false); // an answer that is no reply changes nothing else
        return;
    }
    // The comparison is on text, so only exactly "0" passes; an empty id or "00" counts as a
    // refusal.
    if (*errorId != u"0") {
        platform::SupportLog("login refused by the provider: error id %s",
                             LoggedErrorId(*errorId).c_str());
        // Finish comes before the error box and the dialog, because the dialog can lead to a new
        // login request and a later delete could hit its reply.
        Finish(true);
        ShowLoginError(reply, *errorId);
        return;
    }
    const std::optional<ReplyCredentials> credentials = ReadReplyCredentials(reply, scrambler_);
    if (!credentials) {
        platform::SupportLog("login failed: the provider's reply holds no usable SIP account");
        Finish(true);
        ShowLoginError(reply, *errorId);
        return;
    }
    // The host gets the credentials before the upgrade offer is read, so it holds them even when
    // the offer then stops the login.
    host_.SetReplyCredentials(*credentials);
    platform::SupportLog("login succeeded");

    const int upgrade = host_.ReadUpgradeOffer(reply);
    if (upgrade == UPGRADE_ACCEPTED || upgrade == UPGRADE_CLOSE_REQUIRED) {
        Finish(true);
        host_.PostClose();
        return;
    }
    // Results 1 and 101 closed the program above and 2 goes on; any other value ends the login but
    // leaves the program open.
    if (upgrade != UPGRADE_CONTINUE) {
        host_.LoginEnded();
        Finish(true);
        return;
    }

    // The readers write partly into the profile and partly into this local struct, which the host
    // receives in one call once all of them have run.
    LoginReplySettings settings;
    settings.dids = ReadAccounts(reply);
    ReadRelaySettings(reply, settings.relayFlag, profile_);
    host_.ClearContentQueue();
    settings.testNumber = ReadTestNumber(reply);
    ReadStunData(reply, profile_);
    ReadLinksData(reply, settings.placements);
    const bool showLoginOnlySet = ParseDialerSettings(reply, profile_, settings.window);
    host_.ApplyReplySettings(settings);
    if (showLoginOnlySet)
        host_.SaveShowLoginOnly();

    // Relay, STUN and dialer settings of this reply are in place by now, so the phone starts and
    // registers after them. The account list may be empty, since a reply without usable DIDS still
    // counts as a login.
    host_.StartPhone();
    host_.LoadRedialFile();
    host_.LoadRingtoneList();
    host_.Register(platform::WideToNarrow(settings.dids));
    if (const std::optional<Promotion> promotion = ReadPromotion(reply))
        host_.ShowPromotion(*promotion);
    host_.ReadBalanceFields(reply);
    host_.PostEngineEvent(ENGINE_EVT_IDLE);
    if (platform::WideToNarrow(profile_.audioDeviceName).empty()) {
        if (profile_.settingsWhenNoAudioDevice == 1) {
            // The flag is cleared ahead of Finish, so the settings dialog opens with the phone no
            // longer marked busy.
            host_.SetCallActive(false);
            host_.OpenSettings();
        } else {
            profile_.audioDeviceIndex = 0;
        }
    }
    Finish(true);
}
