// CWaveRecorder: the settings dialog's recording test. Records one
// 50000-byte buffer from an input device of the audio model, in the first
// format the device accepts, then plays the recording back in the same
// format on the output side of the same device (or, for an input-only
// device, on the output device of the same name).
//
// The owner drives every step (StartRecording, StopRecording when the
// buffer is full, PlayRecording, StopPlayback when playback is done) and
// hears of the buffer being full and of the playback's end through the
// two callbacks, on the UI thread. Errors are shown as plain message boxes
// with the texts of the wave functions ("Error waveInOpen %d", ...).
//
// UI thread only. One object serves every test of one dialog opening.
#pragma once

#include "dialer/sound/AudioBackend.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

inline constexpr std::size_t RECORD_BUFFER_BYTES = 50000;

// The recorder as the audio tests drive it.
class IWaveRecorder {
  public:
    virtual ~IWaveRecorder() = default;
    virtual int StartRecording(int device) = 0;
    virtual void StopRecording() = 0;
    virtual void PlayRecording() = 0;
    virtual void StopPlayback() = 0;
    virtual bool Recording() const = 0;
    virtual bool Playing() const = 0;
};

class CWaveRecorder final : public IWaveRecorder {
  public:
    // showBox shows a plain error box with the given text.
    CWaveRecorder(IAudioBackend& backend, std::function<void(const std::string&)> showBox,
                  int device);
    // The buffer is full (recording) / the playback ended.
    void SetCallbacks(std::function<void()> onData, std::function<void()> onPlayDone);

    // 1 when the input opened (the buffer is then queued and started; a
    // failure of those steps is shown and recording still counts as on).
    int StartRecording(int device) override;
    void StopRecording() override;
    void PlayRecording() override;
    void StopPlayback() override;
    bool Recording() const override { return recording_; }
    bool Playing() const override { return playing_; }

    const PcmFormat& Format() const { return format_; }
    std::span<const std::uint8_t> Recorded() const { return {buffer_.data(), recordedBytes_}; }

  private:
    bool OpenInput();
    int TryOpen(const PcmFormat& format);
    int PlaybackDevice() const;

    IAudioBackend& backend_;
    std::function<void(const std::string&)> showBox_;
    std::function<void()> onData_, onPlayDone_;
    bool recording_ = false;
    bool playing_ = false;
    PcmFormat format_;
    std::unique_ptr<IAudioStream> input_, output_;
    std::array<std::uint8_t, RECORD_BUFFER_BYTES> buffer_{};
    std::size_t recordedBytes_ = 0;
    int device_;
};
