#include "engine/voice/PayloadScrambler.h"

#include <cstring>

namespace engine {
namespace {

constexpr std::size_t kRtpHeaderSize = 12;
constexpr std::size_t kRtcpClearSize = 8;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kWordSize = 4;
constexpr std::uint8_t kPaddingBit = 0x20;
constexpr std::uint8_t kRtcpPaddingFill = 0x11;

std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

void WriteBigEndian32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t ScrambleWord(std::uint32_t w, std::size_t position, const ScrambleKey& key) {
    return (key.words[position] ^ ~w) - key.addends[position];
}

std::uint32_t UnscrambleWord(std::uint32_t w, std::size_t position, const ScrambleKey& key) {
    return ~((w + key.addends[position]) ^ key.words[position]);
}

// Transforms, in place, every whole word of `data`; a word's position in its
// block is its index modulo 4, counted from the start of `data`.
template <typename Transform>
void TransformWords(std::uint8_t* data, std::size_t length, const ScrambleKey& key,
                    Transform transform) {
    const std::size_t words = length / kWordSize;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint8_t* p = data + i * kWordSize;
        WriteBigEndian32(p, transform(ReadBigEndian32(p), i % 4, key));
    }
}

// Copies the packet to the output unless the output cannot hold `needed`.
bool CopyToOutput(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                  std::size_t needed) {
    if (out.size() < needed || out.size() < in.size()) {
        return false;
    }
    std::memmove(out.data(), in.data(), in.size());
    return true;
}

std::uint16_t RtcpLengthField(const std::uint8_t* packet) {
    return static_cast<std::uint16_t>((packet[2] << 8) | packet[3]);
}

void SetRtcpLengthField(std::uint8_t* packet, std::size_t words) {
    packet[2] = static_cast<std::uint8_t>(words >> 8);
    packet[3] = static_cast<std::uint8_t>(words);
}

// Walks the packets of an RTCP compound. Each must carry version 2 (and, when
// `requireNoPadding`, a clear padding bit) and fit in what is left. Gives the
// offset and size of the packet that ends exactly at the end of the compound.
bool FindLastRtcpPacket(const std::uint8_t* data, std::size_t length, bool requireNoPadding,
                        std::size_t& lastOffset, std::size_t& lastSize) {
    std::size_t offset = 0;
    while (offset < length) {
        const std::size_t left = length - offset;
        if (left < kWordSize) {
            return false;
        }
        const std::uint8_t* packet = data + offset;
        if ((packet[0] >> 6) != 2 || (requireNoPadding && (packet[0] & kPaddingBit) != 0)) {
            return false;
        }
        const std::size_t size = (std::size_t{RtcpLengthField(packet)} + 1) * kWordSize;
        if (size > left) {
            return false;
        }
        if (size == left) {
            lastOffset = offset;
            lastSize = size;
            return true;
        }
        offset += size;
    }
    return false;
}

} // namespace

bool MakeScrambleKey(std::string_view text, const std::array<std::uint32_t, 4>& addends,
                     ScrambleKey& key) {
    if (text.size() != kScrambleKeyTextLength) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < kWordSize; ++b) {
            word |= std::uint32_t{static_cast<std::uint8_t>(text[i * kWordSize + b])} << (8 * b);
        }
        key.words[i] = word;
    }
    key.addends = addends;
    return true;
}

void ScrambleBlock(std::span<std::uint8_t, 16> block, const ScrambleKey& key) {
    TransformWords(block.data(), block.size(), key, ScrambleWord);
}

void UnscrambleBlock(std::span<std::uint8_t, 16> block, const ScrambleKey& key) {
    TransformWords(block.data(), block.size(), key, UnscrambleWord);
}

bool EncodeRtp(const ScrambleKey& key, std::span<const std::uint8_t> in,
               std::span<std::uint8_t> out, std::size_t* outLen) {
    const std::size_t length = in.size();
    if (length <= kRtpHeaderSize || !CopyToOutput(in, out, length)) {
        return false;
    }
    TransformWords(out.data() + kRtpHeaderSize, length - kRtpHeaderSize, key, ScrambleWord);
    *outLen = length;
    return true;
}

bool DecodeRtp(const ScrambleKey& key, std::span<const std::uint8_t> in,
               std::span<std::uint8_t> out, std::size_t* outLen) {
    const std::size_t length = in.size();
    if (length <= kRtpHeaderSize || !CopyToOutput(in, out, length)) {
        return false;
    }
    TransformWords(out.data() + kRtpHeaderSize, length - kRtpHeaderSize, key, UnscrambleWord);
    std::size_t result = length;
    if ((out[0] & kPaddingBit) != 0) {
        // The padding count is the last byte of the unscrambled payload; a
        // count of 0 or one beyond the payload is not a padding we can trust.
        const std::size_t padding = out[length - 1];
        if (padding == 0 || padding > length - kRtpHeaderSize) {
            return false;
        }
        out[0] = static_cast<std::uint8_t>(out[0] & ~kPaddingBit);
        result -= padding;
    }
    *outLen = result;
    return true;
}

bool EncodeRtcp(const ScrambleKey& key, std::span<const std::uint8_t> in,
                std::span<std::uint8_t> out, std::size_t* outLen) {
    std::size_t length = in.size();
    if (length <= kRtpHeaderSize) {
        return false;
    }
    const std::size_t remainder = (length - kRtcpClearSize) % kBlockSize;
    const std::size_t padding = remainder == 0 ? 0 : kBlockSize - remainder;
    std::size_t lastOffset = 0;
    std::size_t lastSize = 0;
    if (padding != 0 && !FindLastRtcpPacket(in.data(), length, true, lastOffset, lastSize)) {
        return false;
    }
    if (!CopyToOutput(in, out, length + padding)) {
        return false;
    }
    if (padding != 0) {
        std::memset(out.data() + length, kRtcpPaddingFill, padding - 1);
        out[length + padding - 1] = static_cast<std::uint8_t>(padding);
        std::uint8_t* last = out.data() + lastOffset;
        last[0] = static_cast<std::uint8_t>(last[0] | kPaddingBit);
        SetRtcpLengthField(last, (lastSize + padding) / kWordSize - 1);
        length += padding;
    }
    TransformWords(out.data() + kRtcpClearSize, length - kRtcpClearSize, key, ScrambleWord);
    *outLen = length;
    return true;
}

bool DecodeRtcp(const ScrambleKey& key, std::span<const std::uint8_t> in,
                std::span<std::uint8_t> out, std::size_t* outLen) {
    const std::size_t length = in.size();
    if (length <= kRtpHeaderSize || (length - kRtcpClearSize) % kBlockSize != 0 ||
        !CopyToOutput(in, out, length)) {
        return false;
    }
    TransformWords(out.data() + kRtcpClearSize, length - kRtcpClearSize, key, UnscrambleWord);
    std::size_t lastOffset = 0;
    std::size_t lastSize = 0;
    if (!FindLastRtcpPacket(out.data(), length, false, lastOffset, lastSize)) {
        return false;
    }
    std::size_t result = length;
    std::uint8_t* last = out.data() + lastOffset;
    if ((last[0] & kPaddingBit) != 0) {
        // The count must leave the last packet its own 4-byte header.
        const std::size_t padding = out[length - 1];
        if (padding == 0 || padding > lastSize - kWordSize) {
            return false;
        }
        result -= padding;
        SetRtcpLengthField(last, (lastSize - padding) / kWordSize - 1);
        last[0] = static_cast<std::uint8_t>(last[0] & ~kPaddingBit);
    }
    *outLen = result;
    return true;
}

} // namespace engine
