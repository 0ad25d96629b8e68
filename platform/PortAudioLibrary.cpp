#include "platform/PortAudioLibrary.h"

#include "platform/DynamicSymbol.h"
#include "platform/SoundLibraryMessages.h"

namespace platform {

const PortAudioLibrary* LoadPortAudio() {
    static const PortAudioLibrary* const library = []() -> const PortAudioLibrary* {
        // Kept open for the process's life, like the session it serves.
        void* handle = dlopen("libportaudio.so.2", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return nullptr;
        }
        SilenceSoundLibraryMessages();
        static PortAudioLibrary l;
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
        return ok ? &l : nullptr;
    }();
    return library;
}

} // namespace platform
