// Measures for "the received audio matches the sent audio": alignment by
// envelope cross-correlation, segmental SNR for waveform codecs, envelope
// correlation for vocoders. Test helper.
#pragma once

#include <cstdint>
#include <vector>

namespace mediaengine::test {

// 10 ms RMS envelope.
std::vector<double> Envelope(const std::vector<int16_t>& samples, int rate);

// Lag (in samples) of `received` behind `reference` that best lines up
// their envelopes, searched over 0 .. maxLagMs.
int FindLag(const std::vector<int16_t>& reference, const std::vector<int16_t>& received, int rate, int maxLagMs);

// Median over the 20 ms segments of the reference that carry sound of the
// best SNR (dB) of each segment within +-searchMs of the lag of the segment
// before (starting at `lag`), so that a playout delay that changes on the
// way is followed.
double MedianSegmentSnr(const std::vector<int16_t>& reference, const std::vector<int16_t>& received, int rate,
                        int lag, int searchMs);

// Pearson correlation of the 10 ms envelopes, received shifted by `lag`.
double EnvelopeCorrelation(const std::vector<int16_t>& reference, const std::vector<int16_t>& received, int rate,
                           int lag);

} // namespace mediaengine::test
