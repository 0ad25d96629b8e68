#include "platform/PortAudioLibrary.h"

#include "platform/DynamicSymbol.h"
#include "platform/SoundLibraryMessages.h"

#include <mutex>

namespace platform {

namespace {

// PortAudio's stream calls are not thread-safe, and the sound window, the
// web control and the voice engine open and close streams from their own
// threads: the library's table hands out these, which make each call under
// one lock of the process (this library is one shared object).
std::mutex& StreamCallLock() {
    static std::mutex lock;
    return lock;
}

PortAudioLibrary& Unlocked() {
    static PortAudioLibrary library;
    return library;
}

PaError LockedOpen(PaStream** stream, const PaStreamParameters* input,
                   const PaStreamParameters* output, double rate, unsigned long frames,
                   PaStreamFlags flags, PaStreamCallback* callback, void* context) {
    std::lock_guard lock(StreamCallLock());
    return Unlocked().openStream(stream, input, output, rate, frames, flags, callback, context);
}

template <auto Call> PaError Locked(PaStream* stream) {
    std::lock_guard lock(StreamCallLock());
    return (Unlocked().*Call)(stream);
}

} // namespace

const PortAudioLibrary* LoadPortAudio() {
    static const PortAudioLibrary* const library = []() -> const PortAudioLibrary* {
        // Kept open for the process's life, like the session it serves.
        void* handle = dlopen("libportaudio.so.2", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return nullptr;
        }
        SilenceSoundLibraryMessages();
        PortAudioLibrary& l = Unlocked();
        const bool ok =
            BindSymbol(handle, "Pa_Initialize", l.initialize) &&
            BindSymbol(handle, "Pa_Terminate", l.terminate) &&
            BindSymbol(handle, "Pa_GetErrorText", l.getErrorText) &&
            BindSymbol(handle, "Pa_GetDeviceCount", l.getDeviceCount) &&
            BindSymbol(handle, "Pa_GetDeviceInfo", l.getDeviceInfo) &&
            BindSymbol(handle, "Pa_GetDefaultInputDevice", l.getDefaultInputDevice) &&
            BindSymbol(handle, "Pa_GetDefaultOutputDevice", l.getDefaultOutputDevice) &&
            BindSymbol(handle, "Pa_IsFormatSupported", l.isFormatSupported) &&
            BindSymbol(handle, "Pa_OpenStream", l.openStream) &&
            BindSymbol(handle, "Pa_StartStream", l.startStream) &&
            BindSymbol(handle, "Pa_StopStream", l.stopStream) &&
            BindSymbol(handle, "Pa_AbortStream", l.abortStream) &&
            BindSymbol(handle, "Pa_CloseStream", l.closeStream) &&
            BindSymbol(handle, "Pa_IsStreamActive", l.isStreamActive) &&
            BindSymbol(handle, "Pa_ReadStream", l.readStream) &&
            BindSymbol(handle, "Pa_GetStreamReadAvailable", l.getStreamReadAvailable) &&
            BindSymbol(handle, "Pa_SetStreamFinishedCallback", l.setStreamFinishedCallback);
        if (!ok) {
            return nullptr;
        }
        static PortAudioLibrary locked = l;
        locked.openStream = &LockedOpen;
        locked.startStream = &Locked<&PortAudioLibrary::startStream>;
        locked.stopStream = &Locked<&PortAudioLibrary::stopStream>;
        locked.abortStream = &Locked<&PortAudioLibrary::abortStream>;
        locked.closeStream = &Locked<&PortAudioLibrary::closeStream>;
        return &locked;
    }();
    return library;
}

} // namespace platform
