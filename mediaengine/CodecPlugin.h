// Host side of the codec plug-in tables (TSCodecTable and friends): a
// registered plug-in becomes a CodecSpec plus encoder and decoder factories.
// The registration owns the plug-in's context from the moment it is made
// and releases it (ReleaseCodec) when the last encoder, decoder and the
// channel's own reference are gone.
#pragma once

#include "mediaengine/Codec.h"
#include "mediaengine/MediaEngine.h"

#include <memory>

namespace mediaengine {

class PluginCodec {
 public:
  // Asks the plug-in for its codec and format info. Null when the answers
  // are unusable (no name, payload type out of range, unknown rate); the
  // context is then not taken.
  static std::shared_ptr<PluginCodec> Create(const TSCodecTable* table, void* context);
  ~PluginCodec();
  PluginCodec(const PluginCodec&) = delete;
  PluginCodec& operator=(const PluginCodec&) = delete;

  const CodecSpec& spec() const { return spec_; }
  // The library did not take the context after all: never release it.
  void Disown() { owned_ = false; }

  // Null when the plug-in cannot make one.
  static std::unique_ptr<Encoder> MakeEncoder(const std::shared_ptr<PluginCodec>& codec);
  static std::unique_ptr<Decoder> MakeDecoder(const std::shared_ptr<PluginCodec>& codec);

 private:
  PluginCodec(const TSCodecTable* table, void* context) : table_(table), context_(context) {}

  const TSCodecTable* table_;
  void* context_;
  bool owned_ = true;
  CodecSpec spec_;
};

} // namespace mediaengine
