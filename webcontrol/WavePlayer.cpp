/*
 * Loads a whole WAV file into memory and hands it out in frames to an output that calls back for
 * more. Play fills sound_, loop_ and position_ before it opens the output, as Render may run from
 * then on; Stop closes the output before it clears the data.
 */
#include "webcontrol/WavePlayer.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

bool CWavePlayer::Play(const std::string& path, const std::string& deviceName, int deviceIndex,
                       bool loop) {
    Stop();
    std::string error;
    fd_ = OpenWaveFileDescriptor(path, error);
    if (fd_ < 0) {
        return false;
    }
    std::optional<WaveSound> sound = ReadWaveFile(fd_, error);
    // An empty sound must not get through: with loop_ set, Render would circle for ever over zero
    // bytes.
    if (!sound || sound->data.empty()) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    sound_ = std::move(*sound);
    loop_ = loop;
    position_ = 0;
    output_ = OpenAudioOutput(
        deviceName, deviceIndex, sound_.format,
        [this](std::uint8_t* out, std::size_t frames) { return Render(out, frames); }, error);
    return output_ != nullptr;
}

void CWavePlayer::Stop() {
    output_.reset(); // joins or aborts the render thread
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    sound_.data = {};
}

std::size_t CWavePlayer::Render(std::uint8_t* out, std::size_t frames) {
    const std::size_t frameBytes = sound_.format.FrameBytes();
    const std::vector<std::uint8_t>& data = sound_.data;
    std::size_t position = position_.load(std::memory_order_relaxed);
    std::size_t filled = 0;
    while (filled < frames) {
        if (position == data.size()) {
            if (!loop_) {
                break;
            }
            position = 0;
        }
        // A looped request may take several rounds: 100 frames, with 30 left of a 50-frame sound,
        // are copied as 30, 50 and 20.
        const std::size_t take = std::min((frames - filled) * frameBytes, data.size() - position);
        std::memcpy(out + filled * frameBytes, data.data() + position, take);
        position += take;
        filled += take / frameBytes;
    }
    position_.store(position, std::memory_order_relaxed);
    return filled;
}
