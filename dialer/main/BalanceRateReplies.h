// The main window's handling of the provider's balance and rate replies,
// saved by the downloader as "config.xml" and "rate.xml" in the reply
// folder. The balance reply refreshes the balance and name labels; the rate
// reply, asked for while an outgoing call rings, gives the call's balance,
// currency, price per minute and grace, starts the prepaid metering and
// prepares the call log's destination and rate texts.
//
// Reply values are shown as plain text and kept whole whatever their
// length. Numbers are read in the C locale; a number that is not finite
// ("inf", "nan") reads as 0, so it can buy no prepaid time.
//
// UI thread only. Everything given to the constructor must outlive it.
#pragma once

#include "dialer/calls/CallRecord.h"

#include <QString>
#include <QStringView>

class CCallMeter;
class IDialerWindow;
struct CUserProfile;

// Balance (leading blanks, tabs and line ends removed) into USER_BALANCE and
// UserName into USER_NAME; an absent tag leaves its label as it was.
void ReadBalanceFields(QStringView reply, IDialerWindow& window);

// The decimal number at the start of value after leading white space, as
// the C library reads it in the C locale; 0 when there is none or when it
// is not finite.
double ReplyDecimal(QStringView value);

class CBalanceRateReplies {
  public:
    CBalanceRateReplies(IDialerWindow& window, CCallMeter& meter, CallRecord& record,
                        const CUserProfile& profile, QString replyFolder);

    // A reply arrived; status is its own download's (DOWNLOAD_OK or not).
    // The reply file is deleted once read, except the rate reply of another
    // call and one that lacks a value the metering needs.
    void OnBalanceReply(int status);
    void OnRateReply(int status);

  private:
    QString Label(const char* key) const;
    void SetLabel(const char* name, const QString& text);
    // False when the rate reply lacks a value; those before it are stored.
    bool StoreRateValues(QStringView reply);
    void ShowDescription(const QString& description);

    IDialerWindow& window_;
    CCallMeter& meter_;
    CallRecord& record_;
    const CUserProfile& profile_;
    QString replyFolder_;
};
