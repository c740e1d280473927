#pragma once
#include "RequestHead.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace calyra::service {

struct GateSettings {
  RequestLimits request;
  // A request's head must be whole this long after the connection opened (a
  // new one) or after its first byte (a kept-alive one), in total: a client
  // that trickles bytes gains nothing by it.
  std::chrono::milliseconds headTimeout{5000};
  std::chrono::milliseconds bodyTimeout{5000}; // after the head, for its Content-Length
  std::chrono::milliseconds idleTimeout{5000}; // a kept-alive connection between requests
  // A streamed body, read by its worker: no wait for more of it lasts longer
  // than bodyTimeout, and after the first bodyTimeout it must keep up this
  // average pace (see StreamedBodyRules).
  std::uint64_t minStreamedBytesPerSecond = 128 * 1024;
  // How many connections may wait for a request, from one address and in
  // all; at either limit the one that has waited longest is closed to make
  // room, so a new request is always read.
  size_t maxWaitingPerAddress = 128;
  size_t maxWaiting = 512;
};

// A connection whose request has arrived whole.
struct ReadyConnection {
  int fd = -1;
  std::string peerAddress;
  int peerPort = 0;
  std::string received; // the request, and whatever of the next one came with it
  // A streamed request (RequestLimits::streamedPath): only its head (the
  // first headBytes) is sure to be here; the body, chunked or of its
  // Content-Length, is still coming.
  bool streamed = false, chunked = false;
  size_t headBytes = 0;
};

// Holds every connection until its next request (head, and the body its
// Content-Length announces) has arrived whole within the deadlines and the
// limits, and only then hands it on, so slow or oversized requests never
// occupy a request worker. One thread, epoll, non-blocking sockets. Requests
// that break a limit are answered here (408, 411, 413, 414, 431, 400) and
// closed. The one exception is a streamed request, handed on once its head
// is in: its handler reads the body under deadlines of its own.
class RequestGate {
public:
  using Dispatch = std::function<void(ReadyConnection&&)>;
  using Log = std::function<void(const std::string&)>;

  // refusalHeaders: header lines ("Name: value\r\n") every refusal carries.
  RequestGate(GateSettings settings, std::string refusalHeaders, Dispatch dispatch, Log log);
  ~RequestGate();
  RequestGate(const RequestGate&) = delete;
  RequestGate& operator=(const RequestGate&) = delete;

  // Both take the socket over, from any thread: a new connection, and one
  // kept alive after its response (with any bytes already read past it).
  void admit(int fd);
  void resume(ReadyConnection&& connection);
  // Ends a connection whose answer has been sent but whose request may not
  // have been read to its end: the sending side is shut, and what the client
  // still sends is read and dropped for a moment before the close, so the
  // answer is not lost to a reset.
  void linger(ReadyConnection&& connection);

  // Closes every waiting connection; later ones are closed at once.
  void stop();

private:
  using Clock = std::chrono::steady_clock;
  enum class Phase { Fresh, Idle, Head, Body, Lingering };
  struct Waiting {
    Waiting(ReadyConnection&& c, const RequestLimits& limits)
        : fd(c.fd), peerAddress(std::move(c.peerAddress)), peerPort(c.peerPort),
          received(std::move(c.received)), parser(limits) {}
    int fd = -1;
    std::string peerAddress;
    int peerPort = 0;
    std::string received;
    RequestHeadParser parser;
    Phase phase = Phase::Fresh;
    Clock::time_point since, deadline;
    bool continueSent = false;
    size_t discarded = 0;
  };
  struct Arrival {
    ReadyConnection connection;
    bool kept = false;
    bool lingering = false;
  };

  void run();
  void takeArrivals();
  void enter(Arrival&& arrival);
  void makeRoom(const std::string& peerAddress);
  void onReadable(std::uint64_t id);
  bool examine(std::uint64_t id, Waiting& w); // false once the request is handed on or refused
  void handOn(std::uint64_t id, Waiting& w, const HeadCheck& check);
  void refuse(Waiting& w, int status, const char* reason, bool linger = true);
  void startLingering(Waiting& w);
  void close(std::uint64_t id);
  void sweep(Clock::time_point now);

  GateSettings settings_;
  std::string refusalHeaders_;
  Dispatch dispatch_;
  Log log_;
  int epoll_ = -1;
  int wake_ = -1;

  std::mutex inboxMutex_;
  std::vector<Arrival> inbox_;
  bool stopped_ = false; // under inboxMutex_

  // The gate thread's alone.
  std::unordered_map<std::uint64_t, Waiting> waiting_;
  std::unordered_map<std::string, size_t> perAddress_;
  std::uint64_t nextId_ = 1;

  std::thread thread_;
};

} // namespace calyra::service
