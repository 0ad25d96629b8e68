// How every benchmark states a figure that has a goal: one line,
//   "<figure>: <value><unit> (goal <op> <goal><unit>): met"   or "...: MISSED",
// which bench/run_all.sh collects into the list of missed figures at the
// end of `make bench`. bench/bench_goal.py prints the same line for the
// Python benchmarks.
#pragma once

#include <cstdio>
#include <string_view>

namespace bench {

enum class Goal { Below, AtMost }; // value < goal, value <= goal

// Prints the figure's line; true when the goal is met.
inline bool ReportGoal(std::string_view figure, double value, Goal goal, double limit,
                       std::string_view unit = "") {
    const bool met = goal == Goal::Below ? value < limit : value <= limit;
    std::printf("%.*s: %.4g%.*s (goal %s %.4g%.*s): %s\n", static_cast<int>(figure.size()),
                figure.data(), value, static_cast<int>(unit.size()), unit.data(),
                goal == Goal::Below ? "<" : "<=", limit, static_cast<int>(unit.size()), unit.data(),
                met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

} // namespace bench
