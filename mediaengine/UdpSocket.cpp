#include "mediaengine/UdpSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace mediaengine {

std::optional<in_addr> ParseIpv4(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) {
    return std::nullopt;
  }
  return a;
}

bool UdpSocket::Bind(const in_addr* address, uint16_t port) {
  Close();
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = address != nullptr ? address->s_addr : htonl(INADDR_ANY);
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    Close();
    return false;
  }
  return true;
}

void UdpSocket::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

bool UdpSocket::SendTo(const sockaddr_in& to, std::span<const uint8_t> data) {
  return sendto(fd_, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(data.size());
}

DatagramBatch::DatagramBatch(size_t slotBytes)
    : slotBytes_(slotBytes), storage_(slotBytes * kSlots) {}

std::span<const uint8_t> DatagramBatch::bytes(int i) const {
  const size_t at = static_cast<size_t>(i);
  return std::span(storage_).subspan(at * slotBytes_, std::min(lengths_[at], slotBytes_));
}

bool UdpSocket::StampArrivals() {
  const int on = 1;
  return setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
}

int UdpSocket::Receive(DatagramBatch& batch) {
  constexpr int kSlots = DatagramBatch::kSlots;
  std::array<mmsghdr, kSlots> messages{};
  std::array<iovec, kSlots> vectors{};
  alignas(cmsghdr) std::array<std::array<char, CMSG_SPACE(sizeof(timespec))>, kSlots> control{};
  for (size_t i = 0; i < kSlots; ++i) {
    vectors[i] = {batch.storage_.data() + i * batch.slotBytes_, batch.slotBytes_};
    msghdr& m = messages[i].msg_hdr;
    m.msg_name = &batch.from_[i];
    m.msg_namelen = sizeof batch.from_[i];
    m.msg_iov = &vectors[i];
    m.msg_iovlen = 1;
    m.msg_control = control[i].data();
    m.msg_controllen = control[i].size();
  }
  // MSG_TRUNC gives each datagram's real length, so a cut one is known.
  const int n = recvmmsg(fd_, messages.data(), kSlots, MSG_DONTWAIT | MSG_TRUNC, nullptr);
  batch.count_ = std::max(n, 0);
  for (size_t i = 0; i < static_cast<size_t>(batch.count_); ++i) {
    batch.lengths_[i] = messages[i].msg_len;
    batch.arrivalNs_[i] = 0;
    msghdr& m = messages[i].msg_hdr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec t{};
        std::memcpy(&t, CMSG_DATA(c), sizeof t);
        batch.arrivalNs_[i] = int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
      }
    }
  }
  return batch.count_;
}

} // namespace mediaengine
