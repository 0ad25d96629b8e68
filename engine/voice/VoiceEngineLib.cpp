#include "engine/voice/VoiceEngineLib.h"

namespace engine {
namespace {

class LibMediaEngine final : public IVoiceEngineLib {
  public:
    int Init() override { return TS_Init(); }
    int SetLogLevel(int level) override { return TS_SetLogLevel(level); }
    int Exit() override { return TS_Exit(); }
    int PrepareCodec(const char* name) override { return TS_PrepareCodec(name); }
    int GetRealDuplexParams(TSDuplexParams* p) override { return TSVoice_GetRealDuplexParams(p); }
    int SetRealDuplexParams(const TSDuplexParams* p) override {
        return TSVoice_SetRealDuplexParams(p);
    }
    int SetInputDevice(const char* name) override { return TSVoice_SetInputDevice(name); }
    int SetOutputDevice(const char* name) override { return TSVoice_SetOutputDevice(name); }
    int CreateChannel(int* channelId) override { return TSVoice_CreateChannel(channelId); }
    int DeleteChannel(int channelId) override { return TSVoice_DeleteChannel(channelId); }
    int RegisterCodec(int channelId, const TSCodecTable* table, void* context) override {
        return TSVoice_RegisterCodec(channelId, table, context);
    }
    int GetCodecsCount(int* count) override { return TSVoice_GetCodecsCount(count); }
    int GetCodecParams(int index, TSCodecFormat* d) override {
        return TSVoice_GetCodecParams(index, d);
    }
    int SetEncoderParams(int channelId, const TSCodecFormat* p) override {
        return TSVoice_SetEncoderParams(channelId, p);
    }
    int GetArsParams(int channelId, TSArsParams* p) override {
        return TSVoice_GetArsParams(channelId, p);
    }
    int SetArsParams(int channelId, const TSArsParams* p) override {
        return TSVoice_SetArsParams(channelId, p);
    }
    int StartChannel(int channelId, const TSVoiceTransportBlock* t) override {
        return TSVoice_StartChannel(channelId, t);
    }
    int StopChannel(int channelId) override { return TSVoice_StopChannel(channelId); }
    int SetDecodeSettings(int channelId, const TSDecodeSettings* s) override {
        return TSVoice_SetDecodeSettings(channelId, s);
    }
    int PushDTMFEvent(int channelId, char event, int durationMs, int payloadType) override {
        return TSVoice_PushTelephoneEvent(channelId, event, durationMs, payloadType);
    }
    int SetSpeakerGain(int gain) override { return TSVoice_SetSpeakerGain(gain); }
    int SetMicGain(int gain) override { return TSVoice_SetMicGain(gain); }
    int SetMicMute(int mute) override { return TSVoice_SetMicMute(mute); }
};

} // namespace

IVoiceEngineLib& DefaultVoiceEngineLib() {
    static LibMediaEngine lib;
    return lib;
}

} // namespace engine
