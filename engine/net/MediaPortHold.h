// The RTP port our SDP names, and the RTCP port after it, kept bound while
// the voice engine does not hold them itself: before the voice starts (the
// peer may send as soon as it has our SDP), between a stop and a restart,
// and for a while after the call. What arrives there is dropped unread; a
// port nobody holds would answer each datagram with an ICMP port
// unreachable instead.
//
// Worker thread only; the voice engine binds the same ports, so the hold is
// released before the voice starts.
#pragma once

#include "engine/net/UniqueFd.h"

class MediaPortHold {
  public:
    // Holds rtpPort and rtpPort + 1 on every local address, in place of any
    // ports held before. A port that another socket has is left to it.
    void Hold(int rtpPort);
    void Release();

  private:
    UniqueFd rtp_;
    UniqueFd rtcp_;
};
