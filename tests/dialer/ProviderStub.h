// The local provider (tools/provider-stub) as a child process of a test, on
// free loopback ports, with its own subscriber table and, optionally, a
// certificate for HTTPS. Certificates are made at test time with openssl.
#pragma once

#include "tests/common/TempFolder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace hbtest {

inline bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A test CA, a server certificate for 127.0.0.1 signed by it, and a
// self-signed one, all with keys made now (never kept).
struct TestCertificates {
    explicit TestCertificates(const TempFolder& folder) : dir(folder.Path().string()) {
        const std::string d = dir + "/";
        const std::string san = d + "san.cnf";
        WriteBytes(san, "subjectAltName=IP:127.0.0.1\n");
        const bool ok =
            Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=HbTestCA -keyout " +
                d + "ca.key -out " + d + "ca.pem") &&
            Run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d +
                "server.key -out " + d + "server.csr") &&
            Run("openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.pem -CAkey " + d +
                "ca.key -CAcreateserial -days 2 -extfile " + san + " -out " + d + "server.pem") &&
            Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                d + "self.key -out " + d + "self.pem");
        if (!ok)
            throw std::runtime_error("openssl failed");
    }
    std::string Ca() const { return dir + "/ca.pem"; }
    std::string dir;
};

class ProviderStub {
  public:
    // cert/key empty: HTTP only; pages: the folder of the web pages and
    // content files it serves (none when empty).
    ProviderStub(const std::string& subscribers, const std::string& cert = {},
                 const std::string& key = {}, const std::string& pages = {}) {
        const std::string script =
            std::string(HB_SOURCE_DIR) + "/tools/provider-stub/provider_stub.py";
        std::vector<std::string> args = {"python3", script, "--subscribers", subscribers};
        if (!cert.empty())
            args.insert(args.end(), {"--cert", cert, "--key", key});
        if (!pages.empty())
            args.insert(args.end(), {"--pages", pages});
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execvp("python3", argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* lines = ::fdopen(out[0], "r");
        char line[128];
        const int expected = cert.empty() ? 1 : 2;
        for (int i = 0; i < expected && std::fgets(line, sizeof line, lines); ++i) {
            int port = 0;
            if (std::sscanf(line, "https %d", &port) == 1)
                httpsPort_ = port;
            else if (std::sscanf(line, "http %d", &port) == 1)
                httpPort_ = port;
        }
        std::fclose(lines);
        if (!httpPort_ || (expected == 2 && !httpsPort_))
            throw std::runtime_error("provider stub did not start");
    }
    ~ProviderStub() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::string HttpUrl() const {
        return "http://127.0.0.1:" + std::to_string(httpPort_) + "/provision.aspx";
    }
    std::string HttpsUrl() const {
        return "https://127.0.0.1:" + std::to_string(httpsPort_) + "/provision.aspx";
    }

  private:
    pid_t pid_ = -1;
    int httpPort_ = 0;
    int httpsPort_ = 0;
};

} // namespace hbtest
