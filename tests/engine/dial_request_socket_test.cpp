// Where a dial request may come from, with the dial-request socket on its
// fixed port, 127.0.0.1:65123. The port is the same for every run on this
// machine, so each case runs in a forked child inside a network namespace
// of its own (needs root; a second user is played with setresuid).
#include "engine/EngineMessages.h"
#include "engine/net/LoopbackPeer.h"
#include "engine/net/UdpSocket.h"
#include "engine/net/UniqueFd.h"
#include "engine/sip/SipQueue.h"
#include "platform/MonotonicClock.h"
#include "tests/common/NamespaceChild.h"
#include "tests/engine/SocketTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

namespace {

using sockettest::WaitForItem;

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr uid_t kNobody = 65534;

UniqueFd Sender(std::uint32_t address, std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        fd.Reset();
    }
    return fd;
}

void SendText(int fd, const std::string& text, std::uint32_t address, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void SendDial(int fd, const std::string& text) {
    SendText(fd, text, kLoopback, DIAL_REQUEST_PORT);
}

// Sends `text` to 127.0.0.1:`port` from 127.0.0.1:`sourcePort` on a socket
// owned by `uid`, in a grandchild that keeps the socket open until the
// receiver had time to look its owner up. False when the user could not be
// taken on or the port not bound.
bool SendAsOtherUser(uid_t uid, std::uint16_t sourcePort, std::uint16_t port,
                     const std::string& text) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        hbtest::DieWithParent(parent);
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
            ::_exit(3);
        }
        UniqueFd fd = Sender(kLoopback, sourcePort);
        if (!fd.Valid()) {
            ::_exit(4);
        }
        SendText(fd.Get(), text, kLoopback, port);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The checks of the child; a non-empty return is the failure (a skip when
// the second user cannot be played).
//
// The engine's three sockets share one queue as in the engine: the SIP
// socket (accepting a proxy and the relay socket), the dial-request socket
// and the relay socket on a tunnel port above 65000. A dial request
// (ENGINE_DGRAM_LOCAL) may come only from this user's socket on 127.0.0.1
// through the dial-request port; nothing another user sends, nothing sent
// to the SIP port and nothing the relay server frames may become one.
std::string RunInOwnNamespace() {
    constexpr std::uint16_t kSipPort = 5060;
    constexpr std::uint16_t kProxyPort = 5070;
    constexpr std::uint16_t kTunnelPort = 65010;
    constexpr std::uint16_t kRelayServerPort = 7000;
    constexpr std::uint32_t kRelayServer = 0x7F000002;
    CSyncLock lock;
    CSipQueue queue{DATAGRAM_QUEUE_LIMITS};
    CUdpSocket sip(kSipPort, SIP_SOCKET_MIN_LENGTH, false);
    CUdpSocket dial(DIAL_REQUEST_PORT, LOCAL_SOCKET_MIN_LENGTH, false,
                    CUdpSocket::BindAddress::Loopback);
    CUdpSocket relay(0, LOCAL_SOCKET_MIN_LENGTH, true);
    if (sip.Open() != 0 || dial.Open() != 0 || relay.Open() != 0) {
        return "cannot open the engine's sockets";
    }
    sip.Rebind(kSipPort, &lock, &queue);
    dial.Rebind(DIAL_REQUEST_PORT, &lock, &queue);
    sip.AcceptSender(CUdpSocket::AcceptedSender::Proxy, "127.0.0.1", kProxyPort);
    sip.AcceptSender(CUdpSocket::AcceptedSender::Tunnel, "127.0.0.1", kTunnelPort);
    relay.SetSignallingRoute("127.0.0.1", kProxyPort, kSipPort);
    relay.SetRelayServer("127.0.0.2", kRelayServerPort, RELAY_HEADER_BINARY);
    if (!sip.StartReceiveThread() || !dial.StartReceiveThread() ||
        relay.Rebind(kTunnelPort, nullptr, nullptr) != 0 || dial.BoundPort() != DIAL_REQUEST_PORT) {
        return "the engine's sockets are not receiving on their ports";
    }

    // Bound to the loopback address only: another local address does not reach it.
    {
        UniqueFd other = Sender(kLoopback, 0);
        SendText(other.Get(), "5550100", 0x7F000002, DIAL_REQUEST_PORT);
    }

    UniqueFd webControl = Sender(kLoopback, 65001);
    if (!webControl.Valid()) {
        return "cannot bind 127.0.0.1:65001";
    }
    SendDial(webControl.Get(), "7"); // one character: too short
    // Another user, through the dial-request port and through the SIP port.
    if (!SendAsOtherUser(kNobody, 65002, DIAL_REQUEST_PORT, "5550199") ||
        !SendAsOtherUser(kNobody, 65003, kSipPort, std::string(250, '9'))) {
        return std::string(nstest::kSkip) + ": cannot send as a second user";
    }
    {
        UniqueFd fromOtherAddress = Sender(0x7F000005, 65004);
        SendDial(fromOtherAddress.Get(), "5550155");
    }
    // This user, through the SIP port from a high port, and through the
    // dial-request port from a low one.
    {
        UniqueFd highPort = Sender(kLoopback, 65005);
        SendText(highPort.Get(), std::string(250, '8'), kLoopback, kSipPort);
        UniqueFd lowPort = Sender(kLoopback, 40000);
        SendDial(lowPort.Get(), "5550140");
    }
    // The relay server frames a text for the dial-request port and one for
    // the SIP port (which then comes from the tunnel port, above 65000).
    UniqueFd relayServer = Sender(kRelayServer, kRelayServerPort);
    const auto framed = [](std::uint16_t port, const std::string& payload) {
        std::string b = {9, 9, 9, 9, 9, static_cast<char>(port >> 8), static_cast<char>(port)};
        return b + payload;
    };
    SendText(relayServer.Get(), framed(DIAL_REQUEST_PORT, "5550177 relayed"), kLoopback,
             kTunnelPort);
    SendText(relayServer.Get(), framed(kSipPort, std::string(250, '7')), kLoopback, kTunnelPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SendDial(webControl.Get(), "5550123");

    std::ostringstream fault;
    int dialRequests = 0;
    bool relayedSip = false;
    while (auto item = WaitForItem(queue, 500)) {
        if (item->kind == ENGINE_DGRAM_LOCAL) {
            ++dialRequests;
            if (*item->text != "5550123" || item->sourcePort != 65001) {
                fault << "dial request '" << *item->text << "' from " << item->sourceAddress << ":"
                      << item->sourcePort << "; ";
            }
        } else if (item->kind == ENGINE_DGRAM_SIP && item->sourcePort == kTunnelPort &&
                   *item->text == std::string(250, '7')) {
            relayedSip = true;
        } else {
            fault << "queued kind " << item->kind << " '" << item->text->substr(0, 20) << "' from "
                  << item->sourceAddress << ":" << item->sourcePort << "; ";
        }
    }
    if (dialRequests != 1) {
        fault << dialRequests << " dial requests instead of the web control's one; ";
    }
    if (!relayedSip) {
        fault << "the relayed SIP datagram did not arrive as SIP; ";
    }
    return fault.str();
}

TEST(DialRequestSocket, OnlyThisUsersLoopbackDatagramsToTheDialPortAreDialRequests) {
    nstest::RunInOwnNetworkNamespace(RunInOwnNamespace);
}

// The owner lookup on tables in the kernel's format.
TEST(LoopbackPeer, OwnerLookupInSocketTables) {
    const std::string udp = "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when "
                            "retrnsmt   uid  timeout inode ref pointer drops\n"
                            "  1: 0100007F:FDE9 00000000:0000 07 00000000:00000000 00:00000000 "
                            "00000000  1000        0 1 2 0000 0\n"
                            "  2: 00000000:9C40 00000000:0000 07 00000000:00000000 00:00000000 "
                            "00000000     0        0 2 2 0000 0\n"
                            "  3: 0500007F:9C41 00000000:0000 07 00000000:00000000 00:00000000 "
                            "00000000     0        0 3 2 0000 0\n"
                            "  4: 0100007F:9C42 00000000:0000 07 00000000:00000000 00:00000000 "
                            "00000000     0        0 4 2 0000 0\n"
                            "  5: 00000000:9C42 00000000:0000 07 00000000:00000000 00:00000000 "
                            "00000000    33        0 5 2 0000 0\n";
    const std::string udp6 =
        "  sl  local_address                         remote_address                        st "
        "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
        "  1: 0000000000000000FFFF00000100007F:A000 00000000000000000000000000000000:0000 07 "
        "00000000:00000000 00:00000000 00000000     0        0 9 2 0 0\n"
        "  2: 00000000000000000000000001000000:A001 00000000000000000000000000000000:0000 07 "
        "00000000:00000000 00:00000000 00000000     0        0 9 2 0 0\n";
    const bool littleEndian = htonl(1) != 1;
    if (!littleEndian) {
        GTEST_SKIP() << "tables written for a little-endian host";
    }
    const struct {
        const std::string* table;
        bool ipv6;
        std::uint16_t port;
        uid_t uid;
        int expected;
    } cases[] = {
        {&udp, false, 0xFDE9, 1000, 1}, // 127.0.0.1, owner matches
        {&udp, false, 0xFDE9, 0, -1},   // another owner
        {&udp, false, 0x9C40, 0, 1},    // bound to all addresses
        {&udp, false, 0x9C41, 0, 0},    // bound to 127.0.0.5: cannot send from 127.0.0.1
        {&udp, false, 0x9C42, 0, -1},   // two sockets, one of another user
        {&udp, false, 0x1234, 0, 0},    // nobody
        {&udp6, true, 0xA000, 0, 1},    // ::ffff:127.0.0.1
        {&udp6, true, 0xA001, 0, 0},    // ::1 cannot send to 127.0.0.1
    };
    for (const auto& c : cases) {
        std::istringstream table(*c.table);
        EXPECT_EQ(CountLoopbackSocketsOwnedBy(table, c.ipv6, c.port, c.uid), c.expected)
            << std::hex << c.port;
    }
}

} // namespace
