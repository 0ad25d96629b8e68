/*
 * Default loss concealment for decoders: RememberOutput keeps the tail of the last decoded audio,
 * and Conceal replays it in a loop with falling gain until the next non-empty RememberOutput
 * restarts the fade.
 */
#include "mediaengine/Codec.h"

#include <algorithm>

namespace mediaengine {

namespace {
constexpr size_t kHistory = 160; // 20 ms at 8 kHz, 10 ms at 16 kHz
constexpr size_t kFadeSamples = 480;
} // namespace

void Decoder::RememberOutput(std::span<const int16_t> samples) {
  if (samples.empty()) {
    return;
  }
  const size_t keep = std::min(kHistory, samples.size());
  history_.assign(samples.end() - static_cast<std::ptrdiff_t>(keep), samples.end());
  concealedSoFar_ = 0;
  historyPos_ = 0;
}

void Decoder::Conceal(size_t count, std::vector<int16_t>& out) {
  for (size_t i = 0; i < count; ++i) {
    int16_t sample = 0;
    if (!history_.empty() && concealedSoFar_ < kFadeSamples) {
      // Linear fade: after 240 concealed samples the gain is 240/480, so a stored 1000 comes out
      // as 500; from 480 on the output is zeros.
      const int gain = static_cast<int>(kFadeSamples - concealedSoFar_);
      sample = static_cast<int16_t>(history_[historyPos_] * gain / static_cast<int>(kFadeSamples));
      historyPos_ = (historyPos_ + 1) % history_.size();
      ++concealedSoFar_;
    }
    out.push_back(sample);
  }
}

} // namespace mediaengine
