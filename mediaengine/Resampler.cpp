#include "mediaengine/Resampler.h"

namespace mediaengine {

void Resampler::Process(std::span<const int16_t> in, std::vector<int16_t>& out) {
  if (passthrough()) {
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  // Output k lies at input position phase_/to_ counted from last_ (index -1).
  const int64_t n = static_cast<int64_t>(in.size());
  while (true) {
    const int64_t whole = phase_ / to_;  // 0 = last_, 1 = in[0], ...
    if (whole >= n) {
      break;
    }
    const int64_t frac = phase_ % to_;
    const int a = whole == 0 ? last_ : in[static_cast<size_t>(whole - 1)];
    const int b = in[static_cast<size_t>(whole)];
    out.push_back(static_cast<int16_t>(a + (b - a) * frac / to_));
    phase_ += from_;
  }
  if (n > 0) {
    last_ = in.back();
    phase_ -= n * to_;
  }
}

} // namespace mediaengine
