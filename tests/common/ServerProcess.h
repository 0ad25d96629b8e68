// A test server run as a child process that announces each port it listens
// on with a line "<name> <port>" on its standard output; killed when the
// object goes away.
#pragma once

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
        if (argv.empty() || ::pipe(out) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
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
