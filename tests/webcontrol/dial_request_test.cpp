// The dial request on the wire: what Call sends, received by the engine's
// own dial-request socket (the same-user check included), from the fixed
// source port. Both ports are fixed, so the wire cases run in a forked
// child inside a network namespace of its own (needs root).
#include "engine/EngineMessages.h"
#include "engine/net/UdpSocket.h"
#include "engine/sip/SipQueue.h"
#include "tests/common/NamespaceChild.h"
#include "tests/engine/SocketTestSupport.h"
#include "webcontrol/DialRequest.h"
#include "webcontrol/WebObj.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

TEST(DialRequest, NumbersAreLimitedToDialCharactersAndLength) {
    const std::string digits300(300, '7');
    const struct {
        std::string number;
        std::optional<std::string> text;
    } cases[] = {
        {"0123456789", "0123456789"},
        {"*72#", "*72#"},
        {"", ""},
        {"5", "5"}, // sent; the dialer drops it as too short
        {digits300, digits300.substr(0, 199)},
        {"+15550100", std::nullopt},
        {"555 0100", std::nullopt},
        {"5550100;transport=tcp", std::nullopt},
        {"1800FLOWERS", std::nullopt},
        {"555\xC2\xA0"
         "0100",
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DialRequestText(c.number), c.text) << c.number;
    }
}

// True when a UDP socket is bound to the port on 127.0.0.1 in this namespace.
bool PortBound(std::uint16_t port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    while (std::getline(table, line)) {
        if (line.find(std::string("0100007F") + wanted) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The checks of the child; a non-empty return is the failure.
std::string DialThroughTheEngineSocket() {
    CSyncLock lock;
    CSipQueue queue;
    CUdpSocket dial(DIAL_REQUEST_PORT, LOCAL_SOCKET_MIN_LENGTH, false,
                    CUdpSocket::BindAddress::Loopback);
    if (dial.Open() != 0) {
        return "cannot open the dial-request socket";
    }
    dial.Rebind(DIAL_REQUEST_PORT, &lock, &queue);
    if (!dial.StartReceiveThread()) {
        return "dial-request socket not receiving";
    }
    std::ostringstream fault;
    CWebObj* obj = new CWebObj([] { return std::vector<platform::AudioDeviceInfo>{}; });
    const std::string long300(300, '1');
    obj->Call("0123456789");
    obj->Call(long300.c_str()); // right after: leaves from the same kept socket
    obj->Call("+15550100");     // refused: nothing is sent
    for (const std::string& expected : {std::string("0123456789"), long300.substr(0, 199)}) {
        auto item = sockettest::WaitForItem(queue, 2000);
        if (item == nullptr) {
            fault << "'" << expected.substr(0, 12) << "...' did not arrive; ";
            continue;
        }
        if (*item->text != expected || item->kind != ENGINE_DGRAM_LOCAL ||
            item->sourceAddress != "127.0.0.1" || item->sourcePort != DIAL_REQUEST_SOURCE_PORT) {
            fault << "got '" << item->text->substr(0, 12) << "' (" << item->text->size()
                  << " bytes) kind " << item->kind << " from " << item->sourceAddress << ":"
                  << item->sourcePort << "; ";
        }
    }
    if (sockettest::WaitForItem(queue, 300) != nullptr) {
        fault << "a refused number was sent; ";
    }
    obj->Release();
    // The sending socket is closed once it has lingered, not kept for good.
    const platform::Millis until = platform::MonotonicNowMs() + kDialSocketLingerMs + 2000;
    while (PortBound(DIAL_REQUEST_SOURCE_PORT) && platform::MonotonicNowMs() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (PortBound(DIAL_REQUEST_SOURCE_PORT)) {
        fault << "the sending socket stays open; ";
    }
    return fault.str();
}

// A plain receiver on the destination port sees what the engine's socket
// drops: the datagram of an empty number has no bytes.
std::string EmptyNumberSendsAnEmptyDatagram() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in at = sockettest::Address(0x7F000001, DIAL_REQUEST_DESTINATION_PORT);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        return "cannot bind the receiver";
    }
    CWebObj obj([] { return std::vector<platform::AudioDeviceInfo>{}; });
    obj.Call(nullptr);
    timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[16];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    ::close(fd);
    if (n != 0 || ntohs(from.sin_port) != DIAL_REQUEST_SOURCE_PORT ||
        ntohl(from.sin_addr.s_addr) != 0x7F000001) {
        return "expected an empty datagram from 127.0.0.1:65001, got " + std::to_string(n) +
               " bytes from port " + std::to_string(ntohs(from.sin_port));
    }
    return {};
}

TEST(DialRequest, ReachesTheEngineSocketFromTheSourcePort) {
    nstest::RunInOwnNetworkNamespace(DialThroughTheEngineSocket);
}

TEST(DialRequest, EmptyNumberSendsAnEmptyDatagram) {
    nstest::RunInOwnNetworkNamespace(EmptyNumberSendsAnEmptyDatagram);
}

} // namespace
