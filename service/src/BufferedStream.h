#pragma once
#include <httplib.h>

#include <chrono>
#include <string>

namespace calyra::service {

// The HTTP library's view of one connection whose request has already been
// read whole (by the RequestGate): reads come from that buffer only and end
// there, so a worker never waits on a client for input. Writes go to the
// socket, waiting at most the write timeout for room each time.
class BufferedStream : public httplib::Stream {
public:
  BufferedStream(int fd, const std::string& received, std::string peerAddress, int peerPort,
                 std::chrono::milliseconds writeTimeout);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

  // Bytes the library has read; whatever follows is the next request's start.
  size_t consumed() const { return offset_; }

private:
  int fd_;
  const std::string& received_;
  size_t offset_ = 0;
  std::string peerAddress_;
  int peerPort_;
  std::chrono::milliseconds writeTimeout_;
};

} // namespace calyra::service
