#include "engine/net/LoopbackPeer.h"

#include "engine/net/UniqueFd.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>
#include <optional>

namespace {

// A socket at these local addresses receives what is sent to 127.0.0.1.
bool IsLoopbackOrAny(const UdpSocketOwner& s) {
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    if (!s.ipv6) {
        return s.address[0] == loopback || s.address[0] == 0;
    }
    if (s.address[0] != 0 || s.address[1] != 0) {
        return false;
    }
    if (s.address[2] == 0) {
        return s.address[3] == 0; // "::"; "::1" cannot receive IPv4
    }
    return s.address[2] == htonl(0x0000FFFF) && (s.address[3] == loopback || s.address[3] == 0);
}

// The UDP sockets of one family bound to `port`; nullopt when the kernel
// could not be asked. One request, its answer read whole within 500 ms.
std::optional<std::vector<UdpSocketOwner>> SocketsOnPort(int family, std::uint16_t port) {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd.Valid()) {
        return std::nullopt;
    }
    const timeval wait{0, 500000};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = static_cast<std::uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_UDP;
    message.request.idiag_states = ~0U;
    // The kernel passes over every socket of another source port.
    message.request.id.idiag_sport = htons(port);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.Get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
        return std::nullopt;
    }
    std::vector<UdpSocketOwner> sockets;
    alignas(nlmsghdr) char buffer[8192];
    while (true) {
        const ssize_t got = ::recv(fd.Get(), buffer, sizeof buffer, 0);
        if (got <= 0) {
            return std::nullopt;
        }
        auto length = static_cast<unsigned int>(got);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, length);
             h = NLMSG_NEXT(h, length)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                return sockets;
            }
            if (h->nlmsg_type == NLMSG_ERROR ||
                h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                return std::nullopt;
            }
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            if (found->id.idiag_sport != htons(port)) {
                continue;
            }
            UdpSocketOwner owner;
            owner.ipv6 = found->idiag_family == AF_INET6;
            std::memcpy(owner.address, found->id.idiag_src, sizeof owner.address);
            owner.uid = found->idiag_uid;
            sockets.push_back(owner);
        }
    }
}

} // namespace

int CountLoopbackSocketsOwnedBy(const std::vector<UdpSocketOwner>& sockets, uid_t uid) {
    int matches = 0;
    for (const UdpSocketOwner& s : sockets) {
        if (!IsLoopbackOrAny(s)) {
            continue;
        }
        if (s.uid != uid) {
            return -1;
        }
        ++matches;
    }
    return matches;
}

bool LoopbackSenderBelongsTo(std::uint16_t sourcePort, uid_t uid) {
    int total = 0;
    for (const int family : {AF_INET, AF_INET6}) {
        const std::optional<std::vector<UdpSocketOwner>> sockets =
            SocketsOnPort(family, sourcePort);
        if (!sockets) {
            return false;
        }
        const int found = CountLoopbackSocketsOwnedBy(*sockets, uid);
        if (found < 0) {
            return false;
        }
        total += found;
    }
    return total > 0;
}
