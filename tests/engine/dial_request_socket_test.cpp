// Where a dial request may come from: the dial-request socket on its fixed
// port, 127.0.0.1:65123 (the same for every run on this machine, so those
// cases run in a forked child inside a network namespace of its own; needs
// root, a second user is played with setresuid), the owner lookup behind
// it, and the web control's Unix socket.
#include "engine/EngineMessages.h"
#include "engine/net/LocalDialSocket.h"
#include "engine/net/LoopbackPeer.h"
#include "engine/net/UdpSocket.h"
#include "engine/net/UniqueFd.h"
#include "engine/sip/SipQueue.h"
#include "platform/DialRequestChannel.h"
#include "platform/MonotonicClock.h"
#include "tests/common/NamespaceChild.h"
#include "tests/common/TempFolder.h"
#include "tests/engine/SocketTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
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
    // The proxy is elsewhere: every port of its address is accepted, and
    // 127.0.0.1 is only the relay's at the tunnel port.
    sip.AcceptProxy({"127.0.0.4"});
    sip.AcceptTunnel(kTunnelPort);
    relay.SetSignallingRoute("127.0.0.4", kProxyPort, kSipPort);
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

// Which sockets on the sender's port make it this user's.
TEST(LoopbackPeer, OwnerOfTheSocketsOnAPort) {
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    const std::uint32_t mapped = htonl(0x0000FFFF);
    const UdpSocketOwner mine{false, {loopback}, 1000};
    const UdpSocketOwner anyMine{false, {0}, 1000};
    const UdpSocketOwner theirs{false, {loopback}, 33};
    const UdpSocketOwner otherAddressTheirs{false, {htonl(0x7F000005)}, 33};
    const UdpSocketOwner mappedTheirs{true, {0, 0, mapped, loopback}, 33};
    const UdpSocketOwner anyV6Theirs{true, {0, 0, 0, 0}, 33};
    const UdpSocketOwner v6LoopbackTheirs{true, {0, 0, 0, htonl(1)}, 33};
    const struct {
        const char* name;
        std::vector<UdpSocketOwner> sockets;
        int expected;
    } cases[] = {
        {"none", {}, 0},
        {"127.0.0.1, mine", {mine}, 1},
        {"all addresses, mine", {anyMine}, 1},
        {"another user's", {theirs}, -1},
        {"mine and another user's", {mine, theirs}, -1},
        {"127.0.0.5 cannot send from 127.0.0.1", {otherAddressTheirs, mine}, 1},
        {"::ffff:127.0.0.1, another user's", {mine, mappedTheirs}, -1},
        {"::, another user's", {anyV6Theirs}, -1},
        {"::1 cannot send from 127.0.0.1", {v6LoopbackTheirs}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountLoopbackSocketsOwnedBy(c.sockets, 1000), c.expected) << c.name;
    }
}

// The kernel's answer for the one port, IPv4 and IPv6 sockets alike.
TEST(LoopbackPeer, TheKernelNamesTheOwnerOfOnePort) {
    UniqueFd v4 = Sender(kLoopback, 0);
    ASSERT_TRUE(v4.Valid());
    sockaddr_in at{};
    socklen_t length = sizeof at;
    ASSERT_EQ(::getsockname(v4.Get(), reinterpret_cast<sockaddr*>(&at), &length), 0);
    const std::uint16_t port = ntohs(at.sin_port);
    EXPECT_TRUE(LoopbackSenderBelongsTo(port, ::geteuid()));
    EXPECT_FALSE(LoopbackSenderBelongsTo(port, ::geteuid() + 1));
    v4.Reset();
    EXPECT_FALSE(LoopbackSenderBelongsTo(port, ::geteuid())) << "the socket is gone";

    UniqueFd v6(::socket(AF_INET6, SOCK_DGRAM, 0));
    sockaddr_in6 any6{};
    any6.sin6_family = AF_INET6;
    length = sizeof any6;
    if (!v6.Valid() ||
        ::bind(v6.Get(), reinterpret_cast<const sockaddr*>(&any6), sizeof any6) != 0 ||
        ::getsockname(v6.Get(), reinterpret_cast<sockaddr*>(&any6), &length) != 0) {
        GTEST_SKIP() << "no IPv6 here";
    }
    EXPECT_TRUE(LoopbackSenderBelongsTo(ntohs(any6.sin6_port), ::geteuid()));
    EXPECT_FALSE(LoopbackSenderBelongsTo(ntohs(any6.sin6_port), ::geteuid() + 1));
}

// Sends `text` to the Unix socket at `path`, as `uid` when it is set; false
// when the datagram did not go out.
bool SendLocal(const std::string& path, const std::string& text, std::optional<uid_t> uid = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (uid && (::setresgid(*uid, *uid, *uid) != 0 || ::setresuid(*uid, *uid, *uid) != 0)) {
            ::_exit(3);
        }
        sockaddr_un to{};
        if (!platform::DialRequestAddress(path, to)) {
            ::_exit(5);
        }
        UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM, 0));
        const ssize_t sent = ::sendto(fd.Get(), text.data(), text.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::_exit(sent == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The web control's socket queues what this user sends and drops what
// another user sends (reached here through a socket file opened to all).
TEST(LocalDialSocket, QueuesOnlyThisUsersDatagrams) {
    hbtest::TempFolder folder;
    ::chmod(folder.Path().c_str(), 0755);
    CSyncLock lock;
    CSipQueue queue{DATAGRAM_QUEUE_LIMITS};
    CLocalDialSocket dial(folder.File("dial"));
    ASSERT_EQ(dial.Open(), 0);
    ::chmod(dial.Path().c_str(), 0777);
    dial.SetQueue(&lock, &queue);
    ASSERT_TRUE(dial.StartReceiveThread());

    const bool otherUser = ::geteuid() == 0 && SendLocal(dial.Path(), "5550199", kNobody);
    EXPECT_TRUE(SendLocal(dial.Path(), "7"));                                 // one byte: too short
    EXPECT_TRUE(SendLocal(dial.Path(), std::string(UDP_RECEIVE_LIMIT, '5'))); // too long
    EXPECT_TRUE(SendLocal(dial.Path(), "5550123"));
    auto item = WaitForItem(queue, 2000);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(*item->text, "5550123");
    EXPECT_EQ(item->kind, ENGINE_DGRAM_LOCAL);
    EXPECT_EQ(item->sourcePort, 0);
    EXPECT_EQ(WaitForItem(queue, 300), nullptr);
    if (!otherUser) {
        GTEST_SKIP() << "no second user to send as";
    }
}

// What Open finds at its path, and what the socket leaves behind.
TEST(LocalDialSocket, ReplacesOnlyAStaleSocketFile) {
    hbtest::TempFolder folder;
    const std::string path = folder.File("dial");
    {
        // A socket file whose receiver is gone: replaced.
        UniqueFd stale(::socket(AF_UNIX, SOCK_DGRAM, 0));
        sockaddr_un at{};
        ASSERT_TRUE(platform::DialRequestAddress(path, at));
        ASSERT_EQ(::bind(stale.Get(), reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    }
    {
        CLocalDialSocket first(path);
        EXPECT_EQ(first.Open(), 0);
        CLocalDialSocket second(path); // a running dialer's: left alone
        EXPECT_EQ(second.Open(), EADDRINUSE);
    }
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file stays";

    hbtest::WriteBytes(path, "kept");
    CLocalDialSocket onAFile(path);
    EXPECT_EQ(onAFile.Open(), EEXIST);
    CLocalDialSocket unnamed("");
    EXPECT_EQ(unnamed.Open(), EINVAL);
    CLocalDialSocket overlong(folder.File(std::string(120, 'x')));
    EXPECT_EQ(overlong.Open(), EINVAL);
    std::ifstream kept(path);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept");
}

} // namespace
