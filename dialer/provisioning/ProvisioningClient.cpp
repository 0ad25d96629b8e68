/*
 * Builds the request XML for login, balance, rate and transactions, puts it into a URL and gives
 * that to the downloader along with a reply file and a message number. Nothing here waits for an
 * answer; the window's handlers get it later as a posted message. Login and transactions send the
 * profile's user id, while balance and rate use the credentials the window holds from the login
 * reply. User ids and PINs are scrambled before they enter the XML. Transactions can overlap, so
 * each has its own file, kept by job id until the handler takes it.
 */
#include "dialer/provisioning/ProvisioningClient.h"

#include "dialer/provisioning/DevelopmentProvider.h"
#include "dialer/provisioning/FileDownloader.h"
#include "dialer/provisioning/ProvisioningRequests.h"
#include "engine/EngineMessages.h"
#include "platform/Folders.h"
#include "platform/gui/TextConversion.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"

using platform::NarrowToWide;
using platform::WideToNarrow;

ProvisioningConfig WithProviderOverride(ProvisioningConfig config) {
    // Only the three addresses change; the dialer and agent ids stay those of the given config.
    if (const std::optional<DevelopmentProvider>& provider = CurrentDevelopmentProvider())
        config.xmlUrl = config.balanceUrl = config.rateUrl = provider->url;
    return config;
}

QString WithProviderPagesOverride(const QString& skinUrl) {
    const std::optional<DevelopmentProvider>& provider = CurrentDevelopmentProvider();
    return provider && !provider->pagesUrl.isEmpty() ? provider->pagesUrl : skinUrl;
}

CProvisioningClient::CProvisioningClient(IProvisioningWindow& window, CFileDownloader& downloader,
                                         const CUserProfile& profile,
                                         const CStringScrambler& scrambler,
                                         ProvisioningConfig config, QString replyFolder)
    : window_(window), downloader_(downloader), profile_(profile), scrambler_(scrambler),
      config_(std::move(config)), replyFolder_(std::move(replyFolder)) {}

QString CProvisioningClient::ReplyFile(std::string_view name) const {
    return NarrowToWide(platform::JoinPath(WideToNarrow(replyFolder_), name));
}

std::string CProvisioningClient::Scrambled(const QString& text) const {
    return WideToNarrow(scrambler_.Scramble(text));
}

// The pop-ups are closed and the redial list saved before the address is checked, so both happen
// even when no request goes out.
void CProvisioningClient::SendLogin() {
    window_.CloseBrowserPopups();
    // Handling a successful login reply loads the redial file again, so the list of a running
    // engine is saved first.
    if (window_.EngineStarted())
        window_.SaveRedialFile();
    if (config_.xmlUrl.isEmpty()) {
        window_.ShowLoginErrorBox();
        // The login dialog is asked for by a posted message, so it opens after this method has
        // returned.
        window_.PostShowLogin();
        return;
    }
    const std::string xml =
        LoginRequestXml(Scrambled(profile_.userId), Scrambled(profile_.pin),
                        WideToNarrow(config_.agentId), WideToNarrow(config_.dialerId));
    // The job id replaces that of an earlier login, which lets the reply handler tell the newest
    // request's answer from an older one. A refused URL leaves 0 here, and no reply comes.
    downloader_.Download(NarrowToWide(RequestUrl(WideToNarrow(config_.xmlUrl), xml)),
                         ReplyFile(kLoginReplyFile), WM_LOGIN_REPLY, &lastLoginJob_);
    window_.PostEngineEvent(ENGINE_EVT_LOGGING_IN);
}

void CProvisioningClient::RequestBalance() {
    // No balance is asked for during an active call in billing mode 2 or 3, unless it is an
    // incoming call that was answered.
    if (window_.CallActive() && !window_.AnsweredIncoming() &&
        (profile_.billingMode == 2 || profile_.billingMode == 3))
        return;
    if (config_.xmlUrl.isEmpty())
        return;
    const ReplyCredentials reply = window_.CurrentReplyCredentials();
    const std::string xml = BalanceRequestXml(Scrambled(reply.userId), Scrambled(reply.pin),
                                              WideToNarrow(config_.agentId));
    downloader_.Download(NarrowToWide(RequestUrl(WideToNarrow(config_.balanceUrl), xml)),
                         ReplyFile(kBalanceReplyFile), WM_BALANCE_REPLY);
}

void CProvisioningClient::RequestRate() {
    if (config_.xmlUrl.isEmpty())
        return;
    // The number may come from a web page's dial request.
    const std::string number = WideToNarrow(window_.CallNumber());
    // The number is checked before it is placed in the XML; one that fails sends no request.
    if (!IsDialNumber(number))
        return;
    const ReplyCredentials reply = window_.CurrentReplyCredentials();
    const std::string xml =
        RateRequestXml(Scrambled(reply.userId), Scrambled(reply.pin), window_.CallCounter(), number,
                       WideToNarrow(config_.dialerId));
    downloader_.Download(NarrowToWide(RequestUrl(WideToNarrow(config_.rateUrl), xml)),
                         ReplyFile(kRateReplyFile), WM_RATE_REPLY);
}

void CProvisioningClient::SendTransaction(const std::string& requestId) {
    // The text is a SIP NOTIFY's body, from the network; the line end that
    // ends a body's last line is no part of the id.
    std::string_view id = requestId;
    // "42\r\n" becomes "42". The view only shortens and requestId itself is unchanged; a body of
    // line ends alone becomes empty.
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
        id.remove_suffix(1);
    if (!IsPlainRequestText(id))
        return;
    const std::string xml = TransactionRequestXml(id, Scrambled(profile_.userId));
    // The counter goes into the file name, so two running transactions do not write to the same
    // file; the first one's name ends in "1.xml". It counts up even when the URL is then refused.
    const QString file = ReplyFile(std::string(kTransactionReplyStem) +
                                   std::to_string(++transactionCount_) + ".xml");
    std::uint64_t job = 0;
    // The reply is posted to this same thread, so its handler cannot run before the file is
    // entered in the map below.
    downloader_.Download(NarrowToWide(RequestUrl(WideToNarrow(config_.xmlUrl), xml)), file,
                         WM_TRANSACTION_REPLY, &job);
    // A refused URL starts nothing and no reply comes.
    if (job != 0)
        transactionFiles_.emplace(job, file);
}

// Works once per job: the entry is erased, so a second call with the same id returns an empty name
// and the map does not grow with finished jobs.
QString CProvisioningClient::TakeTransactionReplyFile(std::uint64_t job) {
    const auto found = transactionFiles_.find(job);
    if (found == transactionFiles_.end())
        return {};
    // Copied out first, since erasing the entry destroys the string it holds.
    QString file = found->second;
    transactionFiles_.erase(found);
    return file;
}
