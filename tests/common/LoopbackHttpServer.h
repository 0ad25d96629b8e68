// A tiny HTTP server on 127.0.0.1 for tests: it answers every connection
// with the raw bytes the test gives (head and body exactly as written, so a
// test can send a wrong Content-Length or close early), and keeps each
// request's head for the test to check byte by byte. While the test holds
// the answers, a request waits for the test's release or for its client to
// give up, never for a time: a test that needs a slow server says when the
// server answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hbtest {

class LoopbackHttpServer {
  public:
    LoopbackHttpServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listen_, 16) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("loopback listen failed");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackHttpServer() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }

    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // What every later connection gets.
    void Answer(std::string raw) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(raw);
    }
    // Requests wait unanswered from Hold() until Release().
    void Hold() { held_ = true; }
    void Release() { held_ = false; }
    // How many answers went out whole.
    int Answered() const { return answered_; }
    // A complete answer with the given status line and body.
    static std::string Response(const std::string& status, const std::string& body) {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void Serve() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string head;
            char buf[4096];
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (head.find("\r\n\r\n") == std::string::npos &&
                   std::chrono::steady_clock::now() < until) {
                pollfd c{fd, POLLIN, 0};
                if (::poll(&c, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(head);
            }
            bool clientLeft = false;
            while (!stop_ && held_ && !clientLeft) {
                pollfd c{fd, POLLIN, 0};
                clientLeft = ::poll(&c, 1, 10) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0;
            }
            std::string answer;
            {
                std::lock_guard lock(mutex_);
                answer = answer_;
            }
            std::size_t sent = 0;
            while (!stop_ && !clientLeft && sent < answer.size()) {
                const ssize_t n =
                    ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            if (sent == answer.size())
                ++answered_;
            ::close(fd);
        }
    }

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> held_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string answer_ = Response("200 OK", "");
    std::vector<std::string> requests_;
};

} // namespace hbtest
