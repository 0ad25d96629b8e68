/*
 * Answers device questions by asking the backend afresh on each call, and plays one WAV file at a
 * time. Play ends the previous sound, reads the file into wave_ and opens stream_ on its samples;
 * if either step fails, both members are emptied again.
 */
#include "dialer/DeviceSound.h"

int CLocalWavPlayer::GetDeviceCount() {
    return static_cast<int>(backend_.Devices().size());
}

QString CLocalWavPlayer::GetDeviceName(int index) {
    const auto devices = backend_.Devices();
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size())
        return {};
    return QString::fromStdString(devices[index].name);
}

int CLocalWavPlayer::GetDeviceIndex(const QString& name) {
    const auto devices = backend_.Devices();
    const std::string wanted = name.toStdString();
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == wanted)
            return static_cast<int>(i);
    return -1;
}

void CLocalWavPlayer::StopPlayLoop() {
    // The stream goes first: it was opened on the samples in wave_, which are released only after
    // it.
    stream_.reset();
    wave_.reset();
}

void CLocalWavPlayer::Play(const QString& path, int device, bool loop) {
    StopPlayLoop();
    wave_ = ReadWaveFile(path);
    // A file that does not play stays silent, as the control's would.
    if (!wave_ || !wave_->hasFormat ||
        backend_.OpenOutput(device, wave_->format, wave_->samples, loop, nullptr, stream_) !=
            kAudioOk)
        StopPlayLoop();
}
