/*
 * Keeps the call log in memory between reading and writing it, and works out the column layout.
 * Load splits each record into fields, removals change only the rows held here, and Save joins the
 * rows and hands them to the record file.
 */
#include "dialer/calls/CallLogList.h"

#include "dialer/calls/ScrambledRecordFile.h"

#include <QStringList>

namespace {

// Widths by field (1 to 8) in each layout.
constexpr std::array<int, kCallLogFields> kLeftToRightWidths{70, 90, 100, 100, 60, 90, 90, 80};
constexpr std::array<int, kCallLogFields> kRightToLeftWidths{70, 90, 90, 100, 60, 80, 80, 90};

} // namespace

CallLogColumns CallLogColumnsFor(int layout, const std::array<std::int32_t, 8>& columnFlags) {
    const bool leftToRight = layout == 1;
    const auto& widths = leftToRight ? kLeftToRightWidths : kRightToLeftWidths;
    CallLogColumns columns;
    for (int c = 0; c < kCallLogFields; ++c) {
        // Layout 1 starts at field 1, any other at field 8 (c = 0 gives 8 - 0). Flags and widths
        // are both looked up by field, so a flag hides the same field in either layout.
        const int field = leftToRight ? c + 1 : kCallLogFields - c;
        const auto f = static_cast<std::size_t>(field - 1);
        columns[static_cast<std::size_t>(c)] = {field, columnFlags[f] == 1 ? widths[f] : 0,
                                                !leftToRight};
    }
    return columns;
}

void CCallLogList::Load(const CScrambledRecordFile& file) {
    rows_.clear();
    file.Read([this](const QString& record) {
        rows_.push_back(SplitCallLogLine(record));
        // Checked after the row is added, so row kMaxRows is still kept and reading stops there.
        return rows_.size() < kMaxRows;
    });
}

bool CCallLogList::RemoveRow(int row) {
    if (row < 0 || row >= RowCount())
        return false;
    // The rows below move up by one, so row numbers taken before the call no longer fit them.
    rows_.erase(rows_.begin() + row);
    return true;
}

bool CCallLogList::Save(const CScrambledRecordFile& file) const {
    if (rows_.empty())
        return file.Remove();
    QStringList records;
    records.reserve(static_cast<qsizetype>(rows_.size()));
    for (const CallLogFields& fields : rows_)
        records.append(JoinCallLogFields(fields));
    return file.Replace(records);
}
