// Who sent a loopback datagram: UDP carries no credentials, so the sender is
// found by its source port among the UDP sockets of the calling thread's
// network namespace, asked of the kernel for that one port
// (NETLINK_SOCK_DIAG), IPv4 and IPv6 sockets alike.
//
// The lookup only works while the sending socket is still open; a datagram
// whose socket is already gone, or whose lookup fails, counts as a
// stranger's. Any thread may call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

// True when a UDP socket bound to 127.0.0.1 (or to all addresses) at
// `sourcePort` exists and every such socket belongs to `uid`.
bool LoopbackSenderBelongsTo(std::uint16_t sourcePort, uid_t uid);

// One UDP socket as the kernel reports it: its local address (IPv4 in the
// first word; all words in network order) and its owner.
struct UdpSocketOwner {
    bool ipv6 = false;
    std::uint32_t address[4] = {};
    uid_t uid = 0;
};

// Of the sockets on one port: the number that a sender to 127.0.0.1 may
// use, or -1 when one of them belongs to a user other than `uid`.
int CountLoopbackSocketsOwnedBy(const std::vector<UdpSocketOwner>& sockets, uid_t uid);
