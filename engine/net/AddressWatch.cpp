#include "engine/net/AddressWatch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>

CAddressWatch::CAddressWatch(std::function<void()> changed) : changed_(std::move(changed)) {}

CAddressWatch::~CAddressWatch() {
    Stop();
}

bool CAddressWatch::Start() {
    if (thread_.joinable())
        return true;
    UniqueFd sock(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!sock.Valid() || !wake.Valid())
        return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_LINK;
    if (bind(sock.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return false;
    socket_ = std::move(sock);
    wake_ = std::move(wake);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void CAddressWatch::Stop() {
    if (!thread_.joinable())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_.Get(), &one, sizeof one);
    thread_.join();
    socket_.Reset();
    wake_.Reset();
}

void CAddressWatch::Run() {
    std::array<char, 8192> buffer{};
    for (;;) {
        std::array<pollfd, 2> fds = {pollfd{socket_.Get(), POLLIN, 0},
                                     pollfd{wake_.Get(), POLLIN, 0}};
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        // One look per burst: every notification waiting now is read, and
        // an overrun (ENOBUFS) means the same as a notification.
        bool any = false;
        for (;;) {
            const ssize_t got = recv(socket_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got > 0 || (got < 0 && errno == ENOBUFS)) {
                any = true;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
        if (any && changed_)
            changed_();
    }
}
