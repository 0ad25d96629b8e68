/*
 * Encodes and decodes G.723.1 with libavcodec, reached through function pointers looked up at run
 * time. LoadAvApi fills the pointer table once, Av turns a failed load into an exception, and
 * AvObjects builds the context, frame and packet that one coder reuses for its whole life. The
 * encoder pushes one 240-sample frame at a time and drains the packets. The decoder first walks
 * the payload by its type bits, then decodes frame by frame.
 */
#include "mediaengine/CodecG723.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/version.h>
}

#include "platform/DynamicSymbol.h"

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>

namespace mediaengine {

namespace {

using platform::BindSymbol;

// Two macros are needed because # does not expand its operand: the outer one expands the version
// macro first, so a major of N gives libavcodec.so.N and not the macro's name.
#define HB_SONAME_TEXT(name, major) #name ".so." #major
#define HB_SONAME(name, major) HB_SONAME_TEXT(name, major)

// libavcodec pulls in about ninety shared objects (video codecs, graphics,
// ICU...) that no G.711 or G.729 call needs, so it is opened on the first
// use of G.723.1 instead of at program start. The headers describe exactly
// this major version, hence the versioned names.
struct AvApi {
    // decltype takes each signature from the library's own headers without creating a link-time
    // reference to the function.
    decltype(&avcodec_find_encoder) findEncoder;
    decltype(&avcodec_find_decoder) findDecoder;
    decltype(&avcodec_alloc_context3) allocContext;
    decltype(&avcodec_open2) open;
    decltype(&avcodec_free_context) freeContext;
    decltype(&avcodec_send_frame) sendFrame;
    decltype(&avcodec_receive_packet) receivePacket;
    decltype(&avcodec_send_packet) sendPacket;
    decltype(&avcodec_receive_frame) receiveFrame;
    decltype(&av_packet_alloc) packetAlloc;
    decltype(&av_packet_free) packetFree;
    decltype(&av_packet_unref) packetUnref;
    decltype(&av_new_packet) newPacket;
    decltype(&av_frame_alloc) frameAlloc;
    decltype(&av_frame_free) frameFree;
    decltype(&av_frame_unref) frameUnref;
    decltype(&av_frame_get_buffer) frameGetBuffer;
    decltype(&av_channel_layout_default) layoutDefault;
    decltype(&av_channel_layout_copy) layoutCopy;
};

// Null when the libraries or one of their symbols are missing. The
// libraries stay loaded for the life of the process.
const AvApi* LoadAvApi() {
    // A function-local static is initialised once even when threads race here, so a failed load is
    // remembered too and not tried again.
    static const AvApi* const api = []() -> const AvApi* {
        // The frame and channel layout functions are bound from this handle, so without libavutil
        // the codec library is not even tried.
        void* util = dlopen(HB_SONAME(libavutil, LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* codec = util != nullptr ? dlopen(HB_SONAME(libavcodec, LIBAVCODEC_VERSION_MAJOR),
                                               RTLD_NOW | RTLD_LOCAL)
                                      : nullptr;
        if (codec == nullptr) {
            return nullptr;
        }
        // Static because the returned pointer must outlive the lambda.
        static AvApi a{};
        // The chain stops at the first symbol that cannot be bound, and the partly filled table is
        // then not handed out.
        const bool ok = BindSymbol(codec, "avcodec_find_encoder", a.findEncoder) &&
                        BindSymbol(codec, "avcodec_find_decoder", a.findDecoder) &&
                        BindSymbol(codec, "avcodec_alloc_context3", a.allocContext) &&
                        BindSymbol(codec, "avcodec_open2", a.open) &&
                        BindSymbol(codec, "avcodec_free_context", a.freeContext) &&
                        BindSymbol(codec, "avcodec_send_frame", a.sendFrame) &&
                        BindSymbol(codec, "avcodec_receive_packet", a.receivePacket) &&
                        BindSymbol(codec, "avcodec_send_packet", a.sendPacket) &&
                        BindSymbol(codec, "avcodec_receive_frame", a.receiveFrame) &&
                        BindSymbol(codec, "av_packet_alloc", a.packetAlloc) &&
                        BindSymbol(codec, "av_packet_free", a.packetFree) &&
                        BindSymbol(codec, "av_packet_unref", a.packetUnref) &&
                        BindSymbol(codec, "av_new_packet", a.newPacket) &&
                        BindSymbol(util, "av_frame_alloc", a.frameAlloc) &&
                        BindSymbol(util, "av_frame_free", a.frameFree) &&
                        BindSymbol(util, "av_frame_unref", a.frameUnref) &&
                        BindSymbol(util, "av_frame_get_buffer", a.frameGetBuffer) &&
                        BindSymbol(util, "av_channel_layout_default", a.layoutDefault) &&
                        BindSymbol(util, "av_channel_layout_copy", a.layoutCopy);
        return ok ? &a : nullptr;
    }();
    return api;
}

// Throws instead of returning null, so holders of the reference can call through the table without
// testing it.
const AvApi& Av() {
    const AvApi* api = LoadAvApi();
    if (api == nullptr) {
        throw std::runtime_error("libavcodec cannot be loaded");
    }
    return *api;
}

constexpr int kFrameSamples = 240;
constexpr int kBitRate = 6300;

struct AvObjects {
    // Initialised first: a failed load throws before anything has been allocated.
    const AvApi& api = Av();
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    explicit AvObjects(bool encoder) {
        const AVCodec* codec =
            encoder ? api.findEncoder(AV_CODEC_ID_G723_1) : api.findDecoder(AV_CODEC_ID_G723_1);
        if (codec == nullptr) {
            throw std::runtime_error("G.723.1 not in libavcodec");
        }
        ctx = api.allocContext(codec);
        frame = api.frameAlloc();
        packet = api.packetAlloc();
        if (ctx == nullptr || frame == nullptr || packet == nullptr) {
            // The destructor does not run for an object whose constructor throws, so the failure
            // paths from here on release by hand.
            Free();
            throw std::runtime_error("G.723.1 allocation");
        }
        // The format has to be in the context before open, which configures the codec from it: 8
        // kHz, 16-bit, one channel.
        ctx->sample_rate = 8000;
        ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        api.layoutDefault(&ctx->ch_layout, 1);
        if (encoder) {
            ctx->bit_rate = kBitRate;
        }
        if (api.open(ctx, codec, nullptr) < 0) {
            Free();
            throw std::runtime_error("G.723.1 open");
        }
    }
    ~AvObjects() { Free(); }
    AvObjects(const AvObjects&) = delete;
    AvObjects& operator=(const AvObjects&) = delete;

    // The libav free functions accept a null object and set the pointer to null, so this works
    // after a partial allocation, and a second call does nothing.
    void Free() {
        api.packetFree(&packet);
        api.frameFree(&frame);
        api.freeContext(&ctx);
    }
};

class G723Encoder final : public Encoder {
  public:
    G723Encoder() : av_(true) {}

    bool Encode(std::span<const int16_t> samples, std::vector<uint8_t>& out) override {
        // 480 samples make two frames; 500 leave 20 over and are refused before anything is
        // encoded.
        if (samples.size() % kFrameSamples != 0) {
            return false;
        }
        for (size_t i = 0; i < samples.size(); i += kFrameSamples) {
            AVFrame* f = av_.frame;
            // The frame object is reused, but the codec may still hold a reference to the previous
            // buffer. Unref drops ours and resets the fields, so size, format, rate and layout
            // must be set again before frameGetBuffer, which sizes the new buffer from them.
            av_.api.frameUnref(f);
            f->nb_samples = kFrameSamples;
            f->format = AV_SAMPLE_FMT_S16;
            f->sample_rate = 8000;
            if (av_.api.layoutCopy(&f->ch_layout, &av_.ctx->ch_layout) < 0 ||
                av_.api.frameGetBuffer(f, 0) < 0) {
                return false;
            }
            std::copy_n(samples.data() + i, kFrameSamples, reinterpret_cast<int16_t*>(f->data[0]));
            if (av_.api.sendFrame(av_.ctx, f) < 0) {
                return false;
            }
            // Any nonzero result ends the draining, normally the one that asks for more input.
            while (av_.api.receivePacket(av_.ctx, av_.packet) == 0) {
                out.insert(out.end(), av_.packet->data, av_.packet->data + av_.packet->size);
                av_.api.packetUnref(av_.packet);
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
        // Every frame size is at least 1, so the walk ends. A 24-byte frame plus a 4-byte SID
        // takes pos through 0, 24 and 28, matching a 28-byte payload; with 27 bytes pos still ends
        // at 28 and the payload is refused.
        while (pos < payload.size()) {
            pos += G723FrameBytes(payload[pos]);
        }
        // An empty payload would pass the length comparison with pos at 0, so it needs its own
        // test.
        if (payload.empty() || pos != payload.size()) {
            return false;
        }
        const size_t start = out.size();
        for (pos = 0; pos < payload.size();) {
            const size_t size = G723FrameBytes(payload[pos]);
            DecodeFrame(payload.subspan(pos, size), out);
            pos += size;
        }
        // Called once for the whole payload, because each call replaces the history and restarts
        // the fade.
        RememberOutput(std::span<const int16_t>(out).subspan(start));
        return true;
    }

  private:
    void DecodeFrame(std::span<const uint8_t> bytes, std::vector<int16_t>& out) {
        AVPacket* p = av_.packet;
        av_.api.packetUnref(p);
        // The bytes are copied because libavcodec may read beyond the end of its input; newPacket
        // allocates the padding for that, which the caller's span does not promise.
        if (av_.api.newPacket(p, static_cast<int>(bytes.size())) < 0) {
            return;
        }
        std::copy(bytes.begin(), bytes.end(), p->data);
        bool got = false;
        if (av_.api.sendPacket(av_.ctx, p) == 0) {
            while (av_.api.receiveFrame(av_.ctx, av_.frame) == 0) {
                const auto* pcm = reinterpret_cast<const int16_t*>(av_.frame->data[0]);
                out.insert(out.end(), pcm, pcm + av_.frame->nb_samples);
                av_.api.frameUnref(av_.frame);
                got = true;
            }
        }
        av_.api.packetUnref(p);
        // Without this, a frame rejected in a two-frame payload would shorten the output from 480
        // to 240 samples and pull the later audio 30 ms forward.
        if (!got) {
            out.insert(out.end(), kFrameSamples, 0); // keep the timeline whole
        }
    }

    AvObjects av_;
};

} // namespace

// The low two bits select the size: a first byte of 0x05 has low bits 01, so the frame is 20 bytes
// long. The mask keeps the index in range for every byte value.
size_t G723FrameBytes(uint8_t first) {
    static constexpr size_t kSizes[4] = {24, 20, 4, 1};
    return kSizes[first & 3];
}

// Shares LoadAvApi's one-time result: once this has returned false, the makers throw for the rest
// of the process.
bool PrepareG723() {
    return LoadAvApi() != nullptr;
}

std::unique_ptr<Encoder> MakeG723Encoder() {
    return std::make_unique<G723Encoder>();
}
std::unique_ptr<Decoder> MakeG723Decoder() {
    return std::make_unique<G723Decoder>();
}

} // namespace mediaengine
