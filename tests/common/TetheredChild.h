// Helper processes that die with the test that started them: a test killed
// by its time-out, or crashing, leaves no provider stub, SIPp or forked
// check behind to hold the test runner's output pipe open until its own
// time-out.
#pragma once

#include "platform/ChildProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace hbtest {

// First thing in a forked child: it is killed when the thread that forked
// it ends (every test runs on the main thread, so: when the test process
// ends). `parent` is getpid() taken before the fork; a parent already gone
// ends the child at once.
inline void DieWithParent(pid_t parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(127);
}

// Starts argv (argv[0] looked for along PATH) so that it is killed when the
// calling thread ends: util-linux's setpriv sets the parent-death signal
// and then runs it. -1 when it cannot start.
inline pid_t SpawnTethered(const std::vector<std::string>& argv, platform::ChildStdio stdio = {}) {
    std::vector<std::string> tethered = {"setpriv", "--pdeathsig", "KILL", "--"};
    tethered.insert(tethered.end(), argv.begin(), argv.end());
    return platform::SpawnProgram(tethered, stdio, true);
}

} // namespace hbtest
