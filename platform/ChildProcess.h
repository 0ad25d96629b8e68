// Starting another program as a child process: no shell, no fork. It uses
// posix_spawn, which stays safe in a process with many threads and is seen
// by the thread checker, unlike a fork that copies the whole process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct ChildStdio {
    int input = -1;  // the child's standard input; -1: ours
    int output = -1; // the child's standard output; -1: ours
    int error = -1;  // the child's error output; -1: ours
};

// Starts argv[0] with the arguments argv (argv[0] first) and this process's
// environment and folder. argv[0] is run
// as given (a path), or looked for along PATH when searchPath. Only the
// descriptors in `stdio` and our own standard ones reach the child, besides
// any that are not close-on-exec. Returns the child's id, or -1 when it
// could not start (the program is missing or not executable).
pid_t SpawnProgram(const std::vector<std::string>& argv, ChildStdio stdio = {},
                   bool searchPath = false);

} // namespace platform
