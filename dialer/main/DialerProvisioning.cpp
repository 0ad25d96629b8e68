/*
 * Connects provisioning requests and their replies to the main window. Finished downloads come
 * back as window messages: a login reply goes to loginReply_, a transaction reply is read from its
 * file and passed to the content queue. In the other direction, the client and the login reply
 * call this object to query or change the window, and most of those calls are forwarded to
 * CDialerLogic, which holds the state. Configure has to run before requests have an effect, since
 * it creates client_ and loginReply_.
 */
#include "dialer/main/DialerProvisioning.h"

#include "dialer/main/BalanceRateReplies.h"
#include "dialer/main/DialerLogic.h"
#include "dialer/main/DialerUpgrade.h"
#include "dialer/main/MainWindowParts.h"
#include "dialer/calls/CallMeter.h"
#include "dialer/popups/WebPopups.h"
#include "dialer/settings/SettingsWindow.h"
#include "dialer/provisioning/ContentQueue.h"
#include "platform/gui/WindowMessages.h"
#include "dialer/calls/PerUserFiles.h"
#include "dialer/provisioning/DevelopmentProvider.h"
#include "dialer/provisioning/ProvisioningRequests.h"
#include "dialer/provisioning/ReplyTags.h"
#include "dialer/provisioning/TransactionReply.h"
#include "engine/EngineMessages.h"
#include "platform/MessageBox.h"
#include "platform/gui/GuiMessageBox.h"
#include "shell/AppFolders.h"
#include "shell/ProfileRegistry.h"
#include "shell/Registry.h"
#include "shell/ReplyFile.h"
#include "shell/UserProfile.h"

#include <QFile>

namespace {

// Evaluated once, when the constructor builds downloader_; a provider chosen after that does not
// change the limits of this downloader.
DownloadLimits ProviderLimits() {
    DownloadLimits limits;
    // A development provider's test CA (make run); the system's otherwise.
    if (const std::optional<DevelopmentProvider>& provider = CurrentDevelopmentProvider())
        limits.caFile = provider->caFile;
    return limits;
}

} // namespace

// The handlers registered here capture this, and nothing in the class removes them, so the object
// must live as long as messages can reach the map. They are in place before Configure, which is
// why they test client_ and loginReply_.
CDialerProvisioning::CDialerProvisioning(IMainWindowParts& window, CUserProfile& profile,
                                         ILoginWindow& login, ICallMeter& meter, EngineCalls engine)
    : window_(window), profile_(profile), login_(login), meter_(meter), engine_(std::move(engine)),
      downloader_(window.Messages().Target(), ProviderLimits()) {
    platform::gui::MessageMap& map = window.Messages().Map();
    // The status travels in the second message parameter; the first is not used. A reply that
    // arrives before Configure is dropped.
    map.On(WM_LOGIN_REPLY, [this](std::uintptr_t, std::intptr_t status) {
        if (loginReply_)
            loginReply_->OnLoginReply(static_cast<int>(status));
        return 0;
    });
    // The content NOTIFY (1) sends the transaction request; any other value
    // starts the next queued content download.
    map.On(WM_ENGINE_CONTENT_NOTIFY, [this](std::uintptr_t kind, std::intptr_t) {
        if (kind != 1)
            window_.Content().DownloadNext(QString(), 0);
        else if (client_)
            client_->SendTransaction(engine_.contentDownloadText());
        return 0;
    });
    // The job number leads back to the file the answer was written to, so both parameters are
    // needed here.
    map.On(WM_TRANSACTION_REPLY, [this](std::uintptr_t job, std::intptr_t status) {
        OnTransactionReply(job, static_cast<int>(status));
        return 0;
    });
}

// The client is created first because the login reply asks it for the path of its reply file. Both
// work with the same scrambler_. Calling this again destroys the previous pair and builds a new
// one.
void CDialerProvisioning::Configure(const ProvisioningConfig& config) {
    client_.emplace(*this, downloader_, profile_, scrambler_, WithProviderOverride(config),
                    GetAppDataFolder());
    loginReply_.emplace(*this, profile_, scrambler_, client_->ReplyFile(kLoginReplyFile));
}

void CDialerProvisioning::OnTransactionReply(std::uint64_t job, int status) {
    const QString file = client_ ? client_->TakeTransactionReplyFile(job) : QString();
    // An empty name, which is also the result before Configure, leaves nothing to read or delete.
    if (file.isEmpty())
        return;
    QString reply;
    // The file is read only if the download succeeded, and ReadAll returns 0 on success. The
    // removal comes before the check of the result so that a failed download or read leaves no
    // file behind.
    const bool read = status == DOWNLOAD_OK && CReplyFile(file).ReadAll(reply) == 0;
    QFile::remove(file);
    if (!read)
        return;
    // The content it names joins the queue (fetched at once when none runs).
    window_.Content().DownloadNext(ContentAddressOf(reply), 1);
}

// Before Configure this does nothing and reports nothing, so the caller must not count on a reply.
void CDialerProvisioning::SendLogin() {
    if (client_)
        client_->SendLogin();
}

void CDialerProvisioning::RequestBalance() {
    if (client_)
        client_->RequestBalance();
}

void CDialerProvisioning::RequestRate() {
    if (client_)
        client_->RequestRate();
}

// Read from the logic at the time of the call; no copy is kept here that could fall behind.
bool CDialerProvisioning::EngineStarted() const {
    return window_.Logic().EngineStarted();
}

void CDialerProvisioning::SaveRedialFile() {
    meter_.SaveRedialFile();
}

void CDialerProvisioning::ShowLoginErrorBox() {
    // The label gives the translated text, while the bare key goes along as logAs and does not
    // depend on the language.
    ShowBox(GetLabel(QStringLiteral("IDSLOGIN_ERROR")), true, "IDSLOGIN_ERROR");
}

// Posted, not called, so that the caller returns before the login dialog starts its nested event
// loop.
void CDialerProvisioning::PostShowLogin() {
    window_.Messages().PostMessage(WM_SHOW_LOGIN, 0, 0);
}

// Queued like the login request: the logic handles the event after the current handler has
// returned, not in the middle of it.
void CDialerProvisioning::PostEngineEvent(int code) {
    window_.Messages().PostMessage(WM_ENGINE_EVENT, static_cast<std::uintptr_t>(code), 0);
}

void CDialerProvisioning::LoginEnded() {
    window_.Logic().OnLoginEnded();
}

bool CDialerProvisioning::CallActive() const {
    return window_.Logic().CallActive();
}

bool CDialerProvisioning::AnsweredIncoming() const {
    return window_.Logic().Record().answeredIncoming != 0;
}

long CDialerProvisioning::CallCounter() const {
    return window_.Logic().Record().callCounter;
}

QString CDialerProvisioning::CallNumber() const {
    return window_.Logic().Record().number;
}

ReplyCredentials CDialerProvisioning::CurrentReplyCredentials() const {
    return {window_.Logic().ReplyUserId(), window_.Logic().ReplyPin()};
}

QString CDialerProvisioning::GetLabel(const QString& key) const {
    return window_.GetLabel(key);
}

void CDialerProvisioning::SetLabelText(const QString& name, const QString& text) {
    window_.SetLabelText(name, text);
}

void CDialerProvisioning::ShowBox(const QString& text, bool errorIcon, const std::string& logAs) {
    platform::gui::MessageBox(&window_.Widget(), text, GetLabel(QStringLiteral("APP_NAME")),
                              platform::MB_OK | (errorIcon ? platform::MB_ICONERROR : 0), logAs);
}

void CDialerProvisioning::ShowMainWindow() {
    window_.ShowWindow();
}

void CDialerProvisioning::HideMainWindow() {
    window_.HideWindow();
}

void CDialerProvisioning::SetCallActive(bool on) {
    window_.Logic().SetCallActive(on);
}

void CDialerProvisioning::SetLoginOpen(bool on) {
    window_.Logic().SetLoginOpen(on);
}

// Only runs the dialog. It neither sets the login-open flag nor hides the window, so the caller
// does that around it with SetLoginOpen, HideMainWindow and ShowMainWindow.
int CDialerProvisioning::RunLoginDialog() {
    return login_.RunLogin(profile_, 0);
}

void CDialerProvisioning::PostClose() {
    window_.PostClose();
}

void CDialerProvisioning::ClearNumber() {
    window_.SetNumberText(QString());
}

void CDialerProvisioning::SetReplyCredentials(const ReplyCredentials& credentials) {
    window_.Logic().SetReplyCredentials(credentials.userId, credentials.pin);
}

// This only stores values; it does not start or register anything. It has to come before
// StartPhone, which reads the relay flag for the engine settings and the accounts for the tray
// tip. Accounts set here also make OnClose log off before the window ends.
void CDialerProvisioning::ApplyReplySettings(const LoginReplySettings& settings) {
    CDialerLogic& logic = window_.Logic();
    logic.SetDids(settings.dids);
    logic.SetRelayFlag(settings.relayFlag);
    logic.SetTestNumber(settings.testNumber);
    logic.SetCallDisplay(settings.window.clockFormat, settings.window.showBalanceInCall);
    window_.Popups().SetPlacements(settings.placements);
}

void CDialerProvisioning::ClearContentQueue() {
    window_.Content().Clear();
}

void CDialerProvisioning::CloseBrowserPopups() {
    window_.Popups().CloseBrowserPopups();
}

int CDialerProvisioning::ReadUpgradeOffer(QStringView reply) {
    return window_.Upgrade().ReadUpgradeOffer(reply);
}

void CDialerProvisioning::ShowPromotion(const Promotion& promotion) {
    window_.Popups().ShowBrowserPopup(promotion.url, promotion.x, promotion.y, promotion.width,
                                      promotion.height, false, promotion.title, false, 0);
}

// The leading :: picks the global function; without it the name would find this member, which
// takes no argument, and the call would not compile.
void CDialerProvisioning::SaveShowLoginOnly() {
    ::SaveShowLoginOnly(profile_);
}

void CDialerProvisioning::LoadRedialFile() {
    window_.Logic().LoadRedialList(window_.Meter().LoadRedialFile());
}

void CDialerProvisioning::LoadRingtoneList() {
    window_.Settings().LoadRingtoneList(profile_);
}

void CDialerProvisioning::StartPhone() {
    window_.Logic().StartPhone();
}

// Here too :: is needed, as the member of the same name takes only the reply and not the window.
void CDialerProvisioning::ReadBalanceFields(QStringView reply) {
    ::ReadBalanceFields(reply, window_);
}

// Takes the route of a press on skin button 17, because the logic's own OpenSettings is private;
// the position is passed as 0, 0.
void CDialerProvisioning::OpenSettings() {
    window_.Logic().OnSkinButton(17, 0, 0);
}
