#pragma once
#include "ChunkedDecoder.h"

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace calyra::service {

// How a worker reads a streamed request's body from the socket.
struct StreamedBodyRules {
  // No wait for more bytes lasts longer than this...
  std::chrono::milliseconds idleTimeout{5000};
  // ...and once the first such stretch is over, the body must keep up this
  // average pace: t after the start, (t - idleTimeout) * minBytesPerSecond
  // bytes must be in.
  std::uint64_t minBytesPerSecond = 128 * 1024;
  int stopFd = -1; // readable once the service stops: every wait ends then
};

// Why a streamed body stopped before its end.
enum class BodyFault {
  None,
  Closed,    // the client closed the connection, or it failed
  Malformed, // a chunked body off the form
  TooSlow,   // bytes stopped coming, or came too slowly (StreamedBodyRules)
  Stopped,   // the service is stopping
};

// The HTTP library's view of one connection whose request has already been
// read whole (by the RequestGate): reads come from that buffer only and end
// there, so a worker never waits on a client for input. Writes go to the
// socket, waiting at most the write timeout for room each time.
//
// A streamed request's head is in the buffer too, but its body goes on past
// it: reads then wait on the socket under the rules above, and a chunked body
// is decoded here (the HTTP library's own decoder lets a size line grow
// without bound and takes a malformed chunk end for the body's end), so the
// library reads a plain body that ends where the chunks do.
class BufferedStream : public httplib::Stream {
public:
  BufferedStream(int fd, const std::string& received, std::string peerAddress, int peerPort,
                 std::chrono::milliseconds writeTimeout);
  // A streamed request, whose body starts headBytes into the buffer; only one
  // at a time on a thread (see streamedBodyFault).
  BufferedStream(int fd, const std::string& received, std::string peerAddress, int peerPort,
                 std::chrono::milliseconds writeTimeout, const StreamedBodyRules& rules,
                 size_t headBytes, bool chunked);
  ~BufferedStream() override;
  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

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
  struct Streamed {
    StreamedBodyRules rules;
    size_t headBytes = 0;
    bool chunked = false;
    std::chrono::steady_clock::time_point start;
    std::uint64_t bytesIn = 0; // from the socket
    BodyFault fault = BodyFault::None;
    ChunkedDecoder decoder;
    std::string raw; // chunked bytes not decoded yet, from rawAt on
    size_t rawAt = 0;
  };
  ssize_t readRaw(char* ptr, size_t size);
  ssize_t readChunked(char* ptr, size_t size);
  ssize_t fail(BodyFault fault);
  friend BodyFault streamedBodyFault();

  int fd_;
  const std::string& received_;
  size_t offset_ = 0;
  std::string peerAddress_;
  int peerPort_;
  std::chrono::milliseconds writeTimeout_;
  std::unique_ptr<Streamed> streamed_;
};

// Why the body of the streamed request this thread is serving stopped short
// (None when it did not, or no streamed request is being served): the body's
// handler sees only that the library's read failed, and answers with this.
BodyFault streamedBodyFault();

} // namespace calyra::service
