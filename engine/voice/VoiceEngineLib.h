// The phone engine's view of the voice-engine library (libMediaEngine.so):
// one method per TS_/TSVoice_ operation the engine calls, with the library's
// records and results (mediaengine/MediaEngine.h). The voice session calls the
// library only through this interface, so that tests can put a recording
// fake in its place; DefaultVoiceEngineLib() forwards to the real library.
//
// Contract: the same as the library's own (any thread; pointers read during
// the call only unless the library header says otherwise; 0 = success).
#pragma once

#include "mediaengine/MediaEngine.h"

namespace engine {

class IVoiceEngineLib {
  public:
    virtual ~IVoiceEngineLib() = default;

    virtual int Init() = 0;
    virtual int SetLogLevel(int level) = 0;
    virtual int Exit() = 0;
    virtual int GetRealDuplexParams(TSDuplexParams* params) = 0;
    virtual int SetRealDuplexParams(const TSDuplexParams* params) = 0;
    virtual int SetInputDevice(const char* name) = 0;
    virtual int SetOutputDevice(const char* name) = 0;
    virtual int CreateChannel(int* channelId) = 0;
    virtual int DeleteChannel(int channelId) = 0;
    virtual int RegisterCodec(int channelId, const TSCodecTable* table, void* context) = 0;
    virtual int GetCodecsCount(int* count) = 0;
    virtual int GetCodecParams(int index, TSCodecFormat* descriptor) = 0;
    virtual int SetEncoderParams(int channelId, const TSCodecFormat* params) = 0;
    virtual int GetArsParams(int channelId, TSArsParams* params) = 0;
    virtual int SetArsParams(int channelId, const TSArsParams* params) = 0;
    virtual int StartChannel(int channelId, const TSVoiceTransportBlock* transport) = 0;
    virtual int StopChannel(int channelId) = 0;
    virtual int SetDecodeSettings(int channelId, const TSDecodeSettings* settings) = 0;
    // A telephone event sent with the payload type the peer gave it.
    virtual int PushDTMFEvent(int channelId, char event, int durationMs, int payloadType) = 0;
    virtual int SetSpeakerGain(int gain) = 0;
    virtual int SetMicGain(int gain) = 0;
    virtual int SetMicMute(int mute) = 0;
    // Not part of a call's sequence; fakes need not record it.
    virtual int PrepareCodec(const char* /*name*/) { return TS_OK; }
};

// The real library. Lives for the whole process.
IVoiceEngineLib& DefaultVoiceEngineLib();

} // namespace engine
