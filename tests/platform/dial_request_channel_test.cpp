// The dial-request socket's address: what fits in a Unix socket address and
// what does not.
#include "platform/DialRequestChannel.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DialRequestAddress, HoldsOnlyAPathThatFitsWithItsTerminator) {
    constexpr std::size_t kRoom = sizeof(sockaddr_un{}.sun_path);
    const std::string longest = "/" + std::string(kRoom - 2, 'x');
    const struct {
        std::string path;
        bool fits;
    } cases[] = {
        {"/run/user/1000/dial", true},
        {longest, true},
        {longest + "x", false}, // no room left for the terminating NUL
        {"", false},
    };
    for (const auto& c : cases) {
        sockaddr_un address{};
        address.sun_path[0] = 'z'; // a stale name must not survive a refusal
        EXPECT_EQ(platform::DialRequestAddress(c.path, address), c.fits) << c.path.size();
        EXPECT_EQ(address.sun_family, AF_UNIX);
        EXPECT_EQ(std::string(address.sun_path), c.fits ? c.path : "") << c.path.size();
    }
}

} // namespace
