// A small HTTP server on 127.0.0.1 for the web view tests: it answers GET
// requests for the pages it was given (200, text/html) and 404 otherwise,
// on a thread of its own until destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

class LoopbackHttpServer {
  public:
    // Listens on a free port (0 from Port() when that failed).
    explicit LoopbackHttpServer(std::map<std::string, std::string> pages);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Url(const std::string& path) const;

  private:
    void Serve();
    void Answer(int client);

    std::map<std::string, std::string> pages_;
    int listener_ = -1;
    int stop_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};
