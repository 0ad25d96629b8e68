// The texts of the call clock and of the numbers the metering shows and
// stores. Numbers are formatted in the C locale whatever the process's
// locale, because they go into files and onto the provider's labels.
//
// Pure functions; any thread.
#pragma once

#include <QString>

// Seconds in a clock format: with h = (s / 3600) mod 24, m = (s / 60) mod 60
// and x = s mod 60,
//   1      "hh:mm:ss"
//   3      total minutes h * 60 + m, two digits below 100, else three or more
//   other  "hh:mm"
// A negative count shows as 0.
QString FormatClock(long seconds, int clockFormat);

// "hh:mm:ss" and "hh:mm" of the parts, each at least two digits.
QString TwoDigitTime(long hours, long minutes, long seconds);
QString TwoDigitHoursMinutes(long hours, long minutes);

// The value with the given number of decimals, rounded as printf's "%.Nf".
QString FixedDecimals(double value, int decimals);

// "<currency> <value with two decimals>", as the balance and cost texts.
QString MoneyText(const QString& currency, double value);
