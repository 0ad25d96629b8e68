// CallRecord: the main window's record of the current or last call, which
// the rate request, the call clock and the call-log line read.
#pragma once

#include <QString>

#include <ctime>

struct CallRecord {
    int rateApplied = 0;      // a rate reply set the countdown
    int answeredIncoming = 0; // an incoming call was answered: count-up clock, no rate request
    QString number;           // as typed (outgoing) or the called number (incoming)
    double rate = 0;
    double cost = 0;
    long elapsedSeconds = 0;
    long remainingSeconds = 0;
    long durationSeconds = 0;
    int grace = 0;
    int callCounter = 0;
    QString rateText;
    QString destination;
    std::time_t startTime = 0;
    QString startDate; // "%m/%d/%y", local time
    int direction = 0; // 1 outbound, 2 inbound
    int clockFormat = 1;
    int showBalanceInCall = 0;
    double balance = 0; // the rate reply's, then the value of the seconds left; kept at a new call
    int ticks = 0;      // countdown ticks since the connect or the last balance refresh
    QString currency;   // from the rate reply; kept from call to call

    // A new call: everything of the last one cleared but the counter (+1)
    // and the display settings.
    void Renew(const QString& newNumber, int newDirection, std::time_t now);
};
