// Payload scrambler for the media path: every RTP and RTCP packet of a call
// is scrambled on its way out and unscrambled on its way in, so that only a
// media peer applying the same transform understands it. The headers that
// routers and the voice engine need stay readable: RTP is scrambled after its
// 12-byte fixed header, RTCP after the first 8 bytes of the compound, and an
// RTCP compound is padded so that its scrambled part is whole 16-byte blocks.
//
// This is obfuscation agreed with the provider's media side, not encryption:
// there is no integrity and equal blocks give equal output.
//
// The transform works on 16-byte blocks of four 32-bit words W0..W3 (each
// read big-endian), with key words K0..K3 (built little-endian from the
// 16-byte key text) and position addends A0..A3:
//     scramble:   Wi := (Ki XOR NOT Wi) - Ai      (mod 2^32)
//     unscramble: Wi := NOT((Wi + Ai) XOR Ki)
// Only words wholly inside the packet are transformed; the 1 to 3 bytes of a
// trailing partial word pass unchanged.
//
// Contract: the functions keep no state and may be called from any thread.
// `out` must not overlap `in`. They never read past `in` nor write
// past `out`; an output buffer too small for the result makes the packet
// unhandled. They return true when they wrote a packet of `*outLen` bytes to
// `out`, false when the packet is not handled (then `out` is not to be used
// and the packet goes on unchanged).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace engine {

// Key words and position addends of one direction of the transform.
struct ScrambleKey {
    std::array<std::uint32_t, 4> words{};
    std::array<std::uint32_t, 4> addends{};
};

// Length of a key text in bytes.
inline constexpr std::size_t kScrambleKeyTextLength = 16;

// Builds the key from a 16-byte key text (first byte of each group of four
// is the least significant byte of its word). False for a text of another
// length; `key` is then left as it was.
bool MakeScrambleKey(std::string_view text, const std::array<std::uint32_t, 4>& addends,
                     ScrambleKey& key);

// One 16-byte block, in place.
void ScrambleBlock(std::span<std::uint8_t, 16> block, const ScrambleKey& key);
void UnscrambleBlock(std::span<std::uint8_t, 16> block, const ScrambleKey& key);

// Most bytes an encoder adds to a packet (RTCP padding).
inline constexpr std::size_t kScramblerMaxGrowth = 15;

bool EncodeRtp(const ScrambleKey& key, std::span<const std::uint8_t> in,
               std::span<std::uint8_t> out, std::size_t* outLen);
bool DecodeRtp(const ScrambleKey& key, std::span<const std::uint8_t> in,
               std::span<std::uint8_t> out, std::size_t* outLen);
bool EncodeRtcp(const ScrambleKey& key, std::span<const std::uint8_t> in,
                std::span<std::uint8_t> out, std::size_t* outLen);
bool DecodeRtcp(const ScrambleKey& key, std::span<const std::uint8_t> in,
                std::span<std::uint8_t> out, std::size_t* outLen);

} // namespace engine
