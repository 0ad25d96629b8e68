// wav-compare: does a recorded speaker WAV carry the speech of a microphone
// WAV? Lines the two up by their envelopes (the recording may lag the
// microphone by up to a second) and prints the envelope correlation and the
// median segmental SNR, which follows a playout delay that changes on the
// way, so that a lab script can tell a working voice path from silence or
// unrelated speech.
//
// usage: wav-compare MICROPHONE.wav RECORDING.wav
// prints: lag_ms=<lag> correlation=<r> snr_db=<median segmental SNR>
// (exit 2 when a file cannot be read)
#include "mediaengine/Resampler.h"
#include "mediaengine/Wav.h"
#include "tests/mediaengine/support/AudioCompare.h"

#include <cstdio>

namespace {

constexpr int kMaxLagMs = 1000;
// A playout buffer may grow or shrink by a few packets during a call.
constexpr int kDelayChangeMs = 60;

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: wav-compare MICROPHONE.wav RECORDING.wav\n", stderr);
        return 2;
    }
    auto reference = mediaengine::ReadWav(argv[1]);
    auto received = mediaengine::ReadWav(argv[2]);
    if (!reference || !received) {
        std::fprintf(stderr, "wav-compare: cannot read %s\n", reference ? argv[2] : argv[1]);
        return 2;
    }
    if (received->rate != reference->rate) {
        std::vector<int16_t> resampled;
        mediaengine::Resampler(received->rate, reference->rate)
            .Process(received->samples, resampled);
        received->samples = std::move(resampled);
    }
    const int rate = reference->rate;
    const int lag =
        mediaengine::test::FindLag(reference->samples, received->samples, rate, kMaxLagMs);
    const double r =
        mediaengine::test::EnvelopeCorrelation(reference->samples, received->samples, rate, lag);
    const double snr = mediaengine::test::MedianSegmentSnr(reference->samples, received->samples,
                                                           rate, lag, kDelayChangeMs);
    std::printf("lag_ms=%d correlation=%.3f snr_db=%.1f\n", lag * 1000 / rate, r, snr);
    return 0;
}
