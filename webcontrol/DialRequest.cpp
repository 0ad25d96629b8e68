#include "webcontrol/DialRequest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

bool IsDialChar(char c) {
    return (c >= '0' && c <= '9') || c == '*' || c == '#';
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    return sa;
}

// The one sending socket of the process and the thread that closes it
// once it has lingered long enough.
class DialSocket {
  public:
    static DialSocket& Instance() {
        static DialSocket socket;
        return socket;
    }

    bool Send(std::string_view text) {
        std::lock_guard lock(mutex_);
        if (fd_ < 0 && !Open()) {
            return false;
        }
        const sockaddr_in to = Loopback(DIAL_REQUEST_DESTINATION_PORT);
        const ssize_t sent = ::sendto(fd_, text.data(), text.size(), MSG_DONTWAIT,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        closeAt_ = Clock::now() + std::chrono::milliseconds(kDialSocketLingerMs);
        if (!closer_.joinable()) {
            closer_ = std::thread([this] { CloseWhenDue(); });
        }
        wake_.notify_one();
        return sent == static_cast<ssize_t>(text.size());
    }

    ~DialSocket() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (closer_.joinable()) {
            closer_.join();
        }
        CloseSocket();
    }

  private:
    using Clock = std::chrono::steady_clock;

    DialSocket() = default;

    bool Open() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            return false;
        }
        // Not looked at: with the port taken the datagram still goes, from
        // a port the system picks.
        const sockaddr_in from = Loopback(DIAL_REQUEST_SOURCE_PORT);
        (void)::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        return true;
    }

    void CloseSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    void CloseWhenDue() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (fd_ >= 0 && Clock::now() >= closeAt_) {
                CloseSocket();
            }
            if (fd_ >= 0) {
                wake_.wait_until(lock, closeAt_);
            } else {
                wake_.wait(lock);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread closer_;
    int fd_ = -1;
    Clock::time_point closeAt_{};
    bool stopping_ = false;
};

} // namespace

std::optional<std::string> DialRequestText(std::string_view number) {
    if (!std::all_of(number.begin(), number.end(), IsDialChar)) {
        return std::nullopt;
    }
    return std::string(number.substr(0, kDialRequestMaxBytes));
}

bool SendDialRequest(std::string_view text) {
    return DialSocket::Instance().Send(text);
}
