// A non-blocking IPv4 UDP socket for a channel's RTP or RTCP.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mediaengine {

// Null for anything but a dotted IPv4 address.
std::optional<in_addr> ParseIpv4(const std::string& text);

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket() { Close(); }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Binds to address:port (INADDR_ANY for a null address). False with errno.
  bool Bind(const in_addr* address, uint16_t port);
  void Close();
  int fd() const { return fd_; }

  // Best effort; false when the datagram was not sent.
  bool SendTo(const sockaddr_in& to, std::span<const uint8_t> data);
  // Length of the datagram read into `buffer` (its real length, which may
  // exceed the buffer when it was cut), or -1 when none is waiting.
  ssize_t Receive(std::span<uint8_t> buffer, sockaddr_in& from);

 private:
  int fd_ = -1;
};

} // namespace mediaengine
