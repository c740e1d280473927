#include "BufferedStream.h"

#include "SocketAddress.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace calyra::service {
namespace {

thread_local const BufferedStream* servingStreamed = nullptr;
thread_local BodyFault servingFault = BodyFault::None;

constexpr size_t chunkedReadBytes = 64 * 1024;

} // namespace

BufferedStream::BufferedStream(int fd, const std::string& received, std::string peerAddress,
                               int peerPort, std::chrono::milliseconds writeTimeout)
    : fd_(fd), received_(received), peerAddress_(std::move(peerAddress)), peerPort_(peerPort),
      writeTimeout_(writeTimeout) {}

BufferedStream::BufferedStream(int fd, const std::string& received, std::string peerAddress,
                               int peerPort, std::chrono::milliseconds writeTimeout,
                               const StreamedBodyRules& rules, size_t headBytes, bool chunked)
    : BufferedStream(fd, received, std::move(peerAddress), peerPort, writeTimeout) {
  streamed_ = std::make_unique<Streamed>();
  streamed_->rules = rules;
  streamed_->headBytes = headBytes;
  streamed_->chunked = chunked;
  streamed_->start = std::chrono::steady_clock::now();
  servingStreamed = this;
  servingFault = BodyFault::None;
}

BufferedStream::~BufferedStream() {
  if (servingStreamed == this) {
    servingStreamed = nullptr;
    servingFault = BodyFault::None;
  }
}

BodyFault streamedBodyFault() { return servingStreamed ? servingFault : BodyFault::None; }

bool BufferedStream::is_readable() const { return streamed_ || offset_ < received_.size(); }

bool BufferedStream::is_writable() const {
  pollfd p{fd_, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, static_cast<int>(writeTimeout_.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

ssize_t BufferedStream::read(char* ptr, size_t size) {
  if (!streamed_ || !streamed_->chunked)
    return readRaw(ptr, size);
  // The head as it came; the body decoded.
  if (offset_ < streamed_->headBytes)
    return readRaw(ptr, std::min(size, streamed_->headBytes - offset_));
  return readChunked(ptr, size);
}

ssize_t BufferedStream::readChunked(char* ptr, size_t size) {
  Streamed& s = *streamed_;
  for (;;) {
    if (s.decoder.done())
      return 0;
    if (s.rawAt < s.raw.size()) {
      const char* in = s.raw.data() + s.rawAt;
      const size_t n = s.decoder.decode(in, s.raw.data() + s.raw.size(), ptr, size);
      s.rawAt = static_cast<size_t>(in - s.raw.data());
      if (s.decoder.malformed())
        return fail(BodyFault::Malformed);
      if (n > 0)
        return static_cast<ssize_t>(n);
      continue;
    }
    s.raw.resize(chunkedReadBytes);
    const ssize_t n = readRaw(s.raw.data(), s.raw.size());
    // A body that stops before its last chunk did not arrive whole, however
    // it stopped; the library must not take it for the end.
    if (n <= 0) {
      s.raw.clear();
      return s.fault == BodyFault::None ? fail(BodyFault::Closed) : -1;
    }
    s.raw.resize(static_cast<size_t>(n));
    s.rawAt = 0;
  }
}

ssize_t BufferedStream::fail(BodyFault fault) {
  streamed_->fault = fault;
  if (servingStreamed == this)
    servingFault = fault;
  return -1;
}

ssize_t BufferedStream::readRaw(char* ptr, size_t size) {
  if (offset_ < received_.size() || !streamed_) {
    const size_t n = std::min(size, received_.size() - offset_);
    std::memcpy(ptr, received_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }
  Streamed& s = *streamed_;
  if (s.fault != BodyFault::None)
    return -1;
  using namespace std::chrono;
  for (;;) {
    const auto now = steady_clock::now();
    const std::uint64_t rate = std::max<std::uint64_t>(1, s.rules.minBytesPerSecond);
    const auto paced = s.start + s.rules.idleTimeout + microseconds(s.bytesIn * 1000000 / rate);
    if (now >= paced)
      return fail(BodyFault::TooSlow);
    const auto wait = std::min<steady_clock::duration>(s.rules.idleTimeout, paced - now);
    pollfd p[2] = {{fd_, POLLIN, 0}, {s.rules.stopFd, POLLIN, 0}};
    const int ready = ::poll(p, s.rules.stopFd >= 0 ? 2 : 1,
                             static_cast<int>(ceil<milliseconds>(wait).count()));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0)
      return fail(BodyFault::Closed);
    if (s.rules.stopFd >= 0 && (p[1].revents & POLLIN))
      return fail(BodyFault::Stopped);
    if (ready == 0) {
      if (steady_clock::now() - now >= s.rules.idleTimeout)
        return fail(BodyFault::TooSlow);
      continue;
    }
    const ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
    if (n > 0) {
      s.bytesIn += static_cast<std::uint64_t>(n);
      return n;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
      continue;
    fail(BodyFault::Closed);
    return n < 0 ? -1 : 0;
  }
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
