#include "engine/net/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The kernel prints each 32-bit word of an address as %08X of its raw
// (network-order) value read in host order.
std::string RawWordText(std::uint32_t raw) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", raw);
    return text;
}

// Local-address texts that a sender to 127.0.0.1 may show in the table.
bool IsLoopbackOrAny(const std::string& address, bool ipv6) {
    const std::string loopback = RawWordText(htonl(INADDR_LOOPBACK));
    const std::string zero = RawWordText(0);
    if (!ipv6) {
        return address == loopback || address == zero;
    }
    const std::string mappedPrefix = zero + zero + RawWordText(htonl(0x0000FFFF));
    return address == zero + zero + zero + zero || address == mappedPrefix + loopback ||
           address == mappedPrefix + zero;
}

} // namespace

int CountLoopbackSocketsOwnedBy(std::istream& table, bool ipv6, std::uint16_t port, uid_t uid) {
    std::string line;
    std::getline(table, line); // column titles
    int matches = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long owner = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
              owner)) {
            continue;
        }
        const std::size_t colon = local.rfind(':');
        if (colon == std::string::npos) {
            continue;
        }
        unsigned long localPort = 0;
        try {
            localPort = std::stoul(local.substr(colon + 1), nullptr, 16);
        } catch (...) {
            continue;
        }
        if (localPort != port || !IsLoopbackOrAny(local.substr(0, colon), ipv6)) {
            continue;
        }
        if (owner != static_cast<unsigned long>(uid)) {
            return -1;
        }
        ++matches;
    }
    return matches;
}

bool LoopbackSenderBelongsTo(std::uint16_t sourcePort, uid_t uid) {
    int total = 0;
    for (const auto& [path, ipv6] :
         {std::pair{"/proc/net/udp", false}, std::pair{"/proc/net/udp6", true}}) {
        std::ifstream table(path);
        if (!table) {
            continue;
        }
        const int found = CountLoopbackSocketsOwnedBy(table, ipv6, sourcePort, uid);
        if (found < 0) {
            return false;
        }
        total += found;
    }
    return total > 0;
}
