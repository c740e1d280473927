#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace calyra::service::test {

// A plain TCP connection to the service on loopback, for bytes no HTTP client
// would send. Nothing shuts the sending side down unless asked: a client that
// does may legitimately get no answer.
class RawConnection {
public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& bytes); // false once the service has closed
  void finishSending();                // the service reads the end of the stream
  // Reads until the service closes, `enough` bytes have come, or the time is
  // up; returns everything read so far on this connection.
  const std::string& read(std::chrono::milliseconds timeout, size_t enough = SIZE_MAX);
  bool closedByService() const { return closed_; }

private:
  int fd_ = -1;
  std::string received_;
  bool closed_ = false;
};

// Sends the bytes on a fresh connection and reads until it closes (5 s at most).
std::string rawExchange(int port, const std::string& bytes);

} // namespace calyra::service::test
