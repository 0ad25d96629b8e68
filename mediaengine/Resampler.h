// Linear-interpolation resampler for 16-bit mono audio, keeping its phase
// across calls so that a stream can be fed in pieces. Good enough for the
// 8/16 kHz rate changes between codecs and devices; the rates are fixed
// at construction.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mediaengine {

class Resampler {
 public:
  Resampler(int fromRate, int toRate) : from_(fromRate), to_(toRate) {}
  bool passthrough() const { return from_ == to_; }
  // Appends the resampled `in` to `out`.
  void Process(std::span<const int16_t> in, std::vector<int16_t>& out);

 private:
  int from_;
  int to_;
  int16_t last_ = 0;  // the input sample before the current piece
  int64_t phase_ = 0; // position of the next output, in units of 1/to_ input samples, from `last_`
};

} // namespace mediaengine
