#include "GatedServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace calyra::service {
namespace {

// After an answer on a kept-alive connection a worker waits this long for
// the next request to arrive whole before handing the connection back to the
// gate: a client that asks again at once (a page loading, a benchmark) skips
// the trip through the gate, and no client holds a worker longer than this.
constexpr auto nextRequestWait = std::chrono::milliseconds(2);
// ...and serves at most this many in a row, so one busy connection cannot
// keep a worker from the queue for good.
constexpr int maxServedInARow = 64;

// The library's accept loop hands every socket to its task queue; this one
// runs the task on the spot, which lands in process_and_close_socket below
// and only queues the socket at the gate.
class OnTheSpot : public httplib::TaskQueue {
public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

} // namespace

GatedServer::GatedServer(GateSettings settings, size_t workers,
                         std::chrono::milliseconds writeTimeout, std::string refusalHeaders,
                         RequestGate::Log log)
    : limits_(settings.request), writeTimeout_(writeTimeout),
      workers_(std::make_unique<httplib::ThreadPool>(workers)) {
  new_task_queue = [] { return new OnTheSpot; };
  stopping_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  streamedRules_.idleTimeout = settings.bodyTimeout;
  streamedRules_.minBytesPerSecond = settings.minStreamedBytesPerSecond;
  streamedRules_.stopFd = stopping_;
  gate_ = std::make_unique<RequestGate>(
      std::move(settings), std::move(refusalHeaders),
      [this](ReadyConnection&& ready) {
        auto shared = std::make_shared<ReadyConnection>(std::move(ready));
        workers_->enqueue([this, shared] { serve(*shared); });
      },
      std::move(log));
}

GatedServer::~GatedServer() {
  shutDown();
  ::close(stopping_);
}

void GatedServer::deepenAcceptQueue() {
  const socket_t listening = svr_sock_;
  if (listening != INVALID_SOCKET)
    ::listen(listening, SOMAXCONN);
}

void GatedServer::shutDown() {
  if (shutDown_)
    return;
  shutDown_ = true;
  // Workers reading a streamed body stop waiting for it.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(stopping_, &one, sizeof one);
  gate_->stop();
  workers_->shutdown();
}

bool GatedServer::process_and_close_socket(socket_t sock) {
  gate_->admit(sock);
  return true;
}

void GatedServer::serve(ReadyConnection& connection) {
  if (connection.streamed) {
    serveStreamed(connection);
    return;
  }
  for (int served = 1;; ++served) {
    BufferedStream stream(connection.fd, connection.received, connection.peerAddress,
                          connection.peerPort, writeTimeout_);
    bool closed = false;
    const bool answered = process_request(stream, false, closed, nullptr);
    if (!answered || closed || !is_running()) {
      ::close(connection.fd);
      return;
    }
    connection.received.erase(0, stream.consumed());
    if (served == maxServedInARow || !nextRequestArrives(connection)) {
      gate_->resume(std::move(connection));
      return;
    }
  }
}

void GatedServer::serveStreamed(ReadyConnection& connection) {
  BufferedStream stream(connection.fd, connection.received, connection.peerAddress,
                        connection.peerPort, writeTimeout_, streamedRules_,
                        connection.headBytes, connection.chunked);
  bool closed = false;
  // The stream decodes a chunked body itself (see BufferedStream); the
  // library reads what it gives as a body without a length, to its end.
  const bool answered = process_request(stream, true, closed, [&](httplib::Request& req) {
    if (connection.chunked)
      req.headers.erase("Transfer-Encoding");
  });
  if (!answered || !is_running()) {
    ::close(connection.fd);
    return;
  }
  gate_->linger(std::move(connection));
}

// True when the connection's next request is here whole (within the same
// limits the gate applies); anything else, including a request the gate
// must refuse or answer with "100 Continue" and a streamed one, is left to the
// gate, with the bytes read so far.
bool GatedServer::nextRequestArrives(ReadyConnection& connection) const {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + nextRequestWait;
  RequestHeadParser parser(limits_);
  char block[16 * 1024];
  for (;;) {
    if (!connection.received.empty()) {
      const HeadCheck check = parser.update(connection.received);
      if (check.state == HeadCheck::State::Refused || check.expectLineBytes > 0 ||
          check.streamed)
        return false;
      if (check.state == HeadCheck::State::Complete &&
          connection.received.size() >= check.headBytes + check.bodyBytes)
        return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
    if (left.count() <= 0)
      return false;
    pollfd p{connection.fd, POLLIN, 0};
    const timespec wait{0, static_cast<long>(left.count()) * 1000};
    if (::ppoll(&p, 1, &wait, nullptr) <= 0)
      return false;
    const ssize_t n = ::recv(connection.fd, block, sizeof block, 0);
    if (n <= 0) // closed, or nothing after all: the gate sorts it out
      return false;
    connection.received.append(block, static_cast<size_t>(n));
  }
}

} // namespace calyra::service
