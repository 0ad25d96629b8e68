// Who sent a loopback datagram: UDP carries no credentials, so the sender is
// found by its source port in the kernel's socket tables (/proc/net/udp and
// /proc/net/udp6 of the calling thread's network namespace).
//
// The lookup only works while the sending socket is still open; a datagram
// whose socket is already gone counts as a stranger's. Any thread may call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <istream>

// True when a UDP socket bound to 127.0.0.1 (or to all addresses) at
// `sourcePort` exists and every such socket belongs to `uid`.
bool LoopbackSenderBelongsTo(std::uint16_t sourcePort, uid_t uid);

// The same test on one table in the format of /proc/net/udp (`ipv6` false)
// or /proc/net/udp6 (`ipv6` true). Returns the number of matching sockets,
// or -1 when one of them belongs to another user.
int CountLoopbackSocketsOwnedBy(std::istream& table, bool ipv6, std::uint16_t port, uid_t uid);
