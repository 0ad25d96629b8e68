// CCallLogList: the call-log window's rows and columns without a widget.
// The rows are the records of the profile user's call-log file, split into
// their eight fields; deletions stay here until Save writes the file again.
//
// Columns: layout 1 shows fields 1 to 8 from left to right, left-aligned;
// any other layout shows them from right to left (field 8 first),
// right-aligned, with widths of its own. In both layouts the column of
// field n is shown when the profile's call-log column flag n is 1.
//
// UI thread by use; no shared state.
#pragma once

#include "dialer/calls/CallLogLine.h"

#include <array>
#include <cstdint>
#include <vector>

class CScrambledRecordFile;

struct CallLogColumn {
    int field = 1; // 1 to 8
    int width = 0; // pixels; 0 when hidden
    bool alignRight = false;
};
using CallLogColumns = std::array<CallLogColumn, kCallLogFields>;

// The columns in screen order, left to right.
CallLogColumns CallLogColumnsFor(int layout, const std::array<std::int32_t, 8>& columnFlags);

class CCallLogList {
  public:
    // The window shows at most this many rows of a file.
    static constexpr int kMaxRows = 10001;

    // The file's first kMaxRows records; empty when the file is missing.
    void Load(const CScrambledRecordFile& file);

    int RowCount() const { return static_cast<int>(rows_.size()); }
    const CallLogFields& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }

    void RemoveAll() { rows_.clear(); }
    // False when row is not a row.
    bool RemoveRow(int row);

    // The rows, fields in order 1 to 8, replace the file; without rows the
    // file is deleted. False when the file could not be written or deleted
    // (it then stays as it was).
    bool Save(const CScrambledRecordFile& file) const;

  private:
    std::vector<CallLogFields> rows_;
};
