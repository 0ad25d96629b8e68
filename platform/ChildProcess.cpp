#include "platform/ChildProcess.h"

#include <spawn.h>

#include <utility>

extern char** environ;

namespace platform {

pid_t SpawnProgram(const std::vector<std::string>& argv, ChildStdio stdio, bool searchPath) {
    if (argv.empty()) {
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    bool ok = true;
    for (const auto& [from, to] :
         {std::pair{stdio.input, 0}, std::pair{stdio.output, 1}, std::pair{stdio.error, 2}}) {
        if (ok && from >= 0) {
            ok = posix_spawn_file_actions_adddup2(&actions, from, to) == 0;
        }
    }
    pid_t pid = -1;
    if (ok) {
        const int e = searchPath
                          ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                          : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        if (e != 0) {
            pid = -1;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace platform
