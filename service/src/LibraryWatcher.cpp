#include "LibraryWatcher.h"

#include "AccessLog.h"

#include <chrono>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace calyra::service {
namespace fs = std::filesystem;
namespace {

constexpr uint32_t watchedEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr auto quietPeriod = std::chrono::milliseconds(400);

constexpr auto missingRootRetry = std::chrono::seconds(2);

// A fresh inotify descriptor watching every folder of the tree; folders
// created later are picked up because the next change rebuilds the set.
int watchTree(const fs::path& root, bool& warned, bool& rootWatched) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0)
    return -1;
  std::error_code ec;
  rootWatched = inotify_add_watch(fd, root.c_str(), watchedEvents) >= 0;
  if (!rootWatched)
    return fd;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code dirEc;
    if (!it->is_directory(dirEc) || it->is_symlink(dirEc))
      continue;
    if (inotify_add_watch(fd, it->path().c_str(), watchedEvents) < 0 && !warned) {
      warned = true;
      logLine("watch: cannot watch every library folder (inotify limit?); use rescan");
    }
  }
  return fd;
}

} // namespace

LibraryWatcher::LibraryWatcher(fs::path root, std::function<void()> onChange)
    : root_(std::move(root)), onChange_(std::move(onChange)) {
  // The first watches are in place when the constructor returns, so a scan
  // made after it cannot miss a change.
  fd_ = watchTree(root_, warned_, rootWatched_);
  thread_ = std::thread([this] { run(); });
}

LibraryWatcher::~LibraryWatcher() {
  stop_ = true;
  thread_.join();
}

void LibraryWatcher::run() {
  int& fd = fd_;
  bool& warned = warned_;
  bool& rootWatched = rootWatched_;
  bool pending = false;
  auto lastEvent = std::chrono::steady_clock::now();
  char buffer[16384];
  while (!stop_) {
    if (fd < 0)
      return;
    // A library folder that does not exist yet is looked for now and then,
    // and indexed once it appears (or comes back after being moved away).
    if (!rootWatched && !pending &&
        std::chrono::steady_clock::now() - lastEvent >= missingRootRetry) {
      ::close(fd);
      fd = watchTree(root_, warned, rootWatched);
      lastEvent = std::chrono::steady_clock::now();
      pending = rootWatched;
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
      pending = true;
      lastEvent = std::chrono::steady_clock::now();
      continue;
    }
    if (pending && std::chrono::steady_clock::now() - lastEvent >= quietPeriod) {
      pending = false;
      ::close(fd);
      fd = watchTree(root_, warned, rootWatched);
      onChange_();
    }
  }
  if (fd >= 0)
    ::close(fd);
}

} // namespace calyra::service
