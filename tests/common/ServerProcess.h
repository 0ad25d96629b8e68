// A test server run as a child process that announces each port it listens
// on with a line "<name> <port>" on its standard output; killed when the
// object goes away, or when the test process ends.
#pragma once

#include "tests/common/TetheredChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace hbtest {

class ServerProcess {
  public:
    // Runs argv (argv[0] found on PATH) and waits until every name in names
    // has announced its port.
    ServerProcess(const std::vector<std::string>& argv, const std::vector<std::string>& names) {
        int out[2];
        if (argv.empty() || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = SpawnTethered(argv, {.output = out[1]});
        ::close(out[1]);
        if (pid_ < 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + argv[0]);
        }
        FILE* lines = ::fdopen(out[0], "r");
        char line[128];
        char name[32];
        int port = 0;
        while (ports_.size() < names.size() && std::fgets(line, sizeof line, lines))
            if (std::sscanf(line, "%31s %d", name, &port) == 2)
                ports_[name] = port;
        std::fclose(lines);
        for (const std::string& wanted : names)
            if (!ports_.count(wanted)) {
                Stop();
                throw std::runtime_error(argv[0] + " did not announce " + wanted);
            }
    }
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int Port(const std::string& name) const { return ports_.at(name); }

  private:
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    std::map<std::string, int> ports_;
};

} // namespace hbtest
