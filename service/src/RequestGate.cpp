#include "RequestGate.h"

#include "SocketAddress.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace calyra::service {
namespace {

constexpr auto sweepInterval = std::chrono::milliseconds(100);
// After a refusal the rest of what the client sends is read and dropped for
// a moment, so the answer is not lost to a reset; a flood ends it sooner.
constexpr auto lingerTime = std::chrono::seconds(1);
constexpr size_t lingerBytes = 1 << 20;
constexpr size_t readBlockBytes = 16 * 1024;

const char* statusText(int status) {
  switch (status) {
  case 400: return "Bad Request";
  case 408: return "Request Timeout";
  case 411: return "Length Required";
  case 413: return "Payload Too Large";
  case 414: return "URI Too Long";
  case 431: return "Request Header Fields Too Large";
  default: return "Service Unavailable";
  }
}

void sendBestEffort(int fd, const std::string& bytes) {
  ssize_t sent;
  do {
    sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
}

} // namespace

RequestGate::RequestGate(GateSettings settings, std::string refusalHeaders, Dispatch dispatch,
                         Log log)
    : settings_(std::move(settings)), refusalHeaders_(std::move(refusalHeaders)),
      dispatch_(std::move(dispatch)), log_(std::move(log)) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = 0;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  thread_ = std::thread([this] { run(); });
}

RequestGate::~RequestGate() {
  stop();
  ::close(wake_);
  ::close(epoll_);
}

void RequestGate::admit(int fd) {
  std::lock_guard<std::mutex> lock(inboxMutex_);
  if (stopped_) {
    ::close(fd);
    return;
  }
  Arrival arrival;
  arrival.connection.fd = fd;
  inbox_.push_back(std::move(arrival));
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void RequestGate::resume(ReadyConnection&& connection) {
  std::lock_guard<std::mutex> lock(inboxMutex_);
  if (stopped_) {
    ::close(connection.fd);
    return;
  }
  inbox_.push_back(Arrival{std::move(connection), true});
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void RequestGate::linger(ReadyConnection&& connection) {
  std::lock_guard<std::mutex> lock(inboxMutex_);
  if (stopped_) {
    ::close(connection.fd);
    return;
  }
  connection.received.clear();
  inbox_.push_back(Arrival{std::move(connection), true, true});
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void RequestGate::stop() {
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    if (stopped_)
      return;
    stopped_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  }
  if (thread_.joinable())
    thread_.join();
}

void RequestGate::run() {
  epoll_event events[64];
  auto nextSweep = Clock::now() + sweepInterval;
  for (;;) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextSweep - Clock::now());
    const int n = ::epoll_wait(epoll_, events, 64, static_cast<int>(std::max<long>(0, wait.count())));
    {
      std::lock_guard<std::mutex> lock(inboxMutex_);
      if (stopped_)
        break;
    }
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == 0)
        takeArrivals();
      else
        onReadable(events[i].data.u64);
    }
    const auto now = Clock::now();
    if (now >= nextSweep) {
      sweep(now);
      nextSweep = now + sweepInterval;
    }
  }
  std::vector<Arrival> left;
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    left.swap(inbox_);
  }
  for (auto& arrival : left)
    ::close(arrival.connection.fd);
  for (auto& [id, w] : waiting_)
    ::close(w.fd);
  waiting_.clear();
}

void RequestGate::takeArrivals() {
  std::uint64_t count;
  [[maybe_unused]] const auto drained = ::read(wake_, &count, sizeof count);
  std::vector<Arrival> arrivals;
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    arrivals.swap(inbox_);
  }
  for (auto& arrival : arrivals)
    enter(std::move(arrival));
}

void RequestGate::enter(Arrival&& arrival) {
  ReadyConnection& c = arrival.connection;
  if (!arrival.kept) {
    if (!peerAddressOf(c.fd, c.peerAddress, c.peerPort)) {
      ::close(c.fd);
      return;
    }
    ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
  }
  makeRoom(c.peerAddress);
  const auto now = Clock::now();
  const std::uint64_t id = nextId_++;
  Waiting& w = waiting_.try_emplace(id, std::move(c), settings_.request).first->second;
  ++perAddress_[w.peerAddress];
  w.since = now;
  if (arrival.lingering) {
    ::shutdown(w.fd, SHUT_WR);
    startLingering(w);
  } else if (!arrival.kept) {
    w.phase = Phase::Fresh;
    w.deadline = now + settings_.headTimeout;
  } else if (w.received.empty()) {
    w.phase = Phase::Idle;
    w.deadline = now + settings_.idleTimeout;
  } else {
    w.phase = Phase::Head;
    w.deadline = now + settings_.headTimeout;
  }
  // The HTTP library answers descriptors past select()'s range with a 500.
  if (w.fd >= FD_SETSIZE && w.phase != Phase::Lingering) {
    refuse(w, 503, "too many connections", false);
    close(id);
    return;
  }
  // A pipelined request may already be here whole.
  if (!w.received.empty() && !examine(id, w))
    return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = id;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, w.fd, &event) != 0)
    close(id);
}

void RequestGate::makeRoom(const std::string& peerAddress) {
  const auto evictOldest = [this](auto&& eligible) {
    auto victim = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (!eligible(it->second))
        continue;
      const bool lingering = it->second.phase == Phase::Lingering;
      if (victim == waiting_.end() ||
          (lingering && victim->second.phase != Phase::Lingering) ||
          (lingering == (victim->second.phase == Phase::Lingering) &&
           it->second.since < victim->second.since))
        victim = it;
    }
    if (victim == waiting_.end())
      return false;
    Waiting& w = victim->second;
    if (w.phase == Phase::Head || w.phase == Phase::Body)
      refuse(w, 503, "too many waiting connections", false);
    close(victim->first);
    return true;
  };
  while (perAddress_[peerAddress] >= settings_.maxWaitingPerAddress &&
         evictOldest([&](const Waiting& w) { return w.peerAddress == peerAddress; })) {
  }
  while (waiting_.size() >= settings_.maxWaiting && evictOldest([](const Waiting&) { return true; })) {
  }
}

void RequestGate::onReadable(std::uint64_t id) {
  const auto found = waiting_.find(id);
  if (found == waiting_.end())
    return;
  Waiting& w = found->second;
  char block[readBlockBytes];
  for (;;) {
    const ssize_t n = ::recv(w.fd, block, sizeof block, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return;
    if (n <= 0) { // closed or failed before a whole request came
      close(id);
      return;
    }
    if (w.phase == Phase::Lingering) {
      w.discarded += static_cast<size_t>(n);
      if (w.discarded > lingerBytes) {
        close(id);
        return;
      }
      continue;
    }
    if (w.phase == Phase::Idle) {
      w.phase = Phase::Head;
      w.deadline = Clock::now() + settings_.headTimeout;
    } else if (w.phase == Phase::Fresh) {
      w.phase = Phase::Head;
    }
    w.received.append(block, static_cast<size_t>(n));
    if (!examine(id, w))
      return;
  }
}

bool RequestGate::examine(std::uint64_t id, Waiting& w) {
  const HeadCheck check = w.parser.update(w.received);
  switch (check.state) {
  case HeadCheck::State::Incomplete:
    return true;
  case HeadCheck::State::Refused:
    refuse(w, check.status, check.reason);
    return false;
  case HeadCheck::State::Complete:
    break;
  }
  const size_t requestBytes = check.headBytes + check.bodyBytes;
  if (check.streamed || w.received.size() >= requestBytes) {
    handOn(id, w, check);
    return false;
  }
  if (w.phase != Phase::Body) {
    w.phase = Phase::Body;
    w.deadline = Clock::now() + settings_.bodyTimeout;
  }
  if (check.expectLineBytes > 0 && !w.continueSent) {
    sendBestEffort(w.fd, "HTTP/1.1 100 Continue\r\n\r\n");
    w.continueSent = true;
  }
  return true;
}

void RequestGate::handOn(std::uint64_t id, Waiting& w, const HeadCheck& check) {
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, w.fd, nullptr);
  ReadyConnection ready{w.fd, std::move(w.peerAddress), w.peerPort, std::move(w.received),
                        check.streamed, check.chunked, check.headBytes};
  // The 100 has been sent here; the library would send another.
  if (w.continueSent)
    ready.received.erase(check.expectLineAt, check.expectLineBytes);
  if (--perAddress_[ready.peerAddress] == 0)
    perAddress_.erase(ready.peerAddress);
  waiting_.erase(id);
  dispatch_(std::move(ready));
}

void RequestGate::refuse(Waiting& w, int status, const char* reason, bool linger) {
  const std::string body = nlohmann::json{{"error", reason}}.dump();
  sendBestEffort(w.fd, "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) +
                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n" +
                           refusalHeaders_ + "\r\n" + body);
  if (log_)
    log_(w.peerAddress + " - " + std::to_string(status) + " " + reason);
  ::shutdown(w.fd, SHUT_WR);
  std::string().swap(w.received);
  if (linger)
    startLingering(w);
}

void RequestGate::startLingering(Waiting& w) {
  w.phase = Phase::Lingering;
  w.deadline = Clock::now() + lingerTime;
  w.discarded = 0;
}

void RequestGate::close(std::uint64_t id) {
  const auto found = waiting_.find(id);
  if (found == waiting_.end())
    return;
  ::close(found->second.fd); // leaves the epoll set with it
  if (--perAddress_[found->second.peerAddress] == 0)
    perAddress_.erase(found->second.peerAddress);
  waiting_.erase(found);
}

void RequestGate::sweep(Clock::time_point now) {
  std::vector<std::uint64_t> due;
  for (const auto& [id, w] : waiting_)
    if (w.deadline <= now)
      due.push_back(id);
  for (const std::uint64_t id : due) {
    Waiting& w = waiting_.at(id);
    // Part of a request and no more: say so. Nothing at all (a speculative
    // or an idle kept-alive connection): just close.
    if (w.phase == Phase::Head || w.phase == Phase::Body)
      refuse(w, 408, "request not received in time");
    else
      close(id);
  }
}

} // namespace calyra::service
