#include "mediaengine/CodecG723.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <stdexcept>

namespace mediaengine {

namespace {

constexpr int kFrameSamples = 240;
constexpr int kBitRate = 6300;

struct AvObjects {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;

  AvObjects(bool encoder) {
    const AVCodec* codec = encoder ? avcodec_find_encoder(AV_CODEC_ID_G723_1)
                                   : avcodec_find_decoder(AV_CODEC_ID_G723_1);
    if (codec == nullptr) {
      throw std::runtime_error("G.723.1 not in libavcodec");
    }
    ctx = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (ctx == nullptr || frame == nullptr || packet == nullptr) {
      Free();
      throw std::runtime_error("G.723.1 allocation");
    }
    ctx->sample_rate = 8000;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 1);
    if (encoder) {
      ctx->bit_rate = kBitRate;
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
      Free();
      throw std::runtime_error("G.723.1 open");
    }
  }
  ~AvObjects() { Free(); }
  AvObjects(const AvObjects&) = delete;
  AvObjects& operator=(const AvObjects&) = delete;

  void Free() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

class G723Encoder final : public Encoder {
 public:
  G723Encoder() : av_(true) {}

  bool Encode(std::span<const int16_t> samples, std::vector<uint8_t>& out) override {
    if (samples.size() % kFrameSamples != 0) {
      return false;
    }
    for (size_t i = 0; i < samples.size(); i += kFrameSamples) {
      AVFrame* f = av_.frame;
      av_frame_unref(f);
      f->nb_samples = kFrameSamples;
      f->format = AV_SAMPLE_FMT_S16;
      f->sample_rate = 8000;
      if (av_channel_layout_copy(&f->ch_layout, &av_.ctx->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0) {
        return false;
      }
      std::copy_n(samples.data() + i, kFrameSamples, reinterpret_cast<int16_t*>(f->data[0]));
      if (avcodec_send_frame(av_.ctx, f) < 0) {
        return false;
      }
      while (avcodec_receive_packet(av_.ctx, av_.packet) == 0) {
        out.insert(out.end(), av_.packet->data, av_.packet->data + av_.packet->size);
        av_packet_unref(av_.packet);
      }
    }
    return true;
  }

 private:
  AvObjects av_;
};

class G723Decoder final : public Decoder {
 public:
  G723Decoder() : av_(false) {}

  bool Decode(std::span<const uint8_t> payload, std::vector<int16_t>& out) override {
    // Check the frame boundaries first so that a bad payload adds nothing.
    size_t pos = 0;
    while (pos < payload.size()) {
      pos += G723FrameBytes(payload[pos]);
    }
    if (payload.empty() || pos != payload.size()) {
      return false;
    }
    const size_t start = out.size();
    for (pos = 0; pos < payload.size();) {
      const size_t size = G723FrameBytes(payload[pos]);
      DecodeFrame(payload.subspan(pos, size), out);
      pos += size;
    }
    RememberOutput(std::span<const int16_t>(out).subspan(start));
    return true;
  }

 private:
  void DecodeFrame(std::span<const uint8_t> bytes, std::vector<int16_t>& out) {
    AVPacket* p = av_.packet;
    av_packet_unref(p);
    if (av_new_packet(p, static_cast<int>(bytes.size())) < 0) {
      return;
    }
    std::copy(bytes.begin(), bytes.end(), p->data);
    bool got = false;
    if (avcodec_send_packet(av_.ctx, p) == 0) {
      while (avcodec_receive_frame(av_.ctx, av_.frame) == 0) {
        const auto* pcm = reinterpret_cast<const int16_t*>(av_.frame->data[0]);
        out.insert(out.end(), pcm, pcm + av_.frame->nb_samples);
        av_frame_unref(av_.frame);
        got = true;
      }
    }
    av_packet_unref(p);
    if (!got) {
      out.insert(out.end(), kFrameSamples, 0); // keep the timeline whole
    }
  }

  AvObjects av_;
};

} // namespace

size_t G723FrameBytes(uint8_t first) {
  static constexpr size_t kSizes[4] = {24, 20, 4, 1};
  return kSizes[first & 3];
}

std::unique_ptr<Encoder> MakeG723Encoder() { return std::make_unique<G723Encoder>(); }
std::unique_ptr<Decoder> MakeG723Decoder() { return std::make_unique<G723Decoder>(); }

} // namespace mediaengine
