#include "BufferedStream.h"

#include "SocketAddress.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace calyra::service {

BufferedStream::BufferedStream(int fd, const std::string& received, std::string peerAddress,
                               int peerPort, std::chrono::milliseconds writeTimeout)
    : fd_(fd), received_(received), peerAddress_(std::move(peerAddress)), peerPort_(peerPort),
      writeTimeout_(writeTimeout) {}

bool BufferedStream::is_readable() const { return offset_ < received_.size(); }

bool BufferedStream::is_writable() const {
  pollfd p{fd_, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, static_cast<int>(writeTimeout_.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

ssize_t BufferedStream::read(char* ptr, size_t size) {
  const size_t n = std::min(size, received_.size() - offset_);
  std::memcpy(ptr, received_.data() + offset_, n);
  offset_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t BufferedStream::write(const char* ptr, size_t size) {
  for (;;) {
    const ssize_t sent = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0)
      return sent;
    if (errno == EINTR)
      continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !is_writable())
      return -1;
  }
}

void BufferedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = peerAddress_;
  port = peerPort_;
}

void BufferedStream::get_local_ip_and_port(std::string& ip, int& port) const {
  localAddressOf(fd_, ip, port);
}

} // namespace calyra::service
