// The exported C API: every entry takes the engine's one lock, runs inside
// a catch-all so that no exception leaves the library, and maps onto the
// channels.
#include "mediaengine/MediaEngine.h"

#include "mediaengine/AudioDevice.h"
#include "mediaengine/BuiltinCodecs.h"
#include "mediaengine/Channel.h"
#include "mediaengine/Log.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace mediaengine {

namespace {

struct EngineState {
    std::mutex lock; // the engine's one lock
    bool initialised = false;
    std::map<int, std::unique_ptr<Channel>> channels;
    int nextChannelId = 1;
    DeviceSelection devices;
    TSDuplexParams duplex = TS_DUPLEX_DEFAULTS;
    AudioLevels levels;
};

EngineState& State() {
    static EngineState* state = new EngineState; // lives to the end of the process
    return *state;
}

// Names handed out by TSVoice_GetCodecParams stay valid for the process.
const char* Intern(const std::string& name) {
    static std::set<std::string>* names = new std::set<std::string>;
    return names->insert(name).first->c_str();
}

template <typename F> int Locked(F&& body) {
    try {
        EngineState& s = State();
        std::lock_guard guard(s.lock);
        return body(s);
    } catch (...) {
        return TS_ERR_INTERNAL;
    }
}

template <typename F> int WithChannel(int id, F&& body) {
    return Locked([&](EngineState& s) {
        if (!s.initialised) {
            return TS_ERR_NOT_INITIALISED;
        }
        auto it = s.channels.find(id);
        if (it == s.channels.end()) {
            return TS_ERR_NO_CHANNEL;
        }
        return body(s, *it->second);
    });
}

// The codec list: built-ins, then the plug-ins of the live channels by name.
std::vector<CodecSpec> CodecList(const EngineState& s) {
    std::vector<CodecSpec> list = BuiltinCodecs();
    for (const auto& [id, channel] : s.channels) {
        for (const auto& p : channel->plugins()) {
            const bool known = std::any_of(list.begin(), list.end(), [&](const CodecSpec& c) {
                return c.name == p->spec().name;
            });
            if (!known) {
                list.push_back(p->spec());
            }
        }
    }
    return list;
}

std::string DeviceName(const char* name) {
    const char* forced = std::getenv("HB_AUDIO_DEVICE");
    if (forced != nullptr && forced[0] != '\0') {
        return forced;
    }
    return name != nullptr ? name : "";
}

int ClampGain(int gain) {
    return std::clamp(gain, 0, TS_GAIN_UNITY);
}

} // namespace

} // namespace mediaengine

using namespace mediaengine;

extern "C" {

int TS_Init(void) {
    return Locked([](EngineState& s) {
        s.initialised = true;
        return TS_OK;
    });
}

int TS_SetLogLevel(int level) {
    if (level < 0 || level > 2) {
        return TS_ERR_BAD_ARGUMENT;
    }
    SetLogLevel(static_cast<LogLevel>(level));
    return TS_OK;
}

int TS_Exit(void) {
    return Locked([](EngineState& s) {
        s.channels.clear(); // stops each channel and releases its plug-ins
        s.initialised = false;
        return TS_OK;
    });
}

int TS_PrepareCodec(const char* name) {
    return name != nullptr && PrepareBuiltinCodec(name) ? TS_OK : TS_ERR_NO_CODEC;
}

int TSVoice_GetRealDuplexParams(TSDuplexParams* params) {
    if (params == nullptr) {
        return TS_ERR_BAD_ARGUMENT;
    }
    return Locked([&](EngineState& s) {
        *params = s.duplex;
        return TS_OK;
    });
}

int TSVoice_SetRealDuplexParams(const TSDuplexParams* params) {
    if (params == nullptr) {
        return TS_ERR_BAD_ARGUMENT;
    }
    return Locked([&](EngineState& s) {
        s.duplex = *params;
        return TS_OK;
    });
}

int TSVoice_SetInputDevice(const char* name) {
    return Locked([&](EngineState& s) {
        if (!s.initialised) {
            return TS_ERR_NOT_INITIALISED;
        }
        const std::string device = DeviceName(name);
        if (!AudioDeviceExists(device, true)) {
            Log(LogLevel::Error, "no capture device \"%s\"", device.c_str());
            return TS_ERR_DEVICE;
        }
        s.devices.input = device;
        return TS_OK;
    });
}

int TSVoice_SetOutputDevice(const char* name) {
    return Locked([&](EngineState& s) {
        if (!s.initialised) {
            return TS_ERR_NOT_INITIALISED;
        }
        const std::string device = DeviceName(name);
        if (!AudioDeviceExists(device, false)) {
            Log(LogLevel::Error, "no playback device \"%s\"", device.c_str());
            return TS_ERR_DEVICE;
        }
        s.devices.output = device;
        return TS_OK;
    });
}

int TSVoice_GetCodecsCount(int* count) {
    if (count == nullptr) {
        return TS_ERR_BAD_ARGUMENT;
    }
    return Locked([&](EngineState& s) {
        if (!s.initialised) {
            return TS_ERR_NOT_INITIALISED;
        }
        *count = static_cast<int>(CodecList(s).size());
        return TS_OK;
    });
}

int TSVoice_GetCodecParams(int index, TSCodecFormat* d) {
    if (d == nullptr) {
        return TS_ERR_BAD_ARGUMENT;
    }
    return Locked([&](EngineState& s) {
        if (!s.initialised) {
            return TS_ERR_NOT_INITIALISED;
        }
        const std::vector<CodecSpec> list = CodecList(s);
        if (index < 0 || static_cast<size_t>(index) >= list.size()) {
            return TS_ERR_NO_CODEC;
        }
        const CodecSpec& c = list[static_cast<size_t>(index)];
        const uint32_t m = d->mask;
        if (m & TS_FORMAT_NAME)
            d->name = Intern(c.name);
        if (m & TS_FORMAT_PAYLOAD_TYPE)
            d->payloadType = c.payloadType;
        if (m & TS_FORMAT_RATE)
            d->rateCode = c.clockRate == 16000 ? TS_RATE_16K : TS_RATE_8K;
        if (m & TS_FORMAT_PACKET_SIZE)
            d->packetSamples = TS_PACKET_SAMPLES_60MS;
        if (m & TS_FORMAT_VAD)
            d->vad = 0;
        if (m & TS_FORMAT_BIT_RATE)
            d->bitRate = c.bitRate;
        if (m & TS_FORMAT_FRAME)
            d->frameSamples = c.frameSamples;
        if (m & TS_FORMAT_CLOCK)
            d->clockRate = c.clockRate;
        if (m & TS_FORMAT_OPTIONS) {
            d->option36 = 0;
            d->option40 = 0;
        }
        return TS_OK;
    });
}

int TSVoice_RegisterCodec(int channelId, const TSCodecTable* table, void* context) {
    return WithChannel(channelId, [&](EngineState&, Channel& channel) {
        std::shared_ptr<PluginCodec> codec = PluginCodec::Create(table, context);
        if (!codec) {
            return TS_ERR_BAD_ARGUMENT;
        }
        const int result = channel.RegisterCodec(codec);
        if (result != TS_OK) {
            codec->Disown(); // refused: the caller keeps its context
        }
        return result;
    });
}

int TSVoice_CreateChannel(int* channelId) {
    if (channelId == nullptr) {
        return TS_ERR_BAD_ARGUMENT;
    }
    return Locked([&](EngineState& s) {
        if (!s.initialised) {
            return TS_ERR_NOT_INITIALISED;
        }
        PrepareAudioDevices(s.devices.input, s.devices.output);
        const int id = s.nextChannelId++;
        s.channels.emplace(id, std::make_unique<Channel>(id, s.levels));
        *channelId = id;
        return TS_OK;
    });
}

int TSVoice_DeleteChannel(int channelId) {
    return WithChannel(channelId, [&](EngineState& s, Channel&) {
        s.channels.erase(channelId);
        return TS_OK;
    });
}

int TSVoice_SetEncoderParams(int channelId, const TSCodecFormat* params) {
    if (params == nullptr) {
        return TS_ERR_BAD_ARGUMENT;
    }
    return WithChannel(channelId,
                       [&](EngineState&, Channel& c) { return c.SetEncoderParams(*params); });
}

int TSVoice_GetArsParams(int channelId, TSArsParams* params) {
    if (params == nullptr) {
        return TS_ERR_BAD_ARGUMENT;
    }
    return WithChannel(channelId, [&](EngineState&, Channel& c) {
        c.GetArs(*params);
        return TS_OK;
    });
}

int TSVoice_SetArsParams(int channelId, const TSArsParams* params) {
    if (params == nullptr) {
        return TS_ERR_BAD_ARGUMENT;
    }
    return WithChannel(channelId, [&](EngineState&, Channel& c) {
        c.SetArs(*params);
        return TS_OK;
    });
}

int TSVoice_StartChannel(int channelId, const TSVoiceTransportBlock* transport) {
    if (transport == nullptr) {
        return TS_ERR_BAD_ARGUMENT;
    }
    return WithChannel(channelId,
                       [&](EngineState& s, Channel& c) { return c.Start(*transport, s.devices); });
}

int TSVoice_StopChannel(int channelId) {
    return WithChannel(channelId, [&](EngineState&, Channel& c) {
        c.Stop();
        return TS_OK;
    });
}

int TSVoice_SetDecodeSettings(int channelId, const TSDecodeSettings* settings) {
    if (settings == nullptr) {
        return TS_ERR_BAD_ARGUMENT;
    }
    return WithChannel(channelId, [&](EngineState&, Channel& c) {
        c.SetDecodeSettings(*settings);
        return TS_OK;
    });
}

int TSVoice_PushDTMFEvent(int channelId, char event, int durationMs) {
    return TSVoice_PushTelephoneEvent(channelId, event, durationMs, TS_PT_TELEPHONE_EVENT);
}

int TSVoice_PushTelephoneEvent(int channelId, char event, int durationMs, int payloadType) {
    if (payloadType < 0 || payloadType > 127) {
        return TS_ERR_BAD_ARGUMENT;
    }
    return WithChannel(channelId, [&](EngineState&, Channel& c) {
        return c.PushEvent(event, durationMs, static_cast<uint8_t>(payloadType));
    });
}

int TSVoice_SetSpeakerGain(int gain) {
    State().levels.speakerGain = ClampGain(gain);
    return TS_OK;
}

int TSVoice_GetSpeakerGain(int* gain) {
    if (gain == nullptr) {
        return TS_ERR_BAD_ARGUMENT;
    }
    *gain = State().levels.speakerGain.load();
    return TS_OK;
}

int TSVoice_SetMicGain(int gain) {
    State().levels.micGain = ClampGain(gain);
    return TS_OK;
}

int TSVoice_GetMicGain(int* gain) {
    if (gain == nullptr) {
        return TS_ERR_BAD_ARGUMENT;
    }
    *gain = State().levels.micGain.load();
    return TS_OK;
}

int TSVoice_SetMicMute(int mute) {
    State().levels.micMuted = mute != 0;
    return TS_OK;
}

} // extern "C"
