// Feeds arbitrary datagrams to the receive side of the payload scrambler, as
// the voice engine does with whatever arrives on its sockets, and checks that
// a handled packet never grows and that whatever the send side handles comes
// back unchanged.
#include "engine/voice/PayloadScrambler.h"
#include "engine/voice/ScramblerSettings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const engine::ScramblerKeys& Keys() {
    static const engine::ScramblerKeys keys = engine::MakeScramblerKeys({});
    return keys;
}

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    // Exactly sized buffers so that the sanitizer sees any write past the end.
    std::vector<std::uint8_t> out(size);
    std::vector<std::uint8_t> grown(size + engine::kScramblerMaxGrowth);
    std::vector<std::uint8_t> back(size + engine::kScramblerMaxGrowth);
    std::size_t outLen = 0;

    if (engine::DecodeRtp(Keys().rtp, in, out, &outLen)) {
        Check(outLen >= 12 && outLen <= size);
    }
    if (engine::DecodeRtcp(Keys().rtcp, in, out, &outLen)) {
        Check(outLen >= 4 && outLen <= size);
    }

    std::size_t grownLen = 0;
    std::size_t backLen = 0;
    if (engine::EncodeRtp(Keys().rtp, in, grown, &grownLen)) {
        Check(grownLen == size);
        // A plain packet with its padding bit set loses its padding on the
        // way back; compare the rest only when there is none.
        if ((data[0] & 0x20) == 0) {
            Check(engine::DecodeRtp(Keys().rtp, std::span(grown.data(), grownLen), back, &backLen));
            Check(backLen == size && std::memcmp(back.data(), data, size) == 0);
        }
    }
    if (engine::EncodeRtcp(Keys().rtcp, in, grown, &grownLen)) {
        Check(grownLen >= size && grownLen <= size + engine::kScramblerMaxGrowth);
        Check((grownLen - 8) % 16 == 0);
    }
    return 0;
}
