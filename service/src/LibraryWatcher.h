#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace calyra::service {

// Watches the library folder tree with inotify and calls onChange once the
// folder has been quiet for a moment after files were added, removed,
// renamed or rewritten (copying an album in gives one rescan, not hundreds).
class LibraryWatcher {
public:
  LibraryWatcher(std::filesystem::path root, std::function<void()> onChange);
  ~LibraryWatcher();

  LibraryWatcher(const LibraryWatcher&) = delete;
  LibraryWatcher& operator=(const LibraryWatcher&) = delete;

private:
  void run();

  std::filesystem::path root_;
  std::function<void()> onChange_;
  bool warned_ = false;
  bool rootWatched_ = false;
  int fd_ = -1; // set up before the thread starts, then the thread's alone
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

} // namespace calyra::service
