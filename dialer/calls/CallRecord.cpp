#include "dialer/calls/CallRecord.h"

void CallRecord::Renew(const QString& newNumber, int newDirection, std::time_t now) {
    rateApplied = 0;
    answeredIncoming = 0;
    number = newNumber;
    rate = 0;
    cost = 0;
    elapsedSeconds = remainingSeconds = durationSeconds = 0;
    grace = 0;
    // Ticks left from the last call would shorten this call's prepaid time.
    ticks = 0;
    ++callCounter;
    rateText.clear();
    destination.clear();
    startTime = now;
    std::tm local{};
    localtime_r(&now, &local);
    char date[16] = {};
    // Digits and slashes only, whatever the locale.
    std::strftime(date, sizeof date, "%m/%d/%y", &local);
    startDate = QString::fromLatin1(date);
    direction = newDirection;
}
