// Name look-up for the site proxy, behind an interface so that tests can
// answer without a name server. Blocks the calling thread for as long as
// the system's resolver takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class IHostResolver {
  public:
    virtual ~IHostResolver() = default;
    // The host's first IPv4 address, most significant byte first in the
    // number's top byte; none when the look-up fails.
    virtual std::optional<std::uint32_t> LookUpIPv4(const std::string& host) = 0;
};

// The system's resolver (getaddrinfo, IPv4 only).
class CSystemResolver final : public IHostResolver {
  public:
    std::optional<std::uint32_t> LookUpIPv4(const std::string& host) override;
};
