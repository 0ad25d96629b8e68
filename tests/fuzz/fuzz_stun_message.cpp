// Feeds arbitrary datagrams to the STUN parser and to the reader of the
// relay server's headers (both formats), as they would arrive from the
// network.
#include "engine/net/RelayHeader.h"
#include "engine/net/StunMessage.h"

#include <cstddef>
#include <cstdint>
#include <ostream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::ostream discard(nullptr); // diagnostics are not under test here
    StunMessage message;
    ParseStunMessage(data, size, message, discard);

    for (const RelayHeaderFormat format : {RELAY_HEADER_TEXT, RELAY_HEADER_BINARY}) {
        std::uint16_t port = 0;
        std::size_t offset = 0;
        if (UnwrapFromRelay(format, data, size, port, offset) && (offset > size || port == 0)) {
            __builtin_trap();
        }
    }
    return 0;
}
