/*
 * Turns a finished call into one text record and takes such records apart again. Building derives
 * the shown duration and the billed minutes from the same seconds, multiplies the minutes by the
 * rate, and hands eight fields to the join. The split reverses the join: a line with exactly seven
 * "~" comes back unchanged when split and joined.
 */
#include "dialer/calls/CallLogLine.h"

#include "dialer/calls/CallClock.h"

namespace {

QString StartTimeText(std::time_t start) {
    // localtime_r fills this local tm, where localtime would use a buffer shared between threads.
    std::tm local{};
    localtime_r(&start, &local);
    return TwoDigitTime(local.tm_hour, local.tm_min, local.tm_sec);
}

} // namespace

CallLogLine BuildCallLogLine(const CallRecord& record, int durationFormat) {
    const long d = record.durationSeconds;
    long h = 0, m = 0, x = 0;
    // With a grace of 6, a call of 5 seconds leaves h, m and x at 0 and costs nothing; one of 6
    // seconds counts in full.
    if (d != 0 && d >= record.grace) {
        h = (d / 3600) % 24;
        m = (d / 60) % 60;
        x = d % 60;
    }
    QString duration;
    long billedMinutes = 0;
    if (durationFormat == 1) {
        duration = TwoDigitTime(h, m, x);
        billedMinutes = h * 60 + m + (x > 0 ? 1 : 0);
    } else {
        // Carries a started minute into the hour: 3599 seconds give m = 59 and x = 59, so m
        // reaches 60 and goes back to 0, h becomes 1, and 60 minutes are billed.
        if (x > 0 && ++m == 60) {
            m = 0;
            ++h;
        }
        duration = TwoDigitHoursMinutes(h, m);
        billedMinutes = h * 60 + m;
    }
    CallLogLine line;
    line.cost = static_cast<double>(billedMinutes) * record.rate;
    const CallLogFields fields{record.startDate,
                               StartTimeText(record.startTime),
                               record.number,
                               record.destination,
                               record.direction == 1 ? QStringLiteral("Outbound")
                                                     : QStringLiteral("Inbound"),
                               duration,
                               record.rateText,
                               MoneyText(record.currency, line.cost)};
    line.text = JoinCallLogFields(fields);
    return line;
}

CallLogFields SplitCallLogLine(QStringView line) {
    CallLogFields fields;
    qsizetype start = 0;
    for (int n = 0; n < kCallLogFields - 1; ++n) {
        const qsizetype tilde = line.indexOf(QLatin1Char('~'), start);
        if (tilde < 0) {
            // No separator is left, so the rest of the line is this field; "a~b" fills two fields
            // and leaves six empty.
            fields[static_cast<std::size_t>(n)] = line.mid(start).toString();
            return fields;
        }
        fields[static_cast<std::size_t>(n)] = line.mid(start, tilde - start).toString();
        start = tilde + 1;
    }
    // Field 8 is what follows the last "~", the seventh one or a later one.
    fields[kCallLogFields - 1] = line.mid(line.lastIndexOf(QLatin1Char('~')) + 1).toString();
    return fields;
}

QString JoinCallLogFields(const CallLogFields& fields) {
    QString line = fields[0];
    for (std::size_t n = 1; n < fields.size(); ++n)
        line += QLatin1Char('~') + fields[n];
    return line;
}
