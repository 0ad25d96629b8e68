// The call log at its two moments: opening the call-log window over a log of
// 10 000 lines (goal: under 200 ms), beside the same window over an empty
// log; and appending the call-log line at hang-up to logs of growing size
// (goal: under 5 ms whatever the size). Rounds are interleaved; the median
// and the range of each are printed.
#include "bench/BenchGoal.h"
#include "dialer/calls/CallLogDlg.h"
#include "dialer/calls/ScrambledRecordFile.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"
#include "tests/common/TempFolder.h"
#include "tests/dialer/calls/CallLogSample.h"
#include "tests/shell/DefaultSkin.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Print(const std::string& what, std::vector<double> samples, double goal) {
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    std::printf("%-44s median %8.3f ms  range %8.3f .. %8.3f ms  (%zu rounds)\n", what.c_str(),
                median, samples.front(), samples.back(), samples.size());
    bench::ReportGoal("call_log " + what + ", median", median, bench::Goal::Below, goal, " ms");
}

// Opens the window over the file, shows it and lets it paint once.
double OpenWindow(const skintest::DefaultSkin& skin, const CUserProfile& profile,
                  const CScrambledRecordFile& file, int expectedRows) {
    const Clock::time_point start = Clock::now();
    CCallLogDlg window(profile, file);
    skin.Prepare(window, QStringLiteral("calllog_skin.ini"));
    if (!window.OnInitDialog() || window.Rows().RowCount() != expectedRows) {
        std::fprintf(stderr, "the window did not open as expected\n");
        std::exit(1);
    }
    window.show();
    QApplication::processEvents();
    window.repaint();
    return MillisecondsSince(start);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const skintest::DefaultSkin skin;
    if (!skin.Unpacked()) {
        std::fprintf(stderr, "build the default skin first (target default-skin)\n");
        return 1;
    }
    const CStringScrambler scrambler{std::string(kDefaultScramblerKey)};
    hbtest::TempFolder folder;
    CUserProfile profile;
    profile.callLogColumns = {1, 1, 1, 0, 1, 1, 0, 0};
    profile.callLogLayout = 1;

    const CScrambledRecordFile full(QString::fromStdString(folder.File("full")), scrambler);
    const CScrambledRecordFile empty(QString::fromStdString(folder.File("empty")), scrambler);
    full.Replace(dialertest::SampleCallLog(10000));
    std::vector<double> withLog, withoutLog;
    for (int round = 0; round < 15; ++round) {
        withLog.push_back(OpenWindow(skin, profile, full, 10000));
        withoutLog.push_back(OpenWindow(skin, profile, empty, 0));
    }
    Print("open the window, 10 000 lines", withLog, 200);
    Print("open the window, empty log (baseline)", withoutLog, 200);

    // Logs of 0, 10 000, 100 000 and 1 000 000 lines, appended to in turn.
    const int sizes[] = {0, 10000, 100000, 1000000};
    std::map<int, std::vector<double>> appends;
    std::vector<CScrambledRecordFile> logs;
    for (int lines : sizes) {
        logs.emplace_back(QString::fromStdString(folder.File("log" + std::to_string(lines))),
                          scrambler);
        if (lines > 0)
            logs.back().Replace(dialertest::SampleCallLog(lines));
    }
    const QString line = dialertest::SampleCallLogLine(42);
    for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < logs.size(); ++i) {
            const Clock::time_point start = Clock::now();
            logs[i].Append(line);
            appends[sizes[i]].push_back(MillisecondsSince(start));
        }
    }
    for (int lines : sizes)
        Print("append one line to a log of " + std::to_string(lines) + " lines", appends[lines], 5);
    return 0;
}
