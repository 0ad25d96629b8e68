// Cost of the media payload scrambler per packet, on the packets a G.711 call
// at 60 ms sends: RTP of 12 + 480 bytes (about 17 a second each way) and an
// RTCP sender report of 52 bytes (one every 5 s). The scrambler runs in both
// directions for every packet, without allocating.
#include "engine/voice/PayloadScrambler.h"
#include "engine/voice/ScramblerSettings.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const engine::ScramblerKeys& Keys() {
    static const engine::ScramblerKeys keys = engine::MakeScramblerKeys({});
    return keys;
}

std::vector<std::uint8_t> RtpPacket() {
    std::vector<std::uint8_t> p(12 + 480, 0x55);
    p[0] = 0x80;
    return p;
}

std::vector<std::uint8_t> SenderReport() {
    std::vector<std::uint8_t> p(52, 0x33);
    p[0] = 0x81;
    p[1] = 200;
    p[2] = 0;
    p[3] = 12;
    return p;
}

void BM_RtpRoundTrip(benchmark::State& state) {
    const std::vector<std::uint8_t> plain = RtpPacket();
    std::vector<std::uint8_t> wire(plain.size() + engine::kScramblerMaxGrowth);
    std::vector<std::uint8_t> back(wire.size());
    for (auto _ : state) {
        std::size_t wireLength = 0;
        std::size_t backLength = 0;
        engine::EncodeRtp(Keys().rtp, plain, wire, &wireLength);
        engine::DecodeRtp(Keys().rtp, std::span(wire.data(), wireLength), back, &backLength);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size() * 2));
}
BENCHMARK(BM_RtpRoundTrip);

void BM_RtcpRoundTrip(benchmark::State& state) {
    const std::vector<std::uint8_t> plain = SenderReport();
    std::vector<std::uint8_t> wire(plain.size() + engine::kScramblerMaxGrowth);
    std::vector<std::uint8_t> back(wire.size());
    for (auto _ : state) {
        std::size_t wireLength = 0;
        std::size_t backLength = 0;
        engine::EncodeRtcp(Keys().rtcp, plain, wire, &wireLength);
        engine::DecodeRtcp(Keys().rtcp, std::span(wire.data(), wireLength), back, &backLength);
        benchmark::DoNotOptimize(back.data());
    }
}
BENCHMARK(BM_RtcpRoundTrip);

} // namespace

BENCHMARK_MAIN();
