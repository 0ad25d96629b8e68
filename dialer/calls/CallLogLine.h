// The call log's record: eight fields joined by "~" (date, start time,
// number, destination, direction, duration, rate text, cost text). The main
// window builds one at the end of every call; the call-log window splits
// them into its columns and joins them again when it saves.
//
// Pure functions; any thread.
#pragma once

#include "dialer/calls/CallRecord.h"

#include <QString>
#include <QStringView>

#include <array>

inline constexpr int kCallLogFields = 8;
using CallLogFields = std::array<QString, kCallLogFields>;

struct CallLogLine {
    QString text;
    double cost = 0; // billed minutes x rate
};

// The call's line. The duration counts as 0 below the grace; the duration
// format 1 shows h:m:s and bills a started minute as a whole one, any other
// format shows hours and minutes rounded up.
CallLogLine BuildCallLogLine(const CallRecord& record, int durationFormat);

// Fields 1 to 7 are the first seven pieces between "~"; field 8 is the text
// after the last "~" (pieces between the seventh and the last are dropped).
// Fields a shorter line lacks are empty.
CallLogFields SplitCallLogLine(QStringView line);

QString JoinCallLogFields(const CallLogFields& fields);
