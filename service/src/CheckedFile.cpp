#include "CheckedFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace calyra::service {

CheckedFile::~CheckedFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool CheckedFile::fail(const char* what) {
  if (error_.empty()) {
    errno_ = errno;
    error_ = std::string(what) + ": " + std::strerror(errno);
  }
  return false;
}

bool CheckedFile::append(const void* data, size_t size) {
  if (!ok() || fd_ < 0)
    return false;
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = ENOSPC;
      return fail("cannot write");
    }
    done += static_cast<size_t>(n);
  }
  size_ += size;
  return true;
}

bool CheckedFile::writeAt(std::uint64_t offset, const void* data, size_t size) {
  if (!ok() || fd_ < 0)
    return false;
  if (offset + size > size_) {
    errno = EINVAL;
    return fail("cannot write past the end");
  }
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = ENOSPC;
      return fail("cannot write");
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool CheckedFile::finish() {
  if (fd_ < 0)
    return ok();
  const bool synced = ok() && (::fsync(fd_) == 0 || fail("cannot sync"));
  const int fd = fd_;
  fd_ = -1;
  return (::close(fd) == 0 || fail("cannot close")) && synced;
}

} // namespace calyra::service
