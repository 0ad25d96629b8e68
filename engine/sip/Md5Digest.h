// MD5 (RFC 1321) of a text, as 32 lower-case hex digits. Used for call ids,
// registration Call-IDs and SIP digest responses (RFC 2617).
//
// Threads: one object is used by one thread at a time; separate objects are
// independent. The object owns its result; GetHexDigest's pointer stays valid
// until the next Compute on the same object or its destruction.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

class CMd5Digest {
  public:
    CMd5Digest() = default;
    virtual ~CMd5Digest() = default;

    // Hashes the bytes of the text up to its terminator. Returns true; a null
    // text is refused (false) and leaves the last result in place.
    bool Compute(const char* text);
    // Hashes exactly these bytes (embedded NULs included). Returns true.
    bool Compute(std::string_view bytes);

    // The hex text of the last computation, or null when nothing was computed.
    const char* GetHexDigest() const { return valid_ ? hex_.data() : nullptr; }

  private:
    bool valid_ = false;
    std::array<std::uint8_t, 16> digest_{};
    std::array<char, 33> hex_{};
};
