// PortAudio, opened with dlopen the first time the program needs a sound
// device. A program that only plays files, or nothing, never maps it nor
// the sound system's libraries behind it (ALSA, JACK, Berkeley DB), which
// are a good part of the pages a start faults in. Code reaches it only
// while it holds the session (PortAudioUse, or PortAudioReady() true),
// which loads it.
#pragma once

#include <portaudio.h>

namespace platform {

struct PortAudioLibrary {
    decltype(&Pa_Initialize) initialize = nullptr;
    decltype(&Pa_Terminate) terminate = nullptr;
    decltype(&Pa_GetErrorText) getErrorText = nullptr;
    decltype(&Pa_GetDeviceCount) getDeviceCount = nullptr;
    decltype(&Pa_GetDeviceInfo) getDeviceInfo = nullptr;
    decltype(&Pa_GetDefaultInputDevice) getDefaultInputDevice = nullptr;
    decltype(&Pa_GetDefaultOutputDevice) getDefaultOutputDevice = nullptr;
    decltype(&Pa_IsFormatSupported) isFormatSupported = nullptr;
    decltype(&Pa_OpenStream) openStream = nullptr;
    decltype(&Pa_StartStream) startStream = nullptr;
    decltype(&Pa_StopStream) stopStream = nullptr;
    decltype(&Pa_AbortStream) abortStream = nullptr;
    decltype(&Pa_CloseStream) closeStream = nullptr;
    decltype(&Pa_IsStreamActive) isStreamActive = nullptr;
    decltype(&Pa_ReadStream) readStream = nullptr;
    decltype(&Pa_GetStreamReadAvailable) getStreamReadAvailable = nullptr;
    decltype(&Pa_SetStreamFinishedCallback) setStreamFinishedCallback = nullptr;
};

// Opens the library on the first call; null when it, or one of the
// functions above, is missing. Any thread. Opening, starting, stopping,
// aborting and closing a stream run under one lock of the process (the
// library's own calls are not thread-safe); a stream's callbacks never make
// them.
const PortAudioLibrary* LoadPortAudio();

// The opened library, for code that holds the session.
inline const PortAudioLibrary& PortAudio() {
    return *LoadPortAudio();
}

} // namespace platform
