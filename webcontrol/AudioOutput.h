// Where the player's sound goes: a PortAudio output stream, or one of the
// program's own devices for machines without sound hardware ("null:"
// plays nothing; "file:<mic.wav>|<speaker.wav>" writes what would be
// played into <speaker.wav>, in the sound's own format). The own devices
// run on a clock of their own at the sound's rate, like a sound card.
//
// The render function runs on the output's thread: it fills `frames`
// frames and returns how many it filled; fewer than asked ends the
// sound (the output then stays open, silent, until it is closed).
// Destroying an output stops its thread first, so the render function
// is not called afterwards.
#pragma once

#include "webcontrol/WavFile.h"

#include <functional>
#include <memory>
#include <string>

using RenderFn = std::function<std::size_t(std::uint8_t* out, std::size_t frames)>;

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
};

// An output index that names no device: nothing opens, and PortAudio is
// not touched (any index below -1 counts as this).
inline constexpr int kNoAudioDevice = -2;

// True for "null:" and "file:..." names.
bool IsOwnAudioDeviceName(const std::string& name);

// Opens and starts the output: the own device `name` when it is one, else
// PortAudio device `index` (-1: the default output, kNoAudioDevice: none)
// through the process's PortAudio session (platform/AudioDevices.h). Null
// with `error` set when it cannot be opened.
std::unique_ptr<AudioOutput> OpenAudioOutput(const std::string& name, int index,
                                             const WaveFormat& format, RenderFn render,
                                             std::string& error);
