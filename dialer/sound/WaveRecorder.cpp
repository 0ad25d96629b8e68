/*
 * Records from an input device into a fixed buffer and plays the result back in the same format.
 * Opening walks through formats for as long as the answer is "not supported"; any other result,
 * good or bad, ends the search. The stream writes straight into the buffer, and StopRecording
 * takes the byte count from it before closing it, so playback has to come after that call.
 */
#include "dialer/sound/WaveRecorder.h"

#include <cstdio>

namespace {

// The rows are tried in table order and the first that opens wins, so mono is preferred to stereo.
struct FormatRow {
    PcmFormat format;
    std::uint32_t cap;
};

// Tried after a first "not supported", each only with its capability.
constexpr FormatRow kCapabilityRows[] = {
    {{1, 11025, 8}, WAVE_FORMAT_1M08}, {{1, 11025, 16}, WAVE_FORMAT_1M16},
    {{1, 22050, 8}, WAVE_FORMAT_2M08}, {{1, 22050, 16}, WAVE_FORMAT_2M16},
    {{1, 44100, 8}, WAVE_FORMAT_4M08}, {{1, 44100, 16}, WAVE_FORMAT_4M16},
    {{2, 11025, 8}, WAVE_FORMAT_1S08}, {{2, 11025, 16}, WAVE_FORMAT_1S16},
    {{2, 22050, 8}, WAVE_FORMAT_2S08}, {{2, 22050, 16}, WAVE_FORMAT_2S16},
    {{2, 44100, 8}, WAVE_FORMAT_4S08}, {{2, 44100, 16}, WAVE_FORMAT_4S16},
};

// Tried last, without a capability test.
constexpr PcmFormat kLastTries[] = {{1, 8000, 16}, {2, 8000, 16}, {1, 8000, 8}, {2, 8000, 8}};

std::string ErrorText(const char* pattern, int code) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, code);
    return text;
}

} // namespace

CWaveRecorder::CWaveRecorder(IAudioBackend& backend,
                             std::function<void(const std::string&)> showBox, int device)
    : backend_(backend), showBox_(std::move(showBox)), device_(device) {}

void CWaveRecorder::SetCallbacks(std::function<void()> onData, std::function<void()> onPlayDone) {
    onData_ = std::move(onData);
    onPlayDone_ = std::move(onPlayDone);
}

// format_ keeps the last format tried, which after a success is the one the recording is in;
// PlayRecording relies on that.
int CWaveRecorder::TryOpen(const PcmFormat& format) {
    format_ = format;
    input_.reset();
    const int result = backend_.OpenInput(
        device_, format,
        [this] {
            if (onData_)
                onData_();
        },
        input_);
    if (result != kAudioOk)
        input_.reset();
    return result;
}

bool CWaveRecorder::OpenInput() {
    // The capabilities are asked only when the first format is refused:
    // asking tries every format, which costs the sound server a second.
    if (!backend_.HasInput(device_))
        return false;
    int result = TryOpen({1, 8000, 16});
    std::uint32_t caps = 0;
    // If the capabilities cannot be read, caps stays 0, the table below is skipped row by row and
    // the search goes on with the last tries.
    if (result == kAudioNotSupported && !backend_.QueryInputCaps(device_, caps))
        caps = 0;
    for (const FormatRow& row : kCapabilityRows) {
        // Also ends the loop at once when the first format opened, or failed for another reason
        // such as a device in use.
        if (result != kAudioNotSupported)
            break;
        if (caps & row.cap)
            result = TryOpen(row.format);
    }
    for (const PcmFormat& format : kLastTries) {
        if (result != kAudioNotSupported)
            break;
        result = TryOpen(format);
    }
    if (result == kAudioOk)
        return true;
    showBox_(result == kAudioDeviceInUse ? ErrorText("Error waveInOpen %d dev in use", result)
                                         : ErrorText("Error waveInOpen %d", result));
    return false;
}

int CWaveRecorder::StartRecording(int device) {
    device_ = device;
    if (!OpenInput())
        return 0;
    // Clears the previous recording, so that parts the stream does not fill are zero.
    buffer_.fill(0);
    recordedBytes_ = 0;
    if (int rc = input_->PrepareBuffer(buffer_); rc != kAudioOk)
        showBox_(ErrorText("Error waveInPrepareHeader %d", rc));
    if (int rc = input_->AddBuffer(); rc != kAudioOk)
        showBox_(ErrorText("Error waveInAddBuffer %d", rc));
    if (int rc = input_->Start(); rc != kAudioOk)
        showBox_(ErrorText("Error waveInStart %d", rc));
    recording_ = true;
    return 1;
}

void CWaveRecorder::StopRecording() {
    if (input_) {
        // The count has to be read before the stream is destroyed on the next line. A recording
        // stopped early thus plays only the bytes that arrived.
        recordedBytes_ = std::min(input_->BytesDone(), buffer_.size());
        input_.reset();
    }
    recording_ = false;
}

// A device that can also play is used itself; an input-only device is swapped for an output device
// found by the same name. An index outside the list is passed on unchanged, and opening it then
// reports the error.
int CWaveRecorder::PlaybackDevice() const {
    const std::vector<platform::AudioDeviceInfo> devices = backend_.Devices();
    if (device_ < 0 || static_cast<std::size_t>(device_) >= devices.size())
        return device_;
    if (devices[device_].outputChannels > 0)
        return device_;
    return platform::FindAudioDevice(devices, devices[device_].name, false);
}

void CWaveRecorder::PlayRecording() {
    output_.reset();
    // The output stream reads the recorder's own buffer, so a new recording must not begin while
    // it plays.
    const int result = backend_.OpenOutput(
        PlaybackDevice(), format_, Recorded(), false,
        [this] {
            if (onPlayDone_)
                onPlayDone_();
        },
        output_);
    if (result != kAudioOk)
        output_.reset();
    playing_ = true;
}

// Destroying the stream also voids a completion still in the queue, so onPlayDone_ is not called
// for a playback stopped here.
void CWaveRecorder::StopPlayback() {
    output_.reset();
    playing_ = false;
}
