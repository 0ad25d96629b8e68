// CWavePlayer: the control's one playback of a WAV file, once or looped,
// on an output device (the window-less player dialog of the original).
//
// closed --Play/PlayLoop with a readable file--> playing --Stop--> closed.
// The file stays open from the start of a playback until the next Stop,
// also when the sound has ended or the device could not be opened (then
// nothing plays). A start while a playback runs stops it first; the
// destructor stops too, so the output never outlives the sound it plays.
// Owner's thread only; the sound is rendered on the output's thread from
// data that does not change until Stop has closed the output.
#pragma once

#include "webcontrol/AudioOutput.h"
#include "webcontrol/WavFile.h"

#include <atomic>
#include <memory>
#include <string>

class CWavePlayer {
  public:
    CWavePlayer() = default;
    ~CWavePlayer() { Stop(); }
    CWavePlayer(const CWavePlayer&) = delete;
    CWavePlayer& operator=(const CWavePlayer&) = delete;

    // Plays `path` on the own device `deviceName` when it is one, else on
    // PortAudio device `deviceIndex` (-1: the default output). False when
    // nothing plays.
    bool Play(const std::string& path, const std::string& deviceName, int deviceIndex, bool loop);
    // Ends the playback, a loop included, and closes the file and device.
    // Without a playback it does nothing.
    void Stop();

    bool IsFileOpen() const { return fd_ >= 0; }
    bool IsPlaying() const { return output_ != nullptr; }

  private:
    std::size_t Render(std::uint8_t* out, std::size_t frames);

    int fd_ = -1;
    WaveSound sound_;
    bool loop_ = false;
    std::atomic<std::size_t> position_{0}; // bytes of sound_.data already played
    std::unique_ptr<AudioOutput> output_;
};
