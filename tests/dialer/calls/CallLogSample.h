// Call logs made for the call-log window's tests and benchmark: n lines in
// the format the main window writes, each different.
#pragma once

#include "dialer/calls/CallLogLine.h"
#include "dialer/calls/ScrambledRecordFile.h"

#include <QStringList>

namespace dialertest {

inline QString SampleCallLogLine(int i) {
    return QStringLiteral("%1/%2/24~%3:%4:05~555%5~Destination %6~%7~00:%8~USD 0.05~USD %9")
        .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
        .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
        .arg(i % 24, 2, 10, QLatin1Char('0'))
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(i, 6, 10, QLatin1Char('0'))
        .arg(i % 97)
        .arg(i % 3 ? QStringLiteral("Outbound") : QStringLiteral("Inbound"))
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(QString::number(i % 60 * 0.05, 'f', 2));
}

inline QStringList SampleCallLog(int lines) {
    QStringList log;
    log.reserve(lines);
    for (int i = 0; i < lines; ++i)
        log.append(SampleCallLogLine(i));
    return log;
}

} // namespace dialertest
