#include "engine/net/MediaPortHold.h"

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The kernel's least buffer: a few datagrams wait, the rest are dropped.
constexpr int kReceiveBufferBytes = 1;

UniqueFd BindAnyAddress(int port) {
    if (port <= 0 || port > 65535)
        return {};
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        return {};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

} // namespace

void MediaPortHold::Hold(int rtpPort) {
    Release();
    rtp_ = BindAnyAddress(rtpPort);
    rtcp_ = BindAnyAddress(rtpPort + 1);
}

void MediaPortHold::Release() {
    rtp_.Reset();
    rtcp_.Reset();
}
