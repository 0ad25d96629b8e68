// A call between two channels of this process over loopback UDP: each
// plays the same speech file as its microphone and records its speaker
// into a file, with XOR payload hooks on both ends.
#pragma once

#include "tests/mediaengine/support/TestSupport.h"

#include <string>

namespace mediaengine::test {

struct LoopbackSide {
  int channel = 0;
  uint16_t port = 0;
  std::string speaker;
  HookCounters hooks;
};

// Runs the call in `codec` (RTP clock `rate`) until each side has received
// the other's whole speech (`speechSamples`) and 1.5 s more, counted in the
// media time of the packets that came in, and an RTCP report; then stops
// both channels. A side's recording then holds all the other side sent,
// however the machine kept up. Fails the test when that does not happen
// within a minute.
void RunLoopbackCall(const char* codec, int rate, const std::string& speech, size_t speechSamples,
                     LoopbackSide& a, LoopbackSide& b);

} // namespace mediaengine::test
