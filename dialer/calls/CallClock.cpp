/*
 * Turns seconds, numbers and amounts into text. The clock formats are put together from
 * zero-padded whole numbers, the amounts from FixedDecimals.
 */
#include "dialer/calls/CallClock.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace {

QString PaddedNumber(long value, int digits) {
    char text[32];
    // The precision is a minimum digit count and cuts nothing: with 2 digits, 7 gives "07" and 123
    // gives "123".
    std::snprintf(text, sizeof text, "%.*ld", digits, value);
    return QString::fromLatin1(text);
}

} // namespace

QString TwoDigitTime(long hours, long minutes, long seconds) {
    return PaddedNumber(hours, 2) + QLatin1Char(':') + PaddedNumber(minutes, 2) + QLatin1Char(':') +
           PaddedNumber(seconds, 2);
}

QString TwoDigitHoursMinutes(long hours, long minutes) {
    return PaddedNumber(hours, 2) + QLatin1Char(':') + PaddedNumber(minutes, 2);
}

QString FormatClock(long seconds, int clockFormat) {
    const long s = seconds < 0 ? 0 : seconds;
    // Hours wrap after a day: 90061 seconds are 25:01:01, so h, m and x are all 1.
    const long h = (s / 3600) % 24, m = (s / 60) % 60, x = s % 60;
    switch (clockFormat) {
    case 1:
        return TwoDigitTime(h, m, x);
    case 3: {
        const long total = h * 60 + m;
        return PaddedNumber(total, total < 100 ? 2 : 3);
    }
    default:
        return TwoDigitHoursMinutes(h, m);
    }
}

QString FixedDecimals(double value, int decimals) {
    // to_chars never looks at the locale; printf would print a decimal comma
    // under some of them.
    std::array<char, 400> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value,
                                            std::chars_format::fixed, decimals);
    // Fails when the text does not fit the 400 characters, which takes a large count of decimals,
    // as the largest double has 309 digits before the point. The result is then empty.
    if (error != std::errc())
        return QString();
    return QString::fromLatin1(text.data(), end - text.data());
}

QString MoneyText(const QString& currency, double value) {
    return currency + QLatin1Char(' ') + FixedDecimals(value, 2);
}
