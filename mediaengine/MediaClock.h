// The pace of everything the sound card does not pace: the library's own
// devices, and a PortAudio stream that stopped calling back. One thread per
// process, running while anything is paced, wakes on a 20 ms grid only when
// some member's packet is due and then serves every member that is due, so
// channels with the same packet time share their wake-ups. With nothing
// paced the thread is gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace mediaengine {

class MediaClock {
  public:
    // Called on the clock's thread with the number of 20 ms frames to move
    // now (a whole number of the member's packets; more than one when the
    // clock ran late) and how much of the first of them lies before the
    // member joined (zero after the first tick). Returns the frames per
    // packet from now on.
    using Tick = std::function<int(int frames, std::chrono::microseconds beforeJoin)>;

    class Member {
      public:
        virtual ~Member() = default; // leaves: when it returns, the tick is not running
    };

    // The first tick comes when the packet holding the current grid frame
    // ends; it starts before the join.
    static std::unique_ptr<Member> Join(int framesPerPacket, Tick tick);
};

} // namespace mediaengine
