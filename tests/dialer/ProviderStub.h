// The local provider (tools/provider-stub) as a child process of a test, on
// free loopback ports, with its own subscriber table and, optionally, a
// certificate for HTTPS. Certificates are made at test time with openssl.
#pragma once

#include "tests/common/ServerProcess.h"
#include "tests/common/TempFolder.h"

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
                 const std::string& key = {}, const std::string& pages = {})
        : server_(Arguments(subscribers, cert, key, pages),
                  cert.empty() ? std::vector<std::string>{"http"}
                               : std::vector<std::string>{"http", "https"}) {}
    std::string HttpUrl() const {
        return "http://127.0.0.1:" + std::to_string(server_.Port("http")) + "/provision.aspx";
    }
    std::string HttpsUrl() const {
        return "https://127.0.0.1:" + std::to_string(server_.Port("https")) + "/provision.aspx";
    }

  private:
    static std::vector<std::string> Arguments(const std::string& subscribers,
                                              const std::string& cert, const std::string& key,
                                              const std::string& pages) {
        std::vector<std::string> argv = {
            "python3", std::string(HB_SOURCE_DIR) + "/tools/provider-stub/provider_stub.py",
            "--subscribers", subscribers};
        if (!cert.empty())
            argv.insert(argv.end(), {"--cert", cert, "--key", key});
        if (!pages.empty())
            argv.insert(argv.end(), {"--pages", pages});
        return argv;
    }

    ServerProcess server_;
};

} // namespace hbtest
