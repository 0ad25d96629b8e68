// Placeholder entry points until the engine lands: every call fails.
#include "mediaengine/MediaEngine.h"

extern "C" {
int TS_Init(void) { return TS_ERR_INTERNAL; }
int TS_SetLogLevel(int) { return TS_ERR_NOT_INITIALISED; }
int TS_Exit(void) { return TS_OK; }
int TSVoice_GetRealDuplexParams(TSDuplexParams*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_SetRealDuplexParams(const TSDuplexParams*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_SetInputDevice(const char*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_SetOutputDevice(const char*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_GetCodecsCount(int*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_GetCodecParams(int, TSCodecFormat*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_RegisterCodec(int, const TSCodecTable*, void*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_CreateChannel(int*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_DeleteChannel(int) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_SetEncoderParams(int, const TSCodecFormat*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_GetArsParams(int, TSArsParams*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_SetArsParams(int, const TSArsParams*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_StartChannel(int, const TSVoiceTransportBlock*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_StopChannel(int) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_SetDecodeSettings(int, const TSDecodeSettings*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_PushDTMFEvent(int, char, int) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_SetSpeakerGain(int) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_GetSpeakerGain(int*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_SetMicGain(int) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_GetMicGain(int*) { return TS_ERR_NOT_INITIALISED; }
int TSVoice_SetMicMute(int) { return TS_ERR_NOT_INITIALISED; }
}
