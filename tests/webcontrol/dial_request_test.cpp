// The dial request: which numbers Call sends, and what the engine's
// dial-request socket receives from it.
#include "engine/EngineMessages.h"
#include "engine/net/LocalDialSocket.h"
#include "platform/DialRequestChannel.h"
#include "tests/common/TempFolder.h"
#include "tests/engine/DialRequestSink.h"
#include "webcontrol/DialRequest.h"
#include "webcontrol/WebObj.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

// Call on the wire: the engine's own dial-request socket in a private
// runtime folder of the test's receives what the control sends.
TEST(DialRequest, CallReachesTheEngineSocket) {
    hbtest::TempFolder runtime; // mkdtemp: 0700, this user's
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    sockettest::DialRequestSink dialRequests;
    CLocalDialSocket dial(platform::DialRequestSocketPath());
    ASSERT_EQ(dial.Open(), 0) << dial.Path();
    dialRequests.Attach(dial);
    ASSERT_TRUE(dial.StartReceiveThread());
    CWebObj* obj = new CWebObj([] { return std::vector<platform::AudioDeviceInfo>{}; });
    // One at a time: only the newest dial request waits in the engine.
    const std::string long300(300, '1');
    obj->Call("0123456789");
    EXPECT_EQ(dialRequests.Next(), "0123456789");
    obj->Call(long300.c_str());
    EXPECT_EQ(dialRequests.Next(), long300.substr(0, 199));
    obj->Call("+15550100"); // refused: nothing is sent
    obj->Call(nullptr);     // an empty datagram, which the engine drops
    EXPECT_EQ(dialRequests.Next(300), std::nullopt) << "a refused number was sent";
    obj->Release();
    ::unsetenv("XDG_RUNTIME_DIR");
}

// With no dialer receiving, the number is dropped at once.
TEST(DialRequest, NobodyReceivingDropsTheNumber) {
    hbtest::TempFolder runtime;
    EXPECT_FALSE(SendDialRequest("5550123", runtime.File("no-dialer")));
    EXPECT_FALSE(SendDialRequest("5550123", ""));
}

} // namespace
