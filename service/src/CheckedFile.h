#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace calyra::service {

// A file written through one descriptor where nothing fails silently: every
// write must move all its bytes, and finish() syncs and closes with checks.
// The first failure sticks; later calls do nothing and report it again.
class CheckedFile {
public:
  explicit CheckedFile(int fd) : fd_(fd) {}
  ~CheckedFile();
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  bool append(const void* data, size_t size);
  bool writeAt(std::uint64_t offset, const void* data, size_t size); // inside what is written
  bool finish();

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; } // what failed, with the system's reason
  int errorNumber() const { return errno_; }           // the errno of that failure

private:
  bool fail(const char* what);

  int fd_;
  std::uint64_t size_ = 0;
  std::string error_;
  int errno_ = 0;
};

} // namespace calyra::service
