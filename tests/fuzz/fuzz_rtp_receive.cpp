// The voice engine's receive path on arbitrary datagrams: RTP parsing, the
// jitter buffer, decoding by payload type (G.711, G.729, G.723.1) and
// playout. The first byte of each input picks how many 20 ms frames to
// play out after each datagram; the rest is split into datagrams by
// 2-byte big-endian lengths.
#include "mediaengine/MediaSession.h"
#include "mediaengine/ReceiveSide.h"
#include "mediaengine/Rtcp.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  mediaengine::ReceiveSide receive(8000, mediaengine::MakeDecoderFactory({}));
  const int pulls = data[0] % 4;
  std::vector<int16_t> frame(160);
  int64_t now = 0;
  size_t pos = 1;
  while (pos + 2 <= size) {
    const size_t length = (size_t{data[pos]} << 8 | data[pos + 1]) % 2048;
    pos += 2;
    const size_t take = length < size - pos ? length : size - pos;
    const std::vector<uint8_t> datagram(data + pos, data + pos + take);
    pos += take;
    receive.OnRtp(datagram, now);
    mediaengine::ParseRtcp(datagram);
    for (int i = 0; i < pulls; ++i) {
      receive.Pull(frame);
      now += 20;
    }
  }
  return 0;
}
