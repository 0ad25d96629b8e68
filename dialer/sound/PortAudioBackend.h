// The audio backend over PortAudio: PortAudio's devices in its order (the
// program's audio model), one PortAudio stream per sound, all through the
// process's PortAudio session (platform/AudioDevices.h). Completions are
// raised in PortAudio's finished callback and handed to the UI thread with
// post; a completion whose stream object has gone by then is dropped.
//
// Formats map onto PortAudio: 16 bits as paInt16, 8 bits as paUInt8.
// Open errors map onto the wave numbers: an unsupported rate, sample
// format or channel count is 8, an unavailable device 32; anything else is
// PortAudio's own error number. The input capability bits are
// Pa_IsFormatSupported asked for each standard format.
#pragma once

#include "dialer/sound/AudioBackend.h"

class CPortAudioBackend final : public IAudioBackend {
  public:
    // post runs a function on the UI thread later (a queued call).
    explicit CPortAudioBackend(std::function<void(std::function<void()>)> post);
    CPortAudioBackend(const CPortAudioBackend&) = delete;
    CPortAudioBackend& operator=(const CPortAudioBackend&) = delete;

    std::vector<platform::AudioDeviceInfo> Devices() override;
    void RefreshDevices() override;
    bool QueryOutputFormat(int device, const PcmFormat& format, bool& supported) override;
    bool HasInput(int device) override;
    bool QueryInputCaps(int device, std::uint32_t& caps) override;
    int OpenOutput(int device, const PcmFormat& format, std::span<const std::uint8_t> samples,
                   bool loop, std::function<void()> done,
                   std::unique_ptr<IAudioStream>& stream) override;
    int OpenInput(int device, const PcmFormat& format, std::function<void()> full,
                  std::unique_ptr<IAudioStream>& stream) override;

  private:
    std::function<void(std::function<void()>)> post_;
};

// Runs f on the thread of the Qt application's event loop, later.
void PostToUiThread(std::function<void()> f);
