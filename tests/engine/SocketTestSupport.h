// Helpers for the engine's socket tests: an IPv4 address from host-order
// numbers, and waiting for the next item a receiver queued.
#pragma once

#include "engine/sip/SipQueue.h"
#include "tests/common/WaitUntil.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace sockettest {

inline sockaddr_in Address(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

// The queue's next item, or null when none came within waitMs. Without
// waitMs the wait only guards against a hang.
inline std::unique_ptr<SipQueueItem>
WaitForItem(CSipQueue& queue, int waitMs = static_cast<int>(hbtest::kHangGuard.count())) {
    std::unique_ptr<SipQueueItem> item;
    hbtest::WaitUntil([&] { return (item = queue.PopFront()) != nullptr; },
                      std::chrono::milliseconds(waitMs));
    return item;
}

} // namespace sockettest
