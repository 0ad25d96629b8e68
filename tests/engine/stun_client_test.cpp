// NAT discovery over real UDP on loopback against an in-process STUN
// server with two addresses (127.0.0.1 and 127.0.0.2). The NAT kinds
// themselves are covered by the namespace rig in tests/lab.
#include "engine/net/StunClient.h"
#include "engine/net/StunMessage.h"
#include "engine/net/UniqueFd.h"
#include "platform/MonotonicClock.h"
#include "tests/common/WaitUntil.h"
#include "tests/engine/SocketTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using sockettest::Address;

constexpr std::uint32_t kPrimary = 0x7F000001;   // 127.0.0.1
constexpr std::uint32_t kSecondary = 0x7F000002; // 127.0.0.2

UniqueFd BoundSocket(std::uint32_t address, std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in sa = Address(address, port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        fd.Reset();
    }
    return fd;
}

std::uint16_t LocalPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// A local port P whose P + 1 is free too, found by binding both.
int FreePortPair() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int p = StunRandomPort();
        UniqueFd a = BoundSocket(0, static_cast<std::uint16_t>(p));
        UniqueFd b = BoundSocket(0, static_cast<std::uint16_t>(p + 1));
        if (a.Valid() && b.Valid()) {
            return p;
        }
    }
    return -1;
}

void Put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void PutAddress(std::vector<std::uint8_t>& b, std::uint16_t type, std::uint32_t address,
                std::uint16_t port) {
    Put16(b, type);
    Put16(b, 8);
    b.push_back(0);
    b.push_back(1);
    Put16(b, port);
    for (int shift = 24; shift >= 0; shift -= 8) {
        b.push_back(static_cast<std::uint8_t>(address >> shift));
    }
}

// Answers binding requests like a two-address server: change-IP answers
// come from 127.0.0.2, change-port answers from the second port.
class FakeStunServer {
  public:
    enum class Mode {
        Honest,      // answers every test
        NoChangeIp,  // never answers a change-IP request
        SpoofedIds,  // answers with only the first id byte right
        RequestType, // echoes with the request's own message type
        NoMapping,   // answers without MAPPED-ADDRESS
        OtherSender, // right answers, but sent from a port the server never named
    };

    explicit FakeStunServer(Mode mode) : m_mode(mode) {
        for (int attempt = 0; attempt < 50 && !m_primary.Valid(); ++attempt) {
            UniqueFd primary = BoundSocket(kPrimary, 0);
            const std::uint16_t port = LocalPort(primary.Get());
            UniqueFd secondary = BoundSocket(kSecondary, port);
            UniqueFd otherPort = BoundSocket(kPrimary, 0);
            if (secondary.Valid() && otherPort.Valid()) {
                m_port = port;
                m_primary = std::move(primary);
                m_secondary = std::move(secondary);
                m_otherPort = std::move(otherPort);
            }
        }
        m_thread = std::thread([this] { Serve(); });
    }

    ~FakeStunServer() {
        m_stop = true;
        m_thread.join();
    }

    std::uint16_t Port() const { return m_port; }
    bool Ready() const { return m_primary.Valid(); }

    std::vector<std::vector<std::uint8_t>> Requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

  private:
    void Serve() {
        while (!m_stop) {
            pollfd fds[2] = {{m_primary.Get(), POLLIN, 0}, {m_secondary.Get(), POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0) {
                continue;
            }
            for (const pollfd& p : fds) {
                if (p.revents & POLLIN) {
                    Answer(p.fd);
                }
            }
        }
    }

    void Answer(int fd) {
        std::uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.emplace_back(buf, buf + n);
        }
        StunMessage request;
        ParseStunMessage(buf, static_cast<std::size_t>(n), request);
        const bool changeIp = (request.changeRequest & STUN_CHANGE_IP) != 0;
        const bool changePort = (request.changeRequest & STUN_CHANGE_PORT) != 0;
        if (changeIp && m_mode == Mode::NoChangeIp) {
            return;
        }
        std::vector<std::uint8_t> body;
        if (m_mode != Mode::NoMapping) {
            PutAddress(body, 1, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        }
        PutAddress(body, 5, kSecondary, LocalPort(m_otherPort.Get()));
        std::vector<std::uint8_t> answer;
        Put16(answer, m_mode == Mode::RequestType ? STUN_BINDING_REQUEST : STUN_BINDING_RESPONSE);
        Put16(answer, static_cast<std::uint16_t>(body.size()));
        answer.insert(answer.end(), request.id.begin(), request.id.end());
        if (m_mode == Mode::SpoofedIds) {
            answer[5] ^= 0xFF;
        }
        answer.insert(answer.end(), body.begin(), body.end());
        const int out = m_mode == Mode::OtherSender ? m_stranger.Get()
                        : changeIp                  ? m_secondary.Get()
                        : changePort                ? m_otherPort.Get()
                                                    : fd;
        ::sendto(out, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                 sizeof from);
    }

    Mode m_mode;
    UniqueFd m_primary;
    UniqueFd m_secondary;
    UniqueFd m_otherPort;
    UniqueFd m_stranger = BoundSocket(kPrimary, 0);
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_requests;
    std::thread m_thread;
};

struct Discovery {
    int result = 0;
    std::string address;
    int port = -1;
    std::chrono::steady_clock::duration elapsed{};
};

Discovery Discover(const std::string& server, int localPort) {
    Discovery d;
    const auto start = std::chrono::steady_clock::now();
    d.result = DetectNat(server, localPort, d.address, d.port, 3478);
    d.elapsed = std::chrono::steady_clock::now() - start;
    return d;
}

// Replaces the program's clock while it lives.
class ScopedClock {
  public:
    explicit ScopedClock(const platform::IClockSource& source) {
        platform::SetClockSourceForTesting(&source);
    }
    ~ScopedClock() { platform::SetClockSourceForTesting(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// Time stands still: only the rounds that go unanswered end a discovery.
struct FrozenClock : platform::IClockSource {
    platform::Millis NowMs() const override { return 1000000; }
};

// Each reading is a millisecond after the one before: a discovery that
// keeps being woken reaches its deadline after so many wake-ups, however
// slowly the machine runs.
struct SteppingClock : platform::IClockSource {
    platform::Millis NowMs() const override { return ++readings; }
    mutable std::atomic<platform::Millis> readings{0};
};

// The STUN requests waiting at `fd`, by test number.
std::map<int, int> RequestsByTest(int fd) {
    std::map<int, int> byTest;
    std::uint8_t buf[2048];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        if (static_cast<std::size_t>(n) == STUN_REQUEST_SIZE) {
            ++byTest[buf[4]];
        }
    }
    return byTest;
}

std::string ServerText(const FakeStunServer& server) {
    return "127.0.0.1:" + std::to_string(server.Port());
}

TEST(StunDiscovery, OpenHostOnLoopback) {
    FakeStunServer server(FakeStunServer::Mode::Honest);
    ASSERT_TRUE(server.Ready());
    const int p = FreePortPair();
    ASSERT_GT(p, 0);
    const Discovery d = Discover(ServerText(server), p);
    EXPECT_EQ(d.result, STUN_NAT_OPEN);
    EXPECT_EQ(d.address, "127.0.0.1");
    EXPECT_EQ(d.port, p);

    // Every request on the wire: 28 bytes, the test number first in the id,
    // change-IP only on test 2, change-port only on test 3, and test I(2)
    // went to the changed address at the server's own port.
    bool sawTest10 = false;
    for (const auto& r : server.Requests()) {
        ASSERT_EQ(r.size(), STUN_REQUEST_SIZE);
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[1], 1);
        const std::uint8_t test = r[4];
        const std::uint8_t flags = r[27];
        EXPECT_EQ(flags, test == 2 ? 4 : test == 3 ? 2 : 0) << "test " << int(test);
        sawTest10 = sawTest10 || test == 10;
    }
    EXPECT_TRUE(sawTest10);
}

TEST(StunDiscovery, UnansweredChangeIpMeansSymmetricFirewall) {
    FakeStunServer server(FakeStunServer::Mode::NoChangeIp);
    ASSERT_TRUE(server.Ready());
    const Discovery d = Discover(ServerText(server), FreePortPair());
    EXPECT_EQ(d.result, STUN_NAT_SYMMETRIC_FIREWALL);
    EXPECT_EQ(d.address, "127.0.0.1");
}

// Answers that a third party could forge, or that carry nothing usable,
// never count: the host looks blocked and nothing is mapped.
TEST(StunDiscovery, AnswersThatDoNotMatchAreIgnored) {
    for (const auto mode : {FakeStunServer::Mode::SpoofedIds, FakeStunServer::Mode::RequestType,
                            FakeStunServer::Mode::NoMapping, FakeStunServer::Mode::OtherSender}) {
        FakeStunServer server(mode);
        ASSERT_TRUE(server.Ready());
        const Discovery d = Discover(ServerText(server), FreePortPair());
        EXPECT_EQ(d.result, STUN_NAT_BLOCKED) << static_cast<int>(mode);
        EXPECT_EQ(d.address, "0.0.0.0");
        EXPECT_EQ(d.port, 0);
    }
}

// Unanswered, the tests go out once at the start and again every 150 ms
// until six rounds passed: counted with the clock standing still, so that
// the deadline cannot cut the rounds short.
TEST(StunDiscovery, SilentServerGetsSixRoundsThenBlocked) {
    UniqueFd silent = BoundSocket(kPrimary, 0);
    Discovery d;
    {
        const FrozenClock frozen;
        const ScopedClock clock(frozen);
        d = Discover("127.0.0.1:" + std::to_string(LocalPort(silent.Get())), 0);
    }
    EXPECT_EQ(d.result, STUN_NAT_BLOCKED);
    EXPECT_EQ(d.address, "0.0.0.0");
    EXPECT_EQ(d.port, 0);
    EXPECT_EQ(RequestsByTest(silent.Get()), (std::map<int, int>{{1, 6}, {2, 6}, {3, 6}}));
    // The waits between the rounds are real: five of 150 ms, and the
    // requests spaced apart.
    EXPECT_GE(d.elapsed, std::chrono::milliseconds(800));
}

// A steady stream of stray datagrams at the test ports must not keep the
// discovery alive past its deadline: it ends while the flood still runs.
TEST(StunDiscovery, FloodDoesNotProlongTheDiscovery) {
    UniqueFd silent = BoundSocket(kPrimary, 0);
    const int p = FreePortPair();
    ASSERT_GT(p, 0);
    std::atomic<bool> stop{false};
    std::atomic<bool> floodGaveUp{false};
    std::thread flood([&] {
        UniqueFd out = BoundSocket(kPrimary, 0);
        const std::uint8_t junk[40] = {1, 1, 0, 20, 1};
        const auto until = std::chrono::steady_clock::now() + hbtest::kHangGuard;
        while (!stop) {
            if (std::chrono::steady_clock::now() > until) {
                floodGaveUp = true;
                return;
            }
            for (int port : {p, p + 1}) {
                const sockaddr_in to = Address(kPrimary, static_cast<std::uint16_t>(port));
                ::sendto(out.Get(), junk, sizeof junk, 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    Discovery d;
    {
        const SteppingClock stepping;
        const ScopedClock clock(stepping);
        d = Discover("127.0.0.1:" + std::to_string(LocalPort(silent.Get())), p);
    }
    stop = true;
    flood.join();
    EXPECT_EQ(d.result, STUN_NAT_BLOCKED);
    EXPECT_FALSE(floodGaveUp) << "the discovery outlasted the flood";
}

TEST(StunDiscovery, FailuresSendNothing) {
    FakeStunServer server(FakeStunServer::Mode::Honest);
    ASSERT_TRUE(server.Ready());

    // The local port is taken.
    UniqueFd taken = BoundSocket(0, 0);
    Discovery d = Discover(ServerText(server), LocalPort(taken.Get()));
    EXPECT_EQ(d.result, STUN_NAT_FAILURE);

    // The server port is out of range.
    d = Discover("127.0.0.1:1023", 0);
    EXPECT_EQ(d.result, STUN_NAT_FAILURE);
    EXPECT_EQ(d.address, "0.0.0.0");
    EXPECT_EQ(d.port, 0);

    // No room for P + 1.
    d = Discover(ServerText(server), 65535);
    EXPECT_EQ(d.result, STUN_NAT_FAILURE);

    EXPECT_TRUE(server.Requests().empty());
}

TEST(StunDiscovery, RandomLocalPortUsesTheUpperHalfRange) {
    FakeStunServer server(FakeStunServer::Mode::Honest);
    ASSERT_TRUE(server.Ready());
    const Discovery d = Discover(ServerText(server), 0);
    ASSERT_EQ(d.result, STUN_NAT_OPEN);
    EXPECT_GE(d.port, 16384);
    EXPECT_LE(d.port, 32767);
}

} // namespace
