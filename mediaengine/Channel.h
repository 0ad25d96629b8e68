// One voice channel: its settings, its plug-in codecs, and while it runs
// its sockets and the audio device that drives it. The control operations
// are called with the engine's lock held; the thread driving the audio never
// takes that lock. What it reads of the settings crosses over through the
// session's `control_`, a short leaf lock taken once per packet time.
#pragma once

#include "mediaengine/CodecPlugin.h"
#include "mediaengine/MediaEngine.h"
#include "mediaengine/ReceiveSide.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mediaengine {

struct DeviceSelection {
  std::string input;
  std::string output;
};

// Engine-global audio levels that every channel applies.
struct AudioLevels {
  std::atomic<int> speakerGain{TS_GAIN_UNITY};
  std::atomic<int> micGain{TS_GAIN_UNITY};
  std::atomic<bool> micMuted{false};
};

class MediaSession;

class Channel {
 public:
  Channel(int id, AudioLevels& levels);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  int id() const { return id_; }
  bool running() const { return session_ != nullptr; }

  int RegisterCodec(std::shared_ptr<PluginCodec> codec);
  const std::vector<std::shared_ptr<PluginCodec>>& plugins() const { return plugins_; }

  int SetEncoderParams(const TSCodecFormat& params);
  void GetArs(TSArsParams& params) const { params = ars_; }
  void SetArs(const TSArsParams& params) { ars_ = params; }
  void SetDecodeSettings(const TSDecodeSettings& settings);

  int Start(const TSVoiceTransportBlock& transport, const DeviceSelection& devices);
  void Stop();
  int PushEvent(char event, int durationMs, uint8_t payloadType);

  // What the media needs; also used by the receive-path fuzz target.
  std::optional<CodecSpec> FindSendCodec(const std::string& name) const;

 private:
  int id_;
  AudioLevels& levels_;
  std::vector<std::shared_ptr<PluginCodec>> plugins_;
  std::string codecName_ = "G.711 uLaw";
  int packetTime8k_ = TS_PACKET_SAMPLES_60MS;
  TSArsParams ars_{};
  PlayoutSettings playout_;
  std::unique_ptr<MediaSession> session_;
};

} // namespace mediaengine
