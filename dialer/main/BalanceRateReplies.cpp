/*
 * Carries values from the provider's saved reply files to the window, the call record and the
 * meter. Each handler acts only on a successful download, reads the whole file and checks ErrorID
 * before using anything else. A rate reply is also matched against the current call, then stored
 * in the record, passed to the meter and shown. The call record is shared with its owner, so what
 * is stored here is seen there at once.
 */
#include "dialer/main/BalanceRateReplies.h"

#include "dialer/calls/CallClock.h"
#include "dialer/calls/CallMeter.h"
#include "dialer/ports/DialerPorts.h"
#include "dialer/provisioning/FileDownloader.h"
#include "dialer/provisioning/ProvisioningRequests.h"
#include "dialer/provisioning/ReplyTags.h"
#include "platform/Folders.h"
#include "platform/gui/TextConversion.h"
#include "shell/ReplyFile.h"
#include "shell/UserProfile.h"

#include <QFile>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace {

bool IsLeadingWhiteSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

QString ReplyPath(const QString& folder, std::string_view name) {
    return QString::fromStdString(
        platform::JoinPath(platform::WideToNarrow(folder), std::string(name)));
}

// An unreadable file gives no value, which differs from a file that was read but is empty.
std::optional<QString> ReadReply(const QString& path) {
    QString text;
    if (CReplyFile(path).ReadAll(text) != 0)
        return std::nullopt;
    return text;
}

} // namespace

void ReadBalanceFields(QStringView reply, IDialerWindow& window) {
    if (const std::optional<QString> balance = FindTag(reply, u"Balance")) {
        qsizetype start = 0;
        // Only leading white space is skipped; blanks inside or after the balance are shown.
        while (start < balance->size() && IsLeadingWhiteSpace(balance->at(start)))
            ++start;
        window.SetLabelText(QStringLiteral("USER_BALANCE"), balance->mid(start));
    }
    if (const std::optional<QString> name = FindTag(reply, u"UserName"))
        window.SetLabelText(QStringLiteral("USER_NAME"), *name);
}

double ReplyDecimal(QStringView value) {
    qsizetype start = 0;
    while (start < value.size() && IsLeadingWhiteSpace(value[start]))
        ++start;
    // At most 400 characters after the white space are looked at, which bounds the work on an
    // overlong value.
    const std::string text = value.mid(start, 400).toLatin1().toStdString();
    // from_chars takes no plus sign, the C library does.
    const std::size_t first = !text.empty() && text[0] == '+' ? 1 : 0;
    double number = 0;
    // Parsing stops at the first character that does not fit, so "12.5 USD" gives 12.5. Text
    // without a number, or one too large for a double, sets error and gives 0. The "inf" and "nan"
    // that from_chars accepts are caught by the isfinite test.
    const auto [end, error] = std::from_chars(text.data() + first, text.data() + text.size(),
                                              number, std::chars_format::general);
    if (error != std::errc() || !std::isfinite(number))
        return 0;
    return number;
}

CBalanceRateReplies::CBalanceRateReplies(IDialerWindow& window, CCallMeter& meter,
                                         CallRecord& record, const CUserProfile& profile,
                                         QString replyFolder)
    : window_(window), meter_(meter), record_(record), profile_(profile),
      replyFolder_(std::move(replyFolder)) {}

QString CBalanceRateReplies::Label(const char* key) const {
    return window_.GetLabel(QString::fromLatin1(key));
}

void CBalanceRateReplies::SetLabel(const char* name, const QString& text) {
    window_.SetLabelText(QString::fromLatin1(name), text);
}

void CBalanceRateReplies::OnBalanceReply(int status) {
    if (status != DOWNLOAD_OK)
        return;
    const QString path = ReplyPath(replyFolder_, kBalanceReplyFile);
    const std::optional<QString> reply = ReadReply(path);
    if (!reply)
        return;
    const std::optional<QString> error = FindTag(*reply, u"ErrorID");
    // Only an ErrorID of exactly "0" updates the labels. With any other value, or none, the reply
    // is dropped and the file still deleted.
    if (error && *error == u"0")
        ReadBalanceFields(*reply, window_);
    QFile::remove(path);
}

// The order matters: errors and replies of other calls are sorted out before the record is
// touched, and the meter is started only once all four values are in.
void CBalanceRateReplies::OnRateReply(int status) {
    if (status != DOWNLOAD_OK)
        return;
    const QString path = ReplyPath(replyFolder_, kRateReplyFile);
    const std::optional<QString> reply = ReadReply(path);
    if (!reply)
        return;
    const std::optional<QString> error = FindTag(*reply, u"ErrorID");
    if (!error) {
        QFile::remove(path);
        return;
    }
    // The provider refused the rate: the timer label shows a message instead, and the record and
    // meter stay as they are.
    if (*error != u"0") {
        SetLabel("CALL_TIMER", Label("TIMER_CALCUKTE_MESS"));
        QFile::remove(path);
        return;
    }
    // A late reply to the rate request of an earlier call.
    if (HasValue(*reply, u"TransID") &&
        ReplyInt(TagValue(*reply, u"TransID")) != record_.callCounter)
        return;
    // TransID is optional, so a reply without one is taken as belonging to the current call.
    if (!StoreRateValues(*reply))
        return;
    // Must precede ShowRemainingTime, which would otherwise work without this reply's balance and
    // rate.
    meter_.ApplyRate(record_.balance, record_.rate);
    if (HasValue(*reply, u"Description"))
        ShowDescription(TagValue(*reply, u"Description"));
    // Under billing mode 3 the rate is applied and described, but no remaining time is shown from
    // here.
    if (profile_.billingMode != 3)
        meter_.ShowRemainingTime();
    QFile::remove(path);
}

// Stores as it goes, in the order Balance, BalanceCurrency, Rate, Grace. A reply with the first
// two but no Rate therefore changes balance and currency, keeps the old rate and grace, and
// returns false.
bool CBalanceRateReplies::StoreRateValues(QStringView reply) {
    if (!HasValue(reply, u"Balance"))
        return false;
    record_.balance = ReplyDecimal(TagValue(reply, u"Balance"));
    if (!HasValue(reply, u"BalanceCurrency"))
        return false;
    record_.currency = TagValue(reply, u"BalanceCurrency");
    if (!HasValue(reply, u"Rate"))
        return false;
    record_.rate = ReplyDecimal(TagValue(reply, u"Rate"));
    if (!HasValue(reply, u"Grace"))
        return false;
    record_.grace = ReplyInt(TagValue(reply, u"Grace"));
    return true;
}

// Relies on StoreRateValues having run, as currency and rate are taken from the record. The rate
// line is the leading label, currency, rate and trailing label, joined by single blanks.
void CBalanceRateReplies::ShowDescription(const QString& description) {
    SetLabel("RATE_DESC", Label("RATE_STRING_BEFORE") + QLatin1Char(' ') + record_.currency +
                              QLatin1Char(' ') + FixedDecimals(record_.rate, 3) + QLatin1Char(' ') +
                              Label("RATE_STRING_AFTER"));
    SetLabel("DESTINATION_DESC", description);
    // The cost restarts at zero along with the new destination and rate text.
    record_.cost = 0;
    record_.destination = description;
    record_.rateText = MoneyText(record_.currency, record_.rate);
}
